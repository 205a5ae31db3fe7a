#pragma once

#include "store/VTDataManager.h"

#include <memory>
#include <string>

namespace vantrel {

// One data file's side of a sync: data-loading mode (one exclusive transaction) that nothing but
// commit() can end with a commit. While it is open, any other commit on the connection is turned into
// a rollback, so that a transaction lost to an error can never let later writes through one by one.
// Destroyed without commit(), it rolls everything back. With a savepoint name, a plain SQLite copy of
// the file is taken first (kept after a commit) and restores the file if the transaction was lost.
class SyncBatch {
public:
    explicit SyncBatch(std::shared_ptr<VTDataManager> dm, std::string savepointName = {});
    ~SyncBatch();
    SyncBatch(const SyncBatch&) = delete;
    SyncBatch& operator=(const SyncBatch&) = delete;

    // False when the transaction could not be begun.
    bool isOpen() const { return m_open; }
    // True while the transaction is the one begun here and nothing ended it behind our back.
    bool isIntact() const;
    // Ends data-loading mode with a commit; false (and rolled back) when the commit failed.
    bool commit();
    // Ends data-loading mode leaving the file as it was when the batch began; false when that failed.
    bool rollback();

    // Path of the plain copy taken for a savepoint name.
    static std::string savepointCopyPath(const std::string& name);

private:
    static int onCommit(void* self);
    static void onRollback(void* self);
    void installHooks();
    void removeHooks();
    bool restoreFromCopy();

    std::shared_ptr<VTDataManager> m_dm;
    std::string m_copyPath;
    bool m_open = false;
    bool m_allowCommit = false;
    bool m_ownRollback = false;
    bool m_lost = false;
    bool m_cachedBefore = false;
};

} // namespace vantrel
