#include "CliCommand.h"
#include "platform/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>

using namespace vantrel;
using namespace vantrel::cli;

namespace vantrel::cli {

static std::vector<CliCommand>& commandList() {
    static std::vector<CliCommand> list;
    return list;
}

CliRegistration::CliRegistration(CliCommand command) {
    commandList().push_back(std::move(command));
}

const std::vector<CliCommand>& registeredCommands() {
    return commandList();
}

} // namespace vantrel::cli

namespace {

void printUsage(std::FILE* out) {
    auto commands = registeredCommands();
    std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::fprintf(out, "Usage: vantrel-cli COMMAND [ARGS...]\n\nThe Vantrel logbook from the command line.\n\n"
                      "Commands:\n");
    for (const auto& c : commands)
        std::fprintf(out, "  %-16s %s\n", c.name.c_str(), c.summary.c_str());
    std::fprintf(out, "\nRun \"vantrel-cli COMMAND --help\" for the arguments of a command.\n");
}

bool wantsHelp(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(), [](const auto& a) { return a == "--help" || a == "-h"; });
}

} // namespace

int main(int argc, char** argv) {
    // Diagnostics go to the system log; the terminal gets the command's own one-line messages, unless
    // VANTREL_LOG asks for the diagnostic lines too (debug, info or warn).
    Log::attachSystemLog("vantrel-cli");
    const char* level = std::getenv("VANTREL_LOG");
    const std::string lv = level ? level : "";
    if (lv == "debug")
        Log::setTerminalLevel(Log::Level::Debug);
    else if (lv == "info")
        Log::setTerminalLevel(Log::Level::Info);
    else if (lv == "warn")
        Log::setTerminalLevel(Log::Level::Warn);
    else
        Log::setTerminalEnabled(false);
    if (argc < 2) {
        printUsage(stderr);
        return 64;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printUsage(stdout);
        return 0;
    }
    const auto& commands = registeredCommands();
    auto it = std::find_if(commands.begin(), commands.end(), [&](const auto& c) { return c.name == name; });
    if (it == commands.end()) {
        std::fprintf(stderr, "vantrel-cli: unknown command \"%s\" (try \"vantrel-cli --help\")\n",
                     name.c_str());
        return 64;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    if (wantsHelp(args)) {
        std::fputs(it->help.c_str(), stdout);
        if (!it->help.empty() && it->help.back() != '\n') std::fputc('\n', stdout);
        return 0;
    }
    try {
        return it->run(args);
    } catch (const CliError& e) {
        std::fprintf(stderr, "vantrel-cli: %s\n", e.message.c_str());
        return e.exitCode;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantrel-cli: %s\n", e.what());
        return 1;
    }
}
