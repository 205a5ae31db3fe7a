/*
 * Tests that records survive a CSV round trip. The bundled export fixture must import as every
 * record kind. Records saved through VTDataManager, written out by the CSV export report and
 * imported into an emptied file must describe exactly as before. describe renders the fields a
 * round trip keeps as one pipe-separated text, so whole files compare as vectors of strings. The
 * last test checks that blood pressure rows are accepted only when the header has the export's
 * columns in its order and the value reads as two whole numbers within the stored range.
 */
#include "ImportTestSupport.h"
#include "reports/VTReport.h"
#include "store/VTBPRecord.h"
#include "store/VTFoodItem.h"
#include "store/VTMealRecord.h"
#include "store/VTRecordKinds.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unicode/timezone.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// What the "CSV Record Export" report writes of every record of the file.
std::string exportRecords(const std::shared_ptr<VTDataManager>& dm) {
    // The report is looked up by its registered name and reads the whole data file. On failure the
    // expectation fails and an empty text is returned, so the import sees no rows.
    auto report = VTReport::reportNamed("CSVExportReport");
    report->setDataManager(dm);
    std::string error;
    const auto text = report->runReport(&error);
    EXPECT_TRUE(text) << error;
    return text.value_or("");
}

// The fields a round trip keeps, as text.
std::string describe(const VTRecord& r) {
    // Absent labels and categories show as "-", so a missing value and an empty one stay apart in
    // comparisons.
    return r.typeString() + "|" + Locale::instance().formatPattern(*r.time(), "yyyy-MM-dd HH:mm:ss") + "|" +
           r.valueString() + "|" + r.displayLabel().value_or("-") + "|" + r.note() + "|" +
           r.catString().value_or("-");
}

std::vector<std::string> describeAll(VTDataManager& dm) {
    std::vector<std::string> out;
    for (const auto& r : dm.loadRecords())
        out.push_back(describe(*r));
    return out;
}

TEST_F(ImportTest, TheExportFixtureImportsEveryKind) {
    std::ifstream in(std::string(VANTREL_TEST_DATA_DIR) + "/transfer/csvexport.csv", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The fixture holds seven records; if the count differs, the import's alert text is printed.
    ASSERT_EQ(importText(text.str()).count, 7) << lastAlertText();
    const std::vector<std::string> expected = {
        "Glucose|2024-03-05 07:15:09|104|mg/dL|before breakfast|Breakfast",
        "Food|2024-03-05 07:30:00|45|Carbs|oats, \"steel cut\"|Breakfast",
        "Medication|2024-03-05 07:31:00|4.5|Humalog||Breakfast",
        "Exercise|2024-03-05 17:00:00|30|Walk|around the\nlake|Unfiled",
        "Weight|2024-03-06 06:45:00|80.25|kg||Unfiled",
        "BP|2024-03-06 07:00:00|128/84|Pulse: 71|after coffee|Breakfast",
        "Note|2024-03-06 21:00:00|||felt fine|Bedtime",
    };
    // mealUnits is pinned to 0 before describing, so the expected value texts hold for that
    // setting.
    env.settings().setInt("mealUnits", 0);
    EXPECT_EQ(describeAll(*dm), expected);
}

TEST_F(ImportTest, ExportedRecordsImportBackIntoAnEmptyFile) {
    // The programs take both the locale's zone and ICU's default zone (the report's date_format) from
    // TZ; here both are New York.
    struct DefaultZone {
        // The saved zone is put back as the default on destruction, so the New York default does
        // not leak into other tests.
        std::unique_ptr<icu::TimeZone> saved{icu::TimeZone::createDefault()};
        DefaultZone() { icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York")); }
        ~DefaultZone() { icu::TimeZone::adoptDefault(saved.release()); }
    } zone;
    env.settings().setBool("mgdlUnits", true);
    env.settings().setInt("mealUnits", 0);
    // The records are placed around the hour that occurs twice that morning, so the test covers
    // wall-clock times that need the zone to read back.
    const Date base = local(2023, 11, 5, 1, 30, 17); // the morning New York leaves daylight saving time
    auto add = [&](const char* type, double seconds, double value, std::optional<std::string> label,
                   std::string note, const std::string& category) {
        auto r = VTRecord::createForType(type);
        r->setTime(base.addingSeconds(seconds));
        r->setValue(value);
        if (label) r->setLabel(std::move(label));
        r->setNote(std::move(note));
        // Category 0 stands for no category; named ones are looked up through categoryIDForName.
        r->setCatID(category.empty() ? 0 : dm->categoryIDForName(category));
        // A meal record also gets one food line whose carbs equal its value, so the meal is saved
        // with a line in Meals.
        if (auto* meal = dynamic_cast<VTMealRecord*>(r.get())) {
            auto line = std::make_shared<VTFoodItem>();
            line->carbs = value;
            meal->foods().push_back(line);
        }
        ASSERT_TRUE(dm->saveRecord(*r));
    };
    // The note mixes a comma, quotes and a newline, all of which the CSV must quote and escape.
    add("Glucose", 0, 104, std::nullopt, "comma, \"quotes\"\nand a line", "Morning");
    add("Glucose", 60, 6.5, "mmol/L", "", "Morning");
    add("Food", 120, 45, std::nullopt, "", "Lunch \"big\"");
    add("Medication", 180, 4.5, "Humalog", "", "");
    add("Exercise", 240, 30, "Walk, brisk", "", "Morning");
    add("Weight", 300, 180.5, "lb", "", "");
    // Forty days later, with a note made of non-ASCII UTF-8 bytes.
    add("Note", 86400 * 40, 0, std::nullopt, "caf\xC3\xA9", "Morning");
    auto bp = [&](double seconds, int systolic, int diastolic, int pulse, std::string note,
                  const std::string& category) {
        VTBPRecord r;
        r.setTime(base.addingSeconds(seconds));
        r.setSystolic(systolic);
        r.setDiastolic(diastolic);
        r.setPulse(pulse);
        r.setNote(std::move(note));
        r.setCatID(category.empty() ? 0 : dm->categoryIDForName(category));
        ASSERT_TRUE(dm->saveRecord(r));
    };
    bp(360, 120, 80, 65, "left arm, \"sitting\"", "Morning");
    bp(3600, 0, 0, 0, "", "");                // numbers left out are stored as 0
    bp(7200, -3, 32767, -32768, "", "Night"); // the whole range of the stored form
    const auto original = describeAll(*dm);
    const std::string csv = exportRecords(dm);
    // The exported BP row shows the expected quoting: every field is quoted, inner quotes are
    // doubled, and the pulse is written as "Pulse: 65".
    ASSERT_TRUE(contains(csv, "\"BP\",\"2023-11-05\",\"01:36:17\",\"120/80\",\"Pulse: 65\",\"left arm, "
                              "\"\"sitting\"\"\",\"Morning\"\n"))
        << csv;

    // Into a new, empty data file.
    ASSERT_TRUE(dm->db().executeUpdate("DELETE FROM RecData"));
    ASSERT_TRUE(dm->db().executeUpdate("DELETE FROM Meals"));
    // Only category 0 is kept, so the import has to find or make every named category again from
    // the CSV.
    ASSERT_TRUE(dm->db().executeUpdate("DELETE FROM Categories WHERE CatID <> 0"));
    dm->refresh();
    // Ten records go back in: seven from add and three from bp.
    ASSERT_EQ(importText(csv).count, 10) << lastAlertText();
    EXPECT_EQ(describeAll(*dm), original);
    // Blood pressure comes back as the three numbers, not only as their texts.
    const auto back = dm->loadRecords("Type='BP'");
    ASSERT_EQ(back.size(), 3u);
    // back is in load order, and its last entry is the 7200 s record that holds the range limits.
    const auto& last = dynamic_cast<const VTBPRecord&>(*back.back());
    EXPECT_EQ(last.systolic(), -3);
    EXPECT_EQ(last.diastolic(), 32767);
    EXPECT_EQ(last.pulse(), -32768);
}

// Blood pressure rows are read only from files laid out as that report writes them; other files keep
// their rules, and a blood pressure row that does not read as the report's stops the import.
TEST_F(ImportTest, BloodPressureRowsNeedTheExportsLayout) {
    const std::string header = "\"Type\",\"Date\",\"Time\",\"Value\",\"Label\",\"Note\",\"Category\"\n";
    const std::string unknownType =
        "Invalid data at row 2.  Unknown record type.  Type column should be one of: Glucose, Food, "
        "Medication, Exercise, Weight, or Note.";
    const std::string badValue = "Invalid data at row 2.  Can't parse value column.   Please make sure there "
                                 "is a valid numeric value in this column.";
    struct Case {
        const char* name;
        std::string csv;
        std::string message; // empty: imported
    };
    // A header match ignores case, but reordered or extra columns make BP an unknown type. A bad
    // value, such as 40000 above the 32767 limit or a decimal, stops with its own message, and a
    // missing pulse falls to the general import error.
    const Case cases[] = {
        {"the export's header in other cases",
         "TYPE,date,time,value,label,note,category\n"
         "bp,2024-03-05,08:00,120/80,Pulse: 65,,A\n",
         ""},
        {"columns in another order",
         "type,time,date,value,label,note,category\nBP,08:00,2024-03-05,120/80,"
         "Pulse: 65,,A\n",
         unknownType},
        {"a column more",
         "type,date,time,value,label,note,category,x\nBP,2024-03-05,08:00,120/80,Pulse: 65,,A,x\n",
         unknownType},
        {"one number", header + "BP,2024-03-05,08:00,120,Pulse: 65,,A\n", badValue},
        {"beyond the stored range", header + "BP,2024-03-05,08:00,40000/80,Pulse: 65,,A\n", badValue},
        {"decimals", header + "BP,2024-03-05,08:00,120.5/80,Pulse: 65,,A\n", badValue},
        {"no pulse", header + "BP,2024-03-05,08:00,120/80,,,A\n",
         "Error importing data at row 2. This is usually caused by not having the rows and columns of your "
         "data in the required CSV format. Please double-check your data.\n\nError details for "
         "support:Invalid "
         "pulse: Can't read '' as a pulse (Pulse: and a number)."},
    };
    // Each case clears RecData and then imports. It checks for either one BP record or the exact
    // alert with an empty table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(dm->db().executeUpdate("DELETE FROM RecData"));
        const auto result = importText(c.csv);
        if (c.message.empty()) {
            EXPECT_EQ(result.count, 1) << lastAlertText();
            EXPECT_EQ(describeAll(*dm).at(0).substr(0, 7), "BP|2024");
        } else {
            EXPECT_EQ(lastAlertText(), c.message);
            EXPECT_EQ(count(), 0);
        }
    }
}

} // namespace
