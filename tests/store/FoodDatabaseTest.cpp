/*
 * Exercises the food table through the data manager. New IDs and group numbers are handed out, and
 * rows are inserted and then updated in place. Groups are deleted down through every level, and
 * duplicate foods are pruned. Items are compared and round-tripped through their JSON archive. A
 * meal is saved as a group of foods, group numbers are mapped to another file, meal lines are
 * totalled, and foods are searched. Rows are set up with the fixture's helpers, so each test
 * starts from a known table and compares what the data manager reads or writes with direct SQL
 * queries.
 */
#include "RecordTestSupport.h"
#include "store/SqlCriteria.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

class FoodDatabase : public StoreTest {
protected:
    void emptyFoods() { sql("DELETE FROM Foods"); }
    // Inserts one food row through bound parameters, so names holding quotes need no escaping. A
    // parent of -1 is used for the top level, and a nonzero child value makes the row a group
    // whose members carry that number as their ParentCat.
    void food(int recID, const char* name, int parent, int child = 0, const char* serving = "1 cup") {
        ASSERT_TRUE(dm->db().executeUpdate(
            "INSERT INTO Foods (RecID, FoodDesc, ParentCat, ChildCat, ServingDesc, CatID, Reserved1, Carbs) "
            "VALUES (?, ?, ?, ?, ?, 0, 1.0, 10)",
            recID, name, parent, child, serving));
    }
    // Counts rows for a raw WHERE fragment pasted into the query, so callers must quote their own
    // text, as 'Dad''s breakfast' does further down.
    int foods(const std::string& where) { return intQuery("SELECT COUNT(*) FROM Foods WHERE " + where); }
    // Reduces loaded items to their names in the order they were returned, and writes "(none)" for
    // an item without a name so the two cannot be confused.
    std::vector<std::string> names(const std::vector<VTFoodItemPtr>& items) {
        std::vector<std::string> out;
        for (const auto& i : items)
            out.push_back(i->foodDesc.value_or("(none)"));
        return out;
    }
};

TEST_F(FoodDatabase, NewIDsAndGroupNumbers) {
    emptyFoods();
    // On an empty table the first new food ID is -1 and the first group number is 20001.
    EXPECT_EQ(dm->getNewFoodID(), -1);
    EXPECT_EQ(dm->getNewFoodChildCat(), 20001);
    for (int id = -1; id >= -7; --id)
        food(id, "f", -1);
    // After IDs -1 to -7, the next is -8, one below the lowest used.
    EXPECT_EQ(dm->getNewFoodID(), -8);
    food(-8, "g", -1, 20000);
    // A group numbered 20000 still yields 20001, but 25000 yields 25001 next, so the result is one
    // above the highest in use and never below 20001.
    EXPECT_EQ(dm->getNewFoodChildCat(), 20001);
    food(-9, "h", -1, 25000);
    EXPECT_EQ(dm->getNewFoodChildCat(), 25001);
    // The starter database: positive IDs and small group numbers only.
    sql("DELETE FROM Foods WHERE RecID < 0");
    sql("INSERT INTO Foods (RecID, ChildCat) VALUES (1, 25)");
    // Positive IDs and group numbers below 20001 are passed over, so the counters restart at -1
    // and 20001.
    EXPECT_EQ(dm->getNewFoodID(), -1);
    EXPECT_EQ(dm->getNewFoodChildCat(), 20001);
}

TEST_F(FoodDatabase, SaveInsertsThenUpdatesTheSameRow) {
    env.useFakeClock(utc("2024-05-01 08:00:00"));
    VTFoodItem item;
    item.foodDesc = "Grandma's \"best\" bread";
    item.servingDesc = std::nullopt;
    item.parentCat = -1;
    item.carbs = 15;
    item.servings = 2;
    item.isFavorite = true;
    item.masterID = 77;
    item.reserved2 = 9; // memory only
    // The table still holds the starter foods here, all with positive IDs, so the first saved item
    // gets ID -1.
    const int before = intQuery("SELECT COUNT(*) FROM Foods");
    ASSERT_TRUE(dm->saveFood(item));
    // Saving writes the new ID, the empty serving text and the owning data manager back into the
    // caller's item.
    EXPECT_EQ(item.recID, -1);
    EXPECT_EQ(item.servingDesc, ""); // absent text is stored as empty
    EXPECT_EQ(item.originatingDataManager(), dm);
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Foods"), before + 1);
    auto loaded = dm->loadFoods("RecID=-1").at(0);
    EXPECT_EQ(loaded->foodDesc, item.foodDesc);
    EXPECT_TRUE(loaded->isFavorite);
    EXPECT_DOUBLE_EQ(loaded->servings, 2);
    EXPECT_EQ(loaded->masterID, 77);
    // reserved2 is not written to the row, so it loads back as 0 although the item held 9.
    EXPECT_EQ(loaded->reserved2, 0);
    EXPECT_TRUE(loaded->modtime);
    EXPECT_EQ(loaded->originatingDataManager(), dm);

    sql("UPDATE Foods SET modtime='2000-01-01 00:00:00', source='S1', AttribNew=1, RecPos=5 WHERE RecID=-1");
    item.carbs = 16;
    item.isFavorite = false;
    ASSERT_TRUE(dm->saveFood(item));
    EXPECT_EQ(item.recID, -1);
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Foods"), before + 1);
    EXPECT_EQ(doubleQuery("SELECT Carbs FROM Foods WHERE RecID=-1"), 16);
    // The update rewrites CatID, AttribNew and RecPos to 0 and stamps a new modtime. The source
    // set beside them survives, as the next check shows.
    EXPECT_EQ(intQuery("SELECT CatID + AttribNew + RecPos FROM Foods WHERE RecID=-1"), 0);
    EXPECT_NE(textQuery("SELECT modtime FROM Foods WHERE RecID=-1"), "2000-01-01 00:00:00");
    EXPECT_EQ(textQuery("SELECT source FROM Foods WHERE RecID=-1"), "S1");

    item.modtime = "2001-02-03 04:05:06";
    item.source = "It's-me";
    // This call writes only the given modtime and source, and the apostrophe in the source reaches
    // the row intact.
    dm->saveModtimeAndSourceForFood(item);
    EXPECT_EQ(textQuery("SELECT modtime || '|' || source FROM Foods WHERE RecID=-1"),
              "2001-02-03 04:05:06|It's-me");
}

TEST_F(FoodDatabase, DeletingAGroupRemovesEveryLevel) {
    emptyFoods();
    food(-1, "Outer", -1, 20001);
    food(-2, "Inner", 20001, 20002);
    food(-3, "Deep food", 20002);
    food(-4, "Shallow food", 20001);
    food(-5, "Bystander", -1);
    auto outer = dm->loadFoods("RecID=-1").at(0);
    // Outer's children are the rows whose ParentCat equals its group number 20001: the subgroup
    // Inner and the food Shallow food. Deep food sits one level further down, under Inner.
    EXPECT_EQ(names(outer->children()), (std::vector<std::string>{"Inner", "Shallow food"}));
    EXPECT_FALSE(outer->isLeaf());
    // Deleting Outer also removes Inner, and Inner's own member Deep food, so only the unrelated
    // Bystander row remains.
    outer->deleteFromDM();
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Foods"), 1);
    EXPECT_EQ(textQuery("SELECT FoodDesc FROM Foods"), "Bystander");

    // Groups that hold each other (a damaged or foreign file) are deleted without endless recursion.
    food(-10, "A", 20011, 20010);
    food(-11, "B", 20010, 20011);
    food(-12, "Self", 20012, 20012);
    // Deleting A also reaches B, whose members include A again. Self lists itself as its own
    // member. Both calls still finish and leave only Bystander.
    dm->deleteFood(*dm->loadFoods("RecID=-10").at(0));
    dm->deleteFood(*dm->loadFoods("RecID=-12").at(0));
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Foods"), 1);
}

TEST_F(FoodDatabase, RemoveDuplicatesKeepsTheFirstOfEachNameAndParent) {
    emptyFoods();
    food(-1, "Apple", -1);
    food(-2, "Apple", -1, 0, "1 large"); // serving does not matter
    food(-3, "Apple", 20005);
    food(-4, "apple", -1);
    sql("INSERT INTO Foods (RecID, FoodDesc, ParentCat) VALUES (-5, NULL, -1), (-6, NULL, -1)");
    // Rows count as duplicates only when name and parent are both equal, with the name compared
    // case for case.
    dm->removeDuplicateFoods();
    // Exactly one of the two Apple rows at the top level goes; the others differ in parent or case, and
    // rows without a name are never duplicates.
    EXPECT_EQ(foods("FoodDesc='Apple' AND ParentCat=-1"), 1);
    EXPECT_EQ(foods("RecID IN (-3, -4, -5, -6)"), 4);
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Foods"), 5);
    // The pruning opens no transaction that it leaves open.
    EXPECT_FALSE(dm->db().inTransaction());
}

TEST_F(FoodDatabase, RemoveDuplicatesOnTheStarterDatabase) {
    const int total = intQuery("SELECT COUNT(*) FROM Foods");
    const int distinct = intQuery("SELECT COUNT(*) FROM (SELECT DISTINCT FoodDesc, ParentCat FROM Foods)");
    dm->removeDuplicateFoods();
    // On the starter data, exactly one row survives for each distinct (name, parent) pair, and 25
    // of them are top-level entries.
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Foods"), distinct);
    EXPECT_LE(distinct, total);
    EXPECT_EQ(foods("ParentCat=-1"), 25);
    // Every remaining (name, parent) pair is unique, and a second run removes nothing.
    EXPECT_EQ(
        intQuery("SELECT COUNT(*) FROM (SELECT FoodDesc, ParentCat FROM Foods GROUP BY FoodDesc, ParentCat "
                 "HAVING COUNT(*) > 1)"),
        0);
    // Running again on a table with no duplicates removes nothing.
    dm->removeDuplicateFoods();
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Foods"), distinct);
}

TEST_F(FoodDatabase, SamenessOfFoodItems) {
    auto make = [](int child, int parent, const char* name) {
        VTFoodItem f;
        f.childCat = child;
        f.parentCat = parent;
        f.foodDesc = name;
        f.servingDesc = "1 cup";
        f.carbs = 10;
        return f;
    };
    const VTFoodItem food = make(0, -1, "Rice");
    struct Case {
        const char* name;
        VTFoodItem a, b;
        bool matches;
    };
    auto with = [](VTFoodItem f, auto change) {
        change(f);
        return f;
    };
    // Each case sets one difference from the base Rice food. Carbs 0.9 apart still match, but 1.0
    // apart do not. Servings and fat that differ by one also fail, while calories are ignored.
    // Serving text and name must match exactly, and a missing serving text on both sides still
    // fails. A food matches its twin in another group. The case pairs show that order matters: a
    // food never matches a group, a group matches a food of its name, a group matches a saved meal
    // (parent -101), but a saved meal does not match a group.
    const Case cases[] = {
        {"identical foods", food, food, true},
        {"carbs 10.9 against 10.0", with(food, [](auto& f) { f.carbs = 10.9; }), food, true},
        {"carbs 11.0 against 10.0", with(food, [](auto& f) { f.carbs = 11.0; }), food, false},
        {"servings differ by one", with(food, [](auto& f) { f.servings = 2; }), food, false},
        {"fat differs by one", with(food, [](auto& f) { f.totfat = 1; }), food, false},
        {"calories are not compared", with(food, [](auto& f) { f.calories = 500; }), food, true},
        {"serving text differs", with(food, [](auto& f) { f.servingDesc = "1 Cup"; }), food, false},
        {"serving text absent", with(food, [](auto& f) { f.servingDesc.reset(); }),
         with(food, [](auto& f) { f.servingDesc.reset(); }), false},
        {"name differs in case", with(food, [](auto& f) { f.foodDesc = "rice"; }), food, false},
        {"twin in another group", food, with(food, [](auto& f) { f.parentCat = 20005; }), true},
        {"food never matches a group", food, make(20001, -1, "Rice"), false},
        {"group matches a food of its name", make(20001, -1, "Rice"), food, true},
        {"saved meal against a group", make(20001, -101, "Rice"), make(20002, -1, "Rice"), false},
        {"saved meals of one name", make(20001, -101, "Rice"), make(20002, -101, "Rice"), true},
        {"group against saved meal", make(20002, -1, "Rice"), make(20001, -101, "Rice"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.matchesItem(c.b), c.matches);
    }
}

TEST_F(FoodDatabase, ArchiveRoundTripKeepsEveryField) {
    VTFoodItem item;
    item.recID = -12;
    item.isFavorite = true;
    item.parentCat = 20003;
    item.childCat = 0;
    item.ndbID = 1234;
    item.foodDesc = "Crème brûlée \"extra\", 100% 'real'";
    item.servingDesc = std::nullopt;
    item.servings = 1.25;
    double v = 0.5;
    for (const auto& n : VTFoodItem::nutrientNames())
        *item.nutrient(n) = (v += 1.1);
    item.reserved2 = 7.5;
    item.masterID = 99;
    item.reserved4 = -2;
    item.source = "UUID-1";
    item.modtime = "2024-05-01 10:00:00";
    item.setOriginatingDataManager(dm);

    const std::string data = item.archive();
    auto back = VTFoodItem::unarchive(data);
    ASSERT_TRUE(back);
    // Re-archiving the restored item gives the same text, so the round trip loses no field and
    // keeps the key order.
    EXPECT_EQ(back->archive(), data);
    EXPECT_EQ(back->foodDesc, item.foodDesc);
    EXPECT_EQ(back->servingDesc, std::nullopt);
    EXPECT_DOUBLE_EQ(back->protein, item.protein);
    EXPECT_EQ(back->reserved2, 7.5);
    // The owning data manager is not part of the archive and comes back as null.
    EXPECT_EQ(back->originatingDataManager(), nullptr);
    EXPECT_TRUE(back->children().empty());
    // The keys in their order, each with its kind.
    EXPECT_TRUE(
        data.starts_with(R"({"recID":-12,"isFavorite":true,"parentCat":20003,"childCat":0,"ndbID":1234,)"
                         R"("foodDesc":"Crème)"))
        << data;
    EXPECT_NE(data.find(R"("servingDesc":null,"servings":1.25,"calories":1.6)"), std::string::npos) << data;
    // reserved4 is written as -2.0 while the integer fields have no decimal point, so each key
    // keeps its own numeric kind.
    EXPECT_TRUE(data.ends_with(R"("reserved2":7.5,"masterID":99,"reserved4":-2.0,"source":"UUID-1",)"
                               R"("modtime":"2024-05-01 10:00:00"})"))
        << data;

    struct Bad {
        const char* name;
        const char* data;
    };
    // Restoring checks each value's kind strictly: text, a real number, a value beyond 32 bits or
    // a number given for a flag each makes the whole restore return null.
    const Bad bad[] = {
        {"not JSON", "recID=5"},
        {"not an object", "[1,2]"},
        {"text where a number belongs", R"({"recID":"5"})"},
        {"real where an integer belongs", R"({"recID":1.5})"},
        {"integer beyond 32 bits", R"({"recID":9999999999})"},
        {"number where a flag belongs", R"({"isFavorite":1})"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(VTFoodItem::unarchive(b.data), nullptr);
    }
    // Missing keys keep the defaults of a new item.
    auto sparse = VTFoodItem::unarchive(R"({"carbs":12})");
    ASSERT_TRUE(sparse);
    // Keys missing from the archive keep a new item's defaults: the name "Food" and 1.0 servings.
    EXPECT_EQ(sparse->foodDesc, "Food");
    EXPECT_EQ(sparse->servings, 1.0);
    EXPECT_EQ(sparse->carbs, 12.0);
}

TEST_F(FoodDatabase, SavingAMealAsASavedMeal) {
    emptyFoods();
    auto a = line("Bread", 20, 1.5);
    auto b = line("Jam", 5, 1);
    auto c = line("Milk", 12, 0.5);
    a->recID = -30;
    b->recID = -31;
    b->isFavorite = true;
    c->recID = -32;
    // The lines are given IDs and a favourite mark up front, so the checks below can show what
    // saving the meal leaves unchanged on them.
    auto group = dm->saveMeal({a, b, c}, "Dad's breakfast");
    ASSERT_TRUE(group);
    // On the emptied table, the saved meal becomes a group numbered 20001 with parent -101. Its
    // three lines are stored as new member rows with CatID 0, and each line's servings go into
    // Reserved1, which is 1.5 for Bread.
    EXPECT_EQ(group->childCat, 20001);
    EXPECT_EQ(group->parentCat, -101);
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Foods"), 4);
    EXPECT_EQ(foods("ParentCat=-101 AND ChildCat=20001 AND FoodDesc='Dad''s breakfast'"), 1);
    EXPECT_EQ(foods("ParentCat=20001 AND CatID=0"), 3);
    EXPECT_EQ(doubleQuery("SELECT Reserved1 FROM Foods WHERE FoodDesc='Bread'"), 1.5);
    // The lines keep their own IDs and favourite mark, and the new parent.
    EXPECT_EQ(a->recID, -30);
    EXPECT_TRUE(b->isFavorite);
    EXPECT_EQ(c->parentCat, 20001);
    EXPECT_FALSE(dm->db().inTransaction());

    auto member = dm->loadFoods("FoodDesc='Jam'").at(0);
    // A member of a saved meal counts as a meal food, but the saved meal's own group row does not.
    EXPECT_TRUE(dm->isMealFood(*member));
    EXPECT_FALSE(dm->isMealFood(*group));
    EXPECT_EQ(names(dm->loadFoods("ParentCat=-101")), (std::vector<std::string>{"Dad's breakfast"}));
    EXPECT_EQ(names(group->children()), (std::vector<std::string>{"Bread", "Jam", "Milk"}));
    // Deleting the saved meal takes its foods with it.
    group->deleteFromDM();
    // Deleting the saved meal's group also removes all three member rows, leaving the table empty.
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Foods"), 0);
}

TEST_F(FoodDatabase, GroupNumbersAcrossFiles) {
    // A second data manager works on its own copy of the starter file, so group numbers can differ
    // between the two files.
    auto dest = VTDataManager::initWithFile(env.copyOfDefaultDatabase("dest.vtd"), false);
    ASSERT_TRUE(dest);
    emptyFoods();
    food(-1, "Group", -1, 20001);
    food(-2, "Unsynced group", -1, 20002);
    sql("UPDATE Foods SET Source='G-1''x' WHERE RecID=-1");
    sql("UPDATE Foods SET Source='' WHERE RecID=-2");
    dest->db().executeUpdate("INSERT INTO Foods (RecID, FoodDesc, ParentCat, ChildCat, Source) VALUES "
                             "(-1, 'Group', -1, 20077, 'G-1''x')");
    VTFoodItem item;
    item.parentCat = -1;
    // The top-level parent -1 and the saved-meal parent -101 pass through unchanged.
    EXPECT_EQ(dm->getRemappedParentCat(item, *dest), -1);
    item.parentCat = -101;
    EXPECT_EQ(dm->getRemappedParentCat(item, *dest), -101);
    item.parentCat = 20001;
    // Group 20001 is found in the destination through its source text, including the doubled
    // quote, and maps to that file's group number 20077.
    EXPECT_EQ(dm->getRemappedParentCat(item, *dest), 20077);
    item.parentCat = 20002;
    // A group with an empty source, or a number with no group row at all, maps to 0.
    EXPECT_EQ(dm->getRemappedParentCat(item, *dest), 0);
    item.parentCat = 20099;
    EXPECT_EQ(dm->getRemappedParentCat(item, *dest), 0);
}

TEST_F(FoodDatabase, TotalsOfMealLinesByRecordCriteria) {
    auto breakfast = std::make_shared<VTMealRecord>();
    breakfast->setFoods({line("Bread", 20, 1.5), line("Jam", 5, 2)});
    breakfast->setCatID(1);
    auto lunch = std::make_shared<VTMealRecord>();
    lunch->setFoods({line("Rice", 45, 1)});
    lunch->setCatID(2);
    ASSERT_TRUE(dm->saveRecord(*breakfast));
    ASSERT_TRUE(dm->saveRecord(*lunch));
    // Breakfast is 20 × 1.5 + 5 × 2 = 40 carbs and lunch 45 × 1 = 45, so all meal lines total 85
    // and the bound CatID 1 keeps only breakfast's 40.
    EXPECT_DOUBLE_EQ(dm->getFoodTotalsWithCriteria()->carbs, 85);
    EXPECT_DOUBLE_EQ(dm->getFoodTotalsWithCriteria("Type='Food' AND CatID=?", {1})->carbs, 40);
    auto none = dm->getFoodTotalsWithCriteria("CatID=5");
    EXPECT_EQ(none->carbs, 0);
    // When no line matches, the result is still an item: zero carbs and the default name "Food".
    EXPECT_EQ(none->foodDesc, "Food");
}

TEST_F(FoodDatabase, SearchWordsAreMatchedLiterally) {
    emptyFoods();
    food(-1, "Rice, brown", -1);
    food(-2, "Brown rice cake", 20005);
    food(-3, "100% juice", -1);
    food(-4, "1000 island dressing", -1);
    food(-5, "low_fat milk", -1);
    food(-6, "lowXfat milk", -1);
    food(-7, "Mom's pie", -1);
    food(-8, "Pie crust", -1);
    sql("UPDATE Foods SET CatID=1 WHERE RecID=-2");
    struct Case {
        const char* name;
        int mode;
        const char* text;
        std::vector<std::string> expected;
    };
    // Results come back in byte order, so capitals sort before lower case and "lowXfat" before
    // "low_fat". A two-letter query and a query made only of one-letter words both show the
    // top-level list. Mode 1 returns only rows with CatID 1, which is why just the cake is left.
    // %, _ and ' are matched as plain characters.
    const Case cases[] = {
        {"short text shows the top level",
         0,
         "br",
         {"100% juice", "1000 island dressing", "Mom's pie", "Pie crust", "Rice, brown", "lowXfat milk",
          "low_fat milk"}},
        {"words in any order, at any depth", 0, "rice brown", {"Brown rice cake", "Rice, brown"}},
        {"same words reversed", 0, "brown rice", {"Brown rice cake", "Rice, brown"}},
        {"one-letter words are ignored", 0, "rice x", {"Brown rice cake", "Rice, brown"}},
        {"favourites only", 1, "rice", {"Brown rice cake"}},
        {"percent is a character", 0, "100%", {"100% juice"}},
        {"underscore is a character", 0, "low_fat", {"low_fat milk"}},
        {"quote is a character", 0, "mom's", {"Mom's pie"}},
        {"injection attempt finds nothing", 0, "x' OR '1'='1", {}},
        {"no usable word falls back to the tree",
         0,
         "a b c",
         {"100% juice", "1000 island dressing", "Mom's pie", "Pie crust", "Rice, brown", "lowXfat milk",
          "low_fat milk"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The criteria hold SQL text plus bound arguments, and the searched words travel only in
        // the arguments.
        const auto criteria = foodSearchCriteria(c.mode, c.text);
        EXPECT_EQ(names(dm->loadFoods(criteria.sql, criteria.args)), c.expected);
    }
    // A query too short to search lists the top level, and mode 2 with no text lists saved meals
    // (parent -101). Both are ordered by name and capped at 2000 rows.
    EXPECT_EQ(foodSearchCriteria(0, "br").sql, "ParentCat=-1 ORDER BY FoodDesc LIMIT 2000");
    EXPECT_EQ(foodSearchCriteria(2, "").sql, "ParentCat=-101 ORDER BY FoodDesc LIMIT 2000");
    EXPECT_EQ(sqlQuoted("it's"), "'it''s'");
}

} // namespace
