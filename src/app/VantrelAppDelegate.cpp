/*
 * Carries out the shell's commands on the one open data file: opening, creating and closing it,
 * choosing the view, changing units, maintenance, backups and CSV import. A command asks through
 * Ui panels and alerts and runs its long part inside a BusyScope, which is also handed to the
 * flows as their Ui. It then changes m_dataManager only through setDataManager and posts
 * kReloadDataNotification. The delegate observes that notification itself and answers it by
 * showing the records view. Failures end in a showProblem alert worded for the user, and the
 * recent files live in Settings, most recent first.
 */
#include "VantrelAppDelegate.h"

#include "platform/FileServices.h"
#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "platform/NamedFailure.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "platform/Ui.h"
#include "store/UnitSwitch.h"
#include "store/VTDataManager.h"
#include "transfer/CsvImport.h"
#include "transfer/MaintenanceFlows.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vantrel {

// While a long command runs the cursor is busy, except while the user is being asked something: every
// alert and panel of the command goes through this Ui.
class VantrelAppDelegate::BusyScope final : public Ui {
public:
    // Every call is forwarded to the Ui in place when the scope begins, and the cursor turns busy
    // at once.
    explicit BusyScope(ShellWindow* window)
        : m_inner(Ui::instance())
        , m_window(window) {
        set(true);
    }
    ~BusyScope() override { set(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    // The cursor is normal while the alert waits for the user and busy again once it returns; the
    // two panel methods below do the same.
    AlertResult runAlert(const Alert& alert) override {
        set(false);
        AlertResult r = m_inner.runAlert(alert);
        set(true);
        return r;
    }
    std::vector<std::string> runOpenPanel(const FilePanel& panel) override {
        set(false);
        auto r = m_inner.runOpenPanel(panel);
        set(true);
        return r;
    }
    std::optional<std::string> runSavePanel(const FilePanel& panel) override {
        set(false);
        auto r = m_inner.runSavePanel(panel);
        set(true);
        return r;
    }
    // These three ask the user nothing, so they leave the cursor as it is.
    void revealFolder(const std::string& path) override { m_inner.revealFolder(path); }
    void setWindowTitle(const std::string& title) override { m_inner.setWindowTitle(title); }
    void terminate() override { m_inner.terminate(); }

private:
    // The window hears only real changes, so the constructor's true and the destructor's false
    // each reach it once; a scope without a window just tracks the state.
    void set(bool busy) {
        if (m_window && busy != m_busy) m_window->setBusy(busy);
        m_busy = busy;
    }

    Ui& m_inner;
    ShellWindow* m_window;
    bool m_busy = false;
};

namespace {

// The identifier that ShellWindow::selectToolbarItem takes for a view; Welcome has no toolbar item
// and gives an empty string.
const char* toolbarItem(ShellView view) {
    switch (view) {
    case ShellView::Records:
        return "records";
    case ShellView::Foods:
        return "foods";
    case ShellView::Reports:
        return "reports";
    case ShellView::Sync:
        return "sync";
    case ShellView::Welcome:
        break;
    }
    return "";
}

// Compares the last extension, dot included, with the case as written: "a.tar.vtd" matches "vtd",
// "A.VTD" does not.
bool hasExtension(const std::string& path, const char* ext) {
    return fs::path(path).extension().string() == std::string(".") + ext;
}

// The file name without its folder and last extension: "/d/My Data.vtd" gives "My Data".
std::string baseName(const std::string& path) {
    return fs::path(path).stem().string();
}

// Why a write failed, in words for the user (never the database's own message text).
std::string failureReason(const VTDataManager* dm) {
    // A null manager or no recorded failure gives the general text; a busy file is checked before
    // a read-only one.
    const auto& failure = dm ? dm->lastFailure() : std::nullopt;
    if (failure && failure->isBusy())
        return "The data file is in use by another program. Close that program, or try again in a moment.";
    if (failure && failure->isReadOnly()) return "The data file cannot be written.";
    return "The data file could not be changed.";
}

// The companions SQLite may keep beside a data file.
constexpr const char* kCompanionSuffixes[] = {"", "-journal", "-wal", "-shm"};

// A file (and its companions) moved out of the way of a new data file, put back unless dropped.
class MovedAside {
public:
    // When nothing is at the path, m_aside stays empty and the destructor does nothing. Otherwise
    // the file and each companion present are renamed with a process suffix: with pid 412, "a.vtd"
    // and "a.vtd-wal" become "a.vtd.replaced-412" and "a.vtd.replaced-412-wal". A rename that
    // fails is only logged.
    explicit MovedAside(const std::string& path)
        : m_path(path) {
        std::error_code ec;
        if (!fs::exists(path, ec) && !fs::is_symlink(path, ec)) return;
        m_aside = path + ".replaced-" + std::to_string(::getpid());
        for (const char* suffix : kCompanionSuffixes) {
            const std::string from = path + suffix;
            if (!fs::exists(from, ec)) continue;
            fs::rename(from, m_aside + suffix, ec);
            if (ec) Log::warnf("Cannot move {} aside: {}", from, ec.message());
        }
    }
    // Without drop, the moved files are renamed back to their own names, replacing whatever was
    // made at the path meanwhile; after drop they are deleted.
    ~MovedAside() {
        if (m_aside.empty()) return;
        std::error_code ec;
        for (const char* suffix : kCompanionSuffixes) {
            const std::string aside = m_aside + suffix;
            if (!fs::exists(aside, ec)) continue;
            if (m_drop)
                fs::remove(aside, ec);
            else
                fs::rename(aside, m_path + suffix, ec);
        }
    }
    MovedAside(const MovedAside&) = delete;
    MovedAside& operator=(const MovedAside&) = delete;
    // Called once the new file is open, so the old one is discarded instead of put back.
    void drop() { m_drop = true; }

private:
    std::string m_path;
    std::string m_aside;
    bool m_drop = false;
};

} // namespace

// The window may be null; every use below checks it.
VantrelAppDelegate::VantrelAppDelegate(ShellWindow* window)
    : m_window(window) {}

// The observer's callback captures this, so the observer is removed before the delegate goes.
VantrelAppDelegate::~VantrelAppDelegate() {
    if (m_reloadObserver) NotificationCenter::instance().removeObserver(*m_reloadObserver);
}

// m_currentlyMGDL and m_currentlyLB record the units the stored records are in, and the unit
// switches compare the stored settings against them. The delegate starts with no data manager, and
// the observer is added only once even if launching runs again.
bool VantrelAppDelegate::applicationDidFinishLaunching() {
    Settings& prefs = Settings::instance();
    VTDataManager::setDefaultPrefs(prefs);
    m_currentlyMGDL = prefs.getBool("mgdlUnits");
    m_currentlyLB = prefs.getBool("weightLbUnits");
    setDataManager(nullptr);
    if (!m_reloadObserver)
        m_reloadObserver = NotificationCenter::instance().addObserver(
            kReloadDataNotification, [this](const std::string&, const std::any&) { reloadData(); });

    // Only the first, most recent entry is tried, and it is opened without being created.
    const auto recent = prefs.getStringList(kRecentFilesKey);
    if (recent.empty()) {
        switchToView(ShellView::Welcome);
    } else {
        std::error_code ec;
        // A most recent file deleted since is not recreated; the window stays as it is.
        if (fs::exists(recent.front(), ec)) switchToFile(recent.front(), false);
    }

    // The licence goes into the alert as bytes read from the resources; if reading fails, the
    // alert still appears without it.
    if (!prefs.getBool("introShown")) {
        Alert alert;
        alert.message = kWelcomeTitle;
        alert.defaultButton = "Continue";
        alert.informativeText = kWelcomeText;
        alert.accessory = Alert::Accessory::RichText;
        std::string error;
        if (auto text = readFileBytes(FileServices::instance().resourcePath("license.txt"), &error))
            alert.accessoryText.assign(text->begin(), text->end());
        else
            Log::errorf("Cannot read the licence text: {}", error);
        // Any answer but Continue ends the application before introShown is set, so the alert
        // returns at the next launch.
        if (Ui::instance().runAlert(alert).button != AlertButton::Default) {
            Ui::instance().terminate();
            return false;
        }
        prefs.setBool("introShown", true);
        prefs.sync();
    }
    return true;
}

// Brings the window forward whether or not one is visible, and always reports the reopen as
// handled.
bool VantrelAppDelegate::applicationShouldHandleReopen(bool) {
    if (m_window) m_window->bringToFront();
    return true;
}

// Target of every ReloadData notification: it shows the records view, which becomes Welcome when
// no file is open.
void VantrelAppDelegate::reloadData() {
    showRecords();
}

void VantrelAppDelegate::setDataManager(std::shared_ptr<VTDataManager> dataManager) {
    m_dataManager = std::move(dataManager);
}

DataManagerSource VantrelAppDelegate::dataManagerSource() {
    // Captures this, not the manager, so each call returns the manager open at that moment; the
    // source must not outlive the delegate.
    return [this] { return m_dataManager; };
}

// The open file is replaced only after the new one opened without error; every failure leaves
// m_dataManager as it was, resets the title and returns false.
bool VantrelAppDelegate::switchToFile(const std::string& path, bool createIfNeeded) {
    std::shared_ptr<VTDataManager> dm;
    try {
        // The scope lives inside the try, so it has cleared the busy cursor by the time a catch
        // shows its alert.
        BusyScope busy(m_window);
        dm = VTDataManager::initWithFile(path, createIfNeeded);
        if (!dm) throw NamedFailure("File error", "Unable to open data file");
        if (auto problem = dm->getFileFormatErrors()) throw NamedFailure("File error", *problem);
        if (dm->isWindowsFormat()) {
            Alert alert;
            alert.message = "Convert file from Windows";
            alert.defaultButton = "OK";
            alert.alternateButton = "Cancel";
            alert.informativeText =
                "The file that you're opening is from the Windows version of Vantrel. Would you like to "
                "convert it to the Mac format? If you do this, the file will no longer be readable in the "
                "Windows version of Vantrel";
            // Asked through the scope, so the cursor is normal while the user decides.
            if (busy.runAlert(alert).button == AlertButton::Default) {
                // A file left half in the Windows format would show every time shifted: refuse it whole.
                if (!dm->convertFromWindows())
                    throw NamedFailure("File error", "Unable to convert the file from the Windows format");
            } else {
                // Declining goes on with no manager: the open file is closed and the view falls
                // back to Welcome. The path still enters the recent list and the title, and true
                // is returned.
                dm.reset();
            }
        }
    } catch (const NamedFailure& failure) {
        setWindowTitle("Vantrel");
        showProblem("Unable to open file", failure.name + ": " + failure.reason);
        return false;
    } catch (const std::exception& e) {
        Log::errorf("Opening {} failed: {}", path, e.what());
        setWindowTitle("Vantrel");
        showProblem("Unable to open file", "File error: Unable to open data file");
        return false;
    }

    // The notification lets every view holding a DataManagerSource reload from the new manager. It
    // also reaches reloadData, so the records view shows before the recent list and the title
    // change.
    setDataManager(dm);
    if (m_dataManager) {
        BusyScope busy(m_window);
        m_dataManager->doAutoBackupIfNeeded();
    }
    NotificationCenter::instance().post(kReloadDataNotification);
    noteRecentFile(path);
    showRecords();
    setWindowTitle("Vantrel - " + fs::path(path).filename().string());
    return true;
}

void VantrelAppDelegate::newDocument() {
    FilePanel panel;
    panel.allowedExtensions = {"vtd"};
    panel.title = "New data file";
    panel.prompt = "Create new data file";
    panel.message = "Enter a name for your data file.";
    panel.initialName = "VantrelData";
    const auto path = Ui::instance().runSavePanel(panel);
    // Cancelling the panel does nothing; createIfNeeded lets switchToFile make the file.
    if (!path) return;
    // The file being replaced stays until its fresh successor is open: a copy that cannot be made
    // loses nothing.
    MovedAside old(*path);
    // Only a successful open discards the old file; otherwise the end of scope puts it back at the
    // path.
    if (switchToFile(*path, true)) old.drop();
}

void VantrelAppDelegate::openDocument() {
    Log::info("Open document");
    FilePanel panel;
    panel.allowedExtensions = {"vtd", "vtb"};
    const auto paths = Ui::instance().runOpenPanel(panel);
    if (paths.empty()) return;
    // When several files are chosen, only the last is used; a "vtb" file is restored into the open
    // file rather than opened.
    const std::string& path = paths.back();
    if (hasExtension(path, "vtb"))
        openBackup(path);
    else
        switchToFile(path, false);
}

bool VantrelAppDelegate::openFile(const std::string& path) {
    if (hasExtension(path, "vtd")) return switchToFile(path, false);
    if (hasExtension(path, "vtb")) return openBackup(path);
    // Any other extension is refused with false and no alert.
    return false;
}

// The recent list is left as it is; the notification makes reloadData show the Welcome view now
// that no file is open.
void VantrelAppDelegate::performClose() {
    setDataManager(nullptr);
    setWindowTitle("Vantrel");
    NotificationCenter::instance().post(kReloadDataNotification);
}

void VantrelAppDelegate::switchToView(ShellView view) {
    // The window comes forward first, and m_currentView then holds the view actually shown, not
    // the one asked for.
    if (m_window) m_window->bringToFront();
    if (!m_dataManager) view = ShellView::Welcome;
    m_currentView = view;
    if (m_window) m_window->showView(view);
}

void VantrelAppDelegate::showRecords() {
    switchToView(ShellView::Records);
    // The toolbar item is marked even when the view fell back to Welcome.
    if (m_window) m_window->selectToolbarItem(toolbarItem(ShellView::Records));
}

void VantrelAppDelegate::showFoods() {
    switchToView(ShellView::Foods);
    if (m_window) m_window->selectToolbarItem(toolbarItem(ShellView::Foods));
}

void VantrelAppDelegate::showReports() {
    switchToView(ShellView::Reports);
    if (m_window) m_window->selectToolbarItem(toolbarItem(ShellView::Reports));
}

void VantrelAppDelegate::showDataTransfer() {
    switchToView(ShellView::Sync);
    if (m_window) m_window->selectToolbarItem(toolbarItem(ShellView::Sync));
}

// Runs after the chooser has stored the new flag, so a stored flag equal to m_currentlyMGDL means
// nothing changed. Cancelling flips the flag back: with records in mg/dL (true) and false chosen,
// Cancel stores !false, which is true again.
void VantrelAppDelegate::switchBGUnits(const std::string& chosenTitle) {
    Settings& prefs = Settings::instance();
    if (prefs.getBool("mgdlUnits") == m_currentlyMGDL) return;
    Alert alert;
    alert.message = "Change Glucose Units";
    alert.defaultButton = "OK";
    alert.alternateButton = "Cancel";
    alert.informativeText =
        "Change glucose units to " + chosenTitle +
        "?\n\nAfter the change, please verify your target glucose ranges and other settings.";
    const bool ok = Ui::instance().runAlert(alert).button == AlertButton::Default;
    const bool toMGDL = prefs.getBool("mgdlUnits");
    if (!ok) {
        prefs.setBool("mgdlUnits", !toMGDL);
        return;
    }
    bool converted = false;
    {
        BusyScope busy(m_window);
        converted = applyGlucoseUnitChange(m_dataManager.get(), prefs, toMGDL);
    }
    // A refused switch has put the flag back to the unit the records are still in.
    m_currentlyMGDL = prefs.getBool("mgdlUnits");
    if (!converted) {
        showProblem("Change Glucose Units",
                    "The glucose unit was not changed. " + failureReason(m_dataManager.get()));
        return;
    }
    // Only a conversion that succeeded makes the views reload.
    NotificationCenter::instance().post(kReloadDataNotification);
}

// Follows switchBGUnits step by step, with the weight flag and m_currentlyLB.
void VantrelAppDelegate::switchWeightUnits(const std::string& chosenTitle) {
    Settings& prefs = Settings::instance();
    if (prefs.getBool("weightLbUnits") == m_currentlyLB) return;
    Alert alert;
    alert.message = "Change Weight Units";
    alert.defaultButton = "OK";
    alert.alternateButton = "Cancel";
    alert.informativeText = "Change weight units to " + chosenTitle + "?";
    const bool ok = Ui::instance().runAlert(alert).button == AlertButton::Default;
    const bool toLB = prefs.getBool("weightLbUnits");
    if (!ok) {
        prefs.setBool("weightLbUnits", !toLB);
        return;
    }
    bool converted = false;
    {
        BusyScope busy(m_window);
        converted = applyWeightUnitChange(m_dataManager.get(), prefs, toLB);
    }
    m_currentlyLB = prefs.getBool("weightLbUnits");
    if (!converted) {
        showProblem("Change Weight Units",
                    "The weight unit was not changed. " + failureReason(m_dataManager.get()));
        return;
    }
    NotificationCenter::instance().post(kReloadDataNotification);
}

void VantrelAppDelegate::purgeOldRecords() {
    if (!m_dataManager) return;
    // The local copy keeps this manager alive for the whole flow and for the failure text.
    auto dm = m_dataManager;
    MaintenanceFlows::Result result;
    {
        BusyScope busy(m_window);
        // The scope is the flow's Ui, so its alerts show a normal cursor.
        result = MaintenanceFlows::purgeOldRecords(dm, busy);
    }
    // Only a failure is reported here; the other outcomes pass without a message.
    if (result.outcome == MaintenanceFlows::Outcome::Failed)
        showProblem("Purge old records", "No record was deleted. " + failureReason(dm.get()));
}

void VantrelAppDelegate::removeDuplicateFoods() {
    if (!m_dataManager) return;
    auto dm = m_dataManager;
    MaintenanceFlows::Result result;
    {
        BusyScope busy(m_window);
        result = MaintenanceFlows::removeDuplicateFoods(dm, busy);
    }
    if (result.outcome == MaintenanceFlows::Outcome::Failed)
        showProblem("Remove duplicate foods",
                    "No food was removed: the automatic backup could not be saved, or the food database "
                    "could not be changed.");
}

bool VantrelAppDelegate::openBackup(const std::string& path) {
    // A backup is restored into the open file, so without one the command stops at this alert.
    if (!m_dataManager) {
        showProblem("Restore backup data",
                    "Open a data file or create a new one before loading this backup file.");
        return false;
    }
    Alert alert;
    alert.message = "Restore backup data";
    alert.defaultButton = "Cancel";
    alert.alternateButton = "Replace current data with backup";
    alert.informativeText =
        "Restore this backup file?\n\nThis will REPLACE the data and foods in file that you currently have "
        "open.\n\nIf you don't want to replace the data in this file, click cancel and create a new data "
        "file first.";
    // Cancel is the default button; only the alternate button goes on.
    if (Ui::instance().runAlert(alert).button != AlertButton::Alternate) return false;

    auto dm = m_dataManager;
    std::string error;
    bool restored = false;
    {
        BusyScope busy(m_window);
        // Without the automatic backup the restore could not be undone: it does not run.
        if (!dm->autoBackupWithName(baseName(dm->databasePath()) + " before restoring backup data", &error)) {
            Log::errorf("No automatic backup before the restore: {}", error);
            Alert refused;
            refused.message = "Restore backup data";
            refused.informativeText = "The current data could not be backed up first, so the backup was not "
                                      "restored. Your data file is unchanged.";
            // Shown through the scope, so the cursor is normal while it is up; returning then ends
            // the scope.
            busy.runAlert(refused);
            return false;
        }
        restored = dm->restoreBackup(path, &error);
    }
    if (!restored) {
        Log::errorf("Restore of {} failed: {}", path, error);
        showProblem("Restore backup data",
                    "The backup file could not be restored; it may be damaged or not a Vantrel backup. Your "
                    "data file is unchanged.");
        return false;
    }
    // Only a completed restore makes the views reload.
    NotificationCenter::instance().post(kReloadDataNotification);
    return true;
}

void VantrelAppDelegate::restoreBackup() {
    FilePanel panel;
    panel.allowedExtensions = {"vtb"};
    const auto paths = Ui::instance().runOpenPanel(panel);
    // Of several chosen files, only the last is restored.
    if (!paths.empty()) openBackup(paths.back());
}

void VantrelAppDelegate::saveBackup() {
    if (!m_dataManager) {
        showProblem("Save backup", "To create a backup, open a data file first.");
        return;
    }
    FilePanel panel;
    panel.title = "Save Backup";
    panel.prompt = "Save Backup Copy";
    panel.message = "Enter a name for your backup file";
    panel.allowedExtensions = {"vtb"};
    panel.initialName = "Vantrel Backup";
    const auto path = Ui::instance().runSavePanel(panel);
    // A cancelled panel ends the command without a message.
    if (!path) return;
    // The backup replaces a file at the path only once it is whole, so an old backup there is not
    // deleted first.
    std::string error;
    bool saved = false;
    {
        BusyScope busy(m_window);
        saved = m_dataManager->saveBackup(*path, &error);
    }
    if (!saved) {
        Log::errorf("Error saving backup file {}: {}", *path, error);
        showProblem("Save backup", "The backup could not be saved at " + *path +
                                       ". Check that the folder can be written and has room.");
    }
}

void VantrelAppDelegate::revealAutoBackups() {
    // The folder path comes from VTDataManager alone, so this works with no file open.
    Ui::instance().revealFolder(VTDataManager::autoBackupDir());
}

void VantrelAppDelegate::importCSV() {
    BusyScope busy(m_window);
    // The scope serves as the import's Ui; the manager is handed over as it is, null when no file
    // is open.
    CsvImport(m_dataManager, busy).importCSV();
}

std::vector<std::string> VantrelAppDelegate::recentFiles() const {
    std::vector<std::string> out;
    std::error_code ec;
    // Entries whose check fails or whose file is gone are left out of the menu but kept in the
    // setting.
    for (const auto& path : Settings::instance().getStringList(kRecentFilesKey))
        if (fs::exists(path, ec)) out.push_back(path);
    return out;
}

void VantrelAppDelegate::clearRecentFiles() {
    // Removes the whole key and writes the settings out at once.
    Settings::instance().remove(kRecentFilesKey);
    Settings::instance().sync();
}

void VantrelAppDelegate::noteRecentFile(const std::string& path) {
    std::error_code ec;
    // The entry is the absolute, lexically normalised path, so "./a.vtd" and "/home/u/a.vtd" from
    // folder /home/u give the same entry; if the absolute path fails, the path is used as given.
    fs::path absolute = fs::absolute(path, ec);
    const std::string entry = ec ? path : absolute.lexically_normal().string();
    Settings& prefs = Settings::instance();
    auto list = prefs.getStringList(kRecentFilesKey);
    // Any earlier copy goes, the entry moves to the front, and the list is cut to
    // kRecentFilesKept: a full list of 10 with a new entry grows to 11 and drops its oldest.
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
    list.insert(list.begin(), entry);
    if (list.size() > kRecentFilesKept) list.resize(kRecentFilesKept);
    prefs.setStringList(kRecentFilesKey, list);
    prefs.sync();
}

void VantrelAppDelegate::setWindowTitle(const std::string& title) {
    // Kept for windowTitle() and passed to Ui::instance() directly, never through a busy scope.
    m_windowTitle = title;
    Ui::instance().setWindowTitle(title);
}

// A plain alert with one OK button, through Ui::instance(); every caller uses it outside its busy
// scopes.
void VantrelAppDelegate::showProblem(const std::string& message, const std::string& text) {
    Alert alert;
    alert.message = message;
    alert.informativeText = text;
    alert.defaultButton = "OK";
    Ui::instance().runAlert(alert);
}

} // namespace vantrel
