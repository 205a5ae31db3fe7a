/*
 * Drives the standard markers (if, for, now, cycle) and the numeric reading of marker arguments
 * through whole template runs, then checks the rendered text. Most tests are tables: each case is
 * wrapped in a small template, rendered with test::render against the operands() map, and any
 * failure is tagged with the case's own text. argIsNumeric is called from inside a probe filter
 * rather than directly. The clock test swaps the process-wide Clock instance and sets it back to
 * null at its end, so later tests do not see the fake time.
 */
#include "templates/StandardMarkers.h"

#include "TemplateTestSupport.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Returns a fresh map of typed operands: integers including zero and a negative, plain text,
// numeric-looking text, a real, a bool, an empty text and a one-element list. The tables below
// depend on these exact values, and any name not in this map, such as "missing", is how they reach
// an unresolved variable.
ValueMap operands() {
    return ValueMap{
        {"seven", 7},      {"three", 3},  {"zero", 0},       {"neg", -4},   {"text", "abc"},
        {"numtext", "12"}, {"real", 7.9}, {"yesflag", true}, {"empty", ""}, {"list", test::texts({"x"})}};
}

// One if-condition and whether the true branch is expected.
struct IfCase {
    const char* condition;
    bool expected;
};

TEST(StandardMarkers, IfOperators) {
    // Expected results the table pins down: "real = 7" holds although real is 7.9, "07 = 7" and
    // "12abc = 12" hold for literals, "seven % zero" is false with no error, an unknown operator
    // such as "like" gives false, and equalsstring compares text forms with the operator name
    // matched regardless of case.
    const IfCase cases[] = {
        {"seven > three", true},
        {"three > seven", false},
        {"seven >= 7", true},
        {"seven <= 6", false},
        {"neg < zero", true},
        {"seven = 7", true},
        {"seven == numtext", false},
        {"numtext == 12", true},
        {"seven != 7", false},
        {"seven <> 8", true},
        {"real = 7", true},
        {"yesflag = 1", true},
        {"text > 0", true},
        {"text = 1", true},
        {"missing = 0", true},
        {"missing = 1", false},
        {"seven % 2", true},
        {"8 % 2", false},
        {"seven % zero", false},
        {"neg % 3", false},
        {"seven AND three", true},
        {"seven && zero", false},
        {"zero or three", true},
        {"zero || missing", false},
        {"empty and list", true},
        {"text equalsstring abc", true},
        {"text EqualsString abd", false},
        {"a equalsstring a", true},
        {"real equalsstring 7.9", true},
        {"text notequalsstring abc", false},
        {"x notequalsstring y", true},
        {"seven like seven", false},
        {"07 = 7", true},
        {"0 = zero", true},
        {"12abc = 12", true},
        {"-3 < 0", true},
    };
    // One engine serves every case, so each case also runs after all the cases before it on the
    // same engine.
    auto engine = test::makeEngine();
    const ValueMap vars = operands();
    for (const auto& c : cases) {
        // For "seven > three" this builds "{% if seven > three %}T{% else %}F{% /if %}", so the
        // output is exactly "T" or "F".
        const std::string text = std::string("{% if ") + c.condition + " %}T{% else %}F{% /if %}";
        EXPECT_EQ(test::render(*engine, text, vars), c.expected ? "T" : "F") << c.condition;
    }
}

// An argument text with the flag and the integer argIsNumeric is expected to report for it.
struct NumericCase {
    const char* argument;
    bool isNumeric;
    std::int64_t value;
};

TEST(StandardMarkers, NumericArguments) {
    // Literals accept leading blanks, a sign and leading digits ("12abc" gives 12), while an empty
    // argument is not numeric. Names resolve through the run's variables, so "real" gives 7 and
    // "yesflag" gives 1. Text, lists and unknown names give false with 0, and a value too large
    // for int64 yields INT64_MAX.
    const NumericCase cases[] = {
        {"", false, 0},
        {"0", true, 0},
        {"012", true, 12},
        {"12abc", true, 12},
        {" 5", true, 5},
        {"-5", true, -5},
        {"+5", true, 5},
        {"abc", false, 0},
        {"seven", true, 7},
        {"real", true, 7},
        {"text", false, 0},
        {"zero", true, 0},
        {"list", false, 0},
        {"missing", false, 0},
        {"yesflag", true, 1},
        {"numtext", true, 12},
        {"99999999999999999999", true, INT64_MAX},
    };
    auto engine = test::makeEngine();
    // A separate StandardMarkers bound to the same engine, used only for its argIsNumeric.
    StandardMarkers markers(*engine);
    // Variables are visible to the markers during a run only; a probe filter looks inside one.
    class Probe final : public TemplateFilter {
    public:
        // Both pointers are dereferenced in filterInvoked, so they must be set before any render
        // reaches the probe filter.
        StandardMarkers* markers = nullptr;
        const NumericCase* current = nullptr;
        std::vector<std::string> filters() const override { return {"probe"}; }
        // The filter's name, arguments and input are ignored; it runs the check for the current
        // case and returns an empty Value, so the rendered text is irrelevant.
        Value filterInvoked(const std::string&, const std::vector<std::string>&, const Value&) override {
            const auto result = markers->argIsNumeric(current->argument, true);
            EXPECT_EQ(result.isNumeric, current->isNumeric) << current->argument;
            EXPECT_EQ(result.intValue, current->value) << current->argument;
            return Value();
        }
    };
    auto probe = std::make_shared<Probe>();
    probe->markers = &markers;
    engine->loadFilter(probe);
    for (const auto& c : cases) {
        probe->current = &c;
        // "seven" is a known operand, so the expression resolves and is passed to the probe filter
        // while the operands() variables are visible.
        test::render(*engine, "{{ seven | probe }}", operands());
    }
}

TEST(StandardMarkers, LoopsRunTheSpecifiedPasses) {
    auto engine = test::makeEngine();
    ValueMap vars{{"list", test::texts({"a", "b", "c"})}, {"one", test::texts({"only"})}};
    // Counted loops index from 1 ("12345"), list loops from 0 ("0a1b2c"), and a reversed list loop
    // counts down from the item count ("3c2b1a"). "3 to 1" makes no pass, "in" with no list runs
    // the body once, the nested case prints y only where currentLoop.parentLoop.currentIndex
    // equals the inner index, giving "abc", and currentLoop.reversed renders as 0 or 1.
    const std::pair<const char*, const char*> cases[] = {
        {"{% for 1 to 5 %}{{ currentLoop.currentIndex }}{% /for %}", "12345"},
        {"{% for 1 to 5 reversed %}{{ currentLoop.currentIndex }}{% /for %}", "54321"},
        {"{% for x in list %}{{ currentLoop.currentIndex }}{{ x }}{% /for %}", "0a1b2c"},
        {"{% for x in list reversed %}{{ currentLoop.currentIndex }}{{ x }}{% /for %}", "3c2b1a"},
        {"{% for x in one %}{{ x }}{% /for %}", "only"},
        {"{% for 3 to 1 %}x{% /for %}-", "-"},
        {"{% for x in %}x{% /for %}", "x"},
        {"{% for x in list %}{% for y in list %}{% if currentLoop.parentLoop.currentIndex = "
         "currentLoop.currentIndex %}{{ y }}{% /if %}{% /for %}{% /for %}",
         "abc"},
        {"{% for x in list %}{{ currentLoop.reversed }}{% /for %}{% for x in list reversed %}{{ "
         "currentLoop.reversed }}"
         "{% /for %}",
         "000111"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(test::render(*engine, text, vars), expected) << text;
}

TEST(StandardMarkers, NowUsesTheClock) {
    // 86400 seconds times 365 is one 365-day year after the epoch, which 1970 exactly fills, hence
    // "1971-01-01 00:00:00 +0000". The fake clock is installed before the engine is made.
    Clock::setInstance(std::make_shared<FakeClock>(Date::fromSeconds(86400.0 * 365)));
    auto engine = test::makeEngine();
    EXPECT_EQ(test::render(*engine, "{% now %}"), "1971-01-01 00:00:00 +0000");
    // EXPECT_EQ does not abort, so the default clock is always restored here.
    Clock::setInstance(nullptr);
}

TEST(StandardMarkers, CyclesRotatePerTagAndResetBetweenRuns) {
    auto engine = test::makeEngine();
    // Each cycle tag keeps its own position: over four passes the first gives a, b, c, a and the
    // second gives 1, 2, 1, 2, interleaved as "a1b2c1a2".
    const char* text = "{% for 1 to 4 %}{% cycle a b c %}{% cycle 1 2 %}{% /for %}";
    EXPECT_EQ(test::render(*engine, text), "a1b2c1a2");
    // The same text on the same engine gives the same output, so cycle positions start over with
    // each run.
    EXPECT_EQ(test::render(*engine, text), "a1b2c1a2");
    // A cycle with no values renders nothing; one value repeats that value.
    EXPECT_EQ(test::render(*engine, "{% cycle %}|{% cycle only %}"), "|only");
}

} // namespace
