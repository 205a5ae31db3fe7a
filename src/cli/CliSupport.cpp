#include "CliSupport.h"

#include "platform/Log.h"
#include "platform/NamedFailure.h"
#include "platform/Settings.h"
#include "store/VTDataManager.h"

#ifdef VANTREL_HAVE_QTSETTINGS
#include "platform/qt/QtSettings.h"
#endif

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace vantrel::cli {

CliArgs::CliArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                 const std::set<std::string>& flags) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() < 2 || a.rfind("--", 0) != 0) {
            m_positional.push_back(a);
            continue;
        }
        if (a == "--") {
            m_positional.insert(m_positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        std::string name = a;
        std::optional<std::string> inlineValue;
        if (auto eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            inlineValue = a.substr(eq + 1);
        }
        if (valueOptions.count(name)) {
            if (inlineValue) {
                m_values[name].push_back(*inlineValue);
            } else if (i + 1 < args.size()) {
                m_values[name].push_back(args[++i]);
            } else {
                throw CliError{"option " + name + " needs a value", 64};
            }
        } else if (flags.count(name) && !inlineValue) {
            m_flags.insert(name);
        } else {
            throw CliError{"unknown option " + name, 64};
        }
    }
}

const std::string& CliArgs::required(size_t i, const std::string& what) const {
    if (i >= m_positional.size()) throw CliError{"missing " + what, 64};
    return m_positional[i];
}

std::optional<std::string> CliArgs::optionalPositional(size_t i) const {
    if (i >= m_positional.size()) return std::nullopt;
    return m_positional[i];
}

void CliArgs::expectAtMostPositionals(size_t n) const {
    if (m_positional.size() > n) throw CliError{"unexpected argument \"" + m_positional[n] + "\"", 64};
}

std::optional<std::string> CliArgs::value(const std::string& option) const {
    auto it = m_values.find(option);
    if (it == m_values.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

std::vector<std::string> CliArgs::values(const std::string& option) const {
    auto it = m_values.find(option);
    return it == m_values.end() ? std::vector<std::string>{} : it->second;
}

void setUpCliEnvironment() {
#ifdef VANTREL_HAVE_QTSETTINGS
    Settings::setInstance(std::make_shared<QtSettings>());
#endif
    VTDataManager::setDefaultPrefs();
}

std::shared_ptr<VTDataManager> openDataFile(const std::optional<std::string>& path, bool createIfNeeded) {
    const std::string p = path ? *path : VTDataManager::defaultDatabasePath();
    const bool create = createIfNeeded || !path;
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
    if (auto err = dm->getFileFormatErrors()) throw CliError{"File error: " + *err, 2};
    return dm;
}

double parseNumber(const std::string& text, const std::string& what) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v))
        throw CliError{"not a number for " + what + ": \"" + text + "\"", 64};
    return v;
}

int parseInteger(const std::string& text, const std::string& what) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || v < INT32_MIN ||
        v > INT32_MAX)
        throw CliError{"not a whole number for " + what + ": \"" + text + "\"", 64};
    return static_cast<int>(v);
}

} // namespace vantrel::cli
