#pragma once

#include <compare>

namespace vantrel {

// A point in time: seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    double secondsSince1970 = 0.0;

    static Date fromSeconds(double s) { return Date{s}; }
    static Date distantPast();   // 0001-01-01 00:00:00 UTC
    static Date distantFuture(); // 4001-01-01 00:00:00 UTC

    Date addingSeconds(double s) const { return Date{secondsSince1970 + s}; }
    double secondsSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }

    auto operator<=>(const Date&) const = default;
};

} // namespace vantrel
