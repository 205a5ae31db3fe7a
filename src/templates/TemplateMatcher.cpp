#include "templates/TemplateMatcher.h"

#include "platform/Log.h"
#include "templates/TemplateEngine.h"

#include <algorithm>
#include <unicode/regex.h>
#include <unicode/utext.h>

namespace vantrel {

namespace {

// One tag kind: start delimiter, content, optional filter part, end delimiter.
// The optional white space inside a tag is blanks only: a tag lies within one line, so a line end
// (\n, \r, NEL, LS, PS) never belongs to one.
constexpr std::string_view kPartFormat =
    R"re((\Q%1\E)(?:[^\S\n\r\x{85}\x{2028}\x{2029}]+)?(.*?)(?:(?:[^\S\n\r\x{85}\x{2028}\x{2029}]+)?\Q%2\E(?:[^\S\n\r\x{85}\x{2028}\x{2029}]+)?(.*?))?(?:[^\S\n\r\x{85}\x{2028}\x{2029}]+)?\Q%3\E)re";
// A double-quoted argument, a single-quoted one, or a run of non-white-space.
constexpr std::string_view kArgumentPattern = R"re("(.*?)(?<!\\)"|'(.*?)(?<!\\)'|(\S+))re";
// The filter name and a colon right after it ("name: x" is "name x").
constexpr std::string_view kColonPattern = R"re(([^\s:]*)(?:\s+)?:(?:\s+)?)re";

// Budget of one search in ICU time units (about ten thousand match steps each): generous for any
// real template, but it stops a pathological line from hanging the scanner.
constexpr std::int32_t kBaseTimeLimit = 400;

// Text for inside \Q...\E: an "\E" in a delimiter would end the quoting early, so it is split out.
std::string quoted(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find("\\E", pos);
        if (hit == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, hit - pos));
        out.append("\\E\\\\E\\Q");
        pos = hit + 2;
    }
}

std::string partPattern(std::string_view start, std::string_view filter, std::string_view end) {
    std::string part(kPartFormat);
    auto fill = [&part](std::string_view slot, const std::string& text) {
        const std::size_t at = part.find(slot);
        part.replace(at, slot.size(), text);
    };
    fill("%1", quoted(start));
    fill("%2", quoted(filter));
    fill("%3", quoted(end));
    // Empty start and end delimiters would match the empty text everywhere, so scanning could never
    // advance: such a tag kind is switched off. An empty filter delimiter means "no filters".
    if (start.empty() && end.empty()) part.insert(0, "(?!)");
    if (filter.empty()) part.insert(part.find("(?:(?:[^") + 3, "(?!)");
    return part;
}

std::unique_ptr<icu::RegexMatcher> compileMatcher(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    const auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    // This constructor makes the matcher own its compiled pattern.
    auto matcher = std::make_unique<icu::RegexMatcher>(text, 0, status);
    if (U_FAILURE(status)) return nullptr;
    return matcher;
}

UText* openUtf8(UText* existing, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(existing, text.data(), static_cast<int64_t>(text.size()), &status);
    return U_SUCCESS(status) ? ut : nullptr;
}

} // namespace

std::unique_ptr<TemplateMatcher> TemplateMatcher::matcherWithTemplateEngine(TemplateEngine& engine) {
    return std::make_unique<TemplateMatcher>(engine);
}

TemplateMatcher::TemplateMatcher(TemplateEngine& engine)
    : m_engine(engine) {}

TemplateMatcher::~TemplateMatcher() {
    m_regexMatcher.reset();
    m_argumentMatcher.reset();
    m_colonMatcher.reset();
    if (m_text) utext_close(m_text);
    if (m_scratchText) utext_close(m_scratchText);
}

std::string TemplateMatcher::patternForDelimiters(std::string_view markerStart, std::string_view markerEnd,
                                                  std::string_view exprStart, std::string_view exprEnd,
                                                  std::string_view filterDelimiter) {
    return "(?m)(?:" + partPattern(markerStart, filterDelimiter, markerEnd) + "|" +
           partPattern(exprStart, filterDelimiter, exprEnd) + ")";
}

void TemplateMatcher::engineSettingsChanged() {
    m_cache.clear();
    m_nextMarkerStart = {};
    m_nextExprStart = {};
    const bool delimitersChanged =
        !m_regexMatcher || m_markerStart != m_engine.markerStartDelimiter() ||
        m_markerEnd != m_engine.markerEndDelimiter() || m_exprStart != m_engine.expressionStartDelimiter() ||
        m_exprEnd != m_engine.expressionEndDelimiter() || m_filterDelimiter != m_engine.filterDelimiter();
    m_markerStart = m_engine.markerStartDelimiter();
    m_markerEnd = m_engine.markerEndDelimiter();
    m_exprStart = m_engine.expressionStartDelimiter();
    m_exprEnd = m_engine.expressionEndDelimiter();
    m_filterDelimiter = m_engine.filterDelimiter();
    m_templateString = m_engine.templateContents();

    if (delimitersChanged) {
        m_pattern =
            patternForDelimiters(m_markerStart, m_markerEnd, m_exprStart, m_exprEnd, m_filterDelimiter);
        m_regexMatcher = compileMatcher(m_pattern);
        if (!m_regexMatcher) Log::errorf("Template scanner pattern does not compile: {}", m_pattern);
    }
    if (!m_argumentMatcher) m_argumentMatcher = compileMatcher(kArgumentPattern);
    if (!m_colonMatcher) m_colonMatcher = compileMatcher(kColonPattern);

    m_text = openUtf8(m_text, m_templateString);
    if (m_regexMatcher && m_text) {
        UErrorCode status = U_ZERO_ERROR;
        m_regexMatcher->reset(m_text);
        m_regexMatcher->setTimeLimit(0, status);
    }
}

std::optional<MatchInfo> TemplateMatcher::firstMarkerWithinRange(TemplateRange range) {
    const MatchInfo* found = findFirstMarker(range);
    if (!found) return std::nullopt;
    return *found;
}

const MatchInfo* TemplateMatcher::findFirstMarker(TemplateRange range) {
    const std::size_t size = m_templateString.size();
    if (range.location > size) return nullptr;
    range.length = std::min(range.length, size - range.location);
    // Every search the engine makes runs to the end of the text; only those are remembered.
    if (range.end() != size) {
        auto result = search(range);
        if (!result) return nullptr;
        auto [it, inserted] = m_cache.insert_or_assign(TemplateRange::kNotFound, std::move(result));
        return &*it->second;
    }
    auto it = m_cache.find(range.location);
    if (it == m_cache.end()) it = m_cache.emplace(range.location, search(range)).first;
    return it->second ? &*it->second : nullptr;
}

std::optional<MatchInfo> TemplateMatcher::search(TemplateRange range) {
    if (!m_regexMatcher || !m_text) return std::nullopt;
    // A tag begins with a start delimiter, so the search may start at the first one.
    const std::string_view text(m_templateString);
    std::size_t candidate = range.location;
    if (!m_markerStart.empty() && !m_exprStart.empty()) {
        candidate = std::min(nextOccurrence(m_nextMarkerStart, m_markerStart, range.location),
                             nextOccurrence(m_nextExprStart, m_exprStart, range.location));
        if (candidate == std::string_view::npos || candidate >= range.end()) return std::nullopt;
    }

    UErrorCode status = U_ZERO_ERROR;
    m_regexMatcher->region(static_cast<int64_t>(candidate), static_cast<int64_t>(range.end()), status);
    const auto budget = kBaseTimeLimit + static_cast<std::int32_t>(
                                             std::min<std::size_t>(range.end() - candidate, 1u << 30) / 64);
    m_regexMatcher->setTimeLimit(budget, status);
    if (U_FAILURE(status)) return std::nullopt;
    const bool found = m_regexMatcher->find(status);
    if (status == U_REGEX_TIME_OUT) {
        Log::warnf("Template scanner gave up on a pathological line at position {}", candidate);
        return std::nullopt;
    }
    if (U_FAILURE(status) || !found) return std::nullopt;
    return matchInfoFromCurrentMatch();
}

std::size_t TemplateMatcher::nextOccurrence(Occurrence& memo, const std::string& needle, std::size_t from) {
    // A delimiter that does not occur for a long stretch would otherwise be searched for over that
    // whole stretch again at every tag.
    if (memo.from <= from && from <= memo.at) return memo.at;
    memo.from = from;
    memo.at = std::string_view(m_templateString).find(needle, from);
    return memo.at;
}

std::string TemplateMatcher::groupText(int group) {
    UErrorCode status = U_ZERO_ERROR;
    const int64_t start = m_regexMatcher->start64(group, status);
    const int64_t end = m_regexMatcher->end64(group, status);
    if (U_FAILURE(status) || start < 0 || end <= start) return {};
    return m_templateString.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

MatchInfo TemplateMatcher::matchInfoFromCurrentMatch() {
    UErrorCode status = U_ZERO_ERROR;
    MatchInfo info;
    const int64_t start = m_regexMatcher->start64(status);
    const int64_t end = m_regexMatcher->end64(status);
    info.range = {static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
    const bool isMarker = m_regexMatcher->start64(1, status) >= 0;
    info.type = isMarker ? MatchInfo::Type::Marker : MatchInfo::Type::Expression;

    const std::string content = groupText(isMarker ? 2 : 5);
    if (content.empty()) return info;
    auto words = argumentsFromString(content);
    if (!words.empty()) {
        info.name = std::move(words.front());
        info.args.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
    }

    const std::string filterPart = groupText(isMarker ? 3 : 6);
    if (filterPart.empty()) return info;
    auto filterWords = argumentsFromString(filterPartWithoutColon(filterPart));
    if (!filterWords.empty()) {
        info.filter = std::move(filterWords.front());
        info.filterArgs.assign(std::make_move_iterator(filterWords.begin() + 1),
                               std::make_move_iterator(filterWords.end()));
    }
    return info;
}

std::string TemplateMatcher::filterPartWithoutColon(const std::string& filterPart) {
    // Only a colon right after the filter name is syntax; colons further on belong to the
    // arguments (date patterns such as "HH:mm").
    if (!m_colonMatcher) return filterPart;
    m_scratchText = openUtf8(m_scratchText, filterPart);
    if (!m_scratchText) return filterPart;
    UErrorCode status = U_ZERO_ERROR;
    m_colonMatcher->reset(m_scratchText);
    if (!m_colonMatcher->lookingAt(status) || U_FAILURE(status)) return filterPart;
    const auto nameEnd = static_cast<std::size_t>(m_colonMatcher->end64(1, status));
    const auto colonEnd = static_cast<std::size_t>(m_colonMatcher->end64(status));
    if (U_FAILURE(status)) return filterPart;
    return filterPart.substr(0, nameEnd) + " " + filterPart.substr(colonEnd);
}

std::vector<std::string> TemplateMatcher::argumentsFromString(std::string_view text) {
    std::vector<std::string> arguments;
    if (!m_argumentMatcher) m_argumentMatcher = compileMatcher(kArgumentPattern);
    if (!m_argumentMatcher || text.empty()) return arguments;
    const std::string owned(text);
    UText* ut = openUtf8(nullptr, owned);
    if (!ut) return arguments;
    UErrorCode status = U_ZERO_ERROR;
    m_argumentMatcher->reset(ut);
    m_argumentMatcher->setTimeLimit(
        kBaseTimeLimit + static_cast<std::int32_t>(std::min<std::size_t>(owned.size(), 1u << 30) / 64),
        status);
    int64_t pos = 0;
    const auto length = static_cast<int64_t>(owned.size());
    while (pos < length) {
        if (!m_argumentMatcher->find(pos, status) || U_FAILURE(status)) break;
        std::string taken;
        for (int group = 1; group <= 3 && taken.empty(); ++group) {
            const int64_t s = m_argumentMatcher->start64(group, status);
            const int64_t e = m_argumentMatcher->end64(group, status);
            if (s >= 0 && e > s)
                taken = owned.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s));
        }
        if (taken.empty()) break; // an empty quoted argument ends the list
        arguments.push_back(std::move(taken));
        const int64_t matchStart = m_argumentMatcher->start64(status);
        const int64_t matchEnd = m_argumentMatcher->end64(status);
        pos = matchEnd > matchStart ? matchEnd : matchEnd + 1;
    }
    m_argumentMatcher->reset(icu::UnicodeString());
    utext_close(ut);
    return arguments;
}

} // namespace vantrel
