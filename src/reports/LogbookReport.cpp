/*
 * Groups all of the filter's records by day. Each day map gets an empty list for every one of
 * seven record types, and each record is appended to the list named by its type string.
 */
#include "LogbookReport.h"

#include "ReportObjects.h"

namespace vantrel {

LogbookReport::LogbookReport() {
    m_reportName = "Logbook by Time";
    m_reportDescription = "Shows a grid of your records arranged by time";
    m_templateBodyFile = "logbook";
}

void LogbookReport::loadRecords() {
    VTReport::loadRecords();
    static const char* const kTypes[] = {"Glucose", "Food", "Medication", "Exercise", "Note", "BP", "Weight"};
    const auto days = groupByDay(
        m_loaded,
        [](const std::string& dayname) {
            auto day = std::make_shared<ValueMap>();
            day->set("dayname", Value(dayname));
            for (const char* type : kTypes)
                day->set(type, Value::newList());
            return day;
        },
        [](ValueMap& day, const VTRecordPtr& r) {
            // A record whose type string is not one of the seven is dropped.
            if (const Value* list = day.find(r->typeString())) list->list()->push_back(recordValue(r));
        });
    setRecords(listOf(days));
}

} // namespace vantrel
