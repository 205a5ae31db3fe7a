#include "VTDataManager.h"

#include "UnitSwitch.h"
#include "platform/FileServices.h"
#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NamedFailure.h"
#include "platform/Ui.h"
#include "sql/SqlTransaction.h"

#include <cctype>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vantrel {

namespace {
constexpr int kBusyRetryLimit = 50;
// Another program writing the same file (a second window, the command line) is waited for this long.
constexpr int kBusyTimeoutMs = 5000;
constexpr const char* kProbeQuery = "SELECT modtime FROM RecData LIMIT 1";

// The tables of a data file, and the record columns every reader and writer relies on. modtime and
// source may be missing: the upgrade adds them.
constexpr const char* kDataTables[] = {"RecData", "Meals", "Foods", "Categories"};
constexpr const char* kRecordColumns[] = {"RecID",     "NoteField", "CatID",     "Label",
                                          "TimeField", "Type",      "ValueField"};

bool isBusyCode(int code) {
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

std::string inUseMessage() {
    return "The data file is in use by another program. Close that program, or try again in a moment.";
}
} // namespace

bool VTDataManager::StoreFailure::isBusy() const {
    return isBusyCode(code);
}

bool VTDataManager::StoreFailure::isReadOnly() const {
    return code == SQLITE_READONLY || code == SQLITE_PERM || code == SQLITE_CANTOPEN;
}

VTDataManager::VTDataManager(std::string path)
    : m_databasePath(std::move(path))
    , m_prefs(&Settings::instance()) {}

VTDataManager::~VTDataManager() {
    closeConnection();
}

std::shared_ptr<VTDataManager> VTDataManager::init() {
    return initWithFile(defaultDatabasePath(), true);
}

std::string VTDataManager::defaultDatabasePath() {
    return (FileServices::instance().documentsDir() / "VantrelData.vtd").string();
}

std::shared_ptr<VTDataManager> VTDataManager::initWithFile(const std::string& path, bool createIfNeeded) {
    std::shared_ptr<VTDataManager> dm(new VTDataManager(path));
    if (createIfNeeded) dm->createDatabaseIfNeeded();
    if (!dm->openConnection()) {
        Log::error("Could not open db.");
        return nullptr;
    }
    // Nothing is written to a file that is not a data file, or that would run code of its own on our
    // writes: the upgrade waits until the file has passed the checks.
    dm->m_fileProblem = inspectFile(*dm->m_db);
    if (!dm->m_fileProblem) {
        dm->updateDatabaseIfNeeded();
        recoverInterruptedUnitSwitch(*dm, dm->prefs());
    }
    return dm;
}

bool VTDataManager::openConnection() {
    auto conn = SqlConnection::databaseWithPath(m_databasePath);
    conn->setBusyTimeoutMs(kBusyTimeoutMs);
    // A missing file is never created here: opening a wrong path must not leave an empty file behind.
    if (!conn->open(false)) return false;
    conn->setBusyRetryTimeout(kBusyRetryLimit);
    m_db = std::move(conn);
    return true;
}

std::optional<VTDataManager::FileProblem> VTDataManager::inspectFile(SqlConnection& db) {
    std::map<std::string, std::string> objects; // name -> type
    {
        auto rs = db.executeQuery("SELECT type, name FROM sqlite_master");
        while (rs && rs->next())
            objects[rs->stringForColumnIndex(1).value_or("")] = rs->stringForColumnIndex(0).value_or("");
        if (!rs || db.hadError()) {
            const int code = db.lastErrorCode();
            if (isBusyCode(code)) return FileProblem{FileProblem::Kind::InUse, inUseMessage()};
            return FileProblem{FileProblem::Kind::NotDataFile,
                               fmt::format("{} (error code {})", db.lastErrorMessage(), code)};
        }
    }
    for (const auto& [name, type] : objects)
        if (type == "trigger" || type == "view")
            return FileProblem{
                FileProblem::Kind::Hostile,
                fmt::format("The file holds a {} named \"{}\", which a Vantrel data file never "
                            "has; it was not opened, and nothing in it was run.",
                            type, name)};
    for (const char* table : kDataTables) {
        auto it = objects.find(table);
        if (it == objects.end() || it->second != "table")
            return FileProblem{FileProblem::Kind::NotDataFile,
                               fmt::format("no such table: {} (error code {})", table, SQLITE_ERROR)};
    }
    std::set<std::string> columns;
    if (auto rs = db.executeQuery("SELECT lower(name) FROM pragma_table_info('RecData')"))
        while (rs->next())
            columns.insert(rs->stringForColumnIndex(0).value_or(""));
    for (const char* column : kRecordColumns) {
        std::string lowered(column);
        for (auto& ch : lowered)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (!columns.count(lowered))
            return FileProblem{
                FileProblem::Kind::NotDataFile,
                fmt::format("no such column: RecData.{} (error code {})", column, SQLITE_ERROR)};
    }
    return std::nullopt;
}

void VTDataManager::closeConnection() {
    if (m_db) m_db->close();
}

void VTDataManager::dropCategoryCache() {
    m_categoryList.reset();
}

void VTDataManager::refresh() {
    closeConnection();
    dropCategoryCache();
    if (!openConnection()) Log::error("Could not open db.");
}

void VTDataManager::noteFailure(const char* what) {
    StoreFailure failure{m_db->lastErrorCode(), m_db->lastErrorMessage()};
    // An operation inside this one failed first and said why; its rollback has cleared the error since.
    if (failure.code == SQLITE_OK && m_lastFailure) return;
    if (failure.code == SQLITE_OK) {
        // The statement that failed was refused before SQLite saw it (bind count, a closed file).
        failure.code = SQLITE_ERROR;
        failure.message = "the operation could not be completed";
    }
    Log::errorf("{} failed: {} ({})", what, failure.message, failure.code);
    m_lastFailure = std::move(failure);
    m_failureShown = false;
}

bool VTDataManager::refuseWrites(const char* what) {
    if (!m_fileProblem) return false;
    Log::errorf("{} refused: {}", what, m_fileProblem->message);
    m_lastFailure =
        StoreFailure{m_fileProblem->kind == FileProblem::Kind::InUse ? SQLITE_BUSY : SQLITE_NOTADB,
                     m_fileProblem->message};
    m_failureShown = false;
    return true;
}

bool VTDataManager::inTransaction(const char* what, const std::function<bool()>& body) {
    if (refuseWrites(what)) return false;
    if (m_operationDepth == 0) m_lastFailure.reset();
    struct Depth {
        int& depth;
        explicit Depth(int& d)
            : depth(d) {
            ++depth;
        }
        ~Depth() { --depth; }
    } depth(m_operationDepth);
    SqlTransaction tx(*m_db);
    if (!tx.began()) {
        noteFailure(what);
        return false;
    }
    if (!body()) {
        noteFailure(what);
        return false; // rolled back by tx
    }
    if (!tx.commit()) {
        noteFailure(what);
        return false;
    }
    return true;
}

bool VTDataManager::canWrite() {
    if (m_fileProblem || ::access(m_databasePath.c_str(), W_OK) != 0) return false;
    // A write lock proves it: read-only media, a read-only folder (no journal) or another writer.
    if (m_db->inTransaction()) return true;
    if (!m_db->executeUpdate("BEGIN IMMEDIATE TRANSACTION;")) return false;
    m_db->executeUpdate("ROLLBACK TRANSACTION;");
    return true;
}

std::string VTDataManager::fileBaseName() const {
    return fs::path(m_databasePath).stem().string();
}

void VTDataManager::createDatabaseIfNeeded() {
    std::error_code ec;
    if (fs::exists(m_databasePath, ec)) return;
    const fs::path source = FileServices::instance().resourcePath("default.vtd");
    const fs::path target(m_databasePath);
    // The documents folder of a new account may not exist yet.
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    std::string error;
    if (!copyFile(source, target, &error))
        throw NamedFailure("Internal inconsistency",
                           "Failed to copy default database. Error: " + error + ".");
}

void VTDataManager::updateDatabaseIfNeeded() {
    updateDatabaseIfNeeded(*m_db);
}

void VTDataManager::updateDatabaseIfNeeded(SqlConnection& db) {
    db.stringForQuery(kProbeQuery);
    // Only a missing column calls for the upgrade; a locked file is not an old one.
    if (!db.hadError() || isBusyCode(db.lastErrorCode())) return;
    Log::info("Updating DB");
    SqlTransaction tx(db);
    if (!tx.began()) return;
    // Each step may fail because its column or index is there already; the others still run.
    for (const char* sql :
         {"ALTER TABLE RecData ADD COLUMN modtime DATETIME",
          "CREATE INDEX RecData_modtime ON RecData (modtime)",
          "ALTER TABLE Foods ADD COLUMN modtime DATETIME", "CREATE INDEX Foods_modtime ON Foods (modtime)",
          "ALTER TABLE RecData ADD COLUMN source VARCHAR(255)",
          "CREATE INDEX RecData_source ON RecData (source)",
          "ALTER TABLE Foods ADD COLUMN source VARCHAR(255)", "CREATE INDEX Foods_source ON Foods (source)"})
        db.executeUpdate(sql);
    tx.commit();
}

std::optional<std::string> VTDataManager::getFileFormatErrors() {
    if (m_fileProblem) return m_fileProblem->message;
    m_db->stringForQuery(kProbeQuery);
    if (!m_db->hadError()) return std::nullopt;
    return fmt::format("{} (error code {})", m_db->lastErrorMessage(), m_db->lastErrorCode());
}

bool VTDataManager::isWindowsFormat() {
    return isWindowsFormat(*m_db);
}

bool VTDataManager::isWindowsFormat(SqlConnection& db) {
    if (db.intForQuery("SELECT COUNT(TimeField) FROM RecData") == 0) return false;
    const auto t = db.stringForQuery("SELECT TimeField FROM RecData LIMIT 1").value_or("");
    return t.find('-') != std::string::npos && t.find(' ') != std::string::npos;
}

bool VTDataManager::convertFromWindows() {
    if (refuseWrites("Converting the file")) return false;
    if (convertFromWindows(*m_db)) return true;
    noteFailure("Converting the file");
    return false;
}

bool VTDataManager::convertFromWindows(SqlConnection& db) {
    Log::info("Converting windows file");
    // Half-converted times would be unreadable as either format: all three steps or none.
    SqlTransaction tx(db);
    return tx.began() && db.executeUpdate("UPDATE RecData SET TimeField=julianday(TimeField, \"utc\")") &&
           db.executeUpdate("DELETE FROM RecData WHERE AttribDelete=1") &&
           db.executeUpdate("DELETE FROM Foods WHERE AttribDelete=1") && tx.commit();
}

void VTDataManager::checkForErrors() {
    // Inside another operation: that one reports, once, when it ends.
    if (m_operationDepth > 0) return;
    int code;
    std::string message;
    if (m_lastFailure && !m_failureShown) {
        code = m_lastFailure->code;
        message = m_lastFailure->message;
        m_failureShown = true;
    } else if (m_lastFailure) {
        return;
    } else if (m_db->hadError()) {
        code = m_db->lastErrorCode();
        message = m_db->lastErrorMessage();
    } else {
        return;
    }
    Log::errorf("Database error {}: {}", code, message);
    Alert alert;
    alert.message = "Database Error";
    alert.informativeText = fmt::format(
        "Please report this information to our support staff:\n\nError code {}\nDetails:{}", code, message);
    alert.defaultButton = "Proceed";
    // Operations may run on a worker thread (the sync); alerts belong to the main thread.
    MainThread::instance().post([alert] { Ui::instance().runAlert(alert); });
}

bool VTDataManager::setDataLoadingMode(bool on) {
    m_dataLoadingMode = on;
    if (on) {
        if (refuseWrites("Data loading")) return false;
        if (m_db->beginTransaction()) return true;
        noteFailure("Data loading");
        return false;
    }
    if (!m_db->inTransaction() || m_db->commit()) return true;
    noteFailure("Data loading");
    m_db->rollback();
    return false;
}

} // namespace vantrel
