// The report list and every report's variables over one small logbook with known answers.
#include "ReportTestSupport.h"
#include "app/FilterViewController.h"

namespace vantrel::test {
namespace {

using nlohmann::json;

// availableReports returns the reports in a fixed order, and each row gives the expected class
// name, display name, template body, filter flags, save-only flag, print orientation and file
// extension for that position. Two reports share the totalgrid body.
TEST(ReportCatalogue, ListsTheReportsInOrderWithTheirSettings) {
    struct Row {
        const char* className;
        const char* name;
        const char* body;
        bool dateFilter, typeFilter, saveOnly;
        unsigned orientation;
        const char* extension;
    };
    const Row rows[] = {
        {"RecentGlucAvgReport", "Recent Glucose Averages", "recentavg", false, false, false, 0, "html"},
        {"LogbookCategoryReport", "Logbook by Category", "logbookbycat", true, true, false, 0, "html"},
        {"LogbookReport", "Logbook by Time", "logbook", true, true, false, 0, "html"},
        {"RecordListReport", "Record Listing", "recordlist", true, true, false, 0, "html"},
        {"GraphReport", "Record Graph", "graphreport", true, true, false, 0, "html"},
        {"AvgGlucByCatReport", "Average Glucose by Category", "avgbycat", true, true, false, 0, "html"},
        {"AvgGlucByMonth", "Average Glucose by Month", "avgbymonth", true, true, false, 0, "html"},
        {"AvgGlucByHour", "Average Glucose by Hour", "avgbyhour", true, true, false, 0, "html"},
        {"GlucRangeReport", "Glucose Ranges", "glucrange", true, true, false, 0, "html"},
        {"GlucRangeByCatReport", "Glucose Ranges by Category", "glucrangebycat", true, true, false, 0,
         "html"},
        {"DailyFoodReport", "Daily Food Totals", "dailyfood", true, true, false, 1, "html"},
        {"MealListReport", "Meal Listing", "meallist", true, true, false, 1, "html"},
        {"MedTotalReport", "Medication Totals by Day", "totalgrid", true, true, false, 0, "html"},
        {"ExerTotalReport", "Exercise Totals by Day", "totalgrid", true, true, false, 0, "html"},
        {"BloodPressureReport", "Blood Pressure Graph", "bpgraph", true, true, false, 0, "html"},
        {"WeightGraphReport", "Weight Graph", "weightgraph", true, true, false, 0, "html"},
        {"CSVExportReport", "CSV Record Export", "csvexport", true, true, true, 0, "csv"},
        {"CSVMealExportReport", "CSV Meal Export", "csvmealexport", true, true, true, 0, "csv"},
        {"ClinicSummaryReport", "Clinic Summary", "clinicsummary", true, true, false, 0, "html"},
    };
    const auto reports = VTReport::availableReports();
    ASSERT_EQ(reports.size(), std::size(rows));
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const auto& r = *reports[i];
        const Row& want = rows[i];
        SCOPED_TRACE(want.className);
        EXPECT_EQ(r.className(), want.className);
        EXPECT_EQ(r.reportName(), want.name);
        EXPECT_EQ(r.templateBodyFile(), want.body);
        EXPECT_EQ(r.usesDateFilter(), want.dateFilter);
        EXPECT_EQ(r.usesTypeFilter(), want.typeFilter);
        EXPECT_TRUE(r.usesCatFilter());
        EXPECT_EQ(r.saveOnly(), want.saveOnly);
        // Save-only reports, the two CSV exports, allow saving and nothing else; all the others
        // allow print and PDF but not save.
        EXPECT_EQ(r.allowsSave(), want.saveOnly);
        EXPECT_EQ(r.allowsPrint(), !want.saveOnly);
        EXPECT_EQ(r.allowsPDF(), !want.saveOnly);
        EXPECT_EQ(r.printingOrientation(), want.orientation);
        EXPECT_EQ(r.saveFileExtension(), want.extension);
        // CSV exports are the body alone.
        EXPECT_EQ(r.templateHeaderFile().has_value(), !want.saveOnly);
        EXPECT_EQ(r.templateFooterFile().has_value(), !want.saveOnly);
        EXPECT_FALSE(r.reportDescription().empty());
        // Found again by either name.
        EXPECT_EQ(VTReport::reportNamed(want.className)->className(), want.className);
        EXPECT_EQ(VTReport::reportNamed(want.name)->className(), want.className);
    }
    EXPECT_EQ(reports.back()->reportDescription(),
              "Time in ranges, glucose management indicator and daily pattern for your care team");
    EXPECT_EQ(reports[3]->reportDescription(), "Provides a listing of your records in a basic table.");
    EXPECT_FALSE(VTReport::reportNamed("VTTestReport"));
    EXPECT_FALSE(VTReport::reportNamed("record listing"));
}

// A few days of every kind of record (times in UTC, which is the test's zone), categories of the
// starter file: 0 Unfiled, 1 Breakfast, 2 Lunch, 3 Dinner, 5 Bedtime, 6 Exercise.
class ReportVariablesTest : public ReportTest {
protected:
    // Adds eighteen records: five glucose, three medication, three exercise, two weight, one blood
    // pressure, three meals and one note. The 23:59 and 00:01 readings fall on either side of
    // midnight, so daily reports must place them on different days. The note text holds a comma,
    // quotes and a newline, and must come through unchanged.
    void SetUp() override {
        ReportTest::SetUp();
        addGlucose("2026-11-20 12:00:00", 70, 2);
        addGlucose("2026-12-05 07:10:00", 100, 1);
        addGlucose("2026-12-05 07:50:00", 121, 1);
        addGlucose("2026-12-05 23:59:00", 65, 5);
        addGlucose("2026-12-06 00:01:00", 200, 5);
        add("Medication", "2026-12-05 08:00:00", 10, 1, "Insulin");
        add("Medication", "2026-12-06 08:00:00", 4, 1, "Metformin");
        add("Medication", "2026-12-06 20:00:00", 2, 3, "Insulin");
        add("Exercise", "2026-12-05 17:00:00", 30, 6, "Walk");
        add("Exercise", "2026-12-05 18:00:00", 20, 6, "bike");
        add("Exercise", "2026-12-06 09:00:00", 45, 6, "Swim");
        add("Weight", "2026-12-05 06:00:00", 180.5, 0, "lb");
        add("Weight", "2026-12-06 06:00:00", 179.25, 0, "lb");
        addBP("2026-12-05 06:30:00", 120, 80, 65, 0);
        addMeal("2026-12-05 12:30:00", 2, {{"Bread", 15, 2}, {"Apple", 20, 1}});
        addMeal("2026-12-05 19:00:00", 3, {{"Rice", 45, 1}});
        addMeal("2026-12-06 12:00:00", 2, {{"Soup", 12.5, 1}});
        add("Note", "2026-12-06 10:00:00", 0, 0, std::nullopt, "a, \"quoted\"\nnote");
    }
};

// Each expectation names a report, a JSON pointer into its variables and the expected value as
// JSON text, which is parsed before comparing.
struct Expectation {
    const char* report;
    const char* pointer; // JSON pointer into the variables
    const char* value;   // expected JSON text
};

// Worked numbers behind the table: the five readings sum to 556, a mean of 111.2, shown as 111.
// December's four give 121.5, shown as 122, and 100 with 121 give 110.5, shown as 110. In the
// ranges, 65 is Low, 200 High and 100 Target, while 70 and 121 are Other. Breakfast's meal is 15*2
// + 20 = 50 carbs, and with dinner's 45 the day totals 95. Three of the five readings fall in 70
// to 180, which is 60 percent.
const Expectation kExpectations[] = {
    // Recent averages: all five readings lie within 90, 60 and 30 days, none within 7; too few for A1C.
    {"RecentGlucAvgReport", "/records/0",
     R"({"avg":"111","min":"65","max":"200","count":5,"label":"Last 90 days"})"},
    {"RecentGlucAvgReport", "/records/2/label", R"("Last 30 days")"},
    {"RecentGlucAvgReport", "/records/3",
     R"({"avg":"0","min":"0","max":"0","count":0,"label":"Last 7 days"})"},
    // Logbook by time: three days, each with all seven lists.
    {"LogbookReport", "/records/0/dayname", R"("11/20/26")"},
    {"LogbookReport", "/records/1/dayname", R"("12/5/26")"},
    {"LogbookReport", "/records/2/dayname", R"("12/6/26")"},
    {"LogbookReport", "/records/0/Food", "[]"},
    {"LogbookReport", "/records/1/Glucose/2/valueString", R"("65")"},
    {"LogbookReport", "/records/2/Glucose/0/valueString", R"("200")"},
    {"LogbookReport", "/records/2/Note/0/note", R"("a, \"quoted\"\nnote")"},
    {"LogbookReport", "/records/1/BP/0/valueString", R"("120/80")"},
    // Logbook by category: columns of the categories that have records, in list order.
    {"LogbookCategoryReport", "/categories",
     R"([{"catID":0,"name":"Unfiled"},{"catID":1,"name":"Breakfast"},{"catID":2,"name":"Lunch"},)"
     R"({"catID":3,"name":"Dinner"},{"catID":5,"name":"Bedtime"},{"catID":6,"name":"Exercise"}])"},
    {"LogbookCategoryReport", "/records/0/Glucose/2/0/value", "70"},
    {"LogbookCategoryReport", "/records/1/Glucose/1/1/value", "121"},
    {"LogbookCategoryReport", "/records/1/Exercise/5/1/label", R"("bike")"},
    {"LogbookCategoryReport", "/records/1/Food/3/0/value", "45"},
    // Graph data: each type present.
    {"GraphReport", "/graphdata/Glucose/4/value", "200"},
    {"GraphReport", "/graphdata/BP/0/value", "null"},
    {"GraphReport", "/graphdata/Note/0/displayLabel", "null"},
    // By category: half-way averages round to even as printf does.
    {"AvgGlucByCatReport", "/records",
     R"([{"avg":"110","min":"100","max":"121","count":2,"catName":"Breakfast"},)"
     R"({"avg":"70","min":"70","max":"70","count":1,"catName":"Lunch"},)"
     R"({"avg":"132","min":"65","max":"200","count":2,"catName":"Bedtime"}])"},
    {"AvgGlucByMonth", "/records",
     R"([{"avg":"70","min":"70","max":"70","count":1,"label":"Nov 2026"},)"
     R"({"avg":"122","min":"65","max":"200","count":4,"label":"Dec 2026"}])"},
    // By hour: 07:10 and 07:50 share hour 7.
    {"AvgGlucByHour", "/records/0/hourname", "\"12:00\u202fAM\""},
    {"AvgGlucByHour", "/records/1",
     "{\"avg\":\"110\",\"min\":\"100\",\"max\":\"121\",\"count\":2,\"hourname\":\"7:00\u202fAM\"}"},
    {"AvgGlucByHour", "/records/2/hourname", "\"12:00\u202fPM\""},
    {"AvgGlucByHour", "/records/3/hourname", "\"11:00\u202fPM\""},
    // Ranges with 70/180 and target 80-120: 70 (equal to lowBG) and 121 are "Other".
    {"GlucRangeReport", "/records",
     R"j([{"label":"Low&nbsp;(<70)","value":1,"color":"blue"},{"label":"High&nbsp;(>180)","value":1,"color":"red"},)j"
     R"j({"label":"Target&nbsp;(80-120)","value":1,"color":"green"},{"label":"Other","value":2,"color":"orange"}])j"},
    {"GlucRangeByCatReport", "/records/0/catName", R"("Breakfast")"},
    {"GlucRangeByCatReport", "/records/0/catID", "1"},
    {"GlucRangeByCatReport", "/records/2/catData/0/value", "1"},
    {"GlucRangeByCatReport", "/records/2/catData/1/value", "1"},
    {"GlucRangeByCatReport", "/records/1/catData/3/value", "1"},
    // Meals by day, with a day total made of each meal's totals.
    {"MealListReport", "/records/0/dayname", R"("12/5/26")"},
    {"MealListReport", "/records/0/meals/0/totals/carbs", "50"},
    {"MealListReport", "/records/0/meals/0/foods/0/foodDesc", R"("Bread")"},
    {"MealListReport", "/records/0/daytotal/foods/1/carbs", "45"},
    {"MealListReport", "/records/0/daytotal/foods/1/foodDesc", R"("Meal Totals")"},
    {"MealListReport", "/records/0/daytotal/totals/carbs", "95"},
    {"MealListReport", "/records/0/daytotal/valueString", R"("95")"},
    {"MealListReport", "/records/0/daytotal/label", "null"},
    {"DailyFoodReport", "/records/1/daytotal/totals/calories", "50"},
    {"DailyFoodReport", "/records/1/meals/0/value", "13"},
    // Totals by day; columns sorted by case-sensitive comparison.
    {"MedTotalReport", "/collist", R"(["Insulin","Metformin"])"},
    {"MedTotalReport", "/records",
     R"([{"dayname":"12/5/26","totals":[10,0]},{"dayname":"12/6/26","totals":[2,4]}])"},
    {"ExerTotalReport", "/collist", R"(["Swim","Walk","bike"])"},
    {"ExerTotalReport", "/records/0/totals", "[0,30,20]"},
    {"ExerTotalReport", "/records/1/totals", "[45,0,0]"},
    {"BloodPressureReport", "/records/0/systolic", "120"},
    {"BloodPressureReport", "/records/0/pulse", "65"},
    {"BloodPressureReport", "/records/0/displayLabel", R"("Pulse: 65")"},
    {"WeightGraphReport", "/maxweight", "180.5"},
    {"WeightGraphReport", "/minweight", "179.25"},
    {"WeightGraphReport", "/records/1/valueString", R"("179.2")"},
    {"CSVMealExportReport", "/records/2/foods/0/servingDesc", R"("1 serving")"},
    {"ClinicSummaryReport", "/count", "5"},
    {"ClinicSummaryReport", "/days", "3"},
    {"ClinicSummaryReport", "/bands/2", R"({"label":"In range","lo":70,"hi":180,"count":3,"percent":60})"},
    {"ClinicSummaryReport", "/hourly/7/p50", "110.5"},
    {"ClinicSummaryReport", "/hourly/8",
     R"({"hour":8,"count":0,"p5":null,"p25":null,"p50":null,"p75":null,"p95":null})"},
};

// Variables are computed once per report and cached in byReport, since several expectations share
// a report. A missing pointer ends the whole test through ASSERT and prints all of that report's
// variables.
TEST_F(ReportVariablesTest, EveryReportGivesItsKnownAnswers) {
    std::map<std::string, json> byReport;
    for (const auto& e : kExpectations) {
        SCOPED_TRACE(std::string(e.report) + " " + e.pointer);
        if (!byReport.count(e.report)) byReport[e.report] = variablesOf(e.report);
        const json& vars = byReport[e.report];
        ASSERT_TRUE(vars.contains(json::json_pointer(e.pointer))) << vars.dump();
        EXPECT_EQ(vars.at(json::json_pointer(e.pointer)), json::parse(e.value));
    }
}

// Every report has exactly the four common keys plus its own extras. The record counts are all 18
// for the listing reports, 5 glucose readings for the clinic summary, 3 days for the logbooks, 4
// periods for the recent averages, 2 days for medication totals, and 3 meals for the meal export.
TEST_F(ReportVariablesTest, RecordListsAndTopLevelKeys) {
    const struct {
        const char* report;
        std::size_t count;
        std::set<std::string> extraKeys;
    } rows[] = {
        {"RecordListReport", 18, {}},
        {"CSVExportReport", 18, {}},
        {"GraphReport", 18, {"graphdata"}},
        {"BloodPressureReport", 1, {}},
        {"WeightGraphReport", 2, {"maxweight", "minweight"}},
        {"CSVMealExportReport", 3, {}},
        {"ClinicSummaryReport", 5, {"count", "days", "mean", "sd", "cv", "gmi", "ea1c", "bands", "hourly"}},
        {"LogbookReport", 3, {}},
        {"LogbookCategoryReport", 3, {"categories"}},
        {"RecentGlucAvgReport", 4, {}},
        {"MedTotalReport", 2, {"collist"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.report);
        const json vars = variablesOf(row.report);
        std::set<std::string> keys;
        for (const auto& [k, v] : vars.items())
            keys.insert(k);
        std::set<std::string> want{"reportName", "reportTime", "reportFilter", "records"};
        want.insert(row.extraKeys.begin(), row.extraKeys.end());
        EXPECT_EQ(keys, want);
        EXPECT_EQ(vars["records"].size(), row.count);
        EXPECT_EQ(vars["reportTime"], utcTime("2026-12-15 12:00:00").secondsSince1970);
        EXPECT_EQ(vars["reportFilter"], "<p>all</p>");
    }
}

// The first listed record is the earliest one, the Lunch glucose reading, so its catID is 2, and
// jsTime is its time in milliseconds.
TEST_F(ReportVariablesTest, RecordObjectsCarryTheirFieldsByKind) {
    const json records = variablesOf("RecordListReport")["records"];
    const json& glucose = records[0];
    EXPECT_EQ(glucose["type"], "Glucose");
    EXPECT_EQ(glucose["label"], "mg/dL");
    EXPECT_EQ(glucose["displayLabel"], "mg/dL");
    EXPECT_EQ(glucose["catID"], 2);
    EXPECT_EQ(glucose["time"], utcTime("2026-11-20 12:00:00").secondsSince1970);
    EXPECT_EQ(glucose["jsTime"], utcTime("2026-11-20 12:00:00").secondsSince1970 * 1000);
    EXPECT_LT(glucose["recID"].get<int>(), 0);
    for (const auto& r : records) {
        SCOPED_TRACE(r.dump());
        const std::string type = r["type"];
        if (type == "Food") {
            EXPECT_TRUE(r["label"].is_null()); // a meal's Label column is not read back
            EXPECT_EQ(r["displayLabel"], "Carbs");
            EXPECT_TRUE(r["foods"].is_array());
        }
        if (type == "Note") {
            EXPECT_EQ(r["valueString"], "");
        }
        if (type == "BP") {
            EXPECT_EQ(r["diastolic"], 80);
        }
    }
}

// The filter must be loaded, then have its selection changed, then setSQL called to build the text
// filterSQL returns. Keeping only Breakfast, category 1, leaves two glucose readings and two
// medication records, which makes four records and one category row.
TEST_F(ReportVariablesTest, ReportsFollowTheRecordFilterExceptRecentAverages) {
    FilterViewController filter([this] { return dm; });
    filter.viewDidLoad();
    for (const auto& c : filter.categories())
        if (c->catID() != 1) c->deselect();
    filter.setSQL();
    EXPECT_EQ(variablesOf("AvgGlucByCatReport", filter.filterSQL())["records"].size(), 1u);
    EXPECT_EQ(variablesOf("RecordListReport", filter.filterSQL())["records"].size(), 4u);
    // Recent averages take every glucose record whatever the filter says.
    EXPECT_EQ(variablesOf("RecentGlucAvgReport", filter.filterSQL())["records"][0]["count"], 5);
    // 0=1 is an SQL condition that matches nothing, yet the count stays at 5, because this report
    // ignores the filter.
    EXPECT_EQ(variablesOf("RecentGlucAvgReport", std::string("0=1"))["records"][0]["count"], 5);
}

// In an empty file, recent averages still list their periods with a count of 0 and no a1c key, and
// glucose ranges keep their four fixed rows. Every other report has no records.
TEST_F(ReportTest, EmptyFileGivesEmptyListsAndNoMadeUpNumbers) {
    for (const auto& report : VTReport::availableReports()) {
        SCOPED_TRACE(report->className());
        const json vars = variablesOf(*report);
        if (report->className() == "RecentGlucAvgReport") {
            EXPECT_EQ(vars["records"][0]["count"], 0);
            EXPECT_FALSE(vars.contains("a1c"));
        } else if (report->className() == "GlucRangeReport") {
            EXPECT_EQ(vars["records"].size(), 4u);
        } else {
            EXPECT_TRUE(vars["records"].empty());
        }
    }
    // The weight extremes are null rather than 0 when there is no weight record.
    const json weight = variablesOf("WeightGraphReport");
    EXPECT_TRUE(weight["maxweight"].is_null());
    EXPECT_TRUE(weight["minweight"].is_null());
    EXPECT_TRUE(variablesOf("LogbookCategoryReport")["categories"].empty());
    EXPECT_TRUE(variablesOf("GraphReport")["graphdata"].empty());
}

} // namespace
} // namespace vantrel::test
