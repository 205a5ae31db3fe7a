/*
 * Lists foods from the open data file that a meal can take, and gives back the ones the user
 * selected. search rebuilds both the visible list and m_found, storing in each row the index of
 * its item in m_found. chosen maps the selected rows back through that index. A new search runs on
 * every text edit and every change of mode.
 */
#include "FoodPicker.h"

#include "app/RecordEditViewController.h"
#include "store/SqlCriteria.h"
#include "store/VTDataManager.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {
// Item data role holding the row's index into m_found.
constexpr int kFoundIndexRole = Qt::UserRole + 1;
}

FoodPicker::FoodPicker(DataManagerSource source, QWidget* parent)
    : QDialog(parent)
    , m_source(std::move(source)) {
    setObjectName("FoodPicker");
    setWindowTitle(tr("Add Food"));
    auto* layout = new QVBoxLayout(this);
    m_mode = new QComboBox(this);
    m_mode->addItems({tr("All Foods"), tr("Saved Meals")});
    layout->addWidget(m_mode);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(tr("Search foods (three letters or more)"));
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);
    m_results = new QListWidget(this);
    m_results->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_results->setUniformItemSizes(true);
    layout->addWidget(m_results);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    auto* add = buttons->addButton(tr("Add to Meal"), QDialogButtonBox::AcceptRole);
    add->setObjectName("addToMeal");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_search, &QLineEdit::textChanged, this, &FoodPicker::search);
    connect(m_mode, &QComboBox::currentIndexChanged, this, &FoodPicker::search);
    connect(m_results, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(480, 420);
    // Fills the list for the starting mode; with All Foods and no text, the list stays empty.
    search();
}

void FoodPicker::search() {
    m_results->clear();
    m_found.clear();
    const auto dm = m_source ? m_source() : nullptr;
    // Without a source or an open data file, the list stays empty.
    if (!dm) return;
    // The words are bound, never pasted into the statement.
    const int mode = m_mode->currentIndex() == 1 ? 2 : 0;
    const std::string text = m_search->text().toStdString();
    // The three-letter minimum counts the bytes of the UTF-8 text and applies only to All Foods;
    // saved meals are listed even with no text.
    if (mode == 0 && text.size() < 3) return;
    const SqlCriteria criteria = foodSearchCriteria(mode, text);
    for (auto& item : dm->loadFoods(criteria.sql, criteria.args)) {
        // Items a meal cannot take are skipped and never reach m_found, so each row's stored index
        // matches the item's position there.
        if (!item || !RecordEditViewController::canAcceptDrop(*item)) continue;
        auto* row = new QListWidgetItem(QString::fromStdString(item->foodDesc.value_or("")), m_results);
        row->setData(kFoundIndexRole, static_cast<int>(m_found.size()));
        if (item->servingDesc && !item->servingDesc->empty())
            row->setToolTip(QString::fromStdString(*item->servingDesc));
        m_found.push_back(std::move(item));
    }
}

std::vector<VTFoodItemPtr> FoodPicker::chosen() const {
    std::vector<VTFoodItemPtr> items;
    for (int i = 0; i < m_results->count(); ++i) {
        const auto* row = m_results->item(i);
        if (!row->isSelected()) continue;
        const auto index = static_cast<std::size_t>(row->data(kFoundIndexRole).toInt());
        // Items come back in list order; an index outside m_found is skipped.
        if (index < m_found.size()) items.push_back(m_found[index]);
    }
    return items;
}

} // namespace vantrel
