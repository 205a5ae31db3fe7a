/*
 * Holds the process-wide clock, a SystemClock until setInstance swaps it, and reads system time as
 * fractional seconds.
 */
#include "Clock.h"

#include <chrono>

namespace vantrel {

namespace {
std::shared_ptr<Clock>& installed() {
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}
} // namespace

const Clock& Clock::instance() {
    return *installed();
}

void Clock::setInstance(std::shared_ptr<Clock> clock) {
    installed() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

Date SystemClock::now() const {
    using namespace std::chrono;
    auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Microseconds divided by 1e6: 1500000 us becomes 1.5 seconds.
    return Date{static_cast<double>(us) / 1e6};
}

} // namespace vantrel
