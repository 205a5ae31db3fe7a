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

constexpr int kExitUsage = 64;
constexpr int kExitDataError = 65;
constexpr int kExitNoInput = 66;

class StderrErrorPrinter final : public TemplateEngineDelegate {
public:
    bool fatal = false;

    void templateEngineEncounteredError(TemplateEngine&, const TemplateError& error,
                                        bool isContinuing) override {
        std::fprintf(stderr, "template error %d: %s\n", error.code, error.description.c_str());
        fatal = fatal || !isContinuing;
    }
};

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

int run(const std::vector<std::string>& args) {
    std::optional<std::string> templatePath;
    std::optional<std::string> varsPath;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--vars") {
            if (i + 1 >= args.size()) throw cli::CliError{"--vars needs a file name", kExitUsage};
            varsPath = args[++i];
        } else if (!templatePath && !args[i].starts_with("--")) {
            templatePath = args[i];
        } else {
            throw cli::CliError{"unexpected argument \"" + args[i] + "\"", kExitUsage};
        }
    }
    if (!templatePath)
        throw cli::CliError{"usage: vantrel-cli template TEMPLATE_FILE [--vars VARS.json]", kExitUsage};

    const ValueMap vars = varsPath ? readVariables(*varsPath) : ValueMap();
    StderrErrorPrinter printer;
    auto engine = TemplateEngine::templateEngine();
    engine->setMatcher(TemplateMatcher::matcherWithTemplateEngine(*engine));
    engine->setDelegate(&printer);
    const auto output = engine->processTemplateInFileAtPath(*templatePath, vars);
    if (!output) throw cli::CliError{"cannot read template file \"" + *templatePath + "\"", kExitNoInput};
    std::fwrite(output->data(), 1, output->size(), stdout);
    std::fflush(stdout);
    return printer.fatal ? 1 : 0;
}

static cli::CliRegistration reg{cli::CliCommand{
    "template",
    "fill a template file with variables from a JSON file",
    "Usage: vantrel-cli template TEMPLATE_FILE [--vars VARS.json]\n\n"
    "Fills TEMPLATE_FILE with the template engine of the reports and writes the result to standard\n"
    "output. VARS.json holds one JSON object: its keys become the template's variables (objects are\n"
    "maps in file order, arrays lists, numbers integers or reals, true/false booleans, null absent).\n"
    "Template errors are written to standard error as \"template error CODE: MESSAGE\", one a line;\n"
    "processing goes on unless the error is fatal, in which case the exit code is 1.\n",
    run,
}};

} // namespace
