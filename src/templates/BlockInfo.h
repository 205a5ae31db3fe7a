#pragma once

#include "templates/TemplateRange.h"
#include "templates/ValueMap.h"

#include <memory>
#include <string>
#include <vector>

namespace vantrel {

// A block opened by a marker and not yet closed.
struct BlockInfo {
    std::string name;                                // the marker that opened it
    std::vector<std::string> endNames;               // tag names that may close it
    std::vector<std::string> args;                   // the opening marker's arguments
    TemplateRange startMarkerRange;                  // the opening tag
    ValueMapPtr vars = std::make_shared<ValueMap>(); // the block's own variables
};

} // namespace vantrel
