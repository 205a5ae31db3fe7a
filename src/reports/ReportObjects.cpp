/*
 * Wraps records, categories, food items and the settings store as model objects whose properties
 * templates read by name. It also turns stored property values into template values. The free
 * functions build the Values that reports put into their variables. Each wrapper answers
 * valueForProperty by passing the wrapped object's PropertyValue through toValue, and RecordObject
 * first checks the report extension names. SettingsObject holds only a reference to the settings
 * store, so the store must outlive it.
 */
#include "ReportObjects.h"

#include "VTRecordReportExtensions.h"
#include "platform/Settings.h"
#include "templates/ValueMap.h"

#include <type_traits>

namespace vantrel {

// Maps each alternative of the property variant: the empty alternative becomes a null Value, and a
// food item or a list of food items becomes model objects through foodItemValue. Every other
// alternative goes straight to the Value constructor.
Value toValue(const PropertyValue& property) {
    return std::visit(
        [](const auto& v) -> Value {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return Value();
            else if constexpr (std::is_same_v<T, std::shared_ptr<VTFoodItem>>)
                return foodItemValue(v);
            else if constexpr (std::is_same_v<T, std::vector<std::shared_ptr<VTFoodItem>>>) {
                // A null item in the list becomes a null Value entry, so the list keeps its length
                // and positions.
                ValueList items;
                items.reserve(v.size());
                for (const auto& item : v)
                    items.push_back(foodItemValue(item));
                return Value::newList(std::move(items));
            } else
                return Value(v);
        },
        property);
}

Value recordValue(const VTRecordPtr& record) {
    // A null record gives a null Value instead of a wrapper around nothing; the category and food
    // item helpers below do the same.
    if (!record) return Value();
    return Value(ModelObjectPtr(std::make_shared<RecordObject>(record)));
}

Value recordListValue(const std::vector<VTRecordPtr>& records) {
    ValueList items;
    items.reserve(records.size());
    for (const auto& r : records)
        items.push_back(recordValue(r));
    return Value::newList(std::move(items));
}

Value categoryValue(const std::shared_ptr<VTCategory>& category) {
    if (!category) return Value();
    return Value(ModelObjectPtr(std::make_shared<CategoryObject>(category)));
}

Value foodItemValue(const VTFoodItemPtr& item) {
    if (!item) return Value();
    return Value(ModelObjectPtr(std::make_shared<FoodItemObject>(item)));
}

std::optional<Value> RecordObject::valueForProperty(std::string_view name) const {
    using X = VTRecordReportExtensions;
    // The extension names are checked before the record's own properties, so they win over a
    // stored property of the same name.
    if (name == "hour") return Value(X::hour(*m_record));
    if (name == "daysAgo") return Value(X::daysAgo(*m_record));
    if (name == "sortIndex") return Value(X::sortIndex(*m_record));
    if (name == "monthAndYearDate") return Value(X::monthAndYearDate(*m_record));
    // Year and month come back as a map, so a template reads them as monthAndYearComponents.year
    // and monthAndYearComponents.month.
    if (name == "monthAndYearComponents") {
        const auto ym = X::monthAndYearComponents(*m_record);
        auto map = std::make_shared<ValueMap>();
        map->set("year", Value(ym.year));
        map->set("month", Value(ym.month));
        return Value(map);
    }
    return toValue(m_record->propertyValue(name));
}

std::string RecordObject::description() const {
    return m_record->valueString();
}

std::optional<Value> CategoryObject::valueForProperty(std::string_view name) const {
    return toValue(m_category->propertyValue(name));
}

std::optional<Value> FoodItemObject::valueForProperty(std::string_view name) const {
    return toValue(m_item->propertyValue(name));
}

std::optional<Value> SettingsObject::valueForProperty(std::string_view name) const {
    // A key missing from the store gives a null Value rather than an empty optional, so templates
    // see it as null instead of an unknown property.
    const auto stored = m_settings.value(std::string(name));
    if (!stored) return Value();
    return std::visit(
        [](const auto& v) -> Value {
            using T = std::decay_t<decltype(v)>;
            // Floats are widened to double, and string lists become lists of text Values.
            if constexpr (std::is_same_v<T, float>)
                return Value(static_cast<double>(v));
            else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                ValueList items(v.begin(), v.end());
                return Value::newList(std::move(items));
            } else
                return Value(v);
        },
        *stored);
}

} // namespace vantrel
