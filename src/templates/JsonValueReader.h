#pragma once

#include "templates/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Template values from JSON text: objects become maps with their keys in file order, arrays lists,
// numbers integers or reals, true/false booleans; null is absent (an object's null entry is left
// out, an array's stays as an absent element so that indices keep their meaning).
class JsonValueReader {
public:
    static constexpr std::size_t kMaxDepth = 256;

    // The value, or none with a reason in *error.
    static std::optional<Value> parse(std::string_view json, std::string* error = nullptr);
};

} // namespace vantrel
