#pragma once

#include "CliCommand.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {
class VTDataManager;
}

namespace vantrel::cli {

// Exit codes beyond 0 (success), 1 (failure) and 64 (usage).
constexpr int kExitNotADataFile = 2;
constexpr int kExitInUse = 75; // another program holds the data file locked

// Makes the command line use the user's settings store (with its defaults registered) and the
// terminal for alerts.
void setUpCliEnvironment();

// Opens a data file as the application does: null path = the default data file, created from the
// starter database when missing. A file that cannot be opened or fails the format check is a CliError
// (exit 1 or 2). A file in the Windows format is opened but not converted.
std::shared_ptr<VTDataManager> openDataFile(const std::optional<std::string>& path,
                                            bool createIfNeeded = false);

// Every command that rewrites a file first keeps an automatic backup of it; says where. Without the
// backup the command stops before anything is changed.
void backupBefore(VTDataManager& dm, const std::string& reason);

// The CliError for a store operation that gave false: why it failed (from the store), and exit 75
// when another program held the file locked.
[[noreturn]] void throwStoreFailure(const VTDataManager& dm, const std::string& what);

// Numbers on the command line are plain decimals: an optional sign, digits, an optional fraction
// ("12", "-3.5", ".5"), blanks around them ignored. Hexadecimal, exponents, "inf" and "nan" are not
// numbers here. The parse functions throw a usage error (exit 64) naming `what`.
std::optional<double> decimalNumber(const std::string& text);
double parseNumber(const std::string& text, const std::string& what);
int parseInteger(const std::string& text, const std::string& what);

// Options that take such a number; `target` is set when the option is given and must live as long
// as the command's action (keep it in the options struct the action shares).
CLI::Option* addNumberOption(CLI::App& command, const std::string& name, std::optional<double>& target,
                             const std::string& description);
CLI::Option* addIntegerOption(CLI::App& command, const std::string& name, std::optional<int>& target,
                              const std::string& description);

// Accepts exactly one of `choices` (case matters); the refusal lists them.
CLI::Validator oneOf(std::vector<std::string> choices);

} // namespace vantrel::cli
