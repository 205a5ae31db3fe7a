/*
 * Checks the standard template filters by calling them directly through filterInvoked. The tests
 * cover date formatting in a chosen locale and time zone, colour output as hex, and Unicode and
 * plain ASCII case changes. One test compares the filter's remembered date texts against a freshly
 * built ICU formatter over many moments and zones. Another checks that changing the locale or zone
 * discards remembered texts. A filter name or value a filter does not handle gives back the value
 * unchanged.
 */
#include "templates/StandardFilters.h"

#include "TemplateTestSupport.h"
#include "templates/Color.h"

#include <gtest/gtest.h>
#include <memory>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

using namespace vantrel;

namespace {

// Takes the arguments by value so that tests can pass brace lists of literals.
Value apply(StandardFilters& filters, const std::string& name, std::vector<std::string> args,
            const Value& value) {
    return filters.filterInvoked(name, args, value);
}

// 2024-07-01 12:34:56 UTC
const Date kSummer = Date::fromSeconds(1719837296.0);

TEST(StandardFilters, FormatsDatesInThePinnedLocaleAndZone) {
    StandardFilters filters;
    filters.setLocaleName("de_DE");
    filters.setTimeZoneId("Europe/Berlin");
    // Berlin is two hours ahead in July, so 12:34 UTC reads 14:34; the second argument "x" is what
    // makes the filter format at all.
    EXPECT_EQ(apply(filters, "date_format", {"EEEE, d. MMMM yyyy HH:mm", "x"}, Value(kSummer)).textForm(),
              "Montag, 1. Juli 2024 14:34");
    // A pattern alone, none or three arguments leave the point in time as it is.
    EXPECT_TRUE(apply(filters, "date_format", {"HH:mm:ss"}, Value(kSummer)).date());
    EXPECT_TRUE(apply(filters, "date_format", {}, Value(kSummer)).date());
    EXPECT_TRUE(apply(filters, "date_format", {"a", "b", "c"}, Value(kSummer)).date());
    // Only points in time are formatted.
    EXPECT_EQ(apply(filters, "date_format", {"yyyy", "x"}, Value("2024")).textForm(), "2024");

    filters.setLocaleName("en_US");
    filters.setTimeZoneId("America/New_York");
    // New York is four hours behind UTC in summer: 12:34 UTC becomes 8:34 AM.
    EXPECT_EQ(apply(filters, "date_format", {"MMM d, y h:mm a", "x"}, Value(kSummer)).textForm(),
              "Jul 1, 2024 8:34 AM");
}

TEST(StandardFilters, WritesColoursAsHex) {
    StandardFilters filters;
    // Channels are scaled by 255 and cut down: 0.5 gives 127.5, written as 7f.
    EXPECT_EQ(
        apply(filters, "color_format", {"hex"}, Value(ModelObjectPtr(Color::rgb(1.0, 0.5, 0.0)))).textForm(),
        "ff7f00");
    // The format name matches regardless of case; gray 0.2 gives 51 in each channel, which is 33.
    EXPECT_EQ(apply(filters, "color_format", {"HEX"}, Value(ModelObjectPtr(Color::gray(0.2)))).textForm(),
              "333333");
    // Out-of-range channels are clamped, 2.0 to ff and -1.0 to 00, while 0.999 gives 254.7, cut
    // down to fe.
    EXPECT_EQ(apply(filters, "color_format", {"Hex"}, Value(ModelObjectPtr(Color::rgb(2.0, -1.0, 0.999))))
                  .textForm(),
              "ff00fe");
    // A pattern colour has no channels to write and comes out as black.
    EXPECT_EQ(
        apply(filters, "color_format", {"hex"}, Value(ModelObjectPtr(Color::pattern("stripes")))).textForm(),
        "000000");
    // Wrong arguments or a value that is no colour: unchanged.
    const Value red(ModelObjectPtr(Color::rgb(1, 0, 0)));
    EXPECT_TRUE(apply(filters, "color_format", {"rgb"}, red).object());
    EXPECT_TRUE(apply(filters, "color_format", {}, red).object());
    EXPECT_EQ(apply(filters, "color_format", {"hex"}, Value(12)).textForm(), "12");
}

TEST(StandardFilters, ChangesCase) {
    StandardFilters filters;
    const Value text("élan vital İstanbul DŽungla 1st");
    EXPECT_EQ(apply(filters, "uppercase", {}, text).textForm(), "ÉLAN VITAL İSTANBUL DŽUNGLA 1ST");
    EXPECT_EQ(apply(filters, "lowercase", {"ignored"}, text).textForm(), "élan vital i̇stanbul džungla 1st");
    EXPECT_EQ(apply(filters, "capitalized", {}, text).textForm(), "Élan Vital İstanbul Džungla 1st");
    EXPECT_EQ(apply(filters, "uppercase", {}, Value(2.5)).textForm(), "2.5");
    EXPECT_EQ(apply(filters, "unknown", {}, Value(3)).textForm(), "3");
    // A byte that is not valid UTF-8 becomes U+FFFD, encoded as EF BF BD, before the case change.
    EXPECT_EQ(apply(filters, "uppercase", {}, Value("bad \xff utf8")).textForm(), "BAD \xEF\xBF\xBD UTF8");
}

// The filter remembers the texts it wrote by local day and minute; every text must still be the one
// a fresh ICU formatter writes, across daylight-saving changes, zones whose offsets have seconds,
// midnight and noon, patterns of either kind, both kinds, and kinds it does not remember.
TEST(StandardFilters, RememberedDateTextsMatchAFreshFormatter) {
    struct Case {
        const char* locale;
        const char* zone;
        const char* pattern;
    };
    const Case cases[] = {
        {"en_US", "America/New_York", "HH:mm"},
        {"en_US", "America/New_York", "h:mm a"},
        {"en_US", "America/New_York", "EEE d MMM yyyy"},
        {"en_US", "America/New_York", "yyyy-MM-dd HH:mm"},
        {"en_US", "America/New_York", "HH:mm 'on' EEEE, MMMM d"},
        {"en_US", "America/New_York", "yyyy HH:mm MM"},           // kinds alternate: used whole
        {"en_US", "America/New_York", "yyyy-MM-dd HH:mm:ss zzz"}, // seconds and zone: never remembered
        {"de_DE", "Europe/Berlin", "EEEE, d. MMMM yyyy HH:mm"},
        {"de_DE", "Europe/Berlin", "w. 'Woche' Y, HH 'Uhr'"},
        {"nl_NL", "Europe/Amsterdam", "d MMM yyyy HH:mm"},              // +00:19:32 until 1937
        {"ar_EG", "Africa/Cairo", "d MMMM y h:mm a"},                   // Arabic digits
        {"ja_JP@calendar=japanese", "Asia/Tokyo", "Gy年M月d日 H時m分"}, // non-ASCII: used whole
        {"en_AU", "Australia/Lord_Howe", "d/M/yy HH:mm"},               // half-hour daylight saving
    };
    // Every 97 minutes and 13 seconds over two months of 1935, every 307 minutes and 13 seconds over
    // three years, and every ten minutes across four daylight-saving changes.
    std::vector<double> moments;
    // Steps of 5833 seconds are no whole number of minutes, so moments fall at changing seconds
    // within a minute and day.
    for (double t = -1104537600.0; t < -1104537600.0 + 86400.0 * 60; t += 97 * 60 + 13) // 1935
        moments.push_back(t);
    // Steps of 18433 seconds, again off the whole minute, across three years.
    for (double t = 1577836800.0; t < 1577836800.0 + 86400.0 * 3 * 365; t += 307 * 60 + 13) // 2020-2022
        moments.push_back(t);
    // Two hours either side of each change in steps of 599.5 seconds, so half seconds are tested
    // too.
    for (double day : {1583650800.0, 1604210400.0, 1585443600.0, 1603587600.0})
        for (double t = day - 7200; t < day + 7200; t += 599.5)
            moments.push_back(t);
    moments.push_back(1719837296.0);
    // The repeat is answered from what the first call remembered and must give the same text.
    moments.push_back(1719837296.0); // the same moment again
    moments.push_back(-62135596800.0 - 86400.0);

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.zone + " " + c.pattern);
        StandardFilters filters;
        filters.setLocaleName(c.locale);
        filters.setTimeZoneId(c.zone);
        UErrorCode status = U_ZERO_ERROR;
        // createCanonical is also applied to the filter's locale name here, so keywords such as
        // @calendar=japanese reach both formatters alike.
        icu::SimpleDateFormat fresh(icu::UnicodeString::fromUTF8(c.pattern),
                                    icu::Locale::createCanonical(c.locale), status);
        ASSERT_TRUE(U_SUCCESS(status));
        fresh.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(c.zone)));
        int mismatches = 0;
        for (double t : moments) {
            icu::UnicodeString expected;
            // ICU takes milliseconds, hence the factor of 1000.
            fresh.format(t * 1000.0, expected);
            std::string want;
            expected.toUTF8String(want);
            const std::string got =
                apply(filters, "date_format", {c.pattern, "x"}, Value(Date::fromSeconds(t))).textForm();
            // Every mismatch is counted, but only the first three per case are reported, to keep
            // the failure output short.
            if (got != want && ++mismatches <= 3)
                ADD_FAILURE() << "at " << t << ": " << got << " != " << want;
        }
    }
}

TEST(StandardFilters, ChangingLocaleOrZoneForgetsRememberedTexts) {
    StandardFilters filters;
    filters.setLocaleName("en_US");
    filters.setTimeZoneId("UTC");
    const Value moment(kSummer);
    // The first call fills the remembered texts for UTC.
    EXPECT_EQ(apply(filters, "date_format", {"HH:mm EEE", "x"}, moment).textForm(), "12:34 Mon");
    filters.setTimeZoneId("Asia/Kolkata");
    // Kolkata is 5:30 ahead: 12:34 becomes 18:04, which a text remembered for UTC would get wrong.
    EXPECT_EQ(apply(filters, "date_format", {"HH:mm EEE", "x"}, moment).textForm(), "18:04 Mon");
    filters.setLocaleName("fr_FR");
    // Only the weekday name changes with the locale, and it must be the French one, not a
    // remembered English one.
    EXPECT_EQ(apply(filters, "date_format", {"HH:mm EEE", "x"}, moment).textForm(), "18:04 lun.");
}

TEST(StandardFilters, ChangesTheCaseOfPlainAsciiText) {
    struct Case {
        const char* filter;
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"capitalized", "hello wORLD\tfoo\nbar  baz", "Hello World\tFoo\nBar  Baz"},
        {"capitalized", "1st PLACE, 2ND-place", "1st Place, 2nd-place"},
        {"capitalized", "a\vb\fc\rd", "A\vB\fC\rD"}, // vertical tab and form feed are white space
        {"capitalized", "a\037b", "A\037b"},         // the unit separator is not
        {"capitalized", "", ""},
        {"uppercase", "Mixed 123 case_~", "MIXED 123 CASE_~"},
        {"lowercase", "Mixed 123 CASE_~", "mixed 123 case_~"},
    };
    // One filters object serves every case, so earlier cases must leave no state that changes
    // later results.
    StandardFilters filters;
    for (const auto& c : cases)
        EXPECT_EQ(apply(filters, c.filter, {}, Value(c.text)).textForm(), c.result)
            << c.filter << " " << c.text;
}

} // namespace
