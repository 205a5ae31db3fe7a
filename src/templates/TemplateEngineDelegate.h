#pragma once

#include "templates/BlockInfo.h"

#include <string>

namespace vantrel {

class TemplateEngine;

// Error codes of a processing run.
enum class TemplateErrorCode : int {
    BlockStartedAndEnded = 0, // a marker both began and ended a block
    BlockEndMismatch = 1,     // a block ended that is not the innermost one, or none is open
    InvalidMarker = 2,        // no handler for a marker name
    InvalidVariable = 3,      // an expression without a value
    MissingEndMarkers = 4,    // a block started without end names
    InvalidResumeRange = 5,   // a handler sent scanning outside the template
    BlocksLeftOpen = 6,       // the template ended inside blocks
    NoMatcher = 7,            // processing without a scanner
    LimitExceeded = 8,        // a run exceeded its loop, output or nesting budget
};

// An error of a processing run, as handed to the delegate.
struct TemplateError {
    std::string domain = "TemplateEngineErrorDomain";
    int code = 0;
    std::string description;
};

// Optional receiver of a run's progress and errors; every operation may be left out.
class TemplateEngineDelegate {
public:
    virtual ~TemplateEngineDelegate() = default;

    virtual void templateEngineBlockStarted(TemplateEngine&, const BlockInfo&) {}
    virtual void templateEngineBlockEnded(TemplateEngine&, const BlockInfo&) {}
    virtual void templateEngineFinishedProcessingTemplate(TemplateEngine&) {}
    virtual void templateEngineEncounteredError(TemplateEngine&, const TemplateError&,
                                                bool /*isContinuing*/) {}
};

} // namespace vantrel
