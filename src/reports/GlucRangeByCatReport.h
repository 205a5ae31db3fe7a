#pragma once

#include "GlucRangeReport.h"

namespace vantrel {

// The glucose ranges for each category with readings: {catName, catID, catData (four range rows)}.
class GlucRangeByCatReport : public GlucRangeReport {
public:
    GlucRangeByCatReport();
    std::string className() const override { return "GlucRangeByCatReport"; }
    void loadRecords() override;
};

} // namespace vantrel
