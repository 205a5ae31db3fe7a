/*
 * Builds the average-glucose-by-category report by loading the filter's glucose records and making
 * one statistics row per category that loadedByCategory yields, each tagged with that category's
 * name, then storing the rows as the report's records.
 */
#include "AvgGlucByCatReport.h"

namespace vantrel {

AvgGlucByCatReport::AvgGlucByCatReport() {
    m_reportName = "Average Glucose by Category";
    m_reportDescription = "Shows your average glucose for each category";
    m_templateBodyFile = "avgbycat";
}

void AvgGlucByCatReport::loadRecords() {
    loadWith(filterSQLForType("Glucose"));
    ValueList rows;
    for (const auto& [category, inCategory] : loadedByCategory()) {
        auto row = statisticsRow(inCategory);
        row->set("catName", Value(category->catName()));
        rows.push_back(Value(row));
    }
    setRecords(Value::newList(std::move(rows)));
}

} // namespace vantrel
