#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::cli {

// A failure that ends a command: printed as one line "vantrel-cli: <message>", exit code as given.
struct CliError {
    std::string message;
    int exitCode = 1;
};

// What a command does once the whole command line has parsed: returns the exit code, may throw
// CliError.
using CliAction = std::function<int()>;

// One sub-command of vantrel-cli. Each lives in its own source file and registers itself with a
// static CliRegistration, so adding a command touches no other file. `setup` declares the command's
// arguments on its CLI::App (bound to storage the returned action shares) and returns the action.
struct CliCommand {
    std::string name;
    std::string description; // first line: the summary in the command list; the rest only in --help
    std::function<CliAction(CLI::App& command)> setup;
};

struct CliRegistration {
    explicit CliRegistration(CliCommand command);
};

const std::vector<CliCommand>& registeredCommands();

} // namespace vantrel::cli
