#pragma once

#include "templates/BlockInfo.h"
#include "templates/TemplateEngineDelegate.h"
#include "templates/TemplateFilter.h"
#include "templates/TemplateMarker.h"
#include "templates/TemplateMatcher.h"
#include "templates/TemplateRange.h"
#include "templates/Value.h"
#include "templates/ValueMap.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantrel {

// Where a variable path led: the value, the container that holds it and its key there.
struct VariableLookup {
    Value value;
    Value parent;
    std::string parentKey;
};

// Budgets of one run. A template is data, and no template may hang the program or exhaust its
// memory: past a budget the run stops with error 8 and returns its output so far.
struct ProcessingLimits {
    std::uint64_t maxLoopPasses = 10'000'000; // times a marker sends scanning back
    std::size_t maxOutputBytes = 256u << 20;  // length of the output text
    std::size_t maxOpenBlocks = 1000;         // depth of nested blocks
};

// Fills a template: copies its text, runs the markers ({% ... %}) through their handlers, writes
// the values of expressions ({{ ... }}) through the filters, and returns the result. Create one,
// give it a matcher (TemplateMatcher::matcherWithTemplateEngine), optionally a delegate, filters,
// markers and globals, then process templates. One thread at a time.
class TemplateEngine {
public:
    static std::unique_ptr<TemplateEngine> templateEngine();
    static std::string version() { return "1.0.0"; }

    // Loads one StandardMarkers and one StandardFilters.
    TemplateEngine();
    ~TemplateEngine();
    TemplateEngine(const TemplateEngine&) = delete;
    TemplateEngine& operator=(const TemplateEngine&) = delete;

    // Delimiters and literal marker names; a change takes effect at the next run.
    const std::string& markerStartDelimiter() const { return m_markerStartDelimiter; }
    const std::string& markerEndDelimiter() const { return m_markerEndDelimiter; }
    const std::string& expressionStartDelimiter() const { return m_expressionStartDelimiter; }
    const std::string& expressionEndDelimiter() const { return m_expressionEndDelimiter; }
    const std::string& filterDelimiter() const { return m_filterDelimiter; }
    const std::string& literalStartMarker() const { return m_literalStartMarker; }
    const std::string& literalEndMarker() const { return m_literalEndMarker; }
    void setMarkerStartDelimiter(std::string text) { m_markerStartDelimiter = std::move(text); }
    void setMarkerEndDelimiter(std::string text) { m_markerEndDelimiter = std::move(text); }
    void setExpressionStartDelimiter(std::string text) { m_expressionStartDelimiter = std::move(text); }
    void setExpressionEndDelimiter(std::string text) { m_expressionEndDelimiter = std::move(text); }
    void setFilterDelimiter(std::string text) { m_filterDelimiter = std::move(text); }
    void setLiteralStartMarker(std::string name) { m_literalStartMarker = std::move(name); }
    void setLiteralEndMarker(std::string name) { m_literalEndMarker = std::move(name); }

    TemplateMatcher* matcher() const { return m_matcher.get(); }
    void setMatcher(std::unique_ptr<TemplateMatcher> matcher);
    TemplateEngineDelegate* delegate() const { return m_delegate; }
    void setDelegate(TemplateEngineDelegate* delegate) { m_delegate = delegate; }
    const ProcessingLimits& processingLimits() const { return m_limits; }
    void setProcessingLimits(const ProcessingLimits& limits) { m_limits = limits; }

    // Registers the handler under each of its names not yet taken; the first handler keeps a name.
    void loadMarker(std::shared_ptr<TemplateMarker> marker);
    void loadFilter(std::shared_ptr<TemplateFilter> filter);

    // Globals: they survive from one run to the next.
    void setObject(Value object, std::string_view key);
    void addEntriesFromDictionary(const ValueMap& entries);
    Value objectForKey(std::string_view key) const;

    // The output, or none when no matcher is set.
    std::optional<std::string> processTemplate(std::string_view templateText, const ValueMap& variables);
    // Reads the file (encoding detected) and processes it; none when it cannot be read.
    std::optional<std::string> processTemplateInFileAtPath(const std::filesystem::path& path,
                                                           const ValueMap& variables);

    // Variable paths: names joined by ".".
    Value resolveVariable(std::string_view path) const;
    // The same without copying: the value where it is stored, or in holder when it was made on the
    // way (a list projection, an object property); null when there is none. Valid until the
    // variables or holder change.
    const Value* findVariable(std::string_view path, Value& holder) const;
    VariableLookup valueForVariable(std::string_view path) const;
    // Replaces the variable where it is visible, or stores it in the innermost block (always there
    // when forced); see the notes in the implementation.
    void setValue(Value value, std::string_view variable, bool forceCurrentStackFrame);
    ValueMap templateVariables() const { return *m_templateVariables; }

    // For marker handlers, during a run.
    TemplateRange remainingRange() const { return m_remainingRange; }
    const std::string& templateContents() const { return m_templateContents; }

private:
    bool outputOn() const { return m_outputDisabledCount == 0; }
    void reportError(TemplateErrorCode code, const std::string& message, bool continuing);
    void runLoop(std::string& output);
    void finishRun();
    void pushBlock(const MatchInfo& tag, std::vector<std::string> endNames);
    void popBlock();
    Value lookupPath(std::string_view path, VariableLookup* details) const;
    // The container that holds the first name of a path (blocks innermost first, the run's
    // variables, the globals), with the value found there; null when none holds it.
    const ValueMapPtr* containerOf(std::string_view first, const Value*& firstValue) const;

    std::string m_markerStartDelimiter = "{%";
    std::string m_markerEndDelimiter = "%}";
    std::string m_expressionStartDelimiter = "{{";
    std::string m_expressionEndDelimiter = "}}";
    std::string m_filterDelimiter = "|";
    std::string m_literalStartMarker = "literal";
    std::string m_literalEndMarker = "/literal";

    std::vector<BlockInfo> m_openBlocksStack;
    std::vector<BlockInfo> m_spareBlocks;               // closed blocks, kept for reuse with empty variables
    std::vector<const TemplateMarker*> m_blockHandlers; // the handler that opened each open block
    ValueMapPtr m_globals = std::make_shared<ValueMap>();
    std::unordered_map<std::string, std::shared_ptr<TemplateMarker>> m_markers;
    std::unordered_map<std::string, std::shared_ptr<TemplateFilter>> m_filters;
    std::vector<std::shared_ptr<TemplateMarker>> m_markerHandlers; // each registered handler once
    ValueMapPtr m_templateVariables = std::make_shared<ValueMap>();
    std::uint32_t m_outputDisabledCount = 0;
    std::size_t m_templateLength = 0;
    bool m_literal = false;
    TemplateRange m_remainingRange;
    std::string m_templateContents;
    std::unique_ptr<TemplateMatcher> m_matcher;
    TemplateEngineDelegate* m_delegate = nullptr;

    ProcessingLimits m_limits;
    std::uint64_t m_loopPasses = 0;
    bool m_processing = false;
};

} // namespace vantrel
