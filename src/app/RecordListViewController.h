#pragma once

#include "app/DataManagerSource.h"
#include "app/FilterViewController.h"
#include "store/VTRecord.h"

#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// A colour of the record table: red, green and blue, each from 0.0 to 1.0.
struct RecordColor {
    double red = 0, green = 0, blue = 0;
    bool operator==(const RecordColor&) const = default;
};

// The record list behind its table: the records of the open file that pass the filter, each row's texts
// and colours, and the list's part in adding, opening and deleting records. The editor itself is
// RecordEditViewController; the view runs it and reports how it ended.
class RecordListViewController : public FilterViewControllerDelegate {
public:
    enum Column { TimeColumn, TypeColumn, ValueColumn, LabelColumn, CategoryColumn, NoteColumn, ColumnCount };

    explicit RecordListViewController(DataManagerSource source);

    // The filter changed (or was reset by a reload): load the records that pass it.
    void filterUpdated(const std::optional<std::string>& filterSQL) override;
    // Loads the records for the filter's condition; with no file open the list is empty.
    void reloadAllData();

    const std::vector<VTRecordPtr>& records() const { return m_records; }
    int rowCount() const { return static_cast<int>(m_records.size()); }
    VTRecordPtr recordAt(int row) const;
    int rowOf(const VTRecord& record) const;

    static const char* columnTitle(int column);
    std::string cellText(int row, int column) const;
    // Glucose values below lowBG blue, above highBG red; a time within a minute of the row above in the
    // row's background colour, so that it is not seen; everything else black.
    RecordColor textColor(int row, int column) const;
    RecordColor backgroundColor(int row) const;
    static RecordColor backgroundForType(const std::string& typeString);

    // The add command's tag (1 glucose ... 7 weight) as a new record; null (logged) for another tag.
    static VTRecordPtr newRecordForTag(int tag);
    // A new record saved by its editor joins the shown list (at the top when newerAtTop is set);
    // gives its row.
    int recordAdded(const VTRecordPtr& record);
    // An editor ended with code 99: the record leaves the shown list.
    void recordDeleted(const VTRecord& record);

    // Asks ("Delete record", default "Cancel", alternate "Delete"), then deletes the rows' records, all
    // or none. True when they were deleted; a failure is shown to the user and nothing changes.
    bool deleteRows(std::vector<int> rows);

private:
    std::shared_ptr<VTDataManager> dataManager() const;

    DataManagerSource m_source;
    std::optional<std::string> m_filterSQL;
    std::vector<VTRecordPtr> m_records;
};

} // namespace vantrel
