#pragma once

#include "templates/Value.h"

#include <string>
#include <vector>

namespace vantrel {

// A handler of value filters ({{ value | name args }}).
class TemplateFilter {
public:
    virtual ~TemplateFilter() = default;

    virtual std::vector<std::string> filters() const = 0;
    virtual Value filterInvoked(const std::string& filter, const std::vector<std::string>& arguments,
                                const Value& value) = 0;
};

} // namespace vantrel
