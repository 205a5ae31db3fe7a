/*
 * Checks the in-memory record model. Records are created per type with defaults taken from the
 * settings, and their values and labels are formatted for display. Meal records total their food
 * lines and show them by mode. Records are compared for sameness, given a local-time JavaScript
 * timestamp, and have their properties read by name. Several results depend on global state the
 * tests change along the way: the settings, a fake clock and the Locale instance.
 */
#include "RecordTestSupport.h"
#include "platform/Clock.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

class RecordModel : public StoreTest {};

TEST_F(RecordModel, NewRecordsTakeTheirDefaultsFromTheSettings) {
    env.useFakeClock(utc("2024-05-01 08:00:00"));
    // With the fake clock set, a new record's time is the clock's current time.
    auto g = VTRecord::createForType("Glucose");
    EXPECT_EQ(g->label(), "mg/dL");
    EXPECT_EQ(g->recID(), 0);
    EXPECT_EQ(g->catID(), 0);
    EXPECT_EQ(g->time(), utc("2024-05-01 08:00:00"));
    EXPECT_EQ(g->value(), 0.0);
    EXPECT_EQ(g->note(), "");
    // A new record starts selected, and has no source, no modtime and no owning data manager.
    EXPECT_TRUE(g->selected());
    EXPECT_FALSE(g->source() || g->modtime() || g->originatingDataManager());
    EXPECT_EQ(VTMedRecord().label(), "Insulin");
    EXPECT_EQ(VTExerciseRecord().label(), "Walking");
    EXPECT_EQ(VTWeightRecord().label(), "lb");
    EXPECT_EQ(VTNoteRecord().label(), std::nullopt);
    EXPECT_EQ(VTBPRecord().systolic(), std::nullopt);
    EXPECT_FALSE(VTMealRecord().foodsLoaded());

    env.settings().setBool("mgdlUnits", false);
    env.settings().setBool("weightLbUnits", false);
    env.settings().setString("defaultMed", "Metformin");
    // Labels are read from the settings when each record is created, so records created after the
    // switch get mmol/L, kg and the new default medication.
    EXPECT_EQ(VTGlucRecord().label(), "mmol/L");
    EXPECT_EQ(VTWeightRecord().label(), "kg");
    EXPECT_EQ(VTMedRecord().label(), "Metformin");

    for (const auto& type : VTRecord::allTypeStrings()) {
        SCOPED_TRACE(type);
        auto r = VTRecord::createForType(type);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->typeString(), type);
    }
    // Type names are matched case for case, and an empty name creates nothing.
    EXPECT_FALSE(VTRecord::createForType("glucose")); // type strings are exact
    EXPECT_FALSE(VTRecord::createForType(""));
}

TEST_F(RecordModel, ValueAndLabelTexts) {
    struct Case {
        const char* name;
        const char* type;
        std::optional<std::string> label;
        double value;
        const char* valueString;
        std::optional<std::string> displayLabel;
    };
    // Only the exact label "mg/dL" shows whole numbers, e.g. 99.5 rounds to 100. Any other glucose
    // label, including "mg/dl", shows one decimal. Weight keeps at most four significant digits,
    // so 149.94 shows as 149.9. A note shows an empty value and an empty label whatever it holds.
    const Case cases[] = {
        {"mg/dL shows whole numbers", "Glucose", "mg/dL", 123.4, "123", "mg/dL"},
        {"mg/dL rounds to the nearest", "Glucose", "mg/dL", 99.5, "100", "mg/dL"},
        {"mmol/L shows one decimal", "Glucose", "mmol/L", 6.74, "6.7", "mmol/L"},
        {"other spelling shows one decimal", "Glucose", "mg/dl", 123.4, "123.4", "mg/dl"},
        {"glucose without label", "Glucose", std::nullopt, 5.0, "5.0", std::nullopt},
        {"weight keeps four digits", "Weight", "lb", 80.25, "80.25", "lb"},
        {"weight rounds to four digits", "Weight", "kg", 68.04, "68.04", "kg"},
        {"weight of 149.94", "Weight", "lb", 149.94, "149.9", "lb"},
        {"whole dose", "Medication", "Insulin", 10, "10", "Insulin"},
        {"small dose", "Medication", "Insulin", 0.125, "0.125", "Insulin"},
        {"exercise", "Exercise", "Walking", 30, "30", "Walking"},
        {"note shows nothing", "Note", "ignored", 7, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = VTRecord::createForType(c.type);
        r->setLabel(c.label);
        r->setValue(c.value);
        EXPECT_EQ(r->valueString(), c.valueString);
        EXPECT_EQ(r->displayLabel(), c.displayLabel);
    }

    VTBPRecord bp;
    bp.setSystolic(120);
    bp.setDiastolic(80);
    bp.setPulse(65);
    // A blood-pressure record shows systolic/diastolic as its value and the pulse as its label.
    EXPECT_EQ(bp.valueString(), "120/80");
    EXPECT_EQ(bp.displayLabel(), "Pulse: 65");

    // The user's decimal separator.
    Locale::setInstance(std::make_shared<Locale>("de_DE", "UTC"));
    // Under the German locale set just above, the decimal separator is a comma in both glucose and
    // weight values.
    VTGlucRecord mmol;
    mmol.setLabel("mmol/L");
    mmol.setValue(6.74);
    EXPECT_EQ(mmol.valueString(), "6,7");
    VTWeightRecord w;
    w.setValue(80.25);
    EXPECT_EQ(w.valueString(), "80,25");
}

TEST_F(RecordModel, MealTotalsAndModes) {
    VTMealRecord empty;
    EXPECT_EQ(empty.valueStringWithMode(0), "0");
    EXPECT_EQ(empty.totals()->foodDesc, "Meal Totals");
    EXPECT_EQ(empty.displayLabel(), "Carbs");

    struct Case {
        const char* name;
        double carbs, servings, fiber;
        int mode;
        const char* value;
    };
    // The value is carbs × servings for mode 0, fiber for mode 1 and carbs minus fiber for mode
    // 10. Results below 2 keep one decimal: 1 × 1.5 gives "1.5" and -3 gives "-3.0". Net carbs
    // below zero show 0, as in 3 − 5. Modes outside 0–10 show 0.
    const Case cases[] = {
        {"30 carbs times 1.5", 30, 1.5, 0, 0, "45"},
        {"below 2 keeps one decimal", 1, 1.5, 0, 0, "1.5"},
        {"exactly 2 is whole", 1, 2, 0, 0, "2"},
        {"fiber mode", 30, 1, 4, 1, "4"},
        {"net carbs", 30, 1, 4, 10, "26"},
        {"net carbs below zero shows 0", 3, 1, 5, 10, "0"},
        {"net carbs small", 3, 1, 1.5, 10, "1.5"},
        {"negative total keeps one decimal", -3, 1, 0, 0, "-3.0"},
        {"mode 11 shows 0", 30, 1, 0, 11, "0"},
        {"negative mode shows 0", 30, 1, 0, -1, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTMealRecord meal;
        meal.setFoods({line("Oats", c.carbs, c.servings, c.fiber)});
        EXPECT_EQ(meal.valueStringWithMode(c.mode), c.value);
    }

    const char* labels[] = {"Carbs",  "Fiber",  "Protein", "Fat",     "Cal",      "Sat fat",
                            "Sugars", "Sodium", "Cholest", "Fat cal", "Net carbs"};
    VTMealRecord meal;
    // Each mode from 0 to 10 has its own label, and modes 11 and -1 have none.
    for (int mode = 0; mode <= 10; ++mode)
        EXPECT_EQ(meal.labelStringWithMode(mode), labels[mode]) << mode;
    EXPECT_EQ(meal.labelStringWithMode(11), std::nullopt);
    EXPECT_EQ(meal.labelStringWithMode(-1), std::nullopt);

    // Every nutrient is summed, times servings; the setting chooses what the record shows.
    auto a = line("A", 10, 2);
    a->calories = 100;
    a->sodium = 5;
    auto b = line("B", 5, 1);
    b->calories = 50;
    b->sodium = 1;
    meal.setFoods({a, b});
    auto t = meal.totals();
    // Totals sum every nutrient times servings: carbs 10 × 2 + 5 = 25, calories 100 × 2 + 50 = 250
    // and sodium 5 × 2 + 1 = 11.
    EXPECT_DOUBLE_EQ(t->carbs, 25);
    EXPECT_DOUBLE_EQ(t->calories, 250);
    EXPECT_DOUBLE_EQ(t->sodium, 11);
    // valueString and displayLabel follow the mealUnits setting, so mode 4 shows the calorie
    // total. An unknown mode such as 12 shows "0" with no label.
    env.settings().setInt("mealUnits", 4);
    EXPECT_EQ(meal.valueString(), "250");
    EXPECT_EQ(meal.displayLabel(), "Cal");
    env.settings().setInt("mealUnits", 12);
    EXPECT_EQ(meal.valueString(), "0");
    EXPECT_EQ(meal.displayLabel(), std::nullopt);
}

TEST_F(RecordModel, SameRecordTest) {
    auto make = [&](double secondsOffset) {
        auto r = std::make_shared<VTGlucRecord>();
        r->setValue(120);
        r->setTime(utc("2024-05-01 08:00:00").addingSeconds(secondsOffset));
        r->setCatID(1);
        r->setNote("before breakfast");
        r->setOriginatingDataManager(dm);
        return r;
    };
    const auto base = make(0);
    struct Case {
        const char* name;
        std::function<void(VTRecord&)> change;
        bool matches;
    };
    // Times match when less than 6 seconds apart in either direction. A value of 120.4 still
    // matches because mg/dL values show as whole numbers, so it reads "120" like the base.
    // Category, note (case for case) and label must all be equal, and a record with no data
    // manager or no time never matches.
    const Case cases[] = {
        {"identical", [](VTRecord&) {}, true},
        {"5.9 seconds later", [](VTRecord& r) { r.setTime(r.time()->addingSeconds(5.9)); }, true},
        {"5.9 seconds earlier", [](VTRecord& r) { r.setTime(r.time()->addingSeconds(-5.9)); }, true},
        {"6 seconds later", [](VTRecord& r) { r.setTime(r.time()->addingSeconds(6)); }, false},
        {"value rounding to the same text", [](VTRecord& r) { r.setValue(120.4); }, true},
        {"other value", [](VTRecord& r) { r.setValue(121); }, false},
        {"other category", [](VTRecord& r) { r.setCatID(2); }, false},
        {"unknown category", [](VTRecord& r) { r.setCatID(99); }, false},
        {"note differs in case", [](VTRecord& r) { r.setNote("Before breakfast"); }, false},
        {"other label", [](VTRecord& r) { r.setLabel("mmol/L"); }, false},
        {"no data manager", [](VTRecord& r) { r.setOriginatingDataManager(nullptr); }, false},
        {"no time", [](VTRecord& r) { r.setTime(std::nullopt); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = make(0);
        c.change(*other);
        // Each case is checked both ways, so the comparison is symmetric for these records.
        EXPECT_EQ(base->matchesItem(*other), c.matches);
        EXPECT_EQ(other->matchesItem(*base), c.matches);
    }
    // Same texts but another kind.
    VTMedRecord med;
    med.setValue(120);
    med.setLabel("mg/dL");
    med.setTime(base->time());
    med.setCatID(1);
    med.setNote("before breakfast");
    med.setOriginatingDataManager(dm);
    // A medication record with the same value, label, time, category and note still differs from
    // the glucose record because its type differs.
    EXPECT_FALSE(base->matchesItem(med));
}

TEST_F(RecordModel, JsTimeIsLocalWallClockInMilliseconds) {
    const Date winter = utc("2024-01-15 12:00:00");
    const Date summer = utc("2024-07-15 12:00:00");
    VTNoteRecord r;
    r.setTime(winter);
    // Under the UTC locale the JavaScript time is the plain Unix time in milliseconds.
    EXPECT_DOUBLE_EQ(r.jsTime(), winter.secondsSince1970 * 1000);
    Locale::setInstance(std::make_shared<Locale>("en_US", "America/New_York"));
    // In New York the winter date is offset by 5 hours and the summer date by 4, so each time
    // follows the offset in force on its own date.
    EXPECT_DOUBLE_EQ(r.jsTime(), (winter.secondsSince1970 - 5 * 3600) * 1000);
    // Each record is placed by the offset of its own date, so both show at 08:00 / 07:00 local.
    r.setTime(summer);
    EXPECT_DOUBLE_EQ(r.jsTime(), (summer.secondsSince1970 - 4 * 3600) * 1000);
}

TEST_F(RecordModel, PropertiesByName) {
    auto meal = std::make_shared<VTMealRecord>();
    meal->setFoods({line("Rice", 45, 1)});
    meal->setCatID(2);
    meal->setOriginatingDataManager(dm);
    meal->setTime(utc("2024-05-01 12:00:00"));
    // Properties come back as a variant typed by kind: text, a 64-bit integer, a Date, the food
    // list or the totals item. An unset or unknown property gives an empty alternative.
    EXPECT_EQ(std::get<std::string>(meal->propertyValue("typeString")), "Food");
    EXPECT_EQ(std::get<std::string>(meal->propertyValue("valueString")), "45");
    // catString turns catID 2 into "Lunch" through the record's data manager.
    EXPECT_EQ(std::get<std::string>(meal->propertyValue("catString")), "Lunch");
    EXPECT_EQ(std::get<std::int64_t>(meal->propertyValue("catID")), 2);
    EXPECT_EQ(std::get<Date>(meal->propertyValue("time")), utc("2024-05-01 12:00:00"));
    EXPECT_EQ(std::get<std::vector<VTFoodItemPtr>>(meal->propertyValue("foods")).size(), 1u);
    EXPECT_DOUBLE_EQ(std::get<VTFoodItemPtr>(meal->propertyValue("totals"))->carbs, 45);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(meal->propertyValue("source")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(meal->propertyValue("noSuchProperty")));

    VTBPRecord bp;
    bp.setPulse(70);
    EXPECT_EQ(std::get<std::int64_t>(bp.propertyValue("pulse")), 70);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(bp.propertyValue("systolic")));
    EXPECT_EQ(std::get<std::string>(bp.propertyValue("displayLabel")), "Pulse: 70");

    // The category is built from a name, its number and a sort order, and it starts selected.
    VTCategory cat("Lunch", 2, 3);
    EXPECT_EQ(std::get<std::string>(cat.propertyValue("catName")), "Lunch");
    EXPECT_EQ(std::get<std::int64_t>(cat.propertyValue("sortOrder")), 3);
    EXPECT_TRUE(std::get<bool>(cat.propertyValue("selected")));
}

} // namespace
