// The record filter's condition and description, its presets, the calendar range and the reload.
#include "app/FilterViewController.h"

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "store/VTDataManager.h"
#include "store/VTRecordKinds.h"
#include "support/TestEnvironment.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

// The text must match the pattern, because the optional result is dereferenced without a check.
Date utcAt(const char* text) {
    static const Locale zulu("en_US", "UTC");
    return *zulu.parsePattern(text, "yyyy-MM-dd HH:mm:ss");
}

// Six decimals, rounded down.
std::string julian(Date d) {
    char buf[64];
    // Seconds over 86400 plus 2440587.5 give the Julian day, truncated at six decimals, so 0
    // seconds gives "2440587.500000" and 43200 gives "2440588.000000".
    std::snprintf(buf, sizeof buf, "%.6f",
                  std::floor((d.secondsSince1970 / 86400.0 + 2440587.5) * 1e6) / 1e6);
    return buf;
}

class RecordingDelegate : public FilterViewControllerDelegate {
public:
    // A nullopt entry records a notification with no condition at all.
    void filterUpdated(const std::optional<std::string>& sql) override { calls.push_back(sql); }
    std::vector<std::optional<std::string>> calls;
};

// The starter data file (categories 0 Unfiled, 1 Breakfast ... 7 Other), US English in New York, the
// clock at 15:00 local time on 2026-12-15.
class FilterViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        VTDataManager::setDefaultPrefs(env.settings());
        Locale::setInstance(std::make_shared<Locale>("en_US", "America/New_York"));
        // 20:00 UTC is 15:00 in New York in December (UTC-5), which is the local afternoon the
        // date presets are measured from.
        clock = &env.useFakeClock(utcAt("2026-12-15 20:00:00"));
        dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
        ASSERT_TRUE(dm);
        // The getter reads the fixture's `dm` on every call, so resetting `dm` in a test leaves
        // the filter without an open file.
        filter = std::make_unique<FilterViewController>([this] { return dm; });
        filter->viewDidLoad();
        filter->setDelegate(&delegate);
    }
    // Clearing the shared locale keeps the New York setting out of later tests.
    void TearDown() override { Locale::setInstance(nullptr); }

    // Every row is set explicitly: types are matched by typeString and categories by catID, and
    // anything not listed is unticked. handleCheckboxChange then rebuilds the condition and
    // reports it to the delegate.
    void selectOnly(const std::vector<std::string>& types, const std::vector<int>& cats) {
        for (const auto& r : filter->recordTypes())
            std::find(types.begin(), types.end(), r->typeString()) != types.end() ? r->select()
                                                                                  : r->deselect();
        for (const auto& c : filter->categories())
            std::find(cats.begin(), cats.end(), c->catID()) != cats.end() ? c->select() : c->deselect();
        filter->handleCheckboxChange();
    }
    std::vector<int> idsOfRecordsMatchingFilter() {
        std::vector<int> ids;
        for (const auto& r : dm->loadRecords(filter->filterSQL()))
            ids.push_back(r->recID());
        return ids;
    }
    // Category 0 is Unfiled in the starter file. The id is read after saveRecord, which assigns
    // it.
    int addGlucose(Date at, int catID = 0) {
        VTGlucRecord r;
        r.setTime(at);
        r.setValue(100);
        r.setCatID(catID);
        EXPECT_TRUE(dm->saveRecord(r));
        return r.recID();
    }

    TestEnvironment env;
    FakeClock* clock = nullptr;
    std::shared_ptr<VTDataManager> dm;
    std::unique_ptr<FilterViewController> filter;
    RecordingDelegate delegate;
};

TEST_F(FilterViewControllerTest, StartsWithNoConditionAndTheRowsOfEveryKindAndCategory) {
    // With nothing narrowed the condition is absent rather than an always-true string.
    EXPECT_FALSE(filter->filterSQL());
    EXPECT_EQ(filter->filterDesc(), "All records");
    std::vector<std::string> types;
    for (const auto& r : filter->recordTypes())
        types.push_back(r->typeString());
    EXPECT_EQ(types, (std::vector<std::string>{"Glucose", "Food", "Medication", "Exercise", "Note", "BP",
                                               "Weight"}));
    EXPECT_EQ(filter->categories().size(), 8u);
    EXPECT_EQ(FilterViewController::dateRanges(),
              (std::vector<std::string>{"All dates", "Today", "Yesterday", "Past 7 days", "Past 30 days",
                                        "Past 90 days"}));
}

// A fully ticked list gives (1=1) and an empty one gives (0=1), so both groups are always present.
// With all dates chosen no date terms appear between them.
TEST_F(FilterViewControllerTest, ConditionAndDescriptionOfTypeAndCategoryChoices) {
    const struct {
        const char* name;
        std::vector<std::string> types;
        std::vector<int> cats;
        const char* sql;
        const char* desc;
    } rows[] = {
        {"everything",
         {"Glucose", "Food", "Medication", "Exercise", "Note", "BP", "Weight"},
         {0, 1, 2, 3, 4, 5, 6, 7},
         "(1=1) AND (1=1)",
         "<p>Record types: All</p><p>Dates: All</p><p>Categories: All</p>"},
        {"no types",
         {},
         {0, 1, 2, 3, 4, 5, 6, 7},
         "(0=1) AND (1=1)",
         "<p>Record types: No record types selected.</p><p>Dates: All</p><p>Categories: All</p>"},
        {"no categories",
         {"Glucose", "Food", "Medication", "Exercise", "Note", "BP", "Weight"},
         {},
         "(1=1) AND (0=1)",
         "<p>Record types: All</p><p>Dates: All</p><p>Categories: No categories selected.</p>"},
        {"some of each",
         {"Glucose", "Food"},
         {1, 3},
         "(Type='Glucose' OR Type='Food') AND (CatID=1 OR CatID=3)",
         "<p>Record types: Glucose, Food</p><p>Dates: All</p><p>Categories: Breakfast, Dinner</p>"},
        {"one of each",
         {"BP"},
         {0},
         "(Type='BP') AND (CatID=0)",
         "<p>Record types: BP</p><p>Dates: All</p><p>Categories: Unfiled</p>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // selectOnly sets every checkbox, so each row starts from the same footing whatever the
        // row before it ticked.
        selectOnly(row.types, row.cats);
        EXPECT_EQ(filter->filterSQL(), row.sql);
        EXPECT_EQ(filter->filterDesc(), row.desc);
        ASSERT_FALSE(delegate.calls.empty());
        EXPECT_EQ(delegate.calls.back(), row.sql);
    }
}

TEST_F(FilterViewControllerTest, DatePresetsSetTheRangeFromTheLocalDay) {
    const Date now = clock->now();
    // Today runs from this midnight through 23:59:59. Each "Past N days" entry starts at now minus
    // N times 86400 seconds (604800 for seven days) and ends at the end of today.
    const Date midnight = utcAt("2026-12-15 05:00:00"); // local midnight in New York
    const struct {
        int position;
        Date min, max;
        const char* title;
    } rows[] = {
        {2, midnight, midnight.addingSeconds(86399), "Today"},
        {3, midnight.addingSeconds(-86400), midnight.addingSeconds(-1), "Yesterday"},
        {4, now.addingSeconds(-604800), midnight.addingSeconds(86399), "Past 7 days"},
        {5, now.addingSeconds(-2592000), midnight.addingSeconds(86399), "Past 30 days"},
        {6, now.addingSeconds(-7776000), midnight.addingSeconds(86399), "Past 90 days"},
        {1, Date::distantPast(), Date::distantFuture(), "All dates"},
        {42, Date::distantPast(), Date::distantFuture(), "All dates"}, // no such entry: title kept
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.position);
        filter->setDates(row.position);
        EXPECT_EQ(filter->minDate(), row.min);
        EXPECT_EQ(filter->maxDate(), row.max);
        EXPECT_EQ(filter->dateChooserTitle(), row.title);
    }
    filter->setDates(2);
    // Date terms sit between the type and category groups; the lower bound uses >= and the upper
    // bound uses <, both on truncated Julian days.
    EXPECT_EQ(filter->filterSQL(), "(1=1) AND TimeField >=" + julian(midnight) + " AND TimeField <" +
                                       julian(midnight.addingSeconds(86399)) + " AND (1=1)");
    EXPECT_EQ(filter->filterDesc(),
              "<p>Record types: All</p><p>Dates: 12/15/26 - 12/15/26</p><p>Categories: All</p>");
    // The title row leaves the range as it was.
    filter->setDates(0);
    EXPECT_EQ(filter->minDate(), midnight);
    EXPECT_EQ(filter->maxDate(), midnight.addingSeconds(86399));
    // Past 7 days at 15:00 starts at 15:00 seven days back, not at a midnight.
    filter->setDates(4);
    EXPECT_EQ(filter->minDate(), utcAt("2026-12-08 20:00:00"));
}

TEST_F(FilterViewControllerTest, YesterdayEndsBeforeItsLastHalfSecond) {
    const Date midnight = utcAt("2026-12-15 05:00:00");
    // Only the start of yesterday and a point 1.5 seconds before midnight match. The records half
    // a second before midnight, at midnight and half a second before yesterday fall outside.
    const int start = addGlucose(midnight.addingSeconds(-86400));
    const int inside = addGlucose(midnight.addingSeconds(-1.5));
    addGlucose(midnight.addingSeconds(-0.5));
    addGlucose(midnight);
    addGlucose(midnight.addingSeconds(-86400.5));
    filter->setDates(3);
    EXPECT_EQ(idsOfRecordsMatchingFilter(), (std::vector<int>{start, inside}));
}

TEST_F(FilterViewControllerTest, RecordsAtTheFirstSecondOfARangeAreInIt) {
    // Whole minutes of a day whose Julian day numbers round up at six decimals.
    std::vector<int> ids;
    // Steps of seven minutes across the local day give 206 starts. Each record must fall inside a
    // range opening at its own time and outside one closing there.
    for (int minute = 0; minute < 24 * 60; minute += 7) {
        const Date start = utcAt("2026-12-10 05:00:00").addingSeconds(minute * 60.0);
        const int id = addGlucose(start);
        filter->setMinDate(start);
        filter->setMaxDate(start.addingSeconds(60));
        filter->setSQL();
        EXPECT_EQ(idsOfRecordsMatchingFilter(), std::vector<int>{id}) << minute;
        filter->setMinDate(start.addingSeconds(-60));
        filter->setMaxDate(start);
        filter->setSQL();
        EXPECT_TRUE(idsOfRecordsMatchingFilter().empty()) << minute;
        // Purging keeps a single record in the table, so each pass expects exactly one id or none.
        dm->purgeRecordsTable();
    }
}

TEST_F(FilterViewControllerTest, CalendarChoiceCoversWholeDays) {
    filter->setDates(FilterViewController::kChooseDatesPosition);
    EXPECT_TRUE(filter->calendarOpen());
    const Date day = utcAt("2026-12-03 17:30:00"); // noon in New York
    // The second argument is the span in seconds, with 0 meaning a single day. The range is
    // applied when the calendar closes and widens to local midnight through 23:59:59.
    filter->setCalendarSelection(day, 0);
    filter->closeCalendarWindow();
    EXPECT_FALSE(filter->calendarOpen());
    EXPECT_EQ(filter->minDate(), utcAt("2026-12-03 05:00:00"));
    EXPECT_EQ(filter->maxDate(), utcAt("2026-12-04 04:59:59"));
    EXPECT_EQ(filter->dateChooserTitle(), "12/3/26 - 12/3/26");
    // A span of three days.
    filter->toggleCalendar();
    // A span of two days past the 3rd ends at 23:59:59 local on the 5th, which is 04:59:59 UTC on
    // the 6th.
    filter->setCalendarSelection(day, 2 * 86400);
    // Toggling an open calendar closes it and applies the selection, like closeCalendarWindow.
    filter->toggleCalendar();
    EXPECT_EQ(filter->maxDate(), utcAt("2026-12-06 04:59:59"));
    EXPECT_EQ(filter->dateChooserTitle(), "12/3/26 - 12/5/26");
}

TEST_F(FilterViewControllerTest, ShowAllShowNoneAndReload) {
    // Each button acts on its own list only; the other group's term is left as it was.
    filter->showNone(FilterViewController::ListButton::Types);
    EXPECT_EQ(filter->filterSQL(), "(0=1) AND (1=1)");
    filter->showNone(FilterViewController::ListButton::Categories);
    EXPECT_EQ(filter->filterSQL(), "(0=1) AND (0=1)");
    filter->showAll(FilterViewController::ListButton::Categories);
    EXPECT_EQ(filter->filterSQL(), "(0=1) AND (1=1)");
    filter->showAll(FilterViewController::ListButton::Types);
    EXPECT_EQ(filter->filterSQL(), "(1=1) AND (1=1)");

    filter->setDates(2);
    selectOnly({"Glucose"}, {2});
    const auto callsBefore = delegate.calls.size();
    // Reloading ticks everything, resets the range to all dates and notifies the delegate exactly
    // once. The title it sets is "All Dates", with a capital D, unlike the menu entry.
    filter->reloadData();
    EXPECT_EQ(filter->filterSQL(), "(1=1) AND (1=1)");
    EXPECT_EQ(filter->minDate(), Date::distantPast());
    EXPECT_EQ(filter->maxDate(), Date::distantFuture());
    EXPECT_EQ(filter->dateChooserTitle(), "All Dates");
    EXPECT_EQ(delegate.calls.size(), callsBefore + 1);

    // Without an open file nothing changes.
    selectOnly({"Glucose"}, {2});
    dm.reset();
    filter->reloadData();
    // With the getter returning null, reloadData keeps the Glucose and category 2 condition chosen
    // just before.
    EXPECT_EQ(filter->filterSQL(), "(Type='Glucose') AND (CatID=2)");
}

TEST_F(FilterViewControllerTest, TwoFiltersKeepTheirOwnCategoryTicks) {
    // The second filter reads the same data manager, yet unticking its categories leaves this
    // filter's condition and the manager's category list fully ticked.
    FilterViewController other([this] { return dm; });
    other.viewDidLoad();
    other.showNone(FilterViewController::ListButton::Categories);
    filter->setSQL();
    EXPECT_EQ(filter->filterSQL(), "(1=1) AND (1=1)");
    for (const auto& c : dm->categoryList())
        EXPECT_TRUE(c->selected());
}

TEST_F(FilterViewControllerTest, ConditionSelectsTheChosenRecords) {
    const int breakfast = addGlucose(utcAt("2026-12-14 13:00:00"), 1);
    addGlucose(utcAt("2026-12-14 13:00:00"), 2);
    VTMedRecord med;
    med.setTime(utcAt("2026-12-14 13:00:00"));
    med.setCatID(1);
    ASSERT_TRUE(dm->saveRecord(med));
    selectOnly({"Glucose"}, {1});
    // The medication record shares the time and category but fails the type term, and the
    // category-2 glucose record fails the category term.
    EXPECT_EQ(idsOfRecordsMatchingFilter(), std::vector<int>{breakfast});
}

} // namespace
} // namespace vantrel::test
