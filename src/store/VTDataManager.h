#pragma once

#include "VTCategory.h"
#include "VTFoodItem.h"
#include "VTMealRecord.h"
#include "VTRecord.h"
#include "platform/Date.h"
#include "platform/Settings.h"
#include "sql/SqlConnection.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

class VTCategory;
class TempFile;

// One open data file: its connection, the schema upgrade and format checks, backups, unit conversions,
// and (in the files named VTDataManager*.cpp) records, meal lines, categories, foods and statistics.
//
// Transactions: every operation is all or nothing (SqlTransaction). Data-loading mode makes all work
// between setDataLoadingMode(true) and setDataLoadingMode(false) one exclusive transaction, inside which
// each operation is a savepoint of its own. Write operations give false when nothing was written; the
// reason is then in lastFailure(), and checkForErrors() shows it.
class VTDataManager : public std::enable_shared_from_this<VTDataManager> {
public:
    // Creation. initWithFile gives null when the file cannot be opened (a missing file is not created
    // unless asked); a failed copy of the default data file throws NamedFailure. A file that is not a
    // data file, or that holds triggers or views, is opened but never written: fileProblem() says why,
    // and getFileFormatErrors() gives that text.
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
    struct FileProblem {
        enum class Kind { InUse, NotDataFile, Hostile };
        Kind kind;
        std::string message;
    };
    // Why a file must not be used as a data file: another program holds it locked, it lacks the data
    // tables, or it holds triggers or views (which would run on our writes). Reads only.
    static std::optional<FileProblem> inspectFile(SqlConnection& db);
    const std::optional<FileProblem>& fileProblem() const { return m_fileProblem; }

    void createDatabaseIfNeeded();
    void updateDatabaseIfNeeded();
    static void updateDatabaseIfNeeded(SqlConnection& db);
    std::optional<std::string> getFileFormatErrors();
    bool isWindowsFormat();
    static bool isWindowsFormat(SqlConnection& db);
    bool convertFromWindows();
    static bool convertFromWindows(SqlConnection& db); // false when a statement failed (nothing changed)
    // Writes a whole Windows-format copy to the path, or nothing; never over the data file itself.
    bool saveAsWindowsFile(const std::string& path, std::string* error = nullptr);
    // Shows the last failure (or the connection's last error), if any, in the "Database Error" alert,
    // on the main thread.
    void checkForErrors();
    bool setDataLoadingMode(bool on);
    // Ends data-loading mode by rolling back everything written in it; false when the rollback failed.
    bool abandonDataLoading();
    bool dataLoadingMode() const { return m_dataLoadingMode; }

    struct StoreFailure {
        int code = 0; // the SQLite result code
        std::string message;
        bool isBusy() const;     // another program held the file locked past the wait
        bool isReadOnly() const; // the file (or its folder) cannot be written
    };
    // Why the last operation failed; cleared when another operation begins.
    const std::optional<StoreFailure>& lastFailure() const { return m_lastFailure; }
    // True when the file can be written now (not read-only, not locked by another program).
    bool canWrite();

    // --- Settings and units ------------------------------------------------------------------------
    // Registers every settings default that the store does not hold yet.
    static void setDefaultPrefs();
    static void setDefaultPrefs(Settings& prefs);
    bool changeGlucToMGDL();
    bool changeGlucToMMOL();
    bool changeWeightToLB();
    bool changeWeightToKG();

    // --- Backups -----------------------------------------------------------------------------------
    // A backup appears whole at the path or not at all (an old file there survives a failure); the data
    // file itself and folders are refused. `error` says why a backup or restore failed.
    bool saveBackup(const std::string& path, std::string* error = nullptr);
    // Replaces the data (through a symbolic link, keeping the file's mode) only with a backup that
    // unpacks to an intact data file without triggers or views.
    bool restoreBackup(const std::string& path, std::string* error = nullptr);
    // The private (0700) automatic backup folder, created when missing.
    static std::string autoBackupDir();
    bool autoBackupWithName(const std::string& reason, std::string* error = nullptr);
    // The largest data file a restore unpacks (tests lower it); 0 restores the default.
    static void setMaxRestoreBytes(std::uint64_t bytes);
    void manageAutoBackups();
    void doAutoBackupIfNeeded();
    void createSavepoint(const std::string& name);
    void commitSavepoint(const std::string& name);
    void rollbackSavepoint(const std::string& name);
    static std::string savepointPath(const std::string& name);

    // Criteria are SQL conditions used as given: the record filter and the food list build them. Any text
    // from users or files goes into `args`, bound to the criteria's '?' parameters, never into the
    // criteria text itself (see SqlCriteria.h).

    // --- Records (VTDataManagerRecords.cpp) ----------------------------------------------------------
    // Oldest first. Rows of an unknown type are skipped (logged); meal lines load on first use.
    std::vector<VTRecordPtr> loadRecords(const std::optional<std::string>& criteria = std::nullopt,
                                         const SqlArgs& args = {});
    // Appends the meal's stored lines to its foods.
    void loadMealDetails(VTMealRecord& meal);
    std::vector<VTFoodItemPtr> mealLinesForRecord(int recID);
    // The lines of every meal of the list that has not read them yet, in one query (for reports).
    void loadMealDetailsForRecords(const std::vector<VTRecordPtr>& records);
    // Inserts (recID 0: the record gets the next negative ID) or updates the record and its meal lines.
    // A record without label or time, or a blood pressure that does not fit the packed value, is
    // refused before anything is written. False when it was not (fully) written.
    bool saveRecord(VTRecord& record);
    // Inserts new records (recID 0) in list order, as saveRecord would one by one (IDs descending in
    // list order, meal lines with them), but as one all-or-nothing step: in data-loading mode one
    // savepoint for the whole batch, each statement prepared once. False when any record was refused
    // or not written; then none is stored, every recID is 0 again and `failedAt` (when given) holds the
    // position of the record that failed (the batch's size when the commit failed).
    bool saveNewRecords(const std::vector<VTRecordPtr>& records, std::size_t* failedAt = nullptr);
    bool deleteRecord(const VTRecord& record);
    bool saveModtimeAndSourceForRecord(const VTRecord& record);
    int getNewRecID();
    int getNewMealID();
    bool purgePriorTo(Date date);
    bool purgeRecordsTable();

    // --- Categories ------------------------------------------------------------------------------------
    // The cached list in SortOrder order; the same list until it is replaced or dropped.
    std::vector<std::shared_ptr<VTCategory>>& categoryList();
    // Makes the list the cache and rewrites the table from it, numbering SortOrder 0, 1, ...
    bool setCategoryList(std::vector<std::shared_ptr<VTCategory>> list);
    int findNewCatID();
    std::optional<std::string> categoryNameForID(int catID);
    // Exact, case-sensitive match; a missing name becomes a new category in second place.
    int categoryIDForName(const std::string& name);
    bool moveRecordsInCategory(int fromCatID, int toCatID);
    // Deletes the category row and files its records under 0; the cached list is left to the caller.
    bool deleteCategory(int catID);
    // Names logged in the last 60 days plus the default name, sorted without regard to case.
    std::vector<std::string> medList();
    std::vector<std::string> exerciseList();
    const std::optional<Date>& lastEntryAt() const { return m_lastEntryAt; }
    void setLastEntryAt(std::optional<Date> d) { m_lastEntryAt = d; }
    const std::optional<Date>& lastEntryTime() const { return m_lastEntryTime; }
    void setLastEntryTime(std::optional<Date> d) { m_lastEntryTime = d; }
    int lastCatID() const { return m_lastCatID; }
    void setLastCatID(int id) { m_lastCatID = id; }

    // --- Foods (VTDataManagerFoods.cpp) ----------------------------------------------------------------
    // The criteria may end in its own ORDER BY / LIMIT.
    std::vector<VTFoodItemPtr> loadFoods(const std::string& criteria, const SqlArgs& args = {});
    // Inserts (recID 0: the item gets the next negative ID) or updates.
    bool saveFood(VTFoodItem& item);
    // Deletes the item; a group first loses its members, at every depth.
    bool deleteFood(const VTFoodItem& item);
    bool saveModtimeAndSourceForFood(const VTFoodItem& item);
    // Keeps the first of every run of rows with the same name (case-sensitive) and parent.
    bool removeDuplicateFoods();
    int getNewFoodID();
    int getNewFoodChildCat();
    // The number in dest of the group that holds the item here; 0 when dest has no counterpart.
    int getRemappedParentCat(const VTFoodItem& item, VTDataManager& destDM);
    bool purgeFoodsTable();
    // Stores copies of the lines as a new saved meal named `name`; gives the new group (null when it
    // could not be stored).
    VTFoodItemPtr saveMeal(const std::vector<VTFoodItemPtr>& lines, const std::string& name);
    // True when the item is a member of a saved meal.
    bool isMealFood(const VTFoodItem& item);
    // Nutrient totals (times servings) of the meal lines of the records matching the criteria
    // (all meals when none).
    VTFoodItemPtr getFoodTotalsWithCriteria(const std::optional<std::string>& criteria = std::nullopt,
                                            const SqlArgs& args = {});

    // --- Statistics and category guessing (VTDataManagerStats.cpp) -----------------------------------
    struct GlucoseStats {
        double min = 0, max = 0, avg = 0;
        int count = 0, lowcount = 0, targetcount = 0, highcount = 0;
    };
    struct WeightSeries {
        std::vector<double> weights; // the day's average
        std::vector<Date> dates;     // the day's earliest time
    };
    // The category whose records of the same type (two or more in the last 14 days) lie closest to
    // now by hour of day; 0 when none qualifies.
    void guessCatIDForRecord(VTRecord& record);
    // The same around the record's own time, over the 30 days before it and everything after.
    void guessCatIDForOldRecord(VTRecord& record);
    // Ranges are from (inclusive) to (exclusive).
    double getAverageGlucoseFromDate(Date from, Date to);
    double getLastWeight();
    WeightSeries getWeightsFromDate(Date from, Date to);
    GlucoseStats getGlucoseStatsForCatID(int catID, Date from, Date to);
    std::map<std::string, double> getMedTotalsFromDate(Date from, Date to);

    // --- Summary for the command line (VTDataManagerSummary.cpp) -------------------------------------
    struct FileSummary {
        int records = 0, mealLines = 0, foods = 0, categories = 0;
    };
    // The sizes of the data tables, read at one moment; none when they cannot be read.
    std::optional<FileSummary> fileSummary();
    // How many records of the type (a type string: "Glucose", "Weight", ...) lie in the range, from
    // inclusive to exclusive; none when they cannot be counted.
    std::optional<int> countRecords(const std::string& type, Date from, Date to);

private:
    explicit VTDataManager(std::string path);

    bool openConnection();
    void closeConnection();
    void dropCategoryCache();
    // Runs `body` as one all-or-nothing transaction (a savepoint in data-loading mode); false, with the
    // failure kept for lastFailure(), when it could not begin, `body` gave false, or the commit failed.
    bool inTransaction(const char* what, const std::function<bool()>& body);
    void noteFailure(const char* what);
    bool refuseWrites(const char* what);
    bool runUnitConversion(const char* sql);
    // The data file's name without folder and extension.
    std::string fileBaseName() const;
    bool placeRestoredFile(const std::string& backupPath, std::string* error);
    bool writeWindowsCopy(TempFile& copy, std::string* error);

    std::string m_databasePath;
    std::unique_ptr<SqlConnection> m_db;
    Settings* m_prefs;
    bool m_dataLoadingMode = false;
    std::optional<FileProblem> m_fileProblem;
    std::optional<StoreFailure> m_lastFailure;
    int m_operationDepth = 0; // operations running inside one another
    bool m_failureShown = false;

    // Record side state (category cache and the last-entry memory).
    std::optional<std::vector<std::shared_ptr<VTCategory>>> m_categoryList;
    std::optional<Date> m_lastEntryAt;
    std::optional<Date> m_lastEntryTime;
    int m_lastCatID = 0;
};

} // namespace vantrel
