/*
 * Lays out the filter's records as a grid of days by categories. loadRecords keeps the categories
 * that records use, in the data manager's list order, and files each record into its day, its type
 * and its category column. prepVariables publishes those columns as heads, so it depends on
 * m_reportCatList having been filled by loadRecords.
 */
#include "LogbookCategoryReport.h"

#include "ReportObjects.h"

#include <set>

namespace vantrel {

LogbookCategoryReport::LogbookCategoryReport() {
    m_reportName = "Logbook by Category";
    m_reportDescription = "Shows a grid of your records arranged by category";
    m_templateBodyFile = "logbookbycat";
}

void LogbookCategoryReport::loadRecords() {
    VTReport::loadRecords();
    std::set<std::string> types;
    std::set<int> catIDs;
    for (const auto& r : m_loaded) {
        types.insert(r->typeString());
        catIDs.insert(r->catID());
    }
    m_reportCatList.clear();
    // Without a data manager no category is listed, so all records go into the Unfiled column
    // added below.
    if (dataManager())
        for (const auto& c : dataManager()->categoryList())
            if (catIDs.count(c->catID())) m_reportCatList.push_back(c);
    // Records whose categories are all unknown to the list (a damaged or foreign file) still need a
    // column to be shown in.
    if (m_reportCatList.empty() && !m_loaded.empty())
        m_reportCatList.push_back(std::make_shared<VTCategory>("Unfiled", 0, 0));

    // Types follow this fixed order, and only types that have records get a key in each day.
    std::vector<std::string> present;
    for (const auto& t : {"Glucose", "Food", "Medication", "Exercise", "Note", "BP", "Weight"})
        if (types.count(t)) present.push_back(t);
    // Every day map gets, for each present type, one empty list per column, even for types with no
    // records that day.
    const std::size_t columns = m_reportCatList.size();
    const auto days = groupByDay(
        m_loaded,
        [&](const std::string& dayname) {
            auto day = std::make_shared<ValueMap>();
            day->set("dayname", Value(dayname));
            for (const auto& type : present) {
                ValueList cells;
                for (std::size_t i = 0; i < columns; ++i)
                    cells.push_back(Value::newList());
                day->set(type, Value::newList(std::move(cells)));
            }
            return day;
        },
        [&](ValueMap& day, const VTRecordPtr& r) {
            // A record whose category has no column goes into the first column.
            std::size_t column = 0;
            for (std::size_t i = 0; i < columns; ++i)
                if (m_reportCatList[i]->catID() == r->catID()) {
                    column = i;
                    break;
                }
            const Value* cells = day.find(r->typeString());
            if (cells && column < cells->list()->size())
                (*cells->list())[column].list()->push_back(recordValue(r));
        });
    setRecords(listOf(days));
}

void LogbookCategoryReport::prepVariables() {
    VTReport::prepVariables();
    ValueList heads;
    for (const auto& c : m_reportCatList)
        heads.push_back(categoryValue(c));
    mutableVariables().set("categories", Value::newList(std::move(heads)));
}

} // namespace vantrel
