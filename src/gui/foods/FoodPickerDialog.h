#pragma once

#include "app/DataManagerSource.h"
#include "store/VTFoodItem.h"

#include <QDialog>
#include <memory>
#include <vector>

class QPushButton;

namespace vantrel {

class FoodsView;

// The food list as a picker for the meal editor: search, pick rows with "Add to Meal" (or a double-click,
// or the rows' context menu), then "Done". Every pick is passed on at once through foodsChosen and kept in
// chosenFoods().
class FoodPickerDialog final : public QDialog {
    Q_OBJECT
public:
    explicit FoodPickerDialog(vantrel::DataManagerSource source, QWidget* parent = nullptr);

    FoodsView& foodsView() { return *m_view; }
    const std::vector<VTFoodItemPtr>& chosenFoods() const { return m_chosen; }

signals:
    void foodsChosen(std::vector<std::shared_ptr<vantrel::VTFoodItem>> foods);

private:
    FoodsView* m_view = nullptr;
    QPushButton* m_addButton = nullptr;
    std::vector<VTFoodItemPtr> m_chosen;
};

} // namespace vantrel
