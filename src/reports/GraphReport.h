#pragma once

#include "VTReport.h"

namespace vantrel {

// A graph of the filter's glucose, food, medication and exercise records.
class GraphReport : public VTReport {
public:
    GraphReport();
    std::string className() const override { return "GraphReport"; }
    // Adds "graphdata": each record type present, with its records in time order.
    void prepVariables() override;
};

} // namespace vantrel
