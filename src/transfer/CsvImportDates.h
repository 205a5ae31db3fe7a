#pragma once

#include "platform/Date.h"

#include <map>
#include <optional>
#include <string_view>

namespace vantrel {

class Locale;

// The import's date reader: the locale's lenient parser, with a shortcut for the plain ISO forms that
// exports hold ("2024-03-05 07:15", "2024-03-05T07:15:09"). Each day met is converted once by the
// locale (local midnight and the next) and its times counted from there, as long as the zone's offset
// stays the same all day; any other text, or a day with a clock change, goes to the locale's parser,
// so the result is always the one parseDateLenient gives.
class CsvImportDates {
public:
    explicit CsvImportDates(const Locale& locale)
        : m_locale(locale) {}

    std::optional<Date> parse(std::string_view text);

private:
    struct Day {
        std::optional<Date> midnight; // none when the day takes the long way (no such day, clock change)
    };
    const Day& day(int year, int month, int dayOfMonth);

    const Locale& m_locale;
    std::map<int, Day> m_days; // by year * 10000 + month * 100 + day
};

} // namespace vantrel
