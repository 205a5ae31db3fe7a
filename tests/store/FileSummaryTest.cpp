/*
 * Checks the counts a data manager reports for its file, using a fresh copy of the starter file.
 * Records are inserted and the figures are read back: whole-file table counts, and the number of
 * records of one type within a time range. When a table cannot be read, both calls give no value
 * instead of a partial figure.
 */
#include "RecordTestSupport.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

using FileSummary = StoreTest;

TEST_F(FileSummary, CountsTheTablesOfTheFile) {
    auto s = dm->fileSummary();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->records, 0);
    EXPECT_EQ(s->mealLines, 0);
    EXPECT_EQ(s->foods, 8815);
    EXPECT_EQ(s->categories, 8);

    auto meal = std::make_shared<VTMealRecord>();
    meal->setTime(utc("2024-05-01 12:00:00"));
    meal->setFoods({line("Rice", 45, 1), line("Beans", 20, 2)});
    // The saved meal counts as one record and its two food lines count separately under mealLines,
    // so with the glucose row inserted next the totals are 2 records and 2 lines.
    ASSERT_TRUE(dm->saveRecord(*meal));
    insertRow(-10, "Glucose", "2024-05-01 08:00:00", 100);
    s = dm->fileSummary();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->records, 2);
    EXPECT_EQ(s->mealLines, 2);
}

TEST_F(FileSummary, CountsRecordsOfOneTypeInARange) {
    insertRow(-1, "Glucose", "2024-05-01 00:00:00", 100);
    insertRow(-2, "Glucose", "2024-05-01 23:59:59", 110);
    insertRow(-3, "Glucose", "2024-05-02 00:00:00", 120);
    insertRow(-4, "Weight", "2024-05-01 07:00:00", 80);
    struct Case {
        const char* name;
        const char* type;
        Date from, to;
        int expected;
    };
    // In the second case, the rows at 05-01 00:00:00 and 23:59:59 fall inside the range and the
    // row at 05-02 00:00:00 sits on the excluded end, so the count is 2. The last case's quotes
    // are matched literally as part of a type name, so no row matches.
    const Case cases[] = {
        {"whole file", "Glucose", Date::distantPast(), Date::distantFuture(), 3},
        {"start included, end excluded", "Glucose", utc("2024-05-01 00:00:00"), utc("2024-05-02 00:00:00"),
         2},
        {"other type", "Weight", Date::distantPast(), Date::distantFuture(), 1},
        {"empty range", "Glucose", utc("2024-05-03 00:00:00"), utc("2024-05-04 00:00:00"), 0},
        {"type text is bound, not pasted", "Glucose' OR '1'='1", Date::distantPast(), Date::distantFuture(),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dm->countRecords(c.type, c.from, c.to), c.expected);
    }
}

TEST_F(FileSummary, UnreadableTablesGiveNoFigures) {
    sql("DROP TABLE Meals");
    EXPECT_FALSE(dm->fileSummary());
    sql("DROP TABLE RecData");
    EXPECT_FALSE(dm->countRecords("Glucose", Date::distantPast(), Date::distantFuture()));
}

} // namespace
