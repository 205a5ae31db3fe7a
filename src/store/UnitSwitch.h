#pragma once

#include "platform/Settings.h"

namespace vantrel {

class VTDataManager;

// The work of a glucose or weight unit change once the user has confirmed it: stored records are
// converted (when a data file is open) and the glucose thresholds follow into the new unit.
// The caller has already stored the new unit flag (mgdlUnits / weightLbUnits) in the settings.
void applyGlucoseUnitChange(VTDataManager* dm, Settings& prefs, bool toMGDL);
void applyWeightUnitChange(VTDataManager* dm, bool toLB);

} // namespace vantrel
