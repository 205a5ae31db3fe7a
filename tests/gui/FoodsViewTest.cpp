// The foods view through its widgets: search and pick through the picker, new foods and groups, cell
// editing, drops, typing during a slow search, and the view once the file is closed.
#include "gui/foods/FoodsView.h"

#include "gui/QtMainThread.h"
#include "gui/foods/FoodPickerDialog.h"
#include "gui/foods/FoodTreeModel.h"
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "store/VTDataManager.h"
#include "support/TestEnvironment.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace vantrel::test {
namespace {

using Field = FoodListViewController::Field;

// Each test opens a copy of the default data file with a UTC locale and a Qt-backed MainThread.
// Views read the manager through `current`, so setting it to null and posting ReloadData acts like
// closing the file, while `dm` still keeps the file open for checks.
class FoodsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        VTDataManager::setDefaultPrefs(env.settings());
        Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
        MainThread::setInstance(std::make_shared<QtMainThread>());
        dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
        ASSERT_TRUE(dm);
        current = dm;
    }
    void TearDown() override {
        // The view is destroyed and the events it left queued are handled while MainThread and
        // Locale are still set; only then are both cleared.
        view.reset();
        QCoreApplication::processEvents();
        MainThread::setInstance(nullptr);
        Locale::setInstance(nullptr);
    }
    DataManagerSource source() {
        // The lambda reads `current` each time it is called, not when it is created, and that is
        // what lets a test switch files under a live view.
        return [this] { return current; };
    }
    void makeView() {
        view = std::make_unique<FoodsView>(source());
        // A fixed size gives rows real visual rectangles, which the clicks from clickRow need.
        view->resize(900, 600);
        view->show();
    }
    static bool waitForSearch(FoodsView& v) {
        // Turns the event loop for up to ten seconds until the controller reports no search
        // running; false means the wait timed out.
        return QTest::qWaitFor([&] { return !v.controller().searchRunning(); }, 10000);
    }
    static QString shown(FoodsView& v, int row, int column = FoodTreeModel::DescColumn,
                         const QModelIndex& parent = {}) {
        // Reads a cell's display text, by default the description column of a top-level row.
        return v.model().index(row, column, parent).data().toString();
    }
    static void clickRow(FoodsView& v, const QModelIndex& index) {
        // Scrolling first puts the row's rectangle inside the viewport; a click at the centre of
        // an off-screen rectangle would hit nothing.
        v.tree().scrollTo(index);
        QTest::mouseClick(v.tree().viewport(), Qt::LeftButton, {}, v.tree().visualRect(index).center());
    }
    template <class W> W* child(QWidget& parent, const char* name) {
        // Looks a widget up by object name; a missing one is recorded as a test failure, and null
        // is returned.
        auto* w = parent.findChild<W*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    VTFoodItemPtr stored(int recID) {
        // Reads the food back from the database by RecID, so tests check what was saved rather
        // than what the model shows; it gives null unless exactly one row matches.
        auto rows = dm->loadFoods("RecID=?", {recID});
        return rows.size() == 1 ? rows.front() : nullptr;
    }

    TestEnvironment env;
    std::shared_ptr<VTDataManager> dm;
    std::shared_ptr<VTDataManager> current;
    std::unique_ptr<FoodsView> view;
};

TEST_F(FoodsViewTest, SearchAndChooseAFoodThroughThePicker) {
    // The picker hosts its own FoodsView, with the nutrition panel and the new-food button hidden,
    // and adds its own button for adding foods to a meal.
    FoodPickerDialog picker(source());
    picker.show();
    FoodsView& v = picker.foodsView();
    QSignalSpy chosen(&picker, &FoodPickerDialog::foodsChosen);
    EXPECT_FALSE(child<QWidget>(v, "nutritionPanel")->isVisibleTo(&v));
    EXPECT_FALSE(child<QPushButton>(v, "newFoodButton")->isVisibleTo(&v));

    QTest::keyClicks(&v.searchField(), "cheddar");
    ASSERT_TRUE(waitForSearch(v));
    ASSERT_GT(v.model().rowCount(), 0);
    EXPECT_TRUE(shown(v, 0).contains("cheddar", Qt::CaseInsensitive));

    auto* add = child<QPushButton>(picker, "addToMealButton");
    // The Add button stays disabled until a row is selected.
    EXPECT_FALSE(add->isEnabled());
    clickRow(v, v.model().index(0, 0));
    ASSERT_TRUE(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_EQ(picker.chosenFoods().size(), 1u);
    EXPECT_EQ(QString::fromStdString(picker.chosenFoods()[0]->foodDesc.value_or("")), shown(v, 0));
    // One click emits foodsChosen once and appends one food, whose description matches the clicked
    // row.
    EXPECT_EQ(chosen.count(), 1);

    // The row's context menu adds too.
    auto menu = v.makeContextMenu(v.model().index(1, 0));
    ASSERT_TRUE(menu);
    auto* action = menu->findChild<QAction*>("addToMealAction");
    ASSERT_TRUE(action);
    // Triggering the menu action appends the second row's food after the first, so chosenFoods
    // keeps the order in which foods were added.
    action->trigger();
    ASSERT_EQ(picker.chosenFoods().size(), 2u);
    EXPECT_EQ(QString::fromStdString(picker.chosenFoods()[1]->foodDesc.value_or("")), shown(v, 1));

    // A drag out carries the foods for a meal editor.
    std::unique_ptr<QMimeData> data(v.model().mimeData({v.model().index(0, 0), v.model().index(1, 0)}));
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasFormat(FoodTreeModel::kFoodIdsType));
    // foodsFromMimeData resolves the dragged IDs through the manager back into items, in the order
    // they were dragged; here they are the same two the picker chose.
    const auto dragged = FoodsView::foodsFromMimeData(*data, dm);
    ASSERT_EQ(dragged.size(), 2u);
    EXPECT_EQ(dragged[0]->recID, picker.chosenFoods()[0]->recID);
    EXPECT_EQ(dragged[1]->recID, picker.chosenFoods()[1]->recID);

    // Group rows offer nothing to add.
    v.searchField().clear();
    // Clearing the text brings back the grouped tree, whose first top-level row is a group.
    ASSERT_TRUE(waitForSearch(v));
    // For a group row makeContextMenu gives null, so no menu opens.
    EXPECT_FALSE(v.makeContextMenu(v.model().index(0, 0)));
}

TEST_F(FoodsViewTest, CtrlFTakesTheFocusToTheSearchField) {
    makeView();
    view->activateWindow();
    // Shortcuts and focus only take effect in the active window, so the key is sent only after
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->tree().setFocus();
    QTest::keyClick(&view->tree(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), &view->searchField());
}

TEST_F(FoodsViewTest, AddAGroupAndAFoodInIt) {
    makeView();
    const int topLevel = view->model().rowCount();
    // New group inserts one top-level row, at row 0, named "New group", and switches to edit mode,
    // which the edit button shows by reading "Done".
    QTest::mouseClick(child<QPushButton>(*view, "newGroupButton"), Qt::LeftButton);
    ASSERT_EQ(view->model().rowCount(), topLevel + 1);
    EXPECT_EQ(shown(*view, 0), "New group");
    EXPECT_EQ(child<QPushButton>(*view, "editButton")->text(), "Done");

    // The name typed into the panel's description field is saved on Return.
    QLineEdit* desc = child<QLineEdit>(*view, "foodDescField");
    // In edit mode the description field is writable; selecting all before typing replaces the
    // default name.
    EXPECT_FALSE(desc->isReadOnly());
    desc->setFocus();
    desc->selectAll();
    QTest::keyClicks(desc, "Snacks");
    QTest::keyClick(desc, Qt::Key_Return);
    // The new group stays as the selected node, so its item gives the RecID to read back.
    const auto group = view->controller().selectedNode()->item();
    EXPECT_EQ(stored(group->recID)->foodDesc, "Snacks");
    EXPECT_EQ(shown(*view, 0), "Snacks");

    // With the group selected, a new food becomes its first member.
    QTest::mouseClick(child<QPushButton>(*view, "newFoodButton"), Qt::LeftButton);
    const QModelIndex groupIndex = view->model().index(0, 0);
    ASSERT_EQ(view->model().rowCount(groupIndex), 1);
    EXPECT_EQ(shown(*view, 0, FoodTreeModel::DescColumn, groupIndex), "New food");
    const auto food = view->controller().selectedNode()->item();
    // A food belongs to a group when its parentCat equals the group's childCat.
    EXPECT_EQ(stored(food->recID)->parentCat, group->childCat);
    // The group is expanded so that the new member is visible.
    EXPECT_TRUE(view->tree().isExpanded(groupIndex));

    // Done ends the edit.
    QTest::mouseClick(child<QPushButton>(*view, "editButton"), Qt::LeftButton);
    EXPECT_EQ(child<QPushButton>(*view, "editButton")->text(), "Edit");
    // Leaving edit mode makes the description field read-only again.
    EXPECT_TRUE(desc->isReadOnly());
}

TEST_F(FoodsViewTest, EditACellThroughItsEditor) {
    makeView();
    QTest::keyClicks(&view->searchField(), "cheddar");
    ASSERT_TRUE(waitForSearch(*view));
    const QModelIndex carbs = view->model().index(0, FoodTreeModel::CarbsColumn);
    // Qt::UserRole on column 0 holds the food's RecID.
    const int id = view->model().index(0, 0).data(Qt::UserRole).toInt();

    // Each edit goes through the tree's own delegate editor, the line edit created inside the
    // viewport, just as a user's double-click edit would.
    auto editWith = [&](const char* text) {
        view->tree().setCurrentIndex(carbs);
        view->tree().edit(carbs);
        auto* editor = view->tree().viewport()->findChild<QLineEdit*>();
        ASSERT_TRUE(editor);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the delegate commits on Return through a queued call
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed editor goes
    };
    editWith("12.5");
    // The number typed is saved to the database and shown in the cell.
    EXPECT_DOUBLE_EQ(stored(id)->carbs, 12.5);
    EXPECT_EQ(carbs.data().toString(), "12.5");

    const size_t alerts = env.ui().alerts().size();
    // Text that is not a number raises exactly one alert and leaves both the stored value and the
    // cell at 12.5.
    editWith("lots");
    EXPECT_EQ(env.ui().alerts().size(), alerts + 1);
    EXPECT_DOUBLE_EQ(stored(id)->carbs, 12.5);
    EXPECT_EQ(carbs.data().toString(), "12.5");
}

TEST_F(FoodsViewTest, ADropOntoAFoodIsRefusedAndOntoAGroupMoves) {
    makeView();
    FoodTreeModel& model = view->model();
    const QModelIndex firstGroup = model.index(0, 0);
    const QModelIndex secondGroup = model.index(1, 0);
    // A group reads its foods lazily; canFetchMore being true means the first group's rows are not
    // loaded yet.
    ASSERT_TRUE(model.canFetchMore(firstGroup));
    model.fetchMore(firstGroup); // what expanding the row does: reads the group's foods
    view->tree().expand(firstGroup);
    ASSERT_GT(model.rowCount(firstGroup), 1);
    const QModelIndex food = model.index(0, 0, firstGroup);
    const QModelIndex otherFood = model.index(1, 0, firstGroup);
    const int id = food.data(Qt::UserRole).toInt();
    const int oldParent = stored(id)->parentCat;
    std::unique_ptr<QMimeData> data(model.mimeData({food}));

    // A food row is not a drop target: both the check and the drop itself refuse, and the stored
    // parent stays unchanged.
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, 0, otherFood));
    EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, -1, 0, otherFood));
    EXPECT_EQ(stored(id)->parentCat, oldParent);
    // A drop onto the group that already holds the food is refused too.
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, 0, firstGroup)); // its own group

    const int rowsBefore = model.rowCount(firstGroup);
    ASSERT_TRUE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, 0, secondGroup));
    // A drop onto another group sets parentCat to that group's childCat, removes the row from the
    // first group and places it at row 0 of the second.
    ASSERT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, -1, 0, secondGroup));
    const auto groupItem = model.nodeFor(secondGroup)->item();
    EXPECT_EQ(stored(id)->parentCat, groupItem->childCat);
    EXPECT_EQ(model.rowCount(firstGroup), rowsBefore - 1);
    EXPECT_EQ(model.index(0, 0, secondGroup).data(Qt::UserRole).toInt(), id);
}

TEST_F(FoodsViewTest, TypingWhileASearchRunsNeverWaitsAndTheLastTextWins) {
    makeView();
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int held = 0;
    // The hook counts each search that reaches it and then blocks that search until `open` is set
    // or twenty seconds pass; it must run off the GUI thread, since the test thread waits on it
    // below while still typing.
    view->controller().setSearchHookForTesting([&](const std::string&) {
        std::unique_lock l(lock);
        ++held;
        changed.notify_all();
        changed.wait_for(l, std::chrono::seconds(20), [&] { return open; });
    });
    QTest::keyClicks(&view->searchField(), "che");
    {
        std::unique_lock l(lock);
        // Waits until the first search, the one for "che", is held in the hook.
        ASSERT_TRUE(changed.wait_for(l, std::chrono::seconds(10), [&] { return held == 1; }));
    }
    // The search is held back; the keys still go in at once.
    const auto start = std::chrono::steady_clock::now();
    QTest::keyClicks(&view->searchField(), "ddar");
    // Typing while a search is held must still return at once; two seconds is a loose bound for
    // four keys.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(view->searchField().text(), "cheddar");
    EXPECT_EQ(child<QLabel>(*view, "searchStatus")->text(), "Searching…");
    {
        // Setting `open` under the lock and notifying releases the held search.
        std::lock_guard l(lock);
        open = true;
        changed.notify_all();
    }
    ASSERT_TRUE(waitForSearch(*view));
    // Exactly two searches start, the held one and one more for the final text: the four keys
    // typed in between did not each start a search of their own.
    EXPECT_EQ(view->controller().searchesStarted(), 2);
    ASSERT_GT(view->model().rowCount(), 0);
    // Every row contains "cheddar", so the results of the held "che" search were not left on
    // screen.
    for (int row = 0; row < view->model().rowCount(); ++row)
        EXPECT_TRUE(shown(*view, row).contains("cheddar", Qt::CaseInsensitive))
            << shown(*view, row).toStdString();
    EXPECT_EQ(child<QLabel>(*view, "searchStatus")->text(), "");
    // The hook is removed before the locals it captures go out of scope.
    view->controller().setSearchHookForTesting(nullptr);
}

TEST_F(FoodsViewTest, TheViewAfterTheFileIsClosed) {
    makeView();
    clickRow(*view, view->model().index(0, 0));
    ASSERT_TRUE(view->controller().selectedNode());

    // With the source giving null, a ReloadData empties the model, disables search and editing,
    // hides the new-food button, and clears both the status and the panel.
    current = nullptr;
    NotificationCenter::instance().post(kReloadDataNotification);
    EXPECT_EQ(view->model().rowCount(), 0);
    EXPECT_FALSE(view->searchField().isEnabled());
    EXPECT_FALSE(child<QPushButton>(*view, "newFoodButton")->isVisibleTo(view.get()));
    EXPECT_FALSE(child<QPushButton>(*view, "editButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(*view, "deleteButton")->isEnabled());
    EXPECT_EQ(child<QLabel>(*view, "searchStatus")->text(), "No data file open");
    EXPECT_TRUE(child<QLineEdit>(*view, "foodDescField")->text().isEmpty());

    // Once the source gives the manager again, a second notification fills the tree and re-enables
    // search.
    current = dm;
    NotificationCenter::instance().post(kReloadDataNotification);
    EXPECT_GT(view->model().rowCount(), 0);
    EXPECT_TRUE(view->searchField().isEnabled());
}

// Qt's model tester checks every change the controller reports (rows read, inserted, moved, removed,
// resets) against what the model then answers.
//
// One report is the tester's own: on modelReset it runs its checks, which read unread groups (fetchMore),
// before its handler that marks the reset as finished; the rows read then are reported as arriving
// inside the reset ("changeInFlight 5", ModelAboutToBeReset). Every other report fails the test.
QStringList g_modelFailures;
// Ignores debug output and any message without "FAIL", drops the one known changeInFlight report,
// and collects the rest in g_modelFailures for the test to print.
void collectModelFailures(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || !message.contains("FAIL")) return;
    if (message.contains("Actual (changeInFlight) 5")) return;
    g_modelFailures << message;
}

TEST_F(FoodsViewTest, TheModelKeepsItsContractThroughEveryChange) {
    makeView();
    g_modelFailures.clear();
    // The handler is installed before the tester exists, and the previous one is restored only
    // after the block has destroyed the tester, so every report from the tester is seen.
    const auto previous = qInstallMessageHandler(collectModelFailures);
    {
        // Warning mode makes the tester report through Qt's message log instead of aborting, so
        // its failures reach collectModelFailures.
        QAbstractItemModelTester tester(&view->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
        FoodTreeModel& model = view->model();
        model.fetchMore(model.index(0, 0));
        view->tree().expand(model.index(0, 0));
        clickRow(*view, model.index(1, 0));
        QTest::mouseClick(child<QPushButton>(*view, "newGroupButton"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(*view, "newFoodButton"), Qt::LeftButton);
        // Drags the first child of the top-level row 0 onto the top-level row 2, so the tester
        // sees a move between groups.
        std::unique_ptr<QMimeData> data(model.mimeData({model.index(0, 0, model.index(0, 0))}));
        EXPECT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, -1, 0, model.index(2, 0)));
        // The answer is queued before the Delete click that asks the question.
        env.ui().queueAnswer(AlertButton::Alternate);
        clickRow(*view, model.index(1, 0));
        QTest::mouseClick(child<QPushButton>(*view, "deleteButton"), Qt::LeftButton);
        QTest::keyClicks(&view->searchField(), "cheddar");
        ASSERT_TRUE(waitForSearch(*view));
        // Closing and reopening the file while the tester is alive checks the model's reset
        // reports as well.
        current = nullptr;
        NotificationCenter::instance().post(kReloadDataNotification);
        current = dm;
        NotificationCenter::instance().post(kReloadDataNotification);
        ASSERT_TRUE(waitForSearch(*view));
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_modelFailures.isEmpty()) << g_modelFailures.join("\n").toStdString();
    EXPECT_EQ(env.ui().alerts().size(), 1u); // the delete question, nothing else
}

} // namespace
} // namespace vantrel::test
