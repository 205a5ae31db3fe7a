/*
 * Wraps store objects and the settings store as ModelObject values so report templates can be
 * rendered in tests. StoreObject holds a shared pointer to a record, category or food item and
 * answers a property lookup by asking the item for its PropertyValue, then converting that variant
 * with valueOfProperty; an absent result becomes nullopt. Food items inside a property become
 * nested StoreObjects, one per element for lists. PrefsObject answers lookups from
 * Settings::instance(), and the helper functions wrap an item or a map in a Value.
 */
#pragma once

// Template values of records, food items, categories and the settings store, for rendering report
// pages in tests before and apart from the report classes.
#include "platform/Settings.h"
#include "store/VTCategory.h"
#include "store/VTFoodItem.h"
#include "store/VTRecord.h"
#include "templates/ModelObject.h"
#include "templates/Value.h"
#include "templates/ValueMap.h"

#include <memory>
#include <string>
#include <utility>

namespace vantrel::test {

// Declared ahead of StoreObject, which calls it, and defined inline further down.
Value valueOfProperty(const PropertyValue& property);

template <class T> class StoreObject : public ModelObject {
public:
    explicit StoreObject(std::shared_ptr<T> item)
        : m_item(std::move(item)) {}
    // Turns an absent Value into nullopt, so the caller sees no value rather than a Value that
    // holds nothing.
    std::optional<Value> valueForProperty(std::string_view name) const override {
        Value v = valueOfProperty(m_item->propertyValue(name));
        if (v.isAbsent()) return std::nullopt;
        return v;
    }

private:
    std::shared_ptr<T> m_item;
};

inline Value valueOfProperty(const PropertyValue& property) {
    struct Visitor {
        Value operator()(std::monostate) const { return {}; }
        Value operator()(const std::string& s) const { return s; }
        Value operator()(std::int64_t i) const { return i; }
        Value operator()(double d) const { return d; }
        Value operator()(bool b) const { return b; }
        Value operator()(Date d) const { return d; }
        Value operator()(const std::shared_ptr<VTFoodItem>& f) const {
            // A null food pointer gives a default Value rather than an object wrapping null.
            if (!f) return {};
            return Value(ModelObjectPtr(std::make_shared<StoreObject<VTFoodItem>>(f)));
        }
        Value operator()(const std::vector<std::shared_ptr<VTFoodItem>>& foods) const {
            ValueList list;
            for (const auto& f : foods)
                list.push_back((*this)(f));
            return Value::newList(std::move(list));
        }
    };
    return std::visit(Visitor{}, property);
}

inline Value recordValue(std::shared_ptr<VTRecord> record) {
    return Value(ModelObjectPtr(std::make_shared<StoreObject<VTRecord>>(std::move(record))));
}

inline Value categoryValue(std::shared_ptr<VTCategory> category) {
    return Value(ModelObjectPtr(std::make_shared<StoreObject<VTCategory>>(std::move(category))));
}

inline Value foodValue(std::shared_ptr<VTFoodItem> food) {
    return Value(ModelObjectPtr(std::make_shared<StoreObject<VTFoodItem>>(std::move(food))));
}

// The settings store by key.
class PrefsObject : public ModelObject {
public:
    // A key the store does not hold gives nullopt. Otherwise the stored variant is converted by
    // type: a float is widened to double, a string list becomes a Value list of its elements, and
    // any other type goes straight into a Value.
    std::optional<Value> valueForProperty(std::string_view name) const override {
        const auto v = Settings::instance().value(std::string(name));
        if (!v) return std::nullopt;
        return std::visit(
            [](const auto& x) -> Value {
                using X = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<X, float>)
                    return static_cast<double>(x);
                else if constexpr (std::is_same_v<X, std::vector<std::string>>) {
                    ValueList list(x.begin(), x.end());
                    return Value::newList(std::move(list));
                } else
                    return Value(x);
            },
            *v);
    }
};

inline Value mapValue(ValueMap map) {
    return Value(std::make_shared<ValueMap>(std::move(map)));
}

} // namespace vantrel::test
