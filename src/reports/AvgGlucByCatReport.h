#pragma once

#include "VTReport.h"

namespace vantrel {

// Glucose statistics of the filter's glucose records: statistics rows with "catName", one per category with
// readings, in category list order.
class AvgGlucByCatReport : public VTReport {
public:
    AvgGlucByCatReport();
    std::string className() const override { return "AvgGlucByCatReport"; }
    void loadRecords() override;
};

} // namespace vantrel
