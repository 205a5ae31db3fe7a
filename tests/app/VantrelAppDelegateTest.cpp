// The application shell without windows: start-up, opening, creating, converting and closing data files,
// the views shown, the unit switches, purge, duplicate foods, backups and recent files.
#include "app/VantrelAppDelegate.h"

#include "platform/FileUtil.h"
#include "platform/NotificationCenter.h"
#include "store/VTDataManager.h"
#include "store/VTRecordKinds.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace vantrel::test {
namespace {

// Window double that records every view shown, toolbar item selected, bring-to-front and busy
// change for later checks; busy holds only the latest state.
class RecordingWindow final : public ShellWindow {
public:
    void showView(ShellView view) override { views.push_back(view); }
    void selectToolbarItem(const std::string& id) override { toolbar.push_back(id); }
    void bringToFront() override { ++fronted; }
    void setBusy(bool busy) override {
        busyChanges.push_back(busy);
        this->busy = busy;
    }
    std::vector<ShellView> views;
    std::vector<std::string> toolbar;
    std::vector<bool> busyChanges;
    bool busy = false;
    int fronted = 0;
};

// Counts reload-data notifications while it lives; the destructor removes the observer, so a count
// covers only the scope in which the counter is declared.
class ReloadCounter {
public:
    ReloadCounter()
        : m_token(NotificationCenter::instance().addObserver(
              kReloadDataNotification, [this](const std::string&, const std::any&) { ++count; })) {}
    ~ReloadCounter() { NotificationCenter::instance().removeObserver(m_token); }
    int count = 0;

private:
    int m_token;
};

// Number of rows in RecData, the record table.
int recordCount(VTDataManager& dm) {
    return dm.db().intForQuery("SELECT COUNT(*) FROM RecData");
}

// Writes the text as it is, replacing any file at the path.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class VantrelAppDelegateTest : public ::testing::Test {
protected:
    // Registers the default preferences and marks the intro as shown, so launches skip the licence
    // alert unless a test removes the flag.
    void SetUp() override {
        VTDataManager::setDefaultPrefs(env.settings());
        env.settings().setBool("introShown", true);
    }

    // A data file holding one record of each given kind, closed again.
    std::string dataFileWith(const std::string& name, std::vector<std::pair<std::string, double>> records) {
        const std::string path = env.copyOfDefaultDatabase(name);
        auto dm = VTDataManager::initWithFile(path, false);
        EXPECT_TRUE(dm);
        for (const auto& [kind, value] : records) {
            std::unique_ptr<VTRecord> r;
            // Only "glucose" and "weight" are known kinds; every record gets the same time.
            if (kind == "glucose") r = std::make_unique<VTGlucRecord>();
            if (kind == "weight") r = std::make_unique<VTWeightRecord>();
            r->setTime(Date{1.7e9});
            r->setValue(value);
            EXPECT_TRUE(dm->saveRecord(*r));
        }
        // The manager is released when dm goes out of scope, so the file is closed by the time the
        // path is returned.
        return path;
    }

    bool open(const std::string& path) { return delegate.switchToFile(path, false); }
    const Alert& lastAlert() { return env.ui().alerts().back(); }

    TestEnvironment env;
    RecordingWindow window;
    // Declared after window, so the window is built first and destroyed last, outliving the
    // delegate that holds its address.
    VantrelAppDelegate delegate{&window};
};

// --- Start-up -------------------------------------------------------------------------------------

TEST_F(VantrelAppDelegateTest, FirstLaunchShowsTheWelcomeViewAndTheLicenceAlert) {
    // Removing introShown and lowBG makes this launch look like the first, with lowBG coming back
    // only through the registered defaults.
    env.settings().remove("introShown");
    env.settings().remove("lowBG");
    env.settings().setBool("mgdlUnits", false);
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());

    EXPECT_EQ(env.settings().getFloat("lowBG"), 70.0f) << "defaults are registered";
    EXPECT_FALSE(delegate.currentlyMGDL()) << "the cached flag follows the stored unit";
    EXPECT_TRUE(delegate.currentlyLB());
    EXPECT_EQ(window.views, std::vector<ShellView>{ShellView::Welcome});
    ASSERT_EQ(env.ui().alerts().size(), 1u);
    const Alert& a = lastAlert();
    EXPECT_EQ(a.message, "Welcome to Vantrel");
    EXPECT_EQ(a.defaultButton, "Continue");
    EXPECT_EQ(a.alternateButton, "");
    EXPECT_EQ(a.otherButton, "");
    // The informative text is checked only as a prefix; the licence itself comes as rich text in
    // the accessory.
    EXPECT_EQ(a.informativeText.rfind("Thank you for using Vantrel.\n\nNone of the information presented in "
                                      "this program is intended as medical advice.\n\nBe sure to verify any "
                                      "data yourself and consult with your healthcare professional.\n\n",
                                      0),
              0u);
    EXPECT_EQ(a.accessory, Alert::Accessory::RichText);
    EXPECT_TRUE(contains(a.accessoryText, "medical advice")) << "the licence resource is shown";
    EXPECT_TRUE(env.settings().getBool("introShown"));
    EXPECT_FALSE(env.ui().terminated());

    // With no file open every toolbar command lands on the welcome view, its item still marked.
    delegate.showFoods();
    delegate.showReports();
    EXPECT_EQ(window.views.back(), ShellView::Welcome);
    EXPECT_EQ(window.toolbar, (std::vector<std::string>{"foods", "reports"}));
    EXPECT_EQ(delegate.windowTitle(), "Vantrel");
}

TEST_F(VantrelAppDelegateTest, DecliningTheLicenceTerminatesAndAsksAgainNextTime) {
    env.settings().remove("introShown");
    // Other is the declining button: launch returns false, the app terminates and introShown stays
    // unset, so the alert comes back next launch.
    env.ui().queueAnswer(AlertButton::Other);
    EXPECT_FALSE(delegate.applicationDidFinishLaunching());
    EXPECT_TRUE(env.ui().terminated());
    EXPECT_FALSE(env.settings().getBool("introShown"));
}

TEST_F(VantrelAppDelegateTest, LaterLaunchesReopenTheMostRecentFileWithoutAsking) {
    const auto path = dataFileWith("diary.vtd", {{"glucose", 110}});
    // Only the first recent file is opened; the second is never touched.
    env.settings().setStringList("recentFiles", {path, env.copyOfDefaultDatabase("older.vtd")});
    ReloadCounter reloads;
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    ASSERT_TRUE(delegate.dataManager());
    EXPECT_EQ(delegate.dataManager()->databasePath(), path);
    EXPECT_EQ(recordCount(*delegate.dataManager()), 1);
    EXPECT_TRUE(env.ui().alerts().empty());
    EXPECT_EQ(env.ui().windowTitle(), "Vantrel - diary.vtd");
    EXPECT_EQ(delegate.currentView(), ShellView::Records);
    EXPECT_EQ(window.toolbar.back(), "records");
    // At least one reload notification is sent when the file opens.
    EXPECT_GE(reloads.count, 1);
    // The source function hands out the same manager the delegate holds.
    EXPECT_EQ(delegate.dataManagerSource()(), delegate.dataManager());
}

TEST_F(VantrelAppDelegateTest, ADeletedMostRecentFileOpensNothingAndSwitchesNoView) {
    const auto path = env.copyOfDefaultDatabase("gone.vtd");
    env.settings().setStringList("recentFiles", {path});
    fs::remove(path);
    // Launch still succeeds when the most recent file has been deleted.
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    EXPECT_FALSE(delegate.dataManager());
    EXPECT_TRUE(env.ui().alerts().empty());
    EXPECT_TRUE(window.views.empty());
    EXPECT_FALSE(fs::exists(path)) << "a missing file is not recreated";
}

// --- Opening ------------------------------------------------------------------------------------

TEST_F(VantrelAppDelegateTest, FilesThatAreNotDataFilesAreRefusedWithTheirReason) {
    const auto good = env.copyOfDefaultDatabase("good.vtd");
    // A good file is opened first so each refusal can be shown to leave it open.
    ASSERT_TRUE(open(good));
    // Text long enough to fill a header but not a database; only the "File error: " prefix is
    // checked for it.
    writeText(env.path("text.vtd"), "just some text, not a database at all, long enough for a header....");
    {
        // A real database holding only an unrelated table, so opening fails on the missing RecData
        // table.
        SqlConnection empty(env.path("empty.vtd").string());
        ASSERT_TRUE(empty.open(true));
        empty.executeUpdate("CREATE TABLE Other (x)");
    }
    struct Case {
        const char* name;
        std::string path;
        std::string expected; // the informative text, or its start
    } cases[] = {
        {"missing", env.path("missing.vtd").string(), "File error: Unable to open data file"},
        {"no RecData table", env.path("empty.vtd").string(),
         "File error: no such table: RecData (error code 1)"},
        {"text file", env.path("text.vtd").string(), "File error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = env.ui().alerts().size();
        EXPECT_FALSE(open(c.path));
        ASSERT_EQ(env.ui().alerts().size(), before + 1);
        EXPECT_EQ(lastAlert().message, "Unable to open file");
        EXPECT_EQ(lastAlert().defaultButton, "OK");
        // Each expected text only has to be a prefix of the informative text.
        EXPECT_EQ(lastAlert().informativeText.rfind(c.expected, 0), 0u) << lastAlert().informativeText;
        EXPECT_EQ(env.ui().windowTitle(), "Vantrel");
        ASSERT_TRUE(delegate.dataManager()) << "the open file stays open";
        EXPECT_EQ(delegate.dataManager()->databasePath(), good);
    }
    EXPECT_FALSE(fs::exists(env.path("missing.vtd"))) << "a wrong path leaves no empty file";
    // Refused files are not added to the recent list.
    EXPECT_EQ(delegate.recentFiles(), std::vector<std::string>{good});
}

TEST_F(VantrelAppDelegateTest, OnlyExactLowerCaseExtensionsAreOpenedFromTheDesktop) {
    // Each file is a valid database copy, so refusal is by name alone: .VTD, .txt and .VTB are
    // declined without any alert.
    const auto upper = env.copyOfDefaultDatabase("upper.VTD");
    EXPECT_FALSE(delegate.openFile(upper));
    EXPECT_FALSE(delegate.openFile(env.copyOfDefaultDatabase("data.txt")));
    EXPECT_FALSE(delegate.openFile(env.copyOfDefaultDatabase("backup.VTB")));
    EXPECT_TRUE(env.ui().alerts().empty());
    EXPECT_FALSE(delegate.dataManager());

    EXPECT_TRUE(delegate.openFile(env.copyOfDefaultDatabase("lower.vtd")));
    EXPECT_TRUE(delegate.dataManager());
}

TEST_F(VantrelAppDelegateTest, AWindowsFileIsConvertedOnlyWhenTheUserAgrees) {
    const auto source = dataFileWith("source.vtd", {{"glucose", 120}});
    auto dm = VTDataManager::initWithFile(source, false);
    // Two identical Windows-format files, one for the declined case and one for the accepted case,
    // since an accepted conversion changes the file in place.
    ASSERT_TRUE(dm->saveAsWindowsFile(env.path("win.vtd").string()));
    dm.reset();
    fs::copy_file(env.path("win.vtd"), env.path("win2.vtd"));

    // Declined: no file is open, yet the open counts as done.
    env.ui().queueAnswer(AlertButton::Alternate);
    ReloadCounter reloads;
    // Declining still makes open return true and sends one reload, while no data manager is set
    // and the view stays Welcome; the title already names the file.
    EXPECT_TRUE(open(env.path("win.vtd").string()));
    EXPECT_EQ(lastAlert().message, "Convert file from Windows");
    EXPECT_EQ(lastAlert().defaultButton, "OK");
    EXPECT_EQ(lastAlert().alternateButton, "Cancel");
    EXPECT_EQ(
        lastAlert().informativeText,
        "The file that you're opening is from the Windows version of Vantrel. Would you like to convert "
        "it to the Mac format? If you do this, the file will no longer be readable in the Windows "
        "version of Vantrel");
    EXPECT_FALSE(delegate.dataManager());
    EXPECT_EQ(reloads.count, 1);
    EXPECT_EQ(env.ui().windowTitle(), "Vantrel - win.vtd");
    EXPECT_EQ(delegate.currentView(), ShellView::Welcome);
    {
        auto check = VTDataManager::initWithFile(env.path("win.vtd").string(), false);
        EXPECT_TRUE(check->isWindowsFormat()) << "a declined file is left as it was";
    }

    // Accepted: converted in place before the weekly backup is taken.
    env.ui().queueAnswer(AlertButton::Default);
    EXPECT_TRUE(open(env.path("win2.vtd").string()));
    ASSERT_TRUE(delegate.dataManager());
    EXPECT_FALSE(delegate.dataManager()->isWindowsFormat());
    EXPECT_EQ(recordCount(*delegate.dataManager()), 1);
    EXPECT_EQ(delegate.currentView(), ShellView::Records);
    EXPECT_EQ(filesIn(VTDataManager::autoBackupDir()).size(), 1u);
}

TEST_F(VantrelAppDelegateTest, NewDocumentReplacesAnExistingFileWithAFreshOne) {
    const auto path = dataFileWith("diary.vtd", {{"glucose", 99}});
    // The save panel returns the path of a file that already holds a record; the new document
    // replaces it.
    env.ui().queueSavePanel(path);
    delegate.newDocument();
    const FilePanel& panel = env.ui().panels().back();
    EXPECT_EQ(panel.title, "New data file");
    EXPECT_EQ(panel.prompt, "Create new data file");
    EXPECT_EQ(panel.message, "Enter a name for your data file.");
    EXPECT_EQ(panel.initialName, "VantrelData");
    EXPECT_EQ(panel.allowedExtensions, std::vector<std::string>{"vtd"});
    ASSERT_TRUE(delegate.dataManager());
    EXPECT_EQ(recordCount(*delegate.dataManager()), 0);
    EXPECT_EQ(env.ui().windowTitle(), "Vantrel - diary.vtd");
    // The root holds only the fixture's folders and the new file, so no copy of the old file
    // remains.
    EXPECT_EQ(filesIn(env.root()), (std::vector<std::string>{"Documents", "data", "diary.vtd", "tmp"}))
        << "the replaced file leaves nothing behind";

    // A cancelled panel does nothing.
    delegate.newDocument();
    // Nothing is queued for this second panel.
    EXPECT_EQ(delegate.dataManager()->databasePath(), path);
}

TEST_F(VantrelAppDelegateTest, NewDocumentThatCannotBeCreatedKeepsTheOldFile) {
    const auto path = dataFileWith("diary.vtd", {{"glucose", 99}});
    // No starter database to copy from.
    FileServices::Folders folders{env.path("Documents"), env.path("data"), env.path("no-resources"),
                                  env.path("tmp")};
    // Swaps in file services whose resource folder has no starter database, so creating the new
    // file fails; the checks below show the old file restored and nothing left open.
    FileServices::setInstance(std::make_shared<FileServices>(folders));
    env.ui().queueSavePanel(path);
    delegate.newDocument();
    EXPECT_EQ(lastAlert().message, "Unable to open file");
    EXPECT_FALSE(delegate.dataManager());
    auto dm = VTDataManager::initWithFile(path, false);
    ASSERT_TRUE(dm);
    EXPECT_EQ(recordCount(*dm), 1) << "the old file is back in its place";
}

TEST_F(VantrelAppDelegateTest, CloseLeavesNoFileAndTheWelcomeView) {
    ASSERT_TRUE(delegate.applicationDidFinishLaunching()); // observes ReloadData
    ASSERT_TRUE(open(env.copyOfDefaultDatabase()));
    ReloadCounter reloads;
    delegate.performClose();
    EXPECT_FALSE(delegate.dataManager());
    // After close the source function returns null as well, so anything holding the source sees no
    // file.
    EXPECT_FALSE(delegate.dataManagerSource()());
    EXPECT_EQ(env.ui().windowTitle(), "Vantrel");
    EXPECT_GE(reloads.count, 1);
    EXPECT_EQ(window.views.back(), ShellView::Welcome);
    EXPECT_EQ(window.toolbar.back(), "records");
}

// --- Backups ------------------------------------------------------------------------------------

TEST_F(VantrelAppDelegateTest, ABackupOpenedThroughOpenRestoresIntoTheOpenFileAfterConfirmation) {
    const auto path = dataFileWith("diary.vtd", {{"glucose", 100}, {"glucose", 200}});
    ASSERT_TRUE(open(path));
    // The backup holds two records; deleting every row afterwards makes a restore visible in the
    // count.
    ASSERT_TRUE(delegate.dataManager()->saveBackup(env.path("two.vtb").string()));
    delegate.dataManager()->db().executeUpdate("DELETE FROM RecData");
    const size_t backupsBefore = filesIn(VTDataManager::autoBackupDir()).size();

    // Cancel first: nothing changes.
    env.ui().queueOpenPanel({env.path("two.vtb").string()});
    delegate.openDocument();
    EXPECT_EQ(env.ui().panels().back().allowedExtensions, (std::vector<std::string>{"vtd", "vtb"}));
    EXPECT_EQ(lastAlert().message, "Restore backup data");
    EXPECT_EQ(lastAlert().defaultButton, "Cancel");
    EXPECT_EQ(lastAlert().alternateButton, "Replace current data with backup");
    EXPECT_EQ(lastAlert().informativeText,
              "Restore this backup file?\n\nThis will REPLACE the data and foods in file that you currently "
              "have open.\n\nIf you don't want to replace the data in this file, click cancel and create a "
              "new data file first.");
    EXPECT_EQ(recordCount(*delegate.dataManager()), 0);

    ReloadCounter reloads;
    env.ui().queueOpenPanel({env.path("two.vtb").string()});
    // Alternate is "Replace current data with backup".
    env.ui().queueAnswer(AlertButton::Alternate);
    delegate.openDocument();
    EXPECT_EQ(recordCount(*delegate.dataManager()), 2);
    // Restoring writes into the open file instead of switching to the backup.
    EXPECT_EQ(delegate.dataManager()->databasePath(), path) << "the same file stays open";
    EXPECT_EQ(reloads.count, 1);
    // One automatic backup of the current data is added by the restore, named after the open file.
    const auto backups = filesIn(VTDataManager::autoBackupDir());
    ASSERT_EQ(backups.size(), backupsBefore + 1);
    EXPECT_TRUE(std::any_of(backups.begin(), backups.end(), [](const std::string& f) {
        return f.rfind("diary before restoring backup data ", 0) == 0;
    }));
    EXPECT_FALSE(window.busy);
    // The busy state was changed during the restore and ended false.
    EXPECT_FALSE(window.busyChanges.empty()) << "the restore shows a busy cursor";
}

TEST_F(VantrelAppDelegateTest, ABackupNeedsAnOpenFileAndABadOneChangesNothing) {
    writeText(env.path("bad.vtb"), "not gzip data");
    // Without an open file a backup is refused with this message; the file not being gzip data
    // matters only for the second half.
    EXPECT_FALSE(delegate.openFile(env.path("bad.vtb").string()));
    EXPECT_EQ(lastAlert().message, "Restore backup data");
    EXPECT_EQ(lastAlert().informativeText,
              "Open a data file or create a new one before loading this backup file.");

    ASSERT_TRUE(open(dataFileWith("diary.vtd", {{"glucose", 100}})));
    // The confirmation is accepted; the bad data then fails, leaving the single record and sending
    // no reload.
    env.ui().queueAnswer(AlertButton::Alternate);
    ReloadCounter reloads;
    EXPECT_FALSE(delegate.openFile(env.path("bad.vtb").string()));
    EXPECT_EQ(lastAlert().message, "Restore backup data");
    EXPECT_TRUE(contains(lastAlert().informativeText, "could not be restored"));
    EXPECT_EQ(recordCount(*delegate.dataManager()), 1);
    EXPECT_EQ(reloads.count, 0);
}

TEST_F(VantrelAppDelegateTest, SaveBackupWritesAGzipFileWhereTheUserChose) {
    // Without an open file only a message is shown.
    delegate.saveBackup();
    EXPECT_EQ(lastAlert().message, "Save backup");
    EXPECT_EQ(lastAlert().informativeText, "To create a backup, open a data file first.");

    ASSERT_TRUE(open(dataFileWith("diary.vtd", {{"glucose", 100}})));
    const auto target = env.path("copy.vtb");
    // An existing file at the target must be overwritten.
    writeText(target, "an older file in the way");
    env.ui().queueSavePanel(target.string());
    delegate.saveBackup();
    const FilePanel& panel = env.ui().panels().back();
    EXPECT_EQ(panel.title, "Save Backup");
    EXPECT_EQ(panel.prompt, "Save Backup Copy");
    EXPECT_EQ(panel.message, "Enter a name for your backup file");
    EXPECT_EQ(panel.initialName, "Vantrel Backup");
    EXPECT_EQ(panel.allowedExtensions, std::vector<std::string>{"vtb"});
    auto bytes = readFileBytes(target);
    ASSERT_TRUE(bytes && bytes->size() > 2);
    // The first two bytes must be the gzip signature, 0x1f 0x8b.
    EXPECT_EQ(static_cast<unsigned char>((*bytes)[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>((*bytes)[1]), 0x8b);

    delegate.revealAutoBackups();
    // Only the automatic backup folder is revealed.
    EXPECT_EQ(env.ui().revealed(), std::vector<std::string>{VTDataManager::autoBackupDir()});
}

// --- Units --------------------------------------------------------------------------------------

TEST_F(VantrelAppDelegateTest, GlucoseUnitSwitchConvertsRecordsAndThresholdsBothWays) {
    // Launched first so the delegate caches the unit in force, mg/dL here.
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    ASSERT_TRUE(open(dataFileWith("diary.vtd", {{"glucose", 100}})));
    auto value = [&] {
        return delegate.dataManager()->db().doubleForQuery("SELECT ValueField FROM RecData");
    };
    Settings& prefs = env.settings();

    // The unit already in force: nothing asked.
    const size_t alerts = env.ui().alerts().size();
    // The unit requested is already the one in force, so no alert is shown.
    delegate.switchBGUnits("mg/dL");
    EXPECT_EQ(env.ui().alerts().size(), alerts);

    // Cancelled: the chooser's value is put back.
    prefs.setBool("mgdlUnits", false);
    // The preference is set first, as the unit chooser would; on cancel the delegate puts
    // mgdlUnits back to true and leaves records and thresholds alone.
    env.ui().queueAnswer(AlertButton::Alternate);
    delegate.switchBGUnits("mmol/L");
    ASSERT_EQ(env.ui().alerts().size(), alerts + 1);
    EXPECT_EQ(lastAlert().message, "Change Glucose Units");
    EXPECT_EQ(lastAlert().informativeText,
              "Change glucose units to mmol/L?\n\nAfter the change, please verify "
              "your target glucose ranges and other settings.");
    EXPECT_TRUE(prefs.getBool("mgdlUnits"));
    EXPECT_EQ(value(), 100.0);
    EXPECT_EQ(prefs.getFloat("lowBG"), 70.0f);

    ReloadCounter reloads;
    prefs.setBool("mgdlUnits", false);
    // With no answer queued the alert takes its default button, which confirms the change.
    delegate.switchBGUnits("mmol/L");
    EXPECT_FALSE(delegate.currentlyMGDL());
    // 100 mg/dL divided by 18 is 5.555…, stored rounded to one decimal as 5.6; thresholds are
    // divided by 18 without rounding, so lowBG is 70/18, highBG 180/18 = 10 and the insulin factor
    // 60/18.
    EXPECT_DOUBLE_EQ(value(), 5.6);
    EXPECT_EQ(prefs.getFloat("lowBG"), 70.0f / 18.0f);
    EXPECT_EQ(prefs.getFloat("highBG"), 10.0f);
    EXPECT_EQ(prefs.getFloat("insulinGlucoseFactor"), 60.0f / 18.0f);
    EXPECT_EQ(reloads.count, 1);
    EXPECT_EQ(delegate.currentView(), ShellView::Records);

    prefs.setBool("mgdlUnits", true);
    delegate.switchBGUnits("mg/dL");
    EXPECT_TRUE(delegate.currentlyMGDL());
    // Back in mg/dL the rounded 5.6 times 18 gives 100.8, not the original 100, while the
    // thresholds return exactly to 70 and 180.
    EXPECT_NEAR(value(), 100.8, 1e-9);
    EXPECT_EQ(prefs.getFloat("lowBG"), 70.0f);
    EXPECT_EQ(prefs.getFloat("highBG"), 180.0f);
    EXPECT_EQ(reloads.count, 2);
}

TEST_F(VantrelAppDelegateTest, WeightUnitSwitchConvertsRecordsOnly) {
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    ASSERT_TRUE(open(dataFileWith("diary.vtd", {{"weight", 150}, {"glucose", 150}})));
    auto weight = [&] {
        return delegate.dataManager()->db().doubleForQuery(
            "SELECT ValueField FROM RecData WHERE Type='Weight'");
    };
    // As with glucose, the preference is set to the new unit before the call, and no queued answer
    // confirms it.
    env.settings().setBool("weightLbUnits", false);
    delegate.switchWeightUnits("kg");
    EXPECT_EQ(lastAlert().message, "Change Weight Units");
    EXPECT_EQ(lastAlert().informativeText, "Change weight units to kg?");
    EXPECT_FALSE(delegate.currentlyLB());
    // 150 lb becomes 68.0 kg, rounded to one decimal; the glucose row of 150 is untouched.
    EXPECT_DOUBLE_EQ(weight(), 68.0);
    EXPECT_EQ(
        delegate.dataManager()->db().doubleForQuery("SELECT ValueField FROM RecData WHERE Type='Glucose'"),
        150.0);
    env.settings().setBool("weightLbUnits", true);
    delegate.switchWeightUnits("lb");
    // 68.0 kg back in lb gives 149.94, so the round trip does not return the original 150.
    EXPECT_NEAR(weight(), 149.94, 1e-9);
}

TEST_F(VantrelAppDelegateTest, AUnitSwitchOnAFileThatCannotBeWrittenIsRefusedAndSaysSo) {
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    const auto path = dataFileWith("diary.vtd", {{"glucose", 100}});
    ASSERT_TRUE(open(path));
    // Another program holds the file locked past the wait.
    SqlConnection other(path);
    ASSERT_TRUE(other.open(false));
    ASSERT_TRUE(other.executeUpdate("BEGIN EXCLUSIVE TRANSACTION"));
    ReloadCounter reloads;
    env.settings().setBool("mgdlUnits", false);
    delegate.switchBGUnits("mmol/L");
    other.executeUpdate("ROLLBACK");
    // On failure the preference is put back and the cached unit, thresholds and value all stay in
    // mg/dL, with an alert and no reload.
    EXPECT_TRUE(env.settings().getBool("mgdlUnits")) << "the unit stays the one the records are in";
    EXPECT_TRUE(delegate.currentlyMGDL());
    EXPECT_EQ(env.settings().getFloat("lowBG"), 70.0f);
    EXPECT_EQ(delegate.dataManager()->db().doubleForQuery("SELECT ValueField FROM RecData"), 100.0);
    EXPECT_EQ(lastAlert().message, "Change Glucose Units");
    EXPECT_TRUE(contains(lastAlert().informativeText, "was not changed"));
    EXPECT_EQ(reloads.count, 0);
}

// --- Maintenance ----------------------------------------------------------------------------------

TEST_F(VantrelAppDelegateTest, PurgeDeletesUpToTheDayBeforeThePickedDateAndNeverLaterThanAWeekAgo) {
    const Date now{1.8e9};
    // The fake clock fixes the current time, so the record ages below are exact.
    env.useFakeClock(now);
    delegate.purgeOldRecords();
    EXPECT_TRUE(env.ui().alerts().empty()) << "nothing open: nothing shown";

    const auto path = env.copyOfDefaultDatabase();
    ASSERT_TRUE(open(path));
    auto& dm = *delegate.dataManager();
    const double day = 86400;
    // Records aged 200, 32, 29.5, 8.5, 6 and 1 days, each with its age as its value, so the
    // survivors can be told apart by value.
    for (double age : {200.0, 32.0, 29.5, 8.5, 6.0, 1.0}) {
        VTGlucRecord r;
        r.setTime(now.addingSeconds(-age * day));
        r.setValue(age);
        ASSERT_TRUE(dm.saveRecord(r));
    }

    // With no answer queued the default, Cancel, is taken; the picker starts 180 days back and
    // allows nothing later than 7 days back.
    delegate.purgeOldRecords(); // cancelled by default
    const Alert& a = lastAlert();
    EXPECT_EQ(a.message, "Purge old records");
    EXPECT_EQ(a.defaultButton, "Cancel");
    EXPECT_EQ(a.alternateButton, "Purge Old Records");
    EXPECT_EQ(a.accessory, Alert::Accessory::DatePicker);
    EXPECT_EQ(a.date, now.addingSeconds(-180 * day));
    EXPECT_EQ(a.latestDate, now.addingSeconds(-7 * day));
    EXPECT_EQ(recordCount(dm), 6);

    // Picking 30 days ago deletes what is older than 31 days.
    env.ui().queueAnswer(AlertResult{AlertButton::Alternate, {}, now.addingSeconds(-30 * day)});
    delegate.purgeOldRecords();
    // The 200- and 32-day records go, leaving four.
    EXPECT_EQ(recordCount(dm), 4);
    // A date later than allowed is held to a week ago.
    env.ui().queueAnswer(AlertResult{AlertButton::Alternate, {}, now});
    delegate.purgeOldRecords();
    // Held to 7 days ago the cut-off is 8 days, so the 29.5- and 8.5-day records go, leaving the
    // 6- and 1-day records, whose values are below 8.
    EXPECT_EQ(dm.db().intForQuery("SELECT COUNT(*) FROM RecData WHERE ValueField < 8"), 2);
    EXPECT_EQ(recordCount(dm), 2);
}

TEST_F(VantrelAppDelegateTest, RemovingDuplicateFoodsLeavesANamedBackupBehind) {
    ASSERT_TRUE(open(env.copyOfDefaultDatabase()));
    // No answer is queued, so the alert is not confirmed.
    delegate.removeDuplicateFoods(); // cancelled
    EXPECT_EQ(lastAlert().message, "Remove duplicate foods");
    EXPECT_EQ(lastAlert().alternateButton, "Remove duplicate foods");
    const auto before = filesIn(VTDataManager::autoBackupDir());

    ReloadCounter reloads;
    env.ui().queueAnswer(AlertButton::Alternate);
    delegate.removeDuplicateFoods();
    const auto after = filesIn(VTDataManager::autoBackupDir());
    ASSERT_EQ(after.size(), before.size() + 1);
    // The confirmed removal adds one automatic backup whose name begins "Before removing duplicate
    // foods ", and sends one reload.
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const std::string& f) {
        return f.rfind("Before removing duplicate foods ", 0) == 0;
    }));
    EXPECT_EQ(reloads.count, 1);
}

TEST_F(VantrelAppDelegateTest, ImportCSVRunsTheImportOnTheOpenFile) {
    delegate.importCSV();
    // The refusal text is looked for in the informative text, or in the message when that is
    // empty.
    EXPECT_EQ(lastAlert().informativeText.empty() ? lastAlert().message : lastAlert().informativeText,
              "To import records, open a data file first.");

    ASSERT_TRUE(open(env.copyOfDefaultDatabase()));
    // A header row and two rows, one glucose and one weight, so the import adds two records.
    writeText(env.path("in.csv"), "type,time,value,category\nGlucose,2026-01-02 08:00,110,Breakfast\n"
                                  "Weight,2026-01-02 08:05,150,Breakfast\n");
    env.ui().queueOpenPanel({env.path("in.csv").string()});
    ReloadCounter reloads;
    delegate.importCSV();
    EXPECT_EQ(recordCount(*delegate.dataManager()), 2);
    EXPECT_EQ(reloads.count, 1);
    const Alert& done = lastAlert();
    EXPECT_TRUE(contains(done.message + done.informativeText, "Imported 2 records."));
    // Busy is off again once the import ends.
    EXPECT_FALSE(window.busy);
}

// --- Recent files -------------------------------------------------------------------------------

TEST_F(VantrelAppDelegateTest, RecentFilesAreMostRecentFirstWithoutDuplicatesAndCapped) {
    std::vector<std::string> paths;
    // Twelve files are opened in order and then f5 again, so f5 moves to the front, f11, the last
    // opened before it, comes second, f5 is listed only once and the list is held to
    // kRecentFilesKept.
    for (int i = 0; i < 12; ++i)
        paths.push_back(env.copyOfDefaultDatabase("f" + std::to_string(i) + ".vtd"));
    for (const auto& p : paths)
        ASSERT_TRUE(open(p));
    ASSERT_TRUE(open(paths[5]));
    auto recent = delegate.recentFiles();
    ASSERT_EQ(recent.size(), VantrelAppDelegate::kRecentFilesKept);
    EXPECT_EQ(recent[0], paths[5]);
    EXPECT_EQ(recent[1], paths[11]);
    EXPECT_EQ(std::count(recent.begin(), recent.end(), paths[5]), 1);

    // Deleting f11 drops it from the list, shortening it by one, so f10 moves up to second place.
    fs::remove(paths[11]);
    recent = delegate.recentFiles();
    EXPECT_EQ(recent.size(), VantrelAppDelegate::kRecentFilesKept - 1);
    EXPECT_EQ(recent[1], paths[10]) << "a missing file is left out of the menu";
}

} // namespace
} // namespace vantrel::test
