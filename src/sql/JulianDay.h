#pragma once

#include "platform/Date.h"

namespace vantrel {

// Times are stored as Julian day numbers in UTC so that SQLite's date functions apply to them directly.
constexpr double kJulianDayOf1970 = 2440587.5;
constexpr double kSecondsPerDay = 86400.0;

constexpr double julianDayFromDate(Date d) {
    return d.secondsSince1970 / kSecondsPerDay + kJulianDayOf1970;
}
constexpr Date dateFromJulianDay(double jd) {
    return Date{(jd - kJulianDayOf1970) * kSecondsPerDay};
}

} // namespace vantrel
