#pragma once

#include "app/DataManagerSource.h"
#include "app/FoodListViewController.h"

#include <QModelIndex>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;
class QTreeView;

namespace vantrel {

class FoodTreeModel;

// The foods view: the food database as a tree, its three modes, the word search (run on a thread of its
// own: typing never waits for it), editing in the cells and in the nutrition panel, new foods and groups,
// moves by drag and drop, deleting. As a picker (setPickerMode) it has no nutrition panel and hands the
// foods the user chooses to foodsChosen.
class FoodsView final : public QWidget, private FoodListViewController::Observer {
    Q_OBJECT
public:
    explicit FoodsView(vantrel::DataManagerSource source, QWidget* parent = nullptr);
    ~FoodsView() override;

    // The picker of the meal editor: rows get "Add to Meal", a double-click chooses a food.
    void setPickerMode(bool picker);
    bool isPickerMode() const { return m_pickerMode; }
    // Chooses the selected row as the context menu's "Add to Meal" does; false when it cannot be added.
    bool chooseSelected();
    // The row's context menu, or null when the row offers none (the caller owns it).
    std::unique_ptr<QMenu> makeContextMenu(const QModelIndex& index);

    // The foods a drag from a food list carries: the dragged item itself, or else the foods by number
    // from the data manager. Empty for anything else.
    static std::vector<VTFoodItemPtr> foodsFromMimeData(const QMimeData& data,
                                                        const std::shared_ptr<VTDataManager>& dataManager);

    FoodListViewController& controller() { return *m_controller; }
    FoodTreeModel& model() { return *m_model; }
    QTreeView& tree() { return *m_tree; }
    QLineEdit& searchField() { return *m_searchField; }
    QLineEdit& fieldEdit(FoodListViewController::Field field) { return *m_fields.at(field); }

signals:
    void foodsChosen(std::vector<std::shared_ptr<vantrel::VTFoodItem>> foods);
    // The selection, the edit mode or the file changed (the buttons around the view follow it).
    void controlsUpdated();

private:
    class PickerDelegate;

    // FoodListViewController::Observer
    void treeWillReset() override;
    void treeDidReset() override;
    void rowsWillInsert(const FoodListViewController::Node& parent, int first, int last) override;
    void rowsDidInsert() override;
    void rowWillRemove(const FoodListViewController::Node& parent, int row) override;
    void rowDidRemove() override;
    void rowChanged(const FoodListViewController::Node& node) override;
    void selectionChanged() override;
    void controlsChanged() override;
    void focusDescriptionField() override;
    void expandSelection() override;

    void buildWidgets();
    void reloadFromNotification();
    void userSelectionChanged();
    void showPanel();
    void panelFieldEdited(FoodListViewController::Field field);
    void favoriteToggled(bool on);
    void showContextMenu(const QPoint& pos);
    void rowActivated(const QModelIndex& index);

    std::unique_ptr<FoodListViewController> m_controller;
    std::unique_ptr<PickerDelegate> m_pickerDelegate;
    FoodTreeModel* m_model = nullptr;
    QTreeView* m_tree = nullptr;
    QLineEdit* m_searchField = nullptr;
    QButtonGroup* m_modeGroup = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_panel = nullptr;
    std::map<FoodListViewController::Field, QLineEdit*> m_fields;
    QCheckBox* m_favorite = nullptr;
    QPushButton* m_editButton = nullptr;
    QPushButton* m_newFoodButton = nullptr;
    QPushButton* m_newGroupButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    bool m_pickerMode = false;
    int m_applying = 0; // the controller is changing the tree or selection: the view's echoes are ignored
    int m_reloadToken = 0;
};

} // namespace vantrel
