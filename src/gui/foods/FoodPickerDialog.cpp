/*
 * Wraps a FoodsView in picker mode in a dialog. "Add to Meal" asks the view to choose its selected
 * rows. Each batch the view reports through foodsChosen is appended to m_chosen and then emitted
 * again by the dialog. "Done" only accepts the dialog.
 */
#include "FoodPickerDialog.h"

#include "FoodsView.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace vantrel {

FoodPickerDialog::FoodPickerDialog(vantrel::DataManagerSource source, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Add Foods to Meal"));
    auto* layout = new QVBoxLayout(this);
    m_view = new FoodsView(std::move(source), this);
    m_view->setPickerMode(true);
    layout->addWidget(m_view, 1);

    auto* buttons = new QDialogButtonBox(this);
    m_addButton = buttons->addButton(tr("Add to Meal"), QDialogButtonBox::ActionRole);
    m_addButton->setObjectName("addToMealButton");
    // The button stays disabled until controlsUpdated reports a selected row that has a context
    // menu.
    m_addButton->setEnabled(false);
    QPushButton* done = buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName("doneButton");
    layout->addWidget(buttons);

    connect(m_addButton, &QPushButton::clicked, this, [this] { m_view->chooseSelected(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_view, &FoodsView::foodsChosen, this, [this](std::vector<std::shared_ptr<VTFoodItem>> foods) {
        // The batch is appended before the signal, so a receiver calling chosenFoods() already
        // sees it. The pointers are copied into m_chosen, and then the vector is moved into the
        // signal.
        m_chosen.insert(m_chosen.end(), foods.begin(), foods.end());
        emit foodsChosen(std::move(foods));
    });
    // "Add to Meal" only for rows that can go into a meal (foods; saved meals in their own mode).
    connect(m_view, &FoodsView::controlsUpdated, this, [this] {
        const auto* node = m_view->controller().selectedNode();
        m_addButton->setEnabled(node && m_view->controller().hasContextMenu(*node));
    });
    resize(720, 520);
}

} // namespace vantrel
