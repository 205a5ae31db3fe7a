#pragma once

#include "app/DataManagerSource.h"
#include "store/VTCategory.h"
#include "store/VTFoodItem.h"
#include "store/VTRecord.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

class VTDataManager;

// The editor of one record behind its form: which form and fields to show, the category and label
// choices, the meal's lines while they are edited, and save, cancel and delete.
//
// The form hands over what the user typed as text (EditInput); nothing reaches the record or the file
// until every field has been checked, so a refused value leaves both as they were. A meal's lines are
// edited on copies and given to the record only when it is saved.
class RecordEditViewController {
public:
    enum class Form {
        Standard,
        Meal,
        BloodPressure
    }; // "RecordEditView", "RecordEditMealView", "RecordEditBPView"
    // How the editor ended; Open while it is still running.
    enum class EndCode { Open, Saved, Cancelled, Deleted = 99 };

    // What the form holds when the user saves.
    struct EditInput {
        Date time;
        int categoryRow = -1; // row of categories(); -1: none selected
        std::string valueText;
        std::string labelText;
        std::string note;
        std::string systolicText, diastolicText, pulseText;
    };

    // Prepares the editor for the record (setRec): a new record reuses the last entry's time and category
    // when that was saved less than a minute ago, or else gets a guessed category (setting guessCat).
    RecordEditViewController(DataManagerSource source, VTRecordPtr record);

    static Form formForRecord(const VTRecord& record);
    Form form() const { return formForRecord(*m_record); }
    const VTRecordPtr& record() const { return m_record; }
    bool isNew() const { return m_record->recID() == 0; }
    EndCode endCode() const { return m_endCode; }
    std::string windowTitle() const;

    // The category chooser: the data manager's list, and the row to select (the record's category; else
    // "Unfiled", else the first row).
    std::vector<std::shared_ptr<VTCategory>> categories() const;
    int selectedCategoryRow() const;
    // The label chooser: medication or exercise names; empty for the other kinds.
    std::vector<std::string> labelChoices() const;
    bool labelEditable() const; // false for glucose and weight (the unit) and for notes
    bool valueShown() const; // false for notes (and meals and blood pressure, which have forms of their own)
    std::string valueCaption() const;

    // The form's starting texts, from the record.
    EditInput initialInput() const;

    // Checks the input, then saves the record: true when it was written. A refused value shows an alert in
    // the user's words and changes nothing; a failed write is reported by the data manager and leaves the
    // record as it was, so that the editor can stay open with the user's input.
    bool save(const EditInput& input);
    void cancel();
    // A new record is simply cancelled. Otherwise asks ("Delete record"); true when deleted.
    bool deleteRec();

    // --- Meal lines ----------------------------------------------------------------------------------
    const std::vector<VTFoodItemPtr>& mealLines() const { return m_lines; }
    // A food joins as one serving; a saved meal (a group) adds each of its foods with its own servings.
    void addFoodToMeal(const VTFoodItem& item);
    // A drop onto the meal table: a food, or a saved meal; nothing else.
    static bool canAcceptDrop(const VTFoodItem& item);
    void removeFoods(std::vector<int> rows);
    // The servings of a line as typed in the table: false (with an alert) for text that is not a number
    // of zero or more.
    bool setServingsText(int row, const std::string& text);
    // The nutrient totals of the lines as they are now.
    VTFoodItemPtr totals() const;
    // Asks for a name ("Save meal") and stores the lines as a saved meal; the record is not saved.
    bool saveMeal();

    // A number as the user types it (the locale's decimal separator, or a point); none for other text.
    static std::optional<double> parseUserNumber(const std::string& text);
    // A number for the user to edit: as many digits as it holds, the locale's separator.
    static std::string editableNumber(double value);

private:
    std::shared_ptr<VTDataManager> dataManager() const;
    void chooseCategoryForNewRecord();
    void refuse(const std::string& message, const std::string& informative) const;

    DataManagerSource m_source;
    VTRecordPtr m_record;
    std::vector<VTFoodItemPtr> m_lines;
    EndCode m_endCode = EndCode::Open;
};

} // namespace vantrel
