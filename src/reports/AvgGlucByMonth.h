#pragma once

#include "VTReport.h"

namespace vantrel {

// Glucose statistics of the filter's glucose records: statistics rows with "label" ("Dec 2026"), one per
// month with readings.
class AvgGlucByMonth : public VTReport {
public:
    AvgGlucByMonth();
    std::string className() const override { return "AvgGlucByMonth"; }
    void loadRecords() override;
};

} // namespace vantrel
