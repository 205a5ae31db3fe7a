#include "templates/StandardFilters.h"

#include "templates/Color.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vantrel {

namespace {

icu::UnicodeString toUnicode(const std::string& text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

constexpr std::size_t kMaxCachedDateFormats = 64;
// Remembered texts per pattern and per kind of key; past this the memory is started afresh.
constexpr std::size_t kMaxRememberedTexts = 1u << 16;
// Texts are remembered only for moments within about 3,000 years of 1970, well inside the
// calendar's range, where the day number below is exact.
constexpr double kMaxReusedSeconds = 1e11;
constexpr double kMillisPerDay = 86400000.0;

// What the text of a date pattern depends on. Fields of the date (era, year, quarter, month, week,
// day, weekday) depend only on the local day; fields of the time of day (hour, minute, am/pm) only
// on the local minute of the day. Seconds, milliseconds, zones and day periods (which depend on
// more than the hour) make a pattern "Other", as do letters ICU does not know.
struct DatePatternPlan {
    enum class Kind { Other, DateOnly, TimeOnly, Split } kind = Kind::Other;
    // Split: the pattern as a part of one kind followed by a part of the other.
    std::string first;
    std::string second;
    bool firstIsDate = true;
};

enum class FieldKind { Date, Time, Other };

FieldKind fieldKind(char letter) {
    constexpr std::string_view kDateLetters = "GyYuUrQqMLwWdDFgEec";
    constexpr std::string_view kTimeLetters = "HhkKma";
    if (kDateLetters.find(letter) != std::string_view::npos) return FieldKind::Date;
    if (kTimeLetters.find(letter) != std::string_view::npos) return FieldKind::Time;
    return FieldKind::Other;
}

bool isPatternLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Reads the pattern as ICU does: letters outside quotes are fields (a run of one letter is one
// field), two quotes are a quote, other quoted text and all other characters are literal.
DatePatternPlan planForPattern(std::string_view pattern) {
    DatePatternPlan plan;
    bool inQuote = false;
    bool ascii = true;
    std::optional<FieldKind> firstKind;
    std::optional<std::size_t> splitAt; // where the first field of the other kind starts
    char previous = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        if (c == '\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'')
                ++i;
            else
                inQuote = !inQuote;
            previous = 0;
            continue;
        }
        if (inQuote || !isPatternLetter(c)) {
            previous = 0;
            continue;
        }
        if (c == previous) continue;
        previous = c;
        const FieldKind kind = fieldKind(c);
        if (kind == FieldKind::Other) return {};
        if (!firstKind) {
            firstKind = kind;
        } else if (kind != *firstKind) {
            if (splitAt) {
                if (kind != fieldKind(pattern[*splitAt])) return {};
            } else {
                splitAt = i;
            }
        } else if (splitAt) {
            return {}; // the kinds alternate: no clean split
        }
    }
    if (!firstKind) return {}; // only literal text: nothing worth remembering
    if (!splitAt) {
        plan.kind =
            *firstKind == FieldKind::Date ? DatePatternPlan::Kind::DateOnly : DatePatternPlan::Kind::TimeOnly;
        return plan;
    }
    // A part on its own could read differently where the whole pattern carries non-ASCII text
    // (ICU looks at the whole pattern for some calendar-specific characters).
    if (!ascii) return {};
    plan.kind = DatePatternPlan::Kind::Split;
    plan.first = std::string(pattern.substr(0, *splitAt));
    plan.second = std::string(pattern.substr(*splitAt));
    plan.firstIsDate = *firstKind == FieldKind::Date;
    return plan;
}

std::string formatWith(const icu::DateFormat& format, double millis) {
    icu::UnicodeString out;
    format.format(millis, out);
    return toUtf8(out);
}

struct LocalDayAndMinute {
    std::int64_t day = 0;
    std::int64_t minuteOfDay = 0;
};

// The local day number and minute of the day of a moment, computed as ICU's calendar computes its
// fields: the zone's offset at the moment added, the day floored, the rest truncated.
std::optional<LocalDayAndMinute> localDayAndMinute(const icu::DateFormat& format, double millis) {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    format.getTimeZone().getOffset(millis, false, raw, dst, status);
    if (U_FAILURE(status)) return std::nullopt;
    const double local = millis + (raw + dst);
    const auto day = static_cast<int32_t>(std::floor(local / kMillisPerDay));
    const auto millisInDay = static_cast<int32_t>(local - day * kMillisPerDay);
    return LocalDayAndMinute{day, millisInDay / 60000};
}

// Whether the two parts of a split pattern, written one after the other, give the whole pattern's
// text over a spread of moments (hours either side of noon and midnight, all months and weekdays).
bool partsAgree(const icu::DateFormat& whole, const icu::DateFormat& first, const icu::DateFormat& second) {
    for (int i = 0; i < 24; ++i) {
        const double seconds = -315619200.0 + i * (86400.0 * 397 + 3600 * 5 + 60 * 7 + 13);
        const double millis = seconds * 1000.0;
        if (formatWith(whole, millis) != formatWith(first, millis) + formatWith(second, millis)) return false;
    }
    return true;
}

// Words are runs of non-white-space: the first character of each in title case, the rest lower.
std::string capitalized(const std::string& text) {
    const icu::UnicodeString source = toUnicode(text);
    icu::UnicodeString result;
    int32_t i = 0;
    const int32_t length = source.length();
    while (i < length) {
        const UChar32 c = source.char32At(i);
        const int32_t next = source.moveIndex32(i, 1);
        if (u_isUWhiteSpace(c)) {
            result.append(c);
            i = next;
            continue;
        }
        int32_t wordEnd = next;
        while (wordEnd < length && !u_isUWhiteSpace(source.char32At(wordEnd)))
            wordEnd = source.moveIndex32(wordEnd, 1);
        result.append(u_totitle(c));
        icu::UnicodeString rest(source, next, wordEnd - next);
        result.append(rest.toLower(icu::Locale::getRoot()));
        i = wordEnd;
    }
    return toUtf8(result);
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The case mappings of plain ASCII text, without the round trip through UTF-16: for these characters
// the root locale's mappings are the ASCII ones, and the only white space is tab to carriage return
// and the space.
bool isAsciiWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string changedCase(std::string text, const std::string& filter) {
    if (filter == "uppercase") {
        std::transform(text.begin(), text.end(), text.begin(), asciiUpper);
    } else if (filter == "lowercase") {
        std::transform(text.begin(), text.end(), text.begin(), asciiLower);
    } else {
        bool wordStart = true;
        for (char& c : text) {
            if (isAsciiWhiteSpace(c)) {
                wordStart = true;
                continue;
            }
            c = wordStart ? asciiUpper(c) : asciiLower(c);
            wordStart = false;
        }
    }
    return text;
}

bool equalsIgnoringCase(const std::string& a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

StandardFilters::StandardFilters() = default;
StandardFilters::~StandardFilters() = default;

std::vector<std::string> StandardFilters::filters() const {
    return {"uppercase", "lowercase", "capitalized", "date_format", "color_format"};
}

void StandardFilters::setLocaleName(std::string name) {
    m_localeName = std::move(name);
    m_dateFormats.clear();
}

void StandardFilters::setTimeZoneId(std::string id) {
    m_timeZoneId = std::move(id);
    m_dateFormats.clear();
}

Value StandardFilters::filterInvoked(const std::string& filter, const std::vector<std::string>& args,
                                     const Value& value) {
    if (filter == "uppercase" || filter == "lowercase" || filter == "capitalized") {
        std::string text = value.textForm();
        if (isAscii(text)) return changedCase(std::move(text), filter);
        if (filter == "capitalized") return capitalized(text);
        if (filter == "uppercase") return toUtf8(toUnicode(text).toUpper(icu::Locale::getRoot()));
        return toUtf8(toUnicode(text).toLower(icu::Locale::getRoot()));
    }
    if (filter == "date_format") {
        // Exactly a pattern and one more (ignored) argument, as templates write it; a pattern alone leaves
        // the point in time as it is.
        if (args.size() != 2 || !value.date()) return value;
        return formatDate(args[0], value);
    }
    if (filter == "color_format") {
        if (args.size() != 1 || !equalsIgnoringCase(args[0], "hex")) return value;
        const auto color = std::dynamic_pointer_cast<Color>(value.object());
        if (!color) return value;
        const auto rgb = color->rgbComponents();
        if (!rgb) return std::string("000000");
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02x%02x%02x", static_cast<unsigned>((*rgb)[0] * 255),
                      static_cast<unsigned>((*rgb)[1] * 255), static_cast<unsigned>((*rgb)[2] * 255));
        return std::string(buf);
    }
    return value;
}

StandardFilters::DateFormatEntry* StandardFilters::dateFormatEntry(const std::string& pattern) {
    auto it = m_dateFormats.find(pattern);
    if (it != m_dateFormats.end()) return &it->second;
    if (m_dateFormats.size() >= kMaxCachedDateFormats) m_dateFormats.clear();

    const icu::Locale locale =
        m_localeName.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(m_localeName.c_str());
    auto make = [&](const std::string& text) -> std::unique_ptr<icu::DateFormat> {
        UErrorCode error = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(toUnicode(text), locale, error);
        if (U_FAILURE(error)) return nullptr;
        if (!m_timeZoneId.empty())
            format->adoptTimeZone(icu::TimeZone::createTimeZone(toUnicode(m_timeZoneId)));
        return format;
    };
    DateFormatEntry entry;
    entry.format = make(pattern);
    if (!entry.format) return nullptr;

    const DatePatternPlan plan = planForPattern(pattern);
    switch (plan.kind) {
    case DatePatternPlan::Kind::DateOnly:
        entry.reuse = DateFormatEntry::Reuse::ByDay;
        break;
    case DatePatternPlan::Kind::TimeOnly:
        entry.reuse = DateFormatEntry::Reuse::ByMinuteOfDay;
        break;
    case DatePatternPlan::Kind::Split:
        entry.firstPart = make(plan.first);
        entry.secondPart = make(plan.second);
        entry.firstPartIsDate = plan.firstIsDate;
        // The parts are used only where they are seen to write what the whole pattern writes.
        if (entry.firstPart && entry.secondPart &&
            partsAgree(*entry.format, *entry.firstPart, *entry.secondPart)) {
            entry.reuse = DateFormatEntry::Reuse::Split;
        } else {
            entry.firstPart.reset();
            entry.secondPart.reset();
        }
        break;
    case DatePatternPlan::Kind::Other:
        break;
    }
    return &m_dateFormats.emplace(pattern, std::move(entry)).first->second;
}

Value StandardFilters::formatDate(const std::string& pattern, const Value& value) {
    const double seconds = value.date()->secondsSince1970;
    if (!std::isfinite(seconds)) return value;
    DateFormatEntry* entry = dateFormatEntry(pattern);
    if (!entry) return value;
    const double millis = seconds * 1000.0;
    using Reuse = DateFormatEntry::Reuse;
    if (entry->reuse == Reuse::None || std::fabs(seconds) > kMaxReusedSeconds)
        return formatWith(*entry->format, millis);

    const auto local = localDayAndMinute(*entry->format, millis);
    if (!local) return formatWith(*entry->format, millis);
    auto remembered = [millis](std::unordered_map<std::int64_t, std::string>& texts, std::int64_t key,
                               const icu::DateFormat& format) -> const std::string& {
        auto found = texts.find(key);
        if (found != texts.end()) return found->second;
        if (texts.size() >= kMaxRememberedTexts) texts.clear();
        return texts.emplace(key, formatWith(format, millis)).first->second;
    };
    const std::int64_t dayKey = local->day;
    const std::int64_t minuteKey = local->minuteOfDay;
    switch (entry->reuse) {
    case Reuse::ByDay:
        return remembered(entry->byDay, dayKey, *entry->format);
    case Reuse::ByMinuteOfDay:
        return remembered(entry->byMinute, minuteKey, *entry->format);
    case Reuse::Split: {
        std::string text;
        if (entry->firstPartIsDate) {
            text = remembered(entry->byDay, dayKey, *entry->firstPart);
            text += remembered(entry->byMinute, minuteKey, *entry->secondPart);
        } else {
            text = remembered(entry->byMinute, minuteKey, *entry->firstPart);
            text += remembered(entry->byDay, dayKey, *entry->secondPart);
        }
        return text;
    }
    case Reuse::None:
        break;
    }
    return formatWith(*entry->format, millis);
}

} // namespace vantrel
