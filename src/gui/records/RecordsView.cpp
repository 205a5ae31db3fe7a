/*
 * Shows the record list in a table beside its filter and turns user actions into list changes.
 * RecordTableModel reads each visible cell's text and colours straight from the list controller.
 * Every change to the list (first load, filter, add, delete) runs inside RecordTableModel::change,
 * so the table resets around it. RecordsView owns the controller, the model and the table. The add
 * buttons, row activation and the Delete key open a RecordEditor through m_runEditor and then tell
 * the controller what happened, while the filter's filterChanged signal reloads the list with the
 * filter's SQL.
 */
#include "RecordsView.h"

#include "RecordEditor.h"
#include "gui/filter/FilterView.h"

#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// The colour components go to QColor as floating-point fractions, and fromRgbF reads each on a 0
// to 1 scale, so 0.5, 0.5, 0.5 is a mid grey.
QColor qColor(const RecordColor& c) {
    return QColor::fromRgbF(c.red, c.green, c.blue);
}

} // namespace

// A flat table: only the invisible root has rows, so any valid parent gets 0 and the view never
// looks for children.
int RecordTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_list.rowCount();
}

int RecordTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RecordListViewController::ColumnCount;
}

// Answers three roles from the list controller for the cell's row and column. The background
// depends only on the row, so a record's whole row shares one colour. Any other role gets an empty
// QVariant, which leaves the view's defaults in place.
QVariant RecordTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(m_list.cellText(index.row(), index.column()));
    case Qt::ForegroundRole:
        return qColor(m_list.textColor(index.row(), index.column()));
    case Qt::BackgroundRole:
        return qColor(m_list.backgroundColor(index.row()));
    default:
        return {};
    }
}

// Only the column titles along the top are supplied; RecordsView hides the vertical header, so it
// needs none.
QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr(RecordListViewController::columnTitle(section));
    return {};
}

RecordsView::RecordsView(DataManagerSource source, QWidget* parent)
    : QWidget(parent)
    , m_source(source)
    , m_list(source)
    , m_runEditor([](RecordEditor& editor) { return editor.exec(); }) {
    setObjectName("RecordsView");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(this);
    layout->addWidget(splitter);

    m_filter = new FilterView(source, splitter);
    splitter->addWidget(m_filter);

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* adds = new QHBoxLayout;
    // Indexed by tag minus one: tag 2 reads kAddTitles[1], "Meal", and its button shows "+ Meal".
    static const char* const kAddTitles[] = {"Glucose", "Meal", "Medication", "Exercise",
                                             "Note",    "BP",   "Weight"};
    for (int tag = 1; tag <= 7; ++tag) {
        auto* button = new QToolButton(right);
        button->setText(tr("+ %1").arg(tr(kAddTitles[tag - 1])));
        button->setToolTip(tr("Add a %1 record").arg(tr(kAddTitles[tag - 1])));
        // The tag is captured by value, so each button adds its own kind of record.
        connect(button, &QToolButton::clicked, this, [this, tag] { addRecord(tag); });
        adds->addWidget(button);
        m_addButtons.push_back(button);
    }
    adds->addStretch();
    rightLayout->addLayout(adds);

    m_model = new RecordTableModel(m_list, this);
    m_table = new QTableView(right);
    m_table->setObjectName("recordTable");
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setShowGrid(false);
    // Fixed row heights and column widths: the table never measures its 100,000 rows.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(RecordListViewController::TimeColumn, 150);
    m_table->setColumnWidth(RecordListViewController::TypeColumn, 90);
    m_table->setColumnWidth(RecordListViewController::ValueColumn, 70);
    m_table->setColumnWidth(RecordListViewController::LabelColumn, 90);
    m_table->setColumnWidth(RecordListViewController::CategoryColumn, 110);
    rightLayout->addWidget(m_table);
    splitter->addWidget(right);
    // Index 1 is the right pane: it takes the extra width when the window grows, while the filter
    // keeps its size.
    splitter->setStretchFactor(1, 1);

    connect(m_table, &QTableView::activated, this,
            [this](const QModelIndex& index) { openRecord(index.row()); });
    // The table's key presses reach eventFilter before the table handles them.
    m_table->installEventFilter(this);
    // WidgetWithChildrenShortcut makes Find act only while the focus is somewhere inside this
    // view.
    auto* find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, m_filter, &FilterView::focusFilter);

    connect(m_filter, &FilterView::filterChanged, this, &RecordsView::reloadFromFilter);
    // The first load runs inside a model reset after the model is attached, so the table starts
    // out showing the full list.
    m_model->change([this] { m_list.reloadAllData(); });
}

RecordsView::~RecordsView() {
    // The table and its model ask the list until they go: they go first.
    delete m_table;
    delete m_model;
}

bool RecordsView::eventFilter(QObject* watched, QEvent* event) {
    // Delete (or Backspace) in the table deletes the selected records.
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only the bare keys count: with any modifier held, the event goes on to the table
        // unchanged. Returning true consumes the key so the table never sees it.
        if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) &&
            key->modifiers() == Qt::NoModifier) {
            deleteSelection();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QToolButton* RecordsView::addButton(int tag) const {
    // Tags outside 1 to 7 give nullptr; tag 1 is element 0 of m_addButtons.
    return tag >= 1 && tag <= 7 ? m_addButtons[static_cast<std::size_t>(tag - 1)] : nullptr;
}

void RecordsView::reloadFromFilter() {
    m_model->change([this] { m_list.filterUpdated(m_filter->filterSQL()); });
    // The old selection's row numbers no longer point at the same records after the reload, so the
    // selection is dropped.
    m_table->clearSelection();
}

void RecordsView::addRecord(int tag) {
    const auto record = RecordListViewController::newRecordForTag(tag);
    // Nothing happens for an unknown tag, or when no data file is open (the source is empty or
    // gives null).
    if (!record || !m_source || !m_source()) return;
    RecordEditor editor(m_source, record, window());
    if (m_runEditor(editor) != QDialog::Accepted) return;
    int row = -1;
    // recordAdded gives the new record's row in the list; that row is then scrolled into view and
    // selected.
    m_model->change([&] { row = m_list.recordAdded(record); });
    m_table->scrollTo(m_model->index(row, 0));
    m_table->selectRow(row);
}

void RecordsView::openRecord(int row) {
    const auto record = m_list.recordAt(row);
    if (!record) return;
    m_table->clearSelection();
    RecordEditor editor(m_source, record, window());
    const int result = m_runEditor(editor);
    if (result == QDialog::Rejected) return;
    // Saved: the shown record is the edited one; deleted: it leaves the list.
    m_model->change([&] {
        if (result == RecordEditor::kDeletedResult) m_list.recordDeleted(*record);
    });
}

void RecordsView::deleteSelection() {
    std::vector<int> rows;
    for (const auto& index : m_table->selectionModel()->selectedRows())
        rows.push_back(index.row());
    if (rows.empty()) return;
    // The question is asked outside the model's reset (the table is drawn while it shows); the rows
    // leave the table only when the file let them go, and nothing is drawn in between.
    if (!m_list.deleteRows(rows)) return;
    // An empty change is enough: the list has already dropped the rows, and the reset makes the
    // table ask for the new row count.
    m_model->change([] {});
    m_table->clearSelection();
}

} // namespace vantrel
