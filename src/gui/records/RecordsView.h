#pragma once

#include "app/DataManagerSource.h"
#include "app/RecordListViewController.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <functional>

class QTableView;
class QToolButton;

namespace vantrel {

class FilterView;
class RecordEditor;

// The table model over the record list: every cell's text and colours asked for only when shown.
class RecordTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    RecordTableModel(RecordListViewController& list, QObject* parent)
        : QAbstractTableModel(parent)
        , m_list(list) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Changes the list as a whole (reload, add, delete) inside the model's reset.
    template <class Change> void change(Change&& apply) {
        beginResetModel();
        apply();
        endResetModel();
    }

private:
    RecordListViewController& m_list;
};

// The records view: the record table beside its filter, the add commands, opening a record in its
// editor, Delete to delete the selection, Ctrl+F to the filter. It follows the open file through
// ReloadData (by way of its filter).
class RecordsView : public QWidget {
    Q_OBJECT
public:
    explicit RecordsView(DataManagerSource source, QWidget* parent = nullptr);
    ~RecordsView() override;

    // How an editor is run; modal by default. Tests replace it to fill and end the editor in place.
    using EditorRunner = std::function<int(RecordEditor&)>;
    void setEditorRunner(EditorRunner runner) { m_runEditor = std::move(runner); }

    RecordListViewController& listController() { return m_list; }
    FilterView* filterView() const { return m_filter; }
    QTableView* table() const { return m_table; }
    RecordTableModel* model() const { return m_model; }
    // The add button of a kind by its tag (1 glucose, 2 meal, 3 medication, 4 exercise, 5 note, 6 blood
    // pressure, 7 weight).
    QToolButton* addButton(int tag) const;

    // addRecord: a new record of the kind in its editor; saved, it joins the list.
    void addRecord(int tag);
    // Opens the record of the row in its editor.
    void openRecord(int row);
    // Deletes the selected records after asking.
    void deleteSelection();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadFromFilter();

    DataManagerSource m_source;
    RecordListViewController m_list;
    FilterView* m_filter = nullptr;
    QTableView* m_table = nullptr;
    RecordTableModel* m_model = nullptr;
    std::vector<QToolButton*> m_addButtons;
    EditorRunner m_runEditor;
};

} // namespace vantrel
