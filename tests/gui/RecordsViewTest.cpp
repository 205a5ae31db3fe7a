// The records view through its real widgets: adding each kind, editing, deleting, filtering, a refused
// value, and the category editor's rename and delete.
#include "gui/records/RecordsView.h"

#include "gui/filter/FilterView.h"
#include "gui/records/CategoryEditor.h"
#include "gui/foods/FoodPickerDialog.h"
#include "gui/QtMainThread.h"
#include "platform/MainThread.h"
#include "gui/foods/FoodTreeModel.h"
#include "gui/foods/FoodsView.h"
#include "gui/records/RecordEditor.h"
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "store/VTDataManager.h"
#include "store/VTRecordKinds.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

// Each test opens a fresh copy of the default database and shows the records view over it. Each
// editor's modal run is replaced by `script`, which fills the editor and presses its buttons.
class RecordsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        VTDataManager::setDefaultPrefs(env.settings());
        // guessCat is set after the defaults are written, so the defaults do not overwrite it. The
        // New York zone makes wall-clock time differ from UTC.
        env.settings().setBool("guessCat", false);
        Locale::setInstance(std::make_shared<Locale>("en_US", "America/New_York"));
        path = env.copyOfDefaultDatabase();
        dm = VTDataManager::initWithFile(path, false);
        ASSERT_TRUE(dm);
        view = std::make_unique<RecordsView>([this] { return dm; });
        view->resize(1100, 600);
        view->show();
        // Each editor is filled and ended by the test's script instead of waiting for a user.
        view->setEditorRunner([this](RecordEditor& editor) {
            if (script) script(editor);
            // The buttons the script presses set the editor's result, and the runner returns that
            // result in place of a modal run.
            return editor.result();
        });
    }
    void TearDown() override {
        view.reset();
        Locale::setInstance(nullptr);
    }

    // Reads the records back from the file, independent of what the table shows.
    std::vector<VTRecordPtr> stored() { return dm->loadRecords(); }
    std::string cell(int row, int column) {
        return view->model()->index(row, column).data().toString().toStdString();
    }
    int rows() { return view->model()->rowCount(); }
    // Selecting first makes the typed text replace the field's contents.
    void typeInto(QLineEdit* field, const char* text) {
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // Saves a record straight to the database; the view only shows it after a reload notification.
    VTRecordPtr addStored(const char* type, Date at, double value, int catID = 0) {
        auto r = VTRecord::createForType(type);
        r->setTime(at);
        r->setValue(value);
        r->setCatID(catID);
        EXPECT_TRUE(dm->saveRecord(*r));
        return r;
    }

    TestEnvironment env;
    std::string path;
    std::shared_ptr<VTDataManager> dm;
    std::unique_ptr<RecordsView> view;
    std::function<void(RecordEditor&)> script;
};

TEST_F(RecordsViewTest, AddsOneRecordOfEachKind) {
    const auto apple = dm->loadFoods("FoodDesc='Apples, raw, with skin' AND ChildCat=0");
    ASSERT_EQ(apple.size(), 1u);
    script = [&](RecordEditor& e) {
        // The script tells the seven kinds apart by the first letter of the record's type name.
        switch (e.controller().record()->typeString()[0]) {
        case 'G':
            typeInto(e.valueField(), "105");
            break;
        case 'F':
            e.addFood(*apple.front());
            break;
        case 'M':
            typeInto(e.valueField(), "4");
            e.labelChooser()->setCurrentText("Metformin");
            break;
        case 'E':
            typeInto(e.valueField(), "30");
            break;
        // A note has no value, only its text.
        case 'N':
            QTest::keyClicks(e.noteField(), "felt fine");
            break;
        case 'B':
            typeInto(e.systolicField(), "120");
            typeInto(e.diastolicField(), "80");
            typeInto(e.pulseField(), "65");
            break;
        case 'W':
            typeInto(e.valueField(), "150.5");
            break;
        }
        // Save is pressed for every kind; a refused value would raise an alert, and the test
        // checks that none was raised.
        QTest::mouseClick(e.saveButton(), Qt::LeftButton);
    };
    // Add buttons 1 to 7 each open the editor for one kind, and the script fills it in.
    for (int tag = 1; tag <= 7; ++tag)
        QTest::mouseClick(view->addButton(tag), Qt::LeftButton);

    EXPECT_TRUE(env.ui().alerts().empty());
    ASSERT_EQ(rows(), 7);
    ASSERT_EQ(stored().size(), 7u);
    std::map<std::string, std::string> shown;
    // Rows are keyed by their type column, so each kind's value and label are read together
    // whatever the row order.
    for (int r = 0; r < rows(); ++r)
        shown[cell(r, RecordListViewController::TypeColumn)] =
            cell(r, RecordListViewController::ValueColumn) + " " +
            cell(r, RecordListViewController::LabelColumn);
    EXPECT_EQ(shown["Glucose"], "105 mg/dL");
    // The food row shows the apple's carbs rounded to a whole number.
    EXPECT_EQ(shown["Food"], std::to_string(static_cast<int>(std::round(apple.front()->carbs))) + " Carbs");
    EXPECT_EQ(shown["Medication"], "4 Metformin");
    // No exercise label was chosen, so Walking is shown.
    EXPECT_EQ(shown["Exercise"], "30 Walking");
    // Blood pressure shows systolic/diastolic as its value and the pulse as its label.
    EXPECT_EQ(shown["BP"], "120/80 Pulse: 65");
    EXPECT_EQ(shown["Weight"], "150.5 lb");
    EXPECT_EQ(shown.count("Note"), 1u);
    // Entered one after another: they share the first one's time.
    for (const auto& r : stored())
        EXPECT_EQ(r->time(), stored().front()->time());
}

TEST_F(RecordsViewTest, TheEditorsTimeIsTheUsersWallClock) {
    script = [&](RecordEditor& e) {
        // The test expects 8:15 to be stored as wall-clock time in the locale's New York zone,
        // whatever zone the QDateTime carries.
        e.timeEdit()->setDateTime(QDateTime(QDate(2026, 7, 4), QTime(8, 15), Qt::UTC));
        typeInto(e.valueField(), "98");
        QTest::mouseClick(e.saveButton(), Qt::LeftButton);
    };
    QTest::mouseClick(view->addButton(1), Qt::LeftButton);
    ASSERT_EQ(stored().size(), 1u);
    // dateFromComponents builds the same instant from the locale, so equality shows that no UTC
    // shift took place.
    const auto expected = Locale::instance().dateFromComponents(2026, 7, 4, 8, 15);
    ASSERT_TRUE(expected);
    EXPECT_EQ(stored().front()->time(), expected);
    const std::string shown = cell(0, RecordListViewController::TimeColumn);
    EXPECT_EQ(shown, Locale::instance().formatDate(*expected, Locale::Style::Short, Locale::Style::Short));
    // The shown text begins with the short US date and time; what follows is not checked.
    EXPECT_EQ(shown.rfind("7/4/26, 8:15", 0), 0u) << shown;
}

TEST_F(RecordsViewTest, ARefusedValueShowsTheAlertAndSavesNothing) {
    bool stayedOpen = false;
    script = [&](RecordEditor& e) {
        // "12O" ends with the letter O, so it is not a number.
        typeInto(e.valueField(), "12O");
        QTest::mouseClick(e.saveButton(), Qt::LeftButton);
        // A refused save leaves the editor open: its result is not accepted, and the controller
        // still reports Open.
        stayedOpen = e.result() == QDialog::Rejected &&
                     e.controller().endCode() == RecordEditViewController::EndCode::Open;
        // Cancel is what finally ends the editor, so nothing is saved.
        QTest::mouseClick(e.cancelButton(), Qt::LeftButton);
    };
    QTest::mouseClick(view->addButton(1), Qt::LeftButton);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(env.ui().alerts().size(), 1u);
    EXPECT_EQ(env.ui().alerts()[0].message, "The value is not a number");
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(stored().empty());
}

TEST_F(RecordsViewTest, EditsAndDeletesThroughTheTable) {
    const Date at = Date::fromSeconds(1'780'000'000);
    // The glucose record lands in row 0, and the note an hour later lands in row 1.
    addStored("Glucose", at, 65);
    addStored("Note", at.addingSeconds(3600), 0);
    NotificationCenter::instance().post(kReloadDataNotification);
    ASSERT_EQ(rows(), 2);
    // The test expects the value 65 to be drawn in blue.
    EXPECT_EQ(view->model()
                  ->index(0, RecordListViewController::ValueColumn)
                  .data(Qt::ForegroundRole)
                  .value<QColor>(),
              QColor(Qt::blue));

    script = [&](RecordEditor& e) {
        typeInto(e.valueField(), "130");
        QTest::mouseClick(e.saveButton(), Qt::LeftButton);
    };
    const QRect first = view->table()->visualRect(view->model()->index(0, 2));
    // A click to select the row, then a double-click, opens the editor through the runner.
    QTest::mouseClick(view->table()->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(view->table()->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(cell(0, RecordListViewController::ValueColumn), "130");
    EXPECT_EQ(stored().front()->value(), 130);

    // Delete from inside the editor (code 99) ...
    script = [&](RecordEditor& e) {
        // The Alternate answer confirms the delete that the editor's Delete button asks about.
        env.ui().queueAnswer(AlertButton::Alternate);
        QTest::mouseClick(e.deleteButton(), Qt::LeftButton);
    };
    // Row 1 is the note.
    view->openRecord(1);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(stored().size(), 1u);

    // ... and with the Delete key, which asks first.
    view->table()->setFocus();
    view->table()->selectRow(0);
    // A Default answer declines the delete, so the first press of the Delete key removes nothing.
    env.ui().queueAnswer(AlertButton::Default);
    QTest::keyClick(view->table(), Qt::Key_Delete);
    EXPECT_EQ(rows(), 1);
    env.ui().queueAnswer(AlertButton::Alternate);
    // The second press is confirmed with Alternate and removes the last row from both the table
    // and the file.
    QTest::keyClick(view->table(), Qt::Key_Delete);
    EXPECT_EQ(env.ui().alerts().back().informativeText, "Delete this record?");
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(stored().empty());
}

TEST_F(RecordsViewTest, FiltersByTypeAndDate) {
    // Times are relative to now, so the date filter sees the records as 1 minute, 10 days and 40
    // days old.
    const Date now = SystemClock().now();
    addStored("Glucose", now.addingSeconds(-60), 100);
    addStored("Note", now.addingSeconds(-10 * 86400), 0);
    addStored("Weight", now.addingSeconds(-40 * 86400), 150);
    NotificationCenter::instance().post(kReloadDataNotification);
    ASSERT_EQ(rows(), 3);

    FilterView* filter = view->filterView();
    // Unchecking Note in the type list filters the rows again at once.
    filter->typeList()->findItems("Note", Qt::MatchExactly).front()->setCheckState(Qt::Unchecked);
    EXPECT_EQ(rows(), 2);
    // The 30-day range drops the 40-day-old weight; the note is already hidden by type, so only
    // the glucose is left.
    emit filter->dateChooser()->activated(5); // "Past 30 days"
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(cell(0, RecordListViewController::TypeColumn), "Glucose");
    // Show All clears both the type filter and the date filter.
    QTest::mouseClick(filter->showAllButton(), Qt::LeftButton);
    EXPECT_EQ(rows(), 3);
    // Unchecking every type hides every row.
    QTest::mouseClick(filter->typesNoneButton(), Qt::LeftButton);
    EXPECT_EQ(rows(), 0);
}

TEST_F(RecordsViewTest, CategoryRenameAndDeleteMoveRecordsToUnfiled) {
    // Index 0 of categoryList is the catID 0 category, so index 1 is the first real category,
    // which is also row 0 of the editor.
    const int breakfast = dm->categoryList()[1]->catID();
    addStored("Glucose", Date::fromSeconds(1'780'000'000), 100, breakfast);
    NotificationCenter::instance().post(kReloadDataNotification);
    {
        CategoryEditor editor([this] { return dm; });
        ASSERT_GE(editor.list()->count(), 2);
        // Editing an item's text renames the category.
        editor.list()->item(0)->setText("Morning");
        // Closing saves the editor's changes, and leaving the scope destroys it before the table
        // is read.
        QTest::mouseClick(editor.closeButton(), Qt::LeftButton);
    }
    EXPECT_EQ(cell(0, RecordListViewController::CategoryColumn), "Morning");
    // The filter's category list picks up the new name as well.
    EXPECT_FALSE(view->filterView()->categoryList()->findItems("Morning", Qt::MatchExactly).isEmpty());

    {
        CategoryEditor editor([this] { return dm; });
        editor.list()->setCurrentRow(0);
        // The Alternate answer confirms the delete.
        env.ui().queueAnswer(AlertButton::Alternate);
        QTest::mouseClick(editor.deleteButton(), Qt::LeftButton);
        EXPECT_EQ(env.ui().alerts().back().message, "Delete Category");
        QTest::mouseClick(editor.closeButton(), Qt::LeftButton);
    }
    // The record's category is gone, so the record falls back to catID 0, which is shown as
    // Unfiled.
    EXPECT_EQ(cell(0, RecordListViewController::CategoryColumn), "Unfiled");
    EXPECT_EQ(stored().front()->catID(), 0);
    EXPECT_TRUE(view->filterView()->categoryList()->findItems("Morning", Qt::MatchExactly).isEmpty());
}

TEST_F(RecordsViewTest, CategoryEditorReordersByDragAndButtons) {
    std::vector<std::string> order;
    {
        CategoryEditor editor([this] { return dm; });
        ASSERT_GE(editor.list()->count(), 4);
        const QString first = editor.list()->item(0)->text();
        // A drag inside the list moves the row; the list then reports the rows moved.
        ASSERT_TRUE(editor.list()->model()->moveRows({}, 0, 1, {}, 3));
        // Lets the list's move notification reach the controller before its rows are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(QString::fromStdString(editor.controller().rows()[2]->catName()), first);
        EXPECT_EQ(editor.list()->item(2)->text(), first);

        editor.list()->setCurrentRow(2);
        QTest::mouseClick(editor.upButton(), Qt::LeftButton); // equal to the row above: stays
        // The second Up press moves the row to index 1 and keeps it selected.
        QTest::mouseClick(editor.upButton(), Qt::LeftButton);
        EXPECT_EQ(editor.list()->item(1)->text(), first);
        EXPECT_EQ(editor.list()->currentRow(), 1);
        for (const auto& c : editor.controller().rows())
            order.push_back(c->catName());
        QTest::mouseClick(editor.closeButton(), Qt::LeftButton);
    }
    // A fresh manager reads the category order back from the file.
    auto fresh = VTDataManager::initWithFile(path, false);
    std::vector<std::string> storedOrder;
    for (const auto& c : fresh->categoryList())
        if (c->catID() != 0) storedOrder.push_back(c->catName());
    EXPECT_EQ(storedOrder, order);
    EXPECT_EQ(fresh->categoryList().front()->catID(), 0);
}

TEST_F(RecordsViewTest, TheMealEditorPicksFromTheFoodList) {
    // The food search hands its results to the GUI thread, as in the application.
    MainThread::setInstance(std::make_shared<QtMainThread>());
    struct Restore {
        // Clears the main-thread instance even when an ASSERT leaves the test early.
        ~Restore() { MainThread::setInstance(nullptr); }
    } restore;
    RecordEditor editor([this] { return dm; }, VTRecord::createForType("Food"));
    editor.show();
    auto* add = editor.findChild<QPushButton*>("addFoodButton");
    ASSERT_TRUE(add);
    bool picked = false;
    // The zero timer runs once the picker's modal loop is going.
    QTimer::singleShot(0, [&] {
        auto* picker = qobject_cast<FoodPickerDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(picker);
        FoodsView& foods = picker->foodsView();
        // Search words are matched literally, never read as SQL.
        QTest::keyClicks(&foods.searchField(), "x' OR '1'='1");
        // The search runs in the background; this waits up to 10 seconds for it to finish.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !foods.controller().searchRunning(); }, 10000));
        // The quoted text matches no food.
        EXPECT_EQ(foods.model().rowCount(), 0);
        foods.searchField().clear();
        QTest::keyClicks(&foods.searchField(), "apples, raw, with skin");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !foods.controller().searchRunning(); }, 10000));
        ASSERT_GT(foods.model().rowCount(), 0);
        // Selecting the first result enables Add to Meal.
        foods.tree().setCurrentIndex(foods.model().index(0, 0));
        auto* addToMeal = picker->findChild<QPushButton*>("addToMealButton");
        ASSERT_TRUE(addToMeal && addToMeal->isEnabled());
        QTest::mouseClick(addToMeal, Qt::LeftButton);
        picked = true;
        // Rejecting closes the picker so that the click on Add returns; the food added before the
        // reject stays in the meal.
        picker->reject();
    });
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(picked);
    ASSERT_EQ(editor.mealTable()->rowCount(), 1);
    EXPECT_TRUE(editor.mealTable()->item(0, 0)->text().contains("Apples", Qt::CaseInsensitive));
}

TEST_F(RecordsViewTest, CtrlFTakesTheFocusToTheFilter) {
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->table()->setFocus();
    QTest::keyClick(view->table(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), view->filterView()->typeList());
}

} // namespace
} // namespace vantrel::test

namespace vantrel::test {
namespace {

// Drops onto the meal table: foods and saved meals are taken, other groups refused; a dragged line
// leaves as an archived food.
TEST_F(RecordsViewTest, MealTableTakesDropsOfFoodsAndGivesDraggedLines) {
    RecordEditor editor([this] { return dm; }, VTRecord::createForType("Food"));
    QTableWidget* table = editor.mealTable();
    ASSERT_NE(table, nullptr);
    editor.show();
    // Sends a drag-enter and then a drop carrying the item archived under kDragType, and returns
    // whether the drop was accepted. If the enter is refused, it returns false without dropping.
    auto drop = [&](const VTFoodItem& item) {
        QMimeData data;
        const std::string archived = item.archive();
        data.setData(VTFoodItem::kDragType,
                     QByteArray(archived.data(), static_cast<qsizetype>(archived.size())));
        // As a drag arrives: the table must take the entering drag before it is given the drop.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &event);
        return event.isAccepted();
    };
    // The group query picks one row with ParentCat -1 and a nonzero ChildCat; the apple query
    // picks one food.
    const auto group = dm->loadFoods("ParentCat=-1 AND ChildCat<>0 LIMIT 1");
    const auto apple = dm->loadFoods("FoodDesc='Apples, raw, with skin' AND ChildCat=0");
    ASSERT_EQ(group.size(), 1u);
    ASSERT_EQ(apple.size(), 1u);
    // The group is refused and adds no line.
    EXPECT_FALSE(drop(*group.front()));
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_TRUE(drop(*apple.front()));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), "Apples, raw, with skin");
    // The totals are expected to include 17.3 g of carbs for the dropped apple.
    EXPECT_NE(editor.totalsLabel()->text().indexOf("17.3 g carbs"), -1)
        << editor.totalsLabel()->text().toStdString();

    // mimeData returns a new object that the caller owns, hence the unique_ptr.
    std::unique_ptr<QMimeData> dragged(table->model()->mimeData({table->model()->index(0, 0)}));
    ASSERT_TRUE(dragged);
    // A dragged line also carries an index-path format alongside the archived food.
    EXPECT_TRUE(dragged->hasFormat("com.tallgrove.vantrel.food.indexpath"));
    const QByteArray bytes = dragged->data(VTFoodItem::kDragType);
    // The food survives the round trip: unarchiving gives back the same description.
    const auto back =
        VTFoodItem::unarchive(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->foodDesc, apple.front()->foodDesc);

    // Servings typed in the table: a number changes the line, a word is refused and put back.
    table->item(0, 1)->setText("2");
    EXPECT_EQ(editor.controller().mealLines()[0]->servings, 2.0);
    // A word is refused: the servings stay at 2, the cell is put back, and an alert is shown.
    table->item(0, 1)->setText("two");
    EXPECT_EQ(editor.controller().mealLines()[0]->servings, 2.0);
    EXPECT_EQ(table->item(0, 1)->text(), "2");
    EXPECT_EQ(env.ui().alerts().back().message, "The servings are not a number");
}

} // namespace
} // namespace vantrel::test
