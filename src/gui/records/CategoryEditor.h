#pragma once

#include "app/CategoryEditViewController.h"

#include <QDialog>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace vantrel {

// The category editor panel: rename in place, add, move (buttons or drag), delete. Closing it stores the
// list and posts ReloadData; there is no cancel.
class CategoryEditor : public QDialog {
    Q_OBJECT
public:
    explicit CategoryEditor(DataManagerSource source, QWidget* parent = nullptr);

    // Runs the panel modally (showModalPanel); gives the dialog's result.
    static int showModalPanel(DataManagerSource source, QWidget* parent = nullptr);

    CategoryEditViewController& controller() { return m_controller; }
    QListWidget* list() const { return m_list; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* upButton() const { return m_up; }
    QPushButton* downButton() const { return m_down; }
    QPushButton* closeButton() const { return m_close; }

    void done(int result) override;

private:
    void refill(int selectRow);
    void itemRenamed(QListWidgetItem* item);
    void rowsDropped();
    int currentRow() const;

    CategoryEditViewController m_controller;
    QListWidget* m_list = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_up = nullptr;
    QPushButton* m_down = nullptr;
    QPushButton* m_close = nullptr;
    bool m_refilling = false;
    bool m_closed = false;
};

} // namespace vantrel
