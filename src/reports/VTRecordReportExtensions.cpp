/*
 * Derives the hour, the age in days and year-month keys of a record's time, through the shared
 * locale and clock.
 */
#include "VTRecordReportExtensions.h"

#include "platform/Clock.h"
#include "platform/Locale.h"

#include <cmath>

namespace vantrel {

int VTRecordReportExtensions::hour(const VTRecord& record) {
    return Locale::instance().components(timeOf(record)).hour;
}

std::int64_t VTRecordReportExtensions::daysAgo(const VTRecord& record) {
    const double seconds = Clock::instance().now().secondsSince(timeOf(record));
    // Example: a record 1.9 days before now gives 1; a record 0.5 days ahead gives -0.5, which
    // truncates to 0.
    return static_cast<std::int64_t>(std::trunc(seconds / 86400.0));
}

VTRecordReportExtensions::YearMonth VTRecordReportExtensions::monthAndYearComponents(const VTRecord& record) {
    const auto c = Locale::instance().components(timeOf(record));
    return {c.year, c.month};
}

Date VTRecordReportExtensions::monthAndYearDate(const VTRecord& record) {
    const auto ym = monthAndYearComponents(record);
    return Locale::instance().dateFromComponents(ym.year, ym.month, 1).value_or(Date{});
}

int VTRecordReportExtensions::sortIndex(const VTRecord& record) {
    const auto ym = monthAndYearComponents(record);
    // Months run 1-12, so the keys sort in time order: March 2026 is 202603, which comes before
    // 202612.
    return ym.year * 100 + ym.month;
}

} // namespace vantrel
