#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {

// One resolved socket address of a service.
struct ServiceAddress {
    std::string host; // numeric: dotted IPv4 or IPv6 text
    std::uint16_t port = 0;
    bool ipv4 = true;
};

// Multicast DNS service discovery: found, resolved and removed services of one type. Callbacks come
// from the browser's own thread; callers hand them on to the main thread.
class ServiceBrowser {
public:
    struct Callbacks {
        std::function<void(const std::string& name)> found;
        // Every address known so far, in the order they arrived.
        std::function<void(const std::string& name, const std::vector<ServiceAddress>& addresses)> resolved;
        std::function<void(const std::string& name)> removed;
        std::function<void(const std::string& error)> failed;
    };

    virtual ~ServiceBrowser() = default;
    // Starts browsing; found services are resolved with the given time-out. False (and `failed` called)
    // when browsing cannot start, for example without a running discovery daemon.
    virtual bool searchForServicesOfType(const std::string& type, const std::string& domain,
                                         double resolveTimeoutSeconds, Callbacks callbacks) = 0;
    virtual void stop() = 0;

    // The system's browser (avahi).
    static std::unique_ptr<ServiceBrowser> create();
};

} // namespace vantrel
