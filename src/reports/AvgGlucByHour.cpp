/*
 * Sorts the filter's glucose readings into the 24 hours of the day. It makes a statistics row for
 * each hour that has readings and labels it with a time of day formatted by the locale. Hours with
 * no readings get no row, and the rows are built in hour order.
 */
#include "AvgGlucByHour.h"

#include "VTRecordReportExtensions.h"
#include "platform/Clock.h"
#include "platform/Locale.h"

namespace vantrel {

AvgGlucByHour::AvgGlucByHour() {
    m_reportName = "Average Glucose by Hour";
    m_reportDescription = "Shows your average glucose throughout the day";
    m_templateBodyFile = "avgbyhour";
}

void AvgGlucByHour::loadRecords() {
    loadWith(filterSQLForType("Glucose"));
    const Locale& locale = Locale::instance();
    // Hour names are written for a mid-January day, on which no time zone changes its clock.
    const int year = locale.components(Clock::instance().now()).year;
    // Indexed by the hour that VTRecordReportExtensions::hour reports, so that value must lie from
    // 0 to 23.
    std::vector<std::vector<VTRecordPtr>> byHour(24);
    for (const auto& r : m_loaded)
        byHour[static_cast<std::size_t>(VTRecordReportExtensions::hour(*r))].push_back(r);
    ValueList rows;
    for (int h = 0; h < 24; ++h) {
        const auto& inHour = byHour[static_cast<std::size_t>(h)];
        if (inHour.empty()) continue;
        auto row = statisticsRow(inHour);
        // Only the time part is shown, so the date itself does not matter. For h = 7 this is 7:00
        // on 15 January, shown in the locale's short time style. A failed conversion falls back to
        // a default Date.
        const Date at = locale.dateFromComponents(year, 1, 15, h).value_or(Date{});
        row->set("hourname", Value(locale.formatDate(at, Locale::Style::None, Locale::Style::Short)));
        rows.push_back(Value(row));
    }
    setRecords(Value::newList(std::move(rows)));
}

} // namespace vantrel
