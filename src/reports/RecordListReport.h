#pragma once

#include "VTReport.h"

namespace vantrel {

// The records of the filter in a plain table.
class RecordListReport : public VTReport {
public:
    RecordListReport() {
        m_reportName = "Record Listing";
        m_reportDescription = "Provides a listing of your records in a basic table.";
        m_templateBodyFile = "recordlist";
    }
    std::string className() const override { return "RecordListReport"; }
};

} // namespace vantrel
