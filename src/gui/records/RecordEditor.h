#pragma once

#include "app/RecordEditViewController.h"

#include <QDialog>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace vantrel {

// The modal editor of one record, in the form of its kind: the common form (glucose, medication,
// exercise, note, weight), blood pressure, or the meal with its food lines and totals. It ends accepted
// (saved), rejected (cancelled) or with kDeletedResult.
class RecordEditor : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDeletedResult = 99;

    RecordEditor(DataManagerSource source, VTRecordPtr record, QWidget* parent = nullptr);

    RecordEditViewController& controller() { return m_controller; }

    // The fields, for tests and for the owner.
    QDateTimeEdit* timeEdit() const { return m_time; }
    QComboBox* categoryChooser() const { return m_category; }
    QComboBox* labelChooser() const { return m_label; }
    QLineEdit* valueField() const { return m_value; }
    QPlainTextEdit* noteField() const { return m_note; }
    QLineEdit* systolicField() const { return m_systolic; }
    QLineEdit* diastolicField() const { return m_diastolic; }
    QLineEdit* pulseField() const { return m_pulse; }
    QTableWidget* mealTable() const { return m_mealTable; }
    QLabel* totalsLabel() const { return m_totals; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* addFoodButton() const { return m_addFood; }
    QPushButton* removeFoodButton() const { return m_removeFood; }
    QPushButton* saveMealButton() const { return m_saveMeal; }

    // Adds a food or saved meal to the meal (the picker's and the drop's way in).
    void addFood(const VTFoodItem& item);
    void save();
    void cancel();
    void deleteRecord();

private:
    void buildMealPart(QVBoxLayout* layout);
    void refillMealTable();
    void servingsEdited(int row, int column);
    void pickFood();

    DataManagerSource m_source;
    RecordEditViewController m_controller;
    RecordEditViewController::EditInput m_initial;
    QDateTimeEdit* m_time = nullptr;
    QComboBox* m_category = nullptr;
    QComboBox* m_label = nullptr;
    QLabel* m_unit = nullptr;
    QLineEdit* m_value = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QLineEdit* m_systolic = nullptr;
    QLineEdit* m_diastolic = nullptr;
    QLineEdit* m_pulse = nullptr;
    QTableWidget* m_mealTable = nullptr;
    QLabel* m_totals = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_addFood = nullptr;
    QPushButton* m_removeFood = nullptr;
    QPushButton* m_saveMeal = nullptr;
    bool m_refilling = false;
};

} // namespace vantrel
