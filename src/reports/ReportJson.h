#pragma once

#include "templates/Value.h"

#include <string>

namespace vantrel {

class VTReport;

// The variables of a report run as one JSON object, for scripts and checks: every key but "prefs";
// records as {recID, type, catID, note, time, jsTime, value, valueString, displayLabel, label, ...},
// categories as {catID, name}, points in time as seconds since 1970 UTC, absent values as null.
class ReportJson {
public:
    static std::string variablesJson(const VTReport& report);
    // One value; runTime fixes the zone offset of every record's jsTime.
    static std::string valueJson(const Value& value, Date runTime);
};

} // namespace vantrel
