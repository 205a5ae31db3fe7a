/*
 * Implements the custom template filters of the report pages: date and time formatting, timeline
 * placement for day charts, glucose colouring against the low and high settings, number rounding,
 * and CSV and HTML escaping. filterInvoked dispatches on the filter name, and a value a filter
 * cannot handle comes back unchanged. The timeline filters share m_lastPosition and m_currentRow
 * between calls. vtsequencerowmaxheight resets them before a row of vtsequencerow calls, so one
 * filter instance carries that state through a rendering.
 */
#include "reports/VTTemplateFilters.h"

#include "platform/Locale.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "templates/ModelObject.h"
#include "templates/TemplateEngine.h"
#include "templates/TemplateHandlerRegistry.h"
#include "templates/ValueMap.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <mutex>
#include <optional>

namespace vantrel {

namespace {

// A whole day spans 750 px of the timeline, and each row is 50 px tall.
constexpr int kDayWidth = 750;
constexpr int kRowHeight = 50;

// A number, read as floating point; a text by its leading number. None for any other kind of value,
// and for a text that does not start with a number.
std::optional<double> numberOf(const Value& value) {
    if (const auto* r = value.real()) return *r;
    if (const auto* i = value.integer()) return static_cast<double>(*i);
    if (const auto* b = value.boolean()) return *b ? 1.0 : 0.0;
    if (const auto* t = value.text()) {
        const char* start = t->c_str();
        char* end = nullptr;
        errno = 0;
        // strtod reads the leading number, so "5.6 mmol" gives 5.6; an end equal to the start
        // means no number was found.
        const double d = std::strtod(start, &end);
        if (end == start) return std::nullopt;
        return d;
    }
    return std::nullopt;
}

// The leading integer of an argument ("40", " 40px"); none when it has none.
std::optional<int> intArgument(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(start, &end, 10);
    // Values beyond a million in either direction are refused, which keeps the cast to int in
    // range.
    if (end == start || errno == ERANGE || n < -1'000'000 || n > 1'000'000) return std::nullopt;
    return static_cast<int>(n);
}

// A property of a model object, or the entry of a map, by name.
Value member(const Value& value, std::string_view name) {
    // A model object that lacks the property gives a null Value, as does any value that is neither
    // an object nor a map.
    if (const auto& object = value.object()) return object->valueForProperty(name).value_or(Value());
    if (const auto& map = value.map()) return map->get(name);
    return {};
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        // Moving past the inserted text keeps a replacement that contains from, such as a doubled
        // quote, from being matched again.
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

// One step of the timeline placement over a position, a width and the state it moves.
struct Placement {
    int left = 0;
    int row = 0;
    const char* note = nullptr;
};

// Moves the timeline state. A position left of the last one starts over on row 0. One a full width
// or more to the right also starts row 0 there. One more than two thirds of a width to the right
// is pushed to the last position plus a width, on row 0. Anything closer drops one row without
// moving lastPosition. Example with width 60 and last position 100: 90 gives row 0 at 90, 170
// gives row 0 at 170, 150 gives row 0 at 160, and 120 gives the next row at 120.
Placement place(int position, int width, int& lastPosition, int& currentRow) {
    const int d = position - lastPosition;
    if (d < 0) {
        currentRow = 0;
        lastPosition = position;
        return {position, currentRow, nullptr};
    }
    if (d >= width) {
        currentRow = 0;
        lastPosition = position;
        return {position, currentRow, "going back up"};
    }
    if (d > (2 * width) / 3) {
        lastPosition += width;
        currentRow = 0;
        return {lastPosition, currentRow, "rounding up"};
    }
    ++currentRow;
    return {position, currentRow, "dropping to next row"};
}

} // namespace

void VTTemplateFilters::registerWithEngine(TemplateEngine& engine) {
    // Templates may also name the class in {% load VTTemplateFilters %}.
    static std::once_flag registered;
    // The registry entry is made once per process, while each call still loads a new filter
    // instance with its own timeline state.
    std::call_once(registered, [] {
        TemplateHandlerRegistry::registerFilterClass("VTTemplateFilters",
                                                     [] { return std::make_shared<VTTemplateFilters>(); });
    });
    engine.loadFilter(std::make_shared<VTTemplateFilters>());
}

std::vector<std::string> VTTemplateFilters::filters() const {
    return {"vtdate_format", "vttime_format", "vthourpct",     "vtsequencerow",  "vtsequencerowmaxheight",
            "vtcolorgluc",   "vtroundfood",   "vtformattotal", "vtescapequotes", "vtstriphtml"};
}

int VTTemplateFilters::timelinePosition(Date date) const {
    const auto c = Locale::instance().components(date);
    // Minutes are scaled before the division by 24 so they still count: 06:30 gives (4500 + 375) /
    // 24 = 203.
    return (c.hour * kDayWidth + (c.minute * kDayWidth) / 60) / 24;
}

Value VTTemplateFilters::filterInvoked(const std::string& filter, const std::vector<std::string>& args,
                                       const Value& value) {
    if (filter == "vtdate_format" || filter == "vttime_format") {
        const Date* date = value.date();
        // A non-date, or a date that is not finite, passes through unchanged so the template still
        // prints something.
        if (!date || !std::isfinite(date->secondsSince1970)) return value;
        const bool isDate = filter == "vtdate_format";
        // vtdate_format shows only the medium date, and vttime_format shows only the short time.
        return Locale::instance().formatDate(*date, isDate ? Locale::Style::Medium : Locale::Style::None,
                                             isDate ? Locale::Style::None : Locale::Style::Short);
    }
    if (filter == "vthourpct") {
        const Date* date = value.date();
        if (!date || !std::isfinite(date->secondsSince1970)) return value;
        // Example: any time in hour 18 gives 18 * 750 / 24 = 562; minutes are ignored here, unlike
        // in timelinePosition.
        return fmt::format("{}", (Locale::instance().components(*date).hour * kDayWidth) / 24);
    }
    if (filter == "vtsequencerow") return sequenceRow(value, args);
    if (filter == "vtsequencerowmaxheight") return sequenceRowMaxHeight(value, args);
    if (filter == "vtcolorgluc") return colorGlucose(value);
    if (filter == "vtroundfood") {
        const auto n = numberOf(value);
        if (!n) return value;
        // Zero shows as plain 0, values under 2 get one decimal and larger ones none: 1.46 gives
        // 1.5 and 12.6 gives 13.
        if (*n == 0.0) return std::string("0");
        return Locale::instance().formatNumber(*n < 2.0 ? "%.1f" : "%.0f", *n);
    }
    if (filter == "vtformattotal") {
        const auto n = numberOf(value);
        if (!n) return value;
        // A zero total shows as an empty cell.
        if (*n == 0.0) return std::string();
        if (args.size() == 1) {
            // An argument with no leading number gives 0 decimals, and the count is held to 0-20.
            const int decimals = std::clamp(intArgument(args[0]).value_or(0), 0, 20);
            return Locale::instance().formatNumber(fmt::format("%.{}f", decimals), *n);
        }
        // Without an argument, %.5g keeps five significant digits: 1234.567 gives 1234.6.
        return Locale::instance().formatNumber("%.5g", *n);
    }
    if (filter == "vtescapequotes") {
        // Other values by their text form, so that a number or a name in a quoted field stays CSV.
        return replaceAll(value.textForm(), "\"", "\"\"");
    }
    if (filter == "vtstriphtml") {
        std::string text = value.textForm();
        // Ampersands are replaced first so that the entities added afterwards are not escaped
        // again; newlines become line breaks at the end.
        text = replaceAll(std::move(text), "&", "&amp;");
        text = replaceAll(std::move(text), "\"", "&quot;");
        text = replaceAll(std::move(text), "'", "&apos;");
        text = replaceAll(std::move(text), "<", "&lt;");
        text = replaceAll(std::move(text), ">", "&gt;");
        return replaceAll(std::move(text), "\n", "</br>");
    }
    return value;
}

Value VTTemplateFilters::sequenceRow(const Value& value, const std::vector<std::string>& args) {
    const Date* date = value.date();
    // This filter needs a finite date and exactly one width argument; anything else returns the
    // value unchanged and leaves the timeline state as it is.
    if (!date || args.size() != 1 || !std::isfinite(date->secondsSince1970)) return value;
    const auto width = intArgument(args[0]);
    if (!width) return value;
    const int position = timelinePosition(*date);
    const Placement p = place(position, *width, m_lastPosition, m_currentRow);
    Log::debug(fmt::format("target pos: {}  lastPos:{}  currentrow:{} date:{}", position, m_lastPosition,
                           m_currentRow, value.textForm()));
    if (p.note) Log::debug(p.note);
    // Example: row 2 gives top:100px.
    return fmt::format("left:{}px;top:{}px;", p.left, p.row * kRowHeight);
}

Value VTTemplateFilters::sequenceRowMaxHeight(const Value& value, const std::vector<std::string>& args) {
    const auto& list = value.list();
    if (!list || args.size() != 1) return value;
    const auto width = intArgument(args[0]);
    if (!width) return value;
    // The next row placement starts a fresh row 0, whatever time it has.
    m_currentRow = 0;
    // -100 lies left of every position from 0 to 750, so the next placement takes the backward
    // branch onto row 0.
    m_lastPosition = -100;
    // An empty list still gets the height of one row.
    if (list->empty()) return std::string("50");
    // Local copies of the placement state let this filter measure the rows without touching the
    // members it just reset.
    int lastPosition = 0;
    int row = 0;
    int maxRow = 0;
    for (const Value& record : *list) {
        const Value time = member(record, "time");
        const Date* date = time.date();
        // Records without a finite time are skipped; the height is (highest row + 1) * 50, so rows
        // 0-2 give 150.
        if (!date || !std::isfinite(date->secondsSince1970)) continue;
        place(timelinePosition(*date), *width, lastPosition, row);
        maxRow = std::max(maxRow, row);
    }
    return fmt::format("{}", (maxRow + 1) * kRowHeight);
}

Value VTTemplateFilters::colorGlucose(const Value& value) const {
    std::string shown;
    double number = 0.0;
    // A record object is shown by its valueString and is coloured only when its typeString is
    // Glucose; a plain number is shown as its own text form.
    if (value.object()) {
        const Value valueString = member(value, "valueString");
        shown = valueString.textForm();
        const Value type = member(value, "typeString");
        if (!type.text() || *type.text() != "Glucose") return shown;
        const auto n = numberOf(member(value, "value"));
        if (!n) return shown;
        number = *n;
    } else {
        const auto n = numberOf(value);
        if (!n) return value;
        number = *n;
        shown = value.textForm();
    }
    // The limits are single precision; the value is narrowed to it too, so that a reading stored as
    // exactly the limit (3.9 mmol/L against a limit of 3.9) is not taken for one below it.
    const auto& settings = Settings::instance();
    const float low = settings.getFloat("lowBG");
    const float high = settings.getFloat("highBG");
    const float v = static_cast<float>(number);
    // Below the low limit the text is bold blue, above the high limit bold red. In range, an
    // object gives its valueString and a plain value comes back unchanged.
    if (v < low) return "<span style=\"font-weight:bold;color:#00D;\">" + shown + "</span>";
    if (v > high) return "<span style=\"font-weight:bold;color:#D00;\">" + shown + "</span>";
    return value.object() ? Value(shown) : value;
}

} // namespace vantrel
