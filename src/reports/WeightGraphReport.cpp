/*
 * Builds the weight graph report. The constructor names its template, and prepVariables first lets
 * the base report fill its variables, then adds the largest and smallest value among the loaded
 * weight records.
 */
#include "WeightGraphReport.h"

#include <algorithm>

namespace vantrel {

WeightGraphReport::WeightGraphReport() {
    m_reportName = "Weight Graph";
    m_reportDescription = "Graph of weight";
    m_templateBodyFile = "weightgraph";
}

void WeightGraphReport::prepVariables() {
    VTReport::prepVariables();
    if (m_loaded.empty()) { // no weights: no largest or smallest one to show
        mutableVariables().set("maxweight", Value());
        mutableVariables().set("minweight", Value());
        return;
    }
    // minmax_element compares by value() in one pass; e.g. weights 70, 68, 72 give lo 68 and hi
    // 72.
    const auto [lo, hi] =
        std::minmax_element(m_loaded.begin(), m_loaded.end(),
                            [](const auto& a, const auto& b) { return a->value() < b->value(); });
    mutableVariables().set("maxweight", Value((*hi)->value()));
    mutableVariables().set("minweight", Value((*lo)->value()));
}

} // namespace vantrel
