#pragma once

#include "VTReport.h"

namespace vantrel {

// The meal records of the filter as comma-separated text, saved to a file only.
class CSVMealExportReport : public VTReport {
public:
    CSVMealExportReport() {
        m_reportName = "CSV Meal Export";
        m_reportDescription =
            "Provides a plain listing of your meals in a comma-separated list, suitable for "
            "importing into a spreadsheet such as Excel or Numbers.";
        becomeCsvExport("csvmealexport");
    }
    std::string className() const override { return "CSVMealExportReport"; }
    void loadRecords() override { loadWith(filterSQLForType("Food")); }
};

} // namespace vantrel
