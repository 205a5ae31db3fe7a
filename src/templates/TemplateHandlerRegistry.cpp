/*
 * Keeps a process-wide table of named factories for filter and marker handlers, preloaded with
 * StandardFilters and StandardMarkers, and builds handlers from it by name. Registering a taken
 * name replaces its factory.
 */
#include "templates/TemplateHandlerRegistry.h"

#include "templates/StandardFilters.h"
#include "templates/StandardMarkers.h"

#include <map>
#include <mutex>

namespace vantrel {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, TemplateHandlerRegistry::FilterFactory> filters;
    std::map<std::string, TemplateHandlerRegistry::MarkerFactory> markers;

    Registry() {
        filters["StandardFilters"] = [] { return std::make_shared<StandardFilters>(); };
        // Marker factories take the engine, so each marker made by createMarker is bound to the
        // engine passed there.
        markers["StandardMarkers"] = [](TemplateEngine& engine) {
            return std::make_shared<StandardMarkers>(engine);
        };
    }
};

Registry& registry() {
    // A function-local static is built on first use, and C++ makes that first construction
    // thread-safe.
    static Registry instance;
    return instance;
}

} // namespace

void TemplateHandlerRegistry::registerFilterClass(const std::string& name, FilterFactory factory) {
    std::lock_guard lock(registry().mutex);
    registry().filters[name] = std::move(factory);
}

void TemplateHandlerRegistry::registerMarkerClass(const std::string& name, MarkerFactory factory) {
    std::lock_guard lock(registry().mutex);
    registry().markers[name] = std::move(factory);
}

std::shared_ptr<TemplateFilter> TemplateHandlerRegistry::createFilter(const std::string& name) {
    FilterFactory factory;
    {
        std::lock_guard lock(registry().mutex);
        auto it = registry().filters.find(name);
        if (it == registry().filters.end()) return nullptr;
        // The factory is copied so that it runs after the lock is released, letting a factory
        // register classes itself without deadlocking.
        factory = it->second;
    }
    // A factory registered empty yields null, the same as an unknown name.
    return factory ? factory() : nullptr;
}

std::shared_ptr<TemplateMarker> TemplateHandlerRegistry::createMarker(const std::string& name,
                                                                      TemplateEngine& engine) {
    MarkerFactory factory;
    {
        std::lock_guard lock(registry().mutex);
        auto it = registry().markers.find(name);
        if (it == registry().markers.end()) return nullptr;
        factory = it->second;
    }
    return factory ? factory(engine) : nullptr;
}

} // namespace vantrel
