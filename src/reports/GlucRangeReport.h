#pragma once

#include "VTReport.h"

namespace vantrel {

// The share of the filter's glucose readings in the low, high and target ranges.
class GlucRangeReport : public VTReport {
public:
    GlucRangeReport();
    std::string className() const override { return "GlucRangeReport"; }
    void loadRecords() override;

protected:
    // Four maps {label, value (the count), color}: Low, High, Target, Other, by the settings lowBG,
    // highBG, lowTargetBG and highTargetBG.
    static Value getRangesWithRecords(const std::vector<VTRecordPtr>& records);
};

} // namespace vantrel
