#pragma once

#include "store/VTFoodItem.h"
#include "store/VTRecord.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

class SyncPeer;
class VTDataManager;

// The search for new items of a sync merge (findItemsFrom): the items of one list without counterpart
// in the other, giving identities to items without one and matching the rest by content. The plain
// search scans the other list once per item; the fast one finds the same items through a hash of the
// identities and buckets keyed by what matchesItem compares.
class NewItemSearch {
public:
    // `identities` makes the identities given to items without one (random UUID texts when empty).
    NewItemSearch(SyncPeer& peer, bool plain, std::function<std::string()> identities = {})
        : m_peer(peer)
        , m_plain(plain)
        , m_identities(std::move(identities)) {}

    // Sorts both lists; removes content matches from dest. On a cancel, sets *cancelled and gives none.
    std::vector<VTRecordPtr> run(std::vector<VTRecordPtr>& from, std::vector<VTRecordPtr>& dest,
                                 bool* cancelled);
    std::vector<VTFoodItemPtr> run(std::vector<VTFoodItemPtr>& from, std::vector<VTFoodItemPtr>& dest,
                                   bool* cancelled);

private:
    SyncPeer& m_peer;
    bool m_plain;
    std::function<std::string()> m_identities;
};

// Sync identities: absent, empty and "0" count as none; new ones are random upper-case UUID texts.
bool hasSyncIdentity(const std::optional<std::string>& source);
std::string newSyncIdentity();

// Turns a write or read the sync could not do into the failure that ends the sync: `ok` false, an
// error on the connection, or its transaction gone.
void requireSyncWrite(bool ok, VTDataManager& dm);
void requireSyncRead(VTDataManager& dm);

} // namespace vantrel
