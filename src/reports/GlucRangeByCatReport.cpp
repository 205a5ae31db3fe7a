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
    if (dataManager()) {
        for (const auto& category : dataManager()->categoryList()) {
            std::vector<VTRecordPtr> inCategory;
            for (const auto& r : m_loaded)
                if (r->catID() == category->catID()) inCategory.push_back(r);
            if (inCategory.empty()) continue;
            auto map = std::make_shared<ValueMap>();
            map->set("catName", Value(category->catName()));
            map->set("catData", getRangesWithRecords(inCategory));
            map->set("catID", Value(category->catID()));
            rows.push_back(Value(map));
        }
    }
    setRecords(Value::newList(std::move(rows)));
}

} // namespace vantrel
