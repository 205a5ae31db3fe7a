#pragma once

#include "Desktop.h"

namespace vantrel {

// Opens addresses with xdg-open, without a shell and without waiting for the browser.
class XdgDesktop final : public Desktop {
public:
    bool canOpenURL(const std::string& url) const override;
    bool openURL(const std::string& url) override;
};

} // namespace vantrel
