/*
 * Builds the SQL condition and an HTML description of the record filter from three choices: record
 * types, a date range and categories. The seven record types are fixed. viewDidLoad copies the
 * categories from the open data file, so selecting or clearing them never changes the file's own
 * objects. Each setter (setDates, showAll, showNone, closeCalendarWindow) updates its part and
 * calls setSQL, which rebuilds both texts from scratch and hands the SQL to the delegate;
 * reloadData asks the source again and resets every choice to show everything.
 */
#include "FilterViewController.h"

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "store/SqlCriteria.h"
#include "store/VTDataManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace vantrel {

namespace {

constexpr const char* kTitleRow = "Dates";
constexpr const char* kChooseDates = "Choose Dates…";

// A moment as a UTC Julian day number with six decimals, rounded down: six decimals are 0.0864 s,
// and a record stamped exactly at the start of a range (midnight, a whole minute) must not fall out
// of it because the start was rounded up past it; the end is exclusive and rounded down alike.
// Written without the C library's locale, which a desktop toolkit may have switched to one with a
// decimal comma that SQL would not read.
std::string julianDayText(Date d) {
    // Dividing seconds since 1970 by 86400 gives days, and 2440587.5 is the Julian day of the 1970
    // epoch. Example: 0 seconds gives micro 2440587500000 and the text "2440587.500000".
    const double micro = std::floor((d.secondsSince1970 / 86400.0 + 2440587.5) * 1e6);
    const auto n = static_cast<long long>(micro);
    char buf[64];
    // The whole and fractional parts are printed as integers, so no locale decimal separator can
    // get in.
    std::snprintf(buf, sizeof buf, "%lld.%06lld", n / 1000000, n % 1000000);
    return buf;
}

// Text for inside the HTML description: category names are the user's (or a synced handheld's) own
// text, and report pages print the description as it is.
std::string htmlText(std::string_view text) {
    // Escapes the five characters HTML treats specially; every other byte, including multibyte
    // UTF-8, passes through unchanged.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string shortDate(Date d) {
    // Date only, in the locale's short style, without a time.
    return Locale::instance().formatDate(d, Locale::Style::Short, Locale::Style::None);
}

// Writes one OR group. All rows selected gives "1=1" and "All", none gives "0=1" and noneText, and
// otherwise each selected row's condition is joined by " OR " and its escaped name by ", ". An
// empty list counts as all selected, since 0 equals its size.
template <class Rows, class Name, class Condition>
void appendChoice(std::string& sql, std::string& desc, const Rows& rows, Name name, Condition condition,
                  const char* noneText) {
    const auto selected =
        std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r->selected(); });
    if (selected == static_cast<std::ptrdiff_t>(rows.size())) {
        sql += "1=1";
        desc += "All";
    } else if (selected == 0) {
        sql += "0=1";
        desc += noneText;
    } else {
        bool first = true;
        for (const auto& r : rows) {
            if (!r->selected()) continue;
            if (!first) {
                sql += " OR ";
                desc += ", ";
            }
            first = false;
            sql += condition(*r);
            desc += htmlText(name(*r));
        }
    }
}

} // namespace

// The data file is fetched once here and again only in reloadData; categories stay empty until
// viewDidLoad.
FilterViewController::FilterViewController(DataManagerSource dataManagerSource)
    : m_dataManagerSource(std::move(dataManagerSource))
    , m_dataManager(m_dataManagerSource ? m_dataManagerSource() : nullptr)
    , m_dateChooserTitle(kTitleRow) {
    for (const char* type : {"Glucose", "Food", "Medication", "Exercise", "Note", "BP", "Weight"})
        m_recordTypes.push_back(VTRecord::createForType(type));
}

const std::vector<std::string>& FilterViewController::dateRanges() {
    static const std::vector<std::string> ranges{"All dates",   "Today",        "Yesterday",
                                                 "Past 7 days", "Past 30 days", "Past 90 days"};
    return ranges;
}

void FilterViewController::viewDidLoad() {
    m_categories.clear();
    if (m_dataManager)
        for (const auto& c : m_dataManager->categoryList())
            m_categories.push_back(std::make_shared<VTCategory>(c->catName(), c->catID(), c->sortOrder()));
}

// The SQL is three parts joined by AND: the types in parentheses, the date bounds, then the
// categories in parentheses. The date part is left out only when the ends are exactly the distant
// past and the distant future.
void FilterViewController::setSQL() {
    std::string sql = "(";
    std::string desc = "<p>Record types: ";
    // Type strings are the record kinds' own names; quoted all the same, as any text put into SQL.
    appendChoice(
        sql, desc, m_recordTypes, [](const VTRecord& r) { return r.typeString(); },
        [](const VTRecord& r) { return "Type=" + sqlQuoted(r.typeString()); }, "No record types selected.");
    sql += ")";
    desc += "</p><p>Dates: ";
    if (m_minDate == Date::distantPast() && m_maxDate == Date::distantFuture()) {
        desc += "All";
    } else {
        // TimeField is compared as a Julian day, with the start inclusive and the end exclusive.
        sql += " AND TimeField >=" + julianDayText(m_minDate) + " AND TimeField <" + julianDayText(m_maxDate);
        desc += htmlText(shortDate(m_minDate) + " - " + shortDate(m_maxDate));
    }
    sql += " AND (";
    desc += "</p><p>Categories: ";
    appendChoice(
        sql, desc, m_categories, [](const VTCategory& c) { return c.catName(); },
        [](const VTCategory& c) { return "CatID=" + std::to_string(c.catID()); }, "No categories selected.");
    sql += ")";
    desc += "</p>";
    m_filterSQL = std::move(sql);
    m_filterDesc = std::move(desc);
    if (m_delegate) m_delegate->filterUpdated(m_filterSQL);
}

// Position 0 is the menu's title row and changes only the title. Positions 1 to 6 match
// dateRanges() at one index lower; for example, 3 is "Yesterday", from yesterday's midnight to one
// second before today's. For 4 to 6 the start is now minus 7, 30 or 90 days rather than a
// midnight, and the end is one second before tomorrow's midnight.
void FilterViewController::setDates(int position) {
    const Date now = Clock::instance().now();
    const Date today = Locale::instance().startOfDay(now);
    switch (position) {
    case 0:
        break;
    case 1:
        m_minDate = Date::distantPast();
        m_maxDate = Date::distantFuture();
        break;
    case 2:
        m_minDate = today;
        m_maxDate = today.addingSeconds(86399);
        break;
    case 3:
        m_minDate = today.addingSeconds(-86400);
        m_maxDate = today.addingSeconds(-1);
        break;
    case 4:
    case 5:
    case 6: {
        static const double kSpan[] = {604800, 2592000, 7776000};
        m_minDate = now.addingSeconds(-kSpan[position - 4]);
        m_maxDate = today.addingSeconds(86399);
        break;
    }
    // Opens or closes the calendar. An unknown position resets to all dates and keeps the old
    // title.
    case kChooseDatesPosition:
        toggleCalendar();
        break;
    default:
        m_minDate = Date::distantPast();
        m_maxDate = Date::distantFuture();
        break;
    }
    if (position == 0)
        m_dateChooserTitle = kTitleRow;
    else if (position >= 1 && position <= 6)
        m_dateChooserTitle = dateRanges()[static_cast<std::size_t>(position - 1)];
    else if (position == kChooseDatesPosition)
        m_dateChooserTitle = kChooseDates;
    setSQL();
}

// Everything selects both lists and resets the dates; Types selects only the types and Categories
// only the categories.
void FilterViewController::showAll(ListButton button) {
    if (button != ListButton::Types)
        for (auto& c : m_categories)
            c->select();
    if (button != ListButton::Categories)
        for (auto& r : m_recordTypes)
            r->select();
    if (button == ListButton::Everything) {
        m_dateChooserTitle = "All Dates";
        m_minDate = Date::distantPast();
        m_maxDate = Date::distantFuture();
    }
    setSQL();
}

// Only the named list is cleared; any other button only rebuilds the filter.
void FilterViewController::showNone(ListButton button) {
    if (button == ListButton::Categories)
        for (auto& c : m_categories)
            c->deselect();
    if (button == ListButton::Types)
        for (auto& r : m_recordTypes)
            r->deselect();
    setSQL();
}

// A second call closes the window and applies its selection; opening starts the selection at today
// with no span.
void FilterViewController::toggleCalendar() {
    if (m_calendarOpen) return closeCalendarWindow();
    const Date today = Locale::instance().startOfDay(Clock::instance().now());
    m_calendarFirstDay = today;
    m_calendarSpan = 0;
    m_calendarOpen = true;
}

void FilterViewController::setCalendarSelection(Date firstDay, double spanSeconds) {
    m_calendarFirstDay = firstDay;
    m_calendarSpan = spanSeconds;
}

// Both ends snap to whole days: a selection starting 3 March with a two-day span gives 3 March
// 00:00:00 to 5 March 23:59:59. The title is set after setSQL, and only the SQL goes to the
// delegate.
void FilterViewController::closeCalendarWindow() {
    const Locale& locale = Locale::instance();
    m_minDate = locale.startOfDay(m_calendarFirstDay);
    m_maxDate = locale.startOfDay(m_calendarFirstDay.addingSeconds(m_calendarSpan)).addingSeconds(86399);
    setSQL();
    m_dateChooserTitle = shortDate(m_minDate) + " - " + shortDate(m_maxDate);
    m_calendarOpen = false;
}

// With no file open the old lists and filter stay as they were; otherwise the categories are
// copied again and every choice is reset, which also notifies the delegate.
void FilterViewController::reloadData() {
    m_dataManager = m_dataManagerSource ? m_dataManagerSource() : nullptr;
    if (!m_dataManager) return;
    viewDidLoad();
    showAll(ListButton::Everything);
}

} // namespace vantrel
