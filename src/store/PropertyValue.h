#pragma once

#include "platform/Date.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vantrel {

class VTFoodItem;

// A property of a record, category or food item, read by its name. The reports layer turns it into a
// template value; monostate means the object has no such property or the value is absent.
using PropertyValue = std::variant<std::monostate, std::string, std::int64_t, double, bool, Date,
                                   std::shared_ptr<VTFoodItem>, std::vector<std::shared_ptr<VTFoodItem>>>;

} // namespace vantrel
