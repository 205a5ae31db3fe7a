#pragma once

#include "platform/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantrel {

using SqlBytes = std::vector<std::uint8_t>;

// One argument bound to a statement parameter. The C++ type of the argument decides how it is bound:
// bytes as a blob, a Date as its Julian day number, bool as 1/0, 32/64-bit integers as 64-bit
// integers, float/double as reals, text as text, and null (nullptr, nullopt) as NULL. Numbers of
// other widths (16-bit) are bound by their text form.
class SqlArg {
public:
    enum class Kind { Null, Blob, Real, Integer, Text };

    SqlArg() = default; // NULL
    SqlArg(std::nullptr_t) {}
    SqlArg(std::nullopt_t) {}
    SqlArg(const SqlBytes& b)
        : m_kind(Kind::Blob)
        , m_value(b) {}
    SqlArg(SqlBytes&& b)
        : m_kind(Kind::Blob)
        , m_value(std::move(b)) {}
    SqlArg(Date d);
    SqlArg(bool b)
        : m_kind(Kind::Integer)
        , m_value(std::int64_t(b ? 1 : 0)) {}
    SqlArg(char c)
        : m_kind(Kind::Integer)
        , m_value(std::int64_t(c ? 1 : 0)) {}
    SqlArg(std::int32_t i)
        : m_kind(Kind::Integer)
        , m_value(std::int64_t(i)) {}
    SqlArg(std::uint32_t i)
        : m_kind(Kind::Integer)
        , m_value(std::int64_t(i)) {}
    SqlArg(long i)
        : m_kind(Kind::Integer)
        , m_value(std::int64_t(i)) {}
    SqlArg(long long i)
        : m_kind(Kind::Integer)
        , m_value(std::int64_t(i)) {}
    SqlArg(std::int16_t i)
        : m_kind(Kind::Text)
        , m_value(std::to_string(i)) {}
    SqlArg(std::uint16_t i)
        : m_kind(Kind::Text)
        , m_value(std::to_string(i)) {}
    SqlArg(float f)
        : m_kind(Kind::Real)
        , m_value(double(f)) {}
    SqlArg(double d)
        : m_kind(Kind::Real)
        , m_value(d) {}
    SqlArg(const char* s);
    SqlArg(std::string_view s)
        : m_kind(Kind::Text)
        , m_value(std::string(s)) {}
    SqlArg(const std::string& s)
        : m_kind(Kind::Text)
        , m_value(s) {}
    SqlArg(std::string&& s)
        : m_kind(Kind::Text)
        , m_value(std::move(s)) {}
    template <class T>
    SqlArg(const std::optional<T>& o)
        : SqlArg(o ? SqlArg(*o) : SqlArg()) {}

    Kind kind() const { return m_kind; }
    const SqlBytes& blob() const { return std::get<SqlBytes>(m_value); }
    double real() const { return std::get<double>(m_value); }
    std::int64_t integer() const { return std::get<std::int64_t>(m_value); }
    const std::string& text() const { return std::get<std::string>(m_value); }

    // The argument as the trace log shows it.
    std::string description() const;

private:
    Kind m_kind = Kind::Null;
    std::variant<std::monostate, SqlBytes, double, std::int64_t, std::string> m_value;
};

using SqlArgs = std::vector<SqlArg>;

} // namespace vantrel
