/*
 * Tests the data manager's statistics: guessing a record's category from the times of earlier
 * records of the same type, and the summary queries for glucose, weight and medication. Each case
 * clears RecData, writes rows directly with insertRow, and fixes "now" with a fake clock. The
 * expected numbers can then be worked out by hand.
 */
#include "RecordTestSupport.h"
#include "platform/Clock.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

class Statistics : public StoreTest {
protected:
    // Sets CatID to 99 before guessing. A result of 0 then means the guess chose 0 instead of
    // leaving the value untouched.
    int guessNew(const char* type = "Glucose") {
        auto r = VTRecord::createForType(type);
        r->setCatID(99);
        dm->guessCatIDForRecord(*r);
        return r->catID();
    }
};

TEST_F(Statistics, GuessForANewRecordPrefersTheNearestHourOfDay) {
    env.useFakeClock(utc("2024-05-10 08:05:00"));
    struct Row {
        int id;
        const char* time;
        int cat;
    };
    struct Case {
        const char* name;
        std::vector<Row> rows;
        int expected;
    };
    // Readings 19 and 20 days back fall outside the window. Hours are compared as whole hours: 10
    // and 6 are both two hours from 8, and the category with three readings beats the one with
    // two. Hour 23 counts as 15 from hour 8, not 9, so hour 14 (6 away) wins.
    const Case cases[] = {
        {"no readings in the window", {{-1, "2024-04-20 08:00:00", 1}, {-2, "2024-04-21 08:00:00", 1}}, 0},
        {"one reading is never enough", {{-1, "2024-05-09 08:00:00", 1}}, 0},
        {"two readings are", {{-1, "2024-05-09 08:00:00", 1}, {-2, "2024-05-08 08:00:00", 1}}, 1},
        {"closest hour wins",
         {{-1, "2024-05-09 07:10:00", 1},
          {-2, "2024-05-08 07:50:00", 1},
          {-3, "2024-05-09 12:00:00", 2},
          {-4, "2024-05-08 12:30:00", 2}},
         1},
        {"equal distance: more records win",
         {{-1, "2024-05-09 10:00:00", 3},
          {-2, "2024-05-08 10:00:00", 3},
          {-3, "2024-05-07 10:00:00", 3},
          {-4, "2024-05-09 06:00:00", 4},
          {-5, "2024-05-08 06:00:00", 4}},
         3},
        {"later records count too", {{-1, "2024-05-11 08:00:00", 5}, {-2, "2024-05-12 08:00:00", 5}}, 5},
        {"no wrap-around at midnight: 23h is far from 8h",
         {{-1, "2024-05-09 23:00:00", 6},
          {-2, "2024-05-08 23:30:00", 6},
          {-3, "2024-05-09 14:00:00", 7},
          {-4, "2024-05-08 14:00:00", 7}},
         7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty RecData.
        sql("DELETE FROM RecData");
        for (const auto& r : c.rows)
            insertRow(r.id, "Glucose", r.time, 100, "mg/dL", r.cat);
        EXPECT_EQ(guessNew(), c.expected);
    }
    // Only records of the same type count.
    EXPECT_EQ(guessNew("Medication"), 0);
}

TEST_F(Statistics, GuessForAnImportedRecordLooksAroundItsOwnTime) {
    env.useFakeClock(utc("2024-05-10 08:05:00"));
    // For an imported record, records from up to 30 days before its own time count, rather than
    // days before the clock.
    insertRow(-1, "Medication", "2023-03-01 21:00:00", 4, "Insulin", 5);
    insertRow(-2, "Medication", "2023-02-10 21:30:00", 4, "Insulin", 5); // 19 days before: within 30
    insertRow(-3, "Medication", "2023-03-01 07:00:00", 4, "Insulin", 1);
    insertRow(-4, "Medication", "2023-03-02 07:00:00", 4, "Insulin", 1);
    VTMedRecord old;
    old.setTime(utc("2023-03-01 22:00:00"));
    // 22:00 is nearest to category 5's readings at hour 21.
    dm->guessCatIDForOldRecord(old);
    EXPECT_EQ(old.catID(), 5);
    old.setTime(utc("2023-03-05 06:00:00"));
    // 06:00 is nearest to category 1's readings at hour 7.
    dm->guessCatIDForOldRecord(old);
    EXPECT_EQ(old.catID(), 1);
    old.setTime(utc("2023-06-01 22:00:00")); // everything more than 30 days before
    dm->guessCatIDForOldRecord(old);
    EXPECT_EQ(old.catID(), 0);
    // A record with no time gets category 0.
    old.setTime(std::nullopt);
    dm->guessCatIDForOldRecord(old);
    EXPECT_EQ(old.catID(), 0);
}

TEST_F(Statistics, SummaryQueries) {
    // With no data, the last weight and the average glucose are 0.
    EXPECT_EQ(dm->getLastWeight(), 0);
    EXPECT_EQ(dm->getAverageGlucoseFromDate(Date::distantPast(), Date::distantFuture()), 0);
    insertRow(-1, "Glucose", "2024-05-01 08:00:00", 100, "mg/dL");
    insertRow(-2, "Glucose", "2024-05-02 08:00:00", 150, "mg/dL");
    insertRow(-3, "Glucose", "2024-05-03 08:00:00", 300, "mg/dL"); // the end is excluded
    insertRow(-4, "Weight", "2024-05-01 07:00:00", 180, "lb");
    insertRow(-5, "Weight", "2024-05-01 19:00:00", 181, "lb");
    insertRow(-6, "Weight", "2024-05-03 07:00:00", 179.5, "lb");
    insertRow(-7, "Medication", "2024-05-01 08:00:00", 4, "Insulin");
    insertRow(-8, "Medication", "2024-05-02 08:00:00", 6.5, "Insulin");
    insertRow(-9, "Medication", "2024-05-02 08:00:00", 500, "Dad's \"pill\"");
    const Date from = utc("2024-05-01 00:00:00"), to = utc("2024-05-03 08:00:00");

    // The range leaves out its end, so the average is (100 + 150) / 2 = 125.
    EXPECT_DOUBLE_EQ(dm->getAverageGlucoseFromDate(from, to), 125);
    EXPECT_DOUBLE_EQ(dm->getLastWeight(), 179.5);
    // Weights are grouped per day. The two readings on the first day average to 180.5, and the
    // group is dated at its first reading.
    const auto w = dm->getWeightsFromDate(from, utc("2024-05-04 00:00:00"));
    ASSERT_EQ(w.weights.size(), 2u);
    EXPECT_DOUBLE_EQ(w.weights[0], 180.5);
    EXPECT_EQ(w.dates[0], utc("2024-05-01 07:00:00"));
    EXPECT_DOUBLE_EQ(w.weights[1], 179.5);
    const auto meds = dm->getMedTotalsFromDate(from, to);
    // Totals are summed per medication label: Insulin is 4 + 6.5 = 10.5.
    EXPECT_EQ(meds, (std::map<std::string, double>{{"Dad's \"pill\"", 500}, {"Insulin", 10.5}}));
    // Running the summary queries leaves no transaction open.
    EXPECT_FALSE(dm->db().inTransaction());
}

TEST_F(Statistics, GlucoseStatisticsPerCategory) {
    const Date from = utc("2024-05-01 00:00:00"), to = utc("2024-06-01 00:00:00");
    // These ten values sum to 1376.4. The low, high and target edges sit at 70, 180 and 80 to 120.
    const double values[] = {55, 69.9, 70, 80, 100, 120, 120.5, 180, 181, 400};
    int id = -1;
    for (double v : values)
        insertRow(id--, "Glucose", "2024-05-10 08:00:00", v, "mg/dL", 2);
    insertRow(id--, "Glucose", "2024-05-10 08:00:00", 50, "mg/dL", 3);      // other category
    insertRow(id--, "Glucose", "2024-04-30 23:59:59", 50, "mg/dL", 2);      // before the range
    insertRow(id--, "Medication", "2024-05-10 08:00:00", 50, "Insulin", 2); // other type

    auto s = dm->getGlucoseStatsForCatID(2, from, to);
    EXPECT_EQ(s.count, 10);
    EXPECT_EQ(s.min, 55);
    EXPECT_EQ(s.max, 400);
    EXPECT_DOUBLE_EQ(s.avg, 1376.4 / 10);
    EXPECT_EQ(s.lowcount, 2);    // 55 and 69.9; 70 is not low
    EXPECT_EQ(s.highcount, 2);   // 181 and 400; 180 is not high
    EXPECT_EQ(s.targetcount, 3); // 80, 100, 120 inclusive
    env.settings().setFloat("lowTargetBG", 70);
    // Lowering the low target to 70 brings 70 into the target count, making 4.
    EXPECT_EQ(dm->getGlucoseStatsForCatID(2, from, to).targetcount, 4);

    // A category with no readings gives zero counts and an average of 0.
    const auto empty = dm->getGlucoseStatsForCatID(9, from, to);
    EXPECT_EQ(empty.count + empty.lowcount + empty.highcount + empty.targetcount, 0);
    EXPECT_EQ(empty.avg, 0);
}

} // namespace
