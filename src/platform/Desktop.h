#pragma once

#include <memory>
#include <string>

namespace vantrel {

// Opening an address in the desktop's handler (the web browser). Only http and https addresses are
// ever handed on.
class Desktop {
public:
    virtual ~Desktop() = default;
    // Whether some application would open the address.
    virtual bool canOpenURL(const std::string& url) const = 0;
    // False when the address was refused or could not be handed over.
    virtual bool openURL(const std::string& url) = 0;

    // True for an absolute http: or https: address (scheme in any case) with a host and without
    // blanks or control characters.
    static bool isWebAddress(const std::string& url);

    static Desktop& instance();
    // Installs the process's desktop (tests); null restores xdg-open.
    static void setInstance(std::shared_ptr<Desktop> desktop);
};

} // namespace vantrel
