/*
 * Checks what the user typed into a record's form, writes it to the record and the data manager,
 * and keeps a meal's lines while they are edited. The constructor copies a meal's lines into
 * m_lines and, for a record with recID 0, picks its time and category. initialInput gives the form
 * its starting texts; save parses and checks every field before any setter runs. A snapshot taken
 * just before the setters lets a failed write put the record back. Deleting, adding foods and
 * saving a meal ask through alerts and leave failures to the data manager, and m_endCode records
 * how the editor ended.
 */
#include "RecordEditViewController.h"

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "platform/Ui.h"
#include "store/VTBPRecord.h"
#include "store/VTDataManager.h"
#include "store/VTMealRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vantrel {

namespace {

// Strips spaces, tabs, carriage returns and newlines at both ends, so "  7.5\n" gives "7.5"; a
// text made only of these characters gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// What a record holds that the editor may change: put back when a save fails.
struct RecordSnapshot {
    int catID;
    std::optional<Date> time;
    double value;
    std::string note;
    std::optional<std::string> label;
    // Filled only when the record is a blood-pressure record; restore writes them back only to
    // such a record.
    std::optional<int> systolic, diastolic, pulse;
    // Left empty for a record that is not a meal, so restore never replaces foods it did not read.
    std::optional<std::vector<VTFoodItemPtr>> foods;

    explicit RecordSnapshot(VTRecord& r)
        : catID(r.catID())
        , time(r.time())
        , value(r.value())
        , note(r.note())
        , label(r.label()) {
        if (auto* bp = dynamic_cast<VTBPRecord*>(&r)) {
            systolic = bp->systolic();
            diastolic = bp->diastolic();
            pulse = bp->pulse();
        }
        if (auto* meal = dynamic_cast<VTMealRecord*>(&r)) foods = meal->foods();
    }
    // Puts back every field the constructor read, through the same setters save uses, so the
    // in-memory record again holds what it held before save's setters ran.
    void restore(VTRecord& r) const {
        r.setCatID(catID);
        r.setTime(time);
        r.setValue(value);
        r.setNote(note);
        r.setLabel(label);
        if (auto* bp = dynamic_cast<VTBPRecord*>(&r)) {
            bp->setSystolic(systolic);
            bp->setDiastolic(diastolic);
            bp->setPulse(pulse);
        }
        if (auto* meal = dynamic_cast<VTMealRecord*>(&r); meal && foods) meal->setFoods(*foods);
    }
};

} // namespace

RecordEditViewController::RecordEditViewController(DataManagerSource source, VTRecordPtr record)
    : m_source(std::move(source))
    , m_record(std::move(record)) {
    // The lines are edited on copies: a cancelled editor leaves the shown meal as it was.
    if (auto* meal = dynamic_cast<VTMealRecord*>(m_record.get()))
        for (const auto& line : meal->foods())
            if (line) m_lines.push_back(std::make_shared<VTFoodItem>(*line));
    // recID 0 marks a record not yet in the file; only such a record gets its time and category
    // chosen here, so opening a stored record never changes them.
    if (m_record->recID() == 0) chooseCategoryForNewRecord();
}

// The source is asked on each call rather than the manager being kept, so the editor uses whatever
// file is open now; an empty source gives null, and every caller checks for null.
std::shared_ptr<VTDataManager> RecordEditViewController::dataManager() const {
    return m_source ? m_source() : nullptr;
}

// Example: if the last entry was saved at 10:00:00 and this editor opens at 10:00:45, 45 < 60, so
// the record takes that entry's time. It takes that entry's category only while the data manager
// still has a name for that ID. Otherwise, when guessCat is set, the data manager guesses the
// category.
void RecordEditViewController::chooseCategoryForNewRecord() {
    const auto dm = dataManager();
    if (!dm) return;
    const Date now = Clock::instance().now();
    if (dm->lastEntryAt() && now.secondsSince(*dm->lastEntryAt()) < 60 && dm->lastEntryTime()) {
        // Entries made one after another share their time and category.
        m_record->setTime(dm->lastEntryTime());
        if (dm->categoryNameForID(dm->lastCatID())) m_record->setCatID(dm->lastCatID());
        return;
    }
    if (Settings::instance().getBool("guessCat")) dm->guessCatIDForRecord(*m_record);
}

// Any type string other than Food or BP, Glucose and Note included, gets the standard form.
RecordEditViewController::Form RecordEditViewController::formForRecord(const VTRecord& record) {
    const std::string type = record.typeString();
    if (type == "Food") return Form::Meal;
    if (type == "BP") return Form::BloodPressure;
    return Form::Standard;
}

std::string RecordEditViewController::windowTitle() const {
    return m_record->typeString() + " Record";
}

std::vector<std::shared_ptr<VTCategory>> RecordEditViewController::categories() const {
    const auto dm = dataManager();
    return dm ? dm->categoryList() : std::vector<std::shared_ptr<VTCategory>>{};
}

// Looks for the record's own category ID first and then for ID 0, returning the first matching
// row. A record whose category is no longer listed lands on the ID 0 row if there is one, else on
// row 0; -1 is returned only for an empty list.
int RecordEditViewController::selectedCategoryRow() const {
    const auto cats = categories();
    for (const int wanted : {m_record->catID(), 0})
        for (std::size_t i = 0; i < cats.size(); ++i)
            if (cats[i]->catID() == wanted) return static_cast<int>(i);
    return cats.empty() ? -1 : 0;
}

std::vector<std::string> RecordEditViewController::labelChoices() const {
    const auto dm = dataManager();
    if (!dm) return {};
    const std::string type = m_record->typeString();
    if (type == "Medication") return dm->medList();
    if (type == "Exercise") return dm->exerciseList();
    return {};
}

bool RecordEditViewController::labelEditable() const {
    const std::string type = m_record->typeString();
    return type == "Medication" || type == "Exercise";
}

bool RecordEditViewController::valueShown() const {
    const std::string type = m_record->typeString();
    return type == "Glucose" || type == "Medication" || type == "Exercise" || type == "Weight";
}

std::string RecordEditViewController::valueCaption() const {
    const std::string type = m_record->typeString();
    if (type == "Medication") return "Dose";
    if (type == "Exercise") return "Amount";
    return type;
}

// %.10g keeps up to ten significant digits and drops trailing zeros, so 6.5 shows as 6.5 and 120
// as 120, written with the locale's separator.
std::string RecordEditViewController::editableNumber(double value) {
    return Locale::instance().formatNumber("%.10g", value);
}

// The locale is tried first. When that fails and the locale's separator is not a point, the first
// point is swapped for the separator and the text is parsed again, so with a comma separator "6.5"
// still gives 6.5. Infinite and NaN results give none.
std::optional<double> RecordEditViewController::parseUserNumber(const std::string& text) {
    const Locale& locale = Locale::instance();
    auto number = locale.parseNumber(text);
    if (!number && locale.decimalSeparator() != "." && text.find('.') != std::string::npos) {
        std::string local = text;
        local.replace(local.find('.'), 1, locale.decimalSeparator());
        number = locale.parseNumber(local);
    }
    if (number && !std::isfinite(*number)) return std::nullopt;
    return number;
}

RecordEditViewController::EditInput RecordEditViewController::initialInput() const {
    EditInput in;
    // A record without a time starts the form at the current time.
    in.time = m_record->time().value_or(Clock::instance().now());
    in.categoryRow = selectedCategoryRow();
    // A new record starts with an empty value for the user to fill, not a 0 that could be saved unseen.
    if (valueShown() && !isNew()) in.valueText = editableNumber(m_record->value());
    in.labelText = m_record->label().value_or("");
    in.note = m_record->note();
    if (const auto* bp = dynamic_cast<const VTBPRecord*>(m_record.get())) {
        // Missing blood-pressure numbers stay as empty texts, so the form shows blank fields
        // rather than 0.
        if (bp->systolic()) in.systolicText = std::to_string(*bp->systolic());
        if (bp->diastolic()) in.diastolicText = std::to_string(*bp->diastolic());
        if (bp->pulse()) in.pulseText = std::to_string(*bp->pulse());
    }
    return in;
}

void RecordEditViewController::refuse(const std::string& message, const std::string& informative) const {
    Alert alert;
    alert.message = message;
    alert.informativeText = informative;
    Ui::instance().runAlert(alert);
}

bool RecordEditViewController::save(const EditInput& input) {
    const auto dm = dataManager();
    if (!dm) {
        refuse("No data file is open", "Open a data file to save this record.");
        return false;
    }
    const std::string type = m_record->typeString();

    // Every field is checked before the record is touched.
    double value = m_record->value();
    if (valueShown()) {
        const std::string text = trimmed(input.valueText);
        const auto number = parseUserNumber(text);
        const std::string what = valueCaption();
        // An empty text is checked before the parse result, so a blank field gets its own message
        // rather than "not a number".
        if (text.empty()) {
            refuse("Please enter a value",
                   "The " + type + " record needs a number in the " + what + " field. Nothing was saved.");
            return false;
        }
        if (!number) {
            refuse("The value is not a number", "\"" + text + "\" is not a number. Enter the " + what +
                                                    " as a number, such as 12 or " + editableNumber(6.5) +
                                                    ". Nothing was saved.");
            return false;
        }
        if (*number < 0) {
            refuse("The value cannot be negative",
                   "Enter the " + what + " as a number of zero or more. Nothing was saved.");
            return false;
        }
        // An unchanged text keeps the stored number exactly, digits beyond those shown included.
        if (isNew() || text != trimmed(initialInput().valueText)) value = *number;
    }
    // Types whose label is not editable keep their stored label as it is.
    std::optional<std::string> label = m_record->label();
    if (labelEditable()) {
        const std::string text = trimmed(input.labelText);
        if (text.empty()) {
            refuse("Please enter a name", "The " + type + " record needs a name. Nothing was saved.");
            return false;
        }
        label = text;
    }
    std::optional<int> bpNumbers[3];
    if (form() == Form::BloodPressure) {
        const std::string* texts[3] = {&input.systolicText, &input.diastolicText, &input.pulseText};
        for (int i = 0; i < 3; ++i) {
            const std::string text = trimmed(*texts[i]);
            const auto number = parseUserNumber(text);
            // Each number must be a whole number from 0 to 32767, the int16 maximum: "120.5", "-3"
            // and "40000" are refused, and so is an empty text, because it does not parse.
            if (!number || *number != std::floor(*number) || *number < 0 ||
                *number > std::numeric_limits<std::int16_t>::max()) {
                refuse("The blood pressure cannot be saved",
                       "Systolic, diastolic and pulse must each be a whole number from 0 to 32767. "
                       "Nothing was saved.");
                return false;
            }
            bpNumbers[i] = static_cast<int>(*number);
        }
    }
    const auto cats = dm->categoryList();
    int catID = 0;
    // A row outside the list, -1 for none selected included, saves category 0.
    if (input.categoryRow >= 0 && input.categoryRow < static_cast<int>(cats.size()))
        catID = cats[static_cast<std::size_t>(input.categoryRow)]->catID();

    // Taken only after every check has passed and just before the first setter, so restore undoes
    // exactly the changes made below.
    const RecordSnapshot before(*m_record);
    m_record->setCatID(catID);
    m_record->setTime(input.time);
    m_record->setValue(value);
    m_record->setLabel(label);
    m_record->setNote(input.note);
    if (auto* bp = dynamic_cast<VTBPRecord*>(m_record.get())) {
        bp->setSystolic(bpNumbers[0]);
        bp->setDiastolic(bpNumbers[1]);
        bp->setPulse(bpNumbers[2]);
    }
    // The edited copies reach the meal only here; a cancelled editor never gets this far.
    if (auto* meal = dynamic_cast<VTMealRecord*>(m_record.get())) meal->setFoods(m_lines);

    if (isNew()) NotificationCenter::instance().post(kRecordAddedNotification, m_record);
    if (!dm->saveRecord(*m_record)) {
        // The data manager has shown why; the shown record keeps what the file holds.
        before.restore(*m_record);
        return false;
    }
    // These three feed chooseCategoryForNewRecord in the next editor, so they change only after a
    // successful write.
    dm->setLastEntryAt(Clock::instance().now());
    dm->setLastEntryTime(m_record->time());
    dm->setLastCatID(m_record->catID());
    m_endCode = EndCode::Saved;
    return true;
}

void RecordEditViewController::cancel() {
    m_endCode = EndCode::Cancelled;
}

// A record never written has nothing in the file to delete, so it just ends as cancelled and
// returns false. Delete is the alternate button: the default choice keeps the record.
bool RecordEditViewController::deleteRec() {
    if (isNew()) {
        cancel();
        return false;
    }
    Alert alert;
    alert.message = "Delete record";
    alert.informativeText = "Delete this record?";
    alert.defaultButton = "Cancel";
    alert.alternateButton = "Delete";
    if (Ui::instance().runAlert(alert).button != AlertButton::Alternate) return false;
    const auto dm = dataManager();
    if (!dm) return false;
    if (!dm->deleteRecord(*m_record)) {
        // checkForErrors is left to tell the user; the end code stays Open, so the editor can stay
        // open.
        dm->checkForErrors();
        return false;
    }
    m_endCode = EndCode::Deleted;
    return true;
}

// A single food is copied with one serving, recID 0 and no favourite mark, so the line counts as
// new and is separate from the item it came from. For a group, a copy is given the data manager,
// and then each non-null child is copied with its own servings.
void RecordEditViewController::addFoodToMeal(const VTFoodItem& item) {
    if (item.isLeaf()) {
        auto line = std::make_shared<VTFoodItem>(item);
        line->servings = 1.0;
        line->recID = 0;
        line->isFavorite = false;
        m_lines.push_back(std::move(line));
        return;
    }
    VTFoodItem group = item;
    group.setOriginatingDataManager(dataManager());
    for (const auto& child : group.children()) {
        if (!child) continue;
        auto line = std::make_shared<VTFoodItem>(*child);
        line->isFavorite = false;
        line->recID = 0;
        m_lines.push_back(std::move(line));
    }
}

bool RecordEditViewController::canAcceptDrop(const VTFoodItem& item) {
    // kSavedMealParent marks a saved meal; any other group is refused.
    return item.isLeaf() || item.parentCat == VTFoodItem::kSavedMealParent;
}

void RecordEditViewController::removeFoods(std::vector<int> rows) {
    // Sorted from the highest row down and deduplicated, so each erase leaves the rows still to
    // remove at their indices: rows {1, 3, 1} become {3, 1}. Rows out of range are skipped.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows)
        if (row >= 0 && row < static_cast<int>(m_lines.size())) m_lines.erase(m_lines.begin() + row);
}

bool RecordEditViewController::setServingsText(int row, const std::string& text) {
    // An out-of-range row returns false with no alert; zero servings are accepted.
    if (row < 0 || row >= static_cast<int>(m_lines.size())) return false;
    const auto number = parseUserNumber(trimmed(text));
    if (!number || *number < 0) {
        refuse("The servings are not a number",
               "\"" + trimmed(text) +
                   "\" is not a number of servings. Enter a number of zero or more, such as 1 or " +
                   editableNumber(1.5) + ".");
        return false;
    }
    m_lines[static_cast<std::size_t>(row)]->servings = *number;
    return true;
}

VTFoodItemPtr RecordEditViewController::totals() const {
    // A blank meal record is filled with the current lines only to use its totals, so the lines
    // being edited are totalled without touching m_record.
    VTMealRecord meal{VTRecord::Blank{}};
    meal.setFoods(m_lines);
    return meal.totals();
}

bool RecordEditViewController::saveMeal() {
    Alert alert;
    alert.message = "Save meal";
    alert.informativeText = "Enter a name for the meal";
    alert.defaultButton = "Save";
    alert.alternateButton = "Cancel";
    alert.accessory = Alert::Accessory::TextEntry;
    alert.accessoryText = "New Meal";
    const AlertResult answer = Ui::instance().runAlert(alert);
    // Only the default Save button goes on. The name typed into the text field, which starts as
    // "New Meal", is passed on as it is.
    if (answer.button != AlertButton::Default) return false;
    const auto dm = dataManager();
    if (!dm) return false;
    if (!dm->saveMeal(m_lines, answer.text)) {
        dm->checkForErrors();
        return false;
    }
    return true;
}

} // namespace vantrel
