// The boundaries of the report calculations: the A1C threshold and the 90-day window, range limits,
// day changes at midnight, column order, and the records of an unknown category.
#include "ReportTestSupport.h"
#include "reports/RecentGlucAvgReport.h"
#include "reports/VTRecordReportExtensions.h"

namespace vantrel::test {
namespace {

using nlohmann::json;

// Each row empties the records table, sets the unit, and adds `row.readings` readings spread by
// `10 + i % 5` over December 10 to 14, plus one far older reading of 400. The report must leave
// out "a1c" at ten readings and give it at eleven. The expected value is `(mg/dL average + 77.3) /
// 35.6`, and mmol/L values are multiplied by 18 first. For example, 8.5 becomes 153 mg/dL, which
// gives about 6.469.
TEST_F(ReportTest, EstimatedA1cNeedsMoreThanTenReadingsOfTheLast90Days) {
    const struct {
        const char* name;
        bool mgdl;
        int readings;
        double value;
        std::optional<double> a1c;
    } rows[] = {
        {"ten readings", true, 10, 154, std::nullopt},
        {"eleven in mg/dL", true, 11, 154, (154 + 77.3) / 35.6},
        {"eleven in mmol/L", false, 11, 8.5, (8.5 * 18.0 + 77.3) / 35.6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without the purge, the readings of the earlier rows would add to this row's count and
        // shift its average.
        dm->purgeRecordsTable();
        env.settings().setBool("mgdlUnits", row.mgdl);
        // Several readings share a day, so the count is of readings, not of days.
        for (int i = 0; i < row.readings; ++i)
            addGlucose(("2026-12-" + std::to_string(10 + i % 5) + " 08:00:00").c_str(), row.value);
        // Old readings never count.
        addGlucose("2026-01-01 08:00:00", 400);
        const json vars = variablesOf("RecentGlucAvgReport");
        // This is an ASSERT so that `*row.a1c` below is never reached when the key and the
        // expectation disagree.
        ASSERT_EQ(vars.contains("a1c"), row.a1c.has_value());
        if (row.a1c) {
            EXPECT_NEAR(vars["a1c"].get<double>(), *row.a1c, 1e-12);
        }
    }
    // These two lines pin the worked numbers of the rows: 154 mg/dL gives about 6.497, and 153
    // mg/dL (8.5 mmol/L × 18) gives about 6.469.
    EXPECT_NEAR((154 + 77.3) / 35.6, 6.497, 0.001);
    EXPECT_NEAR((153 + 77.3) / 35.6, 6.469, 0.001);
}

// Records are placed relative to the test clock. 89 days and 23 hours back counts as 89 days and
// stays in the window. Exactly 90 days counts as 90 and falls out. One hour ahead counts as day 0
// and is included.
TEST_F(ReportTest, TheNinetyDayWindowEndsBeforeNinetyWholeDays) {
    const Date now = clock->now();
    // A negative `secondsAgo` puts the record in the future.
    auto at = [&](double secondsAgo) {
        auto r = VTRecord::createForType("Glucose");
        r->setTime(now.addingSeconds(-secondsAgo));
        r->setValue(100);
        EXPECT_TRUE(dm->saveRecord(*r));
        return r;
    };
    const auto inside = at(89 * 86400.0 + 23 * 3600.0);
    const auto outside = at(90 * 86400.0);
    const auto future = at(-3600);
    EXPECT_EQ(VTRecordReportExtensions::daysAgo(*inside), 89);
    EXPECT_EQ(VTRecordReportExtensions::daysAgo(*outside), 90);
    EXPECT_EQ(VTRecordReportExtensions::daysAgo(*future), 0);
    // Row 0 is the 90-day window and row 3 the 7-day window. The record exactly 90 days old
    // appears in neither.
    const json vars = variablesOf("RecentGlucAvgReport");
    EXPECT_EQ(vars["records"][0]["count"], 2); // inside and the future one
    EXPECT_EQ(vars["records"][3]["count"], 1); // within 7 days: only the future one
}

// Low means strictly below lowBG and High strictly above highBG. A value equal to a limit
// therefore lands inside. So 70 counts as Target (70–140) and 180 falls into row 3 with 140.1.
TEST_F(ReportTest, RangeLimitsCountEqualValuesOutsideLowAndHigh) {
    env.settings().setFloat("lowBG", 70);
    env.settings().setFloat("highBG", 180);
    env.settings().setFloat("lowTargetBG", 70);
    env.settings().setFloat("highTargetBG", 140);
    for (double v : {69.9, 70.0, 140.0, 140.1, 180.0, 180.1})
        addGlucose("2026-12-01 08:00:00", v);
    const json rows = variablesOf("GlucRangeReport")["records"];
    EXPECT_EQ(rows[0]["label"], "Low&nbsp;(<70)");
    EXPECT_EQ(rows[0]["value"], 1); // 69.9
    EXPECT_EQ(rows[1]["value"], 1); // 180.1
    EXPECT_EQ(rows[2]["value"], 2); // 70 (equal to lowBG and lowTargetBG), 140
    EXPECT_EQ(rows[2]["label"], "Target&nbsp;(70-140)");
    EXPECT_EQ(rows[3]["value"], 2); // 140.1, 180

    // Only the labels are checked after the switch to mmol/L. The float settings must print as
    // 3.9, 4.4 and 7.8, not with the float's extra digits.
    env.settings().setBool("mgdlUnits", false);
    env.settings().setFloat("lowBG", 3.9f);
    env.settings().setFloat("highBG", 10.0f);
    env.settings().setFloat("lowTargetBG", 4.4f);
    env.settings().setFloat("highTargetBG", 7.8f);
    const json mmol = variablesOf("GlucRangeReport")["records"];
    EXPECT_EQ(mmol[0]["label"], "Low&nbsp;(<3.9)");
    EXPECT_EQ(mmol[2]["label"], "Target&nbsp;(4.4-7.8)");
}

// One minute before and one minute after midnight in the fixture's zone must make two logbook days
// of one reading each.
TEST_F(ReportTest, DaysChangeAtLocalMidnight) {
    addGlucose("2026-12-05 23:59:00", 100);
    addGlucose("2026-12-06 00:01:00", 110);
    const json days = variablesOf("LogbookReport")["records"];
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0]["Glucose"].size(), 1u);
    EXPECT_EQ(days[1]["Glucose"].size(), 1u);
}

// Switching the zone makes the same UTC times fall on local dates and hours that differ from UTC.
class NewYorkReportTest : public ReportTest {
    std::string zone() const override { return "America/New_York"; }
};

TEST_F(NewYorkReportTest, DaysHoursAndMonthsAreLocal) {
    addGlucose("2026-12-01 03:30:00", 100); // 22:30 on November 30 in New York
    addGlucose("2026-12-01 05:10:00", 120); // 00:10 on December 1
    const json days = variablesOf("LogbookReport")["records"];
    ASSERT_EQ(days.size(), 2u);
    // Days are labelled with the local short date, so the 03:30 UTC reading belongs to November
    // 30.
    EXPECT_EQ(days[0]["dayname"], "11/30/26");
    const json months = variablesOf("AvgGlucByMonth")["records"];
    ASSERT_EQ(months.size(), 2u);
    EXPECT_EQ(months[0]["label"], "Nov 2026");
    const json hours = variablesOf("AvgGlucByHour")["records"];
    // Hours are ordered by hour of day, so local hour 0 comes before 22. The narrow no-break space
    // sits between the time and AM/PM.
    EXPECT_EQ(hours[0]["hourname"], "12:00\u202fAM");
    EXPECT_EQ(hours[1]["hourname"], "10:00\u202fPM");
    const json clinic = variablesOf("ClinicSummaryReport");
    EXPECT_EQ(clinic["days"], 2);
    // `hourly` is indexed by local hour, so index 22 holds the 22:30 reading.
    EXPECT_EQ(clinic["hourly"][22]["count"], 1);
    // Graph times: the zone's offset at the moment of the run, the same for every record.
    const json records = variablesOf("RecordListReport")["records"];
    // In December New York is 5 hours behind UTC. `jsTime` is therefore `(time − 18000)` seconds
    // turned into milliseconds.
    EXPECT_EQ(records[0]["jsTime"], (records[0]["time"].get<double>() - 5 * 3600) * 1000);
}

// When the clocks go back, November 1 has 25 local hours. 04:30 UTC on November 2 is still 23:30
// on November 1. The test expects two days of two readings each.
TEST_F(NewYorkReportTest, TheLongDayOfTheClockChangeIsOneDay) {
    addGlucose("2026-11-01 04:30:00", 100); // 00:30 EDT on November 1
    addGlucose("2026-11-02 04:30:00", 110); // 23:30 EST, the 25th hour of the same day
    addGlucose("2026-11-02 05:10:00", 120); // 00:10 on November 2
    addGlucose("2026-11-02 20:00:00", 130);
    const json days = variablesOf("LogbookReport")["records"];
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0]["dayname"], "11/1/26");
    EXPECT_EQ(days[0]["Glucose"].size(), 2u);
    EXPECT_EQ(days[1]["Glucose"].size(), 2u);
}

TEST_F(ReportTest, LogbookByCategoryHasColumnsOnlyForUsedCategoriesAndKeysOnlyForUsedTypes) {
    addGlucose("2026-12-05 08:00:00", 100, 3);
    add("Medication", "2026-12-05 09:00:00", 5, 3, "Insulin");
    const json vars = variablesOf("LogbookCategoryReport");
    // Only category 3 is used, so the category list holds that single column.
    EXPECT_EQ(vars["categories"], json::parse(R"([{"catID":3,"name":"Dinner"}])"));
    const json& day = vars["records"][0];
    // No Food key exists, because no Food record exists anywhere.
    EXPECT_EQ(day.size(), 3u); // dayname, Glucose, Medication
    EXPECT_EQ(day["Glucose"].size(), 1u);
    EXPECT_FALSE(day.contains("Food"));
}

TEST_F(ReportTest, LogbookByCategoryShowsRecordsOfCategoriesMissingFromTheList) {
    // A record filed under a category that the file does not list: without a column it would be lost.
    addGlucose("2026-12-05 08:00:00", 100, 99);
    // Category 99 is not in the category list, so its record goes to a column with catID 0, named
    // "Unfiled".
    const json vars = variablesOf("LogbookCategoryReport");
    EXPECT_EQ(vars["categories"], json::parse(R"([{"catID":0,"name":"Unfiled"}])"));
    EXPECT_EQ(vars["records"][0]["Glucose"][0][0]["value"], 100);
    // Beside a listed category such records share column 0.
    addGlucose("2026-12-05 09:00:00", 110, 2);
    const json mixed = variablesOf("LogbookCategoryReport");
    // After a record is filed under listed category 2, the list still has one entry, and column 0
    // holds both records.
    EXPECT_EQ(mixed["categories"].size(), 1u);
    EXPECT_EQ(mixed["records"][0]["Glucose"][0].size(), 2u);
}

// The column names sort by byte value, so uppercase names come before "bike". The totals follow
// that order: Swim 20, Walk 10 + 5 = 15, bike 15.
TEST_F(ReportTest, TotalColumnsSortByCaseSensitiveText) {
    add("Exercise", "2026-12-05 08:00:00", 10, 0, "Walk");
    add("Exercise", "2026-12-05 09:00:00", 15, 0, "bike");
    add("Exercise", "2026-12-05 10:00:00", 20, 0, "Swim");
    add("Exercise", "2026-12-05 11:00:00", 5, 0, "Walk");
    const json vars = variablesOf("ExerTotalReport");
    EXPECT_EQ(vars["collist"], json::parse(R"(["Swim","Walk","bike"])"));
    EXPECT_EQ(vars["records"][0]["totals"], json::parse("[20,15,15]"));
}

TEST_F(ReportTest, GlucoseTextsFollowTheUnitSettingAndLocale) {
    VTReport report;
    // 110.5 gives "110" and 111.5 gives "112", so halves go to the even neighbour. mmol/L values
    // keep one decimal.
    EXPECT_EQ(report.glucValueToRoundedString(110.5), "110");
    EXPECT_EQ(report.glucValueToRoundedString(111.5), "112");
    env.settings().setBool("mgdlUnits", false);
    EXPECT_EQ(report.glucValueToRoundedString(6.75), "6.8");
    // The German locale writes the decimal separator as a comma.
    Locale::setInstance(std::make_shared<Locale>("de_DE", "UTC"));
    EXPECT_EQ(report.glucValueToRoundedString(6.75), "6,8");
}

} // namespace
} // namespace vantrel::test
