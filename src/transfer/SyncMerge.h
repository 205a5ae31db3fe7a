#pragma once

#include "store/VTDataManager.h"
#include "transfer/SyncPeer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {

// Which halves of the data a sync handles (the view's two check boxes).
struct SyncOptions {
    bool includeRecords = true;
    bool includeFoods = true;
};

// The three sync modes over the computer's open file and the handheld's downloaded copy. Run on the
// sync worker; every mode throws NamedFailure for the worker's "Error during sync" message.
// A merge that fails or is cancelled leaves the computer's file exactly as it was.
class SyncMerge {
public:
    SyncMerge(std::shared_ptr<VTDataManager> pcDataManager, SyncPeer& peer, SyncOptions options = {});

    void copySync();   // merge both ways, then upload
    void copyPCtoHH(); // computer overwrites handheld
    void copyHHtoPC(); // handheld overwrites computer

    // Building blocks of the modes (used directly by tests). Writes that fail throw NamedFailure.
    void processDeletes(const std::vector<VTRecordPtr>& deleted, VTDataManager& dm);
    void processDeletes(const std::vector<VTFoodItemPtr>& deleted, VTDataManager& dm);
    // The items of `from` without counterpart in `dest`; content matches leave `dest`. Both lists are
    // sorted in place. `cancelled` is set when the search stopped for a cancel (the result is empty).
    std::vector<VTRecordPtr> findItemsFrom(std::vector<VTRecordPtr>& from, std::vector<VTRecordPtr>& dest,
                                           bool* cancelled = nullptr);
    std::vector<VTFoodItemPtr> findItemsFrom(std::vector<VTFoodItemPtr>& from,
                                             std::vector<VTFoodItemPtr>& dest, bool* cancelled = nullptr);
    // The same search by plain scans, one pass over `dest` per item: kept to check the fast one.
    std::vector<VTRecordPtr> findItemsFromPlain(std::vector<VTRecordPtr>& from,
                                                std::vector<VTRecordPtr>& dest, bool* cancelled = nullptr);
    std::vector<VTFoodItemPtr> findItemsFromPlain(std::vector<VTFoodItemPtr>& from,
                                                  std::vector<VTFoodItemPtr>& dest,
                                                  bool* cancelled = nullptr);
    void addRecs(const std::vector<VTRecordPtr>& items, const std::shared_ptr<VTDataManager>& dm);
    void addRecs(std::vector<VTFoodItemPtr> items, const std::shared_ptr<VTDataManager>& dm);
    // Computer list first, handheld list second; both are sorted in place.
    void updateMatchedItemsIn(std::vector<VTRecordPtr>& pcItems, std::vector<VTRecordPtr>& hhItems);
    void updateMatchedItemsIn(std::vector<VTFoodItemPtr>& pcItems, std::vector<VTFoodItemPtr>& hhItems);
    void copyAllTablesFrom(VTDataManager& source, const std::shared_ptr<VTDataManager>& dest);

    // Uses the plain searches in the modes too (benchmarks compare the two).
    void setUsePlainSearch(bool plain) { m_usePlainSearch = plain; }
    // Makes the identities given to items without one (tests that compare two runs); random when unset.
    void setIdentitySource(std::function<std::string()> source) { m_identities = std::move(source); }

private:
    // The peer's openHHDataManager, refusing what must not be merged into.
    std::shared_ptr<VTDataManager> openHandheld();
    void mergeRecords(const std::shared_ptr<VTDataManager>& hh);
    void mergeFoods(const std::shared_ptr<VTDataManager>& hh);
    bool cancelled() { return m_peer.isCancelled(); }
    void log(const std::string& text) { m_peer.logMessage(text); }

    std::shared_ptr<VTDataManager> m_pc;
    SyncPeer& m_peer;
    SyncOptions m_options;
    bool m_usePlainSearch = false;
    std::function<std::string()> m_identities;
};

} // namespace vantrel
