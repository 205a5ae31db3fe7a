// Settings defaults and the unit conversions of stored records.
#include "VTDataManager.h"

namespace vantrel {

// Uses the shared Settings instance.
void VTDataManager::setDefaultPrefs() {
    setDefaultPrefs(Settings::instance());
}

// Keys that already hold a value keep it, so running this at every start fills only what is
// missing and never resets a user's choice.
void VTDataManager::setDefaultPrefs(Settings& prefs) {
    struct Default {
        const char* key;
        Settings::Value value;
    };
    // In registration order; a key already present keeps its value.
    const Default defaults[] = {
        {"lowBG", 70.0f},
        {"highBG", 180.0f},
        {"lowTargetBG", 80.0f},
        {"highTargetBG", 120.0f},
        {"defaultMed", std::string("Insulin")},
        {"defaultExer", std::string("Walking")},
        {"mealUnits", 0},
        {"mgdlUnits", true},
        {"insulinMealCalc", false},
        {"insulinCarbFactor", 15.0f},
        {"insulinSubtractFiber", false},
        {"insulinProteinCalc", false},
        {"insulinProteinFactor", 7.0f},
        {"insulinGlucoseCalc", false},
        {"insulinGlucoseTarget", 100.0f},
        {"insulinGlucoseFactor", 60.0f},
        {"weightLbUnits", true},
        {"shareFoods", false},
        {"shareFoodsPromptDone", false},
        {"guessCat", true},
        {"newerAtTop", false},
        {"reportHeaderText", std::string()},
    };
    for (const auto& d : defaults)
        if (!prefs.has(d.key)) prefs.setValue(d.key, d.value);
}

namespace {
// Multiplied by 18 without rounding: 5.5 mmol/L becomes 99 mg/dL, and kToMMOL turns 100 mg/dL into
// 5.6, rounded to one decimal.
constexpr const char* kToMGDL =
    R"sql(UPDATE RecData SET Label='mg/dL', ValueField=ValueField*18.0, modtime=CURRENT_TIMESTAMP WHERE Label='mmol/L')sql";
constexpr const char* kToMMOL =
    R"sql(UPDATE RecData SET Label='mmol/L', ValueField=round(ValueField/18.0,1), modtime=CURRENT_TIMESTAMP WHERE Label='mg/dL')sql";
// 70 kg becomes 154.35 lb unrounded; kToKG turns 154 lb into 69.8 kg.
constexpr const char* kToLB =
    R"sql(UPDATE RecData SET Label='lb', ValueField=ValueField*2.205, modtime=CURRENT_TIMESTAMP WHERE Label='kg')sql";
constexpr const char* kToKG =
    R"sql(UPDATE RecData SET Label='kg', ValueField=round(ValueField/2.205,1), modtime=CURRENT_TIMESTAMP WHERE Label='lb')sql";
} // namespace

// One UPDATE over every row carrying the old label, in a single transaction; a second run changes
// nothing because no row still has that label.
bool VTDataManager::runUnitConversion(const char* sql) {
    return inTransaction("Converting units", [&] { return m_db->executeUpdate(sql); });
}

bool VTDataManager::changeGlucToMGDL() {
    return runUnitConversion(kToMGDL);
}
bool VTDataManager::changeGlucToMMOL() {
    return runUnitConversion(kToMMOL);
}
bool VTDataManager::changeWeightToLB() {
    return runUnitConversion(kToLB);
}
bool VTDataManager::changeWeightToKG() {
    return runUnitConversion(kToKG);
}

} // namespace vantrel
