#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

class Value;

// An object of the data model as templates see it: it answers named properties, and takes those
// that are writable. Records, categories, food items and the settings store are adapted to this by
// the reports layer, so the engine never needs to know them.
class ModelObject {
public:
    virtual ~ModelObject() = default;

    // The property's value; none when the object has no property of that name.
    virtual std::optional<Value> valueForProperty(std::string_view name) const = 0;
    // Stores a property; false when the property does not exist or is read-only.
    virtual bool setValueForProperty(std::string_view name, const Value& value);
    // Text form used when the object itself is written to the output.
    virtual std::string description() const;
};

} // namespace vantrel
