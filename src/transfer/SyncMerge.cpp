/*
 * Runs the three sync modes between the data file open on this computer (m_pc) and the handheld's
 * file, which the peer downloads, opens, and later uploads or removes. copySync merges both ways
 * inside two SyncBatch transactions, records first and then foods. Each kind passes through three
 * steps: deletions carried across by shared sync identity (source), items that NewItemSearch finds
 * missing on the other side added there, and the newer copy written over the older for identities
 * both sides hold. copyPCtoHH and copyHHtoPC instead empty the target's tables and copy in the
 * other file's live rows. Reads and writes are checked with requireSyncRead and requireSyncWrite;
 * an exception becomes a NamedFailure once the batches are rolled back and the handheld file is
 * removed.
 */
#include "SyncMerge.h"

#include "NewItemSearch.h"
#include "SyncBatch.h"
#include "platform/Log.h"
#include "platform/NamedFailure.h"
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <fmt/format.h>

namespace vantrel {

namespace {

// Only the computer's batch takes this savepoint copy; the handheld's file is dropped on any
// failure anyway.
constexpr const char* kSavepointName = "sync";

// Keeps the committed changes of the handheld's copy in the file itself (not in a write-ahead log
// beside it), since the file alone is uploaded.
void useRollbackJournal(VTDataManager& dm) {
    if (auto rs = dm.db().executeQuery("PRAGMA journal_mode=DELETE")) rs->next();
}

// The failure that ends the sync, for anything a mode did not raise itself.
NamedFailure asSyncFailure(const std::exception& e) {
    // A NamedFailure keeps its own name and message; any other exception gets a generic title with
    // its what() text.
    if (auto* named = dynamic_cast<const NamedFailure*>(&e)) return *named;
    return NamedFailure("Error during merge", e.what());
}

// The category number in dm for the record's category name; Unfiled (0) when the record's own file
// does not name its category.
int categoryIn(VTDataManager& dm, const VTRecord& record) {
    const auto name = record.catString();
    // No name means no lookup in dm at all.
    if (!name) return 0;
    const int id = dm.categoryIDForName(*name);
    // 0 is also what a category that could not be created gives: the record would land in Unfiled.
    requireSyncWrite(dm.categoryNameForID(id) == name, dm);
    return id;
}

// Sorting both lists with this lets updateMatched walk them in a single pass, with items that have
// no identity gathered at the front.
bool sourceLess(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a < b; // absent first, then plain text order
}

} // namespace

SyncMerge::SyncMerge(std::shared_ptr<VTDataManager> pcDataManager, SyncPeer& peer, SyncOptions options)
    : m_pc(std::move(pcDataManager))
    , m_peer(peer)
    , m_options(options) {}

// --- Merge ---------------------------------------------------------------------------------------------

std::shared_ptr<VTDataManager> SyncMerge::openHandheld() {
    auto hh = m_peer.openHHDataManager();
    // A download that is no data file, or one with triggers or views, is never merged into.
    if (!hh || hh->fileProblem()) {
        if (hh && hh->fileProblem()) Log::errorf("Handheld file refused: {}", hh->fileProblem()->message);
        // The data manager is dropped before removeHHFile, the same order every exit path in this
        // file keeps.
        hh.reset();
        m_peer.removeHHFile();
        throw NamedFailure("NoHHFile", "Unable to open handheld file data");
    }
    return hh;
}

void SyncMerge::copySync() {
    // This check comes before anything is downloaded or opened.
    if (!m_pc) throw NamedFailure("NoPCFile", "No data file is open on this computer");
    log("Starting sync...");
    std::shared_ptr<VTDataManager> hh = openHandheld();
    bool uploaded = false;
    {
        // Declared in this order so that a failure unwinds the handheld's side first; each rolls back
        // unless committed.
        std::optional<SyncBatch> pcBatch;
        std::optional<SyncBatch> hhBatch;
        try {
            useRollbackJournal(*hh);
            // The computer's batch begins first, so its savepoint copy shows the file as it was
            // before anything ran.
            pcBatch.emplace(m_pc, kSavepointName);
            hhBatch.emplace(hh);
            if (!pcBatch->isOpen() || !hhBatch->isOpen())
                throw NamedFailure("Error saving sync data", "Unable to begin saving the merged data");

            // A cancel skips the remaining stages; the else branch below rolls the computer back,
            // and the handheld's batch rolls back when it is destroyed.
            if (!cancelled()) {
                if (m_options.includeRecords)
                    mergeRecords(hh);
                else
                    log("Record sync deselected. Skipping record sync.");
            }
            if (!cancelled()) {
                if (m_options.includeFoods)
                    mergeFoods(hh);
                else
                    log("Foods sync deselected. Skipping food sync.");
            }

            if (!cancelled()) {
                // The handheld commits first because putHHFile uploads its file, which must
                // already hold the merged data; the computer commits only once the upload has
                // worked.
                if (!hhBatch->commit())
                    throw NamedFailure("Error saving sync data", "Unable to save the handheld's merged data");
                log("Sending data to handheld...");
                if (m_peer.putHHFile()) {
                    log("Updating desktop data...");
                    // The handheld has the merged file now; a computer that cannot keep its half stays
                    // as it was and gets the handheld's changes again at the next sync.
                    if (!pcBatch->commit()) Log::error("Unable to save the merged data on this computer");
                    uploaded = true;
                } else {
                    log("Unable to update handheld.  Changes not saved.");
                    log("Make sure that your network connection and the Vantrel sync screen remain active "
                        "during the entire sync.");
                    // The handheld's committed copy is never uploaded and is removed below, so
                    // both sides stay as they were.
                    pcBatch->rollback();
                }
            } else {
                log("Undoing unfinished sync...");
                pcBatch->rollback();
            }
        } catch (const std::exception& e) {
            const NamedFailure failure = asSyncFailure(e);
            // The explicit resets keep the handheld-then-computer order; a batch already committed
            // is left as it is.
            hhBatch.reset();
            pcBatch.reset();
            hh.reset();
            m_peer.removeHHFile();
            throw failure;
        }
    }
    // The finished notice goes out only after a successful upload, even if the computer's own
    // commit failed.
    if (uploaded) m_peer.postOnMainThread(kSyncFinishedNotification);
    log("Cleaning up...");
    // finishHH runs on every path that does not throw, including a cancel and a failed upload.
    m_peer.finishHH();
    hh.reset();
    m_peer.removeHHFile();
    log("Refreshing data...");
    m_peer.postOnMainThread(kReloadDataNotification);
    log("Done.");
}

void SyncMerge::mergeRecords(const std::shared_ptr<VTDataManager>& hh) {
    log("Syncing records...");
    log("Removing deleted items...");
    processDeletes(m_pc->loadRecords("AttribDelete=1"), *hh);
    // The read check on m_pc runs only after its deletions have reached hh; a failed read still
    // throws, and copySync then rolls both batches back.
    requireSyncRead(*m_pc);
    processDeletes(hh->loadRecords("AttribDelete=1"), *m_pc);
    requireSyncRead(*hh);

    log("Finding new records");
    // Rows marked deleted stay out: their counterparts were just removed, and taking them in as new
    // would bring back what the user deleted.
    const char* live = "AttribDelete IS NOT 1";
    auto hhRecords = hh->loadRecords(live);
    requireSyncRead(*hh);
    auto pcRecords = m_pc->loadRecords(live);
    requireSyncRead(*m_pc);
    bool stopped = false;
    // run removes hh's content matches from hhRecords and gives identities to PC items that lack
    // one, so the second search sees both of these changes.
    const auto newOnPC = findItemsFrom(pcRecords, hhRecords, &stopped);
    // Returning here leaves the deletions in place; whether they are kept is decided by copySync's
    // commit or rollback.
    if (stopped || cancelled()) return;
    const auto newOnHH = findItemsFrom(hhRecords, pcRecords, &stopped);
    if (stopped || cancelled()) return;

    log("Merging records...");
    addRecs(newOnPC, hh);
    addRecs(newOnHH, m_pc);

    log("Updating previously synced records...");
    // This reload includes the rows just added; they share their original's identity and modtime,
    // so updateMatched passes over them without writing.
    auto hhSynced = hh->loadRecords("source NOT NULL");
    requireSyncRead(*hh);
    auto pcSynced = m_pc->loadRecords("source NOT NULL");
    requireSyncRead(*m_pc);
    updateMatchedItemsIn(pcSynced, hhSynced);
}

void SyncMerge::mergeFoods(const std::shared_ptr<VTDataManager>& hh) {
    log("Syncing foods...");
    log("Removing deleted items...");
    processDeletes(m_pc->loadFoods("AttribDelete=1"), *hh);
    requireSyncRead(*m_pc);
    // Foods check for a cancel between every step, so a long food merge can stop partway through.
    if (cancelled()) return;
    processDeletes(hh->loadFoods("AttribDelete=1"), *m_pc);
    requireSyncRead(*hh);
    if (cancelled()) return;

    log("Finding new foods...");
    auto hhFoods = hh->loadFoods("AttribDelete<>1");
    requireSyncRead(*hh);
    auto pcFoods = m_pc->loadFoods("AttribDelete<>1");
    requireSyncRead(*m_pc);
    if (cancelled()) return;
    log("Comparing foods (step 1 of 2)...");
    bool stopped = false;
    // The same two-way search as for records: step 1 thins hhFoods before step 2 uses it as its
    // source.
    const auto newOnPC = findItemsFrom(pcFoods, hhFoods, &stopped);
    if (stopped || cancelled()) return;
    log("Comparing foods (step 2 of 2)...");
    const auto newOnHH = findItemsFrom(hhFoods, pcFoods, &stopped);
    if (stopped || cancelled()) return;

    log("Merging foods...");
    addRecs(newOnPC, hh);
    if (cancelled()) return;
    addRecs(newOnHH, m_pc);
    if (cancelled()) return;

    log("Updating previously synced foods...");
    auto hhSynced = hh->loadFoods("AttribDelete<>1 AND source NOT NULL");
    requireSyncRead(*hh);
    auto pcSynced = m_pc->loadFoods("AttribDelete<>1 AND source NOT NULL");
    requireSyncRead(*m_pc);
    if (cancelled()) return;
    updateMatchedItemsIn(pcSynced, hhSynced);
}

// --- Building blocks -----------------------------------------------------------------------------------

void SyncMerge::processDeletes(const std::vector<VTRecordPtr>& deleted, VTDataManager& dm) {
    for (const auto& item : deleted) {
        // An item that was never synced has no counterpart to delete.
        if (!hasSyncIdentity(item->source())) continue;
        // The identity comes from a file from elsewhere: bound, never pasted into the SQL.
        const auto counterparts = dm.loadRecords("source=?", {*item->source()});
        requireSyncRead(dm);
        // Every row with that identity goes, whether there are none, one or several.
        for (const auto& counterpart : counterparts)
            requireSyncWrite(dm.deleteRecord(*counterpart), dm);
    }
}

void SyncMerge::processDeletes(const std::vector<VTFoodItemPtr>& deleted, VTDataManager& dm) {
    for (const auto& item : deleted) {
        if (!hasSyncIdentity(item->source)) continue;
        const auto counterparts = dm.loadFoods("source=?", {*item->source});
        requireSyncRead(dm);
        for (const auto& counterpart : counterparts)
            requireSyncWrite(dm.deleteFood(*counterpart), dm);
    }
}

std::vector<VTRecordPtr> SyncMerge::findItemsFrom(std::vector<VTRecordPtr>& from,
                                                  std::vector<VTRecordPtr>& dest, bool* stopped) {
    // m_usePlainSearch picks the search; the header says the plain and fast searches find the same
    // items.
    return NewItemSearch(m_peer, m_usePlainSearch, m_identities).run(from, dest, stopped);
}

std::vector<VTFoodItemPtr> SyncMerge::findItemsFrom(std::vector<VTFoodItemPtr>& from,
                                                    std::vector<VTFoodItemPtr>& dest, bool* stopped) {
    return NewItemSearch(m_peer, m_usePlainSearch, m_identities).run(from, dest, stopped);
}

std::vector<VTRecordPtr> SyncMerge::findItemsFromPlain(std::vector<VTRecordPtr>& from,
                                                       std::vector<VTRecordPtr>& dest, bool* stopped) {
    // These variants force the plain search whatever m_usePlainSearch says.
    return NewItemSearch(m_peer, true, m_identities).run(from, dest, stopped);
}

std::vector<VTFoodItemPtr> SyncMerge::findItemsFromPlain(std::vector<VTFoodItemPtr>& from,
                                                         std::vector<VTFoodItemPtr>& dest, bool* stopped) {
    return NewItemSearch(m_peer, true, m_identities).run(from, dest, stopped);
}

void SyncMerge::addRecs(const std::vector<VTRecordPtr>& items, const std::shared_ptr<VTDataManager>& dm) {
    for (const auto& record : items) {
        // The full row is loaded before it is written into the other file.
        record->loadAllData();
        // The category is matched by name, since the two files number their categories
        // independently.
        record->setCatID(categoryIn(*dm, *record));
        // The source file's row number means nothing in dm, so it is cleared before the save.
        record->setRecID(0);
        requireSyncWrite(dm->saveRecord(*record), *dm);
        // Modtime and source are written as well, so the copy keeps the identity and time that
        // updateMatched compares later.
        requireSyncWrite(dm->saveModtimeAndSourceForRecord(*record), *dm);
    }
}

void SyncMerge::addRecs(std::vector<VTFoodItemPtr> items, const std::shared_ptr<VTDataManager>& dm) {
    // Groups first, by their numbers, so that a new group is in place before its members look for it.
    std::stable_sort(items.begin(), items.end(), [](const VTFoodItemPtr& a, const VTFoodItemPtr& b) {
        // Leaf A, group 7 and group 3 sort as group 3, group 7, leaf A; leaves keep their original
        // order among themselves.
        if (a->isLeaf() != b->isLeaf()) return !a->isLeaf();
        return !a->isLeaf() && a->childCat < b->childCat;
    });
    bool added = true;
    // Items whose group has no counterpart yet (parent 0) wait for another pass. If group B lies
    // inside new group A but sorts before it, pass 1 places A and pass 2 places B. Items still
    // waiting after a pass that placed nothing are not added.
    while (!items.empty() && added) {
        added = false;
        std::vector<VTFoodItemPtr> left;
        for (const auto& item : items) {
            item->recID = 0;
            auto own = item->originatingDataManager();
            // An item with no originating file is neither placed nor kept for another pass.
            if (!own) continue;
            const int parent = own->getRemappedParentCat(*item, *dm);
            requireSyncRead(*own);
            requireSyncRead(*dm);
            if (parent == 0) {
                left.push_back(item);
                continue;
            }
            item->parentCat = parent;
            if (!item->isLeaf()) {
                // A new group takes a fresh group number in dm rather than its number from the
                // other file.
                item->childCat = dm->getNewFoodChildCat();
                requireSyncRead(*dm);
            }
            requireSyncWrite(dm->saveFood(*item), *dm);
            requireSyncWrite(dm->saveModtimeAndSourceForFood(*item), *dm);
            added = true;
        }
        items = std::move(left);
    }
}

namespace {

// The merge join of the updates: same identity, different modtimes, the newer copy written over the
// other in the other's file. `write` does the kind's part of the writing.
template <class Ptr, class Source, class Modtime, class Write>
void updateMatched(std::vector<Ptr>& pcItems, std::vector<Ptr>& hhItems, Source source, Modtime modtime,
                   Write write) {
    auto bySource = [&](const Ptr& a, const Ptr& b) { return sourceLess(source(*a), source(*b)); };
    std::stable_sort(pcItems.begin(), pcItems.end(), bySource);
    std::stable_sort(hhItems.begin(), hhItems.end(), bySource);
    size_t p = 0;
    for (const auto& x : pcItems) {
        const auto xs = source(*x);
        // Items without an identity sort to the front and are skipped on the PC side.
        if (!hasSyncIdentity(xs)) continue;
        while (p < hhItems.size()) {
            const auto& y = hhItems[p];
            const auto ys = source(*y);
            // hh items with no identity or a smaller one have no PC partner and are stepped over
            // for good.
            if (!hasSyncIdentity(ys) || *ys < *xs) {
                ++p;
                continue;
            }
            if (*ys > *xs) break;
            const auto& xm = modtime(*x);
            const auto& ym = modtime(*y);
            // Both modtimes present and equal: nothing to write. p stays, so a PC duplicate of
            // this identity meets the same hh item.
            if (xm && ym && *xm == *ym) break;
            // Newer: the greater text; a present text over an absent one; the handheld's when neither.
            const bool pcWins = xm && (!ym || *xm > *ym);
            // With "B" on the PC and "A" on the handheld, the PC wins. Two absent modtimes skip
            // the equality check above, and the handheld's copy is written.
            if (pcWins)
                write(*x, *y);
            else
                write(*y, *x);
            // Only the hh side advances after a write, so a second hh copy of the same identity is
            // still compared with this PC item.
            ++p;
        }
    }
}

} // namespace

void SyncMerge::updateMatchedItemsIn(std::vector<VTRecordPtr>& pcItems, std::vector<VTRecordPtr>& hhItems) {
    auto write = [](VTRecord& winner, VTRecord& loser) {
        auto dest = loser.originatingDataManager();
        auto own = winner.originatingDataManager();
        // With no file to write into, the pair stays as it is.
        if (!dest) return;
        // The winner is only the carrier of its content: its own numbers and file are put back after,
        // so that it can still win over a second copy of the same identity.
        const int recID = winner.recID();
        const int catID = winner.catID();
        winner.loadAllData();
        winner.setCatID(categoryIn(*dest, winner));
        // Taking the loser's row number makes the save overwrite the loser's row in its file.
        winner.setRecID(loser.recID());
        const bool ok = winner.saveWithModtimeAndSourceToDM(dest);
        winner.setRecID(recID);
        winner.setCatID(catID);
        winner.setOriginatingDataManager(own);
        // The check comes after the winner's own numbers and file are restored, so they are put
        // back even when the save failed.
        requireSyncWrite(ok, *dest);
    };
    updateMatched(
        pcItems, hhItems, [](const VTRecord& r) { return r.source(); },
        [](const VTRecord& r) -> const std::optional<std::string>& { return r.modtime(); }, write);
}

void SyncMerge::updateMatchedItemsIn(std::vector<VTFoodItemPtr>& pcItems,
                                     std::vector<VTFoodItemPtr>& hhItems) {
    auto write = [](VTFoodItem& winner, VTFoodItem& loser) {
        auto dest = loser.originatingDataManager();
        auto own = winner.originatingDataManager();
        // The group must be remapped from the winner's file into the loser's, which needs both.
        if (!dest || !own) return;
        const int parent = own->getRemappedParentCat(winner, *dest);
        requireSyncRead(*own);
        requireSyncRead(*dest);
        if (parent == 0) return; // no counterpart of its group there: the pair stays as it is
        // Only a copy is changed, so the winner itself stays intact for another pair with the same
        // identity.
        VTFoodItem copy = winner;
        copy.recID = loser.recID;
        // The loser's row keeps its own group number in its file, while the winner's content is
        // written over it.
        copy.childCat = loser.childCat;
        copy.parentCat = parent;
        requireSyncWrite(copy.saveWithModtimeAndSourceToDM(dest), *dest);
    };
    updateMatched(
        pcItems, hhItems, [](const VTFoodItem& f) { return f.source; },
        [](const VTFoodItem& f) -> const std::optional<std::string>& { return f.modtime; }, write);
}

// --- Copying one way -----------------------------------------------------------------------------------

void SyncMerge::copyAllTablesFrom(VTDataManager& source, const std::shared_ptr<VTDataManager>& dest) {
    // This batch takes no savepoint copy; a throw anywhere below rolls it back when it is
    // destroyed.
    SyncBatch batch(dest);
    if (!batch.isOpen()) throw NamedFailure("Error saving sync data", "Unable to begin copying the data");
    if (m_options.includeRecords) {
        log("Copying records...");
        auto records = source.loadRecords("AttribDelete IS NOT 1");
        requireSyncRead(source);
        // dest's table is emptied only after the source has been read and checked.
        requireSyncWrite(dest->purgeRecordsTable(), *dest);
        for (const auto& record : records) {
            record->loadAllData();
            record->setRecID(0);
            requireSyncWrite(record->saveWithModtimeAndSourceToDM(dest), *dest);
        }
        log("Copying categories...");
        // Copies, not the source's own objects: the two files' lists must not share entries.
        std::vector<std::shared_ptr<VTCategory>> categories;
        for (const auto& c : source.categoryList())
            categories.push_back(std::make_shared<VTCategory>(*c));
        requireSyncRead(source);
        // The category list is set only after the records are written, inside the same batch.
        requireSyncWrite(dest->setCategoryList(std::move(categories)), *dest);
    } else {
        log("Record copy deselected. Skipping record copy.");
    }
    if (m_options.includeFoods) {
        log("Copying food database...");
        auto foods = source.loadFoods("AttribDelete IS NOT 1");
        requireSyncRead(source);
        requireSyncWrite(dest->purgeFoodsTable(), *dest);
        for (const auto& food : foods) {
            food->recID = 0;
            requireSyncWrite(food->saveWithModtimeAndSourceToDM(dest), *dest);
        }
    } else {
        log("Food copy deselected. Skipping food copy.");
    }
    // Until this commit nothing reaches dest: purges and copies all roll back together.
    if (!batch.commit()) throw NamedFailure("Error saving sync data", "Unable to save the copied data");
}

void SyncMerge::copyPCtoHH() {
    if (!m_pc) throw NamedFailure("NoPCFile", "No data file is open on this computer");
    log("Starting data transfer. Computer overwrites handheld.");
    m_peer.lockHH();
    std::shared_ptr<VTDataManager> hh = openHandheld();
    try {
        useRollbackJournal(*hh);
        log("Copying data...");
        copyAllTablesFrom(*m_pc, hh);
    } catch (const std::exception& e) {
        const NamedFailure failure = asSyncFailure(e);
        hh.reset();
        m_peer.removeHHFile();
        throw failure;
    }
    if (!cancelled()) {
        log("Sending data...");
        m_peer.putHHFile();
    }
    m_peer.finishHH();
    log("Cleaning up...");
    hh.reset();
    m_peer.removeHHFile();
    log("Done.");
}

void SyncMerge::copyHHtoPC() {
    if (!m_pc) throw NamedFailure("NoPCFile", "No data file is open on this computer");
    log("Starting data transfer. Handheld overwrites computer.");
    std::shared_ptr<VTDataManager> hh = openHandheld();
    // finishHH comes before the copy, since this mode sends nothing back to the handheld.
    m_peer.finishHH();
    if (!cancelled()) {
        log("Copying data...");
        try {
            copyAllTablesFrom(*hh, m_pc);
        } catch (const std::exception& e) {
            const NamedFailure failure = asSyncFailure(e);
            hh.reset();
            m_peer.removeHHFile();
            throw failure;
        }
        log("Updating desktop data...");
        // m_pc is refreshed so its cached lists, such as categories, match the replaced tables.
        m_pc->refresh();
        m_peer.postOnMainThread(kSyncFinishedNotification);
    }
    log("Cleaning up...");
    hh.reset();
    m_peer.removeHHFile();
    log("Refreshing data...");
    m_peer.postOnMainThread(kReloadDataNotification);
    log("Done.");
}

} // namespace vantrel
