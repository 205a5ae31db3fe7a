#include "SyncBatch.h"

#include "platform/FileUtil.h"
#include "platform/Log.h"

#include <filesystem>
#include <sqlite3.h>

namespace fs = std::filesystem;

namespace vantrel {

namespace {
// Copies one open database into another with SQLite's backup API: every row exactly as stored.
bool copyDatabase(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) return false;
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    return stepped == SQLITE_DONE && finished == SQLITE_OK;
}

struct Handle {
    sqlite3* db = nullptr;
    ~Handle() { sqlite3_close_v2(db); }
};
} // namespace

std::string SyncBatch::savepointCopyPath(const std::string& name) {
    return VTDataManager::savepointPath(name);
}

SyncBatch::SyncBatch(std::shared_ptr<VTDataManager> dm, std::string savepointName)
    : m_dm(std::move(dm)) {
    if (!m_dm || !m_dm->db().isOpen()) return;
    if (!savepointName.empty()) {
        // Written beside its final name and renamed, so that a kill never leaves half a savepoint.
        const fs::path target = savepointCopyPath(savepointName);
        const fs::path staging = target.string() + ".partial";
        removeFileQuietly(staging);
        bool copied = false;
        {
            Handle out;
            if (sqlite3_open_v2(staging.c_str(), &out.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                nullptr) == SQLITE_OK)
                copied = copyDatabase(m_dm->db().sqliteHandle(), out.db);
        }
        std::string error;
        if (copied && replaceFile(staging, target, &error)) {
            m_copyPath = target.string();
        } else {
            Log::errorf("Unable to take the savepoint {}: {}", target.string(), error);
            removeFileQuietly(staging);
        }
    }
    m_dm->setDataLoadingMode(true);
    m_open = m_dm->db().inTransaction() && !sqlite3_get_autocommit(m_dm->db().sqliteHandle());
    if (!m_open) {
        m_dm->abandonDataLoading();
        return;
    }
    installHooks();
    // A merge runs the same few statements tens of thousands of times.
    m_cachedBefore = m_dm->db().shouldCacheStatements();
    m_dm->db().setShouldCacheStatements(true);
}

SyncBatch::~SyncBatch() {
    if (m_open) rollback();
}

bool SyncBatch::isIntact() const {
    return m_open && !m_lost && m_dm->db().inTransaction() &&
           !sqlite3_get_autocommit(m_dm->db().sqliteHandle());
}

void SyncBatch::installHooks() {
    sqlite3_commit_hook(m_dm->db().sqliteHandle(), &SyncBatch::onCommit, this);
    sqlite3_rollback_hook(m_dm->db().sqliteHandle(), &SyncBatch::onRollback, this);
}

void SyncBatch::removeHooks() {
    sqlite3_commit_hook(m_dm->db().sqliteHandle(), nullptr, nullptr);
    sqlite3_rollback_hook(m_dm->db().sqliteHandle(), nullptr, nullptr);
    m_dm->db().setShouldCacheStatements(m_cachedBefore);
}

int SyncBatch::onCommit(void* self) {
    auto* batch = static_cast<SyncBatch*>(self);
    if (batch->m_allowCommit) return 0;
    batch->m_lost = true;
    return 1; // turns the commit into a rollback
}

void SyncBatch::onRollback(void* self) {
    auto* batch = static_cast<SyncBatch*>(self);
    if (!batch->m_ownRollback) batch->m_lost = true;
}

bool SyncBatch::commit() {
    if (!m_open) return false;
    if (!isIntact()) {
        rollback();
        return false;
    }
    m_allowCommit = true;
    const bool ended = m_dm->setDataLoadingMode(false);
    m_allowCommit = false;
    const bool committed = ended && sqlite3_get_autocommit(m_dm->db().sqliteHandle()) && !m_lost;
    if (!committed) {
        rollback();
        return false;
    }
    removeHooks();
    m_open = false;
    return true;
}

bool SyncBatch::rollback() {
    if (!m_open) return false;
    const bool lost = !isIntact();
    m_ownRollback = true;
    bool ok = m_dm->abandonDataLoading();
    m_ownRollback = false;
    removeHooks();
    m_open = false;
    // A transaction lost to an error was rolled back by SQLite, and the barrier refused every commit
    // after it; the copy is the last resort should anything have reached the file all the same.
    if (lost && !m_copyPath.empty()) ok = restoreFromCopy() && ok;
    m_dm->refresh(); // the cached category list may name categories the rollback removed
    return ok;
}

bool SyncBatch::restoreFromCopy() {
    Handle in;
    if (sqlite3_open_v2(m_copyPath.c_str(), &in.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        Log::errorf("Unable to open the savepoint {}", m_copyPath);
        return false;
    }
    const bool ok = copyDatabase(in.db, m_dm->db().sqliteHandle());
    if (!ok) Log::errorf("Unable to restore the savepoint {}", m_copyPath);
    return ok;
}

} // namespace vantrel
