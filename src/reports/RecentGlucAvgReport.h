#pragma once

#include "VTReport.h"

namespace vantrel {

// Glucose statistics of the last 90, 60, 30 and 7 days over all glucose records (the record filter is
// not applied), and the estimated A1C from the last 90 days.
class RecentGlucAvgReport : public VTReport {
public:
    RecentGlucAvgReport();
    std::string className() const override { return "RecentGlucAvgReport"; }
    void loadRecords() override;
    // Adds "a1c" when it was computed (more than 10 readings in the last 90 days).
    void prepVariables() override;
    double a1c() const { return m_a1c; }

private:
    void addStatsTo(ValueList& list, int days, const std::string& title);

    double m_a1c = 0;
};

} // namespace vantrel
