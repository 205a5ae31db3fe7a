// Backups: gzip of a Windows-format copy of the data file; automatic backups and whole-file savepoints.
#include "Gzip.h"
#include "VTDataManager.h"
#include "platform/Clock.h"
#include "platform/FileServices.h"
#include "platform/FileUtil.h"
#include "platform/Log.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace vantrel {

namespace {

constexpr size_t kAutoBackupsKept = 20;
constexpr double kWeeklyBackupInterval = 604800.0;

// SQLite's file header: decompressed bytes without it would turn the data file into garbage.
bool looksLikeSqliteFile(const Bytes& data) {
    static const char kHeader[] = "SQLite format 3";
    return data.size() >= 100 && std::equal(kHeader, kHeader + sizeof kHeader, data.begin());
}

Date fileModificationDate(const fs::path& p) {
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    if (ec) return Date{0};
    const auto sys = std::chrono::file_clock::to_sys(t);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(sys.time_since_epoch()).count();
    return Date{static_cast<double>(us) / 1e6};
}

std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) out.push_back(it->path());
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

bool VTDataManager::saveBackup(const std::string& path) {
    closeConnection();
    bool ok = saveAsWindowsFile(path);
    if (!ok) {
        Log::error("Error saving backup file");
        removeFileQuietly(path);
    } else {
        std::string error;
        auto plain = readFileBytes(path, &error);
        removeFileQuietly(path);
        std::optional<Bytes> packed;
        if (plain) packed = gzipDeflate(*plain);
        if (!packed || !writeFileAtomically(path, *packed, &error)) {
            Log::error("Error compressing backup file");
            if (!error.empty()) Log::error(error);
            removeFileQuietly(path);
            ok = false;
        }
    }
    if (!openConnection()) Log::error("Could not open db.");
    return ok;
}

bool VTDataManager::restoreBackup(const std::string& path) {
    closeConnection();
    const bool ok = placeRestoredFile(path);
    if (!openConnection()) {
        Log::error("Could not open db.");
        return false;
    }
    if (ok) dropCategoryCache();
    return ok;
}

// The backup is unpacked, upgraded and converted in a file of its own beside the data file, which then
// replaces the data file in one rename: a failure or a crash at any point leaves either the old data or
// the whole restored data, never a half-converted file.
bool VTDataManager::placeRestoredFile(const std::string& path) {
    auto packed = readFileBytes(path);
    if (!packed) return false;
    auto plain = gzipInflate(*packed);
    if (!plain) {
        Log::errorf("Not a backup file (no gzip data): {}", path);
        return false;
    }
    if (!looksLikeSqliteFile(*plain)) {
        Log::errorf("Not a backup file (no data file inside): {}", path);
        return false;
    }
    const fs::path data(m_databasePath);
    const fs::path staging = data.parent_path() / ("." + data.filename().string() + ".restoring");
    std::string error;
    removeFileQuietly(staging);
    if (!writeFile(staging, *plain, &error)) {
        Log::error(error);
        removeFileQuietly(staging);
        return false;
    }
    plain.reset();
    packed.reset();

    bool converted = false;
    {
        SqlConnection db(staging.string());
        if (db.open()) {
            // The staging file is thrown away on any failure, so it needs no rollback journal.
            if (auto rs = db.executeQuery("PRAGMA journal_mode=MEMORY")) rs->next();
            db.executeUpdate("PRAGMA synchronous=OFF");
            updateDatabaseIfNeeded(db);
            // Backups hold the Windows format; converting a file that is already in ours would shift
            // every time by the local UTC offset, so only a file in the Windows format is converted.
            converted = !isWindowsFormat(db) || convertFromWindows(db);
        }
    }
    if (!converted || !replaceFile(staging, data, &error)) {
        if (!error.empty()) Log::error(error);
        removeFileQuietly(staging);
        return false;
    }
    return true;
}

std::string VTDataManager::autoBackupDir() {
    const fs::path data = FileServices::instance().userDataDir();
    std::error_code ec;
    fs::create_directories(data, ec);
    if (ec) Log::errorf("Unable to find or create application support directory:\n{}", ec.message());
    const fs::path dir = data / "backups";
    fs::create_directories(dir, ec);
    if (ec) Log::errorf("Unable to create the backup folder {}: {}", dir.string(), ec.message());
    return dir.string();
}

std::string VTDataManager::savepointPath(const std::string& name) {
    return (fs::path(autoBackupDir()) / (name + "_savepoint")).string();
}

std::optional<std::string> VTDataManager::autoBackupWithName(const std::string& reason) {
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
    const bool saved = saveBackup(path);
    manageAutoBackups();
    return saved ? std::optional<std::string>(path) : std::nullopt;
}

void VTDataManager::manageAutoBackups() {
    auto files = filesIn(autoBackupDir());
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
