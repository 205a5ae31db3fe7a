#include "ImportTestSupport.h"
#include "store/VTFoodItem.h"
#include "store/VTMealRecord.h"
#include "store/VTRecordKinds.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vantrel;
using namespace vantrel::test;

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// What the "CSV Record Export" report writes (resources/reports/csvexport.html): a header, then one
// line per record with every field quoted, the local date and time, and the texts as shown.
std::string exportRecords(const std::vector<VTRecordPtr>& records) {
    std::string out = "\"Type\",\"Date\",\"Time\",\"Value\",\"Label\",\"Note\",\"Category\"\n";
    for (const auto& r : records) {
        const Locale& l = Locale::instance();
        out += quoted(r->typeString()) + "," + quoted(l.formatPattern(*r->time(), "yyyy-MM-dd")) + "," +
               quoted(l.formatPattern(*r->time(), "HH:mm:ss")) + "," + quoted(r->valueString()) + "," +
               quoted(r->displayLabel().value_or("")) + "," + quoted(r->note()) + "," +
               quoted(r->catString().value_or("")) + "\n";
    }
    return out;
}

// The fields a round trip keeps, as text.
std::string describe(const VTRecord& r) {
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
    ASSERT_EQ(importText(text.str()).count, 6) << lastAlertText();
    const std::vector<std::string> expected = {
        "Glucose|2024-03-05 07:15:09|104|mg/dL|before breakfast|Breakfast",
        "Food|2024-03-05 07:30:00|45|Carbs|oats, \"steel cut\"|Breakfast",
        "Medication|2024-03-05 07:31:00|4.5|Humalog||Breakfast",
        "Exercise|2024-03-05 17:00:00|30|Walk|around the\nlake|Unfiled",
        "Weight|2024-03-06 06:45:00|80.25|kg||Unfiled",
        "Note|2024-03-06 21:00:00|||felt fine|Bedtime",
    };
    env.settings().setInt("mealUnits", 0);
    EXPECT_EQ(describeAll(*dm), expected);
}

TEST_F(ImportTest, ExportedRecordsImportBackIntoAnEmptyFile) {
    env.settings().setBool("mgdlUnits", true);
    env.settings().setInt("mealUnits", 0);
    const Date base = local(2023, 11, 5, 1, 30, 17); // the morning New York leaves daylight saving time
    auto add = [&](const char* type, double seconds, double value, std::optional<std::string> label,
                   std::string note, const std::string& category) {
        auto r = VTRecord::createForType(type);
        r->setTime(base.addingSeconds(seconds));
        r->setValue(value);
        if (label) r->setLabel(std::move(label));
        r->setNote(std::move(note));
        r->setCatID(category.empty() ? 0 : dm->categoryIDForName(category));
        if (auto* meal = dynamic_cast<VTMealRecord*>(r.get())) {
            auto line = std::make_shared<VTFoodItem>();
            line->carbs = value;
            meal->foods().push_back(line);
        }
        ASSERT_TRUE(dm->saveRecord(*r));
    };
    add("Glucose", 0, 104, std::nullopt, "comma, \"quotes\"\nand a line", "Morning");
    add("Glucose", 60, 6.5, "mmol/L", "", "Morning");
    add("Food", 120, 45, std::nullopt, "", "Lunch \"big\"");
    add("Medication", 180, 4.5, "Humalog", "", "");
    add("Exercise", 240, 30, "Walk, brisk", "", "Morning");
    add("Weight", 300, 180.5, "lb", "", "");
    add("Note", 86400 * 40, 0, std::nullopt, "caf\xC3\xA9", "Morning");
    const auto original = describeAll(*dm);
    const std::string csv = exportRecords(dm->loadRecords());

    // Into a new, empty data file.
    ASSERT_TRUE(dm->db().executeUpdate("DELETE FROM RecData"));
    ASSERT_TRUE(dm->db().executeUpdate("DELETE FROM Meals"));
    ASSERT_TRUE(dm->db().executeUpdate("DELETE FROM Categories WHERE CatID <> 0"));
    dm->refresh();
    ASSERT_EQ(importText(csv).count, 7) << lastAlertText();
    EXPECT_EQ(describeAll(*dm), original);
}

} // namespace
