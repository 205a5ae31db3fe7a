/*
 * Holds the records of the open file that pass the current filter and gives the table each row's
 * texts and colours. filterUpdated stores the filter's SQL and reloads; reloadAllData reverses the
 * loaded order when newerAtTop is set, and recordAdded follows the same setting, so a new record
 * lands at the matching end. Rows index m_records directly, and recordDeleted finds a record by
 * the identity of its object. Deleting several rows wraps the deletes in the data manager's
 * loading mode, so the list changes only when every delete succeeded.
 */
#include "RecordListViewController.h"

#include "platform/Locale.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/Ui.h"
#include "store/VTDataManager.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

constexpr RecordColor kBlack{0, 0, 0};
constexpr RecordColor kBlue{0, 0, 1};
constexpr RecordColor kRed{1, 0, 0};

// Indexed by tag minus one: tag 1 is Glucose and tag 7 is Weight.
const char* const kTypeForTag[] = {"Glucose", "Food", "Medication", "Exercise", "Note", "BP", "Weight"};

} // namespace

RecordListViewController::RecordListViewController(DataManagerSource source)
    : m_source(std::move(source)) {}

std::shared_ptr<VTDataManager> RecordListViewController::dataManager() const {
    return m_source ? m_source() : nullptr;
}

void RecordListViewController::filterUpdated(const std::optional<std::string>& filterSQL) {
    m_filterSQL = filterSQL;
    reloadAllData();
}

void RecordListViewController::reloadAllData() {
    // Cleared first, so with no data manager the table shows no rows rather than the old file's
    // rows.
    m_records.clear();
    const auto dm = dataManager();
    if (!dm) return;
    m_records = dm->loadRecords(m_filterSQL);
    if (Settings::instance().getBool("newerAtTop")) std::reverse(m_records.begin(), m_records.end());
}

VTRecordPtr RecordListViewController::recordAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    return m_records[static_cast<std::size_t>(row)];
}

int RecordListViewController::rowOf(const VTRecord& record) const {
    // Compares addresses, not contents, so only the very object held in the list matches; -1 when
    // it is absent.
    for (std::size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].get() == &record) return static_cast<int>(i);
    return -1;
}

const char* RecordListViewController::columnTitle(int column) {
    static const char* const titles[] = {"Time", "Type", "Value", "Unit", "Category", "Note"};
    // Any column outside 0..ColumnCount-1 gets an empty title rather than reading past the array.
    return column >= 0 && column < ColumnCount ? titles[column] : "";
}

std::string RecordListViewController::cellText(int row, int column) const {
    const auto rec = recordAt(row);
    if (!rec) return {};
    switch (column) {
    case TimeColumn:
        return rec->time()
                   ? Locale::instance().formatDate(*rec->time(), Locale::Style::Short, Locale::Style::Short)
                   : std::string();
    case TypeColumn:
        return rec->typeString();
    case ValueColumn:
        return rec->valueString();
    case LabelColumn:
        return rec->displayLabel().value_or("");
    case CategoryColumn:
        return rec->catString().value_or("");
    case NoteColumn: {
        // One line in the table: the first line of the note.
        const std::string& note = rec->note();
        // With no newline find gives npos, and substr then returns the whole note.
        return note.substr(0, note.find('\n'));
    }
    default:
        return {};
    }
}

RecordColor RecordListViewController::backgroundForType(const std::string& type) {
    if (type == "Glucose") return {1.0, 0.96, 0.96};
    if (type == "Food") return {0.94, 1.0, 0.94};
    if (type == "Medication") return {0.96, 0.96, 1.0};
    if (type == "Exercise") return {1.0, 1.0, 0.96};
    if (type == "Note") return {0.96, 0.96, 0.96};
    if (type == "BP") return {0.92, 0.92, 0.92};
    return {1.0, 1.0, 1.0};
}

RecordColor RecordListViewController::backgroundColor(int row) const {
    const auto rec = recordAt(row);
    return rec ? backgroundForType(rec->typeString()) : RecordColor{1.0, 1.0, 1.0};
}

RecordColor RecordListViewController::textColor(int row, int column) const {
    const auto rec = recordAt(row);
    if (!rec) return kBlack;
    if (column == ValueColumn && rec->typeString() == "Glucose") {
        // The limits are read at every cell: a changed setting shows at the next redraw.
        const double low = Settings::instance().getFloat("lowBG");
        const double high = Settings::instance().getFloat("highBG");
        // Both comparisons are strict: with lowBG 70 and highBG 180, 65 is blue, 200 is red, and
        // 70 and 180 stay black.
        if (low > rec->value()) return kBlue;
        if (rec->value() > high) return kRed;
        return kBlack;
    }
    if (column == TimeColumn && row > 0) {
        const auto previous = recordAt(row - 1);
        if (previous->time() && rec->time()) {
            // Truncated to whole seconds, so 59.9 seconds apart counts as 59 and is hidden while
            // 60 shows. fabs lets it work in either sort order.
            const double apart = std::trunc(rec->time()->secondsSince(*previous->time()));
            if (std::fabs(apart) <= 59) return backgroundColor(row);
        }
    }
    return kBlack;
}

VTRecordPtr RecordListViewController::newRecordForTag(int tag) {
    // Only tags 1 to 7 have a type; any other tag would index outside kTypeForTag.
    if (tag < 1 || tag > 7) {
        Log::error("Invalid addRecord sender tag");
        return nullptr;
    }
    return VTRecord::createForType(kTypeForTag[tag - 1]);
}

int RecordListViewController::recordAdded(const VTRecordPtr& record) {
    if (!record) return -1;
    // Matches the order reloadAllData gives, so the new row sits where a reload would put it.
    if (Settings::instance().getBool("newerAtTop")) {
        m_records.insert(m_records.begin(), record);
        return 0;
    }
    m_records.push_back(record);
    return rowCount() - 1;
}

void RecordListViewController::recordDeleted(const VTRecord& record) {
    const int row = rowOf(record);
    if (row >= 0) m_records.erase(m_records.begin() + row);
}

bool RecordListViewController::deleteRows(std::vector<int> rows) {
    // Sorting, deduplicating and skipping rows without a record mean a row selected twice is
    // deleted once and counted once in the prompt.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<VTRecordPtr> doomed;
    for (int row : rows)
        if (auto rec = recordAt(row)) doomed.push_back(rec);
    const auto dm = dataManager();
    if (doomed.empty() || !dm) return false;

    Alert alert;
    alert.message = "Delete record";
    alert.informativeText = doomed.size() == 1
                                ? "Delete this record?"
                                : "Delete these " + std::to_string(doomed.size()) + " records?";
    alert.defaultButton = "Cancel";
    alert.alternateButton = "Delete";
    if (Ui::instance().runAlert(alert).button != AlertButton::Alternate) return false;

    // Several records go in one transaction: a failure part-way leaves every one of them in place.
    bool ok = true;
    // Loading mode is switched on only for more than one record and only when it is not already
    // on, so a mode the caller started is left alone. After a failure it is abandoned rather than
    // ended.
    const bool batch = doomed.size() > 1 && !dm->dataLoadingMode();
    if (batch) ok = dm->setDataLoadingMode(true);
    for (const auto& rec : doomed)
        if (ok && !dm->deleteRecord(*rec)) ok = false;
    if (batch) {
        if (ok)
            ok = dm->setDataLoadingMode(false);
        else if (dm->dataLoadingMode())
            dm->abandonDataLoading();
    }
    if (!ok) {
        dm->checkForErrors();
        return false;
    }
    // Removed from the shown list only now, after the file accepted every delete.
    for (const auto& rec : doomed)
        recordDeleted(*rec);
    return true;
}

} // namespace vantrel
