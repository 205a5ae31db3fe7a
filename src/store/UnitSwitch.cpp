#include "UnitSwitch.h"

#include "VTDataManager.h"
#include "platform/Log.h"

#include <cmath>
#include <filesystem>

namespace vantrel {

namespace {
constexpr const char* kThresholds[] = {"lowBG", "lowTargetBG", "highTargetBG", "highBG"};
constexpr const char* kInsulinGlucoseKeys[] = {"insulinGlucoseTarget", "insulinGlucoseFactor"};
constexpr double kMgdlPerMmol = 18.0;

// The switch in progress: [data file, kind ("glucose"/"weight"), target unit ("1"/"0"), then the
// original glucose settings as key=value]. Present only between the start and the end of a switch.
constexpr const char* kJournalKey = "unitSwitchInProgress";

std::string filePath(VTDataManager& dm) {
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(dm.databasePath(), ec);
    return ec ? dm.databasePath() : canonical.string();
}

void writeJournal(VTDataManager* dm, Settings& prefs, const char* kind, bool target) {
    std::vector<std::string> journal{dm ? filePath(*dm) : std::string(), kind, target ? "1" : "0"};
    for (const char* key : kThresholds)
        journal.push_back(std::string(key) + "=" + std::to_string(prefs.getFloat(key)));
    for (const char* key : kInsulinGlucoseKeys)
        journal.push_back(std::string(key) + "=" + std::to_string(prefs.getFloat(key)));
    for (const char* key : {"insulinMealCalc", "insulinGlucoseCalc"})
        journal.push_back(std::string(key) + "=" + (prefs.getBool(key) ? "1" : "0"));
    prefs.setStringList(kJournalKey, journal);
    prefs.sync();
}

void clearJournal(Settings& prefs) {
    prefs.remove(kJournalKey);
    prefs.sync();
}

// The glucose settings that follow the unit, computed from their values before the switch.
void convertGlucoseSettings(Settings& prefs, bool toMGDL) {
    if (toMGDL) {
        // Back in mg/dL the limits are whole numbers again: 3.8888888 becomes 70, not 69.99999.
        for (const char* key : kThresholds)
            prefs.setFloat(
                key, static_cast<float>(std::round(static_cast<double>(prefs.getFloat(key)) * kMgdlPerMmol)));
    } else {
        for (const char* key : kThresholds)
            prefs.setFloat(key, prefs.getFloat(key) / 18.0f);
    }
    // The insulin suggestion's glucose terms must be checked by the user in the new unit.
    prefs.setBool("insulinMealCalc", false);
    prefs.setBool("insulinGlucoseCalc", false);
    for (const char* key : kInsulinGlucoseKeys)
        prefs.setFloat(key, toMGDL ? prefs.getFloat(key) * 18.0f : prefs.getFloat(key) / 18.0f);
}

// Puts back the settings the journal holds (their values before the switch).
void restoreJournalSettings(Settings& prefs, const std::vector<std::string>& journal) {
    for (size_t i = 3; i < journal.size(); ++i) {
        const auto eq = journal[i].find('=');
        if (eq == std::string::npos) continue;
        const std::string key = journal[i].substr(0, eq);
        const std::string value = journal[i].substr(eq + 1);
        if (key == "insulinMealCalc" || key == "insulinGlucoseCalc")
            prefs.setBool(key, value == "1");
        else
            prefs.setFloat(key, std::strtof(value.c_str(), nullptr));
    }
}

bool refuseUnwritable(VTDataManager* dm, Settings& prefs, const char* flagKey, bool target) {
    if (!dm || dm->canWrite()) return false;
    Log::errorf("The data file {} cannot be written; the unit stays as it was", dm->databasePath());
    prefs.setBool(flagKey, !target);
    prefs.sync();
    return true;
}
} // namespace

bool applyGlucoseUnitChange(VTDataManager* dm, Settings& prefs, bool toMGDL) {
    if (refuseUnwritable(dm, prefs, "mgdlUnits", toMGDL)) return false;
    writeJournal(dm, prefs, "glucose", toMGDL);
    if (dm && !(toMGDL ? dm->changeGlucToMGDL() : dm->changeGlucToMMOL())) {
        // Nothing was converted: the settings go back to the unit the records are still in.
        prefs.setBool("mgdlUnits", !toMGDL);
        clearJournal(prefs);
        return false;
    }
    convertGlucoseSettings(prefs, toMGDL);
    clearJournal(prefs);
    return true;
}

bool applyWeightUnitChange(VTDataManager* dm, Settings& prefs, bool toLB) {
    if (!dm) return true;
    if (refuseUnwritable(dm, prefs, "weightLbUnits", toLB)) return false;
    writeJournal(dm, prefs, "weight", toLB);
    if (!(toLB ? dm->changeWeightToLB() : dm->changeWeightToKG())) {
        prefs.setBool("weightLbUnits", !toLB);
        clearJournal(prefs);
        return false;
    }
    clearJournal(prefs);
    return true;
}

void recoverInterruptedUnitSwitch(VTDataManager& dm, Settings& prefs) {
    const auto journal = prefs.getStringList(kJournalKey);
    if (journal.size() < 3 || journal[0] != filePath(dm)) return;
    const bool glucose = journal[1] == "glucose";
    const bool target = journal[2] == "1";
    // The conversion is one transaction over every record of the old unit: while one is left, it was
    // not committed.
    const char* oldLabel = glucose ? (target ? "mmol/L" : "mg/dL") : (target ? "kg" : "lb");
    const bool converted =
        dm.db().intForQuery("SELECT COUNT(*) FROM RecData WHERE Label=?", {std::string(oldLabel)}) == 0 &&
        !dm.db().hadError();
    const char* flagKey = glucose ? "mgdlUnits" : "weightLbUnits";
    Log::infof("Finishing an interrupted unit switch of {}: {}", dm.databasePath(),
               converted ? "records were converted" : "records were not converted");
    prefs.setBool(flagKey, converted ? target : !target);
    if (glucose) {
        restoreJournalSettings(prefs, journal);
        if (converted) convertGlucoseSettings(prefs, target);
    }
    clearJournal(prefs);
}

} // namespace vantrel
