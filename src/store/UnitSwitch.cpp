#include "UnitSwitch.h"

#include "VTDataManager.h"

#include <cmath>

namespace vantrel {

namespace {
constexpr const char* kThresholds[] = {"lowBG", "lowTargetBG", "highTargetBG", "highBG"};
constexpr const char* kInsulinGlucoseKeys[] = {"insulinGlucoseTarget", "insulinGlucoseFactor"};
constexpr double kMgdlPerMmol = 18.0;
} // namespace

void applyGlucoseUnitChange(VTDataManager* dm, Settings& prefs, bool toMGDL) {
    if (toMGDL) {
        if (dm) dm->changeGlucToMGDL();
        // Back in mg/dL the limits are whole numbers again: 3.8888888 becomes 70, not 69.99999.
        for (const char* key : kThresholds)
            prefs.setFloat(
                key, static_cast<float>(std::round(static_cast<double>(prefs.getFloat(key)) * kMgdlPerMmol)));
    } else {
        if (dm) dm->changeGlucToMMOL();
        for (const char* key : kThresholds)
            prefs.setFloat(key, prefs.getFloat(key) / 18.0f);
    }
    // The insulin suggestion's glucose terms must be checked by the user in the new unit.
    prefs.setBool("insulinMealCalc", false);
    prefs.setBool("insulinGlucoseCalc", false);
    for (const char* key : kInsulinGlucoseKeys)
        prefs.setFloat(key, toMGDL ? prefs.getFloat(key) * 18.0f : prefs.getFloat(key) / 18.0f);
}

void applyWeightUnitChange(VTDataManager* dm, bool toLB) {
    if (!dm) return;
    if (toLB)
        dm->changeWeightToLB();
    else
        dm->changeWeightToKG();
}

} // namespace vantrel
