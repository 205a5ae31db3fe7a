#pragma once

#include "app/DataManagerSource.h"
#include "store/VTFoodItem.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;

namespace vantrel {

// Chooses foods for a meal: a search over the food database (three letters or more), or the saved meals.
// Only what a meal can take is offered: foods, and saved meals.
class FoodPicker : public QDialog {
    Q_OBJECT
public:
    explicit FoodPicker(DataManagerSource source, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QComboBox* modeChooser() const { return m_mode; }
    QListWidget* results() const { return m_results; }
    // The items selected in the results.
    std::vector<VTFoodItemPtr> chosen() const;
    // Runs the search for the text and mode shown.
    void search();

private:
    DataManagerSource m_source;
    QLineEdit* m_search = nullptr;
    QComboBox* m_mode = nullptr;
    QListWidget* m_results = nullptr;
    std::vector<VTFoodItemPtr> m_found;
};

} // namespace vantrel
