// The record editor's logic: the last entry's time and category, the guess, checking what the user typed,
// saving, deleting, and the meal's lines.
#include "app/RecordEditViewController.h"

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "store/VTBPRecord.h"
#include "store/VTDataManager.h"
#include "store/VTMealRecord.h"
#include "store/VTRecordKinds.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

// Every test gets a new environment, the en_US locale in New York, a fake clock at a fixed instant
// and a fresh copy of the starter database.
class RecordEditViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        VTDataManager::setDefaultPrefs(env.settings());
        Locale::setInstance(std::make_shared<Locale>("en_US", "America/New_York"));
        // The environment owns the fake clock; tests move time through this pointer with set().
        clock = &env.useFakeClock(Date::fromSeconds(1'780'000'000));
        dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
        ASSERT_TRUE(dm);
    }
    // The locale is a shared instance, so it is cleared here to keep it out of later tests.
    void TearDown() override { Locale::setInstance(nullptr); }

    std::unique_ptr<RecordEditViewController> editorFor(VTRecordPtr r) {
        // The getter reads dm each time it is called rather than capturing it once.
        return std::make_unique<RecordEditViewController>([this] { return dm; }, std::move(r));
    }
    std::unique_ptr<RecordEditViewController> newEditor(const char* type) {
        // createForType gives an unsaved record, which the tests check by its recID of 0.
        return editorFor(VTRecord::createForType(type));
    }
    int storedCount() { return static_cast<int>(dm->loadRecords().size()); }
    // The editor's input takes a row in categoryList() rather than a category ID; this maps an ID
    // to its row and returns -1 when no category has that ID.
    int rowOfCategory(int catID) {
        const auto& cats = dm->categoryList();
        for (std::size_t i = 0; i < cats.size(); ++i)
            if (cats[i]->catID() == catID) return static_cast<int>(i);
        return -1;
    }
    VTFoodItemPtr food(const char* name) {
        // The food is looked up by its exact description among rows with ChildCat=0, since rows
        // with ChildCat<>0 are food groups. The first match is returned, or nullptr when there is
        // none.
        auto found = dm->loadFoods("FoodDesc=? AND ChildCat=0 LIMIT 1", {std::string(name)});
        return found.empty() ? nullptr : found.front();
    }

    TestEnvironment env;
    FakeClock* clock = nullptr;
    std::shared_ptr<VTDataManager> dm;
};

TEST_F(RecordEditViewControllerTest, SavingANewRecordStoresItAndRemembersTheEntry) {
    // The guess is off, so the stored category can come only from the input.
    env.settings().setBool("guessCat", false);
    auto editor = newEditor("Glucose");
    EXPECT_EQ(editor->windowTitle(), "Glucose Record");
    EXPECT_FALSE(editor->labelEditable());
    auto input = editor->initialInput();
    EXPECT_EQ(input.valueText, ""); // a new record starts empty, not with an unseen 0
    // The surrounding spaces are accepted: " 112 " is stored as 112.
    input.valueText = " 112 ";
    input.categoryRow = rowOfCategory(3);
    input.note = "after a walk";

    std::vector<std::any> added;
    // The observer appends to a local vector, so it is removed right after the save, before that
    // vector goes out of scope.
    const int token = NotificationCenter::instance().addObserver(
        kRecordAddedNotification,
        [&](const std::string&, const std::any& object) { added.push_back(object); });
    ASSERT_TRUE(editor->save(input));
    NotificationCenter::instance().removeObserver(token);

    EXPECT_EQ(editor->endCode(), RecordEditViewController::EndCode::Saved);
    EXPECT_EQ(added.size(), 1u);
    const auto stored = dm->loadRecords();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->value(), 112);
    EXPECT_EQ(stored[0]->catID(), 3);
    EXPECT_EQ(stored[0]->note(), "after a walk");
    // A glucose record's label is not editable, and the new record is stored with the label
    // "mg/dL".
    EXPECT_EQ(*stored[0]->label(), "mg/dL");
    // A save remembers three things: when it happened (the fake clock's now), the record's own
    // time from the input, and the chosen category.
    EXPECT_EQ(dm->lastEntryAt(), clock->now());
    EXPECT_EQ(dm->lastEntryTime(), input.time);
    EXPECT_EQ(dm->lastCatID(), 3);
}

// Nothing in the record rules keeps a record out of the future (reports and the guess count such
// records): a reading logged ahead of time is kept, at the time given.
TEST_F(RecordEditViewControllerTest, ARecordDatedInTheFutureIsKept) {
    auto editor = newEditor("Medication");
    auto input = editor->initialInput();
    input.valueText = "12";
    input.labelText = "Lantus";
    // This is 2 × 86400 = 172800 seconds after the fake clock's now.
    input.time = clock->now().addingSeconds(2 * 86400);
    ASSERT_TRUE(editor->save(input));
    EXPECT_EQ(dm->loadRecords().front()->time(), input.time);
    EXPECT_EQ(*dm->loadRecords().front()->label(), "Lantus");
}

TEST_F(RecordEditViewControllerTest, ANewRecordReusesTheLastEntryForAMinuteThenIsGuessed) {
    env.settings().setBool("guessCat", true);
    // Two readings in category 5 today: the guess's only candidate (the guess reads SQLite's own clock).
    for (int i = 0; i < 2; ++i) {
        VTGlucRecord r;
        // These are one and two hours before the real clock's now, so the guess, which reads
        // SQLite's clock, counts both.
        r.setTime(SystemClock().now().addingSeconds(-3600.0 * (i + 1)));
        r.setCatID(5);
        ASSERT_TRUE(dm->saveRecord(r));
    }
    // This sets up the state a save would leave: an entry saved at the fake now, for a time two
    // hours earlier, in category 2.
    const Date lastTime = clock->now().addingSeconds(-7200);
    dm->setLastEntryAt(clock->now());
    dm->setLastEntryTime(lastTime);
    dm->setLastCatID(2);

    // The reuse window is shorter than 60 seconds: at 59.9 s the time and category are reused, and
    // from 60 s on the category is guessed (5, from the two readings above). A last category that
    // no longer exists (99) still reuses the time, but the category stays 0.
    struct Case {
        const char* name;
        double secondsLater;
        int lastCat;
        bool reused;
        int expectedCat;
    } cases[] = {{"30 s later: time and category reused, no guess", 30, 2, true, 2},
                 {"59.9 s later: still reused", 59.9, 2, true, 2},
                 {"last category gone: time kept, category left as made", 30, 99, true, 0},
                 {"60 s later: guessed", 60, 2, false, 5},
                 {"61 s later: guessed", 61, 2, false, 5}};
    const Date savedAt = clock->now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets the clock from the same savedAt, so the offsets do not add up from one
        // case to the next.
        clock->set(savedAt.addingSeconds(c.secondsLater));
        dm->setLastCatID(c.lastCat);
        auto editor = newEditor("Glucose");
        // Reuse shows as the new record's time being exactly lastTime.
        EXPECT_EQ(editor->record()->time() == lastTime, c.reused);
        EXPECT_EQ(editor->record()->catID(), c.expectedCat);
    }

    // Off: no guess.
    env.settings().setBool("guessCat", false);
    // The clock is still 61 s after the save from the last case, so there is no reuse either, and
    // with the guess off the category stays at 0.
    EXPECT_EQ(newEditor("Glucose")->record()->catID(), 0);
    // An existing record keeps its own values.
    auto existing = dm->loadRecords().front();
    // At 10 s the window applies again, with lastCatID still 2 from the last case, yet an existing
    // record keeps its own category 5.
    clock->set(savedAt.addingSeconds(10));
    EXPECT_EQ(editorFor(existing)->record()->catID(), 5);
}

// Every refused case must add exactly one alert whose informative text contains "Nothing was
// saved.", keep the editor Open, leave the record unsaved and store nothing. An exponent such as
// "1e3" counts as not a number.
TEST_F(RecordEditViewControllerTest, RefusedInputShowsWhyAndSavesNothing) {
    struct Case {
        const char* name;
        const char* type;
        std::string value, label, systolic, diastolic, pulse;
        const char* message;
    } cases[] = {
        {"text for a glucose value", "Glucose", "12o", "", "", "", "", "The value is not a number"},
        {"empty glucose value", "Glucose", "  ", "", "", "", "", "Please enter a value"},
        {"negative weight", "Weight", "-3", "", "", "", "", "The value cannot be negative"},
        {"a number with an exponent", "Weight", "1e3", "", "", "", "", "The value is not a number"},
        {"medication without a name", "Medication", "4", " ", "", "", "", "Please enter a name"},
        {"exercise value as a word", "Exercise", "thirty", "Walking", "", "", "",
         "The value is not a number"},
        {"systolic beyond the stored range", "BP", "", "", "40000", "80", "65",
         "The blood pressure cannot be saved"},
        {"negative pulse", "BP", "", "", "120", "80", "-1", "The blood pressure cannot be saved"},
        {"fractional diastolic", "BP", "", "", "120", "80.5", "65", "The blood pressure cannot be saved"},
        {"missing pulse", "BP", "", "", "120", "80", "", "The blood pressure cannot be saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = newEditor(c.type);
        auto input = editor->initialInput();
        input.valueText = c.value;
        input.labelText = c.label;
        input.systolicText = c.systolic;
        input.diastolicText = c.diastolic;
        input.pulseText = c.pulse;
        // Alerts build up across cases, so each case compares against the count taken before its
        // own save.
        const auto before = env.ui().alerts().size();
        EXPECT_FALSE(editor->save(input));
        ASSERT_EQ(env.ui().alerts().size(), before + 1);
        EXPECT_EQ(env.ui().alerts().back().message, c.message);
        EXPECT_NE(env.ui().alerts().back().informativeText.find("Nothing was saved."), std::string::npos);
        EXPECT_EQ(editor->endCode(), RecordEditViewController::EndCode::Open);
        EXPECT_EQ(editor->record()->recID(), 0);
        EXPECT_EQ(storedCount(), 0);
    }
}

TEST_F(RecordEditViewControllerTest, EditingKeepsUntouchedNumbersExactAndRefusalLeavesTheRecord) {
    VTGlucRecord stored;
    stored.setLabel("mmol/L");
    stored.setValue(6.7421);
    stored.setTime(clock->now());
    ASSERT_TRUE(dm->saveRecord(stored));
    auto record = dm->loadRecords().front();

    auto editor = editorFor(record);
    auto input = editor->initialInput();
    // The stored 6.7421 is shown as "6.7421". Saving with only the note changed keeps that value
    // exact.
    EXPECT_EQ(input.valueText, "6.7421");
    input.note = "checked";
    ASSERT_TRUE(editor->save(input));
    EXPECT_DOUBLE_EQ(dm->loadRecords().front()->value(), 6.7421);
    EXPECT_EQ(dm->loadRecords().front()->note(), "checked");

    // The second editor gets the same record object. Its refused save must not leave the typed
    // note on that object or in the file.
    auto second = editorFor(record);
    input = second->initialInput();
    input.valueText = "six";
    input.note = "changed";
    EXPECT_FALSE(second->save(input));
    EXPECT_EQ(record->note(), "checked");
    EXPECT_EQ(dm->loadRecords().front()->note(), "checked");
}

TEST_F(RecordEditViewControllerTest, AFailedWriteIsShownAndLeavesTheRecordAsStored) {
    VTWeightRecord stored;
    stored.setValue(150);
    stored.setTime(clock->now());
    ASSERT_TRUE(dm->saveRecord(stored));
    auto record = dm->loadRecords().front();
    // These triggers make every update and insert on RecData abort, so both an edit and a new
    // record fail to write.
    ASSERT_TRUE(dm->db().executeUpdate("CREATE TRIGGER refuse_update BEFORE UPDATE ON RecData BEGIN "
                                       "SELECT RAISE(ABORT, 'refused'); END"));
    ASSERT_TRUE(dm->db().executeUpdate("CREATE TRIGGER refuse_insert BEFORE INSERT ON RecData BEGIN "
                                       "SELECT RAISE(ABORT, 'refused'); END"));

    auto editor = editorFor(record);
    auto input = editor->initialInput();
    input.valueText = "149";
    input.note = "after breakfast";
    EXPECT_FALSE(editor->save(input));
    EXPECT_EQ(env.ui().alerts().back().message, "Database Error");
    EXPECT_EQ(editor->endCode(), RecordEditViewController::EndCode::Open); // the user's input stays
    // After the failed write the record object still holds its stored value and empty note, and no
    // entry is remembered.
    EXPECT_EQ(record->value(), 150);
    EXPECT_EQ(record->note(), "");
    EXPECT_EQ(dm->lastEntryAt(), std::nullopt);

    auto fresh = newEditor("Weight");
    input = fresh->initialInput();
    input.valueText = "149";
    EXPECT_FALSE(fresh->save(input));
    // The failed insert leaves the new record with recID 0, and only the one record stored before
    // the triggers remains.
    EXPECT_EQ(fresh->record()->recID(), 0);
    EXPECT_EQ(storedCount(), 1);
}

TEST_F(RecordEditViewControllerTest, BloodPressureSavesItsThreeNumbers) {
    auto editor = newEditor("BP");
    EXPECT_EQ(editor->form(), RecordEditViewController::Form::BloodPressure);
    auto input = editor->initialInput();
    input.systolicText = "120";
    input.diastolicText = "80";
    input.pulseText = "65";
    ASSERT_TRUE(editor->save(input));
    const auto stored = dm->loadRecords();
    ASSERT_EQ(stored.size(), 1u);
    // The three numbers are stored as a value shown as "120/80", with the pulse shown in the
    // display label.
    EXPECT_EQ(stored[0]->valueString(), "120/80");
    EXPECT_EQ(*stored[0]->displayLabel(), "Pulse: 65");
}

TEST_F(RecordEditViewControllerTest, DeletingAsksAndANewRecordIsOnlyCancelled) {
    auto fresh = newEditor("Note");
    // A record that was never stored is not deleted and no question is asked: the editor just ends
    // as Cancelled and returns false.
    EXPECT_FALSE(fresh->deleteRec());
    EXPECT_EQ(fresh->endCode(), RecordEditViewController::EndCode::Cancelled);
    EXPECT_TRUE(env.ui().alerts().empty());

    VTNoteRecord note;
    note.setTime(clock->now());
    ASSERT_TRUE(dm->saveRecord(note));
    auto editor = editorFor(dm->loadRecords().front());
    // Answering Default keeps the record, and the question is shown once.
    env.ui().queueAnswer(AlertButton::Default);
    EXPECT_FALSE(editor->deleteRec());
    EXPECT_EQ(storedCount(), 1);
    ASSERT_EQ(env.ui().alerts().size(), 1u);
    EXPECT_EQ(env.ui().alerts()[0].message, "Delete record");
    EXPECT_EQ(env.ui().alerts()[0].informativeText, "Delete this record?");
    env.ui().queueAnswer(AlertButton::Alternate);
    EXPECT_TRUE(editor->deleteRec());
    // Only the numeric end code is checked here.
    EXPECT_EQ(static_cast<int>(editor->endCode()), 99);
    EXPECT_EQ(storedCount(), 0);
}

TEST_F(RecordEditViewControllerTest, MealLinesFromFoodsAndSavedMeals) {
    const auto apple = food("Apples, raw, with skin");
    auto banana = dm->loadFoods("ChildCat=0 AND FoodDesc LIKE 'Bananas, raw%' LIMIT 1");
    ASSERT_TRUE(apple);
    ASSERT_FALSE(banana.empty());

    auto editor = newEditor("Food");
    EXPECT_EQ(editor->form(), RecordEditViewController::Form::Meal);
    // This is a copy with two servings marked as a favourite. It joins the meal as one serving and
    // not a favourite, as checked below.
    VTFoodItem twoApples = *apple;
    twoApples.servings = 2;
    twoApples.isFavorite = true;
    editor->addFoodToMeal(twoApples);
    editor->addFoodToMeal(*banana.front());
    ASSERT_EQ(editor->mealLines().size(), 2u);
    EXPECT_EQ(editor->mealLines()[0]->servings, 1.0); // a food joins as one serving
    EXPECT_FALSE(editor->mealLines()[0]->isFavorite);
    EXPECT_TRUE(editor->setServingsText(1, "1.5"));
    // The word "lots" is refused, and the line keeps the 1.5 set just before.
    EXPECT_FALSE(editor->setServingsText(1, "lots"));
    EXPECT_EQ(editor->mealLines()[1]->servings, 1.5);
    // The totals weight each line by its servings: one apple plus 1.5 times the banana's carbs.
    EXPECT_DOUBLE_EQ(editor->totals()->carbs, apple->carbs + 1.5 * banana.front()->carbs);

    // Stored as a saved meal, then added whole to another meal with each line's servings.
    env.ui().queueAnswer(AlertResult{AlertButton::Default, "Fruit plate", {}});
    // The queued answer supplies the name "Fruit plate" for the prompt, whose text field starts as
    // "New Meal".
    ASSERT_TRUE(editor->saveMeal());
    EXPECT_EQ(env.ui().alerts().back().accessoryText, "New Meal");
    EXPECT_EQ(storedCount(), 0); // the record itself is not saved by this
    // The saved meal is found among the foods with ParentCat=-101 under the name it was given.
    auto saved = dm->loadFoods("ParentCat=-101 AND FoodDesc='Fruit plate'");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(RecordEditViewController::canAcceptDrop(*saved.front()));
    auto group = dm->loadFoods("ParentCat=-1 AND ChildCat<>0 LIMIT 1");
    ASSERT_FALSE(group.empty());
    EXPECT_FALSE(RecordEditViewController::canAcceptDrop(*group.front())); // a food group is refused

    auto other = newEditor("Food");
    // A saved meal is added as its own lines, each with its servings, so the second line is 1.5
    // again.
    other->addFoodToMeal(*saved.front());
    ASSERT_EQ(other->mealLines().size(), 2u);
    EXPECT_EQ(other->mealLines()[1]->servings, 1.5);

    // Saving the first editor with its unchanged input stores one meal record holding both lines.
    ASSERT_TRUE(editor->save(editor->initialInput()));
    const auto stored = dm->loadRecords();
    ASSERT_EQ(stored.size(), 1u);
    auto* meal = dynamic_cast<VTMealRecord*>(stored[0].get());
    ASSERT_TRUE(meal);
    EXPECT_EQ(meal->foods().size(), 2u);
}

TEST_F(RecordEditViewControllerTest, ACancelledMealEditLeavesTheShownMealAlone) {
    auto meal = std::dynamic_pointer_cast<VTMealRecord>(VTRecord::createForType("Food"));
    auto line = food("Apples, raw, with skin");
    ASSERT_TRUE(line);
    meal->setFoods({std::make_shared<VTFoodItem>(*line)});
    ASSERT_TRUE(dm->saveRecord(*meal));

    auto editor = editorFor(meal);
    // Removing the only line and then cancelling must leave both the meal object that was passed
    // in and the stored meal with their one food.
    editor->removeFoods({0});
    editor->cancel();
    EXPECT_EQ(meal->foods().size(), 1u);
    auto reloaded = std::dynamic_pointer_cast<VTMealRecord>(dm->loadRecords().front());
    EXPECT_EQ(reloaded->foods().size(), 1u);
}

} // namespace
} // namespace vantrel::test
