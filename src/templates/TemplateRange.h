#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace vantrel {

// A position and length in the template text (byte offsets into its UTF-8).
struct TemplateRange {
    // The position that means "not found": scanning has ended.
    static constexpr std::size_t kNotFound =
        static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());

    std::size_t location = 0;
    std::size_t length = 0;

    std::size_t end() const { return location + length; }
    bool operator==(const TemplateRange&) const = default;
};

} // namespace vantrel
