#pragma once

#include "ServiceBrowser.h"

#include <memory>

namespace vantrel {

// ServiceBrowser on avahi-client's native API with its own threaded poll. Every avahi object is used
// on that poll's thread, or after the thread has stopped.
class AvahiServiceBrowser final : public ServiceBrowser {
public:
    AvahiServiceBrowser();
    ~AvahiServiceBrowser() override;
    AvahiServiceBrowser(const AvahiServiceBrowser&) = delete;
    AvahiServiceBrowser& operator=(const AvahiServiceBrowser&) = delete;

    bool searchForServicesOfType(const std::string& type, const std::string& domain,
                                 double resolveTimeoutSeconds, Callbacks callbacks) override;
    void stop() override;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace vantrel
