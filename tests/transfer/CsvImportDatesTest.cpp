// The import's date reader gives what the locale's lenient parser gives, for every text, in zones with
// clock changes at night, at midnight and by half an hour.
#include "transfer/CsvImportDates.h"

#include "platform/Locale.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace vantrel;

namespace {

std::string describe(const std::optional<Date>& d) {
    return d ? fmt::format("{:.3f}", d->secondsSince1970) : "none";
}

TEST(CsvImportDates, GivesTheLocalesReadingOfEveryText) {
    struct Zone {
        const char* id;
        const char* changeDays[2]; // days with a clock change, "yyyy-MM-dd"
    };
    const Zone zones[] = {
        {"America/New_York", {"2023-03-12", "2023-11-05"}},
        {"America/Sao_Paulo", {"2018-11-04", "2018-02-17"}},   // midnight is skipped, then repeated
        {"Australia/Lord_Howe", {"2023-04-02", "2023-10-01"}}, // half-hour changes
        {"UTC", {"2024-02-29", "2023-12-31"}},
    };
    const std::vector<std::string> times = {
        "",       " 00:00",    " 00:30",  " 01:30",      " 01:59:59", " 02:00",
        " 02:30", " 03:00:01", "T12:00",  " 23:59:59",   " 24:00",    " 12:60",
        " 1:05",  " 12:00:60", " 12:00 ", " 12:00:00.5", " 12:00Z",   " 12:00+02:00"};
    for (const Zone& zone : zones) {
        SCOPED_TRACE(zone.id);
        Locale locale("en_US", zone.id);
        CsvImportDates dates(locale);
        std::vector<std::string> days(std::begin(zone.changeDays), std::end(zone.changeDays));
        for (const char* other : {"2024-01-15", "2024-1-5", "2023-02-29", "2024-02-30", "2024-04-31",
                                  "2024-13-01", "1600-01-01", "2300-06-01"})
            days.push_back(other);
        // Each text twice: the second reading comes from what the first one kept.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& day : days) {
                for (const auto& time : times) {
                    const std::string text = day + time;
                    EXPECT_EQ(describe(dates.parse(text)), describe(locale.parseDateLenient(text))) << text;
                }
            }
        }
        for (const char* text : {"3/5/24 2:30 PM", "Mar 5, 2024", "today", "soon", "", " 2024-03-05"})
            EXPECT_EQ(describe(dates.parse(text)), describe(locale.parseDateLenient(text))) << text;
    }
}

} // namespace
