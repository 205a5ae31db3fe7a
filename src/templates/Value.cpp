/*
 * Implements the behaviour of the template engine's dynamic Value: typed accessors, the text
 * written to output, deep copying and identity. Container and object constructors leave the value
 * Absent when given a null pointer, so a List, Map or Object kind always holds a live pointer. The
 * text form recurses through lists and maps with a depth counter that caps nesting, and dates are
 * converted to calendar fields by pure integer arithmetic in UTC.
 */
#include "templates/Value.h"

#include "templates/ModelObject.h"
#include "templates/ValueMap.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vantrel {

namespace {

// Nested containers deeper than this are written as "..." so that a pathological tree can not
// exhaust the stack while being printed.
constexpr int kMaxTextDepth = 64;

// Empty shared pointers that the accessors can return by reference when the value is of another
// kind.
const ValueListPtr kNoList;
const ValueMapPtr kNoMap;
const ModelObjectPtr kNoObject;

void appendInteger(std::string& out, std::int64_t n) {
    char buf[24];
    // 24 bytes hold any int64, whose longest form is 20 characters with the sign.
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, res.ptr);
}

void appendReal(std::string& out, double d) {
    if (std::isnan(d)) {
        out += "nan";
        return;
    }
    if (std::isinf(d)) {
        out += d < 0 ? "-inf" : "inf";
        return;
    }
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, res.ptr);
}

// Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Moves the epoch to 0000-03-01 so the leap day ends each year; 146097 days make one 400-year
    // era. Trace for z = 0: z = 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, d 1, m 1, and
    // y = 1969 + 1 = 1970, giving 1970-01-01.
    z += 719468;
    // Subtracting 146096 first turns truncating division into floor division for negative days.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

void appendDate(std::string& out, Date date) {
    // Flooring makes fractional seconds round down, so -0.5 becomes -1, which is 23:59:59 of the
    // previous day.
    const double s = std::floor(date.secondsSince1970);
    // Beyond about ±300,000 years the calendar fields stop being meaningful; show the raw number.
    if (!std::isfinite(s) || std::fabs(s) > 1e13) {
        appendReal(out, date.secondsSince1970);
        return;
    }
    const auto total = static_cast<std::int64_t>(s);
    std::int64_t days = total / 86400;
    std::int64_t rest = total % 86400;
    // C++ remainder keeps the sign of the dividend; for total = -1 this gives days -1 and rest
    // 86399, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld +0000", static_cast<long long>(y),
                  m, d, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    out += buf;
}

} // namespace

// A null list keeps the monostate, so the value is Absent rather than a List without items.
Value::Value(ValueListPtr list) {
    if (list) m_data = std::move(list);
}

Value::Value(ValueMapPtr map) {
    if (map) m_data = std::move(map);
}

Value::Value(ModelObjectPtr object) {
    if (object) m_data = std::move(object);
}

Value Value::newList(ValueList items) {
    return Value(std::make_shared<ValueList>(std::move(items)));
}

Value Value::newMap() {
    return Value(std::make_shared<ValueMap>());
}

bool Value::isNumber() const {
    const Kind k = kind();
    return k == Kind::Integer || k == Kind::Real || k == Kind::Boolean;
}

const ValueListPtr& Value::list() const {
    const auto* p = std::get_if<ValueListPtr>(&m_data);
    return p ? *p : kNoList;
}

const ValueMapPtr& Value::map() const {
    const auto* p = std::get_if<ValueMapPtr>(&m_data);
    return p ? *p : kNoMap;
}

const ModelObjectPtr& Value::object() const {
    const auto* p = std::get_if<ModelObjectPtr>(&m_data);
    return p ? *p : kNoObject;
}

// Texts are not numbers here, so the text "5" yields false.
bool Value::isNonZeroNumber() const {
    switch (kind()) {
    case Kind::Integer:
        return *integer() != 0;
    case Kind::Real:
        return *real() != 0.0;
    case Kind::Boolean:
        return *boolean();
    default:
        return false;
    }
}

bool Value::hasIntegerReading() const {
    return isText() || isNumber();
}

std::string Value::textForm() const {
    // A text is returned directly without building a new string.
    if (const auto* t = text()) return *t;
    std::string out;
    appendTextForm(out, 0);
    return out;
}

void Value::appendTextForm(std::string& out) const {
    appendTextForm(out, 0);
}

void Value::appendTextForm(std::string& out, int depth) const {
    switch (kind()) {
    case Kind::Absent:
        return;
    case Kind::Text:
        out += *text();
        return;
    case Kind::Integer:
        appendInteger(out, *integer());
        return;
    case Kind::Real:
        appendReal(out, *real());
        return;
    case Kind::Boolean:
        out += *boolean() ? '1' : '0';
        return;
    case Kind::Date:
        appendDate(out, *date());
        return;
    case Kind::Object:
        out += object()->description();
        return;
    case Kind::List: {
        // The top container is at depth 0, so 64 levels of nesting are written before the cap
        // takes effect.
        if (depth >= kMaxTextDepth) {
            out += "(...)";
            return;
        }
        out += '(';
        bool first = true;
        for (const auto& item : *list()) {
            if (!first) out += ", ";
            first = false;
            item.appendTextForm(out, depth + 1);
        }
        out += ')';
        return;
    }
    case Kind::Map: {
        if (depth >= kMaxTextDepth) {
            out += "{...}";
            return;
        }
        out += '{';
        // Every entry, including the last, is followed by "; ", so a one-entry map prints as "{a =
        // 1; }".
        for (const auto& [key, item] : *map()) {
            out += key;
            out += " = ";
            item.appendTextForm(out, depth + 1);
            out += "; ";
        }
        out += '}';
        return;
    }
    }
}

// Only lists and maps get new containers; all other kinds are copied as the variant is, so an
// Object keeps its shared pointer.
Value Value::deepCopy() const {
    switch (kind()) {
    case Kind::List: {
        auto copy = std::make_shared<ValueList>();
        copy->reserve(list()->size());
        for (const auto& item : *list())
            copy->push_back(item.deepCopy());
        return Value(std::move(copy));
    }
    case Kind::Map:
        // Map copying is delegated to ValueMap::deepCopy.
        return Value(std::make_shared<ValueMap>(map()->deepCopy()));
    default:
        return *this;
    }
}

// Containers and objects count as the same only when they share a pointer, so two separately built
// lists with equal items are not the same. Scalars use variant equality: two Absent values are the
// same, and a NaN real is never the same as itself.
bool Value::isSameAs(const Value& other) const {
    if (kind() != other.kind()) return false;
    switch (kind()) {
    case Kind::List:
        return list() == other.list();
    case Kind::Map:
        return map() == other.map();
    case Kind::Object:
        return object() == other.object();
    default:
        return m_data == other.m_data;
    }
}

} // namespace vantrel
