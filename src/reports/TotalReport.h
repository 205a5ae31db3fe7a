#pragma once

#include "VTReport.h"

namespace vantrel {

// Totals by day of the medication or exercise records, one column per label: day maps
// {dayname, totals (one number per column)} and "collist", the column labels.
class TotalReport : public VTReport {
public:
    void loadRecords() override;
    void prepVariables() override;
    const std::vector<std::string>& reportColList() const { return m_reportColList; }

protected:
    // The records to total (filter + the report's type).
    virtual void fetchRawRecords() = 0;

private:
    std::vector<std::string> m_reportColList;
};

} // namespace vantrel
