#include "templates/StandardFilters.h"

#include "templates/Color.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vantrel {

namespace {

constexpr std::size_t kMaxCachedDateFormats = 64;

icu::UnicodeString toUnicode(const std::string& text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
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
    if (filter == "uppercase") return toUtf8(toUnicode(value.textForm()).toUpper(icu::Locale::getRoot()));
    if (filter == "lowercase") return toUtf8(toUnicode(value.textForm()).toLower(icu::Locale::getRoot()));
    if (filter == "capitalized") return capitalized(value.textForm());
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

Value StandardFilters::formatDate(const std::string& pattern, const Value& value) {
    const double seconds = value.date()->secondsSince1970;
    if (!std::isfinite(seconds)) return value;

    auto it = m_dateFormats.find(pattern);
    if (it == m_dateFormats.end()) {
        if (m_dateFormats.size() >= kMaxCachedDateFormats) m_dateFormats.clear();
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale = m_localeName.empty() ? icu::Locale::getDefault()
                                                        : icu::Locale::createCanonical(m_localeName.c_str());
        auto format = std::make_unique<icu::SimpleDateFormat>(toUnicode(pattern), locale, status);
        if (U_FAILURE(status)) return value;
        if (!m_timeZoneId.empty())
            format->adoptTimeZone(icu::TimeZone::createTimeZone(toUnicode(m_timeZoneId)));
        it = m_dateFormats.emplace(pattern, std::move(format)).first;
    }
    icu::UnicodeString out;
    it->second->format(seconds * 1000.0, out);
    return toUtf8(out);
}

} // namespace vantrel
