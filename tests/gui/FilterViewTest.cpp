// The record filter's widgets: ticks, presets, the calendar popup and the reset on ReloadData, driven
// through the real widgets.
#include "gui/filter/FilterView.h"

#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "store/VTDataManager.h"
#include "support/TestEnvironment.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

// Parses the text as UTC whatever Locale instance a test has installed, so the fake clock's moment
// does not shift with the New York zone set in SetUp; the dereference assumes the text fits the
// pattern.
Date utcAt(const char* text) {
    static const Locale zulu("en_US", "UTC");
    return *zulu.parsePattern(text, "yyyy-MM-dd HH:mm:ss");
}

// Each test gets a fresh copy of the default data file, a New York locale, a clock fixed at 20:00
// UTC on 2026-12-15 (still the 15th in New York) and a shown FilterView.
class FilterViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        VTDataManager::setDefaultPrefs(env.settings());
        Locale::setInstance(std::make_shared<Locale>("en_US", "America/New_York"));
        env.useFakeClock(utcAt("2026-12-15 20:00:00"));
        dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
        ASSERT_TRUE(dm);
        // The view is given a lambda rather than the manager, so once `dm` is reset the view finds
        // no file on its next reload, which the last test relies on.
        view = std::make_unique<FilterView>([this] { return dm; });
        view->show();
    }
    void TearDown() override {
        // The view goes first, before the shared locale is set back to null, the reverse of the
        // order SetUp installed them.
        view.reset();
        Locale::setInstance(nullptr);
    }
    // Finds a type row by its exact label and gives null when no row matches.
    QListWidgetItem* typeRow(const char* name) {
        const auto found = view->typeList()->findItems(name, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }
    std::string sql() { return view->filterSQL().value_or("<none>"); }

    TestEnvironment env;
    std::shared_ptr<VTDataManager> dm;
    std::unique_ptr<FilterView> view;
};

// The condition has two parenthesised parts joined by AND, types first and categories second;
// "0=1" means nothing is ticked, "1=1" means every box is ticked, and single ticks become an OR of
// equalities in list order.
TEST_F(FilterViewTest, TicksAndButtonsBuildTheCondition) {
    QSignalSpy changed(view.get(), &FilterView::filterChanged);
    EXPECT_EQ(view->typeList()->count(), 7);
    EXPECT_EQ(view->categoryList()->count(), static_cast<int>(dm->categoryList().size()));
    EXPECT_FALSE(view->filterSQL()); // all records until the user chooses

    QTest::mouseClick(view->typesNoneButton(), Qt::LeftButton);
    EXPECT_EQ(sql(), "(0=1) AND (1=1)");
    EXPECT_EQ(typeRow("Glucose")->checkState(), Qt::Unchecked);

    typeRow("Glucose")->setCheckState(Qt::Checked);
    typeRow("BP")->setCheckState(Qt::Checked);
    EXPECT_EQ(sql(), "(Type='Glucose' OR Type='BP') AND (1=1)");
    EXPECT_NE(view->filterDesc().find("Record types: Glucose, BP"), std::string::npos);

    QTest::mouseClick(view->categoriesNoneButton(), Qt::LeftButton);
    view->categoryList()->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(sql(), "(Type='Glucose' OR Type='BP') AND (CatID=" +
                         std::to_string(dm->categoryList()[1]->catID()) + ")");

    // Show All resets the date chooser and ticks every type again, which leaves two always-true
    // parts rather than no filter at all.
    QTest::mouseClick(view->showAllButton(), Qt::LeftButton);
    EXPECT_EQ(sql(), "(1=1) AND (1=1)");
    EXPECT_EQ(view->dateChooser()->currentText(), "All Dates");
    EXPECT_EQ(typeRow("Glucose")->checkState(), Qt::Checked);
    // At least one filterChanged emission for each of the user's steps above, with room for extra
    // emissions.
    EXPECT_GE(changed.count(), 5);
}

TEST_F(FilterViewTest, DatePresetsAndTheCalendarSetTheRange) {
    // Presets are chosen by index through the activated signal, the same path a user's pick takes:
    // index 0 is the title row and kChooseDatesPosition opens the calendar.
    view->dateChooser()->activated(2); // "Today", as a user's choice reports it
    EXPECT_EQ(view->dateChooser()->currentText(), "Today");
    // "Today" starts at local midnight in New York, so this lower bound comes from the zone set in
    // SetUp and not from UTC.
    EXPECT_NE(sql().find("TimeField >=2461389.708333"), std::string::npos) << sql();

    view->dateChooser()->activated(0); // the title row changes nothing
    // Picking the title row only changes the text to "Dates"; the unchanged lower bound shows that
    // the Today range still holds.
    EXPECT_EQ(view->dateChooser()->currentText(), "Dates");
    EXPECT_NE(sql().find("TimeField >=2461389.708333"), std::string::npos) << sql();

    view->dateChooser()->activated(FilterViewController::kChooseDatesPosition);
    ASSERT_NE(view->calendarPopup(), nullptr);
    // Two picks set the start day and then the end day; Done closes the popup, and the chooser
    // then shows the range in the locale's short date form.
    view->calendarPopup()->pick(QDate(2026, 12, 1), false);
    view->calendarPopup()->pick(QDate(2026, 12, 3), false);
    QTest::mouseClick(view->calendarPopup()->doneButton(), Qt::LeftButton);
    EXPECT_EQ(view->calendarPopup(), nullptr);
    EXPECT_EQ(view->dateChooser()->currentText(), "12/1/26 - 12/3/26");
    // 2026-12-01 00:00 EST is 05:00 UTC; the end is 23:59:59 on the 3rd.
    EXPECT_NE(sql().find("TimeField >=2461375.708333 AND TimeField <2461378.708321"), std::string::npos)
        << sql();

    // Left open, the popup goes with the filter without calling back into it.
    emit view->dateChooser()->activated(FilterViewController::kChooseDatesPosition);
    // The popup is still open when the view is destroyed; the test passes if that teardown
    // finishes without the popup touching the freed filter.
    ASSERT_NE(view->calendarPopup(), nullptr);
    view.reset();
}

// A ReloadData notification discards every user choice, emits filterChanged once, and rebuilds the
// category list from whatever manager the source gives at that moment.
TEST_F(FilterViewTest, ReloadDataResetsEverythingAndFollowsTheCategories) {
    QTest::mouseClick(view->typesNoneButton(), Qt::LeftButton);
    view->dateChooser()->activated(3);
    // Asking for the ID of a name that is not in the list adds that category, so the refresh and
    // the reload must then show it.
    dm->categoryIDForName("Bedtime snack");
    dm->refresh(); // the list is read again, as after another program's change

    QSignalSpy changed(view.get(), &FilterView::filterChanged);
    NotificationCenter::instance().post(kReloadDataNotification);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(sql(), "(1=1) AND (1=1)");
    EXPECT_FALSE(view->categoryList()->findItems("Bedtime snack", Qt::MatchExactly).isEmpty());

    dm.reset(); // the file closed: the owner is told, with nothing to choose from
    NotificationCenter::instance().post(kReloadDataNotification);
    EXPECT_EQ(changed.count(), 2);
    // With no manager the category list is emptied, yet the reload still emits filterChanged, as
    // the count of 2 shows.
    EXPECT_EQ(view->categoryList()->count(), 0);
}

} // namespace
} // namespace vantrel::test
