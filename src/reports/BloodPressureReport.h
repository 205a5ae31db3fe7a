#pragma once

#include "VTReport.h"

namespace vantrel {

// A graph of the blood-pressure records of the filter.
class BloodPressureReport : public VTReport {
public:
    BloodPressureReport() {
        m_reportName = "Blood Pressure Graph";
        m_reportDescription = "Provides a graph of your blood pressure records.";
        m_templateBodyFile = "bpgraph";
    }
    std::string className() const override { return "BloodPressureReport"; }
    void loadRecords() override { loadWith(filterSQLForType("BP")); }
};

} // namespace vantrel
