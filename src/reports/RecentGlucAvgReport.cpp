/*
 * Reports glucose statistics for the last 90, 60, 30 and 7 days from all glucose records, ignoring
 * the date and type filters, and estimates A1C from the 90-day readings. loadRecords sets m_a1c
 * and prepVariables publishes it, so they must run in that order.
 */
#include "RecentGlucAvgReport.h"

#include "VTRecordReportExtensions.h"
#include "platform/Settings.h"

namespace vantrel {

RecentGlucAvgReport::RecentGlucAvgReport() {
    m_reportName = "Recent Glucose Averages";
    m_reportDescription = "Shows your average glucose for the past 90 days";
    m_templateBodyFile = "recentavg";
    m_usesDateFilter = false;
    m_usesTypeFilter = false;
}

namespace {
std::vector<VTRecordPtr> within(const std::vector<VTRecordPtr>& records, int days) {
    std::vector<VTRecordPtr> out;
    for (const auto& r : records)
        if (VTRecordReportExtensions::daysAgo(*r) < days) out.push_back(r);
    return out;
}
} // namespace

void RecentGlucAvgReport::addStatsTo(ValueList& list, int days, const std::string& title) {
    auto row = statisticsRow(within(m_loaded, days));
    row->set("label", Value(title));
    list.push_back(Value(row));
}

void RecentGlucAvgReport::loadRecords() {
    // Uses a fixed type condition instead of filterSQLForType, since this report turns both
    // filters off.
    loadWith(std::string("Type='Glucose'"));
    ValueList rows;
    addStatsTo(rows, 90, "Last 90 days");
    addStatsTo(rows, 60, "Last 60 days");
    addStatsTo(rows, 30, "Last 30 days");
    addStatsTo(rows, 7, "Last 7 days");
    setRecords(Value::newList(std::move(rows)));

    m_a1c = 0;
    const auto recent = within(m_loaded, 90);
    // Needs at least 11 readings, otherwise m_a1c stays 0, which prepVariables treats as not
    // computed.
    if (recent.size() > 10) {
        double sum = 0;
        for (const auto& r : recent)
            sum += r->value();
        const double avg = sum / static_cast<double>(recent.size());
        const double mgdl = Settings::instance().getBool("mgdlUnits") ? avg : avg * 18.0;
        // For example, an average of 8.0 mmol/L becomes 144 mg/dL, and (144 + 77.3)/35.6 gives
        // about 6.2.
        m_a1c = (mgdl + 77.3) / 35.6;
    }
}

void RecentGlucAvgReport::prepVariables() {
    VTReport::prepVariables();
    if (m_a1c != 0) mutableVariables().set("a1c", Value(m_a1c));
}

} // namespace vantrel
