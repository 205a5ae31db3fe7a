/*
 * Constructors of new records, taking their default unit or name label from the user's settings.
 */
#include "VTRecordKinds.h"

#include "platform/Settings.h"

namespace vantrel {

VTGlucRecord::VTGlucRecord() {
    setLabel(Settings::instance().getBool("mgdlUnits") ? "mg/dL" : "mmol/L");
}

std::string VTGlucRecord::valueString() const {
    // Any label other than mg/dL, an absent one included, gets one decimal: 5.46 writes 5.5, while
    // 102.4 mg/dL writes 102.
    return formatted(label() == "mg/dL" ? "%.0f" : "%.1f", value());
}

VTMedRecord::VTMedRecord() {
    setLabel(Settings::instance().getString("defaultMed"));
}

VTExerciseRecord::VTExerciseRecord() {
    setLabel(Settings::instance().getString("defaultExer"));
}

VTWeightRecord::VTWeightRecord() {
    setLabel(Settings::instance().getBool("weightLbUnits") ? "lb" : "kg");
}

} // namespace vantrel
