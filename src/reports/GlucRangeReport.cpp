/*
 * Counts glucose readings against four thresholds read from the settings and returns labelled,
 * coloured count rows. loadRecords applies this to all loaded glucose readings, and subclasses can
 * call the protected helper on any subset.
 */
#include "GlucRangeReport.h"

#include "platform/Locale.h"
#include "platform/Settings.h"

namespace vantrel {

GlucRangeReport::GlucRangeReport() {
    m_reportName = "Glucose Ranges";
    m_reportDescription = "Shows the portion of glucose readings in your high, low, and target ranges";
    m_templateBodyFile = "glucrange";
}

void GlucRangeReport::loadRecords() {
    loadWith(filterSQLForType("Glucose"));
    setRecords(getRangesWithRecords(m_loaded));
}

Value GlucRangeReport::getRangesWithRecords(const std::vector<VTRecordPtr>& records) {
    const Settings& prefs = Settings::instance();
    const double lowBG = prefs.getFloat("lowBG");
    const double highBG = prefs.getFloat("highBG");
    const double lowTarget = prefs.getFloat("lowTargetBG");
    const double highTarget = prefs.getFloat("highTargetBG");
    // When lowBG ≤ lowTargetBG ≤ highTargetBG ≤ highBG, each reading lands in exactly one count.
    // For example, with 70, 80, 140 and 180, a reading of 60 is Low, 75 is Other, 100 is Target,
    // 160 is Other and 200 is High.
    int low = 0, high = 0, target = 0, other = 0;
    for (const auto& r : records) {
        // The value is compared as stored, with no unit conversion, so the thresholds must be in
        // the same units as the records.
        const double v = r->value();
        if (v < lowBG) ++low;
        if (v > highBG) ++high;
        if (lowTarget <= v && v <= highTarget) ++target;
        if ((lowBG <= v && v < lowTarget) || (highTarget < v && v <= highBG)) ++other;
    }
    const Locale& l = Locale::instance();
    auto row = [](std::string label, int count, const char* color) {
        auto map = std::make_shared<ValueMap>();
        map->set("label", Value(std::move(label)));
        map->set("value", Value(count));
        map->set("color", Value(color));
        return Value(map);
    };
    // Labels contain HTML non-breaking spaces and thresholds rounded to three significant digits,
    // and the rows always come in the order Low, High, Target, Other.
    return Value::newList({
        row("Low&nbsp;(<" + l.formatNumber("%.3g", lowBG) + ")", low, "blue"),
        row("High&nbsp;(>" + l.formatNumber("%.3g", highBG) + ")", high, "red"),
        row("Target&nbsp;(" + l.formatNumber("%.3g", lowTarget) + "-" + l.formatNumber("%.3g", highTarget) +
                ")",
            target, "green"),
        row("Other", other, "orange"),
    });
}

} // namespace vantrel
