/*
 * Tests the maintenance flows that purge old records and remove duplicate foods, driving each one
 * through the scripted Ui on a fixture whose clock is fixed at kNow. The interactive entries
 * purgeOldRecords and removeDuplicateFoods show a confirming alert and act only on the Alternate
 * answer. The data-side steps purgeBefore, recordsToPurge and dedupeFoods are called directly to
 * reach their failure paths. Triggers that abort deletes show that a failure rolls back every
 * change and posts no reload, while the reload counter shows that a success posts exactly one.
 */
#include "transfer/MaintenanceFlows.h"

#include "ImportTestSupport.h"

#include <filesystem>
#include <fstream>

using namespace vantrel;
using namespace vantrel::test;

namespace {

class Maintenance : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        // The flows compute their dates from the clock, so it is pinned before any test builds
        // timestamps relative to kNow.
        clock = &env.useFakeClock(kNow);
    }
    // A record (a meal with one line) at the moment given.
    void mealAt(int recID, Date when) {
        // Each meal is two rows: a RecData record, and a Meals line whose RecKey and RecID both
        // equal recID, so a purge test can see whether lines go with their record.
        ASSERT_TRUE(
            dm->db().executeUpdate("INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, "
                                   "TimeField, Type, ValueField) VALUES (?,'',0,'Carbs',0,?,'Food',10)",
                                   recID, when));
        ASSERT_TRUE(dm->db().executeUpdate(
            "INSERT INTO Meals (RecKey, RecID, FoodDesc, Carbs, Servings) VALUES (?, ?, 'Food', 10, 1)",
            recID, recID));
    }
    int mealLines() { return dm->db().intForQuery("SELECT COUNT(*) FROM Meals"); }
    int foods(const std::string& where = "1") {
        return dm->db().intForQuery("SELECT COUNT(*) FROM Foods WHERE " + where);
    }

    // Every test date is an offset from this value, so no test depends on which calendar day it
    // falls on.
    static constexpr Date kNow{1709647629.0};
    FakeClock* clock = nullptr;
};

TEST_F(Maintenance, PurgeAlertPickerAndCancel) {
    mealAt(-1, kNow.addingSeconds(-400 * 86400.0));
    // With no answer queued, the flow must come back Cancelled: the 400-day-old record stays and
    // no reload is posted.
    EXPECT_EQ(MaintenanceFlows::purgeOldRecords(dm, env.ui()).outcome, MaintenanceFlows::Outcome::Cancelled);
    ASSERT_EQ(env.ui().alerts().size(), 1u);
    const Alert& a = env.ui().alerts()[0];
    EXPECT_EQ(a.message, "Purge old records");
    EXPECT_EQ(a.defaultButton, "Cancel");
    EXPECT_EQ(a.alternateButton, "Purge Old Records");
    EXPECT_EQ(a.informativeText,
              "Delete all records prior to the date selected below?\n\nThis action cannot be "
              "undone!\n\nAdjust the date as needed, then click 'Purge' if you'd like to "
              "continue.");
    EXPECT_EQ(a.accessory, Alert::Accessory::DatePicker);
    // The picker starts 15552000 s (180 days) before now and cannot be set later than 604800 s
    // (seven days) before now.
    EXPECT_EQ(a.date, kNow.addingSeconds(-15552000.0));
    EXPECT_EQ(a.latestDate, kNow.addingSeconds(-604800.0));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(reloads, 0);

    // Without a data file nothing is shown at all.
    EXPECT_EQ(MaintenanceFlows::purgeOldRecords(nullptr, env.ui()).outcome,
              MaintenanceFlows::Outcome::NothingOpen);
    EXPECT_EQ(env.ui().alerts().size(), 1u);
}

TEST_F(Maintenance, PurgeEndsOneDayBeforeThePickedDate) {
    // Picked is 30 days ago, so the boundary is 31 days ago. Record -1 lies 1 s before it and is
    // purged; -2 lies exactly on it and stays, because only strictly earlier records go.
    const Date picked = kNow.addingSeconds(-30 * 86400.0);
    mealAt(-1, picked.addingSeconds(-86400.0 - 1)); // goes
    mealAt(-2, picked.addingSeconds(-86400.0));     // stays: not earlier than the boundary
    mealAt(-3, picked.addingSeconds(-3600));        // stays: on the day before the picked date
    EXPECT_EQ(MaintenanceFlows::recordsToPurge(*dm, picked), 1);
    // The queued result carries the picked date as the picker's value, together with the Alternate
    // button.
    env.ui().queueAnswer(AlertResult{AlertButton::Alternate, {}, picked});
    const auto r = MaintenanceFlows::purgeOldRecords(dm, env.ui());
    EXPECT_EQ(r.outcome, MaintenanceFlows::Outcome::Done);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(count("RecID IN (-2, -3)"), 2);
    EXPECT_EQ(count(), 2);
    // Meal lines drop from 3 to 2, so the purged record's line is deleted along with it.
    EXPECT_EQ(mealLines(), 2);
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(backups().empty()); // no backup before a purge
}

TEST_F(Maintenance, PurgeNeverReachesTheLastSevenDays) {
    mealAt(-1, kNow.addingSeconds(-3 * 86400.0));
    mealAt(-2, kNow.addingSeconds(-8 * 86400.0 - 1));
    // A picker that let "now" through is held to seven days ago: only the record before day -8 goes.
    env.ui().queueAnswer(AlertResult{AlertButton::Alternate, {}, kNow});
    EXPECT_EQ(MaintenanceFlows::purgeOldRecords(dm, env.ui()).count, 1);
    EXPECT_EQ(count("RecID=-1"), 1);
    // The data side refuses such a date outright.
    EXPECT_EQ(MaintenanceFlows::recordsToPurge(*dm, kNow), std::nullopt);
    // Six days ago lies inside the protected week, so purgeBefore fails instead of clamping, and
    // nothing is deleted.
    EXPECT_EQ(MaintenanceFlows::purgeBefore(*dm, kNow.addingSeconds(-6 * 86400.0)).outcome,
              MaintenanceFlows::Outcome::Failed);
    EXPECT_EQ(count(), 1);
}

TEST_F(Maintenance, AFailedPurgeKeepsRecordsAndTheirMealLines) {
    mealAt(-1, kNow.addingSeconds(-400 * 86400.0));
    // The trigger aborts every delete from RecData, so the failure comes after the Meals delete
    // has already run in the same transaction.
    ASSERT_TRUE(dm->db().executeUpdate("CREATE TRIGGER refuse BEFORE DELETE ON RecData BEGIN SELECT "
                                       "RAISE(ABORT, 'refused on purpose'); END"));
    EXPECT_EQ(MaintenanceFlows::purgeBefore(*dm, MaintenanceFlows::latestPurgeDate()).outcome,
              MaintenanceFlows::Outcome::Failed);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(mealLines(), 1); // the lines were deleted first, and came back with the rollback
    EXPECT_EQ(reloads, 0);
    // The failed purge must also close its transaction; otherwise later writes would run inside
    // it.
    EXPECT_FALSE(dm->db().inTransaction());
}

TEST_F(Maintenance, RemoveDuplicateFoodsAlwaysBacksUpFirst) {
    // Cancelling first shows that declining the alert makes no backup.
    EXPECT_EQ(MaintenanceFlows::removeDuplicateFoods(dm, env.ui()).outcome,
              MaintenanceFlows::Outcome::Cancelled);
    const Alert& a = env.ui().alerts().at(0);
    EXPECT_EQ(a.message, "Remove duplicate foods");
    EXPECT_EQ(a.defaultButton, "Cancel");
    EXPECT_EQ(a.alternateButton, "Remove duplicate foods");
    EXPECT_EQ(a.informativeText,
              "Remove duplicated foods from the food database?  This will remove the extra "
              "duplicated entries, and is only needed if there's a particular problem with "
              "the food database.");
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(reloads, 0);

    ASSERT_TRUE(dm->db().executeUpdate("DELETE FROM Foods"));
    // Two Apples and one Pear under one parent: one Apple is a duplicate, so count is 1 and 2
    // foods remain.
    ASSERT_TRUE(
        dm->db().executeUpdate("INSERT INTO Foods (RecID, FoodDesc, ParentCat) VALUES (-1, 'Apple', -1), "
                               "(-2, 'Apple', -1), (-3, 'Pear', -1)"));
    env.ui().queueAnswer(AlertButton::Alternate);
    const auto r = MaintenanceFlows::removeDuplicateFoods(dm, env.ui());
    EXPECT_EQ(r.outcome, MaintenanceFlows::Outcome::Done);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(foods(), 2);
    ASSERT_EQ(backups().size(), 1u);
    // Only the start of the backup's file name is fixed, so the test checks only its prefix.
    EXPECT_TRUE(backups()[0].starts_with("Before removing duplicate foods ")) << backups()[0];
    EXPECT_EQ(reloads, 1);

    // With nothing to remove the backup is still made.
    EXPECT_EQ(MaintenanceFlows::dedupeFoods(*dm).count, 0);
    EXPECT_EQ(backups().size(), 2u);
}

TEST_F(Maintenance, DuplicateRemovalIsAllOrNothing) {
    ASSERT_TRUE(dm->db().executeUpdate("DELETE FROM Foods"));
    ASSERT_TRUE(
        dm->db().executeUpdate("INSERT INTO Foods (RecID, FoodDesc, ParentCat) VALUES (-1, 'Apple', -1), "
                               "(-2, 'Apple', -1), (-3, 'Pear', -1), (-4, 'Pear', -1)"));
    // The second delete fails: the first comes back.
    ASSERT_TRUE(
        dm->db().executeUpdate("CREATE TRIGGER refuse BEFORE DELETE ON Foods WHEN OLD.FoodDesc = 'Pear' "
                               "BEGIN SELECT RAISE(ABORT, 'refused on purpose'); END"));
    // The Apple delete runs first and then the Pear delete aborts; the count staying at 4 shows
    // the Apple delete was rolled back too.
    EXPECT_EQ(MaintenanceFlows::dedupeFoods(*dm).outcome, MaintenanceFlows::Outcome::Failed);
    EXPECT_EQ(foods(), 4);
    EXPECT_EQ(reloads, 0);
    ASSERT_TRUE(dm->db().executeUpdate("DROP TRIGGER refuse"));

    // No backup, no removal.
    for (const auto& f : backups())
        std::filesystem::remove(std::filesystem::path(VTDataManager::autoBackupDir()) / f);
    std::filesystem::remove(VTDataManager::autoBackupDir());
    // With the backup folder removed and a plain file named backups standing in its way, no backup
    // can be written, and dedupeFoods must then fail without deleting anything.
    std::ofstream(std::filesystem::path(FileServices::instance().userDataDir()) / "backups") << "in the way";
    EXPECT_EQ(MaintenanceFlows::dedupeFoods(*dm).outcome, MaintenanceFlows::Outcome::Failed);
    EXPECT_EQ(foods(), 4);
}

} // namespace
