#pragma once

#include "platform/Date.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vantrel {

class ModelObject;
class Value;
class ValueMap;

using ValueList = std::vector<Value>;
using ValueListPtr = std::shared_ptr<ValueList>;
using ValueMapPtr = std::shared_ptr<ValueMap>;
using ModelObjectPtr = std::shared_ptr<ModelObject>;

// The dynamic value of the template engine. Lists, maps and model objects are held by shared
// pointer: copying a Value shares them, deepCopy() duplicates the containers.
class Value {
public:
    enum class Kind { Absent, Text, Integer, Real, Boolean, Date, List, Map, Object };

    Value() = default;
    Value(std::string text)
        : m_data(std::move(text)) {}
    Value(const char* text)
        : m_data(std::string(text)) {}
    Value(std::string_view text)
        : m_data(std::string(text)) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T number)
        : m_data(static_cast<std::int64_t>(number)) {}
    Value(double number)
        : m_data(number) {}
    Value(bool flag)
        : m_data(flag) {}
    Value(Date date)
        : m_data(date) {}
    Value(ValueListPtr list);
    Value(ValueMapPtr map);
    Value(ModelObjectPtr object);

    static Value newList(ValueList items = {});
    static Value newMap();

    Kind kind() const { return static_cast<Kind>(m_data.index()); }
    bool isAbsent() const { return kind() == Kind::Absent; }
    bool hasValue() const { return !isAbsent(); }
    bool isText() const { return kind() == Kind::Text; }
    bool isNumber() const; // integer, real or boolean

    // Accessors: null / zero when the value is of another kind.
    const std::string* text() const { return std::get_if<std::string>(&m_data); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&m_data); }
    const double* real() const { return std::get_if<double>(&m_data); }
    const bool* boolean() const { return std::get_if<bool>(&m_data); }
    const Date* date() const { return std::get_if<Date>(&m_data); }
    const ValueListPtr& list() const;
    const ValueMapPtr& map() const;
    const ModelObjectPtr& object() const;

    // A number (booleans included) that is not zero.
    bool isNonZeroNumber() const;
    // Texts and numbers have an integer reading; containers, dates and objects do not.
    bool hasIntegerReading() const;

    // The text written to the output: texts unchanged, integers in plain decimal, booleans 1 or 0,
    // reals in their shortest exact form, dates as "2024-01-31 08:05:00 +0000" (UTC), lists as
    // "(a, b)", maps as "{key = value; ...}".
    std::string textForm() const;
    void appendTextForm(std::string& out) const;

    // Maps and lists copied all the way down into new containers; texts copied; everything
    // else (numbers, dates, model objects) shared.
    Value deepCopy() const;

    // The very same value: the same container or object, or an equal scalar.
    bool isSameAs(const Value& other) const;

private:
    void appendTextForm(std::string& out, int depth) const;

    std::variant<std::monostate, std::string, std::int64_t, double, bool, Date, ValueListPtr, ValueMapPtr,
                 ModelObjectPtr>
        m_data;
};

} // namespace vantrel
