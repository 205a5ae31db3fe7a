// Reading the lines of many meals in one query gives each meal exactly what its own query gives.
#include "RecordTestSupport.h"

namespace vantrel::test {
namespace {

TEST_F(StoreTest, BulkMealLinesMatchEachMealsOwnLines) {
    auto meal = [&](const char* time, std::vector<std::shared_ptr<VTFoodItem>> lines) {
        VTMealRecord m;
        m.setTime(utc(time));
        m.setFoods(std::move(lines));
        EXPECT_TRUE(dm->saveRecord(m));
    };
    meal("2026-12-01 08:00:00", {line("Bread", 15, 2), line("Apple", 20, 1, 4), line("Milk", 12, 1)});
    meal("2026-12-01 12:00:00", {});
    meal("2026-12-01 18:00:00", {line("Rice", 45, 1)});
    VTGlucRecord g;
    g.setTime(utc("2026-12-01 09:00:00"));
    ASSERT_TRUE(dm->saveRecord(g));

    const auto bulk = dm->loadRecords();
    const auto single = dm->loadRecords();
    // One meal already holds lines in memory (an edit in progress): they are kept as they are.
    auto* edited = dynamic_cast<VTMealRecord*>(bulk.back().get());
    edited->setFoods({line("Pasta", 70, 1)});
    dm->loadMealDetailsForRecords(bulk);
    for (std::size_t i = 0; i < bulk.size(); ++i) {
        auto* a = dynamic_cast<VTMealRecord*>(bulk[i].get());
        auto* b = dynamic_cast<VTMealRecord*>(single[i].get());
        if (!a) continue;
        ASSERT_TRUE(a->foodsLoaded());
        if (a == edited) {
            ASSERT_EQ(a->foods().size(), 1u);
            EXPECT_EQ(a->foods()[0]->foodDesc, "Pasta");
            continue;
        }
        ASSERT_EQ(a->foods().size(), b->foods().size()) << i;
        for (std::size_t k = 0; k < a->foods().size(); ++k) {
            EXPECT_EQ(a->foods()[k]->foodDesc, b->foods()[k]->foodDesc);
            EXPECT_EQ(a->foods()[k]->recID, b->foods()[k]->recID);
            EXPECT_EQ(a->foods()[k]->servings, b->foods()[k]->servings);
            EXPECT_EQ(a->foods()[k]->fiber, b->foods()[k]->fiber);
        }
    }
    EXPECT_EQ(dynamic_cast<VTMealRecord*>(bulk[0].get())->totals()->carbs, 62);
}

} // namespace
} // namespace vantrel::test
