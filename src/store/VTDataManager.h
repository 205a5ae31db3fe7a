#pragma once

#include "platform/Date.h"
#include "platform/Settings.h"
#include "sql/SqlConnection.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

class VTCategory;

// One open data file: its connection, the schema upgrade and format checks, backups, unit conversions,
// and (in the files named VTDataManager*.cpp) records, meal lines, categories, foods and statistics.
//
// Transaction convention: an operation begins a transaction (nothing happens when one is open already)
// and commits at its end unless data-loading mode is on; that mode makes all work between
// setDataLoadingMode(true) and setDataLoadingMode(false) one exclusive transaction.
class VTDataManager : public std::enable_shared_from_this<VTDataManager> {
public:
    // Creation. initWithFile gives null when the file cannot be opened; a failed copy of the default
    // data file throws NamedFailure.
    static std::shared_ptr<VTDataManager> init();
    static std::shared_ptr<VTDataManager> initWithFile(const std::string& path, bool createIfNeeded);
    static std::string defaultDatabasePath();
    ~VTDataManager();
    VTDataManager(const VTDataManager&) = delete;
    VTDataManager& operator=(const VTDataManager&) = delete;

    // Closes the connection, drops the cached category list and reopens the same file.
    void refresh();
    const std::string& databasePath() const { return m_databasePath; }
    void setDatabasePath(const std::string& path) { m_databasePath = path; }
    SqlConnection& db() { return *m_db; }
    Settings& prefs() const { return *m_prefs; }

    // --- File format -----------------------------------------------------------------------------
    void createDatabaseIfNeeded();
    void updateDatabaseIfNeeded();
    std::optional<std::string> getFileFormatErrors();
    bool isWindowsFormat();
    static bool isWindowsFormat(SqlConnection& db);
    void convertFromWindows();
    bool saveAsWindowsFile(const std::string& path);
    // Shows the connection's last error, if any, in the "Database Error" alert.
    void checkForErrors();
    void setDataLoadingMode(bool on);
    bool dataLoadingMode() const { return m_dataLoadingMode; }

    // --- Settings and units ------------------------------------------------------------------------
    // Registers every settings default that the store does not hold yet.
    static void setDefaultPrefs();
    static void setDefaultPrefs(Settings& prefs);
    void changeGlucToMGDL();
    void changeGlucToMMOL();
    void changeWeightToLB();
    void changeWeightToKG();

    // --- Backups -----------------------------------------------------------------------------------
    bool saveBackup(const std::string& path);
    bool restoreBackup(const std::string& path);
    static std::string autoBackupDir();
    void autoBackupWithName(const std::string& reason);
    void manageAutoBackups();
    void doAutoBackupIfNeeded();
    void createSavepoint(const std::string& name);
    void commitSavepoint(const std::string& name);
    void rollbackSavepoint(const std::string& name);
    static std::string savepointPath(const std::string& name);

    // --- Records, meal lines, categories, foods, statistics ------------------------------------------
    // (declared below, implemented in VTDataManagerRecords.cpp, VTDataManagerFoods.cpp, VTDataManagerStats.cpp)
    // RECORDS-FOODS-STATS-BEGIN
    // RECORDS-FOODS-STATS-END

private:
    explicit VTDataManager(std::string path);

    bool openConnection();
    void closeConnection();
    void dropCategoryCache();
    // Begins this operation's transaction; ends it by committing unless in data-loading mode.
    void beginOperation();
    void endOperation();
    void runUnitConversion(const char* sql);
    // The data file's name without folder and extension.
    std::string fileBaseName() const;
    bool placeRestoredFile(const std::string& backupPath);

    std::string m_databasePath;
    std::unique_ptr<SqlConnection> m_db;
    Settings* m_prefs;
    bool m_dataLoadingMode = false;

    // Record side state (category cache and the last-entry memory).
    std::optional<std::vector<std::shared_ptr<VTCategory>>> m_categoryList;
    std::optional<Date> m_lastEntryAt;
    std::optional<Date> m_lastEntryTime;
    int m_lastCatID = 0;
};

} // namespace vantrel
