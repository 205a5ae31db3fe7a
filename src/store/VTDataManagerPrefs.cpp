// Settings defaults and the unit conversions of stored records.
#include "VTDataManager.h"

namespace vantrel {

void VTDataManager::setDefaultPrefs() {
    setDefaultPrefs(Settings::instance());
}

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
constexpr const char* kToMGDL = "UPDATE RecData SET Label='mg/dL', ValueField=ValueField*18.0, "
                                "modtime=CURRENT_TIMESTAMP WHERE Label='mmol/L'";
constexpr const char* kToMMOL = "UPDATE RecData SET Label='mmol/L', ValueField=round(ValueField/18.0,1), "
                                "modtime=CURRENT_TIMESTAMP WHERE Label='mg/dL'";
constexpr const char* kToLB = "UPDATE RecData SET Label='lb', ValueField=ValueField*2.205, "
                              "modtime=CURRENT_TIMESTAMP WHERE Label='kg'";
constexpr const char* kToKG = "UPDATE RecData SET Label='kg', ValueField=round(ValueField/2.205,1), "
                              "modtime=CURRENT_TIMESTAMP WHERE Label='lb'";
} // namespace

void VTDataManager::runUnitConversion(const char* sql) {
    beginOperation();
    m_db->executeUpdate(sql);
    endOperation();
}

void VTDataManager::changeGlucToMGDL() {
    runUnitConversion(kToMGDL);
}
void VTDataManager::changeGlucToMMOL() {
    runUnitConversion(kToMMOL);
}
void VTDataManager::changeWeightToLB() {
    runUnitConversion(kToLB);
}
void VTDataManager::changeWeightToKG() {
    runUnitConversion(kToKG);
}

} // namespace vantrel
