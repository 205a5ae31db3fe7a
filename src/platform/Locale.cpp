/*
 * Implements Locale on ICU. The constructor resolves the ICU locale, the time zone, one calendar
 * and the decimal separator. Impl caches formatters under string keys and a list of composite
 * date-time patterns, all guarded by Impl's mutex. Number formatting and parsing use to_chars and
 * from_chars and only swap the point for the separator, so they take no lock. Lenient date parsing
 * tries the words, then ISO 8601, then the locale styles, then the composite patterns, and the
 * first match of the whole text wins. Because std::mutex is not recursive, methods that call other
 * locking methods release or avoid the lock first.
 */
#include "Locale.h"

#include "Clock.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <vector>

namespace vantrel {

namespace {

// ICU's UDate counts milliseconds since 1970 while Date holds seconds, so every conversion
// multiplies or divides by this.
constexpr double kMillis = 1000.0;

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

icu::UnicodeString fromUtf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// Trims ASCII blanks from both ends only; blanks inside the text are left for the parser to judge.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

icu::DateFormat::EStyle icuStyle(Locale::Style s) {
    switch (s) {
    case Locale::Style::None:
        return icu::DateFormat::kNone;
    case Locale::Style::Short:
        return icu::DateFormat::kShort;
    case Locale::Style::Medium:
        return icu::DateFormat::kMedium;
    case Locale::Style::Long:
        return icu::DateFormat::kLong;
    case Locale::Style::Full:
        return icu::DateFormat::kFull;
    }
    // Reached only by a value outside the enumeration, which the switch does not name.
    return icu::DateFormat::kNone;
}

// "de_DE.UTF-8@euro" -> "de_DE"; the POSIX locale counts as plain English.
std::string localeFromPosixName(std::string name) {
    if (auto at = name.find('@'); at != std::string::npos) name.resize(at);
    if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    // With no locale variable set, the name is empty and also becomes en_US.
    if (name.empty() || name == "C" || name == "POSIX") return "en_US";
    return name;
}

// Narrow and ordinary no-break spaces (which ICU puts before AM/PM) as the blank people type.
std::string plainBlanks(std::string s) {
    // Both spaces take several bytes in UTF-8 and shrink to one. Each search resumes at the blank
    // just written, so runs of adjacent no-break spaces are all replaced.
    for (std::string_view nb : {std::string_view("\u202F"), std::string_view("\u00A0")}) {
        for (auto at = s.find(nb); at != std::string::npos; at = s.find(nb, at))
            s.replace(at, nb.size(), " ");
    }
    return s;
}

// A time pattern in the other clock: "h:mm a" <-> "HH:mm". Quoted literals are left alone.
std::string otherClock(const std::string& pattern) {
    // The direction depends on whether an 'a' appears anywhere: "h:mm a" drops the marker, maps h
    // to H and trims to "H:mm"; "HH:mm" becomes "hh:mm a".
    const bool twelveHour = pattern.find('a') != std::string::npos;
    std::string out;
    bool quoted = false;
    for (char c : pattern) {
        // The quote flips the state before it is copied, so the quote marks themselves are kept
        // and everything between them passes through unchanged.
        if (c == '\'') quoted = !quoted;
        if (!quoted && twelveHour) {
            if (c == 'a') continue;
            if (c == 'h' || c == 'K') c = 'H';
            if (c == 'k') c = 'H';
        } else if (!quoted) {
            if (c == 'H' || c == 'k') c = 'h';
        }
        out += c;
    }
    // Trimming removes the blank that separated the dropped marker from the time.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    while (!out.empty() && out.front() == ' ')
        out.erase(out.begin());
    return twelveHour ? out : out + " a";
}

// Reads at most maxCount digits from `at` into value and leaves next just past them; succeeds when
// at least minCount were read. For "2024-5-7" at 0 with 4 and 4 it gives 2024 and next 4.
bool digitsAt(std::string_view s, size_t at, size_t minCount, size_t maxCount, int& value, size_t& next) {
    size_t i = at;
    value = 0;
    while (i < s.size() && i - at < maxCount && std::isdigit(static_cast<unsigned char>(s[i])))
        value = value * 10 + (s[i++] - '0');
    next = i;
    return i - at >= minCount;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
long long daysFromCivil(int y, int m, int d) {
    // Months 1 and 2 count as the end of the year before, so a leap day ends its year. Trace for
    // 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4·146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    // Shifts negative years so that the division rounds down, not toward zero.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = static_cast<int>(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Empty until instance() first runs; read and written only under installMutex.
std::shared_ptr<Locale>& installed() {
    static std::shared_ptr<Locale> locale;
    return locale;
}

std::mutex& installMutex() {
    static std::mutex m;
    return m;
}

} // namespace

// ICU formatters and the calendar keep state between calls, so every member below is used under
// `mutex`.
struct Locale::Impl {
    icu::Locale locale;
    std::unique_ptr<icu::TimeZone> zone;
    std::unique_ptr<icu::Calendar> calendar;
    std::map<std::string, std::unique_ptr<icu::DateFormat>> formatters;
    std::vector<std::string> compositePatterns;
    std::mutex mutex;

    // The formatter for a key, made on first use. Call with the mutex held.
    icu::DateFormat* formatter(const std::string& key, Style dateStyle, Style timeStyle, bool lenient) {
        // operator[] inserts an empty slot on the first lookup. A failed creation leaves it empty,
        // so the next call tries again.
        auto& slot = formatters[key];
        if (!slot) {
            slot.reset(
                icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), locale));
            if (!slot) return nullptr;
            slot->setTimeZone(*zone);
            slot->setLenient(lenient);
            // Lenient about blanks, case and digit counts, never about impossible dates (no
            // February 30 rolled over into March).
            if (lenient) slot->setCalendarLenient(false);
        }
        return slot.get();
    }

    // Date of each style followed by a time of the short and medium styles, each in its 12- and
    // 24-hour form, joined by one blank. Call with the mutex held.
    const std::vector<std::string>& dateTimePatterns() {
        // Built once and reused. If ICU created nothing at all, the list stays empty and is
        // rebuilt on every call. It holds at most 18 patterns (three date styles, two time styles,
        // three joinings), in the order parseDateLenient tries them.
        if (!compositePatterns.empty()) return compositePatterns;
        auto patternOf = [](icu::DateFormat* f) {
            icu::UnicodeString p;
            // Only a SimpleDateFormat exposes its pattern; any other formatter gives an empty one.
            if (auto* s = dynamic_cast<icu::SimpleDateFormat*>(f)) s->toPattern(p);
            return plainBlanks(toUtf8(p));
        };
        for (auto ds : {icu::DateFormat::kShort, icu::DateFormat::kMedium, icu::DateFormat::kLong}) {
            std::unique_ptr<icu::DateFormat> df(icu::DateFormat::createDateInstance(ds, locale));
            if (!df) continue;
            const std::string datePattern = patternOf(df.get());
            for (auto ts : {icu::DateFormat::kShort, icu::DateFormat::kMedium}) {
                std::unique_ptr<icu::DateFormat> tf(icu::DateFormat::createTimeInstance(ts, locale));
                if (!tf) continue;
                const std::string timePattern = patternOf(tf.get());
                compositePatterns.push_back(datePattern + " " + timePattern);
                // On a 12-hour locale, the same date followed by "H:mm" also parses, so 24-hour
                // input is accepted there, and the reverse on a 24-hour locale.
                compositePatterns.push_back(datePattern + " " + otherClock(timePattern));
                // The locale's own joined form too ("MMM d, y, h:mm a"), with plain blanks.
                std::unique_ptr<icu::DateFormat> both(
                    icu::DateFormat::createDateTimeInstance(ds, ts, locale));
                if (both) compositePatterns.push_back(patternOf(both.get()));
            }
        }
        return compositePatterns;
    }

    icu::DateFormat* patternFormatter(std::string_view pattern, bool lenient) {
        // The prefix keeps the strict and lenient formatters of one pattern apart, and apart from
        // the style keys "s:" and "l:".
        const std::string key = std::string(lenient ? "pl:" : "ps:") + std::string(pattern);
        auto& slot = formatters[key];
        if (!slot) {
            UErrorCode status = U_ZERO_ERROR;
            auto f = std::make_unique<icu::SimpleDateFormat>(fromUtf8(pattern), locale, status);
            // Nothing is stored on failure, so the slot stays empty and the next call tries again.
            if (U_FAILURE(status)) return nullptr;
            f->setTimeZone(*zone);
            f->setLenient(lenient);
            if (lenient) f->setCalendarLenient(false);
            slot = std::move(f);
        }
        return slot.get();
    }

    // Parses the whole text; none when the formatter stops early or fails.
    static std::optional<Date> parseWhole(icu::DateFormat& f, std::string_view text) {
        const icu::UnicodeString u = fromUtf8(text);
        icu::ParsePosition pos(0);
        const UDate d = f.parse(u, pos);
        // Parse must consume every character: a text with a valid date followed by extra words
        // fails even though its start parses.
        if (pos.getErrorIndex() >= 0 || pos.getIndex() != u.length()) return std::nullopt;
        return Date{d / kMillis};
    }
};

Locale::Locale(std::string localeId, std::string timeZoneId)
    : m_localeId(std::move(localeId))
    , m_timeZoneId(std::move(timeZoneId))
    , m_impl(std::make_unique<Impl>()) {
    m_impl->locale = icu::Locale::createCanonical(m_localeId.c_str());
    if (m_timeZoneId.empty()) {
        // With no id given, the host zone is used and its id recorded, so timeZoneId() reports the
        // zone in effect.
        m_impl->zone.reset(icu::TimeZone::detectHostTimeZone());
        icu::UnicodeString id;
        m_impl->zone->getID(id);
        m_timeZoneId = toUtf8(id);
    } else {
        m_impl->zone.reset(icu::TimeZone::createTimeZone(fromUtf8(m_timeZoneId)));
    }
    UErrorCode status = U_ZERO_ERROR;
    m_impl->calendar.reset(icu::Calendar::createInstance(*m_impl->zone, m_impl->locale, status));
    // A calendar that failed to build leaves the pointer null. components then returns all zeros
    // and dateFromComponents returns none.
    if (U_FAILURE(status)) m_impl->calendar.reset();
    status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(m_impl->locale, status);
    m_decimalSeparator = U_SUCCESS(status)
                             ? toUtf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol))
                             : ".";
    // Falls back to "." when ICU fails or gives an empty symbol, so the number methods always have
    // a separator to work with.
    if (m_decimalSeparator.empty()) m_decimalSeparator.push_back('.');
}

Locale::~Locale() = default;

std::shared_ptr<Locale> Locale::fromEnvironment() {
    std::string name;
    // The first non-empty variable wins, with LC_ALL ahead of LC_NUMERIC and LANG.
    for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        if (const char* v = std::getenv(var); v && *v) {
            name = v;
            break;
        }
    }
    std::string zone;
    // A leading colon in TZ is dropped, so ":X" and "X" name the same zone; an unset or empty TZ
    // leaves the zone empty, which means the host's.
    if (const char* tz = std::getenv("TZ"); tz && *tz) zone = tz[0] == ':' ? tz + 1 : tz;
    return std::make_shared<Locale>(localeFromPosixName(name), zone);
}

const Locale& Locale::instance() {
    // Serialises the first creation, so concurrent first callers build just one locale.
    std::lock_guard lock(installMutex());
    auto& l = installed();
    if (!l) l = fromEnvironment();
    return *l;
}

void Locale::setInstance(std::shared_ptr<Locale> locale) {
    std::lock_guard lock(installMutex());
    // Null clears the slot, and the next instance() builds a locale from the environment again.
    installed() = std::move(locale);
}

std::string Locale::formatNumber(std::string_view printfFormat, double value) const {
    // Only "%[.precision](f|g|e)" is understood: the forms the record texts use.
    int precision = 6;
    char conversion = 'g';
    std::string_view f = printfFormat;
    if (!f.empty() && f.front() == '%') f.remove_prefix(1);
    if (!f.empty() && f.front() == '.') {
        f.remove_prefix(1);
        int p = 0;
        auto r = std::from_chars(f.data(), f.data() + f.size(), p);
        precision = r.ec == std::errc() ? p : 0;
        f.remove_prefix(static_cast<size_t>(r.ptr - f.data()));
    }
    if (!f.empty()) conversion = f.front();
    std::chars_format format = std::chars_format::general;
    if (conversion == 'f' || conversion == 'F') format = std::chars_format::fixed;
    if (conversion == 'e' || conversion == 'E') format = std::chars_format::scientific;
    char buf[400];
    // to_chars behaves like printf in the C locale whatever the process locale is.
    auto r = std::to_chars(buf, buf + sizeof buf, value, format, std::clamp(precision, 0, 60));
    if (r.ec != std::errc()) return "";
    std::string out(buf, r.ptr);
    if (m_decimalSeparator != ".") {
        // Only the first point is replaced; to_chars writes at most one.
        if (auto dot = out.find('.'); dot != std::string::npos) out.replace(dot, 1, m_decimalSeparator);
    }
    return out;
}

std::optional<double> Locale::parseNumber(std::string_view text) const {
    // Trace under a comma separator: " -1,5 " is rebuilt as "-1.5" and gives −1.5; "+2" drops the
    // plus and gives 2; "1.5" fails because '.' is neither a digit nor the separator; "1,2,3"
    // fails at the second separator; "," fails for lack of digits.
    const std::string_view t = trimmed(text);
    std::string plain;
    size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        if (t[i] == '-') plain += '-';
        ++i;
    }
    bool digits = false;
    bool separator = false;
    while (i < t.size()) {
        if (std::isdigit(static_cast<unsigned char>(t[i]))) {
            plain += t[i++];
            digits = true;
        } else if (!separator && t.substr(i).starts_with(m_decimalSeparator)) {
            plain += '.';
            i += m_decimalSeparator.size();
            separator = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    if (r.ec != std::errc() || r.ptr != plain.data() + plain.size()) return std::nullopt;
    return v;
}

std::string Locale::formatDate(Date date, Style dateStyle, Style timeStyle) const {
    std::lock_guard lock(m_impl->mutex);
    // Strict formatters are keyed by "s:" and the two style numbers, so each style pair is created
    // once.
    const std::string key = "s:" + std::to_string(int(dateStyle)) + ":" + std::to_string(int(timeStyle));
    auto* f = m_impl->formatter(key, dateStyle, timeStyle, false);
    if (!f) return "";
    icu::UnicodeString out;
    f->format(date.secondsSince1970 * kMillis, out);
    return toUtf8(out);
}

std::string Locale::formatPattern(Date date, std::string_view pattern) const {
    std::lock_guard lock(m_impl->mutex);
    auto* f = m_impl->patternFormatter(pattern, false);
    if (!f) return "";
    icu::UnicodeString out;
    f->format(date.secondsSince1970 * kMillis, out);
    return toUtf8(out);
}

std::optional<Date> Locale::parsePattern(std::string_view text, std::string_view pattern) const {
    std::lock_guard lock(m_impl->mutex);
    auto* f = m_impl->patternFormatter(pattern, false);
    if (!f) return std::nullopt;
    return Impl::parseWhole(*f, text);
}

std::optional<Date> Locale::parseIso(std::string_view t) const {
    // yyyy-M-d, then optionally T or one blank and H:mm[:ss[.fff]], then optionally Z or +hh[:]mm.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    size_t i = 0;
    // The year must have exactly four digits; month and day take one or two, so "2024-5-7" is
    // accepted.
    if (!digitsAt(t, 0, 4, 4, year, i) || i >= t.size() || t[i] != '-') return std::nullopt;
    if (!digitsAt(t, i + 1, 1, 2, month, i) || i >= t.size() || t[i] != '-') return std::nullopt;
    if (!digitsAt(t, i + 1, 1, 2, day, i)) return std::nullopt;
    double fraction = 0;
    std::optional<int> offsetSeconds;
    // A text that ends after the date keeps 00:00:00 and no offset, so it becomes local midnight.
    if (i < t.size()) {
        if (t[i] != 'T' && t[i] != ' ') return std::nullopt;
        if (!digitsAt(t, i + 1, 1, 2, hour, i) || i >= t.size() || t[i] != ':') return std::nullopt;
        if (!digitsAt(t, i + 1, 2, 2, minute, i)) return std::nullopt;
        if (i < t.size() && t[i] == ':') {
            if (!digitsAt(t, i + 1, 2, 2, second, i)) return std::nullopt;
            if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
                size_t start = ++i;
                double scale = 0.1;
                // At most nine fraction digits are read, each scaled by a further tenth (".25"
                // adds 0.25). A separator with no digits fails, and a tenth digit fails at the
                // end-of-text check.
                while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && i - start < 9) {
                    fraction += (t[i++] - '0') * scale;
                    scale /= 10;
                }
                if (i == start) return std::nullopt;
            }
        }
        if (i < t.size() && t[i] == 'Z') {
            offsetSeconds = 0;
            ++i;
        } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            const int sign = t[i] == '-' ? -1 : 1;
            int oh = 0, om = 0;
            if (!digitsAt(t, i + 1, 2, 2, oh, i)) return std::nullopt;
            // The colon is optional: "+0530" and "+05:30" both give 19800 seconds.
            if (i < t.size() && t[i] == ':') ++i;
            if (!digitsAt(t, i, 2, 2, om, i) || oh > 23 || om > 59) return std::nullopt;
            offsetSeconds = sign * (oh * 3600 + om * 60);
        }
        // Any character left over rejects the text.
        if (i != t.size()) return std::nullopt;
    }
    // Checked with or without an offset, so "24:00" and a 60th second are refused.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (offsetSeconds) {
        // A stated offset fixes the moment whatever the user's zone; the date must still exist.
        if (month < 1 || month > 12 || day < 1) return std::nullopt;
        const long long days = daysFromCivil(year, month, day);
        // Days up to 28 exist in every month. Beyond that, the day's number is compared with the
        // next month's first: 2023-02-30 counts as March 2, not before March 1, and is refused.
        if (day > 28) {
            const int nextMonth = month == 12 ? 1 : month + 1;
            const long long firstOfNext = daysFromCivil(month == 12 ? year + 1 : year, nextMonth, 1);
            if (days >= firstOfNext) return std::nullopt;
        }
        // The offset is subtracted: 10:00+05:30 is 04:30 UTC.
        return Date{static_cast<double>(days) * 86400.0 + hour * 3600 + minute * 60 + second + fraction -
                    *offsetSeconds};
    }
    // Without an offset the time is local, so the zone's calendar resolves it and refuses
    // impossible dates.
    auto d = dateFromComponents(year, month, day, hour, minute, second);
    if (!d) return std::nullopt;
    // The fraction is added afterwards because the components carry only whole seconds.
    return d->addingSeconds(fraction);
}

std::optional<Date> Locale::parseDateLenient(std::string_view text) const {
    // Blanks are trimmed and no-break spaces made plain first, so text copied from formatDate
    // output matches the normalized patterns.
    const std::string normalized = plainBlanks(std::string(trimmed(text)));
    const std::string_view t = normalized;
    if (t.empty()) return std::nullopt;
    // The lower-case copy serves only the keywords; the parsers below get the text in its own
    // case.
    std::string lower(t);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const Date now = Clock::instance().now();
    if (lower == "now") return now;
    if (lower == "today") return startOfDay(now);
    // A day either side of noon, so that a daylight-saving change cannot skip or repeat a date.
    if (lower == "yesterday") return startOfDay(startOfDay(now).addingSeconds(-12 * 3600));
    if (lower == "tomorrow") return startOfDay(startOfDay(now).addingSeconds(36 * 3600));

    // Runs before the lock is taken, because parseIso reaches dateFromComponents, which locks the
    // same non-recursive mutex.
    if (auto d = parseIso(t)) return d;

    std::lock_guard lock(m_impl->mutex);
    struct Styles {
        Style date, time;
    };
    // Lenient formatters are tried in this order, and the first whole-text match wins, so an
    // ambiguous text is read by the earliest style that accepts it.
    for (const Styles s : {Styles{Style::Short, Style::Short}, Styles{Style::Medium, Style::Short},
                           Styles{Style::Short, Style::Medium}, Styles{Style::Medium, Style::Medium},
                           Styles{Style::Short, Style::None}, Styles{Style::Medium, Style::None},
                           Styles{Style::Long, Style::None}}) {
        const std::string key = "l:" + std::to_string(int(s.date)) + ":" + std::to_string(int(s.time));
        if (auto* f = m_impl->formatter(key, s.date, s.time, true))
            if (auto d = Impl::parseWhole(*f, t)) return d;
    }
    for (const auto& pattern : m_impl->dateTimePatterns())
        if (auto* f = m_impl->patternFormatter(pattern, true))
            if (auto d = Impl::parseWhole(*f, t)) return d;
    return std::nullopt;
}

std::vector<std::string> Locale::lenientDateExamples(Date sample) const {
    // The three ISO forms come first, so help texts list them before the locale's forms.
    std::vector<std::string> out{formatPattern(sample, "yyyy-MM-dd HH:mm:ss"),
                                 formatPattern(sample, "yyyy-MM-dd'T'HH:mm"),
                                 formatPattern(sample, "yyyy-MM-dd")};
    std::vector<std::string> patterns;
    {
        // Patterns are copied under the lock and the lock is released before formatPattern, which
        // locks the same mutex itself.
        std::lock_guard lock(m_impl->mutex);
        patterns = m_impl->dateTimePatterns();
    }
    for (const auto& p : patterns) {
        auto example = plainBlanks(formatPattern(sample, p));
        // Duplicates are dropped; the first occurrence keeps its place.
        if (std::find(out.begin(), out.end(), example) == out.end()) out.push_back(std::move(example));
    }
    for (Style s : {Style::Short, Style::Medium, Style::Long}) {
        auto example = plainBlanks(formatDate(sample, s, Style::None));
        if (std::find(out.begin(), out.end(), example) == out.end()) out.push_back(std::move(example));
    }
    return out;
}

int Locale::secondsFromGMT(Date at) const {
    std::lock_guard lock(m_impl->mutex);
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // `false` says the moment is UTC, not local wall time; ICU returns the standard and daylight
    // parts in milliseconds.
    m_impl->zone->getOffset(at.secondsSince1970 * kMillis, false, raw, dst, status);
    // An ICU failure reports an offset of 0.
    return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

Locale::Components Locale::components(Date date) const {
    std::lock_guard lock(m_impl->mutex);
    Components c;
    auto* cal = m_impl->calendar.get();
    if (!cal) return c;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(date.secondsSince1970 * kMillis, status);
    // The extended year gives years before 1 as 0 or negative, with no era. ICU months start at 0,
    // hence the +1.
    c.year = cal->get(UCAL_EXTENDED_YEAR, status);
    c.month = cal->get(UCAL_MONTH, status) + 1;
    c.day = cal->get(UCAL_DATE, status);
    c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
    c.minute = cal->get(UCAL_MINUTE, status);
    c.second = cal->get(UCAL_SECOND, status);
    c.weekday = cal->get(UCAL_DAY_OF_WEEK, status);
    // An error from any of the reads returns all zeros.
    return U_SUCCESS(status) ? c : Components{};
}

std::optional<Date> Locale::dateFromComponents(int year, int month, int day, int hour, int minute,
                                               int second) const {
    std::lock_guard lock(m_impl->mutex);
    auto* cal = m_impl->calendar.get();
    if (!cal) return std::nullopt;
    // Clearing drops the fields left by setTime in components, which would otherwise mix into the
    // new date.
    cal->clear();
    // Strict mode makes getTime fail for month 13 or February 30 instead of rolling over into the
    // next month.
    cal->setLenient(false);
    cal->set(UCAL_EXTENDED_YEAR, year);
    cal->set(UCAL_MONTH, month - 1);
    cal->set(UCAL_DATE, day);
    cal->set(UCAL_HOUR_OF_DAY, hour);
    cal->set(UCAL_MINUTE, minute);
    cal->set(UCAL_SECOND, second);
    UErrorCode status = U_ZERO_ERROR;
    const UDate d = cal->getTime(status);
    // Lenience is turned back on before the status is checked, so the shared calendar returns to
    // its default whatever the outcome.
    cal->setLenient(true);
    if (U_FAILURE(status)) return std::nullopt;
    return Date{d / kMillis};
}

Date Locale::startOfDay(Date date) const {
    const Components c = components(date);
    // Calls components and then dateFromComponents, each taking the lock on its own; if no
    // midnight comes back, the moment itself is returned.
    return dateFromComponents(c.year, c.month, c.day).value_or(date);
}

} // namespace vantrel
