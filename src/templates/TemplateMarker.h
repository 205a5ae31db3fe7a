#pragma once

#include "templates/BlockInfo.h"
#include "templates/TemplateRange.h"
#include "templates/Value.h"

#include <string>
#include <utility>
#include <vector>

namespace vantrel {

class TemplateEngine;

// The in/out values of one marker call. The engine fills them in, the handler changes what it
// needs to, and the engine acts on the result.
struct MarkerContext {
    bool blockStarted = false;
    bool blockEnded = false;
    bool outputEnabled = true;
    TemplateRange nextRange;                     // where scanning resumes
    const BlockInfo* currentBlockInfo = nullptr; // innermost block, when this handler opened it
    std::vector<std::pair<std::string, Value>> newVariables;
};

// A handler of control tags ({% name args %}).
class TemplateMarker {
public:
    explicit TemplateMarker(TemplateEngine& engine)
        : m_engine(engine) {}
    virtual ~TemplateMarker() = default;
    TemplateMarker(const TemplateMarker&) = delete;
    TemplateMarker& operator=(const TemplateMarker&) = delete;

    // Tag names handled.
    virtual std::vector<std::string> markers() const = 0;
    // Tag names that may close a block opened by the named marker; empty when it opens none.
    virtual std::vector<std::string> endMarkersForMarker(const std::string& marker) const = 0;
    // Handles one tag; returns the marker's value (absent for none).
    virtual Value markerEncountered(const std::string& marker, const std::vector<std::string>& arguments,
                                    TemplateRange range, MarkerContext& context) = 0;
    // The run is over: forget its state.
    virtual void engineFinishedProcessingTemplate() {}

protected:
    TemplateEngine& engine() const { return m_engine; }

private:
    TemplateEngine& m_engine;
};

} // namespace vantrel
