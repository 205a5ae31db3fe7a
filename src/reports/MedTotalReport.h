#pragma once

#include "TotalReport.h"

namespace vantrel {

// Totals by day of the filter's medication records.
class MedTotalReport : public TotalReport {
public:
    MedTotalReport() {
        m_reportName = "Medication Totals by Day";
        m_reportDescription = "Shows a total of your medications by day";
        m_templateBodyFile = "totalgrid";
    }
    std::string className() const override { return "MedTotalReport"; }

protected:
    void fetchRawRecords() override { loadWith(filterSQLForType("Medication")); }
};

} // namespace vantrel
