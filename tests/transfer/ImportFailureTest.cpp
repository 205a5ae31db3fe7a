#include "ImportTestSupport.h"
#include "support/TableText.h"

#include <filesystem>
#include <fstream>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Every stored record and meal line as text, to compare a file before and after.
std::string dump(VTDataManager& dm) {
    return rowsAsText(
        dm.db(),
        {"SELECT RecID, CatID, Label, NoteField, TimeField, Type, ValueField FROM RecData ORDER BY RecID",
         "SELECT RecKey, RecID, FoodDesc, Carbs FROM Meals ORDER BY RecKey"},
        "NULL");
}

class ImportFailures : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        ASSERT_TRUE(dm->db().executeUpdate("INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, "
                                           "TimeField, Type, ValueField) VALUES "
                                           "(-1,'kept',1,'mg/dL',0,?,'Glucose',100)",
                                           local(2024, 3, 1, 7, 10)));
        before = dump(*dm);
    }
    std::string csv(int rows, const std::string& failingNote = "") {
        std::string text = "type,time,value,note,category\n";
        for (int i = 0; i < rows; ++i)
            text += "Food,2024-03-05 08:00," + std::to_string(i) + "," +
                    (i == rows - 1 && !failingNote.empty() ? failingNote : "n") + ",A\n";
        return text;
    }
    std::string before;
};

TEST_F(ImportFailures, AFailedSaveLeavesTheFileAsItWasAndNoBackup) {
    // The last record's insert is refused by the file itself, after all others went in.
    ASSERT_TRUE(dm->db().executeUpdate("CREATE TRIGGER refuse BEFORE INSERT ON RecData WHEN NEW.NoteField = "
                                       "'boom' BEGIN SELECT RAISE(ABORT, 'refused on purpose'); END"));
    const auto result = importText(csv(50, "boom"));
    EXPECT_EQ(result.outcome, CsvImport::Outcome::Stopped);
    EXPECT_EQ(result.count, 0);
    EXPECT_TRUE(contains(lastAlertText(), "could not be saved, so none of them were imported"))
        << lastAlertText();
    // The file's own reason reached the user, in the store's error alert or in the import's message.
    bool reasonShown = false;
    for (const auto& a : env.ui().alerts())
        reasonShown = reasonShown || contains(a.informativeText, "refused on purpose");
    EXPECT_TRUE(reasonShown);
    EXPECT_EQ(dump(*dm), before);
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(reloads, 0);
    EXPECT_FALSE(dm->dataLoadingMode());
    EXPECT_FALSE(dm->db().inTransaction());

    // The data manager is usable afterwards and the same file imports once the obstacle is gone.
    ASSERT_TRUE(dm->db().executeUpdate("DROP TRIGGER refuse"));
    dm->refresh();
    EXPECT_EQ(dump(*dm), before);
    EXPECT_EQ(importText(csv(50, "boom")).count, 50);
    EXPECT_EQ(count("Type='Food'"), 50);
    EXPECT_EQ(dm->db().intForQuery("SELECT COUNT(*) FROM Meals"), 50);
}

TEST_F(ImportFailures, AFailedMealLineSaveIsRolledBackWithItsRecord) {
    ASSERT_TRUE(
        dm->db().executeUpdate("CREATE TRIGGER refuse BEFORE INSERT ON Meals WHEN NEW.Carbs = 7 BEGIN "
                               "SELECT RAISE(ABORT, 'line refused'); END"));
    EXPECT_EQ(importText(csv(20)).outcome, CsvImport::Outcome::Stopped);
    EXPECT_EQ(dump(*dm), before);
    EXPECT_TRUE(backups().empty());
}

TEST_F(ImportFailures, NoBackupNoImport) {
    // A file where the backup folder should be: the backup cannot be written.
    const std::filesystem::path data = FileServices::instance().userDataDir();
    std::filesystem::create_directories(data);
    std::ofstream(data / "backups") << "in the way";
    const auto result = importText(csv(5));
    EXPECT_EQ(result.outcome, CsvImport::Outcome::Stopped);
    EXPECT_EQ(lastAlertText(), "The automatic backup could not be made, so nothing was imported.");
    EXPECT_EQ(dump(*dm), before);
    EXPECT_EQ(reloads, 0);
}

} // namespace
