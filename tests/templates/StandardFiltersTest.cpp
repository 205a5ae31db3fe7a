#include "templates/StandardFilters.h"

#include "TemplateTestSupport.h"
#include "templates/Color.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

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
    EXPECT_EQ(apply(filters, "date_format", {"MMM d, y h:mm a", "x"}, Value(kSummer)).textForm(),
              "Jul 1, 2024 8:34 AM");
}

TEST(StandardFilters, WritesColoursAsHex) {
    StandardFilters filters;
    EXPECT_EQ(
        apply(filters, "color_format", {"hex"}, Value(ModelObjectPtr(Color::rgb(1.0, 0.5, 0.0)))).textForm(),
        "ff7f00");
    EXPECT_EQ(apply(filters, "color_format", {"HEX"}, Value(ModelObjectPtr(Color::gray(0.2)))).textForm(),
              "333333");
    EXPECT_EQ(apply(filters, "color_format", {"Hex"}, Value(ModelObjectPtr(Color::rgb(2.0, -1.0, 0.999))))
                  .textForm(),
              "ff00fe");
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
    EXPECT_EQ(apply(filters, "uppercase", {}, Value("bad \xff utf8")).textForm(), "BAD \xEF\xBF\xBD UTF8");
}

} // namespace
