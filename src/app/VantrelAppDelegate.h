#pragma once

#include "DataManagerSource.h"
#include "ShellWindow.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

class VTDataManager;

// The application shell without a toolkit: start-up, the one open data file (or none), the view shown,
// the window title, the recent files and the menu commands that act on the whole file. Alerts and file
// panels go through Ui::instance(), the window through ShellWindow. Main thread only.
class VantrelAppDelegate {
public:
    static constexpr const char* kRecentFilesKey = "recentFiles";
    static constexpr std::size_t kRecentFilesKept = 10;
    static constexpr const char* kWelcomeTitle = "Welcome to Vantrel";
    // The first paragraphs are fixed; the last states the terms of use.
    static constexpr const char* kWelcomeText =
        "Thank you for using Vantrel.\n\n"
        "None of the information presented in this program is intended as medical advice.\n\n"
        "Be sure to verify any data yourself and consult with your healthcare professional.\n\n"
        "By clicking Continue you accept the terms of use below: Vantrel is provided as is, without "
        "warranty of any kind, and you use it and the numbers it shows at your own risk.";

    explicit VantrelAppDelegate(ShellWindow* window = nullptr);
    ~VantrelAppDelegate();
    VantrelAppDelegate(const VantrelAppDelegate&) = delete;
    VantrelAppDelegate& operator=(const VantrelAppDelegate&) = delete;

    void setWindow(ShellWindow* window) { m_window = window; }

    // Start-up: defaults, unit flags, the ReloadData observer, the most recent file (or the welcome
    // view) and, on the first run, the welcome alert with the licence. False when the user declined
    // the licence and the application was told to terminate.
    bool applicationDidFinishLaunching();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void reloadData();

    // --- The open data file ---
    std::shared_ptr<VTDataManager> dataManager() const { return m_dataManager; }
    // The one way the open file changes; the previous data manager is released.
    void setDataManager(std::shared_ptr<VTDataManager> dataManager);
    // For the views: asks this delegate each time.
    DataManagerSource dataManagerSource();

    bool switchToFile(const std::string& path, bool createIfNeeded);
    void newDocument();
    void openDocument();
    // A file handed over by the desktop or the command line: "vtd" opens, "vtb" restores.
    bool openFile(const std::string& path);
    void performClose();

    // --- Views ---
    void switchToView(ShellView view);
    void showRecords();
    void showFoods();
    void showReports();
    void showDataTransfer();
    ShellView currentView() const { return m_currentView; }

    // --- Units (after the chooser has stored the new flag; the title names the chosen unit) ---
    void switchBGUnits(const std::string& chosenTitle);
    void switchWeightUnits(const std::string& chosenTitle);
    bool currentlyMGDL() const { return m_currentlyMGDL; }
    bool currentlyLB() const { return m_currentlyLB; }

    // --- Maintenance, backups, import ---
    void purgeOldRecords();
    void removeDuplicateFoods();
    bool openBackup(const std::string& path);
    // The Restore Backup command: an open panel for "vtb" files, then openBackup.
    void restoreBackup();
    void saveBackup();
    void revealAutoBackups();
    void importCSV();

    // --- Recent files (most recent first) ---
    // The files of the setting that still exist, for the Open Recent menu.
    std::vector<std::string> recentFiles() const;
    void clearRecentFiles();

    std::string windowTitle() const { return m_windowTitle; }

private:
    class BusyScope;

    void setWindowTitle(const std::string& title);
    void noteRecentFile(const std::string& path);
    void showProblem(const std::string& message, const std::string& text);

    ShellWindow* m_window;
    std::shared_ptr<VTDataManager> m_dataManager;
    bool m_currentlyMGDL = true;
    bool m_currentlyLB = true;
    std::optional<int> m_reloadObserver;
    ShellView m_currentView = ShellView::Welcome;
    std::string m_windowTitle = "Vantrel";
};

} // namespace vantrel
