/*
 * Adds a "graphdata" map to the base variables that maps each record type string to that type's
 * loaded records. The records keep their order from m_loaded, and types with no records are left
 * out.
 */
#include "GraphReport.h"

#include "ReportObjects.h"

namespace vantrel {

GraphReport::GraphReport() {
    m_reportName = "Record Graph";
    m_reportDescription = "Graph of glucose, food, medication, and exercise";
    m_templateBodyFile = "graphreport";
}

void GraphReport::prepVariables() {
    VTReport::prepVariables();
    auto graphdata = std::make_shared<ValueMap>();
    // All loaded records are scanned once for each type.
    for (const auto& type : VTRecord::allTypeStrings()) {
        ValueList ofType;
        for (const auto& r : m_loaded)
            if (r->typeString() == type) ofType.push_back(recordValue(r));
        if (!ofType.empty()) graphdata->set(type, Value::newList(std::move(ofType)));
    }
    mutableVariables().set("graphdata", Value(graphdata));
}

} // namespace vantrel
