/*
 * Edits one record in a dialog shaped by the controller's form. Time, category and note are always
 * shown; a value row, blood-pressure fields or a meal table is added depending on the form. The
 * fields start from the controller's initial input. save copies that input, overwrites it with
 * what each shown widget holds and hands it to the controller, whose answer decides whether the
 * dialog closes. The meal table redraws from the controller's meal lines after every change and
 * takes foods by drop, by the food picker or by a servings edit.
 */
#include "RecordEditor.h"

#include "gui/foods/FoodPickerDialog.h"
#include "platform/Locale.h"
#include "platform/Ui.h"
#include "store/VTFoodItem.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vantrel {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The editor shows the user's wall-clock time (the Locale's zone); held as UTC so that the host's own
// zone never shifts a time that it happens to skip.
QDateTime wallClock(Date d) {
    // The Locale's components are copied field by field and labelled UTC, so QDateTime applies
    // none of the host's zone rules to them.
    const auto c = Locale::instance().components(d);
    return QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second), Qt::UTC);
}

// Gives no date when the Locale finds no such moment on that day; save reports that case and saves
// nothing.
std::optional<Date> fromWallClock(const QDateTime& t) {
    return Locale::instance().dateFromComponents(t.date().year(), t.date().month(), t.date().day(),
                                                 t.time().hour(), t.time().minute(), t.time().second());
}

// Mime type for a food's place in the food tree; a line dragged out of this table sends it empty.
constexpr const char* kIndexPathType = "com.tallgrove.vantrel.food.indexpath";

// The meal's lines: takes drops of foods and saved meals from the food lists, and gives a dragged line
// to them (as a food, with an empty index path: it does not come from the food tree).
class MealLineTable : public QTableWidget {
public:
    MealLineTable(RecordEditor* editor, QWidget* parent)
        : QTableWidget(parent)
        , m_editor(editor) {
        setAcceptDrops(true);
        setDragEnabled(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::CopyAction);
    }

protected:
    QStringList mimeTypes() const override { return {VTFoodItem::kDragType, kIndexPathType}; }
    // Only the row of the last item given is used, so one line leaves per drag; with no valid row
    // there is no data and no drag.
    QMimeData* mimeData(const QList<QTableWidgetItem*>& items) const override {
        const auto& lines = m_editor->controller().mealLines();
        int row = -1;
        for (const auto* item : items)
            if (item) row = item->row();
        if (row < 0 || row >= static_cast<int>(lines.size())) return nullptr;
        auto* data = new QMimeData;
        // The line travels as its archive under the food drag type, the same format droppedFood
        // reads back with unarchive.
        const std::string archived = lines[static_cast<std::size_t>(row)]->archive();
        data->setData(VTFoodItem::kDragType,
                      QByteArray(archived.data(), static_cast<qsizetype>(archived.size())));
        data->setData(kIndexPathType, QByteArray());
        return data;
    }

    // Enter and move check the payload just as a drop does, so anything a meal cannot take is
    // refused while it is still being dragged.
    void dragEnterEvent(QDragEnterEvent* event) override { accept(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { accept(event); }
    void dropEvent(QDropEvent* event) override {
        const auto item = droppedFood(event->mimeData());
        if (!item || !RecordEditViewController::canAcceptDrop(*item)) {
            event->ignore();
            return;
        }
        // A copy action, so the source keeps its item.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        m_editor->addFood(*item);
    }

private:
    static std::shared_ptr<VTFoodItem> droppedFood(const QMimeData* data) {
        // Missing data or a missing food type gives null, which every caller treats as a refusal.
        if (data == nullptr || !data->hasFormat(VTFoodItem::kDragType)) return nullptr;
        const QByteArray bytes = data->data(VTFoodItem::kDragType);
        return VTFoodItem::unarchive(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    void accept(QDropEvent* event) {
        const auto item = droppedFood(event->mimeData());
        if (item && RecordEditViewController::canAcceptDrop(*item)) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
    RecordEditor* m_editor;
};

} // namespace

RecordEditor::RecordEditor(DataManagerSource source, VTRecordPtr record, QWidget* parent)
    : QDialog(parent)
    , m_source(source)
    , m_controller(std::move(source), std::move(record)) {
    setObjectName("RecordEditor");
    setWindowTitle(qs(m_controller.windowTitle()));
    // Kept so that save can start from it and can tell whether the time was changed.
    m_initial = m_controller.initialInput();
    const auto form = m_controller.form();

    auto* layout = new QVBoxLayout(this);
    auto* fields = new QFormLayout;
    layout->addLayout(fields);

    m_time = new QDateTimeEdit(wallClock(m_initial.time), this);
    m_time->setDisplayFormat("yyyy-MM-dd HH:mm");
    m_time->setCalendarPopup(true);
    fields->addRow(tr("Time"), m_time);

    m_category = new QComboBox(this);
    for (const auto& cat : m_controller.categories())
        m_category->addItem(qs(cat->catName()), cat->catID());
    // categoryRow indexes the categories in the order they were added above.
    m_category->setCurrentIndex(m_initial.categoryRow);
    fields->addRow(tr("Category"), m_category);

    // The value row appears only for the standard form when the controller shows a value; its
    // caption comes from the controller.
    if (form == RecordEditViewController::Form::Standard && m_controller.valueShown()) {
        m_value = new QLineEdit(qs(m_initial.valueText), this);
        m_value->setObjectName("valueField");
        auto* valueRow = new QHBoxLayout;
        valueRow->addWidget(m_value);
        // An editable label gets an editable combo box, so any typed text is accepted as well as
        // the listed choices.
        if (m_controller.labelEditable()) {
            m_label = new QComboBox(this);
            m_label->setEditable(true);
            for (const auto& name : m_controller.labelChoices())
                m_label->addItem(qs(name));
            m_label->setCurrentText(qs(m_initial.labelText));
            valueRow->addWidget(m_label, 1);
        } else {
            // The unit: neither edited nor chosen here.
            m_unit = new QLabel(qs(m_initial.labelText), this);
            valueRow->addWidget(m_unit);
        }
        fields->addRow(qs(m_controller.valueCaption()), valueRow);
    }
    if (form == RecordEditViewController::Form::BloodPressure) {
        m_systolic = new QLineEdit(qs(m_initial.systolicText), this);
        m_diastolic = new QLineEdit(qs(m_initial.diastolicText), this);
        m_pulse = new QLineEdit(qs(m_initial.pulseText), this);
        fields->addRow(tr("Systolic"), m_systolic);
        fields->addRow(tr("Diastolic"), m_diastolic);
        fields->addRow(tr("Pulse"), m_pulse);
    }
    // The meal part goes below the form fields and above the note's buttons row.
    if (form == RecordEditViewController::Form::Meal) buildMealPart(layout);

    m_note = new QPlainTextEdit(qs(m_initial.note), this);
    m_note->setTabChangesFocus(true);
    m_note->setMaximumHeight(90);
    fields->addRow(tr("Note"), m_note);

    auto* buttons = new QHBoxLayout;
    m_delete = new QPushButton(tr("Delete"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_save = new QPushButton(tr("Save"), this);
    m_save->setDefault(true);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    connect(m_save, &QPushButton::clicked, this, &RecordEditor::save);
    connect(m_cancel, &QPushButton::clicked, this, &RecordEditor::cancel);
    connect(m_delete, &QPushButton::clicked, this, &RecordEditor::deleteRecord);
    // Focus starts in the value field when there is one.
    if (m_value) m_value->setFocus();
}

void RecordEditor::buildMealPart(QVBoxLayout* layout) {
    m_mealTable = new MealLineTable(this, this);
    m_mealTable->setObjectName("mealTable");
    // Of the five columns, refillMealTable makes only Servings (column 1) editable.
    m_mealTable->setColumnCount(5);
    m_mealTable->setHorizontalHeaderLabels(
        {tr("Food"), tr("Servings"), tr("Serving"), tr("Carbs"), tr("Cal")});
    m_mealTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_mealTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_mealTable->setMinimumSize(520, 180);
    layout->addWidget(m_mealTable);
    m_totals = new QLabel(this);
    m_totals->setObjectName("mealTotals");
    layout->addWidget(m_totals);
    auto* buttons = new QHBoxLayout;
    m_addFood = new QPushButton(tr("Add Food…"), this);
    m_addFood->setObjectName("addFoodButton");
    m_removeFood = new QPushButton(tr("Remove"), this);
    m_saveMeal = new QPushButton(tr("Save as Meal…"), this);
    buttons->addWidget(m_addFood);
    buttons->addWidget(m_removeFood);
    buttons->addStretch();
    buttons->addWidget(m_saveMeal);
    layout->addLayout(buttons);
    connect(m_addFood, &QPushButton::clicked, this, &RecordEditor::pickFood);
    connect(m_removeFood, &QPushButton::clicked, this, [this] {
        std::vector<int> rows;
        // Every row of every selected range goes to the controller in one call, and then the table
        // is redrawn.
        for (const auto& range : m_mealTable->selectedRanges())
            for (int r = range.topRow(); r <= range.bottomRow(); ++r)
                rows.push_back(r);
        m_controller.removeFoods(rows);
        refillMealTable();
    });
    // Saves the current lines as a saved meal; the table is not redrawn.
    connect(m_saveMeal, &QPushButton::clicked, this, [this] { m_controller.saveMeal(); });
    connect(m_mealTable, &QTableWidget::cellChanged, this, &RecordEditor::servingsEdited);
    refillMealTable();
}

void RecordEditor::refillMealTable() {
    if (!m_mealTable) return;
    // setItem emits cellChanged; the flag keeps servingsEdited from treating the redraw as an edit
    // by the user.
    m_refilling = true;
    const Locale& locale = Locale::instance();
    const auto& lines = m_controller.mealLines();
    m_mealTable->setRowCount(static_cast<int>(lines.size()));
    for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
        const auto& line = lines[static_cast<std::size_t>(row)];
        auto cell = [&](int column, const QString& text, bool editable) {
            auto* item = new QTableWidgetItem(text);
            item->setFlags(editable ? item->flags() | Qt::ItemIsEditable
                                    : item->flags() & ~Qt::ItemIsEditable);
            m_mealTable->setItem(row, column, item);
        };
        cell(0, qs(line->foodDesc.value_or("")), false);
        cell(1, qs(RecordEditViewController::editableNumber(line->servings)), true);
        cell(2, qs(line->servingDesc.value_or("")), false);
        // Carbs and calories are per-serving values times servings: 15 g carbs at 2 servings shows
        // 30.0, and 90 Cal at 1.5 servings shows 135.
        cell(3, qs(locale.formatNumber("%.1f", line->carbs * line->servings)), false);
        cell(4, qs(locale.formatNumber("%.0f", line->calories * line->servings)), false);
    }
    // Totals come from the controller and include fiber, protein and fat, which the table does not
    // show.
    const auto totals = m_controller.totals();
    m_totals->setText(tr("Totals: %1 g carbs, %2 g fiber, %3 g protein, %4 g fat, %5 Cal")
                          .arg(qs(locale.formatNumber("%.1f", totals->carbs)))
                          .arg(qs(locale.formatNumber("%.1f", totals->fiber)))
                          .arg(qs(locale.formatNumber("%.1f", totals->protein)))
                          .arg(qs(locale.formatNumber("%.1f", totals->totfat)))
                          .arg(qs(locale.formatNumber("%.0f", totals->calories))));
    m_refilling = false;
}

void RecordEditor::servingsEdited(int row, int column) {
    // Ignores signals from the redraw and any column other than Servings.
    if (m_refilling || column != 1) return;
    // A refused number puts the line's servings back.
    m_controller.setServingsText(row, m_mealTable->item(row, column)->text().toStdString());
    // The redraw shows the servings the controller kept, replacing whatever text was typed.
    refillMealTable();
}

void RecordEditor::addFood(const VTFoodItem& item) {
    m_controller.addFoodToMeal(item);
    refillMealTable();
}

void RecordEditor::pickFood() {
    // The food list itself, as a picker: every food chosen joins the meal at once.
    FoodPickerDialog picker(m_source, this);
    // Each foodsChosen signal adds its foods at once, while the picker stays open; closing the
    // picker afterwards does not remove them.
    connect(&picker, &FoodPickerDialog::foodsChosen, this, [this](const std::vector<VTFoodItemPtr>& foods) {
        for (const auto& item : foods)
            addFood(*item);
    });
    picker.exec();
}

void RecordEditor::save() {
    // Starting from the initial input keeps the values of fields this form does not show.
    RecordEditViewController::EditInput input = m_initial;
    // An untouched time keeps the stored moment to the fraction of a second.
    if (m_time->dateTime() != wallClock(m_initial.time)) {
        const auto when = fromWallClock(m_time->dateTime());
        if (!when) {
            // The dialog stays open and nothing is handed to the controller.
            Alert alert;
            alert.message = "The time is not valid";
            alert.informativeText = "That time does not exist on this day here. Nothing was saved.";
            Ui::instance().runAlert(alert);
            return;
        }
        input.time = *when;
    }
    input.categoryRow = m_category->currentIndex();
    if (m_value) input.valueText = m_value->text().toStdString();
    if (m_label) input.labelText = m_label->currentText().toStdString();
    input.note = m_note->toPlainText().toStdString();
    if (m_systolic) {
        input.systolicText = m_systolic->text().toStdString();
        input.diastolicText = m_diastolic->text().toStdString();
        input.pulseText = m_pulse->text().toStdString();
    }
    // A refused value or a failed write keeps the editor open with what the user typed.
    if (m_controller.save(input)) accept();
}

void RecordEditor::cancel() {
    // The controller is told first, and then the dialog closes as rejected.
    m_controller.cancel();
    reject();
}

void RecordEditor::deleteRecord() {
    if (m_controller.deleteRec()) {
        // A separate result lets the caller tell a deletion from a save (accepted) or a cancel
        // (rejected).
        done(kDeletedResult);
        return;
    }
    // When the delete fails and the controller has not ended as cancelled, the editor stays open.
    if (m_controller.endCode() == RecordEditViewController::EndCode::Cancelled) reject();
}

} // namespace vantrel
