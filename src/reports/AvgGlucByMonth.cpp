/*
 * Makes one statistics row per calendar month of the filter's glucose readings, labelled with the
 * month and year in the locale's "MMM y" pattern.
 */
#include "AvgGlucByMonth.h"

#include "VTRecordReportExtensions.h"
#include "platform/Locale.h"

namespace vantrel {

AvgGlucByMonth::AvgGlucByMonth() {
    m_reportName = "Average Glucose by Month";
    m_reportDescription = "Shows your average glucose by month";
    m_templateBodyFile = "avgbymonth";
}

void AvgGlucByMonth::loadRecords() {
    using X = VTRecordReportExtensions;
    loadWith(filterSQLForType("Glucose"));
    ValueList rows;
    std::optional<Date> previousMonth;
    for (const auto& r : m_loaded) {
        const Date month = X::monthAndYearDate(*r);
        // Only skips the month just handled, so a month becomes one row only if its records sit
        // next to each other in m_loaded.
        if (previousMonth && *previousMonth == month) continue;
        previousMonth = month;
        const int index = X::sortIndex(*r);
        // Collects the month by matching sortIndex across every loaded record, not by comparing
        // the month Date, which scans all records once for each new month.
        std::vector<VTRecordPtr> inMonth;
        for (const auto& other : m_loaded)
            if (X::sortIndex(*other) == index) inMonth.push_back(other);
        auto row = statisticsRow(inMonth);
        row->set("label", Value(Locale::instance().formatPattern(month, "MMM y")));
        rows.push_back(Value(row));
    }
    setRecords(Value::newList(std::move(rows)));
}

} // namespace vantrel
