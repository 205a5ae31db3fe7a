/*
 * Shared helpers for the vantrel-cli commands: settings setup, opening a data file, turning store
 * failures into CliErrors, the automatic backup before a rewrite, strict number parsing and CLI11
 * option and validator builders. Commands call setUpCliEnvironment before openDataFile, so the
 * settings store and its defaults are in place when the file opens. Each failure becomes a
 * CliError carrying an exit code: 1 for general failure, 2 for a file that is not a data file, 64
 * for usage and 75 for a file locked by another program. Numbers pass through trimmed, then
 * isPlainDecimal, then std::from_chars, so only the plain decimal form gets to the conversion.
 */
#include "CliSupport.h"

#include "platform/NamedFailure.h"
#include "platform/Settings.h"
#include "store/VTDataManager.h"

#ifdef VANTREL_HAVE_QTSETTINGS
#include "platform/qt/QtSettings.h"
#endif

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace vantrel::cli {

// The Qt-backed settings store is installed only in builds that define VANTREL_HAVE_QTSETTINGS;
// the default prefs are registered in every build.
void setUpCliEnvironment() {
#ifdef VANTREL_HAVE_QTSETTINGS
    Settings::setInstance(std::make_shared<QtSettings>());
#endif
    VTDataManager::setDefaultPrefs();
}

std::shared_ptr<VTDataManager> openDataFile(const std::optional<std::string>& path, bool createIfNeeded) {
    // With no path, the default database path is used and creation is always allowed. Example:
    // openDataFile(nullopt) may create the default file, while openDataFile("x.vtd") on a missing
    // x.vtd throws "no such file: x.vtd" with exit 1.
    const std::string p = path ? *path : VTDataManager::defaultDatabasePath();
    const bool create = createIfNeeded || !path;
    // exists() with an error_code does not throw; on an error it returns false, so an unreadable
    // path counts as missing.
    std::error_code ec;
    // Opening a missing path would create an empty database there; refuse instead of leaving litter.
    if (!create && !std::filesystem::exists(p, ec)) throw CliError{"no such file: " + p, 1};
    std::shared_ptr<VTDataManager> dm;
    try {
        dm = VTDataManager::initWithFile(p, create);
    } catch (const NamedFailure& f) {
        throw CliError{f.name + ": " + f.reason, 1};
    }
    if (!dm) throw CliError{"File error: Unable to open data file " + p, 1};
    // Checks run in this order: no manager (1), then the file locked by another program (75), then
    // format errors (2). File problems of other kinds do not stop the open.
    if (const auto& problem = dm->fileProblem();
        problem && problem->kind == VTDataManager::FileProblem::Kind::InUse)
        throw CliError{problem->message, kExitInUse};
    if (auto err = dm->getFileFormatErrors()) throw CliError{"File error: " + *err, kExitNotADataFile};
    return dm;
}

// Busy is tested before read-only. A busy file gives exit 75; a read-only file gets the CliError's
// default code.
void throwStoreFailure(const VTDataManager& dm, const std::string& what) {
    const auto& failure = dm.lastFailure();
    if (failure && failure->isBusy())
        throw CliError{what + ": the data file is in use by another program; nothing was changed",
                       kExitInUse};
    if (failure && failure->isReadOnly())
        throw CliError{what + ": the data file cannot be written; nothing was changed"};
    // Gives "what: store message; nothing was changed", or "what; nothing was changed" when the
    // store recorded no failure.
    throw CliError{what + (failure ? ": " + failure->message : std::string()) + "; nothing was changed"};
}

void backupBefore(VTDataManager& dm, const std::string& reason) {
    std::string error;
    // autoBackupWithName fills `error` when it fails; the path is printed only after the backup
    // succeeded.
    if (!dm.autoBackupWithName(reason, &error))
        throw CliError{"could not save the automatic backup first (" + error + "); nothing was changed"};
    std::printf("automatic backup in %s\n", VTDataManager::autoBackupDir().c_str());
}

namespace {

// The same six characters std::isspace accepts in the C locale, with no dependence on the current
// locale.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmed(const std::string& text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    // Text that is all blanks gives an empty string, which isPlainDecimal then refuses.
    return text.substr(b, e - b);
}

// [+-] digits [. digits], with at least one digit; `allowFraction` false: digits only.
bool isPlainDecimal(const std::string& s, bool allowFraction) {
    // The sign counts as no digit, so "+", "-" and "" fail. ".5" and "5." pass; "1.2.3" fails on
    // the second point.
    size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9')
            ++digits;
        else if (s[i] == '.' && allowFraction && !point)
            point = true;
        else
            return false;
    }
    return digits > 0;
}

const char* const kNumberHint = " (use a plain decimal number such as 12 or -3.5)";

} // namespace

std::optional<double> decimalNumber(const std::string& text) {
    std::string s = trimmed(text);
    if (!isPlainDecimal(s, true)) return std::nullopt;
    // Safe to index: isPlainDecimal refuses empty text.
    if (s[0] == '+') s.erase(0, 1); // from_chars takes no plus sign
    double v = 0;
    // chars_format::fixed takes no exponent. A value too large for a double makes ec
    // result_out_of_range, and the result is nullopt.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

double parseNumber(const std::string& text, const std::string& what) {
    if (auto v = decimalNumber(text)) return *v;
    throw CliError{"not a number for " + what + ": \"" + text + "\"" + kNumberHint, 64};
}

// Fractions are refused, so "3.0" is not a whole number. "99999999999" passes the check, but
// from_chars reports out of range and the result is exit 64.
int parseInteger(const std::string& text, const std::string& what) {
    std::string s = trimmed(text);
    int v = 0;
    if (isPlainDecimal(s, false)) {
        if (s[0] == '+') s.erase(0, 1);
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
        if (ec == std::errc() && end == s.data() + s.size()) return v;
    }
    throw CliError{"not a whole number for " + what + ": \"" + text + "\"", 64};
}

namespace {

// The parse runs in CLI11's callback. `target` is captured by reference, so it must outlive
// parsing, and `name` becomes the `what` of the error message.
template <typename T, typename Parse>
CLI::Option* addParsedOption(CLI::App& command, const std::string& name, std::optional<T>& target,
                             const std::string& description, Parse parse) {
    auto* option = command.add_option_function<std::string>(
        name,
        [&target, name, parse](const std::string& text) {
            try {
                target = parse(text, name);
            } catch (const CliError& e) {
                // Exit codes are dropped here; CLI11 decides how a ValidationError ends the
                // program.
                throw CLI::ValidationError(e.message); // a usage error, reported like CLI11's own
            }
        },
        description);
    return option->type_name("NUMBER");
}

} // namespace

CLI::Option* addNumberOption(CLI::App& command, const std::string& name, std::optional<double>& target,
                             const std::string& description) {
    return addParsedOption(command, name, target, description, parseNumber);
}

CLI::Option* addIntegerOption(CLI::App& command, const std::string& name, std::optional<int>& target,
                              const std::string& description) {
    return addParsedOption(command, name, target, description, parseInteger)->type_name("INTEGER");
}

CLI::Validator oneOf(std::vector<std::string> choices) {
    std::string list;
    // Joins the choices: {"a","b","c"} gives "a, b or c", {"a","b"} gives "a or b", and a single
    // choice stands alone.
    for (size_t i = 0; i < choices.size(); ++i)
        list += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
    return CLI::Validator(
        [choices = std::move(choices), list](std::string& value) -> std::string {
            // An empty returned string tells CLI11 the value is accepted.
            for (const auto& c : choices)
                if (value == c) return {};
            return "\"" + value + "\" is not one of " + list;
        },
        std::string()); // the option's own description names the choices
}

} // namespace vantrel::cli
