#pragma once

#include "VTReport.h"

#include <vector>

namespace vantrel {

// A summary for the care team over the filter's glucose readings, in mg/dL: count, days with readings,
// mean, standard deviation, coefficient of variation, GMI and estimated A1C, five ranges, and the
// 5th to 95th percentiles for each hour of the day.
class ClinicSummaryReport : public VTReport {
public:
    ClinicSummaryReport();
    std::string className() const override { return "ClinicSummaryReport"; }
    void loadRecords() override { loadWith(filterSQLForType("Glucose")); }
    // Adds count, days, mean, sd, cv, gmi, ea1c, bands and hourly (absent numbers: no readings).
    void prepVariables() override;

    // The p-th percentile (0-100) of sorted values, interpolating linearly between the closest ranks.
    static double percentile(const std::vector<double>& sorted, double p);
};

} // namespace vantrel
