#pragma once

#include "platform/Settings.h"

namespace vantrel {

class VTDataManager;

// The work of a glucose or weight unit change once the user has confirmed it: stored records are
// converted (when a data file is open) and the glucose thresholds follow into the new unit.
// The caller has already stored the new unit flag (mgdlUnits / weightLbUnits) in the settings.
//
// Settings and stored values must never disagree. A data file that cannot be written is refused before
// any other setting changes (the unit flag is put back and false returned). The switch is written down
// in the settings before the data file changes, so that a switch cut short by a kill is finished or
// undone by recoverInterruptedUnitSwitch when that file is opened next.
bool applyGlucoseUnitChange(VTDataManager* dm, Settings& prefs, bool toMGDL);
bool applyWeightUnitChange(VTDataManager* dm, Settings& prefs, bool toLB);

// Finishes or undoes a unit switch that was interrupted on this data file: the stored unit labels tell
// whether the conversion of the records was committed.
void recoverInterruptedUnitSwitch(VTDataManager& dm, Settings& prefs);

} // namespace vantrel
