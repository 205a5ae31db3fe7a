/*
 * Tests how the data manager stores records, working on a fresh copy of the starter file. It
 * covers saving and loading each record kind, the RecData and Meals rows that result, refused
 * saves that must leave no trace, purges, bulk loading, and the category and name lists. Most
 * tests check the manager's API result and then read the tables back with raw SQL through the
 * fixture helpers. This pins both the object view and the stored columns. Rows written with
 * insertRow stand in for files from other editions, so tests can reach states the API alone would
 * not create.
 */
#include "RecordTestSupport.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <algorithm>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Adds meal helpers on top of the shared store fixture.
class RecordStorage : public StoreTest {
protected:
    // Builds an unsaved meal holding the given lines at a UTC time. A meal needs a time to be
    // saved, as the refused update at the end of RecordsThatCannotBeStoredAreRefusedWithoutTrace
    // shows.
    std::shared_ptr<VTMealRecord> newMeal(std::vector<VTFoodItemPtr> lines,
                                          const char* time = "2024-05-01 12:00:00") {
        auto meal = std::make_shared<VTMealRecord>();
        meal->setTime(utc(time));
        meal->setFoods(std::move(lines));
        return meal;
    }
    // Returns a record's Meals keys from highest to lowest. Keys are negative and handed out
    // downward, so this lists lines in the order they were written, for example -1, -2, -3.
    std::vector<int> mealKeys(int recID) {
        std::vector<int> keys;
        auto rs = dm->db().executeQuery("SELECT RecKey FROM Meals WHERE RecID=? ORDER BY RecKey DESC", recID);
        while (rs && rs->next())
            keys.push_back(rs->intForColumnIndex(0));
        return keys;
    }
};

// Each new record ID is one below the lowest negative ID already stored, starting at -1.
TEST_F(RecordStorage, NewRecordsGetDescendingNegativeIDs) {
    auto a = VTRecord::createForType("Glucose");
    ASSERT_TRUE(dm->saveRecord(*a));
    // The first save into the empty starter file gets -1 and ties the record to this manager.
    EXPECT_EQ(a->recID(), -1);
    EXPECT_EQ(a->originatingDataManager(), dm);
    auto b = VTRecord::createForType("Note");
    ASSERT_TRUE(dm->saveRecord(*b));
    EXPECT_EQ(b->recID(), -2);

    // Files from other editions may hold positive IDs only: the next is still -1.
    sql("DELETE FROM RecData");
    insertRow(5, "Glucose", "2024-01-01 08:00:00", 100, "mg/dL");
    // Positive and zero IDs are not counted. With only 5 stored, the next ID is still -1.
    EXPECT_EQ(dm->getNewRecID(), -1);
    insertRow(0, "Glucose", "2024-01-01 08:00:00", 100, "mg/dL");
    EXPECT_EQ(dm->getNewRecID(), -1);
    insertRow(-40, "Glucose", "2024-01-01 08:00:00", 100, "mg/dL");
    // The lowest stored ID is -40, so the next is -41. Meal line keys are counted separately, and
    // Meals is empty, so the next meal ID is -1.
    EXPECT_EQ(dm->getNewRecID(), -41);
    EXPECT_EQ(dm->getNewMealID(), -1);
}

TEST_F(RecordStorage, SavedRowsHoldEveryColumn) {
    // The fake clock sets the time a record gets when none is given. The TimeField check below
    // relies on it.
    env.useFakeClock(utc("2024-05-01 08:00:00"));
    VTGlucRecord g;
    g.setValue(104);
    g.setCatID(1);
    // Quotes, a semicolon and SQL text must come back unchanged, because the value is bound rather
    // than spliced into the statement.
    g.setNote("it's \"fine\"; DROP TABLE RecData; --");
    ASSERT_TRUE(dm->saveRecord(g));
    // The last column adds the five attribute flags together, so the single check against 0 covers
    // every flag.
    auto rs = dm->db().executeQuery(
        "SELECT NoteField, CatID, Label, RecPos, TimeField, Type, ValueField, modtime, "
        "source, AttribArchive + AttribDelete + AttribNew + AttribPrivate + AttribUpdate "
        "FROM RecData WHERE RecID=?",
        g.recID());
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->stringForColumnIndex(0), g.note());
    EXPECT_EQ(rs->intForColumnIndex(1), 1);
    // Under the default settings, a glucose record gets the label mg/dL.
    EXPECT_EQ(rs->stringForColumnIndex(2), "mg/dL");
    EXPECT_EQ(rs->intForColumnIndex(3), 0);
    // TimeField holds the Julian day number of the record's time.
    EXPECT_DOUBLE_EQ(rs->doubleForColumnIndex(4), julianDayFromDate(utc("2024-05-01 08:00:00")));
    EXPECT_EQ(rs->stringForColumnIndex(5), "Glucose");
    EXPECT_EQ(rs->doubleForColumnIndex(6), 104);
    // The database stamps modtime. A plain local save leaves source NULL.
    EXPECT_TRUE(rs->stringForColumnIndex(7)); // stamped by the database
    EXPECT_EQ(rs->stringForColumnIndex(8), std::nullopt);
    EXPECT_EQ(rs->intForColumnIndex(9), 0);
    rs.reset();

    // Blood pressure goes in packed; its label is the pulse text.
    VTBPRecord bp;
    // The three readings are packed into one stored value. The test only checks that they come
    // back as "120/80" with the pulse text as the label.
    bp.setSystolic(120);
    bp.setDiastolic(80);
    bp.setPulse(65);
    ASSERT_TRUE(dm->saveRecord(bp));
    EXPECT_EQ(textQuery("SELECT Label FROM RecData WHERE Type='BP'"), "Pulse: 65");
    auto loaded = dm->loadRecords("Type='BP'");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->valueString(), "120/80");
    EXPECT_EQ(loaded[0]->displayLabel(), "Pulse: 65");
}

TEST_F(RecordStorage, LoadsEveryKindOldestFirstAndHonoursCriteria) {
    // CatID 1 reads back as "Breakfast", and "third" is the note.
    insertRow(-1, "Glucose", "2024-05-03 08:00:00", 6.7, "mmol/L", 1, "third");
    insertRow(-2, "Weight", "2024-05-01 08:00:00", 80.25, "kg");
    insertRow(-3, "Medication", "2024-05-02 08:00:00", 4, "Insulin");
    insertRow(-4, "Note", "2024-05-02 09:00:00", 0, "ignored", 0, "a note");
    insertRow(-5, "Exercise", "2024-05-02 10:00:00", 30, "Walking");
    insertRow(-6, "Food", "2024-05-02 11:00:00", 45, "Carbs");
    // modtime and source are written directly, so the load must read them from the row instead of
    // making new ones.
    sql("UPDATE RecData SET modtime='2024-05-04 10:00:00', source='ABC' WHERE RecID=-1");

    // With no criteria, every row loads in TimeField order from oldest to newest. That gives -2,
    // then -3, -4, -5 and -6 on the second, then -1 on the third.
    auto all = dm->loadRecords();
    std::vector<int> ids;
    for (const auto& r : all)
        ids.push_back(r->recID());
    EXPECT_EQ(ids, (std::vector<int>{-2, -3, -4, -5, -6, -1}));
    const auto& g = *all.back();
    EXPECT_EQ(g.typeString(), "Glucose");
    EXPECT_EQ(g.valueString(), "6.7");
    EXPECT_EQ(g.catString(), "Breakfast");
    EXPECT_EQ(g.note(), "third");
    EXPECT_EQ(g.modtime(), "2024-05-04 10:00:00");
    EXPECT_EQ(g.source(), "ABC");
    EXPECT_EQ(g.time(), utc("2024-05-03 08:00:00"));
    EXPECT_EQ(g.originatingDataManager(), dm);
    // Meals and notes do not read the Label column.
    EXPECT_EQ(all[2]->label(), std::nullopt);
    EXPECT_EQ(all[4]->label(), std::nullopt);
    // A meal's lines are not read when the meal loads. They stay unloaded until first use.
    EXPECT_FALSE(std::static_pointer_cast<VTMealRecord>(all[4])->foodsLoaded());

    auto glucose = dm->loadRecords("Type='Glucose'");
    ASSERT_EQ(glucose.size(), 1u);
    EXPECT_EQ(glucose[0]->recID(), -1);
    // Values from users are bound, so a quote cannot change the statement.
    EXPECT_EQ(dm->loadRecords("NoteField=?", {"x' OR '1'='1"}).size(), 0u);
    EXPECT_EQ(dm->loadRecords("NoteField=?", {"a note"}).size(), 1u);
    // A criteria the database rejects gives no records, and the next statement still runs.
    EXPECT_TRUE(dm->loadRecords("NoSuchColumn=1").empty());
    EXPECT_EQ(dm->loadRecords().size(), 6u);
}

TEST_F(RecordStorage, BadRowsAreSkippedOrLoadWithoutCrashing) {
    insertRow(-1, "Glucose", "2024-05-01 08:00:00", 100, "mg/dL");
    // Ketones is not a known type, and -3 has a NULL type. Both are logged and skipped, which
    // leaves -1, -4 and -5.
    insertRow(-2, "Ketones", "2024-05-01 09:00:00", 1, "mmol/L");
    sql("INSERT INTO RecData (RecID, Type) VALUES (-3, NULL)");
    sql("INSERT INTO RecData (RecID, Type, TimeField) VALUES (-4, 'Glucose', NULL)");
    // TimeField is given here as a raw Julian day number.
    sql("INSERT INTO RecData (RecID, Type, TimeField) VALUES (-5, 'Weight', 2460432.0)");
    LogCapture log;
    auto records = dm->loadRecords();
    EXPECT_TRUE(log.contains("Invalid record type: Ketones"));
    EXPECT_TRUE(log.contains("Invalid record type: (null)"));
    ASSERT_EQ(records.size(), 3u);
    auto noTime = *std::find_if(records.begin(), records.end(), [](auto& r) { return r->recID() == -4; });
    // A row holding only ID, type and a NULL time loads with no time, no label, an empty note,
    // value "0.0" and the Unfiled category.
    EXPECT_EQ(noTime->time(), std::nullopt);
    EXPECT_EQ(noTime->label(), std::nullopt);
    EXPECT_EQ(noTime->note(), "");
    EXPECT_EQ(noTime->valueString(), "0.0");
    EXPECT_EQ(noTime->catString(), "Unfiled");
    // Saving it back is refused rather than writing a made-up time.
    EXPECT_FALSE(dm->saveRecord(*noTime));
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM RecData WHERE RecID=-4 AND TimeField IS NULL"), 1);
}

// Each case builds a record the manager must refuse and names the text its log must contain.
TEST_F(RecordStorage, RecordsThatCannotBeStoredAreRefusedWithoutTrace) {
    struct Case {
        const char* name;
        std::function<VTRecordPtr()> make;
        const char* log;
    };
    const Case cases[] = {
        {"glucose without label",
         [] {
             auto r = VTRecord::createForType("Glucose");
             r->setLabel(std::nullopt);
             return r;
         },
         "cannot be saved"},
        {"medication without time",
         [] {
             auto r = VTRecord::createForType("Medication");
             r->setTime(std::nullopt);
             return r;
         },
         "cannot be saved"},
        {"meal without a label for its mode",
         [this] {
             env.settings().setInt("mealUnits", 42);
             auto meal = std::make_shared<VTMealRecord>();
             meal->setFoods({line("Bread", 20, 1)});
             return meal;
         },
         "cannot be saved"},
        {"blood pressure beyond 16 bits",
         [] {
             auto r = std::make_shared<VTBPRecord>();
             // The systolic value is one the packing rejects with "does not fit".
             r->setSystolic(40000);
             r->setDiastolic(80);
             r->setPulse(60);
             return r;
         },
         "does not fit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto r = c.make();
        EXPECT_FALSE(dm->saveRecord(*r));
        EXPECT_TRUE(log.contains(c.log));
        // A refused save gives out no ID, writes no row to either table and leaves no transaction
        // open.
        EXPECT_EQ(r->recID(), 0);
        EXPECT_EQ(intQuery("SELECT COUNT(*) FROM RecData"), 0);
        EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Meals"), 0);
        EXPECT_FALSE(dm->db().inTransaction());
        // Resets mealUnits to 0 so the meal case cannot affect later cases.
        env.settings().setInt("mealUnits", 0);
    }

    // An existing meal whose update is refused keeps its stored lines.
    auto meal = newMeal({line("Bread", 20, 1)});
    ASSERT_TRUE(dm->saveRecord(*meal));
    meal->setTime(std::nullopt);
    EXPECT_FALSE(dm->saveRecord(*meal));
    EXPECT_EQ(mealKeys(meal->recID()).size(), 1u);
}

TEST_F(RecordStorage, MealsStoreTheirLinesAndRoundedCarbs) {
    // The carbs work out to 20×1.5 + 4.5×1 + 3×1 = 37.5, which is stored as 38.
    auto meal = newMeal({line("Bread", 20, 1.5), line("Jam", 4.5, 1), line("Milk", 3, 1)});
    ASSERT_TRUE(dm->saveRecord(*meal));
    EXPECT_EQ(doubleQuery("SELECT ValueField FROM RecData WHERE Type='Food'"),
              38); // 37.5 rounds away from zero
    EXPECT_EQ(textQuery("SELECT Label FROM RecData WHERE Type='Food'"), "Carbs");
    // The three lines get keys -1, -2 and -3, and each food item's recID is set to its key.
    EXPECT_EQ(mealKeys(meal->recID()), (std::vector<int>{-1, -2, -3}));
    EXPECT_EQ(meal->foods()[0]->recID, -1);
    EXPECT_EQ(meal->foods()[2]->recID, -3);

    // Saved again after another meal: new keys below every stored one, and the old rows gone.
    auto other = newMeal({line("Tea", 0, 1)});
    ASSERT_TRUE(dm->saveRecord(*other));
    EXPECT_EQ(mealKeys(other->recID()), (std::vector<int>{-4}));
    ASSERT_TRUE(dm->saveRecord(*meal));
    EXPECT_EQ(mealKeys(meal->recID()), (std::vector<int>{-5, -6, -7}));
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Meals"), 4);
    // Deleting the other meal leaves one Food record for the loads below, with 3 Meals rows.
    dm->deleteRecord(*other);

    // Loaded afresh, the lines come back on first use with their nutrients and servings.
    auto loaded = std::static_pointer_cast<VTMealRecord>(dm->loadRecords("Type='Food'").at(0));
    ASSERT_EQ(loaded->foods().size(), 3u);
    // In the order they were saved, however often the meal is saved.
    EXPECT_EQ(loaded->foods()[0]->foodDesc, "Bread");
    EXPECT_EQ(loaded->foods()[2]->foodDesc, "Milk");
    EXPECT_EQ(loaded->foods()[0]->servingDesc, "1 cup");
    EXPECT_DOUBLE_EQ(loaded->foods()[0]->servings, 1.5);
    // A stored line comes back with parentCat 0.
    EXPECT_EQ(loaded->foods()[0]->parentCat, 0);
    EXPECT_EQ(loaded->valueString(), "38");

    // A loaded meal saved without its lines having been shown keeps them.
    auto again = std::static_pointer_cast<VTMealRecord>(dm->loadRecords("Type='Food'").at(0));
    again->setNote("edited");
    ASSERT_TRUE(dm->saveRecord(*again));
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Meals"), 3);
    EXPECT_EQ(doubleQuery("SELECT ValueField FROM RecData WHERE Type='Food'"), 38);

    // A meal whose lines are missing from the file shows "0".
    sql("DELETE FROM Meals");
    auto bare = std::static_pointer_cast<VTMealRecord>(dm->loadRecords("Type='Food'").at(0));
    EXPECT_EQ(bare->valueString(), "0");
}

TEST_F(RecordStorage, UpdatesDeletesAndSyncStamps) {
    VTNoteRecord note;
    note.setTime(utc("2024-05-01 08:00:00"));
    note.setNote("first");
    ASSERT_TRUE(dm->saveRecord(note));
    // Stray lines under a note's ID go when it is updated.
    sql("INSERT INTO Meals (RecKey, RecID, FoodDesc) VALUES (-50, " + std::to_string(note.recID()) +
        ", 'x')");
    note.setNote("second");
    ASSERT_TRUE(dm->saveRecord(note));
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Meals"), 0);
    EXPECT_EQ(textQuery("SELECT NoteField FROM RecData"), "second");
    // The update rewrites the same row instead of adding one.
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM RecData"), 1);

    // saveModtimeAndSourceForRecord stores the record's own modtime and source in place of a
    // database stamp. The quoted source comes back intact.
    note.setModtime("2020-01-01 00:00:00");
    note.setSource("5B0E-'quoted'");
    dm->saveModtimeAndSourceForRecord(note);
    EXPECT_EQ(textQuery("SELECT modtime FROM RecData"), "2020-01-01 00:00:00");
    EXPECT_EQ(textQuery("SELECT source FROM RecData"), "5B0E-'quoted'");

    // A copy into another file keeps modtime and source.
    auto other = VTDataManager::initWithFile(env.copyOfDefaultDatabase("other.vtd"), false);
    auto copy = dm->loadRecords().at(0);
    // Setting recID to 0 makes the other file give out its own ID. After the save, the record
    // belongs to the other manager.
    copy->setRecID(0);
    ASSERT_TRUE(copy->saveWithModtimeAndSourceToDM(other));
    EXPECT_EQ(copy->originatingDataManager(), other);
    EXPECT_EQ(other->db().stringForQuery("SELECT modtime || '|' || source FROM RecData"),
              "2020-01-01 00:00:00|5B0E-'quoted'");

    auto meal = newMeal({line("Bread", 20, 1)});
    ASSERT_TRUE(dm->saveRecord(*meal));
    // deleteFromDM removes the meal's RecData row along with its Meals lines.
    meal->deleteFromDM();
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM RecData WHERE Type='Food'"), 0);
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Meals"), 0);
}

TEST_F(RecordStorage, TimesComeBackAsTheyWereSaved) {
    // Julian day numbers lose the last tens of microseconds; whole seconds and milliseconds survive.
    const Date times[] = {utc("2024-05-01 12:30:15"), utc("1999-12-31 23:59:59"), utc("2038-01-19 03:14:08"),
                          utc("2024-05-01 12:30:15").addingSeconds(0.123)};
    // Each time is saved as a note, loaded back by ID and compared exactly. The HH:mm:ss text is
    // compared too, so a time that came back just under a whole second would be caught.
    for (const Date t : times) {
        VTNoteRecord n;
        n.setTime(t);
        ASSERT_TRUE(dm->saveRecord(n));
        const auto loaded = dm->loadRecords("RecID=?", {n.recID()});
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0]->time(), t) << t.secondsSince1970;
        EXPECT_EQ(Locale::instance().formatPattern(*loaded[0]->time(), "HH:mm:ss"),
                  Locale::instance().formatPattern(t, "HH:mm:ss"));
    }
}

TEST_F(RecordStorage, RecordsAtTheSameSecondAllLoad) {
    // Three glucose records share one second, and all three must load. Their values are sorted
    // because the test does not fix the order among equal times.
    for (int i = 0; i < 3; ++i) {
        VTGlucRecord g;
        g.setTime(utc("2024-05-01 08:00:00"));
        g.setValue(100 + i);
        ASSERT_TRUE(dm->saveRecord(g));
    }
    auto records = dm->loadRecords();
    ASSERT_EQ(records.size(), 3u);
    std::vector<std::string> values;
    for (const auto& r : records)
        values.push_back(r->valueString());
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::string>{"100", "101", "102"}));
}

TEST_F(RecordStorage, PurgesRemoveOlderRecordsAndTheirLines) {
    auto old = newMeal({line("Bread", 20, 1)}, "2024-01-01 07:59:59");
    auto edge = newMeal({line("Jam", 5, 1)}, "2024-01-01 08:00:00");
    ASSERT_TRUE(dm->saveRecord(*old));
    ASSERT_TRUE(dm->saveRecord(*edge));
    // Only records strictly before the cutoff go. The meal at exactly the cutoff keeps its row and
    // its line.
    dm->purgePriorTo(utc("2024-01-01 08:00:00"));
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM RecData"), 1);
    EXPECT_EQ(intQuery("SELECT RecID FROM RecData"), edge->recID());
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Meals"), 1);
    // purgeRecordsTable empties both RecData and Meals without showing any alert.
    dm->purgeRecordsTable();
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM RecData") + intQuery("SELECT COUNT(*) FROM Meals"), 0);
    EXPECT_TRUE(env.ui().alerts().empty());
}

TEST_F(RecordStorage, DataLoadingModeMakesOneTransaction) {
    // While data-loading mode is on, one transaction stays open across saves. Turning it off ends
    // the transaction, and all 5 rows are stored.
    dm->setDataLoadingMode(true);
    for (int i = 0; i < 5; ++i) {
        VTGlucRecord g;
        ASSERT_TRUE(dm->saveRecord(g));
        EXPECT_TRUE(dm->db().inTransaction());
    }
    dm->setDataLoadingMode(false);
    EXPECT_FALSE(dm->db().inTransaction());
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM RecData"), 5);
}

// --- Categories ----------------------------------------------------------------------------------------

TEST_F(RecordStorage, CategoryListIsCachedInSortOrder) {
    // categoryList returns the cached list in SortOrder: eight categories from the starter file,
    // with the one at index 3 selected. A second call gives the same object.
    auto& list = dm->categoryList();
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0]->catName(), "Unfiled");
    EXPECT_EQ(list[7]->catName(), "Other");
    EXPECT_TRUE(list[3]->selected());
    EXPECT_EQ(&dm->categoryList(), &list);
    EXPECT_EQ(dm->categoryNameForID(3), "Dinner");
    EXPECT_EQ(dm->categoryNameForID(99), std::nullopt);
    // Rows added behind the cache's back are seen only after a refresh.
    sql("INSERT INTO Categories (CatName, CatID, SortOrder) VALUES ('Late', 50, 9)");
    EXPECT_EQ(dm->categoryNameForID(50), std::nullopt);
    dm->refresh();
    EXPECT_EQ(dm->categoryNameForID(50), "Late");
}

TEST_F(RecordStorage, CategoryIDForNameCreatesInSecondPlace) {
    sql("DELETE FROM Categories");
    sql("INSERT INTO Categories (CatName, CatID, SortOrder) VALUES ('Ten', 10, 0), ('Eleven', 11, 1)");
    dm->refresh();
    EXPECT_EQ(dm->categoryIDForName("Eleven"), 11);
    // Taking the first free ID from 10 gives 12. The new name goes in at SortOrder 1, and Eleven
    // moves to 2.
    EXPECT_EQ(dm->categoryIDForName("Dad's \"late\" snack; --"), 12);
    auto rs = dm->db().executeQuery("SELECT CatID, SortOrder, CatName FROM Categories ORDER BY SortOrder");
    std::vector<std::pair<int, int>> rows;
    std::vector<std::string> names;
    while (rs && rs->next()) {
        rows.emplace_back(rs->intForColumnIndex(0), rs->intForColumnIndex(1));
        names.push_back(*rs->stringForColumnIndex(2));
    }
    EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{10, 0}, {12, 1}, {11, 2}}));
    EXPECT_EQ(names[1], "Dad's \"late\" snack; --");
    // An existing name returns its ID instead of creating a duplicate.
    EXPECT_EQ(dm->categoryIDForName("Dad's \"late\" snack; --"), 12);
    EXPECT_EQ(dm->categoryIDForName("eleven"), 13); // names match case-sensitively

    // On an empty list the new category goes first.
    dm->setCategoryList({});
    EXPECT_EQ(dm->categoryIDForName("Solo"), 10);
    EXPECT_EQ(intQuery("SELECT SortOrder FROM Categories WHERE CatName='Solo'"), 0);
}

TEST_F(RecordStorage, NewCategoryIDsFillGapsFromTen) {
    // The list holds Unfiled and every ID from 10 to 127 except 15.
    std::vector<std::shared_ptr<VTCategory>> list{std::make_shared<VTCategory>("Unfiled", 0, 0)};
    for (int id = 10; id <= 127; ++id)
        if (id != 15) list.push_back(std::make_shared<VTCategory>("c" + std::to_string(id), id, 0));
    dm->setCategoryList(list);
    EXPECT_EQ(dm->findNewCatID(), 15);
    EXPECT_EQ(dm->categoryIDForName("fills the gap"), 15);
    // Once 15 is filled, the next free ID is 128.
    EXPECT_EQ(dm->findNewCatID(), 128);
    // The 118 listed categories plus the new one make 119 rows. setCategoryList therefore replaced
    // the starter rows in the table.
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Categories"), 119);
}

TEST_F(RecordStorage, DeletingACategoryRefilesItsRecordsAndMeals) {
    const int cat = dm->categoryIDForName("Brunch");
    auto meal = newMeal({line("Bread", 20, 1)});
    meal->setCatID(cat);
    ASSERT_TRUE(dm->saveRecord(*meal));
    // -100 is in the category about to be deleted, and -101 is in category 1.
    insertRow(-100, "Glucose", "2024-05-01 08:00:00", 100, "mg/dL", cat);
    insertRow(-101, "Glucose", "2024-05-01 09:00:00", 100, "mg/dL", 1);
    // Deleting the category moves its records to CatID 0 and stamps their modtime. Records in
    // other categories stay as they are, and the meal keeps its line.
    dm->deleteCategory(cat);
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Categories WHERE CatID=" + std::to_string(cat)), 0);
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM RecData WHERE CatID=0"), 2);
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM RecData WHERE CatID=0 AND modtime IS NOT NULL"), 2);
    EXPECT_EQ(intQuery("SELECT CatID FROM RecData WHERE RecID=-101"), 1);
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM Meals WHERE RecID=" + std::to_string(meal->recID())), 1);
    auto reloaded = std::static_pointer_cast<VTMealRecord>(dm->loadRecords("Type='Food'").at(0));
    EXPECT_EQ(reloaded->catString(), "Unfiled");
    EXPECT_EQ(reloaded->valueString(), "20");
}

TEST_F(RecordStorage, MedicationAndExerciseNameLists) {
    env.useFakeClock(utc("2024-05-01 12:00:00"));
    // With no medication rows, the list holds only the default.
    EXPECT_EQ(dm->medList(), (std::vector<std::string>{"Insulin"}));
    insertRow(-1, "Medication", "2024-04-20 08:00:00", 4, "metformin");
    insertRow(-2, "Medication", "2024-04-21 08:00:00", 4, "Lantus");
    insertRow(-3, "Medication", "2024-04-22 08:00:00", 4, "Lantus");
    // Medication names come from the last 60 days, so this one is left out.
    insertRow(-4, "Medication", "2024-01-01 08:00:00", 4, "Old pill"); // beyond 60 days
    insertRow(-5, "Exercise", "2024-04-22 08:00:00", 30, "Swimming");
    // A medication with a NULL label adds no name.
    sql("INSERT INTO RecData (RecID, Type, TimeField, Label) VALUES (-6, 'Medication', 2460430.0, NULL)");
    // Names are listed once each, in sorted order, with the default included. Swimming joins
    // Walking on the exercise list.
    EXPECT_EQ(dm->medList(), (std::vector<std::string>{"Insulin", "Lantus", "metformin"}));
    EXPECT_EQ(dm->exerciseList(), (std::vector<std::string>{"Swimming", "Walking"}));
    insertRow(-7, "Medication", "2024-04-23 08:00:00", 4, "Insulin");
    EXPECT_EQ(dm->medList().size(), 3u); // the default is not listed twice
}

TEST_F(RecordStorage, LastEntryMemoryStartsEmpty) {
    // The last-entry fields are empty or 0 until set, and each setter stores its value as given.
    EXPECT_EQ(dm->lastEntryAt(), std::nullopt);
    EXPECT_EQ(dm->lastEntryTime(), std::nullopt);
    EXPECT_EQ(dm->lastCatID(), 0);
    dm->setLastEntryAt(utc("2024-05-01 08:00:00"));
    dm->setLastEntryTime(utc("2024-05-01 07:55:00"));
    dm->setLastCatID(3);
    EXPECT_EQ(dm->lastEntryTime(), utc("2024-05-01 07:55:00"));
    EXPECT_EQ(dm->lastCatID(), 3);
}

} // namespace
