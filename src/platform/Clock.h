#pragma once

#include "Date.h"

#include <memory>

namespace vantrel {

// The current moment. Every rule that depends on "now" asks Clock::instance(), so tests can move time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;

    static const Clock& instance();
    // Installs a clock for the whole process (tests); null restores the system clock.
    static void setInstance(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
public:
    Date now() const override;
};

class FakeClock final : public Clock {
public:
    explicit FakeClock(Date start)
        : m_now(start) {}
    Date now() const override { return m_now; }
    void set(Date d) { m_now = d; }
    void advance(double seconds) { m_now = m_now.addingSeconds(seconds); }

private:
    Date m_now;
};

} // namespace vantrel
