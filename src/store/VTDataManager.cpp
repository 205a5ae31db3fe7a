#include "VTDataManager.h"

#include "platform/FileServices.h"
#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "platform/NamedFailure.h"
#include "platform/Ui.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace vantrel {

namespace {
constexpr int kBusyRetryLimit = 50;
constexpr const char* kProbeQuery = "SELECT modtime FROM RecData LIMIT 1";
} // namespace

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
    dm->updateDatabaseIfNeeded();
    return dm;
}

bool VTDataManager::openConnection() {
    auto conn = SqlConnection::databaseWithPath(m_databasePath);
    if (!conn->open()) return false;
    conn->setBusyRetryTimeout(kBusyRetryLimit);
    m_db = std::move(conn);
    return true;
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

std::string VTDataManager::fileBaseName() const {
    return fs::path(m_databasePath).stem().string();
}

void VTDataManager::beginOperation() {
    m_db->beginTransaction();
}

void VTDataManager::endOperation() {
    if (!m_dataLoadingMode) m_db->commit();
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
    if (!db.hadError()) return;
    Log::info("Updating DB");
    db.beginTransaction();
    for (const char* sql :
         {"ALTER TABLE RecData ADD COLUMN modtime DATETIME",
          "CREATE INDEX RecData_modtime ON RecData (modtime)",
          "ALTER TABLE Foods ADD COLUMN modtime DATETIME", "CREATE INDEX Foods_modtime ON Foods (modtime)",
          "ALTER TABLE RecData ADD COLUMN source VARCHAR(255)",
          "CREATE INDEX RecData_source ON RecData (source)",
          "ALTER TABLE Foods ADD COLUMN source VARCHAR(255)", "CREATE INDEX Foods_source ON Foods (source)"})
        db.executeUpdate(sql);
    db.commit();
}

std::optional<std::string> VTDataManager::getFileFormatErrors() {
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

void VTDataManager::convertFromWindows() {
    convertFromWindows(*m_db);
}

bool VTDataManager::convertFromWindows(SqlConnection& db) {
    Log::info("Converting windows file");
    bool ok = db.executeUpdate("UPDATE RecData SET TimeField=julianday(TimeField, \"utc\")");
    ok = db.executeUpdate("DELETE FROM RecData WHERE AttribDelete=1") && ok;
    ok = db.executeUpdate("DELETE FROM Foods WHERE AttribDelete=1") && ok;
    return ok;
}

bool VTDataManager::saveAsWindowsFile(const std::string& path) {
    // Deleting "the old copy" must never delete the data file itself.
    std::error_code ec;
    if (fs::equivalent(path, m_databasePath, ec)) {
        Log::errorf("Refusing to write a Windows copy over the data file itself: {}", path);
        return false;
    }
    removeFileQuietly(path);
    std::string error;
    if (!copyFile(m_databasePath, path, &error)) {
        Log::errorf("Failed to copy database when converting format. Error: {}.", error);
        return false;
    }
    SqlConnection copy(path);
    if (!copy.open()) {
        Log::error("Could not open converted db.");
        return false;
    }
    bool ok = true;
    // A file still in the Windows format already holds local time text; converting that again would
    // shift every time by the UTC offset.
    const bool alreadyWindows = isWindowsFormat(copy);
    std::vector<const char*> steps;
    if (!alreadyWindows) steps.push_back("UPDATE RecData SET TimeField=datetime(TimeField, \"localtime\")");
    steps.insert(steps.end(), {"UPDATE RecData SET Label='' WHERE Type='BP';",
                               "UPDATE RecData SET ValueField=NULL WHERE Type='Note';", "VACUUM"});
    for (const char* sql : steps)
        if (!copy.executeUpdate(sql)) {
            ok = false;
            Log::errorf("Could not convert the copy at {}: {}", path, copy.lastErrorMessage());
        }
    copy.close();
    // A copy that could not be converted (full disk, say) is no Windows file: report the failure.
    return ok;
}

void VTDataManager::checkForErrors() {
    if (!m_db->hadError()) return;
    const int code = m_db->lastErrorCode();
    const std::string message = m_db->lastErrorMessage();
    Log::errorf("Database error {}: {}", code, message);
    Alert alert;
    alert.message = "Database Error";
    alert.informativeText = fmt::format(
        "Please report this information to our support staff:\n\nError code {}\nDetails:{}", code, message);
    alert.defaultButton = "Proceed";
    Ui::instance().runAlert(alert);
}

void VTDataManager::setDataLoadingMode(bool on) {
    m_dataLoadingMode = on;
    if (on)
        m_db->beginTransaction();
    else if (m_db->inTransaction())
        m_db->commit(); // a caller that rolled back has nothing left to commit
}

} // namespace vantrel
