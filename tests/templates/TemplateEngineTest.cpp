/*
 * Exercises the template engine's core through whole renders: errors sent to the delegate,
 * misbehaving marker handlers, block events, variable paths, scoping and block reuse, loop state,
 * globals, delimiter changes, handler name precedence, processing limits, file input and invalid
 * UTF-8. Person is a model object whose properties are read and set by name, and ScriptedMarker is
 * a "probe" marker whose behaviour each test supplies as a lambda that edits the MarkerContext.
 * Tests build an engine with test::makeEngine, render with test::render, and compare the text
 * together with what a RecordingDelegate collected.
 */
#include "TemplateTestSupport.h"
#include "templates/ModelObject.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// A model object with one writable and one read-only property.
class Person final : public ModelObject {
public:
    // The only writable property; "set person.name" changes this field through the shared pointer
    // the test keeps.
    std::string name = "Ada";
    // Unknown properties give nullopt, which is why "person.age" renders empty in
    // ResolvesVariablePaths.
    std::optional<Value> valueForProperty(std::string_view property) const override {
        if (property == "name") return Value(name);
        if (property == "id") return Value(42);
        return std::nullopt;
    }
    // Returns false for "id" and for non-text values, so "set person.id 7" leaves id at 42.
    bool setValueForProperty(std::string_view property, const Value& value) override {
        if (property != "name" || !value.text()) return false;
        name = *value.text();
        return true;
    }
    // This text is what a bare {{ person }} renders.
    std::string description() const override { return "Person(" + name + ")"; }
};

// A marker whose behaviour each test sets, to drive the engine's handling of the in/out values.
class ScriptedMarker final : public TemplateMarker {
public:
    using TemplateMarker::TemplateMarker;
    // When unset, the marker returns an empty Value and leaves the context unchanged.
    std::function<Value(MarkerContext&)> onTag;
    // Empty by default, so a block the probe starts has no end marker unless a test fills this in.
    std::vector<std::string> endNames;
    // Claims "/probe" as well, so its closing tag reaches the same handler.
    std::vector<std::string> markers() const override { return {"probe", "/probe"}; }
    std::vector<std::string> endMarkersForMarker(const std::string&) const override { return endNames; }
    Value markerEncountered(const std::string&, const std::vector<std::string>&, TemplateRange,
                            MarkerContext& context) override {
        return onTag ? onTag(context) : Value();
    }
};

// One error scenario: a label, the template, the expected output, the expected "code: message"
// lines and one continuing flag per error.
struct ErrorCase {
    const char* label;
    const char* text;
    const char* output;
    std::vector<std::string> errors;
    std::vector<bool> continuing;
};

TEST(TemplateEngine, ReportsErrorsByCodeAndMessage) {
    // The table shows that unknown markers are reported even inside a false if branch, while a
    // missing variable is reported only where output is on. A stray or mismatched closing tag
    // stops the run after the text so far, and blocks still open at the end are listed outermost
    // first, with singular or plural wording by count.
    const ErrorCase cases[] = {
        {"unknown marker, also with output off",
         "a{% nope %}{% if false %}{% nix %}{% /if %}b",
         "ab",
         {R"(2: "nope" is not a valid marker)", R"(2: "nix" is not a valid marker)"},
         {true, true}},
        {"missing variable only with output on",
         "a{{ x }}{% if false %}{{ y }}{% /if %}b",
         "ab",
         {R"(3: "x" is not a valid variable)"},
         {true}},
        {"closing tag without opener stops",
         "a{% /for %}b",
         "a",
         {R"(1: Marker "/for" reported that a non-existent block ended)"},
         {true}},
        {"closing the wrong block stops",
         "{% if yes %}a{% /comment %}b",
         "a",
         {R"(1: Marker "/comment" reported that a block ended, but current block was started by "if" marker)"},
         {true}},
        {"one block left open",
         "{% if yes %}a",
         "a",
         {"6: Finished processing template, but 1 block was left open (if)."},
         {true}},
        {"blocks left open",
         "{% section s %}{% comment %}x",
         "",
         {"6: Finished processing template, but 2 blocks were left open (section, comment)."},
         {true}},
    };
    // A fresh delegate and engine per case keep errors from piling up across cases.
    for (const auto& c : cases) {
        test::RecordingDelegate delegate;
        auto engine = test::makeEngine(&delegate);
        EXPECT_EQ(test::render(*engine, c.text), c.output) << c.label;
        EXPECT_EQ(delegate.errors, c.errors) << c.label;
        EXPECT_EQ(delegate.continuing, c.continuing) << c.label;
    }
}

TEST(TemplateEngine, ReportsMarkerHandlerMisbehaviour) {
    test::RecordingDelegate delegate;
    auto engine = test::makeEngine(&delegate);
    auto probe = std::make_shared<ScriptedMarker>(*engine);
    engine->loadMarker(probe);

    // A block both begun and ended is reported as a continuing error, and the returned "v" still
    // appears in the output.
    probe->onTag = [](MarkerContext& c) {
        c.blockStarted = c.blockEnded = true;
        return Value("v");
    };
    EXPECT_EQ(test::render(*engine, "a{% probe %}b"), "avb");
    // Starting a block with no end markers is reported; the new variable is dropped, so {{ dropped
    // }} is unknown, and the output is just "ab".
    probe->onTag = [](MarkerContext& c) {
        c.blockStarted = true;
        c.newVariables.emplace_back("dropped", Value(1));
        return Value("v");
    };
    EXPECT_EQ(test::render(*engine, "a{% probe %}b{{ dropped }}"), "ab");
    // Pushing the resume range one byte past the template is fatal: the run stops after "a" and
    // the error is marked not continuing.
    probe->onTag = [](MarkerContext& c) {
        c.nextRange = {c.nextRange.location, c.nextRange.length + 1};
        return Value();
    };
    EXPECT_EQ(test::render(*engine, "a{% probe %}b"), "a");
    EXPECT_EQ(
        delegate.errors,
        (std::vector<std::string>{
            R"(0: Marker "probe" reported that a block simultaneously began and ended)",
            R"(4: Marker "probe" started a block but did not supply any suitable end-markers)",
            R"(3: "dropped" is not a valid variable)",
            R"(5: Fatal Error: Marker handler "probe" specified an invalid range to resume processing from)"}));
    EXPECT_EQ(delegate.continuing, (std::vector<bool>{true, true, true, false}));
}

// With no matcher set, processTemplate returns no text and reports a fatal error, and the delegate
// never gets the finished event.
TEST(TemplateEngine, WithoutMatcherReturnsNothing) {
    test::RecordingDelegate delegate;
    auto engine = TemplateEngine::templateEngine();
    engine->setDelegate(&delegate);
    EXPECT_FALSE(engine->processTemplate("text", {}));
    EXPECT_EQ(delegate.errors, std::vector<std::string>{
                                   "7: Fatal Error: No matcher has been configured for the template engine"});
    EXPECT_TRUE(delegate.events.empty()); // no finish step
    EXPECT_EQ(TemplateEngine::version(), "1.0.0");
}

// Each pass of the outer for starts and ends the inner if afresh, and "finished" comes last.
TEST(TemplateEngine, TellsTheDelegateAboutBlocks) {
    test::RecordingDelegate delegate;
    auto engine = test::makeEngine(&delegate);
    test::render(*engine, "{% for 1 to 2 %}{% if yes %}x{% /if %}{% /for %}");
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"start for", "start if", "end if", "start if",
                                                         "end if", "end for", "finished"}));
}

// Paths go through model properties, nested maps and list indexes from 0; a property path on a
// list maps over its items, so people.name gives "(Ada, Ada)". A global set with setObject
// resolves like a run variable.
TEST(TemplateEngine, ResolvesVariablePaths) {
    auto engine = test::makeEngine();
    auto person = std::make_shared<Person>();
    ValueMap inner{{"deep", "D"}};
    ValueMap vars{{"person", Value(ModelObjectPtr(person))},
                  {"map", Value(std::make_shared<ValueMap>(inner))},
                  {"people", Value::newList({Value(ModelObjectPtr(person)), Value(ModelObjectPtr(person))})},
                  {"texts", test::texts({"a", "b", "c"})}};
    engine->setObject(Value("g"), "global");
    EXPECT_EQ(
        test::render(*engine,
                     "{{ person.name }} {{ person.id }} [{{ person.age }}] {{ map.deep }} {{ people.name }} "
                     "{{ people.1.name }} {{ texts.1 }} {{ global }} {{ person }}",
                     vars),
        "Ada 42 [] D (Ada, Ada) Ada b g Person(Ada)");
}

TEST(TemplateEngine, SetValueReplacesWhereFoundOrStoresInTheInnermostBlock) {
    test::RecordingDelegate delegate;
    auto engine = test::makeEngine(&delegate);
    auto person = std::make_shared<Person>();
    auto probe = std::make_shared<ScriptedMarker>(*engine);
    probe->endNames = {"/probe"};
    engine->loadMarker(probe);
    ValueMap vars{{"person", Value(ModelObjectPtr(person))}, {"texts", test::texts({"a", "b"})}};

    // Through "set": an object's writable property, a list element, a read-only property (ignored).
    EXPECT_EQ(test::render(*engine,
                           "{% set person.name Grace %}{% set texts.1 B %}{% set person.id 7 %}"
                           "{{ person.name }}{{ texts }}{{ person.id }}",
                           vars),
              "Grace(a, B)42");
    // The model object itself was changed, not a copy held by the run.
    EXPECT_EQ(person->name, "Grace");

    // Forced: a new block's own variables, visible only inside it.
    probe->onTag = [&](MarkerContext& c) {
        if (!c.currentBlockInfo) {
            c.blockStarted = true;
            c.newVariables.emplace_back("texts", Value("shadow"));
        } else {
            c.blockEnded = true;
        }
        return Value();
    };
    // Inside the probe block "texts" is the shadowing "shadow"; after it closes the caller's list
    // shows again.
    EXPECT_EQ(test::render(*engine, "{% probe %}{{ texts }}{% /probe %}{{ texts }}", vars), "shadow(a, b)");
    // The caller's map is never changed.
    EXPECT_EQ(vars.get("texts").textForm(), "(a, b)");
}

// Closed blocks are reused: a reused block starts without the variables of the one before it, and
// a block's variables that a delegate kept are left as they were.
TEST(TemplateEngine, ReusedBlocksStartEmptyAndKeptVariablesStayIntact) {
    // Keeps the vars pointer of every ended "section" block, so those maps outlive their blocks
    // and can be checked after the run.
    struct KeepingDelegate : test::RecordingDelegate {
        std::vector<ValueMapPtr> kept;
        void templateEngineBlockEnded(TemplateEngine& engine, const BlockInfo& block) override {
            RecordingDelegate::templateEngineBlockEnded(engine, block);
            if (block.name == "section") kept.push_back(block.vars);
        }
    } delegate;
    auto engine = test::makeEngine(&delegate);
    const ValueMap vars{{"list", test::texts({"a", "b", "c"})}};
    // On each pass y is set inside the if block, so it vanishes when the if ends and the next
    // pass's [{{ y }}] is empty; each of the three lookups reports y as unknown.
    EXPECT_EQ(test::render(*engine,
                           "{% for x in list %}[{{ y }}]{% if x %}{% set y v %}{{ y }}{% /if %}{% /for %}",
                           vars),
              "[]v[]v[]v");
    EXPECT_EQ(delegate.errors.size(), 3u); // "y" unknown at each pass
    // z from section one is not seen by section two or by the later if, and w is not seen after
    // section two, so all three lookups render empty and the output is "[][]".
    EXPECT_EQ(
        test::render(*engine,
                     "{% section one %}{% set z 5 %}{% /section %}{% section two %}[{{ z }}]{% set w 6 %}"
                     "{% /section %}{% if yes %}[{{ z }}{{ w }}]{% /if %}",
                     vars),
        "[][]");
    ASSERT_EQ(delegate.kept.size(), 2u);
    EXPECT_EQ(delegate.kept[0]->get("z").textForm(), "5");
    EXPECT_EQ(delegate.kept[1]->get("w").textForm(), "6");
    EXPECT_FALSE(delegate.kept[1]->contains("z"));
}

// A loop moves its "currentLoop" on at every pass; one taken by a handler during a pass keeps the
// index it had then.
TEST(TemplateEngine, TakenLoopStateKeepsItsPass) {
    auto engine = test::makeEngine();
    auto probe = std::make_shared<ScriptedMarker>(*engine);
    engine->loadMarker(probe);
    std::vector<Value> taken;
    // Takes the currentLoop value at each probe; only the first loop holds a probe, so three
    // values are taken.
    probe->onTag = [&](MarkerContext&) {
        taken.push_back(engine->resolveVariable("currentLoop"));
        return Value();
    };
    const ValueMap vars{{"list", test::texts({"a", "b", "c"})}};
    EXPECT_EQ(test::render(*engine,
                           "{% for x in list %}{% probe %}{{ currentLoop.currentIndex }}{{ x }}{% /for %}"
                           "{% for x in list reversed %}{{ currentLoop.currentIndex }}{{ x }}{% /for %}",
                           vars),
              "0a1b2c3c2b1a");
    ASSERT_EQ(taken.size(), 3u);
    // Each taken value keeps the index of its own pass (0, 1, 2) even though the loop moved on
    // afterwards.
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(taken[i].map()->get("currentIndex").textForm(), std::to_string(i));
    // A loop variable with a dot is stored under the whole name and moved on like any other.
    EXPECT_EQ(test::render(*engine, "{% for a.b in list %}{{ currentLoop.currentIndex }}{% /for %}", vars),
              "012");
}

TEST(TemplateEngine, RunsAreIndependentButGlobalsPersist) {
    auto engine = test::makeEngine();
    // Entries added this way are engine globals that persist across runs.
    engine->addEntriesFromDictionary(ValueMap{{"site", "Vantrel"}});
    EXPECT_EQ(test::render(*engine, "{% set site Other %}{{ site }}"), "Other");
    // "set" replaced the global where it was found, so the new value outlives the run.
    EXPECT_EQ(engine->objectForKey("site").textForm(), "Other"); // "set" found it among the globals
    EXPECT_EQ(test::render(*engine, "{% set local 1 %}{{ local }}"), "1");
    // A name set with no existing binding belongs only to that run.
    EXPECT_EQ(test::render(*engine, "[{{ local }}]"), "[]");

    // Delimiter changes take effect at the next run.
    engine->setMarkerStartDelimiter("<%");
    engine->setMarkerEndDelimiter("%>");
    // Under the new marker delimiters the old "{% ... %}" syntax is left as plain text.
    EXPECT_EQ(test::render(*engine, "<% if yes %>y<% /if %>{% if no %}"), "y{% if no %}");
    // The engine's own variables expose the delimiters now in use.
    EXPECT_EQ(test::render(*engine, "{{ engine.delimiters.markerStart }}"), "<%");
}

TEST(TemplateEngine, FirstLoadedHandlerKeepsItsNames) {
    auto engine = test::makeEngine();
    auto probe = std::make_shared<ScriptedMarker>(*engine);
    probe->onTag = [](MarkerContext&) { return Value("probe"); };
    engine->loadMarker(probe);
    // Claims "uppercase", which the engine's standard filter already answers to.
    class ShoutFilter final : public TemplateFilter {
    public:
        std::vector<std::string> filters() const override { return {"uppercase", "shout"}; }
        Value filterInvoked(const std::string&, const std::vector<std::string>&, const Value& v) override {
            return v.textForm() + "!";
        }
    };
    engine->loadFilter(std::make_shared<ShoutFilter>());
    // "HI" shows the first-loaded "uppercase" handler still answers that name; only the unclaimed
    // "shout" reaches ShoutFilter, giving "hi!".
    EXPECT_EQ(test::render(*engine, "{% probe %} {{ w | uppercase }} {{ w | shout }}", ValueMap{{"w", "hi"}}),
              "probe HI hi!");
}

TEST(TemplateEngine, StopsRunsThatExceedTheirBudget) {
    test::RecordingDelegate delegate;
    auto engine = test::makeEngine(&delegate);
    // Caps passes across all loops, output size and block depth for each run.
    engine->setProcessingLimits({.maxLoopPasses = 1000, .maxOutputBytes = 5000, .maxOpenBlocks = 50});

    // A loop close to the int64 limit is cut off at 1000 passes, and the run yields empty text,
    // without even "done".
    const auto loops = test::render(*engine, "{% for 1 to 9223372036854775806 %}{% /for %}done");
    EXPECT_EQ(loops, "");
    // Each pass adds 10 bytes, so output stops shortly after it passes 5000 bytes; the bounds
    // allow overshoot from the last write but not much more.
    const auto output = test::render(*engine, "{% for 1 to 999 %}0123456789{% /for %}");
    EXPECT_GT(output.size(), 5000u);
    EXPECT_LT(output.size(), 5100u);
    std::string nested;
    for (int i = 0; i < 60; ++i)
        nested += "{% if yes %}";
    // Sixty nested ifs pass the 50-block limit, so this run yields empty text.
    EXPECT_EQ(test::render(*engine, nested + "x"), "");
    EXPECT_EQ(delegate.errors,
              (std::vector<std::string>{
                  "8: Fatal Error: Template processing stopped after 1000 loop passes",
                  "8: Fatal Error: Template processing stopped: the output exceeds 5000 bytes",
                  "8: Fatal Error: Template processing stopped: more than 50 nested blocks"}));
    // The handlers were reset: the next run starts clean.
    delegate.errors.clear();
    // Counters and open blocks from the stopped runs do not carry over.
    EXPECT_EQ(test::render(*engine, "{% for 1 to 3 %}{{ currentLoop.currentIndex }}{% /for %}"), "123");
    EXPECT_TRUE(delegate.errors.empty());
}

TEST(TemplateEngine, ReadsTemplateFiles) {
    auto engine = test::makeEngine();
    EXPECT_FALSE(engine->processTemplateInFileAtPath("/nonexistent/template.html", {}));
    const auto path =
        std::filesystem::temp_directory_path() / ("vantrel-tpl-" + std::to_string(::getpid()) + ".html");
    // The file starts with the UTF-8 byte order mark; output "ok" shows it is not copied into the
    // result.
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF{{ a }}";
    EXPECT_EQ(engine->processTemplateInFileAtPath(path, ValueMap{{"a", "ok"}}), "ok");
    std::filesystem::remove(path);
}

TEST(TemplateEngine, SurvivesInvalidUtf8) {
    auto engine = test::makeEngine();
    // Bytes that are not valid UTF-8, outside tags and inside a block, are copied through
    // unchanged around the substituted values.
    const std::string text = "\xff\xfe{{ a }}\xc3{% if yes %}\xe2\x82{{ a }}{% /if %}\x80";
    EXPECT_EQ(test::render(*engine, text, ValueMap{{"a", "A"}}), "\xff\xfe"
                                                                 "A\xc3\xe2\x82"
                                                                 "A\x80");
}

} // namespace
