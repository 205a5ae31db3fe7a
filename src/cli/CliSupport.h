#pragma once

#include "CliCommand.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantrel {
class VTDataManager;
}

namespace vantrel::cli {

// Arguments of one command: positionals, options that take a value ("--from DATE", "--from=DATE",
// repeatable) and flags. Anything else is a usage error (exit 64).
class CliArgs {
public:
    CliArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
            const std::set<std::string>& flags = {});

    const std::vector<std::string>& positional() const { return m_positional; }
    // The positional at index i; a usage error naming `what` when it is missing.
    const std::string& required(size_t i, const std::string& what) const;
    std::optional<std::string> optionalPositional(size_t i) const;
    void expectAtMostPositionals(size_t n) const;

    std::optional<std::string> value(const std::string& option) const; // the last one given
    std::vector<std::string> values(const std::string& option) const;  // all, in order
    bool flag(const std::string& flag) const { return m_flags.count(flag) > 0; }

private:
    std::vector<std::string> m_positional;
    std::map<std::string, std::vector<std::string>> m_values;
    std::set<std::string> m_flags;
};

// Makes the command line use the user's settings store (with its defaults registered) and the
// terminal for alerts.
void setUpCliEnvironment();

// Opens a data file as the application does: null path = the default data file, created from the
// starter database when missing. A file that cannot be opened or fails the format check is a CliError
// (exit 1 or 2). A file in the Windows format is opened but not converted.
std::shared_ptr<VTDataManager> openDataFile(const std::optional<std::string>& path,
                                            bool createIfNeeded = false);

// Strict number parsing for options: the whole text must be a number.
double parseNumber(const std::string& text, const std::string& what);
int parseInteger(const std::string& text, const std::string& what);

} // namespace vantrel::cli
