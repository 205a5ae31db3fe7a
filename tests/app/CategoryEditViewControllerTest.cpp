// The category editor: order on opening and closing, adding, moving, deleting, and ReloadData.
#include "app/CategoryEditViewController.h"

#include "platform/NotificationCenter.h"
#include "store/VTDataManager.h"
#include "store/VTRecordKinds.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

class CategoryEditViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        VTDataManager::setDefaultPrefs(env.settings());
        path = env.copyOfDefaultDatabase();
        dm = VTDataManager::initWithFile(path, false);
        ASSERT_TRUE(dm);
        reloadToken = NotificationCenter::instance().addObserver(
            kReloadDataNotification, [this](const std::string&, const std::any&) { ++reloads; });
        editor = std::make_unique<CategoryEditViewController>([this] { return dm; });
    }
    void TearDown() override { NotificationCenter::instance().removeObserver(reloadToken); }

    // The stored categories as "id:name" in SortOrder order, read from a fresh data manager.
    std::vector<std::string> stored() {
        auto fresh = VTDataManager::initWithFile(path, false);
        std::vector<std::string> out;
        for (const auto& c : fresh->categoryList())
            out.push_back(std::to_string(c->catID()) + ":" + c->catName());
        return out;
    }
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (const auto& c : editor->rows())
            out.push_back(std::to_string(c->catID()) + ":" + c->catName());
        return out;
    }

    TestEnvironment env;
    std::string path;
    std::shared_ptr<VTDataManager> dm;
    std::unique_ptr<CategoryEditViewController> editor;
    int reloadToken = 0;
    int reloads = 0;
};

TEST_F(CategoryEditViewControllerTest, OpeningAndClosingKeepsTheOrderWithUnfiledFirst) {
    const auto before = stored();
    ASSERT_GE(before.size(), 3u);
    EXPECT_EQ(before.front(), "0:Unfiled");
    editor->open();
    EXPECT_EQ(shown(), std::vector<std::string>(before.begin() + 1, before.end())); // 0 is never shown
    EXPECT_EQ(editor->rows()[0]->sortOrder(), 0);
    EXPECT_TRUE(editor->close());
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(dm->categoryList().front()->sortOrder(), 0);
    EXPECT_EQ(reloads, 1);
}

TEST_F(CategoryEditViewControllerTest, NewCategoriesShowAtTheTopWithTheirOwnNumbers) {
    editor->open();
    EXPECT_EQ(editor->addCategory(), 0);
    EXPECT_EQ(editor->rows()[0]->catName(), "New Category");
    const int first = editor->rows()[0]->catID();
    EXPECT_TRUE(editor->rename(0, "Bedtime"));
    EXPECT_FALSE(editor->rename(0, "  ")); // a name cannot be emptied
    editor->addCategory();
    EXPECT_NE(editor->rows()[0]->catID(), first);
    EXPECT_TRUE(editor->close());
    const auto after = stored();
    EXPECT_EQ(after[0], "0:Unfiled");
    EXPECT_EQ(after[2], std::to_string(first) + ":Bedtime");
    EXPECT_EQ(after[1].substr(after[1].find(':')), ":New Category");
}

TEST_F(CategoryEditViewControllerTest, MovingStepsBySortOrderAndByDrop) {
    editor->open();
    const auto start = shown();
    ASSERT_GE(start.size(), 3u);
    // The third (2) moved up once equals the second (1) and stays below it; once more it passes.
    EXPECT_EQ(editor->moveUp(2), 2);
    EXPECT_EQ(editor->rows()[2]->sortOrder(), 1);
    EXPECT_EQ(editor->moveUp(2), 1);
    EXPECT_EQ(shown()[1], start[2]);
    EXPECT_EQ(shown()[2], start[1]);

    editor->moveRow(0, 2);
    EXPECT_EQ(shown()[2], start[0]);
    EXPECT_EQ(editor->moveDown(2), 2);
    const auto order = shown();
    EXPECT_TRUE(editor->close());
    const auto after = stored();
    EXPECT_EQ(std::vector<std::string>(after.begin() + 1, after.end()), order); // stored as shown
}

TEST_F(CategoryEditViewControllerTest, DeletingAsksThenMovesTheRecordsToUnfiledAtOnce) {
    editor->open();
    const auto victim = editor->rows()[1];
    VTGlucRecord r;
    r.setTime(Date::fromSeconds(1'780'000'000));
    r.setCatID(victim->catID());
    ASSERT_TRUE(dm->saveRecord(r));

    env.ui().queueAnswer(AlertButton::Default);
    EXPECT_FALSE(editor->removeCategory(1));
    ASSERT_EQ(env.ui().alerts().size(), 1u);
    EXPECT_EQ(env.ui().alerts()[0].message, "Delete Category");
    EXPECT_EQ(env.ui().alerts()[0].informativeText,
              "Delete the \"" + victim->catName() +
                  "\" category?\n\nAny records in this category will be moved to the \"Unfiled\" category.");
    EXPECT_EQ(dm->loadRecords().front()->catID(), victim->catID());

    env.ui().queueAnswer(AlertButton::Alternate);
    EXPECT_TRUE(editor->removeCategory(1));
    // At once: before the panel closes.
    EXPECT_EQ(VTDataManager::initWithFile(path, false)->loadRecords().front()->catID(), 0);
    for (const auto& c : editor->rows())
        EXPECT_NE(c->catID(), victim->catID());
    EXPECT_TRUE(editor->close());
    for (const auto& s : stored())
        EXPECT_NE(s, std::to_string(victim->catID()) + ":" + victim->catName());
}

} // namespace
} // namespace vantrel::test
