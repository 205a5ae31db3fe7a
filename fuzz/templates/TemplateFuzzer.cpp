// libFuzzer target for the scanner and the engine. The first bytes choose the delimiters (so odd
// and empty ones are covered too); the rest is the template, processed with a few variables.
#include "templates/TemplateEngine.h"
#include "templates/ValueMap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace vantrel;

namespace {

const char* const kDelimiters[] = {"{%", "%}",  "{{", "}}", "|",  "",  "<",
                                   ">",  "\\E", "(",  ".*", "\n", "%", "{"};
constexpr std::size_t kDelimiterCount = sizeof kDelimiters / sizeof kDelimiters[0];

ValueMap fuzzVariables() {
    ValueMap row{{"name", "Ada"}, {"value", 7}, {"time", Value(Date::fromSeconds(1.7e9))}};
    ValueMap vars{{"list", Value::newList({Value("a"), Value(2), Value(std::make_shared<ValueMap>(row))})},
                  {"row", Value(std::make_shared<ValueMap>(row))},
                  {"n", 3},
                  {"text", "x y"}};
    return vars;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const ValueMap vars = fuzzVariables();
    auto engine = TemplateEngine::templateEngine();
    engine->setMatcher(TemplateMatcher::matcherWithTemplateEngine(*engine));
    // Small budgets keep every input quick; the limits themselves are part of what is tested.
    engine->setProcessingLimits({.maxLoopPasses = 20000, .maxOutputBytes = 1 << 20, .maxOpenBlocks = 200});

    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!text.empty() && static_cast<unsigned char>(text[0]) >= 0xF0) {
        // Custom delimiters: four selector bytes follow the marker byte.
        const auto pick = [&](std::size_t i) {
            return kDelimiters[i < text.size() ? static_cast<unsigned char>(text[i]) % kDelimiterCount : 0];
        };
        engine->setMarkerStartDelimiter(pick(1));
        engine->setMarkerEndDelimiter(pick(2));
        engine->setExpressionStartDelimiter(pick(3));
        engine->setExpressionEndDelimiter(pick(4));
        engine->setFilterDelimiter(pick(5));
        text.remove_prefix(std::min<std::size_t>(6, text.size()));
    }
    engine->processTemplate(text, vars);
    engine->matcher()->argumentsFromString(text.substr(0, 512));
    return 0;
}
