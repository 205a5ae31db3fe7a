#include "reports/VTTemplateFilters.h"

#include "PageFixture.h"
#include "platform/Locale.h"
#include "platform/Log.h"
#include "store/VTRecordKinds.h"
#include "support/TestEnvironment.h"
#include "templates/TemplateEngine.h"

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

class VTTemplateFiltersTest : public ::testing::Test {
protected:
    void SetUp() override {
        Locale::setInstance(std::make_shared<Locale>("en_US", "America/New_York"));
        env.settings().setFloat("lowBG", 70);
        env.settings().setFloat("highBG", 180);
    }
    void TearDown() override { Locale::setInstance(nullptr); }

    static Date at(int hour, int minute, int day = 5) {
        return *Locale::instance().dateFromComponents(2026, 12, day, hour, minute);
    }
    std::string apply(const std::string& name, const Value& value, std::vector<std::string> args = {}) {
        const Value out = filters.filterInvoked(name, args, value);
        return out.text() ? *out.text() : "<not text: " + out.textForm() + ">";
    }

    TestEnvironment env;
    VTTemplateFilters filters;
};

TEST_F(VTTemplateFiltersTest, ListsTheTenFiltersInOrder) {
    EXPECT_EQ(filters.filters(),
              (std::vector<std::string>{"vtdate_format", "vttime_format", "vthourpct", "vtsequencerow",
                                        "vtsequencerowmaxheight", "vtcolorgluc", "vtroundfood",
                                        "vtformattotal", "vtescapequotes", "vtstriphtml"}));
}

TEST_F(VTTemplateFiltersTest, RoundsFoodAndTotalsLikeTheTables) {
    struct Case {
        const char* name;
        const char* filter;
        Value value;
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {"food zero", "vtroundfood", 0.0, {}, "0"},
        {"food below two keeps a decimal", "vtroundfood", 1.44, {}, "1.4"},
        {"food two", "vtroundfood", 2.0, {}, "2"},
        {"food above two rounds", "vtroundfood", 15.6, {}, "16"},
        {"food negative keeps a decimal", "vtroundfood", -3.0, {}, "-3.0"},
        {"food integer value", "vtroundfood", Value(45), {}, "45"},
        {"food text by its leading number", "vtroundfood", "1.44 g", {}, "1.4"},
        {"total zero is empty", "vtformattotal", 0.0, {}, ""},
        {"total zero with decimals is empty", "vtformattotal", 0.0, {"2"}, ""},
        {"total with two decimals", "vtformattotal", 3.14159, {"2"}, "3.14"},
        {"total without argument", "vtformattotal", 1234567.0, {}, "1.2346e+06"},
        {"total plain", "vtformattotal", 12.5, {}, "12.5"},
        {"total with two arguments as none", "vtformattotal", 3.14159, {"2", "3"}, "3.1416"},
        {"total with zero decimals", "vtformattotal", 2.5, {"0"}, "2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(apply(c.filter, c.value, c.args), c.expected) << c.name;
}

TEST_F(VTTemplateFiltersTest, NumbersUseTheLocalesDecimalSeparator) {
    Locale::setInstance(std::make_shared<Locale>("de_DE", "Europe/Berlin"));
    EXPECT_EQ(apply("vtroundfood", 1.44), "1,4");
    EXPECT_EQ(apply("vtformattotal", 3.14159, {"2"}), "3,14");
}

TEST_F(VTTemplateFiltersTest, ValuesOfTheWrongKindComeBackUnchanged) {
    const Value list = Value::newList({Value(1.0)});
    for (const char* name : {"vtdate_format", "vttime_format", "vthourpct", "vtroundfood", "vtformattotal",
                             "vtcolorgluc", "nosuchfilter"}) {
        const Value out = filters.filterInvoked(name, {"40"}, list);
        EXPECT_TRUE(out.isSameAs(list)) << name;
    }
    EXPECT_EQ(apply("vtdate_format", "Dec 5"), "Dec 5");
    EXPECT_EQ(apply("vtroundfood", "n/a"), "n/a");
    // A point in time with no width, or two widths, is left alone.
    EXPECT_TRUE(filters.filterInvoked("vtsequencerow", {}, at(8, 0)).date());
    EXPECT_TRUE(filters.filterInvoked("vtsequencerow", {"40", "2"}, at(8, 0)).date());
    EXPECT_TRUE(filters.filterInvoked("vtsequencerowmaxheight", {"40"}, at(8, 0)).date());
    EXPECT_TRUE(filters.filterInvoked("vtsequencerowmaxheight", {}, list).isSameAs(list));
}

TEST_F(VTTemplateFiltersTest, FormatsDatesAndTimesInTheUsersStyles) {
    EXPECT_EQ(apply("vtdate_format", at(19, 4)), "Dec 5, 2026");
    EXPECT_EQ(apply("vttime_format", at(19, 4)), "7:04\u202fPM");
    Locale::setInstance(std::make_shared<Locale>("de_DE", "Europe/Berlin"));
    EXPECT_EQ(apply("vttime_format", *Locale::instance().dateFromComponents(2026, 12, 5, 19, 4)), "19:04");
}

TEST_F(VTTemplateFiltersTest, TimelinePositionsOnTheSevenHundredFiftyPixelDay) {
    struct Case {
        int hour, minute, position;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{12, 0, 375}, Case{23, 59, 749}, Case{8, 0, 250},
                          Case{8, 3, 251}, Case{8, 56, 279}, Case{0, 19, 9}, Case{18, 45, 585}})
        EXPECT_EQ(filters.timelinePosition(at(c.hour, c.minute)), c.position) << c.hour << ":" << c.minute;
    // The hour percentage ignores the minute.
    EXPECT_EQ(apply("vthourpct", at(18, 45)), "562");
    EXPECT_EQ(apply("vthourpct", at(0, 59)), "0");
    EXPECT_EQ(apply("vthourpct", at(23, 59)), "718");
}

TEST_F(VTTemplateFiltersTest, SequenceRowsPlaceItemsAsTheyOverlap) {
    struct Step {
        int hour, minute;
        const char* placement;
    };
    struct Case {
        const char* name;
        bool resetFirst;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"three at one time stack in rows",
         true,
         {{8, 0, "left:250px;top:0px;"}, {8, 0, "left:250px;top:50px;"}, {8, 0, "left:250px;top:100px;"}}},
        {"three minutes apart drop a row",
         true,
         {{8, 0, "left:250px;top:0px;"}, {8, 3, "left:251px;top:50px;"}}},
        {"mostly past the anchor is pushed right",
         true,
         {{8, 0, "left:250px;top:0px;"}, {8, 56, "left:290px;top:0px;"}}},
        {"exactly two thirds still drops",
         true,
         {{8, 0, "left:250px;top:0px;"}, {8, 50, "left:276px;top:50px;"}}},
        {"a full width away goes back up",
         true,
         {{8, 0, "left:250px;top:0px;"}, {8, 0, "left:250px;top:50px;"}, {9, 20, "left:291px;top:0px;"}}},
        {"an earlier time starts over",
         true,
         {{8, 0, "left:250px;top:0px;"}, {8, 0, "left:250px;top:50px;"}, {7, 0, "left:218px;top:0px;"}}},
        // Without the reset the state starts at 0, so an item just after midnight overlaps it.
        {"fresh state at midnight", false, {{0, 19, "left:9px;top:50px;"}}},
        {"reset state at midnight", true, {{0, 19, "left:9px;top:0px;"}}},
    };
    for (const auto& c : cases) {
        VTTemplateFilters f;
        if (c.resetFirst) f.filterInvoked("vtsequencerowmaxheight", {"40"}, Value::newList());
        for (const auto& s : c.steps) {
            const Value out = f.filterInvoked("vtsequencerow", {"40"}, at(s.hour, s.minute));
            EXPECT_EQ(out.textForm(), s.placement) << c.name << " at " << s.hour << ":" << s.minute;
        }
    }
}

TEST_F(VTTemplateFiltersTest, RowHeightReplaysThePlacementAndResetsTheState) {
    auto records = [&](std::vector<std::pair<int, int>> times) {
        ValueList list;
        for (auto [h, m] : times) {
            auto r = std::make_shared<VTNoteRecord>(VTRecord::Blank{});
            r->setTime(at(h, m));
            list.push_back(recordValue(r));
        }
        return Value::newList(std::move(list));
    };
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> times;
        const char* height;
    };
    const Case cases[] = {
        {"empty", {}, "50"},
        {"one", {{8, 0}}, "50"},
        {"three at one time", {{8, 0}, {8, 0}, {8, 0}}, "150"},
        {"pushed right stays in row 0", {{8, 0}, {8, 56}}, "50"},
        // The private replay starts at 0, not -100: an item just after midnight takes row 1.
        {"just after midnight", {{0, 5}}, "100"},
        {"rows come back up", {{8, 0}, {8, 0}, {12, 0}, {12, 1}}, "100"},
    };
    for (const auto& c : cases) {
        VTTemplateFilters f;
        f.filterInvoked("vtsequencerow", {"40"}, at(8, 0));
        f.filterInvoked("vtsequencerow", {"40"}, at(8, 0));
        EXPECT_EQ(f.filterInvoked("vtsequencerowmaxheight", {"40"}, records(c.times)).textForm(), c.height)
            << c.name;
        EXPECT_EQ(f.currentRow(), 0) << c.name;
        EXPECT_EQ(f.lastPosition(), -100) << c.name;
    }
}

TEST_F(VTTemplateFiltersTest, SequenceRowLogsEachPlacement) {
    LogCapture log;
    filters.filterInvoked("vtsequencerow", {"40"}, at(8, 0));
    filters.filterInvoked("vtsequencerow", {"40"}, at(8, 0));
    EXPECT_TRUE(log.contains("target pos: 250  lastPos:250  currentrow:1 date:"));
    EXPECT_TRUE(log.contains("dropping to next row"));
}

std::shared_ptr<VTRecord> glucose(double value, const char* unit) {
    auto r = std::make_shared<VTGlucRecord>(VTRecord::Blank{});
    r->setValue(value);
    r->setLabel(std::string(unit));
    return r;
}

TEST_F(VTTemplateFiltersTest, ColorsGlucoseAgainstTheLimitsInBothUnits) {
    const std::string blue = "<span style=\"font-weight:bold;color:#00D;\">";
    const std::string red = "<span style=\"font-weight:bold;color:#D00;\">";
    struct Case {
        const char* name;
        float low, high;
        Value value;
        std::string expected;
    };
    const Case cases[] = {
        {"mg/dL below low", 70, 180, recordValue(glucose(69, "mg/dL")), blue + "69</span>"},
        {"mg/dL at low", 70, 180, recordValue(glucose(70, "mg/dL")), "70"},
        {"mg/dL shown rounded, compared exactly", 70, 180, recordValue(glucose(69.6, "mg/dL")),
         blue + "70</span>"},
        {"mg/dL at high", 70, 180, recordValue(glucose(180, "mg/dL")), "180"},
        {"mg/dL above high", 70, 180, recordValue(glucose(181, "mg/dL")), red + "181</span>"},
        {"mmol/L below low", 3.9f, 10.0f, recordValue(glucose(3.8, "mmol/L")), blue + "3.8</span>"},
        {"mmol/L at low", 3.9f, 10.0f, recordValue(glucose(3.9, "mmol/L")), "3.9"},
        {"mmol/L at high", 3.9f, 10.0f, recordValue(glucose(10.0, "mmol/L")), "10.0"},
        {"mmol/L above high", 3.9f, 10.0f, recordValue(glucose(10.1, "mmol/L")), red + "10.1</span>"},
        {"mmol/L limits converted from mg/dL", 70.0f / 18.0f, 10.0f, recordValue(glucose(3.9, "mmol/L")),
         "3.9"},
        {"number below low", 70, 180, Value(65), blue + "65</span>"},
        {"real number above high", 3.9f, 10.0f, Value(12.5), red + "12.5</span>"},
        {"text number", 70, 180, Value("250"), red + "250</span>"},
        {"number in range unchanged", 70, 180, Value(100), "100"},
    };
    for (const auto& c : cases) {
        env.settings().setFloat("lowBG", c.low);
        env.settings().setFloat("highBG", c.high);
        const Value out = filters.filterInvoked("vtcolorgluc", {}, c.value);
        EXPECT_EQ(out.textForm(), c.expected) << c.name;
    }
}

TEST_F(VTTemplateFiltersTest, ColoringOtherRecordsGivesTheirValueText) {
    auto weight = std::make_shared<VTWeightRecord>(VTRecord::Blank{});
    weight->setValue(12.0); // below lowBG, but not a glucose value
    weight->setLabel(std::string("lb"));
    EXPECT_EQ(apply("vtcolorgluc", recordValue(weight)), "12");
    EXPECT_EQ(apply("vtcolorgluc", "no number"), "no number");
}

TEST_F(VTTemplateFiltersTest, EscapesTextForHtmlAndCsv) {
    struct Case {
        const char* filter;
        Value value;
        const char* expected;
    };
    const Case cases[] = {
        {"vtstriphtml", "a<b & c", "a&lt;b &amp; c"},
        {"vtstriphtml", "line one\nline two", "line one</br>line two"},
        {"vtstriphtml", "\"quoted\" 'single' <b>", "&quot;quoted&quot; &apos;single&apos; &lt;b&gt;"},
        {"vtstriphtml", "&lt; stays text", "&amp;lt; stays text"},
        {"vtstriphtml", "", ""},
        {"vtstriphtml", Value(42), "42"},
        {"vtescapequotes", "say \"hi\"", "say \"\"hi\"\""},
        {"vtescapequotes", "\"", "\"\""},
        {"vtescapequotes", "a, b\nc", "a, b\nc"},
        {"vtescapequotes", Value(7), "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(apply(c.filter, c.value), c.expected) << c.filter << " on " << c.value.textForm();
}

TEST_F(VTTemplateFiltersTest, EachRegistrationBringsItsOwnTimelineState) {
    auto render = [&](std::string_view text, const ValueMap& vars) {
        auto engine = TemplateEngine::templateEngine();
        engine->setMatcher(TemplateMatcher::matcherWithTemplateEngine(*engine));
        VTTemplateFilters::registerWithEngine(*engine);
        return engine->processTemplate(text, vars).value_or("<none>");
    };
    const ValueMap vars{{"t", at(8, 0)}, {"n", 1.44}};
    const std::string text = "{{ t | vtsequencerow 40 }}|{{ t | vtsequencerow: 40 }}|{{ n | vtroundfood }}";
    EXPECT_EQ(render(text, vars), "left:250px;top:0px;|left:250px;top:50px;|1.4");
    EXPECT_EQ(render(text, vars), "left:250px;top:0px;|left:250px;top:50px;|1.4");
    // Templates can also load the class by name.
    auto engine = TemplateEngine::templateEngine();
    engine->setMatcher(TemplateMatcher::matcherWithTemplateEngine(*engine));
    VTTemplateFilters::registerWithEngine(*engine);
    auto plain = TemplateEngine::templateEngine();
    plain->setMatcher(TemplateMatcher::matcherWithTemplateEngine(*plain));
    EXPECT_EQ(plain->processTemplate("{% load VTTemplateFilters %}{{ n | vtroundfood }}", vars).value_or(""),
              "1.4");
}

} // namespace
} // namespace vantrel::test
