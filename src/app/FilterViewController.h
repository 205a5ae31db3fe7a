#pragma once

#include "platform/Date.h"
#include "store/VTCategory.h"
#include "store/VTRecord.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

class VTDataManager;

// Told of every change of the record filter.
class FilterViewControllerDelegate {
public:
    virtual ~FilterViewControllerDelegate() = default;
    virtual void filterUpdated(const std::optional<std::string>& filterSQL) = 0;
};

// The record filter behind its widgets: record types, a date range and categories, turned into an SQL
// condition for loadRecords (filterSQL) and an HTML description (filterDesc).
class FilterViewController {
public:
    using DataManagerSource = std::function<std::shared_ptr<VTDataManager>()>;
    // Which list an all/none button belongs to; Everything is the show-all button.
    enum class ListButton { Categories, Types, Everything };

    // The source gives the application's current data manager (none when no file is open).
    explicit FilterViewController(DataManagerSource dataManagerSource);

    // The date chooser's entries after its title row, in order (positions 1 to 6).
    static const std::vector<std::string>& dateRanges();
    static constexpr int kChooseDatesPosition = 7;

    const std::shared_ptr<VTDataManager>& dataManager() const { return m_dataManager; }
    // The type rows: one new record of each kind (Glucose, Food, Medication, Exercise, Note, BP, Weight).
    const std::vector<VTRecordPtr>& recordTypes() const { return m_recordTypes; }
    // The category rows: the filter's own copies of the data manager's categories, so that the
    // record list's filter and the report view's filter keep separate ticks.
    const std::vector<std::shared_ptr<VTCategory>>& categories() const { return m_categories; }
    Date minDate() const { return m_minDate; }
    void setMinDate(Date d) { m_minDate = d; }
    Date maxDate() const { return m_maxDate; }
    void setMaxDate(Date d) { m_maxDate = d; }
    const std::optional<std::string>& filterSQL() const { return m_filterSQL; }
    const std::string& filterDesc() const { return m_filterDesc; }
    void setDelegate(FilterViewControllerDelegate* delegate) { m_delegate = delegate; }
    const std::string& dateChooserTitle() const { return m_dateChooserTitle; }

    // On first showing: category rows from the data manager, type rows, no date range.
    void viewDidLoad();
    // Rebuilds filterSQL and filterDesc from the choice, then tells the delegate.
    void setSQL();
    // A date chooser entry by position (0 is the chooser's title row and changes nothing).
    void setDates(int position);
    void showAll(ListButton button);
    void showNone(ListButton button);
    // A type or category row was ticked or unticked (the row's selected flag is already set).
    void handleCheckboxChange() { setSQL(); }

    // The calendar popup: open or closed; the range the user picked in it (first day, span in seconds).
    bool calendarOpen() const { return m_calendarOpen; }
    void toggleCalendar();
    void setCalendarSelection(Date firstDay, double spanSeconds);
    void closeCalendarWindow();

    // The data changed: fetch the data manager again and reset the filter to everything.
    void reloadData();

private:
    DataManagerSource m_dataManagerSource;
    std::shared_ptr<VTDataManager> m_dataManager;
    std::vector<VTRecordPtr> m_recordTypes;
    std::vector<std::shared_ptr<VTCategory>> m_categories;
    Date m_minDate = Date::distantPast();
    Date m_maxDate = Date::distantFuture();
    std::optional<std::string> m_filterSQL;
    std::string m_filterDesc = "All records";
    FilterViewControllerDelegate* m_delegate = nullptr;
    std::string m_dateChooserTitle;
    bool m_calendarOpen = false;
    Date m_calendarFirstDay;
    double m_calendarSpan = 0;
};

} // namespace vantrel
