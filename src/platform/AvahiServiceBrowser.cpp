/*
 * Browses for services of one type and domain with avahi-client on its own threaded poll and
 * resolves each announcement to an address. searchForServicesOfType builds a State holding the
 * poll, client and browser. Browse events then keep a map of services by name, each with one
 * instance per (interface, protocol), and each instance runs at most one resolver bounded by a
 * timeout. Resolved addresses join the service's list without duplicates, and the whole list is
 * reported. found and removed fire when a service's first instance appears and when its last one
 * goes. stop halts the poll thread before anything is freed.
 */
#include "AvahiServiceBrowser.h"

#include "Log.h"

#include <algorithm>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>
#include <map>
#include <tuple>

namespace vantrel {

namespace {

// Declared ahead so Instance can point back at its service.
struct Service;

// One announcement of a service: a (network interface, protocol) pair, resolved on its own.
struct Instance {
    // Raw back pointers; the State and the Service own the instance through their maps. The
    // instance is the userdata of its resolver and timeout.
    AvahiServiceBrowser::State* state = nullptr;
    Service* service = nullptr;
    AvahiIfIndex interface = AVAHI_IF_UNSPEC;
    AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
    // Set together while resolving; endResolving clears both.
    AvahiServiceResolver* resolver = nullptr;
    AvahiTimeout* timeout = nullptr;
};

struct Service {
    std::string name;
    // Keyed per pair, so the same service seen over IPv4 and IPv6 or on several interfaces
    // resolves separately.
    std::map<std::pair<AvahiIfIndex, AvahiProtocol>, std::unique_ptr<Instance>> instances;
    // Every address resolved for the service, unique by host and port.
    std::vector<ServiceAddress> addresses;
};

} // namespace

// Reached from the C callbacks through a raw pointer, so it lives behind a unique_ptr at a fixed
// address.
struct AvahiServiceBrowser::State {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    ::AvahiServiceBrowser* browser = nullptr;
    Callbacks callbacks;
    std::string type;
    std::string domain;
    // Replaced by the caller's timeout in searchForServicesOfType.
    int resolveTimeoutMs = 10000;
    std::map<std::string, std::unique_ptr<Service>> services;

    const AvahiPoll* api() { return avahi_threaded_poll_get(poll); }

    // Nulling both pointers makes a second call harmless and lets a later announcement start a new
    // resolve.
    void endResolving(Instance& instance) {
        if (instance.resolver) avahi_service_resolver_free(instance.resolver);
        instance.resolver = nullptr;
        if (instance.timeout) api()->timeout_free(instance.timeout);
        instance.timeout = nullptr;
    }

    void fail(const std::string& error) {
        Log::warnf("Service discovery failed: {}", error);
        if (callbacks.failed) callbacks.failed(error);
    }

    // Frees in reverse order of creation: resolvers and timeouts, then browser, client and poll.
    void freeAll() {
        for (auto& [name, service] : services)
            for (auto& [key, instance] : service->instances)
                endResolving(*instance);
        services.clear();
        if (browser) avahi_service_browser_free(browser);
        browser = nullptr;
        if (client) avahi_client_free(client);
        client = nullptr;
        if (poll) avahi_threaded_poll_free(poll);
        poll = nullptr;
    }
};

namespace {

// Runs on the poll thread; addresses found so far stay, and no callback fires.
void onResolveTimeout(AvahiTimeout*, void* userdata) {
    auto* instance = static_cast<Instance*>(userdata);
    Log::infof("Resolving net service {} timed out", instance->service->name);
    instance->state->endResolving(*instance);
}

void onResolveEvent(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                    const char* name, const char*, const char*, const char*, const AvahiAddress* address,
                    uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* userdata) {
    auto* instance = static_cast<Instance*>(userdata);
    auto* state = instance->state;
    Service& service = *instance->service;
    // A failed resolve only logs and ends; the service stays listed.
    if (event != AVAHI_RESOLVER_FOUND || !address) {
        Log::infof("Could not resolve net service {}: {}", name ? name : "",
                   avahi_strerror(avahi_client_errno(state->client)));
        state->endResolving(*instance);
        return;
    }
    char text[AVAHI_ADDRESS_STR_MAX] = {};
    avahi_address_snprint(text, sizeof text, address);
    // The flag is true for IPv4 addresses.
    ServiceAddress found{text, port, address->proto == AVAHI_PROTO_INET};
    // Host and port decide duplicates; a repeat still fires resolved with the unchanged list.
    const bool known = std::any_of(service.addresses.begin(), service.addresses.end(), [&](const auto& a) {
        return a.host == found.host && a.port == found.port;
    });
    if (!known) service.addresses.push_back(found);
    state->endResolving(*instance);
    // Fired after endResolving, so the instance is idle when the callback runs.
    if (state->callbacks.resolved) state->callbacks.resolved(service.name, service.addresses);
}

void onBrowseEvent(::AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                   AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                   AvahiLookupResultFlags, void* userdata) {
    auto* state = static_cast<AvahiServiceBrowser::State*>(userdata);
    switch (event) {
    case AVAHI_BROWSER_NEW: {
        // operator[] creates an empty slot, so found fires only the first time a name is seen.
        auto& slot = state->services[name];
        const bool isNew = !slot;
        if (isNew) {
            slot = std::make_unique<Service>();
            slot->name = name;
        }
        auto& instance = slot->instances[{interface, protocol}];
        if (!instance) {
            instance = std::make_unique<Instance>();
            instance->state = state;
            instance->service = slot.get();
            instance->interface = interface;
            instance->protocol = protocol;
        }
        if (isNew && state->callbacks.found) state->callbacks.found(name);
        // Skipped while a resolve is running; once ended, a repeated announcement resolves again.
        if (!instance->resolver) {
            // Ask for the address family the announcement came over; IPv4 ones come first that way.
            instance->resolver =
                avahi_service_resolver_new(state->client, interface, protocol, name, type, domain, protocol,
                                           AvahiLookupFlags(0), onResolveEvent, instance.get());
            // Without a resolver, no timeout is armed.
            if (!instance->resolver) {
                Log::infof("Could not resolve net service {}: {}", name,
                           avahi_strerror(avahi_client_errno(state->client)));
                break;
            }
            timeval until{};
            // The deadline is now plus resolveTimeoutMs.
            avahi_elapse_time(&until, static_cast<unsigned>(state->resolveTimeoutMs), 0);
            instance->timeout =
                state->api()->timeout_new(state->api(), &until, onResolveTimeout, instance.get());
        }
        break;
    }
    case AVAHI_BROWSER_REMOVE: {
        auto it = state->services.find(name);
        if (it == state->services.end()) break;
        auto& instances = it->second->instances;
        // Only the announced pair goes; the service and its removed callback follow only when no
        // pair remains.
        if (auto found = instances.find({interface, protocol}); found != instances.end()) {
            state->endResolving(*found->second);
            instances.erase(found);
        }
        if (instances.empty()) {
            state->services.erase(it);
            if (state->callbacks.removed) state->callbacks.removed(name);
        }
        break;
    }
    case AVAHI_BROWSER_FAILURE:
        state->fail(avahi_strerror(avahi_client_errno(state->client)));
        break;
    // These events need no action.
    case AVAHI_BROWSER_ALL_FOR_NOW:
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
        break;
    }
}

// Only client failure is reported.
void onClientEvent(AvahiClient* client, AvahiClientState clientState, void* userdata) {
    auto* state = static_cast<AvahiServiceBrowser::State*>(userdata);
    if (clientState == AVAHI_CLIENT_FAILURE) state->fail(avahi_strerror(avahi_client_errno(client)));
}

} // namespace

AvahiServiceBrowser::AvahiServiceBrowser() = default;

AvahiServiceBrowser::~AvahiServiceBrowser() {
    stop();
}

bool AvahiServiceBrowser::searchForServicesOfType(const std::string& type, const std::string& domain,
                                                  double resolveTimeoutSeconds, Callbacks callbacks) {
    // A new search ends any previous one first.
    stop();
    m_state = std::make_unique<State>();
    State& state = *m_state;
    state.callbacks = std::move(callbacks);
    state.type = type;
    state.domain = domain;
    // Example: 2.5 seconds becomes 2500 ms.
    state.resolveTimeoutMs = static_cast<int>(resolveTimeoutSeconds * 1000);
    state.poll = avahi_threaded_poll_new();
    // The failure callback runs on the caller's thread before the state is dropped.
    if (!state.poll) {
        state.fail("Out of memory");
        m_state.reset();
        return false;
    }
    int error = 0;
    state.client = avahi_client_new(state.api(), AvahiClientFlags(0), onClientEvent, &state, &error);
    if (!state.client) {
        state.fail(avahi_strerror(error));
        state.freeAll();
        m_state.reset();
        return false;
    }
    state.browser =
        avahi_service_browser_new(state.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, state.type.c_str(),
                                  state.domain.c_str(), AvahiLookupFlags(0), onBrowseEvent, &state);
    // The poll starts last, so no callback runs before the browser is stored; if starting fails,
    // everything is freed.
    if (!state.browser || avahi_threaded_poll_start(state.poll) < 0) {
        state.fail(avahi_strerror(avahi_client_errno(state.client)));
        state.freeAll();
        m_state.reset();
        return false;
    }
    return true;
}

void AvahiServiceBrowser::stop() {
    if (!m_state) return;
    // Stopping the poll first keeps callbacks from running while freeing; the call does nothing
    // when nothing is running.
    if (m_state->poll) avahi_threaded_poll_stop(m_state->poll);
    m_state->freeAll();
    m_state.reset();
}

std::unique_ptr<ServiceBrowser> ServiceBrowser::create() {
    return std::make_unique<AvahiServiceBrowser>();
}

} // namespace vantrel
