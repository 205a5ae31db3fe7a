#pragma once

#include "templates/TemplateRange.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unicode/uversion.h>
#include <unordered_map>
#include <vector>

struct UText;

U_NAMESPACE_BEGIN
class RegexMatcher;
U_NAMESPACE_END

namespace vantrel {

class TemplateEngine;

// One tag found by the scanner.
struct MatchInfo {
    enum class Type { Marker, Expression };

    TemplateRange range; // the whole tag
    Type type = Type::Expression;
    std::string name;                  // first word of the content; empty when the content is empty
    std::vector<std::string> args;     // the remaining words
    std::optional<std::string> filter; // none when the tag has no filter
    std::vector<std::string> filterArgs;

    bool hasName() const { return !name.empty(); }
};

// The engine's scanner: finds the next tag with one regular expression over the template text and
// splits it into name, arguments, filter and filter arguments.
class TemplateMatcher {
public:
    static std::unique_ptr<TemplateMatcher> matcherWithTemplateEngine(TemplateEngine& engine);
    explicit TemplateMatcher(TemplateEngine& engine);
    ~TemplateMatcher();
    TemplateMatcher(const TemplateMatcher&) = delete;
    TemplateMatcher& operator=(const TemplateMatcher&) = delete;

    // Re-reads the delimiters and the template text from the engine and rebuilds the pattern.
    void engineSettingsChanged();
    // The first tag inside the range, or none.
    std::optional<MatchInfo> firstMarkerWithinRange(TemplateRange range);
    // The same without copying: the result stays valid until the next engineSettingsChanged().
    // The text does not change during a run, so each search result is remembered; loops that send
    // scanning back do not search again.
    const MatchInfo* findFirstMarker(TemplateRange range);
    // Splits a text into white-space separated arguments; quotes group words.
    std::vector<std::string> argumentsFromString(std::string_view text);

    // The combined scanner pattern for the given delimiters.
    static std::string patternForDelimiters(std::string_view markerStart, std::string_view markerEnd,
                                            std::string_view exprStart, std::string_view exprEnd,
                                            std::string_view filterDelimiter);
    const std::string& pattern() const { return m_pattern; }

private:
    std::optional<MatchInfo> search(TemplateRange range);
    MatchInfo matchInfoFromCurrentMatch();
    struct Occurrence {
        std::size_t from = 1; // the last search for the needle started here...
        std::size_t at = 0;   // ...and found it here (npos: nowhere); from > at means unused
    };
    std::size_t nextOccurrence(Occurrence& memo, const std::string& needle, std::size_t from);
    std::string groupText(int group);
    std::string filterPartWithoutColon(const std::string& filterPart);

    TemplateEngine& m_engine;
    std::string m_markerStart;
    std::string m_markerEnd;
    std::string m_exprStart;
    std::string m_exprEnd;
    std::string m_filterDelimiter;
    std::string m_templateString;
    std::string m_pattern;

    std::unique_ptr<icu::RegexMatcher> m_regexMatcher;
    std::unique_ptr<icu::RegexMatcher> m_argumentMatcher;
    std::unique_ptr<icu::RegexMatcher> m_colonMatcher;
    UText* m_text = nullptr;
    UText* m_scratchText = nullptr;

    std::unordered_map<std::size_t, std::optional<MatchInfo>> m_cache;
    Occurrence m_nextMarkerStart;
    Occurrence m_nextExprStart;
};

} // namespace vantrel
