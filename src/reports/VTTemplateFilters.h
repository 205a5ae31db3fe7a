#pragma once

#include "platform/Date.h"
#include "templates/TemplateFilter.h"

#include <memory>
#include <string>
#include <vector>

namespace vantrel {

class TemplateEngine;

// The report filters: dates and times in the user's locale, glucose coloured against the user's
// limits, rounded food amounts and totals, CSV and HTML escaping, and a timeline laid out in rows on
// a 750-pixel day. The timeline state lives from one call to the next, so each report run needs a
// new object: registerWithEngine makes one.
class VTTemplateFilters final : public TemplateFilter {
public:
    // Loads a new VTTemplateFilters into the engine. The report framework calls this for every run.
    static void registerWithEngine(TemplateEngine& engine);

    std::vector<std::string> filters() const override;
    Value filterInvoked(const std::string& filter, const std::vector<std::string>& arguments,
                        const Value& value) override;

    // Timeline position in pixels (0 to 749) of a moment: its local hour and minute on a 750 px day.
    int timelinePosition(Date date) const;

    int lastPosition() const { return m_lastPosition; }
    int currentRow() const { return m_currentRow; }

private:
    Value sequenceRow(const Value& value, const std::vector<std::string>& arguments);
    Value sequenceRowMaxHeight(const Value& value, const std::vector<std::string>& arguments);
    Value colorGlucose(const Value& value) const;

    int m_lastPosition = 0;
    int m_currentRow = 0;
};

} // namespace vantrel
