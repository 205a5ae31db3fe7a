#pragma once

#include "Date.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The user's locale and time zone: numbers with the locale's decimal separator, dates and times in the
// locale's styles or in UTS #35 patterns, strict number parsing and lenient date parsing (ICU).
// The programs take the locale from LC_ALL or LANG and the zone from TZ; tests install a pinned one.
// All operations may be called from any thread.
class Locale {
public:
    enum class Style { None, Short, Medium, Long, Full };

    // An empty time zone id means the host's zone.
    Locale(std::string localeId, std::string timeZoneId);
    ~Locale();
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

    static std::shared_ptr<Locale> fromEnvironment();
    static const Locale& instance();
    // Installs a locale for the whole process (tests); null goes back to the environment's.
    static void setInstance(std::shared_ptr<Locale> locale);

    const std::string& localeId() const { return m_localeId; }
    const std::string& timeZoneId() const { return m_timeZoneId; }
    const std::string& decimalSeparator() const { return m_decimalSeparator; }

    // printf-style formatting of one number ("%.1f", "%.5g", "%.0f", "%e"; flags and width are not
    // supported), with the locale's decimal separator in place of the point. No grouping.
    std::string formatNumber(std::string_view printfFormat, double value) const;
    // The whole text (blanks around it allowed) must be a number: optional sign, digits, at most one
    // locale decimal separator. No grouping, no exponent.
    std::optional<double> parseNumber(std::string_view text) const;

    std::string formatDate(Date date, Style dateStyle, Style timeStyle) const;
    // UTS #35 pattern such as "yyyy-MM-dd HH:mm", in the locale's language and time zone.
    std::string formatPattern(Date date, std::string_view pattern) const;
    // The whole text must match the pattern (strict); the text is local time.
    std::optional<Date> parsePattern(std::string_view text, std::string_view pattern) const;
    // Accepts ISO 8601 (yyyy-MM-dd, then optionally T or a blank and HH:mm[:ss[.fff]], then optionally
    // Z or an offset), the locale's short, medium and long dates alone or followed by a blank and a
    // time in 12- or 24-hour form (with or without seconds), and the words "now", "today", "yesterday"
    // and "tomorrow". A date without a time is local midnight; impossible dates are refused. None when
    // nothing fits the whole text.
    std::optional<Date> parseDateLenient(std::string_view text) const;
    // One example of each form parseDateLenient accepts, showing the moment given (for help texts).
    std::vector<std::string> lenientDateExamples(Date sample) const;

    // The ISO 8601 forms of parseDateLenient alone.
    std::optional<Date> parseIso(std::string_view text) const;

    // The zone's offset from UTC at that moment, in seconds (east positive).
    int secondsFromGMT(Date at) const;
    // The local calendar components of a moment; month 1-12, weekday 1 (Sunday) to 7.
    struct Components {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, weekday = 0;
    };
    Components components(Date date) const;
    // The moment of a local date and time; none for an impossible date (month 13, February 30).
    std::optional<Date> dateFromComponents(int year, int month, int day, int hour = 0, int minute = 0,
                                           int second = 0) const;
    // Local midnight of the day holding the moment.
    Date startOfDay(Date date) const;

private:
    struct Impl; // the ICU objects, used under a lock (ICU formatters are not thread-safe)

    std::string m_localeId;
    std::string m_timeZoneId;
    std::string m_decimalSeparator;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vantrel
