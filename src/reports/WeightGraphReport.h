#pragma once

#include "VTReport.h"

namespace vantrel {

// A graph of the weight records of the filter, with their largest and smallest value.
class WeightGraphReport : public VTReport {
public:
    WeightGraphReport();
    std::string className() const override { return "WeightGraphReport"; }
    void loadRecords() override { loadWith(filterSQLForType("Weight")); }
    // Adds maxweight and minweight; both absent (null) when there is no weight.
    void prepVariables() override;
};

} // namespace vantrel
