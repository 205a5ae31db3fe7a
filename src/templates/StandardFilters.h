#pragma once

#include "templates/TemplateFilter.h"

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
    Value formatDate(const std::string& pattern, const Value& value);

    std::string m_localeName;
    std::string m_timeZoneId;
    // Building a formatter costs far more than using one; reports format thousands of dates.
    std::unordered_map<std::string, std::unique_ptr<icu::DateFormat>> m_dateFormats;
};

} // namespace vantrel
