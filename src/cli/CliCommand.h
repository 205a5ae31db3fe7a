#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vantrel::cli {

// A failure that ends a command: printed as one line "vantrel-cli: <message>", exit code as given.
struct CliError {
    std::string message;
    int exitCode = 1;
};

// One sub-command of vantrel-cli. Each lives in its own source file and registers itself with
// a static CliRegistration, so adding a command touches no other file.
struct CliCommand {
    std::string name;
    std::string summary; // one line for the command list
    std::string help;    // the full text printed by "vantrel-cli NAME --help"
    // Arguments after the command name. Returns the exit code; may throw CliError.
    std::function<int(const std::vector<std::string>& args)> run;
};

struct CliRegistration {
    explicit CliRegistration(CliCommand command);
};

const std::vector<CliCommand>& registeredCommands();

} // namespace vantrel::cli
