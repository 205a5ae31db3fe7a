#pragma once

#include "VTReport.h"

namespace vantrel {

// A grid of the filter's records by day, with a column per category that has records.
class LogbookCategoryReport : public VTReport {
public:
    LogbookCategoryReport();
    std::string className() const override { return "LogbookCategoryReport"; }
    // Day maps: "dayname" and, for each record type present, one list of records per column.
    void loadRecords() override;
    // Adds "categories": the column heads.
    void prepVariables() override;
    const std::vector<std::shared_ptr<VTCategory>>& reportCatList() const { return m_reportCatList; }

private:
    std::vector<std::shared_ptr<VTCategory>> m_reportCatList;
};

} // namespace vantrel
