#pragma once

#include "VTReport.h"

namespace vantrel {

// Glucose statistics of the filter's glucose records: statistics rows with "hourname" ("7:00 AM"), one per
// hour of the day with readings.
class AvgGlucByHour : public VTReport {
public:
    AvgGlucByHour();
    std::string className() const override { return "AvgGlucByHour"; }
    void loadRecords() override;
};

} // namespace vantrel
