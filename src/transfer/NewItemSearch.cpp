/*
 * Finds which items of a sync source are new to a destination list. search sorts both lists, then
 * takes each source item in turn. It skips the item if dest already holds its sync identity live;
 * otherwise it looks for a match in dest, through RecordIndex or FoodIndex, or through a linear
 * scan in plain mode. A matched destination item takes the source's identity and modtime, is
 * saved, and leaves dest at the end; unmatched items are returned. The requireSync helpers turn
 * failed saves and loads into NamedFailure exceptions.
 */
#include "NewItemSearch.h"

#include "SyncPeer.h"
#include "platform/NamedFailure.h"
#include "store/VTDataManager.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unordered_map>
#include <uuid/uuid.h>

namespace vantrel {

bool hasSyncIdentity(const std::optional<std::string>& source) {
    // An empty text or "0" counts the same as no identity at all.
    return source && !source->empty() && *source != "0";
}

std::string newSyncIdentity() {
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    // 37 bytes: the 36 characters of the text form plus the terminator.
    uuid_unparse_upper(id, text);
    return text;
}

namespace {
std::string failureText(VTDataManager& dm) {
    if (const auto& failure = dm.lastFailure()) return failure->message;
    return dm.db().lastErrorMessage();
}
} // namespace

void requireSyncWrite(bool ok, VTDataManager& dm) {
    SqlConnection& db = dm.db();
    // Data-loading mode must still hold: a transaction ended by an error would leave later writes alone.
    const bool batchHolds = !db.inTransaction() || !sqlite3_get_autocommit(db.sqliteHandle());
    if (ok && batchHolds) return;
    throw NamedFailure("Error saving sync data",
                       fmt::format("Unable to save the merged data ({})", failureText(dm)));
}

void requireSyncRead(VTDataManager& dm) {
    // Loads give an empty list when they fail: the failure says so.
    if (!dm.lastFailure() && !dm.db().hadError()) return;
    throw NamedFailure("Error reading sync data",
                       fmt::format("Unable to read the data to merge ({})", failureText(dm)));
}

namespace {

constexpr size_t kProgressStep = 1000;

// Length-prefixed parts, so that no two different tuples give the same key.
void appendPart(std::string& key, const std::string& part) {
    // The parts "ab","c" give "2:ab1:c", while "a","bc" give "1:a2:bc".
    key += std::to_string(part.size());
    key += ':';
    key += part;
}

template <class Ptr> bool saveInOwnFile(const Ptr& item) {
    auto dm = item->originatingDataManager();
    if (!dm) throw NamedFailure("Error saving sync data", "An item to merge has no data file");
    // The item's own data manager saves it with its modtime and source kept; a false result or a
    // broken batch throws.
    requireSyncWrite(item->saveWithModtimeAndSourceToDM(dm), *dm);
    return true;
}

// --- Records ---------------------------------------------------------------------------------------------

struct RecordKind {
    using Ptr = VTRecordPtr;
    static std::optional<std::string> source(const VTRecord& r) { return r.source(); }
    static void take(VTRecord& to, const VTRecord& from) {
        to.setSource(from.source());
        to.setModtime(from.modtime());
    }
    static void setSource(VTRecord& r, std::string s) { r.setSource(std::move(s)); }
    // Records without a time sort first; the sort is stable, so equal times keep their order.
    static void sort(std::vector<Ptr>& items) {
        std::stable_sort(items.begin(), items.end(), [](const Ptr& a, const Ptr& b) {
            if (!b->time()) return false;
            if (!a->time()) return true;
            return *a->time() < *b->time();
        });
    }
    static void loadAllData(VTRecord& r) { r.loadAllData(); }
};

// Buckets of the records of dest by everything matchesItem compares but the time; in a bucket the
// records keep dest's order, which is by time, so the records within 6 seconds of a time form one run.
class RecordIndex {
public:
    // Records with no key (no time, category or label) go into no bucket. Each bucket's times are
    // ascending because dest is sorted by time before the index is built.
    explicit RecordIndex(const std::vector<VTRecordPtr>& dest)
        : m_dest(dest)
        , m_bucketOf(dest.size(), nullptr)
        , m_slotOf(dest.size(), 0) {
        for (size_t j = 0; j < dest.size(); ++j) {
            auto key = keyOf(*dest[j]);
            if (!key) continue;
            Bucket& b = m_buckets[*key];
            m_bucketOf[j] = &b;
            m_slotOf[j] = b.pos.size();
            b.pos.push_back(j);
            b.times.push_back(dest[j]->time()->secondsSince1970);
        }
        for (auto& [key, b] : m_buckets) {
            // next has one slot past the end, so live() after the last slot lands on the end
            // marker pos.size().
            b.next.resize(b.pos.size() + 1);
            for (size_t i = 0; i < b.next.size(); ++i)
                b.next[i] = i;
        }
    }

    // Position in dest of the first live record y with y.matchesItem(x); -1 when none.
    long find(const VTRecord& x) {
        auto key = keyOf(x);
        if (!key) return -1;
        auto it = m_buckets.find(*key);
        if (it == m_buckets.end()) return -1;
        Bucket& b = it->second;
        const double xt = x.time()->secondsSince1970;
        if (std::isfinite(xt)) {
            const auto first = std::partition_point(b.times.begin(), b.times.end(),
                                                    [&](double t) { return std::trunc(t - xt) < -5; });
            // live() jumps over removed slots to the first live one at or after that point.
            const size_t i = b.live(size_t(first - b.times.begin()));
            // Only the first live record of the window is tried here. If it fails to match while
            // still inside the window, the walk below goes through the whole bucket.
            if (i < b.pos.size() && std::trunc(b.times[i] - xt) <= 5 && m_dest[b.pos[i]]->matchesItem(x))
                return long(b.pos[i]);
            if (i >= b.pos.size() || std::trunc(b.times[i] - xt) > 5) return -1;
        }
        // Times beyond the finite range: the plain walk over the bucket.
        for (size_t i = b.live(0); i < b.pos.size(); i = b.live(i + 1))
            if (m_dest[b.pos[i]]->matchesItem(x)) return long(b.pos[i]);
        return -1;
    }

    void remove(size_t j) {
        // Marking slot s as removed links it to s + 1; live() then follows the chain.
        if (Bucket* b = m_bucketOf[j]) b->next[m_slotOf[j]] = m_slotOf[j] + 1;
    }

private:
    struct Bucket {
        std::vector<size_t> pos;
        std::vector<double> times;
        std::vector<size_t> next; // next[i] == i: slot i is live (or the end)
        // Follows next to the first live slot, then points every slot it passed straight at that
        // slot, so later finds over the same removed run stay short.
        size_t live(size_t i) {
            size_t root = i;
            while (next[root] != root)
                root = next[root];
            while (next[i] != root) {
                const size_t n = next[i];
                next[i] = root;
                i = n;
            }
            return root;
        }
    };

    static std::optional<std::string> keyOf(const VTRecord& r) {
        if (!r.time()) return std::nullopt;
        auto cat = r.catString();
        auto label = r.displayLabel();
        if (!cat || !label) return std::nullopt;
        std::string key;
        appendPart(key, r.valueString());
        appendPart(key, r.typeString());
        appendPart(key, *cat);
        appendPart(key, r.note());
        appendPart(key, *label);
        return key;
    }

    const std::vector<VTRecordPtr>& m_dest;
    std::unordered_map<std::string, Bucket> m_buckets;
    std::vector<Bucket*> m_bucketOf;
    std::vector<size_t> m_slotOf;
};

// --- Foods -----------------------------------------------------------------------------------------------

struct FoodKind {
    using Ptr = VTFoodItemPtr;
    static std::optional<std::string> source(const VTFoodItem& f) { return f.source; }
    static void take(VTFoodItem& to, const VTFoodItem& from) {
        to.source = from.source;
        to.modtime = from.modtime;
    }
    static void setSource(VTFoodItem& f, std::string s) { f.source = std::move(s); }
    static void sort(std::vector<Ptr>& items) {
        std::stable_sort(items.begin(), items.end(), [](const Ptr& a, const Ptr& b) {
            if (!b->foodDesc) return false;
            if (!a->foodDesc) return true;
            return *a->foodDesc < *b->foodDesc;
        });
    }
    static void loadAllData(VTFoodItem& f) { f.loadAllData(); }
};

// A food y matches x only with the same name; a food (leaf) y also needs the same serving text. Groups
// and foods sit in separate buckets, walked together in dest's order.
class FoodIndex {
public:
    explicit FoodIndex(const std::vector<VTFoodItemPtr>& dest)
        : m_dest(dest)
        , m_live(dest.size(), true) {
        for (size_t j = 0; j < dest.size(); ++j) {
            const VTFoodItem& y = *dest[j];
            if (!y.foodDesc) continue;
            // Groups are filed by name only; a leaf needs a serving text, and a leaf without one
            // is never indexed.
            if (!y.isLeaf())
                m_groups[*y.foodDesc].pos.push_back(j);
            else if (y.servingDesc)
                m_leaves[leafKey(*y.foodDesc, *y.servingDesc)].pos.push_back(j);
        }
    }

    long find(const VTFoodItem& x) {
        if (!x.foodDesc) return -1;
        Bucket* groups = lookup(m_groups, *x.foodDesc);
        Bucket* leaves =
            x.isLeaf() && x.servingDesc ? lookup(m_leaves, leafKey(*x.foodDesc, *x.servingDesc)) : nullptr;
        // head moves only past removed items at the front of a bucket; removed items further in
        // are skipped by the m_live check below.
        size_t g = groups ? skipDead(*groups) : 0;
        size_t l = leaves ? skipDead(*leaves) : 0;
        for (;;) {
            const size_t gp = groups && g < groups->pos.size() ? groups->pos[g] : SIZE_MAX;
            const size_t lp = leaves && l < leaves->pos.size() ? leaves->pos[l] : SIZE_MAX;
            // Merges the two position lists by taking the smaller dest position first, so the
            // result is the first match in dest's order, as the plain scan gives.
            const size_t j = std::min(gp, lp);
            if (j == SIZE_MAX) return -1;
            (j == gp ? g : l)++;
            if (m_live[j] && m_dest[j]->matchesItem(x)) return long(j);
        }
    }

    void remove(size_t j) { m_live[j] = false; }

private:
    struct Bucket {
        std::vector<size_t> pos;
        size_t head = 0;
    };

    static std::string leafKey(const std::string& name, const std::string& serving) {
        std::string key;
        appendPart(key, name);
        appendPart(key, serving);
        return key;
    }
    static Bucket* lookup(std::unordered_map<std::string, Bucket>& map, const std::string& key) {
        auto it = map.find(key);
        return it == map.end() ? nullptr : &it->second;
    }
    size_t skipDead(Bucket& b) {
        while (b.head < b.pos.size() && !m_live[b.pos[b.head]])
            ++b.head;
        return b.head;
    }

    const std::vector<VTFoodItemPtr>& m_dest;
    std::vector<bool> m_live;
    std::unordered_map<std::string, Bucket> m_groups;
    std::unordered_map<std::string, Bucket> m_leaves;
};

template <class Kind, class Index>
std::vector<typename Kind::Ptr> search(std::vector<typename Kind::Ptr>& from,
                                       std::vector<typename Kind::Ptr>& dest, SyncPeer& peer, bool plain,
                                       const std::function<std::string()>& makeIdentity, bool* cancelled) {
    using Ptr = typename Kind::Ptr;
    // Cleared first, so a caller sees false after a normal run or an empty from.
    if (cancelled) *cancelled = false;
    std::vector<Ptr> result;
    if (from.empty()) return result;
    // Both lists are sorted in place; the indexes rely on dest's order, which for records is by
    // time.
    Kind::sort(from);
    Kind::sort(dest);

    std::vector<bool> live(dest.size(), true);
    std::optional<Index> index;
    // Kept as a count because dest may hold the same identity more than once; the count drops when
    // a matched item gives up its identity.
    std::unordered_map<std::string, size_t> identities; // live items of dest by identity
    if (!plain) {
        index.emplace(dest);
        for (const auto& y : dest)
            if (auto s = Kind::source(*y); hasSyncIdentity(s)) ++identities[*s];
    }
    auto liveIdentity = [&](const std::string& id) {
        if (!plain) {
            auto it = identities.find(id);
            return it != identities.end() && it->second > 0;
        }
        for (size_t j = 0; j < dest.size(); ++j)
            if (live[j] && Kind::source(*dest[j]) == id) return true;
        return false;
    };
    auto firstMatch = [&](const auto& x) -> long {
        if (!plain) return index->find(x);
        for (size_t j = 0; j < dest.size(); ++j)
            if (live[j] && dest[j]->matchesItem(x)) return long(j);
        return -1;
    };
    auto dropDead = [&] {
        size_t out = 0;
        for (size_t j = 0; j < dest.size(); ++j)
            if (live[j]) dest[out++] = std::move(dest[j]);
        dest.resize(out);
    };

    for (size_t i = 0; i < from.size(); ++i) {
        // Progress and the cancel check come every 1000 items, at 1000, 2000 and so on. A cancel
        // still removes matched items from dest, but returns an empty list even if some new items
        // had been found.
        if (i > 0 && i % kProgressStep == 0) {
            peer.logMessage(fmt::format("Processed {} of {} items", i, from.size()));
            if (peer.isCancelled()) {
                if (cancelled) *cancelled = true;
                dropDead();
                return {};
            }
        }
        const Ptr& x = from[i];
        if (auto s = Kind::source(*x); hasSyncIdentity(s)) {
            // Dest already holds this identity live, so the item is treated as synced and is
            // neither matched nor returned.
            if (liveIdentity(*s)) continue;
        } else {
            // An item without an identity gets one now and is saved in its own file first, so the
            // identity is stored before the item is compared or returned.
            Kind::setSource(*x, makeIdentity ? makeIdentity() : newSyncIdentity());
            Kind::loadAllData(*x);
            saveInOwnFile(x);
        }
        const long j = firstMatch(*x);
        if (j < 0) {
            result.push_back(x);
            continue;
        }
        const Ptr& y = dest[size_t(j)];
        const auto oldIdentity = Kind::source(*y);
        // The destination item takes over the source's identity and modtime, so both files now
        // name the same item. It is then marked dead, so no later source item can claim it.
        Kind::take(*y, *x);
        saveInOwnFile(y);
        live[size_t(j)] = false;
        if (!plain) {
            index->remove(size_t(j));
            // Its old identity is no longer live in dest.
            if (hasSyncIdentity(oldIdentity)) --identities[*oldIdentity];
        }
    }
    // The closing progress line appears only when there were at least 1000 items, in step with the
    // lines above.
    if (from.size() >= kProgressStep)
        peer.logMessage(fmt::format("Processed {} of {} items", from.size(), from.size()));
    dropDead();
    return result;
}

} // namespace

std::vector<VTRecordPtr> NewItemSearch::run(std::vector<VTRecordPtr>& from, std::vector<VTRecordPtr>& dest,
                                            bool* cancelled) {
    // The same search serves records and foods, using the peer, the plain flag and the identity
    // maker held by this object.
    return search<RecordKind, RecordIndex>(from, dest, m_peer, m_plain, m_identities, cancelled);
}

std::vector<VTFoodItemPtr> NewItemSearch::run(std::vector<VTFoodItemPtr>& from,
                                              std::vector<VTFoodItemPtr>& dest, bool* cancelled) {
    return search<FoodKind, FoodIndex>(from, dest, m_peer, m_plain, m_identities, cancelled);
}

} // namespace vantrel
