#pragma once

#include "VTReport.h"

namespace vantrel {

// The records of the filter as comma-separated text, saved to a file only.
class CSVExportReport : public VTReport {
public:
    CSVExportReport() {
        m_reportName = "CSV Record Export";
        m_reportDescription =
            "Provides a plain listing of your records in a comma-separated list, suitable for "
            "importing into a spreadsheet such as Excel or Numbers.";
        becomeCsvExport("csvexport");
    }
    std::string className() const override { return "CSVExportReport"; }
};

} // namespace vantrel
