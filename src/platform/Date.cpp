/*
 * Supplies fixed earliest and latest dates as seconds since 1970.
 */
#include "Date.h"

namespace vantrel {

Date Date::distantPast() {
    return Date{-62135596800.0};
}
Date Date::distantFuture() {
    return Date{64092211200.0};
}

} // namespace vantrel
