#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vantrel {

class TemplateEngine;
class TemplateFilter;
class TemplateMarker;

// Named handler classes that a template may load with {% load Name %}. "StandardMarkers" and
// "StandardFilters" are always known; other layers register theirs at start-up.
class TemplateHandlerRegistry {
public:
    using FilterFactory = std::function<std::shared_ptr<TemplateFilter>()>;
    using MarkerFactory = std::function<std::shared_ptr<TemplateMarker>(TemplateEngine&)>;

    static void registerFilterClass(const std::string& name, FilterFactory factory);
    static void registerMarkerClass(const std::string& name, MarkerFactory factory);
    // A new handler of the named class; null when the name is unknown or of the other kind.
    static std::shared_ptr<TemplateFilter> createFilter(const std::string& name);
    static std::shared_ptr<TemplateMarker> createMarker(const std::string& name, TemplateEngine& engine);
};

} // namespace vantrel
