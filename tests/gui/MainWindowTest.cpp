// The real main window on the offscreen platform: its actions, toolbar, content area and preferences
// over the application delegate, with the alerts and panels answered by ScriptedUi.
#include "gui/ContentViews.h"
#include "gui/QtMainThread.h"
#include "platform/MainThread.h"
#include "gui/shell/MainWindow.h"

#include "app/VantrelAppDelegate.h"
#include "gui/shell/AlertDialog.h"
#include "gui/shell/PreferencesWindow.h"
#include "gui/shell/QtUi.h"
#include "platform/Locale.h"
#include "store/VTDataManager.h"
#include "store/VTRecordKinds.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace vantrel::test {
namespace {

// Each test runs the real window and application delegate in a fresh test environment, with the
// panels and alerts answered from what the test queues on env.ui(), taken in the order the code
// asks for them.
class MainWindowTest : public ::testing::Test {
protected:
    // Order matters here: the locale and the main-thread hook are installed before the window is
    // built, and the default preferences and intro flag are written before launching reads the
    // settings. The window is handed to the delegate before applicationDidFinishLaunching, which
    // must return true or the test stops.
    void SetUp() override {
        Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
        MainThread::setInstance(std::make_shared<QtMainThread>()); // as the application's views expect
        VTDataManager::setDefaultPrefs(env.settings());
        env.settings().setBool("introShown", true);
        window = std::make_unique<MainWindow>(delegate);
        installContentViews(*window, delegate);
        delegate.setWindow(window.get());
        window->show();
        ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    }
    // Teardown runs in reverse order: the window goes before the delegate lets go of its data
    // manager, and the process-wide main-thread and locale instances are cleared last, so the next
    // test starts without them.
    void TearDown() override {
        window.reset();
        delegate.setDataManager(nullptr);
        MainThread::setInstance(nullptr);
        Locale::setInstance(nullptr);
    }

    // Copies the default database under `name` and saves one glucose record per value, all at the
    // same fixed time. The local manager goes out of scope at return, and the path is then opened
    // through switchToFile or an open panel.
    std::string fileWithGlucose(const std::string& name, std::vector<double> values) {
        const auto path = env.copyOfDefaultDatabase(name);
        auto dm = VTDataManager::initWithFile(path, false);
        for (double v : values) {
            VTGlucRecord r;
            r.setTime(Date{1.7e9});
            r.setValue(v);
            EXPECT_TRUE(dm->saveRecord(r));
        }
        return path;
    }
    // Counts the RecData rows of the file the delegate has open, so it needs an open data manager.
    int records() { return delegate.dataManager()->db().intForQuery("SELECT COUNT(*) FROM RecData"); }
    QWidget* shown() { return window->currentContentView(); }

    TestEnvironment env;
    VantrelAppDelegate delegate;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, TheNewActionCreatesADataFileAndShowsTheRecords) {
    // With no file open, the window starts on the welcome view and Close is disabled.
    EXPECT_EQ(shown(), window->contentView(ShellView::Welcome));
    EXPECT_FALSE(window->action("actionClose")->isEnabled());

    const auto path = env.path("Documents/mine.vtd").string();
    // The queued path answers the save panel that New opens, so no real dialog runs.
    env.ui().queueSavePanel(path);
    window->action("actionNew")->trigger();
    ASSERT_TRUE(delegate.dataManager());
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(env.ui().panels().back().title, "New data file");
    EXPECT_EQ(shown(), window->contentView(ShellView::Records));
    EXPECT_TRUE(window->toolbarAction("records")->isChecked());
    // The title carries the file's name, not its full path.
    EXPECT_EQ(env.ui().windowTitle(), "Vantrel - mine.vtd");
    EXPECT_TRUE(window->action("actionClose")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "no busy cursor is left behind";
}

TEST_F(MainWindowTest, TheWelcomeViewButtonsRunNewAndOpen) {
    // The welcome buttons are found by object name, so renaming them breaks this lookup.
    auto* open = window->findChild<QPushButton*>("welcomeOpen");
    ASSERT_TRUE(open);
    env.ui().queueOpenPanel({fileWithGlucose("a.vtd", {100})});
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(delegate.dataManager());
    EXPECT_EQ(records(), 1);

    // Closing first brings the welcome view and its New button back on screen.
    window->action("actionClose")->trigger();
    auto* create = window->findChild<QPushButton*>("welcomeNew");
    env.ui().queueSavePanel(env.path("b.vtd").string());
    QTest::mouseClick(create, Qt::LeftButton);
    ASSERT_TRUE(delegate.dataManager());
    // A new file starts with no records, unlike the file opened just before.
    EXPECT_EQ(records(), 0);
}

TEST_F(MainWindowTest, TheToolbarSwitchesViewsAndWithoutAFileShowsTheWelcomeView) {
    // With no file open, the toolbar item still becomes checked, but the content stays on the
    // welcome view.
    window->toolbarAction("foods")->trigger();
    EXPECT_EQ(shown(), window->contentView(ShellView::Welcome));
    EXPECT_TRUE(window->toolbarAction("foods")->isChecked());

    ASSERT_TRUE(delegate.switchToFile(fileWithGlucose("a.vtd", {100}), false));
    const std::pair<const char*, ShellView> items[] = {{"foods", ShellView::Foods},
                                                       {"reports", ShellView::Reports},
                                                       {"sync", ShellView::Sync},
                                                       {"records", ShellView::Records}};
    // Each item is triggered and checked in turn; the list ends on records, which leaves the
    // window as it is after a file opens.
    for (const auto& [id, view] : items) {
        SCOPED_TRACE(id);
        window->toolbarAction(id)->trigger();
        EXPECT_EQ(shown(), window->contentView(view));
        EXPECT_TRUE(window->toolbarAction(id)->isChecked());
    }

    // A real view takes a placeholder's place in one call.
    auto* foods = new QLabel("the food list");
    window->setContentView(ShellView::Foods, foods);
    window->toolbarAction("foods")->trigger();
    EXPECT_EQ(shown(), foods);
}

TEST_F(MainWindowTest, CloseGoesBackToTheWelcomeViewAndTitle) {
    ASSERT_TRUE(delegate.switchToFile(fileWithGlucose("a.vtd", {100}), false));
    // Switching away from records first shows that Close returns to the welcome view from any
    // view.
    window->toolbarAction("reports")->trigger();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get())); // shortcuts reach the active window only
    // Ctrl+W is the Close shortcut; it drops the data manager and resets both the view and the
    // title.
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(delegate.dataManager());
    EXPECT_EQ(shown(), window->contentView(ShellView::Welcome));
    EXPECT_EQ(env.ui().windowTitle(), "Vantrel");
    // Purging needs an open file, so it is disabled once the file is closed.
    EXPECT_FALSE(window->action("actionPurgeOldRecords")->isEnabled());
}

TEST_F(MainWindowTest, ChoosingMmolInPreferencesConvertsAStoredGlucoseValue) {
    ASSERT_TRUE(delegate.switchToFile(fileWithGlucose("a.vtd", {100}), false));
    window->showPreferences();
    PreferencesWindow* prefs = window->preferencesWindow();
    ASSERT_TRUE(prefs);
    // 70 is the low limit in mg/dL that the default preferences give.
    EXPECT_EQ(prefs->numberField("lowBG")->text(), "70");

    QComboBox* unit = prefs->glucoseUnitChooser();
    unit->setFocus();
    // Moving the chooser down one entry selects mmol/L and raises a confirming alert; with no
    // answer queued, the conversion still goes ahead.
    QTest::keyClick(unit, Qt::Key_Down); // the user picks mmol/L
    EXPECT_EQ(env.ui().alerts().back().informativeText.rfind("Change glucose units to mmol/L?", 0), 0u);
    // The test expects the stored 100 mg/dL to become 5.6, that is 100 / 18 = 5.555… kept to one
    // decimal, while the limit field shows 70 / 18 as 3.88889.
    EXPECT_DOUBLE_EQ(delegate.dataManager()->db().doubleForQuery("SELECT ValueField FROM RecData"), 5.6);
    EXPECT_FALSE(env.settings().getBool("mgdlUnits"));
    EXPECT_EQ(prefs->numberField("lowBG")->text(), "3.88889") << "the fields show the converted limits";
    EXPECT_EQ(unit->currentIndex(), 1);

    // Back to mg/dL, but cancelled: the chooser shows the unit still in force.
    env.ui().queueAnswer(AlertButton::Alternate);
    QTest::keyClick(unit, Qt::Key_Up);
    EXPECT_EQ(unit->currentIndex(), 1);
    EXPECT_FALSE(env.settings().getBool("mgdlUnits"));
    EXPECT_DOUBLE_EQ(delegate.dataManager()->db().doubleForQuery("SELECT ValueField FROM RecData"), 5.6);
}

TEST_F(MainWindowTest, ANumberFieldNeverStoresText) {
    window->showPreferences();
    QLineEdit* high = window->preferencesWindow()->numberField("highBG");
    // Every case types into the same field, so each one starts from the value the case before it
    // left. Traced: "abc", "-5" and "1e3" are refused and the field shows 180 again, "200" and
    // then "12.5" are stored, and an empty field is refused and keeps 12.5.
    struct Case {
        const char* typed;
        float stored;
        const char* shown;
    } cases[] = {{"abc", 180, "180"}, {"-5", 180, "180"},      {"1e3", 180, "180"},
                 {"200", 200, "200"}, {"12.5", 12.5f, "12.5"}, {"", 12.5f, "12.5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        high->setFocus();
        high->selectAll();
        // Select-all followed by Backspace empties the field, so nothing from the previous case is
        // left before typing.
        QTest::keyClick(high, Qt::Key_Backspace);
        QTest::keyClicks(high, c.typed);
        // Return commits the field, and that is when the text is checked and stored.
        QTest::keyClick(high, Qt::Key_Return);
        EXPECT_EQ(env.settings().getFloat("highBG"), c.stored);
        EXPECT_EQ(high->text(), c.shown);
    }
    // numberFromText also turns down nan and inf, which are not typed above.
    EXPECT_FALSE(PreferencesWindow::numberFromText("nan"));
    EXPECT_FALSE(PreferencesWindow::numberFromText("inf"));
}

TEST_F(MainWindowTest, RestoreBackupFromTheMenuReplacesTheOpenData) {
    // Both records go into the backup and RecData is then emptied, so a count of 2 afterwards can
    // only come from the restore.
    ASSERT_TRUE(delegate.switchToFile(fileWithGlucose("a.vtd", {100, 200}), false));
    const auto backup = env.path("two.vtb").string();
    ASSERT_TRUE(delegate.dataManager()->saveBackup(backup));
    delegate.dataManager()->db().executeUpdate("DELETE FROM RecData");
    // Leaving the record list first shows that a restore brings the window back to it.
    window->toolbarAction("foods")->trigger();

    env.ui().queueOpenPanel({backup});
    // The open panel picks the backup, and the Alternate answer confirms that it replaces the open
    // data.
    env.ui().queueAnswer(AlertButton::Alternate);
    window->action("actionRestoreBackup")->trigger();
    // The restore panel only lets .vtb files be chosen.
    EXPECT_EQ(env.ui().panels().back().allowedExtensions, std::vector<std::string>{"vtb"});
    EXPECT_EQ(env.ui().alerts().back().message, "Restore backup data");
    EXPECT_EQ(records(), 2);
    EXPECT_EQ(shown(), window->contentView(ShellView::Records)) << "a reload ends on the record list";
    // The busy cursor shown during the restore is taken off again afterwards.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, TheOpenRecentMenuListsExistingFilesOnly) {
    // Both files are opened so that both enter the recent list; the first one is then deleted from
    // disk.
    const auto a = fileWithGlucose("a.vtd", {1});
    const auto b = fileWithGlucose("b.vtd", {1, 2});
    ASSERT_TRUE(delegate.switchToFile(a, false));
    ASSERT_TRUE(delegate.switchToFile(b, false));
    fs::remove(a);
    auto* menu = window->findChild<QMenu*>("menuOpenRecent");
    ASSERT_TRUE(menu);
    // The menu is rebuilt on aboutToShow, so emitting that signal fills the menu without opening
    // it. The deleted file is left out, and Clear Menu follows the entries.
    emit menu->aboutToShow();
    QStringList titles;
    // Separators are skipped so that only entry titles are compared.
    for (auto* action : menu->actions())
        if (!action->isSeparator()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"b.vtd", "Clear Menu"}));
}

TEST_F(MainWindowTest, TheWindowRemembersItsGeometry) {
    window->resize(777, 555);
    // Closing the window writes its geometry into the settings under kGeometryKey.
    window->close();
    EXPECT_FALSE(env.settings().getString(MainWindow::kGeometryKey).empty());
    // A second window on the same delegate reads that key and comes up at the saved size.
    MainWindow again(delegate);
    EXPECT_EQ(again.size(), QSize(777, 555));
}

// --- The alert dialog of QtUi -----------------------------------------------------------------------

TEST(AlertDialogTest, TheDatePickerStopsAtTheLatestDateAndKeepsTheTimeOfDay) {
    Alert alert;
    alert.message = "Purge old records";
    alert.defaultButton = "Cancel";
    alert.alternateButton = "Purge Old Records";
    alert.accessory = Alert::Accessory::DatePicker;
    // now is a fixed afternoon time; the picker starts 180 days before it and allows at most the
    // day 7 days before it.
    const Date now = fromQDateTime(QDateTime(QDate(2026, 12, 13), QTime(14, 30)));
    alert.date = now.addingSeconds(-180 * 86400.0);
    alert.latestDate = now.addingSeconds(-7 * 86400.0);
    AlertDialog dialog(alert);
    ASSERT_TRUE(dialog.datePicker());
    // The picker's maximum is the day of latestDate, 7 days before now.
    EXPECT_EQ(dialog.datePicker()->maximumDate(), QDate(2026, 12, 6));
    dialog.datePicker()->setDate(QDate(2026, 12, 12)); // later than allowed: held to the latest date
    EXPECT_EQ(dialog.datePicker()->date(), QDate(2026, 12, 6));
    QTest::mouseClick(dialog.button(AlertButton::Alternate), Qt::LeftButton);
    const AlertResult r = dialog.alertResult();
    EXPECT_EQ(r.button, AlertButton::Alternate);
    ASSERT_TRUE(r.date);
    // The answer carries the clamped day, and the time of day comes from `now`.
    EXPECT_EQ(toQDateTime(*r.date), QDateTime(QDate(2026, 12, 6), QTime(14, 30)));
}

TEST(AlertDialogTest, EscapeEndsWithCancelOrElseNeverWithTheDefaultButton) {
    // Escape is reject(), and it answers with whichever button is titled Cancel.
    Alert confirm;
    confirm.defaultButton = "Cancel";
    confirm.alternateButton = "Replace current data with backup";
    AlertDialog a(confirm);
    // Here Cancel is the default button, so rejecting yields Default.
    a.reject();
    EXPECT_EQ(a.alertResult().button, AlertButton::Default);

    Alert convert;
    convert.defaultButton = "OK";
    convert.alternateButton = "Cancel";
    AlertDialog b(convert);
    // Here Cancel is the alternate button, so rejecting yields Alternate.
    b.reject();
    EXPECT_EQ(b.alertResult().button, AlertButton::Alternate);

    // With no Cancel button at all, rejecting must still not count as pressing the default
    // Continue.
    Alert licence;
    licence.defaultButton = "Continue";
    licence.accessory = Alert::Accessory::RichText;
    licence.accessoryText = "terms";
    AlertDialog c(licence);
    c.reject();
    EXPECT_NE(c.alertResult().button, AlertButton::Default) << "closing the licence is not accepting it";
}

TEST(QtUiTest, ARunningAlertIsAnsweredThroughItsButtonsWithAnArrowCursorOverABusyOne) {
    QtUi ui;
    Alert alert;
    alert.message = "Name";
    alert.defaultButton = "Save";
    alert.alternateButton = "Cancel";
    alert.accessory = Alert::Accessory::TextEntry;
    alert.accessoryText = "Lunch";
    // A wait cursor is set before the alert runs, as it would be during a long operation.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Qt::CursorShape during = Qt::WaitCursor;
    // A zero timer fires once runAlert's modal loop is running, so the dialog can be found as the
    // active modal widget. A failed ASSERT here only leaves the lambda.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<AlertDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        // The cursor is recorded while the dialog is up; runAlert puts an arrow over the wait
        // cursor.
        during = QApplication::overrideCursor()->shape();
        EXPECT_EQ(dialog->textEntry()->text(), "Lunch");
        // The text entry starts with accessoryText, and its edited contents come back in the
        // result.
        dialog->textEntry()->setText("Supper");
        QTest::mouseClick(dialog->button(AlertButton::Default), Qt::LeftButton);
    });
    const AlertResult r = ui.runAlert(alert);
    EXPECT_EQ(during, Qt::ArrowCursor);
    // After the alert the wait cursor is back, and the test pops it itself.
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(r.button, AlertButton::Default);
    EXPECT_EQ(r.text, "Supper");
}

TEST(QtUiTest, SavedNamesGetTheAllowedExtension) {
    FilePanel panel;
    panel.allowedExtensions = {"vtd"};
    // A missing extension is appended. The check is case-sensitive, so ".VTD" still gets ".vtd"
    // added.
    EXPECT_EQ(QtUi::withAllowedExtension("/tmp/diary", panel), "/tmp/diary.vtd");
    EXPECT_EQ(QtUi::withAllowedExtension("/tmp/diary.vtd", panel), "/tmp/diary.vtd");
    EXPECT_EQ(QtUi::withAllowedExtension("/tmp/diary.VTD", panel), "/tmp/diary.VTD.vtd");
    // One extension gives a single filter; several extensions share one filter, and an all-files
    // entry is added after it.
    EXPECT_EQ(QtUi::nameFilters(panel, true), QStringList{"Vantrel files (*.vtd)"});
    panel.allowedExtensions = {"txt", "csv"};
    EXPECT_EQ(QtUi::nameFilters(panel, true), (QStringList{"Text files (*.txt *.csv)", "All files (*)"}));
}

} // namespace
} // namespace vantrel::test
