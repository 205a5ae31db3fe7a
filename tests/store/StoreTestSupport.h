#pragma once

#include "store/VTDataManager.h"
#include "support/TestEnvironment.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace vantrel::test {

// Runs the test body in a fixed time zone, so that local-time conversions have known answers.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) m_old = old, m_had = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

// Runs a shell command line; gives its exit status.
inline int runShell(const std::string& command) {
    return std::system(command.c_str());
}

} // namespace vantrel::test
