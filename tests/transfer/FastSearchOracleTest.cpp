// The fast search for new items against the plain one, on random pairs of files: identities shared,
// missing, duplicated; contents equal or near; modtimes equal, newer, absent.
#include "SyncTestSupport.h"

#include <random>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Builds a pair of small random data files from one seed, so a given seed yields the same pair on
// every run. The helpers draw every field from short lists, so rows in the two files often collide
// on identity, time, value or name. That mix of shared, missing and duplicated identities and
// equal or near contents is what the searches must agree on.
class RandomPair {
public:
    explicit RandomPair(unsigned seed)
        : m_random(seed) {}

    // Writes records, then groups, then foods into each path in turn. IDs are negative and restart
    // at -1 in each file, so both files reuse the same IDs for unrelated rows. ASSERT_TRUE returns
    // only from fill, not from the calling test.
    void fill(const std::string& pcPath, const std::string& hhPath) {
        for (const auto* path : {&pcPath, &hhPath}) {
            SqlConnection db(*path);
            ASSERT_TRUE(db.open());
            db.beginTransaction(); // one write to disk per file, not one per row
            const int records = pick(20, 70);
            for (int i = 0; i < records; ++i)
                insertRow(db, randomRow(-(i + 1)));
            // Group rows take IDs -100, -101, … and own the categories 30, 31, …, one per group.
            const int groups = pick(0, 3);
            for (int g = 0; g < groups; ++g)
                insertFood(db, randomFood(-(100 + g), 30 + g, true));
            const int foods = pick(10, 40);
            for (int i = 0; i < foods; ++i)
                insertFood(db, randomFood(-(i + 1), 30 + pick(0, std::max(groups, 1) - 1), false));
            ASSERT_TRUE(db.commit());
        }
    }

private:
    // Both ends are inclusive, so pick(0, 5) has six outcomes. All randomness comes from m_random,
    // so the order of calls fixes which value each field gets.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_random); }
    // The list must not be empty. Repeated entries weight the draw: {"Glucose", "Glucose",
    // "Weight"} gives Glucose two times in three.
    template <class T> const T& oneOf(const std::vector<T>& v) {
        return v[size_t(pick(0, int(v.size()) - 1))];
    }

    // One in six absent, one in six empty or "0", two in six from only twelve shared names, and
    // two in six unique. The small shared pool makes an identity appear in both files, or twice in
    // one.
    std::optional<std::string> identity() {
        switch (pick(0, 5)) {
        case 0:
            return std::nullopt;
        case 1:
            return oneOf<std::string>({"", "0"});
        case 2:
        case 3:
            return "S" + std::to_string(pick(1, 12)); // shared, sometimes twice in one file
        default:
            return "U" + std::to_string(pick(1, 100000));
        }
    }
    // Absent one time in five, otherwise one of three fixed values, so equal, newer and older
    // modtimes all occur.
    std::optional<std::string> modtime() {
        if (pick(0, 4) == 0) return std::nullopt;
        return oneOf<std::string>({"2024-01-01 10:00:00", "2024-02-01 10:00:00", "2024-03-01 10:00:00"});
    }
    Row randomRow(int recID) {
        Row r;
        r.recID = recID;
        // The minute is second / 60 % 60, so 3600 wraps back to minute 0. For example, 3600 gives
        // "08:00:00", the same as 0, while 11 gives "08:00:11". Times therefore match exactly or
        // differ by a few seconds.
        const int second = oneOf<int>({0, 1, 3, 5, 6, 7, 11, 12, 3600});
        r.time = fmt::format("{:02}:{:02}:{:02}", 8 + pick(0, 1), second / 60 % 60, second % 60);
        r.source = identity();
        r.modtime = modtime();
        r.value = oneOf<double>({100, 101, 120});
        r.catID = pick(1, 2);
        r.note = oneOf<std::string>({"", "", "a"});
        // About one row in ten is marked deleted.
        r.deleted = pick(0, 9) == 0;
        r.type = oneOf<std::string>({"Glucose", "Glucose", "Weight"});
        return r;
    }
    FoodRow randomFood(int recID, int group, bool isGroup) {
        FoodRow f;
        f.recID = recID;
        f.name =
            isGroup ? oneOf<std::string>({"Fruit", "Nuts"}) : oneOf<std::string>({"Apple", "Pear", "Fruit"});
        f.source = identity();
        f.modtime = modtime();
        // Groups hang at the top (-1) or under -101. Foods hang at the top twice as often as under
        // their group or -101.
        f.parentCat = isGroup ? oneOf<int>({-1, -101}) : oneOf<int>({-1, -1, group, -101});
        f.childCat = isGroup ? group : 0;
        f.carbs = oneOf<double>({10, 10.5, 11.2, 12});
        f.deleted = pick(0, 9) == 0;
        f.serving = oneOf<std::string>({"1 cup", "slice"});
        return f;
    }
    // Defined after the fixture class.
    static void insertRow(SqlConnection& db, const Row& r);
    static void insertFood(SqlConnection& db, const FoodRow& f);

    // Shared by every helper. Inserting or reordering a draw changes every generated pair for all
    // seeds.
    std::mt19937 m_random;
};

// Runs the fast and the plain search on separate copies of one pair, so both modes see identical
// input and their outputs can be compared whole.
class FastSearch : public SyncTest {
protected:
    // Runs the whole merge on fresh copies of the pair; gives both files' rows and the status lines.
    std::vector<std::string> mergeCopy(bool plain) {
        // Each mode has its own copy names. std::filesystem::copy_file throws when the target
        // exists, which is why the tests remove these files before each call.
        const std::string pcCopy = env.path(plain ? "pc-plain.vtd" : "pc-fast.vtd").string();
        const std::string hhCopy = env.path(plain ? "hh-plain.vtd" : "hh-fast.vtd").string();
        std::filesystem::copy_file(pcPath, pcCopy);
        std::filesystem::copy_file(hhPath, hhCopy);
        auto dm = VTDataManager::initWithFile(pcCopy, false);
        LocalSyncPeer peer(hhCopy, env.path("hh.tmp"));
        SyncMerge merge(dm, peer);
        int next = 0;
        // The counter is shared by reference, so each run hands out the same sequence, for example
        // "NEW-" followed by 31 zeros and "1" first. The two modes therefore match only if they
        // assign identities in the same order.
        merge.setIdentitySource([&] { return fmt::format("NEW-{:032}", ++next); });
        merge.setUsePlainSearch(plain);
        merge.copySync();
        // Releases the data manager before the files are read back.
        dm.reset();
        // Status lines come first, then three table dumps for the computer copy and three for the
        // handheld copy.
        auto out = peer.lines;
        for (const auto* f : {&pcCopy, &hhCopy}) {
            for (const char* q :
                 {"SELECT * FROM RecData ORDER BY RecID", "SELECT * FROM Foods ORDER BY RecID",
                  "SELECT * FROM Categories ORDER BY CatID"}) {
                auto rows = dump(*f, q);
                out.insert(out.end(), rows.begin(), rows.end());
            }
        }
        return out;
    }

    // Runs one search in both directions on fresh data managers; gives the items found and left.
    template <class Load> std::vector<std::string> searchCopy(bool plain, Load load) {
        const std::string pcCopy = env.path(plain ? "pc-s-plain.vtd" : "pc-s-fast.vtd").string();
        const std::string hhCopy = env.path(plain ? "hh-s-plain.vtd" : "hh-s-fast.vtd").string();
        std::filesystem::copy_file(pcPath, pcCopy);
        std::filesystem::copy_file(hhPath, hhCopy);
        auto a = VTDataManager::initWithFile(pcCopy, false);
        auto b = VTDataManager::initWithFile(hhCopy, false);
        a->setDataLoadingMode(true); // as in a merge: one transaction per file
        b->setDataLoadingMode(true);
        LocalSyncPeer peer(hhCopy, env.path("unused.tmp"));
        SyncMerge merge(a, peer);
        int next = 0;
        merge.setIdentitySource([&] { return fmt::format("NEW-{:032}", ++next); });
        // Each list is loaded once, from its own manager.
        auto pcItems = load(*a);
        auto hhItems = load(*b);
        // Joins IDs with a trailing space, so IDs 3 and 7 give "3 7 ".
        auto ids = [](const auto& items) {
            std::string s;
            for (const auto& i : items)
                s += std::to_string(idOf(*i)) + " ";
            return s;
        };
        std::vector<std::string> out;
        // The second list is recorded after the call, so any change the search makes to it is
        // compared too. The reverse search then runs on whatever the first left.
        auto newOnPC =
            plain ? merge.findItemsFromPlain(pcItems, hhItems) : merge.findItemsFrom(pcItems, hhItems);
        out.push_back(ids(newOnPC) + "| " + ids(hhItems));
        auto newOnHH =
            plain ? merge.findItemsFromPlain(hhItems, pcItems) : merge.findItemsFrom(hhItems, pcItems);
        out.push_back(ids(newOnHH) + "| " + ids(pcItems));
        return out;
    }
    // Overloads let ids read the ID of both records and foods.
    static int idOf(const VTRecord& r) { return r.recID(); }
    static int idOf(const VTFoodItem& f) { return f.recID; }
};

// TimeField is the julianday of one fixed day plus the random time. Label follows the type, and an
// absent source or modtime is bound as an empty SqlArg.
void RandomPair::insertRow(SqlConnection& db, const Row& r) {
    ASSERT_TRUE(db.executeUpdate(
        "INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField, source, "
        "modtime, AttribDelete) VALUES (?, ?, ?, ?, 0, julianday(?), ?, ?, ?, ?, ?)",
        r.recID, r.note, r.catID, r.type == "Weight" ? "kg" : "mg/dL", "2024-05-01 " + r.time, r.type,
        r.value, r.source ? SqlArg(*r.source) : SqlArg(), r.modtime ? SqlArg(*r.modtime) : SqlArg(),
        r.deleted));
}

// Reserved1 and CatID take the same fixed values in every food row.
void RandomPair::insertFood(SqlConnection& db, const FoodRow& f) {
    ASSERT_TRUE(db.executeUpdate("INSERT INTO Foods (RecID, FoodDesc, ServingDesc, ParentCat, ChildCat, "
                                 "Carbs, Reserved1, CatID, source, "
                                 "modtime, AttribDelete) VALUES (?, ?, ?, ?, ?, ?, 1.0, 0, ?, ?, ?)",
                                 f.recID, f.name, f.serving, f.parentCat, f.childCat, f.carbs,
                                 f.source ? SqlArg(*f.source) : SqlArg(),
                                 f.modtime ? SqlArg(*f.modtime) : SqlArg(), f.deleted));
}

// Each seed first empties both tables, so rows from the previous seed do not carry over, then
// checks records and foods separately.
TEST_F(FastSearch, FindsWhatThePlainScanFindsOnRandomPairs) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        exec(pcPath, "DELETE FROM RecData");
        exec(hhPath, "DELETE FROM RecData");
        exec(pcPath, "DELETE FROM Foods");
        exec(hhPath, "DELETE FROM Foods");
        RandomPair(seed).fill(pcPath, hhPath);
        for (const char* f : {"pc-s-plain.vtd", "hh-s-plain.vtd", "pc-s-fast.vtd", "hh-s-fast.vtd"})
            std::filesystem::remove(env.path(f));
        // IS NOT 1 also keeps rows whose AttribDelete is NULL, which <>1 below would drop. The
        // generated rows always set the column.
        auto records = [](VTDataManager& dm) { return dm.loadRecords("AttribDelete IS NOT 1"); };
        EXPECT_EQ(searchCopy(false, records), searchCopy(true, records));
        for (const char* f : {"pc-s-plain.vtd", "hh-s-plain.vtd", "pc-s-fast.vtd", "hh-s-fast.vtd"})
            std::filesystem::remove(env.path(f));
        auto foodItems = [](VTDataManager& dm) { return dm.loadFoods("AttribDelete<>1"); };
        EXPECT_EQ(searchCopy(false, foodItems), searchCopy(true, foodItems));
        for (const char* f : {"pc-s-plain.vtd", "hh-s-plain.vtd", "pc-s-fast.vtd", "hh-s-fast.vtd"})
            std::filesystem::remove(env.path(f));
    }
}

// Compares full merges, including status lines and every table of both files, for ten seeds.
TEST_F(FastSearch, MergesAsThePlainScanMergesOnRandomPairs) {
    for (unsigned seed = 100; seed < 110; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        exec(pcPath, "DELETE FROM RecData");
        exec(hhPath, "DELETE FROM RecData");
        exec(pcPath, "DELETE FROM Foods");
        exec(hhPath, "DELETE FROM Foods");
        RandomPair(seed).fill(pcPath, hhPath);
        for (const char* f : {"pc-plain.vtd", "hh-plain.vtd", "pc-fast.vtd", "hh-fast.vtd"})
            std::filesystem::remove(env.path(f));
        const auto fast = mergeCopy(false);
        const auto plain = mergeCopy(true);
        EXPECT_EQ(fast, plain);
        // Each file starts with at least 20 records and 10 foods. This bound fails a merge that
        // empties the files, even when both modes agree.
        EXPECT_GT(fast.size(), 40u);
    }
}

} // namespace
