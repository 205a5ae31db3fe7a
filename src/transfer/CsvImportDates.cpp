#include "CsvImportDates.h"

#include "platform/Locale.h"

namespace vantrel {

namespace {

constexpr double kDaySeconds = 86400.0;
// Files from before this year or after the next ones are left to the locale's own reading.
constexpr int kFirstYear = 1800, kLastYear = 2200;

// `count` to `most` ASCII digits at `at` as a number; advances `at`.
bool digits(std::string_view s, std::size_t& at, std::size_t count, std::size_t most, int& value) {
    const std::size_t start = at;
    value = 0;
    while (at < s.size() && at - start < most && s[at] >= '0' && s[at] <= '9')
        value = value * 10 + (s[at++] - '0');
    return at - start >= count;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

} // namespace

const CsvImportDates::Day& CsvImportDates::day(int year, int month, int dayOfMonth) {
    const int key = year * 10000 + month * 100 + dayOfMonth;
    if (auto found = m_days.find(key); found != m_days.end()) return found->second;
    Day d;
    // One offset from the day's midnight to the next one, 86,400 seconds later: every time of the day
    // is then midnight plus its seconds. A day with a clock change (a skipped or repeated hour, a
    // midnight the clocks skip) is left to the locale.
    int nextYear = year, nextMonth = month, nextDay = dayOfMonth + 1;
    if (dayOfMonth >= 1 && month >= 1 && month <= 12 && nextDay > daysInMonth(year, month)) {
        nextDay = 1;
        if (++nextMonth > 12) {
            nextMonth = 1;
            ++nextYear;
        }
    }
    const auto midnight = m_locale.dateFromComponents(year, month, dayOfMonth);
    const auto next = midnight ? m_locale.dateFromComponents(nextYear, nextMonth, nextDay) : std::nullopt;
    if (midnight && next && next->secondsSince1970 - midnight->secondsSince1970 == kDaySeconds) {
        const Locale::Components c = m_locale.components(*midnight);
        if (c.year == year && c.month == month && c.day == dayOfMonth && c.hour == 0 && c.minute == 0 &&
            c.second == 0 &&
            m_locale.secondsFromGMT(*midnight) == m_locale.secondsFromGMT(next->addingSeconds(-1)))
            d.midnight = midnight;
    }
    return m_days.emplace(key, d).first->second;
}

std::optional<Date> CsvImportDates::parse(std::string_view t) {
    // yyyy-M-d, then optionally a blank or T and H:mm[:ss]: the forms the shortcut takes.
    int year = 0, month = 0, dayOfMonth = 0, hour = 0, minute = 0, second = 0;
    std::size_t i = 0;
    bool plain = digits(t, i, 4, 4, year) && i < t.size() && t[i++] == '-' && digits(t, i, 1, 2, month) &&
                 i < t.size() && t[i++] == '-' && digits(t, i, 1, 2, dayOfMonth);
    if (plain && i < t.size()) {
        plain = (t[i] == ' ' || t[i] == 'T') && digits(t, ++i, 1, 2, hour) && i < t.size() && t[i++] == ':' &&
                digits(t, i, 2, 2, minute);
        if (plain && i < t.size()) plain = t[i++] == ':' && digits(t, i, 2, 2, second) && i == t.size();
    }
    if (plain && year >= kFirstYear && year <= kLastYear && month >= 1 && month <= 12 && dayOfMonth >= 1 &&
        dayOfMonth <= 31 && hour <= 23 && minute <= 59 && second <= 59) {
        if (const Day& d = day(year, month, dayOfMonth); d.midnight)
            return d.midnight->addingSeconds(hour * 3600.0 + minute * 60.0 + second);
    }
    return m_locale.parseDateLenient(t);
}

} // namespace vantrel
