// The record list: colours, hidden repeated times, order, the add tags and deleting with its question.
#include "app/RecordListViewController.h"

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "store/VTDataManager.h"
#include "store/VTRecordKinds.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

// Colours are red, green and blue components from 0 to 1.
constexpr RecordColor kBlack{0, 0, 0}, kBlue{0, 0, 1}, kRed{1, 0, 0};
// This is a fixed instant for record times; only the differences between times matter for the
// time-column checks.
const Date kNoon = Date::fromSeconds(1'780'000'000);

class RecordListViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        VTDataManager::setDefaultPrefs(env.settings());
        Locale::setInstance(std::make_shared<Locale>("en_US", "America/New_York"));
        dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
        ASSERT_TRUE(dm);
        // The list reads dm through this getter, so the dm.reset() in a later test makes it see no
        // open file.
        list = std::make_unique<RecordListViewController>([this] { return dm; });
    }
    void TearDown() override { Locale::setInstance(nullptr); }

    // The record is returned, so its recID, set by the save, can be compared with list rows.
    VTRecordPtr add(const char* type, Date at, double value = 100) {
        auto r = VTRecord::createForType(type);
        r->setTime(at);
        r->setValue(value);
        EXPECT_TRUE(dm->saveRecord(*r));
        return r;
    }
    int storedCount() { return static_cast<int>(dm->loadRecords().size()); }

    TestEnvironment env;
    std::shared_ptr<VTDataManager> dm;
    std::unique_ptr<RecordListViewController> list;
};

// The default limits make both ends strict: 69.9 is blue, 70 and 180 stay black, and 180.1 is red.
// The note column is never coloured.
TEST_F(RecordListViewControllerTest, GlucoseValuesAreColouredAgainstStrictLimits) {
    struct Case {
        const char* name;
        double value;
        RecordColor expected;
    } cases[] = {{"below low", 69.9, kBlue},
                 {"exactly low", 70, kBlack},
                 {"in range", 120, kBlack},
                 {"exactly high", 180, kBlack},
                 {"above high", 180.1, kRed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is emptied on every case so that the one added record is row 0.
        dm->purgeRecordsTable();
        add("Glucose", kNoon, c.value);
        list->reloadAllData();
        ASSERT_EQ(list->rowCount(), 1);
        EXPECT_EQ(list->textColor(0, RecordListViewController::ValueColumn), c.expected);
        EXPECT_EQ(list->textColor(0, RecordListViewController::NoteColumn), kBlack);
    }
    // Limits are read at every cell, and only glucose values are coloured.
    env.settings().setFloat("lowBG", 200);
    // lowBG is raised to 200 with no reload, and the 180.1 row turns blue at once.
    EXPECT_EQ(list->textColor(0, RecordListViewController::ValueColumn), kBlue);
    dm->purgeRecordsTable();
    add("Weight", kNoon, 10);
    list->reloadAllData();
    EXPECT_EQ(list->textColor(0, RecordListViewController::ValueColumn), kBlack);
}

// A time hidden by taking the background colour is compared with the row directly above it, with
// the gap truncated to whole seconds. Row 1 is 59 s after row 0 and is hidden, row 2 is 60 s after
// row 1 and is shown, and row 3 is 178.9 − 119 = 59.9 s after row 2, which truncates to 59 and is
// hidden.
TEST_F(RecordListViewControllerTest, ATimeWithinAMinuteOfTheRowAboveTakesTheBackgroundColour) {
    add("Glucose", kNoon);
    add("Food", kNoon.addingSeconds(59));
    add("Note", kNoon.addingSeconds(119));
    add("BP", kNoon.addingSeconds(178.9)); // 59.9 s: truncated to 59
    list->reloadAllData();
    ASSERT_EQ(list->rowCount(), 4);
    const int time = RecordListViewController::TimeColumn;
    EXPECT_EQ(list->textColor(0, time), kBlack); // the first row is always seen
    EXPECT_EQ(list->textColor(1, time), list->backgroundColor(1));
    EXPECT_EQ(list->backgroundColor(1), RecordListViewController::backgroundForType("Food"));
    EXPECT_EQ(list->textColor(2, time), kBlack); // 60 s apart
    EXPECT_EQ(list->textColor(3, time), list->backgroundColor(3));
    // BP rows take this grey and glucose rows this pale red; Food has its own colour, read from
    // backgroundForType.
    EXPECT_EQ(list->backgroundColor(3), (RecordColor{0.92, 0.92, 0.92}));
    EXPECT_EQ(list->backgroundColor(0), (RecordColor{1.0, 0.96, 0.96}));
}

TEST_F(RecordListViewControllerTest, OrderFollowsNewerAtTopAndAddedRecordsJoinAtTheRightEnd) {
    const auto older = add("Glucose", kNoon);
    const auto newer = add("Glucose", kNoon.addingSeconds(3600));
    list->reloadAllData();
    EXPECT_EQ(list->recordAt(0)->recID(), older->recID());
    auto fresh = RecordListViewController::newRecordForTag(5);
    // recordAdded returns the row where the record joined: the end (2) when the oldest is on top,
    // row 0 when newerAtTop is set.
    EXPECT_EQ(list->recordAdded(fresh), 2);

    env.settings().setBool("newerAtTop", true);
    list->reloadAllData();
    EXPECT_EQ(list->recordAt(0)->recID(), newer->recID());
    EXPECT_EQ(list->recordAdded(fresh), 0);
    // The reload dropped the first insert, and the second one made three rows, so removing fresh
    // leaves the two stored records.
    list->recordDeleted(*fresh);
    EXPECT_EQ(list->rowCount(), 2);
}

TEST_F(RecordListViewControllerTest, AddTagsMakeEachKindAndRefuseOthers) {
    const char* expected[] = {"Glucose", "Food", "Medication", "Exercise", "Note", "BP", "Weight"};
    // Tags 1 to 7 make, in order, the kinds listed above, all unsaved. Tags 0 and 8 give no
    // record.
    for (int tag = 1; tag <= 7; ++tag) {
        const auto r = RecordListViewController::newRecordForTag(tag);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->typeString(), expected[tag - 1]);
        EXPECT_EQ(r->recID(), 0);
    }
    EXPECT_FALSE(RecordListViewController::newRecordForTag(0));
    EXPECT_FALSE(RecordListViewController::newRecordForTag(8));
}

TEST_F(RecordListViewControllerTest, FilterConditionAndNoFileDecideTheRows) {
    add("Glucose", kNoon);
    add("Note", kNoon);
    // The filter's condition limits the rows to Notes. With no file and no condition the list is
    // empty, and asking for a missing row gives empty text.
    list->filterUpdated(std::string("(Type='Note') AND (1=1)"));
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->cellText(0, RecordListViewController::TypeColumn), "Note");
    dm.reset();
    list->filterUpdated(std::nullopt);
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(list->cellText(0, RecordListViewController::TypeColumn), "");
}

TEST_F(RecordListViewControllerTest, DeletingAsksAndRemovesAllOrNothing) {
    add("Glucose", kNoon);
    add("Note", kNoon.addingSeconds(60));
    add("Weight", kNoon.addingSeconds(120));
    list->reloadAllData();

    env.ui().queueAnswer(AlertButton::Default); // "Cancel"
    EXPECT_FALSE(list->deleteRows({0}));
    ASSERT_EQ(env.ui().alerts().size(), 1u);
    EXPECT_EQ(env.ui().alerts()[0].message, "Delete record");
    EXPECT_EQ(env.ui().alerts()[0].informativeText, "Delete this record?");
    EXPECT_EQ(env.ui().alerts()[0].defaultButton, "Cancel");
    EXPECT_EQ(env.ui().alerts()[0].alternateButton, "Delete");
    EXPECT_EQ(storedCount(), 3);

    env.ui().queueAnswer(AlertButton::Alternate);
    // Repeated and unordered rows are allowed: {2, 0, 2} removes rows 0 and 2 once each, leaving
    // the Note, which was row 1.
    EXPECT_TRUE(list->deleteRows({2, 0, 2}));
    EXPECT_EQ(storedCount(), 1);
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->recordAt(0)->typeString(), "Note");

    // A file that cannot be written: the user is told, and the record stays, in the file and the list.
    dm->db().executeUpdate("CREATE TRIGGER no_delete BEFORE DELETE ON RecData BEGIN "
                           "SELECT RAISE(ABORT, 'refused'); END");
    env.ui().queueAnswer(AlertButton::Alternate);
    EXPECT_FALSE(list->deleteRows({0}));
    EXPECT_EQ(env.ui().alerts().back().message, "Database Error");
    EXPECT_EQ(list->rowCount(), 1);
    EXPECT_EQ(storedCount(), 1);
}

} // namespace
} // namespace vantrel::test
