/*
 * Tests the matcher that finds tags in template text: the regular expression it builds from the
 * delimiters, how it splits tag arguments, what one scan returns for a single tag, where it finds
 * none, delimiters holding regex characters or left empty, and that it returns on long
 * pathological lines. Scanner loads one text into an engine so the matcher holds it, then asks for
 * the first tag within a range; ScansOneTag checks type, range, name, arguments and filter for
 * each case.
 */
#include "templates/TemplateMatcher.h"

#include "TemplateTestSupport.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// A matcher over one text, as the engine sets it up at the start of a run.
struct Scanner {
    // Declared before matcher, so the engine exists when the reference below is bound to its
    // matcher.
    std::unique_ptr<TemplateEngine> engine = test::makeEngine();
    TemplateMatcher& matcher = *engine->matcher();

    // from must not exceed text.size(), since the searched length is text.size() - from.
    std::optional<MatchInfo> first(std::string_view text, std::size_t from = 0) {
        engine->processTemplate(text, {}); // loads the text into the engine, then re-reads it
        matcher.engineSettingsChanged();
        return matcher.firstMarkerWithinRange({from, text.size() - from});
    }
};

TEST(TemplateMatcher, BuildsTheScannerPatternFromTheDelimiters) {
    // Blanks, but no line end: a tag lies within one line.
    const std::string b = R"((?:[^\S\n\r\x{85}\x{2028}\x{2029}]+)?)";
    // Each tag kind is its quoted start delimiter, lazy content, an optional quoted filter
    // delimiter with lazy filter text, then the quoted end delimiter, with blanks allowed between.
    const std::string part =
        R"((\Q{%\E))" + b + "(.*?)(?:" + b + R"(\Q|\E)" + b + "(.*?))?" + b + R"(\Q%}\E)";
    const std::string expr =
        R"((\Q{{\E))" + b + "(.*?)(?:" + b + R"(\Q|\E)" + b + "(.*?))?" + b + R"(\Q}}\E)";
    // The marker kind is tried before the expression kind inside one multiline group.
    EXPECT_EQ(TemplateMatcher::patternForDelimiters("{%", "%}", "{{", "}}", "|"),
              "(?m)(?:" + part + "|" + expr + ")");
    // A delimiter holding \E stays quoted as plain text.
    EXPECT_TRUE(TemplateMatcher::patternForDelimiters("a\\Eb", "%}", "{{", "}}", "|")
                    .starts_with(R"((?m)(?:(\Qa\E\\E\Qb\E))" + b));
}

struct SplitCase {
    const char* label;
    const char* text;
    std::vector<std::string> expected;
};

TEST(TemplateMatcher, SplitsArguments) {
    // Empty quotes end the list, so words after them are lost; a quote only groups at a word's
    // start and with a closing quote, otherwise it stays part of the word.
    const SplitCase cases[] = {
        {"plain words", "a b  c", {"a", "b", "c"}},
        {"double quotes group words", R"(a "b c" d)", {"a", "b c", "d"}},
        {"single quotes group words", "a 'b c' d", {"a", "b c", "d"}},
        {"empty double quotes end the list", R"(x "" y)", {"x"}},
        {"empty single quotes end the list", "x '' y", {"x"}},
        {"escaped quote stays with its backslash", R"("a \" b" c)", {R"(a \" b)", "c"}},
        {"quote inside a word", R"(a"b c")", {R"(a"b)", R"(c")"}},
        {"unclosed quote is a word", R"("abc def)", {R"("abc)", "def"}},
        {"quoted text next to a word", R"("ab"cd)", {"ab", "cd"}},
        {"tabs and leading space", "\t one\ttwo ", {"one", "two"}},
        {"only white space", "   ", {}},
        {"empty text", "", {}},
        {"non-ASCII", "größe 'ä ö'", {"größe", "ä ö"}},
    };
    auto engine = test::makeEngine();
    // Splitting needs only the matcher, so no run is started.
    for (const auto& c : cases)
        EXPECT_EQ(engine->matcher()->argumentsFromString(c.text), c.expected) << c.label;
}

struct ScanCase {
    const char* label;
    const char* text;
    MatchInfo::Type type;
    // Location and length in bytes of the whole tag, delimiters included; "ab{% for x in list %}"
    // gives {2, 19}.
    TemplateRange range;
    std::string name;
    std::vector<std::string> args;
    std::optional<std::string> filter;
    std::vector<std::string> filterArgs;
};

TEST(TemplateMatcher, ScansOneTag) {
    using T = MatchInfo::Type;
    // The filter part splits into a name and arguments. A colon after the filter name is dropped,
    // but one inside an argument is kept, and a second "| g" becomes arguments of the first
    // filter. Lazy content stops at the first end delimiter, and the earliest tag in the text wins
    // whatever its kind.
    const ScanCase cases[] = {
        {"marker with arguments",
         "ab{% for x in list %}",
         T::Marker,
         {2, 19},
         "for",
         {"x", "in", "list"},
         {},
         {}},
        {"no white space inside", "{%if x%}", T::Marker, {0, 8}, "if", {"x"}, {}, {}},
        {"expression", "{{ a.b }}", T::Expression, {0, 9}, "a.b", {}, {}, {}},
        {"filter with arguments",
         R"({{ d | date_format "yyyy MM" x }})",
         T::Expression,
         {0, 33},
         "d",
         {},
         "date_format",
         {"yyyy MM", "x"}},
        {"colon after the filter name", "{{ d | f: 1 2 }}", T::Expression, {0, 16}, "d", {}, "f", {"1", "2"}},
        {"colon after white space", "{{ d | f : 1 }}", T::Expression, {0, 15}, "d", {}, "f", {"1"}},
        {"colon inside an argument is kept",
         R"({{ d | f "HH:mm" x }})",
         T::Expression,
         {0, 21},
         "d",
         {},
         "f",
         {"HH:mm", "x"}},
        {"one filter per tag", "{{ a | f | g }}", T::Expression, {0, 15}, "a", {}, "f", {"|", "g"}},
        {"filter on a marker",
         "{% now | date_format: y %}",
         T::Marker,
         {0, 26},
         "now",
         {},
         "date_format",
         {"y"}},
        {"empty content", "{{}}", T::Expression, {0, 4}, "", {}, {}, {}},
        {"lazy content ends at first end delimiter", "{{ a }} b }}", T::Expression, {0, 7}, "a", {}, {}, {}},
        {"earliest tag wins", "x {{ a }} {% b %}", T::Expression, {2, 7}, "a", {}, {}, {}},
        {"tabs around the content", "{{\ta\t}}", T::Expression, {0, 7}, "a", {}, {}, {}},
    };
    // One Scanner is reused, reloading its engine with each case's text.
    Scanner scanner;
    for (const auto& c : cases) {
        const auto m = scanner.first(c.text);
        ASSERT_TRUE(m) << c.label;
        EXPECT_EQ(m->type, c.type) << c.label;
        EXPECT_EQ(m->range, c.range) << c.label;
        EXPECT_EQ(m->name, c.name) << c.label;
        EXPECT_EQ(m->args, c.args) << c.label;
        EXPECT_EQ(m->filter, c.filter) << c.label;
        EXPECT_EQ(m->filterArgs, c.filterArgs) << c.label;
    }
}

TEST(TemplateMatcher, FindsNoTagWhereThereIsNone) {
    Scanner scanner;
    // Content that crosses a line end, mismatched or missing delimiters, and empty text all give
    // no tag.
    for (const char* text : {"plain", "{{ a\nb }}", "{% if\nx %}", "{{\n a \n}}", "{{ a\r\n}}",
                             "{{ a | f\n}}", "{ {a} }", "{{ unclosed", "%} {{", ""})
        EXPECT_FALSE(scanner.first(text)) << text;
    // The search is limited to its range.
    EXPECT_FALSE(scanner.first("{{ a }} rest", 1));
    // Starting at 1 skips the first tag's opening delimiter, so the next complete tag, "b", is
    // found.
    const auto later = scanner.first("{{ a }}{{ b }}", 1);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->name, "b");
}

TEST(TemplateMatcher, HandlesOddDelimiters) {
    auto engine = test::makeEngine();
    // Regular-expression characters are plain text in delimiters.
    engine->setExpressionStartDelimiter("[(");
    engine->setExpressionEndDelimiter(")]");
    // Contains the \E quoting terminator, which must still be read as literal text.
    engine->setFilterDelimiter("\\E*");
    ValueMap vars{{"a", "A"}};
    // The new delimiters work, the filter applies through "\E*", and "{{ a }}" is no longer a tag.
    EXPECT_EQ(test::render(*engine, "x [( a )] [( a \\E* lowercase )] {{ a }}", vars), "x A a {{ a }}");

    // Empty start and end delimiters would match everywhere: that tag kind is off.
    engine->setExpressionStartDelimiter("");
    engine->setExpressionEndDelimiter("");
    // With the expression kind off, markers still match.
    EXPECT_EQ(test::render(*engine, "text {% if yes %}ok{% /if %}", vars), "text ok");
    // An empty filter delimiter means no filters.
    engine->setFilterDelimiter("");
    engine->setMarkerStartDelimiter("<");
    engine->setMarkerEndDelimiter(">");
    // With no filter delimiter and one-character marker delimiters, "</if>" is read as the marker
    // "/if".
    EXPECT_EQ(test::render(*engine, "<if yes>y</if>", vars), "y");
}

TEST(TemplateMatcher, ReturnsOnPathologicalLines) {
    // Many openers and filter delimiters on one long line with a closer on the next: every candidate
    // fails after scanning the line. The scanner must give up in bounded time, not hang.
    std::string text;
    // 3000 repetitions make a 9000-byte line full of openers and filter delimiters.
    for (int i = 0; i < 3000; ++i)
        text += "{{|";
    text += "\nx}}";
    Scanner scanner;
    scanner.first(text); // returns, with or without a tag
    auto engine = test::makeEngine();
    const auto out = engine->processTemplate(text, {});
    ASSERT_TRUE(out);
    // The output is as long as the input, so no tag consumed any of the text.
    EXPECT_EQ(out->size(), text.size());
}

} // namespace
