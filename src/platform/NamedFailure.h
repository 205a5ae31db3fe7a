#pragma once

#include <stdexcept>
#include <string>

namespace vantrel {

// The one exception of flows that stop at their first failure (opening a file, the sync, the CSV
// import). It is caught once, at the top of the flow, and shown as "name: reason".
struct NamedFailure : std::runtime_error {
    NamedFailure(std::string n, std::string r)
        : std::runtime_error(n + ": " + r)
        , name(std::move(n))
        , reason(std::move(r)) {}
    std::string name;
    std::string reason;
};

} // namespace vantrel
