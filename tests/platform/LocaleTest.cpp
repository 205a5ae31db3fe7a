/*
 * Checks Locale, which pairs a locale identifier with a time-zone identifier. It covers number
 * formatting and strict number parsing, date formatting by style and by pattern, strict and
 * lenient date parsing, calendar components across a daylight-saving change, and building a Locale
 * from environment variables. Most tests construct Locale objects directly. The lenient-parsing
 * test installs a FakeClock through Clock::setInstance so relative words resolve against kMoment,
 * and it clears the clock at the end. The last test sets and clears LC_ALL and TZ, then has four
 * threads format through one shared Locale, and all of them must get the same text.
 */
#include "platform/Locale.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace vantrel;

namespace {
// 2024-03-05 14:07:09 UTC
constexpr Date kMoment{1709647629.0};
} // namespace

// Each case gives one printf format and value with the expected text for both locales. Only the
// decimal separator differs, so rounding, zero trimming and the switch to an exponent follow
// printf: %.0f of 123.5 gives 124, %.4g of 123456 gives 1.235e+05, and %f with no precision gives
// six decimals.
TEST(Locale, FormatsNumbersPrintfStyleWithTheLocaleSeparator) {
    const Locale us("en_US", "UTC");
    const Locale de("de_DE", "UTC");
    struct Case {
        const char* name;
        const char* format;
        double value;
        const char* us;
        const char* de;
    };
    const Case cases[] = {
        {"fixed, no decimals rounds", "%.0f", 123.5, "124", "124"},
        {"fixed, no decimals, negative zero keeps printf's sign", "%.0f", -0.4, "-0", "-0"},
        {"one decimal", "%.1f", 6.74, "6.7", "6,7"},
        {"general trims zeros", "%.5g", 10.0, "10", "10"},
        {"general keeps significant digits", "%.5g", 0.125, "0.125", "0,125"},
        {"general, four digits", "%.4g", 80.25, "80.25", "80,25"},
        {"general switches to exponent", "%.4g", 123456.0, "1.235e+05", "1,235e+05"},
        {"no precision means six", "%f", 1.5, "1.500000", "1,500000"},
    };
    // SCOPED_TRACE tags any failing expectation with the case name, since all cases share the same
    // two EXPECT lines.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(us.formatNumber(c.format, c.value), c.us);
        EXPECT_EQ(de.formatNumber(c.format, c.value), c.de);
    }
    // The separator comes back as a string, checked on its own apart from the formatting cases.
    EXPECT_EQ(de.decimalSeparator(), ",");
}

// Strict parsing accepts only blanks, an optional sign, digits and at most one separator of the
// locale's own. Grouping, an exponent, infinity, trailing text, a lone sign and empty text all
// give nullopt, and in German the point is refused like any other stray character.
TEST(Locale, ParsesNumbersStrictly) {
    const Locale us("en_US", "UTC");
    const Locale de("de_DE", "UTC");
    struct Case {
        const char* name;
        // Held by reference; the two Locale objects above outlive the cases array.
        const Locale& locale;
        const char* text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"integer", us, "120", 120.0},
        {"decimal point", us, "6.5", 6.5},
        {"blanks around", us, "  -2.25 ", -2.25},
        {"leading separator", us, ".5", 0.5},
        {"comma in German", de, "6,5", 6.5},
        {"point is no separator in German", de, "6.5", std::nullopt},
        {"grouping refused", us, "1,000", std::nullopt},
        {"trailing text", us, "12abc", std::nullopt},
        {"two separators", us, "1.2.3", std::nullopt},
        {"sign only", us, "-", std::nullopt},
        {"empty", us, "", std::nullopt},
        {"exponent refused", us, "1e5", std::nullopt},
        {"infinity refused", us, "inf", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.locale.parseNumber(c.text), c.expected);
    }
}

// kMoment is 14:07:09 UTC. New York is five hours behind then, giving 09:07:09, and Berlin is one
// hour ahead, giving 15:07. Each Locale formats in its own zone, not in UTC.
TEST(Locale, FormatsDatesInStylesAndPatternsInItsZone) {
    const Locale us("en_US", "America/New_York");
    EXPECT_EQ(us.formatPattern(kMoment, "yyyy-MM-dd HH:mm:ss"), "2024-03-05 09:07:09");
    EXPECT_EQ(us.formatDate(kMoment, Locale::Style::Short, Locale::Style::None), "3/5/24");
    EXPECT_EQ(us.formatDate(kMoment, Locale::Style::Medium, Locale::Style::None), "Mar 5, 2024");
    // Only the leading 9:07 and the presence of AM are checked, so the character placed between
    // time and marker is left open.
    const std::string time = us.formatDate(kMoment, Locale::Style::None, Locale::Style::Short);
    EXPECT_EQ(time.substr(0, 4), "9:07");
    EXPECT_NE(time.find("AM"), std::string::npos);

    const Locale de("de_DE", "Europe/Berlin");
    EXPECT_EQ(de.formatDate(kMoment, Locale::Style::Short, Locale::Style::Short), "05.03.24, 15:07");
    // secondsFromGMT gives the zone's offset at the given moment: 3600 in Berlin's winter time and
    // 7200 in its summer time.
    EXPECT_EQ(de.secondsFromGMT(kMoment), 3600);
    EXPECT_EQ(de.secondsFromGMT(Date{1720000000.0}), 7200); // July: summer time
}

// parsePattern reads the text as local time in the Locale's zone, so 15:07:09 in Berlin is
// kMoment. An impossible day, text left over after the pattern, or text that does not match give
// nullopt rather than a rolled-over date.
TEST(Locale, ParsesPatternsStrictlyAsLocalTime) {
    const Locale l("en_US", "Europe/Berlin");
    EXPECT_EQ(l.parsePattern("2024-03-05 15:07:09", "yyyy-MM-dd HH:mm:ss"), kMoment);
    EXPECT_EQ(l.parsePattern("2024-02-30 10:00", "yyyy-MM-dd HH:mm"), std::nullopt);
    EXPECT_EQ(l.parsePattern("2024-03-05 10:00 trailing", "yyyy-MM-dd HH:mm"), std::nullopt);
    EXPECT_EQ(l.parsePattern("yesterday", "yyyy-MM-dd"), std::nullopt);
}

// Date-only inputs and the words Today, yesterday and tomorrow resolve to New York local midnight,
// taken from dateFromComponents. Times given without seconds drop kMoment's 9 seconds, so 9:07 pm
// is 21:07:00, which is kMoment plus 12 hours minus 9 seconds. A Z suffix or an explicit offset
// overrides the local zone.
TEST(Locale, ParsesDatesLeniently) {
    const Locale us("en_US", "America/New_York");
    // The fake clock fixes now at kMoment so the relative words have fixed answers; it must be
    // installed before any parse.
    auto fake = std::make_shared<FakeClock>(kMoment);
    Clock::setInstance(fake);
    const Date localMidnight = *us.dateFromComponents(2024, 3, 5);
    struct Case {
        const char* name;
        const char* text;
        std::optional<Date> expected;
    };
    const Case cases[] = {
        {"ISO date and time", "2024-03-05 09:07:09", kMoment},
        {"ISO without seconds", "2024-03-05 09:07", kMoment.addingSeconds(-9)},
        {"ISO with T", "2024-03-05T09:07:09", kMoment},
        {"ISO date is local midnight", "2024-03-05", localMidnight},
        {"short style", "3/5/24", localMidnight},
        {"medium style", "Mar 5, 2024", localMidnight},
        {"today", "Today", localMidnight},
        {"yesterday", "yesterday", localMidnight.addingSeconds(-86400)},
        {"tomorrow", "tomorrow", localMidnight.addingSeconds(86400)},
        {"now", " now ", kMoment},
        {"ISO with fraction", "2024-03-05T09:07:09.250", kMoment.addingSeconds(0.25)},
        {"ISO in UTC", "2024-03-05T14:07:09Z", kMoment},
        {"ISO with an offset", "2024-03-05 15:07:09+01:00", kMoment},
        {"ISO impossible date", "2024-02-30 10:00", std::nullopt},
        {"ISO hour 24", "2024-03-05 24:00", std::nullopt},
        {"short style, 12-hour time", "3/5/24 9:07 AM", kMoment.addingSeconds(-9)},
        {"short style, lower-case pm", "3/5/24 9:07 pm", kMoment.addingSeconds(12 * 3600 - 9)},
        {"short style, four-digit year, 24-hour time", "3/5/2024 21:07:09", kMoment.addingSeconds(12 * 3600)},
        {"medium style with seconds", "Mar 5, 2024 9:07:09 AM", kMoment},
        {"medium style as the locale joins it", "Mar 5, 2024, 9:07 AM", kMoment.addingSeconds(-9)},
        {"long style with 24-hour time", "March 5, 2024 09:07", kMoment.addingSeconds(-9)},
        {"long style alone", "March 5, 2024", localMidnight},
        {"short style impossible date", "2/30/24", std::nullopt},
        {"garbage", "next blue moon", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(us.parseDateLenient(c.text), c.expected);
    }
    // Resets the shared clock so the fake does not carry over into later tests.
    Clock::setInstance(nullptr);
}

// components splits a moment into calendar fields in the Locale's zone; weekday 3 for a Tuesday
// means Sunday counts as 1.
TEST(Locale, CalendarComponentsFollowTheZoneAcrossDaylightSaving) {
    const Locale l("en_US", "America/New_York");
    const auto c = l.components(kMoment);
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.day, 5);
    EXPECT_EQ(c.hour, 9);
    EXPECT_EQ(c.minute, 7);
    EXPECT_EQ(c.second, 9);
    EXPECT_EQ(c.weekday, 3); // Tuesday
    // 2024-03-10 is 23 hours long in New York.
    const Date start = *l.dateFromComponents(2024, 3, 10);
    const Date next = *l.dateFromComponents(2024, 3, 11);
    // The two midnights are 82800 seconds apart instead of 86400, showing dateFromComponents
    // follows the zone rather than adding fixed days.
    EXPECT_EQ(next.secondsSince(start), 23 * 3600);
    // Twenty hours after that midnight is still the same short day, so startOfDay maps it back to
    // start.
    EXPECT_EQ(l.startOfDay(start.addingSeconds(20 * 3600)), start);
    // Out-of-range components, here a Feb 29 in a non-leap year and month 13, give nullopt instead
    // of rolling over.
    EXPECT_EQ(l.dateFromComponents(2023, 2, 29), std::nullopt);
    EXPECT_EQ(l.dateFromComponents(2024, 13, 1), std::nullopt);
}

// fromEnvironment takes the locale from LC_ALL without its encoding suffix and the zone from TZ
// without the leading colon. Under the C locale the separator is a point.
TEST(Locale, EnvironmentNamesAndConcurrentUse) {
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    setenv("TZ", ":Europe/Berlin", 1);
    auto env = Locale::fromEnvironment();
    EXPECT_EQ(env->localeId(), "de_DE");
    EXPECT_EQ(env->timeZoneId(), "Europe/Berlin");
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(Locale::fromEnvironment()->decimalSeparator(), ".");
    // Clears both variables so they do not leak into later tests.
    unsetenv("LC_ALL");
    unsetenv("TZ");

    // Formatters are shared; threads must not trip over each other.
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the vector needs no lock, and the results are read
    // only after every join.
    std::vector<std::string> results(4);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 200; ++n)
                results[i] = env->formatPattern(kMoment, "yyyy-MM-dd HH:mm");
        });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, "2024-03-05 15:07");
}
