/*
 * Shared helpers for the template tests: a delegate that records each error and block event as
 * text, a factory for an engine with its matcher and an optional delegate, a render wrapper that
 * fails the test when a run returns nothing, and a builder for a list of texts.
 */
#pragma once

#include "templates/TemplateEngine.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::test {

// Records what the engine tells its delegate; errors as "code: message" lines.
class RecordingDelegate : public TemplateEngineDelegate {
public:
    std::vector<std::string> errors;
    // One flag per entry in errors, in the same order.
    std::vector<bool> continuing;
    // Block starts and ends as "start name" or "end name", then "finished", in the order reported.
    std::vector<std::string> events;

    void templateEngineBlockStarted(TemplateEngine&, const BlockInfo& block) override {
        events.push_back("start " + block.name);
    }
    void templateEngineBlockEnded(TemplateEngine&, const BlockInfo& block) override {
        events.push_back("end " + block.name);
    }
    void templateEngineFinishedProcessingTemplate(TemplateEngine&) override { events.push_back("finished"); }
    void templateEngineEncounteredError(TemplateEngine&, const TemplateError& error,
                                        bool isContinuing) override {
        // Every reported error must come from the engine's own error domain.
        EXPECT_EQ(error.domain, "TemplateEngineErrorDomain");
        errors.push_back(std::to_string(error.code) + ": " + error.description);
        continuing.push_back(isContinuing);
    }
};

// An engine with its matcher, as every caller sets it up.
inline std::unique_ptr<TemplateEngine> makeEngine(TemplateEngineDelegate* delegate = nullptr) {
    auto engine = TemplateEngine::templateEngine();
    // Without a matcher, processTemplate returns no text, as WithoutMatcherReturnsNothing shows.
    engine->setMatcher(TemplateMatcher::matcherWithTemplateEngine(*engine));
    engine->setDelegate(delegate);
    return engine;
}

inline std::string render(TemplateEngine& engine, std::string_view text, const ValueMap& vars = {}) {
    auto out = engine.processTemplate(text, vars);
    EXPECT_TRUE(out.has_value());
    return out.value_or("<none>");
}

// Builds a list Value holding each item as text, in the order given.
inline Value texts(std::initializer_list<const char*> items) {
    ValueList list;
    for (const char* item : items)
        list.emplace_back(item);
    return Value::newList(std::move(list));
}

} // namespace vantrel::test
