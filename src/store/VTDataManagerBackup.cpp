// Backups: gzip of a Windows-format copy of the data file; automatic backups and whole-file savepoints.
#include "Gzip.h"
#include "VTDataManager.h"
#include "platform/Clock.h"
#include "platform/FileServices.h"
#include "platform/FileUtil.h"
#include "platform/Log.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vantrel {

namespace {

constexpr size_t kAutoBackupsKept = 20;
constexpr double kWeeklyBackupInterval = 604800.0;

Date fileModificationDate(const fs::path& p) {
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    if (ec) return Date{0};
    const auto sys = std::chrono::file_clock::to_sys(t);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(sys.time_since_epoch()).count();
    return Date{static_cast<double>(us) / 1e6};
}

// The backups of the folder: temporary files of runs in progress (or killed) are none.
std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && !TempFile::isTempName(it->path().filename().string()))
            out.push_back(it->path());
    return out;
}

std::string localTimeStamp(Date d) {
    const auto t = static_cast<std::time_t>(d.secondsSince1970);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H%M", &tm);
    return buf;
}

} // namespace

namespace {

std::uint64_t& maxRestoreBytes() {
    static std::uint64_t limit = kMaxInflatedBytes;
    return limit;
}

bool fail(std::string* error, const std::string& what) {
    Log::error(what);
    if (error) *error = what;
    return false;
}

fs::path folderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// A backup or copy must never be written over the data file (by any of its names) or into a folder's
// place: checked before anything is touched.
bool mayWriteCopyTo(const fs::path& target, const fs::path& dataFile, std::string* error) {
    std::error_code ec;
    if (fs::is_directory(target, ec)) return fail(error, target.string() + " is a folder, not a file name");
    if (fs::exists(target, ec) && fs::equivalent(target, dataFile, ec))
        return fail(error, "A copy cannot be written over the data file itself (" + target.string() + ")");
    if (!fs::is_directory(folderOf(target), ec))
        return fail(error, "The folder " + folderOf(target).string() + " does not exist");
    return true;
}

// The data file through SQLite's backup interface: a consistent copy even while another program writes,
// and never a copy of a half-finished transaction.
bool copyDatabase(const std::string& from, SqlConnection& to, std::string* error) {
    SqlConnection source(from);
    source.setBusyTimeoutMs(5000);
    if (!source.open(false)) return fail(error, "Cannot open " + from);
    sqlite3_backup* backup = sqlite3_backup_init(to.sqliteHandle(), "main", source.sqliteHandle(), "main");
    if (!backup) return fail(error, "Cannot copy the data file: " + to.lastErrorMessage());
    int rc;
    do {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(20);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        return fail(error, "Cannot copy the data file: " + std::string(sqlite3_errstr(rc)));
    return true;
}

// Leftover temporary files must not be read as data: no journal for files only this process writes.
void withoutJournal(SqlConnection& db) {
    if (auto rs = db.executeQuery("PRAGMA journal_mode=OFF")) rs->next();
    db.executeUpdate("PRAGMA synchronous=OFF");
}

mode_t fileMode(const fs::path& path, mode_t fallback) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : fallback;
}

} // namespace

void VTDataManager::setMaxRestoreBytes(std::uint64_t bytes) {
    maxRestoreBytes() = bytes ? bytes : kMaxInflatedBytes;
}

bool VTDataManager::writeWindowsCopy(TempFile& copy, std::string* error) {
    SqlConnection db(copy.path().string());
    if (!db.open(false)) return fail(error, "Could not open converted db.");
    withoutJournal(db);
    if (!copyDatabase(m_databasePath, db, error)) return false;
    withoutJournal(db);
    // A file still in the Windows format already holds local time text; converting that again would
    // shift every time by the UTC offset.
    std::vector<const char*> steps;
    if (!isWindowsFormat(db))
        steps.push_back("UPDATE RecData SET TimeField=datetime(TimeField, \"localtime\")");
    steps.insert(steps.end(), {"UPDATE RecData SET Label='' WHERE Type='BP';",
                               "UPDATE RecData SET ValueField=NULL WHERE Type='Note';", "VACUUM"});
    for (const char* sql : steps)
        if (!db.executeUpdate(sql))
            return fail(error, "Could not convert the copy: " + db.lastErrorMessage());
    return db.close() || fail(error, "Could not close the converted copy");
}

bool VTDataManager::saveAsWindowsFile(const std::string& path, std::string* error) {
    if (!mayWriteCopyTo(path, m_databasePath, error)) return false;
    TempFile copy(folderOf(path), error);
    if (!copy.valid() || !writeWindowsCopy(copy, error)) return false;
    ::fchmod(copy.fd(), fileMode(m_databasePath, 0600));
    return copy.commitTo(path, error);
}

bool VTDataManager::saveBackup(const std::string& path, std::string* error) {
    if (!mayWriteCopyTo(path, m_databasePath, error)) {
        Log::error("Error saving backup file");
        return false;
    }
    closeConnection();
    bool ok = false;
    {
        // Both stages live under temporary names in the target folder: an existing backup of the same
        // name is replaced only by a complete new one, and a kill leaves nothing that looks like one.
        TempFile plain(folderOf(path), error);
        if (!plain.valid() || !writeWindowsCopy(plain, error)) {
            Log::error("Error saving backup file");
        } else {
            TempFile packed(folderOf(path), error);
            ok = packed.valid() && gzipCompressFile(plain.path(), packed.fd(), error) &&
                 packed.commitTo(path, error);
            if (!ok) Log::error("Error compressing backup file");
        }
    }
    if (!openConnection()) Log::error("Could not open db.");
    return ok;
}

bool VTDataManager::restoreBackup(const std::string& path, std::string* error) {
    closeConnection();
    const bool ok = placeRestoredFile(path, error);
    if (!openConnection()) {
        Log::error("Could not open db.");
        return false;
    }
    if (ok) {
        dropCategoryCache();
        m_fileProblem = inspectFile(*m_db);
    }
    return ok;
}

// The backup is unpacked, checked, upgraded and converted in a file of its own beside the data file,
// which then replaces the data file in one rename: a failure or a crash at any point leaves either the
// old data or the whole restored data, never a half-converted or foreign file.
bool VTDataManager::placeRestoredFile(const std::string& path, std::string* error) {
    // Through a symbolic link, the link stays and its target gets the data.
    std::error_code ec;
    const fs::path data = fs::weakly_canonical(m_databasePath, ec);
    if (ec) return fail(error, "Cannot find the data file " + m_databasePath + ": " + ec.message());
    TempFile staging(folderOf(data), error);
    if (!staging.valid()) return false;
    std::string why;
    if (!gzipDecompressFile(path, staging.fd(), maxRestoreBytes(), &why))
        return fail(error, "Cannot restore " + path + ": " + why);
    char header[16] = {};
    if (::pread(staging.fd(), header, sizeof header, 0) != sizeof header ||
        std::memcmp(header, "SQLite format 3", 16) != 0)
        return fail(error, "Cannot restore " + path + ": it is not a Vantrel backup (no data file inside)");
    {
        SqlConnection db(staging.path().string());
        if (!db.open(false)) return fail(error, "Cannot open the restored data");
        withoutJournal(db);
        if (auto problem = inspectFile(db)) {
            const bool damaged = db.lastErrorCode() == SQLITE_CORRUPT || db.lastErrorCode() == SQLITE_NOTADB;
            return fail(error,
                        "Cannot restore " + path + ": " +
                            (damaged ? "the data inside is damaged or cut short (" + problem->message + ")"
                                     : problem->message));
        }
        const auto integrity = db.stringForQuery("PRAGMA integrity_check");
        if (integrity != "ok")
            return fail(error, "Cannot restore " + path + ": the data inside is damaged (" +
                                   integrity.value_or(db.lastErrorMessage()) + ")");
        const std::int64_t expected =
            db.longForQuery("PRAGMA page_count") * db.longForQuery("PRAGMA page_size");
        if (expected != static_cast<std::int64_t>(fs::file_size(staging.path(), ec)))
            return fail(error, "Cannot restore " + path + ": the data inside is cut short or padded");
        updateDatabaseIfNeeded(db);
        // Backups hold the Windows format; converting a file that is already in ours would shift every
        // time by the local UTC offset, so only a file in the Windows format is converted.
        if (isWindowsFormat(db) && !convertFromWindows(db))
            return fail(error, "Cannot convert the restored data: " + db.lastErrorMessage());
        if (!db.close()) return fail(error, "Cannot close the restored data");
    }
    ::fchmod(staging.fd(), fileMode(data, 0600));
    return staging.commitTo(data, error);
}

std::string VTDataManager::autoBackupDir() {
    const fs::path data = FileServices::instance().userDataDir();
    std::error_code ec;
    fs::create_directories(data, ec);
    if (ec) Log::errorf("Unable to find or create application support directory:\n{}", ec.message());
    const fs::path dir = data / "backups";
    fs::create_directories(dir, ec);
    if (ec) Log::errorf("Unable to create the backup folder {}: {}", dir.string(), ec.message());
    // Backups hold the user's health data: only the user may read them.
    if (!setFolderMode(dir, 0700)) Log::errorf("Unable to make the backup folder private: {}", dir.string());
    return dir.string();
}

std::string VTDataManager::savepointPath(const std::string& name) {
    return (fs::path(autoBackupDir()) / (name + "_savepoint")).string();
}

bool VTDataManager::autoBackupWithName(const std::string& reason, std::string* error) {
    const std::string stem = reason + " " + localTimeStamp(Clock::instance().now());
    const fs::path dir = autoBackupDir();
    // Two backups in the same minute must not overwrite each other: the first may be the only copy
    // of the data before a restore.
    fs::path target = dir / (stem + ".vtb");
    std::error_code ec;
    for (int n = 2; fs::exists(target, ec); ++n)
        target = dir / (stem + " " + std::to_string(n) + ".vtb");
    const std::string path = target.string();
    Log::infof("Saving auto backup {}", path);
    const bool ok = saveBackup(path, error);
    manageAutoBackups();
    return ok;
}

void VTDataManager::manageAutoBackups() {
    const fs::path dir = autoBackupDir();
    removeAbandonedTempFiles(dir);
    auto files = filesIn(dir);
    if (files.size() <= kAutoBackupsKept) return;
    std::vector<std::pair<Date, fs::path>> dated;
    for (auto& f : files)
        dated.emplace_back(fileModificationDate(f), f);
    std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = kAutoBackupsKept; i < dated.size(); ++i) {
        Log::infof("Removing old autobackup: {}", dated[i].second.string());
        removeFileQuietly(dated[i].second);
    }
}

void VTDataManager::doAutoBackupIfNeeded() {
    Date latest{0};
    for (const auto& f : filesIn(autoBackupDir()))
        latest = std::max(latest, fileModificationDate(f));
    if (Clock::instance().now().secondsSince(latest) > kWeeklyBackupInterval)
        autoBackupWithName(fileBaseName() + " autobackup");
}

void VTDataManager::createSavepoint(const std::string& name) {
    saveBackup(savepointPath(name));
}

void VTDataManager::commitSavepoint(const std::string& name) {
    removeFileQuietly(savepointPath(name));
}

void VTDataManager::rollbackSavepoint(const std::string& name) {
    restoreBackup(savepointPath(name));
}

} // namespace vantrel
