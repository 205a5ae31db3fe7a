/*
 * Holds the out-of-line SqlArg constructors and the trace-log text for each kind of argument.
 */
#include "SqlArg.h"

#include "JulianDay.h"

#include <fmt/format.h>

namespace vantrel {

// Binds as a real Julian day number; e.g. the 1970 epoch becomes 2440587.5.
SqlArg::SqlArg(Date d)
    : m_kind(Kind::Real)
    , m_value(julianDayFromDate(d)) {}

SqlArg::SqlArg(const char* s) {
    // A null pointer keeps the default Null kind, so it binds as NULL and not as empty text.
    if (s) {
        m_kind = Kind::Text;
        m_value = std::string(s);
    }
}

std::string SqlArg::description() const {
    switch (m_kind) {
    case Kind::Null:
        return "(null)";
    case Kind::Blob:
        return fmt::format("<{} bytes>", blob().size());
    case Kind::Real:
        return fmt::format("{}", real());
    case Kind::Integer:
        return fmt::format("{}", integer());
    case Kind::Text:
        return text();
    }
    return {};
}

} // namespace vantrel
