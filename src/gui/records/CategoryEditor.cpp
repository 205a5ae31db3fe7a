/*
 * Edits the category list in a modal dialog in which the controller holds the real names and order
 * and the list widget only mirrors them. Each button or rename calls the controller first, then
 * refill rebuilds every row from the controller's rows and tags each with its category ID. A drag
 * reorders the widget itself, so rowsDropped compares the widget's IDs with the controller's and
 * replays the same move there. The controller is opened in the constructor and closed once in
 * done, however the dialog ends.
 */
#include "CategoryEditor.h"

#include <QAbstractItemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {
// Item data role holding a row's category ID, which pairs list rows with controller rows after
// renames and drags.
constexpr int kCatIDRole = Qt::UserRole + 1;
}

CategoryEditor::CategoryEditor(DataManagerSource source, QWidget* parent)
    : QDialog(parent)
    , m_controller(std::move(source)) {
    setObjectName("CategoryEditor");
    setWindowTitle(tr("Edit Categories"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Double-click a name to rename it; drag to reorder."), this));
    m_list = new QListWidget(this);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    m_add = new QPushButton(tr("Add"), this);
    m_delete = new QPushButton(tr("Delete"), this);
    m_up = new QPushButton(tr("Move Up"), this);
    m_down = new QPushButton(tr("Move Down"), this);
    m_close = new QPushButton(tr("Close"), this);
    for (auto* b : {m_add, m_delete, m_up, m_down})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    m_close->setDefault(true);

    connect(m_add, &QPushButton::clicked, this, [this] {
        const int row = m_controller.addCategory();
        refill(row);
        // Starts an in-place rename of the new row so that it can be named at once.
        if (auto* item = m_list->item(row)) m_list->editItem(item);
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        const int row = currentRow();
        // count() still includes the deleted row, so count() - 2 is the new last row: deleting row
        // 4 of 5 selects row 3, and deleting row 1 selects row 1. Deleting the only row gives -1,
        // which selects nothing.
        if (row >= 0 && m_controller.removeCategory(row)) refill(std::min(row, m_list->count() - 2));
    });
    connect(m_up, &QPushButton::clicked, this, [this] {
        if (currentRow() >= 0) refill(m_controller.moveUp(currentRow()));
    });
    connect(m_down, &QPushButton::clicked, this, [this] {
        if (currentRow() >= 0) refill(m_controller.moveDown(currentRow()));
    });
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_list, &QListWidget::itemChanged, this, &CategoryEditor::itemRenamed);
    // A drag inside the list moves a row: the model reports it as rows moved (or inserted and removed).
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this, &CategoryEditor::rowsDropped,
            Qt::QueuedConnection);
    connect(m_list->model(), &QAbstractItemModel::rowsInserted, this, &CategoryEditor::rowsDropped,
            Qt::QueuedConnection);

    m_controller.open();
    // Selects the first row when there is one.
    refill(m_controller.rows().empty() ? -1 : 0);
}

int CategoryEditor::showModalPanel(DataManagerSource source, QWidget* parent) {
    CategoryEditor editor(std::move(source), parent);
    return editor.exec();
}

int CategoryEditor::currentRow() const {
    return m_list->currentRow();
}

void CategoryEditor::refill(int selectRow) {
    // Creating and changing items emits itemChanged; this flag makes itemRenamed ignore those
    // signals.
    m_refilling = true;
    m_list->clear();
    for (const auto& cat : m_controller.rows()) {
        auto* item = new QListWidgetItem(QString::fromStdString(cat->catName()), m_list);
        item->setData(kCatIDRole, cat->catID());
        // Without ItemIsDropEnabled, a drop lands between rows and never onto a row.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
    }
    if (selectRow >= 0 && selectRow < m_list->count()) m_list->setCurrentRow(selectRow);
    m_refilling = false;
}

void CategoryEditor::itemRenamed(QListWidgetItem* item) {
    if (m_refilling || item == nullptr) return;
    const int row = m_list->row(item);
    const auto& rows = m_controller.rows();
    if (row < 0 || row >= static_cast<int>(rows.size())) return;
    // Only a rename in place lands here; a drop arrives as rows inserted and is handled there.
    if (rows[static_cast<std::size_t>(row)]->catID() != item->data(kCatIDRole).toInt()) return;
    if (!m_controller.rename(row, item->text().toStdString())) {
        // Puts back the stored name when the controller refuses the new one; the flag stops this
        // setText from re-entering here.
        m_refilling = true;
        item->setText(QString::fromStdString(rows[static_cast<std::size_t>(row)]->catName()));
        m_refilling = false;
    }
}

void CategoryEditor::rowsDropped() {
    if (m_refilling) return;
    // The list shows the order the user dropped; one row moved. Between the first and the last place
    // that differ, either the first row went down or the last row came up.
    const auto& rows = m_controller.rows();
    // When the counts differ, the IDs cannot be paired, so the controller's list is shown again.
    if (m_list->count() != static_cast<int>(rows.size())) return refill(currentRow());
    int first = -1, last = -1;
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->data(kCatIDRole).toInt() != rows[static_cast<std::size_t>(i)]->catID()) {
            if (first < 0) first = i;
            last = i;
        }
    if (first >= 0) {
        const int movedDownID = rows[static_cast<std::size_t>(first)]->catID();
        // For example, with the controller at A B C D and the list at B C A D, first is 0 and last
        // is 2; the list's row 2 is A, so A went down and moveRow(0, 2) runs. With the list at D A
        // B C, first is 0 and last is 3; row 3 is C, so D came up and moveRow(3, 0) runs.
        const bool wentDown = m_list->item(last)->data(kCatIDRole).toInt() == movedDownID;
        const int target = wentDown ? last : first;
        if (wentDown)
            m_controller.moveRow(first, last);
        else
            m_controller.moveRow(last, first);
        return refill(target);
    }
    // When the orders match, the list is only redrawn, keeping the current selection.
    refill(currentRow());
}

void CategoryEditor::done(int result) {
    // Closing stores the list, whichever way the panel is closed.
    if (!m_closed) {
        m_closed = true;
        m_controller.close();
    }
    QDialog::done(result);
}

} // namespace vantrel
