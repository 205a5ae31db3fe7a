/*
 * Runs the vantrel-cli program. Each command registers itself through a static CliRegistration
 * object in a shared list. main builds one CLI11 subcommand per command, sorted by name, and keeps
 * the action that each command's setup returns. Before parsing it handles a missing, "help" or
 * unknown first argument itself. After parsing it reports leftover arguments, then runs the chosen
 * action. Every failure ends as one line on stderr, with exit code 64 for usage, a CliError's own
 * code, or 1 for any other exception.
 */
#include "CliCommand.h"
#include "CliFormatter.h"
#include "platform/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <memory>

using namespace vantrel;
using namespace vantrel::cli;

namespace vantrel::cli {

// A function-local static is built on first use, so the list exists before any CliRegistration in
// another file pushes to it, whatever the order of static initialization.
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

constexpr int kExitUsage = 64;

void setUpLogging() {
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
}

} // namespace

int main(int argc, char** argv) {
    setUpLogging();
    CLI::App app("The Vantrel logbook from the command line.", "vantrel-cli");
    app.formatter(std::make_shared<CliFormatter>());
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.get_formatter()->column_width(24);
    app.set_version_flag("--version", VANTREL_VERSION, "print the program version and exit");
    app.set_help_flag("-h,--help", "print this help and exit");
    app.require_subcommand(1);
    // An option given twice counts once, with its last value, as in most command-line programs.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    // The list is copied and sorted by name, so help shows the commands alphabetically and the
    // subcommands are added in that order.
    auto commands = registeredCommands();
    std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    // The map is keyed by the subcommand's App pointer, so after parsing the one App that was
    // given finds the action its setup returned.
    std::map<const CLI::App*, CliAction> actions;
    for (const auto& c : commands) {
        CLI::App* sub = app.add_subcommand(c.name, c.description);
        sub->group("Commands");
        sub->set_help_flag("-h,--help", "print this help and exit");
        sub->allow_extras(); // reported below, in order and in plain words
        actions[sub] = c.setup(*sub);
    }
    // Set after the commands exist, which would otherwise inherit it.
    app.footer("Run \"vantrel-cli COMMAND --help\" for the arguments of a command.\n"
               "Exit codes: 0 success, 1 failure, 2 not a Vantrel data file, 64 usage error.");

    // This check runs before parsing, so "help" works as a plain word and an unknown first word
    // gets a plain message: "vantrel-cli foo" reports unknown command "foo", and "vantrel-cli -x"
    // reports unknown option "-x".
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc < 2) {
        std::cerr << app.help();
        return kExitUsage;
    }
    if (first == "help") {
        std::cout << app.help();
        return 0;
    }
    const bool known =
        std::any_of(commands.begin(), commands.end(), [&](const auto& c) { return c.name == first; });
    // The program's own flags pass through to the parser, which answers them with CallForHelp or
    // CallForVersion.
    const bool ownOption = first == "-h" || first == "--help" || first == "--version";
    if (!known && !ownOption) {
        std::fprintf(stderr, "vantrel-cli: unknown %s \"%s\" (try \"vantrel-cli --help\")\n",
                     first.starts_with("-") ? "option" : "command", first.c_str());
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << "vantrel-cli " << VANTREL_VERSION << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        // The hint points at the subcommand's help when parsing reached one, for example
        // "vantrel-cli units --help", and at the top-level help otherwise.
        const auto given = app.get_subcommands();
        const std::string helpCommand =
            "vantrel-cli " + (given.empty() ? std::string() : given.front()->get_name() + " ") + "--help";
        std::fprintf(stderr, "vantrel-cli: %s (see \"%s\")\n", e.what(), helpCommand.c_str());
        return kExitUsage;
    } catch (const CliError& e) {
        std::fprintf(stderr, "vantrel-cli: %s\n", e.message.c_str());
        return e.exitCode;
    }
    // require_subcommand(1) means a parse that got this far has exactly one subcommand, so front()
    // is present.
    const CLI::App* given = app.get_subcommands().front();
    // Extras land here because allow_extras is set on every subcommand, and only the first one is
    // reported. For "--foo=bar" the text before '=' is shown, as "unknown option --foo". A lone
    // "-" counts as an unexpected argument.
    if (const auto extras = given->remaining(); !extras.empty()) {
        const std::string& extra = extras.front();
        if (extra.starts_with("-") && extra.size() > 1)
            std::fprintf(stderr, "vantrel-cli: unknown option %s", extra.substr(0, extra.find('=')).c_str());
        else
            std::fprintf(stderr, "vantrel-cli: unexpected argument \"%s\"", extra.c_str());
        std::fprintf(stderr, " (see \"vantrel-cli %s --help\")\n", given->get_name().c_str());
        return kExitUsage;
    }
    try {
        // at() finds the action stored for this App in the setup loop.
        return actions.at(given)();
    } catch (const CliError& e) {
        std::fprintf(stderr, "vantrel-cli: %s\n", e.message.c_str());
        return e.exitCode;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantrel-cli: %s\n", e.what());
        return 1;
    }
}
