#pragma once

#include "TotalReport.h"

namespace vantrel {

// Totals by day of the filter's exercise records.
class ExerTotalReport : public TotalReport {
public:
    ExerTotalReport() {
        m_reportName = "Exercise Totals by Day";
        m_reportDescription = "Shows a total of your exercise by day";
        m_templateBodyFile = "totalgrid";
    }
    std::string className() const override { return "ExerTotalReport"; }

protected:
    void fetchRawRecords() override { loadWith(filterSQLForType("Exercise")); }
};

} // namespace vantrel
