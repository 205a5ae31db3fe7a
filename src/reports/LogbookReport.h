#pragma once

#include "VTReport.h"

namespace vantrel {

// A grid of the filter's records by day, one column per record type.
class LogbookReport : public VTReport {
public:
    LogbookReport();
    std::string className() const override { return "LogbookReport"; }
    // Day maps: "dayname" and one list per record type, all seven always present.
    void loadRecords() override;
};

} // namespace vantrel
