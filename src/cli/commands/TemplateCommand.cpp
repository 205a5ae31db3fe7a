// vantrel-cli template TEMPLATE_FILE [--vars VARS.json]: fills a template file and writes the result
// to standard output; engine errors go to standard error, one line each.
#include "CliCommand.h"
#include "templates/JsonValueReader.h"
#include "templates/TemplateEngine.h"
#include "templates/TextFileDecoder.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

using namespace vantrel;

namespace {

// These exit codes are the sysexits values for bad input data and unreadable input, as the footer
// documents.
constexpr int kExitDataError = 65;
constexpr int kExitNoInput = 66;

// Prints each engine error as one stderr line and records whether any of them stopped processing.
class StderrErrorPrinter final : public TemplateEngineDelegate {
public:
    bool fatal = false;

    void templateEngineEncounteredError(TemplateEngine&, const TemplateError& error,
                                        bool isContinuing) override {
        std::fprintf(stderr, "template error %d: %s\n", error.code, error.description.c_str());
        // Once an error arrives with isContinuing false, fatal stays true for the rest of the run.
        fatal = fatal || !isContinuing;
    }
};

// An unreadable file gives 66. Text that does not parse gives 65 with the parser's message. Valid
// JSON that is not an object, such as [1,2], also gives 65.
ValueMap readVariables(const std::string& path) {
    const auto text = TextFileDecoder::readFile(path);
    if (!text) throw cli::CliError{"cannot read variables file \"" + path + "\"", kExitNoInput};
    std::string error;
    const auto value = JsonValueReader::parse(*text, &error);
    if (!value) throw cli::CliError{"variables file \"" + path + "\": " + error, kExitDataError};
    if (!value->map())
        throw cli::CliError{"variables file \"" + path + "\" must hold a JSON object", kExitDataError};
    return *value->map();
}

struct TemplateOptions {
    std::string templatePath;
    std::optional<std::string> varsPath;
};

int run(const TemplateOptions& o) {
    const auto& templatePath = o.templatePath;
    const auto& varsPath = o.varsPath;
    // Variables are read before the engine runs, so a bad VARS.json ends the command before any
    // template output. Without --vars, the template gets an empty map.
    const ValueMap vars = varsPath ? readVariables(*varsPath) : ValueMap();
    StderrErrorPrinter printer;
    // The printer is declared before the engine, so the engine is destroyed first and never
    // outlives the delegate pointer it is given.
    auto engine = TemplateEngine::templateEngine();
    // The matcher is built from this same engine and must be set before processing.
    engine->setMatcher(TemplateMatcher::matcherWithTemplateEngine(*engine));
    engine->setDelegate(&printer);
    const auto output = engine->processTemplateInFileAtPath(templatePath, vars);
    // An empty result means the template file could not be read. This is distinct from template
    // errors, which still yield output.
    if (!output) throw cli::CliError{"cannot read template file \"" + templatePath + "\"", kExitNoInput};
    // fwrite with an explicit size writes the output byte for byte, embedded NUL bytes included.
    // The output is written even when a fatal error occurred.
    std::fwrite(output->data(), 1, output->size(), stdout);
    std::fflush(stdout);
    // Exit 1 signals a fatal template error, although whatever output was produced has already
    // been written.
    return printer.fatal ? 1 : 0;
}

cli::CliAction setUp(CLI::App& command) {
    auto o = std::make_shared<TemplateOptions>();
    command.add_option("TEMPLATE_FILE", o->templatePath, "the template to fill")->required();
    command
        .add_option("--vars", o->varsPath,
                    "one JSON object: its keys become the template's variables\n"
                    "(objects are maps in file order, arrays lists, numbers integers\n"
                    "or reals, true/false booleans, null absent)")
        ->option_text("VARS.json");
    command.footer(
        "Template errors are written to standard error as \"template error CODE: MESSAGE\", one a\n"
        "line; processing goes on unless the error is fatal, in which case the exit code is 1.\n"
        "Exit codes: 65 when VARS.json is not a JSON object, 66 when a file cannot be read.");
    // The action captures the shared options that CLI11 fills during parsing, and reads them only
    // when the command runs.
    return [o] { return run(*o); };
}

const cli::CliRegistration kTemplate{{
    "template",
    "Fills a template file with variables from a JSON file.\n"
    "Uses the template engine of the reports and writes the result to standard output.",
    setUp,
}};

} // namespace
