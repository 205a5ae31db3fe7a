#pragma once

#include "templates/TemplateFilter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unicode/uversion.h>
#include <unordered_map>

U_NAMESPACE_BEGIN
class DateFormat;
U_NAMESPACE_END

namespace vantrel {

// "uppercase", "lowercase", "capitalized", "date_format" and "color_format".
class StandardFilters final : public TemplateFilter {
public:
    StandardFilters();
    ~StandardFilters() override;

    std::vector<std::string> filters() const override;
    Value filterInvoked(const std::string& filter, const std::vector<std::string>& arguments,
                        const Value& value) override;

    // "date_format" writes in the user's locale and time zone (ICU's defaults, from LANG/LC_ALL and
    // TZ). A locale name such as "de_DE" or a zone id such as "Europe/Berlin" pins them instead;
    // an empty text returns to the defaults.
    void setLocaleName(std::string name);
    void setTimeZoneId(std::string id);

private:
    // One pattern's formatter, with the texts it has already written. Formatting is the dearest step
    // of a report page, and its dates repeat: thousands of records fall on a few hundred days, and a
    // time of day has only 1,440 minutes. Texts are remembered by the local day or minute when the
    // pattern's fields depend on nothing else (see DatePatternPlan in the implementation).
    struct DateFormatEntry {
        std::unique_ptr<icu::DateFormat> format;
        // The pattern split into a date part and a time part, each remembered on its own; empty
        // when the pattern is used whole.
        std::unique_ptr<icu::DateFormat> firstPart;
        std::unique_ptr<icu::DateFormat> secondPart;
        bool firstPartIsDate = true;
        enum class Reuse { None, ByDay, ByMinuteOfDay, Split } reuse = Reuse::None;
        std::unordered_map<std::int64_t, std::string> byDay;
        std::unordered_map<std::int64_t, std::string> byMinute;
    };

    Value formatDate(const std::string& pattern, const Value& value);
    DateFormatEntry* dateFormatEntry(const std::string& pattern);

    std::string m_localeName;
    std::string m_timeZoneId;
    // Building a formatter costs far more than using one; reports format thousands of dates.
    std::unordered_map<std::string, DateFormatEntry> m_dateFormats;
};

} // namespace vantrel
