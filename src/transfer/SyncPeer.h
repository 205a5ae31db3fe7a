#pragma once

#include <memory>
#include <string>

namespace vantrel {

class VTDataManager;

// What the sync modes need of the sync view and the transport: the status log, the cancel flag and
// the handheld's requests. The sync controller implements it; tests use a peer over local files.
// Every call comes from the sync worker thread.
class SyncPeer {
public:
    virtual ~SyncPeer() = default;
    // One status line; lines must reach the view in the order given (the worker waits for each).
    virtual void logMessage(const std::string& text) = 0;
    // True once the user asked to cancel (syncStatus 2). Polled between steps and every 1000 items.
    virtual bool isCancelled() = 0;
    // GET /lock. Throws NamedFailure "Error getting handheld file" on a transport error.
    virtual void lockHH() = 0;
    // openHHDataManager: logs, locks, downloads into the temporary file, opens it without creating it
    // and backs it up. Throws NamedFailure ("NoTempFile", "NoHHFile", "Error getting handheld file").
    virtual std::shared_ptr<VTDataManager> openHHDataManager() = 0;
    // POST /postdata of the temporary file; false after logging the "Error info" line itself.
    virtual bool putHHFile() = 0;
    // GET /done; true when the answer is "ok". The modes do not act on the result.
    virtual bool finishHH() = 0;
    // Deletes the temporary file. The modes have dropped their handheld data manager before.
    virtual void removeHHFile() = 0;
    // Posts the notification (ReloadData, SyncFinished) on the main thread and waits until it ran.
    virtual void postOnMainThread(const std::string& notificationName) = 0;
};

} // namespace vantrel
