/*
 * For each category with glucose readings, builds a map with the category's name and ID and the
 * four range rows that getRangesWithRecords computes from only that category's readings. The list
 * of these maps becomes the report's records, in the order loadedByCategory gives them.
 */
#include "GlucRangeByCatReport.h"

namespace vantrel {

GlucRangeByCatReport::GlucRangeByCatReport() {
    m_reportName = "Glucose Ranges by Category";
    m_reportDescription =
        "Shows the portion of glucose readings in your high, low, and target ranges for each category";
    m_templateBodyFile = "glucrangebycat";
}

void GlucRangeByCatReport::loadRecords() {
    loadWith(filterSQLForType("Glucose"));
    ValueList rows;
    for (const auto& [category, inCategory] : loadedByCategory()) {
        auto map = std::make_shared<ValueMap>();
        map->set("catName", Value(category->catName()));
        map->set("catData", getRangesWithRecords(inCategory));
        map->set("catID", Value(category->catID()));
        rows.push_back(Value(map));
    }
    setRecords(Value::newList(std::move(rows)));
}

} // namespace vantrel
