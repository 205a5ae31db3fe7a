/*
 * Sets up two copies of the starter data file with the Foods table emptied, opens one as the data
 * manager `pc`, and gives tests raw-SQL helpers to seed rows and read them back as text lines. A
 * test seeds either path with insert or insertFood, builds a peer over hhPath with makePeer, runs
 * merge, and compares records() or foods() of both files with expected lines. dump keeps one
 * numbering of 36-character source values for the whole test, so the same value shows as the same
 * <n> in every dump the test makes, whichever file it comes from.
 */
#pragma once

#include "LocalSyncPeer.h"
#include "platform/Locale.h"
#include "sql/SqlConnection.h"
#include "store/VTDataManager.h"
#include "support/TestEnvironment.h"
#include "transfer/SyncMerge.h"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::test {

// One RecData row as the fixtures write it (times on 2024-05-01, UTC).
struct Row {
    int recID = -1;
    // Joined to the fixture day and passed through julianday(), so it must be an HH:MM:SS text
    // that SQLite can parse.
    std::string time = "08:00:00";
    // source and modtime go through text(), so nullopt stays distinct from an empty string when
    // inserted.
    std::optional<std::string> source;
    std::optional<std::string> modtime;
    double value = 100;
    std::string type = "Glucose";
    int catID = 1;
    std::string note;
    int deleted = 0;
    std::string label = "mg/dL";
};

// One Foods row.
struct FoodRow {
    int recID = -1;
    std::string name = "Apple";
    std::optional<std::string> source;
    std::optional<std::string> modtime;
    int parentCat = -1;
    int childCat = 0;
    double carbs = 10;
    int deleted = 0;
    std::string serving = "1 cup";
};

inline std::string readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two data files, "pc.vtd" (open as the computer's data manager `pc`) and "hh.vtd" (the handheld's,
// closed), both starting as the starter file without foods.
class SyncTest : public ::testing::Test {
protected:
    // Prefs and locale are set before the manager opens. The files are edited through their own
    // connections before `pc` opens pcPath, so the manager sees the stripped file from the start.
    void SetUp() override {
        VTDataManager::setDefaultPrefs(env.settings());
        Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
        pcPath = env.copyOfDefaultDatabase("pc.vtd");
        hhPath = env.copyOfDefaultDatabase("hh.vtd");
        // Small files without the starter foods: every fixture copies them.
        for (const auto& p : {pcPath, hhPath}) {
            exec(p, "DELETE FROM Foods");
            exec(p, "VACUUM");
        }
        pc = VTDataManager::initWithFile(pcPath, false);
        // A fatal failure in SetUp makes gtest skip the test body, so tests may use `pc` without
        // checking it.
        ASSERT_TRUE(pc);
    }
    void TearDown() override {
        // The manager is released before the locale is cleared, which reverses SetUp's order.
        pc.reset();
        Locale::setInstance(nullptr);
    }

    // Opens a new connection for each statement. ASSERT in this void helper returns only from the
    // helper, but the failure still marks the test, with the SQL and SQLite's message.
    static void exec(const std::string& path, const std::string& sql, const SqlArgs& args = {}) {
        SqlConnection db(path);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdateWithArgs(sql, args)) << sql << ": " << db.lastErrorMessage();
    }
    // RecPos is always 0, and the time is prefixed with the fixture day before julianday() turns
    // it into the stored number.
    static void insert(const std::string& path, const Row& r) {
        exec(path,
             "INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField, "
             "source, "
             "modtime, AttribDelete) VALUES (?, ?, ?, ?, 0, julianday(?), ?, ?, ?, ?, ?)",
             {r.recID, r.note, r.catID, r.label, "2024-05-01 " + r.time, r.type, r.value, text(r.source),
              text(r.modtime), r.deleted});
    }
    // Reserved1 is fixed at 1.0 and CatID at 0 for every fixture food.
    static void insertFood(const std::string& path, const FoodRow& f) {
        exec(path,
             "INSERT INTO Foods (RecID, FoodDesc, ServingDesc, ParentCat, ChildCat, Carbs, Reserved1, CatID, "
             "source, modtime, AttribDelete) VALUES (?, ?, ?, ?, ?, ?, 1.0, 0, ?, ?, ?)",
             {f.recID, f.name, f.serving, f.parentCat, f.childCat, f.carbs, text(f.source), text(f.modtime),
              f.deleted});
    }
    // A present value is bound as its text, and an absent one as a default-constructed SqlArg.
    static SqlArg text(const std::optional<std::string>& s) { return s ? SqlArg(*s) : SqlArg(); }

    // Rows as text, new identities shown as <1>, <2>, ... in order of first appearance in `names`.
    std::vector<std::string> dump(const std::string& path, const std::string& query) {
        std::vector<std::string> out;
        SqlConnection db(path);
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a void function.
        EXPECT_TRUE(db.open());
        auto rs = db.executeQuery(query);
        while (rs && rs->next()) {
            std::string line;
            for (int i = 0; i < rs->columnCount(); ++i) {
                auto v = rs->stringForColumnIndex(i);
                std::string cell = v ? *v : "null";
                if (rs->columnName(i) == "source" && v && v->size() == 36) {
                    auto [it, added] = m_newIDs.emplace(*v, m_newIDs.size() + 1);
                    cell = fmt::format("<{}>", it->second);
                }
                line += (i ? " " : "") + cell;
            }
            out.push_back(line);
        }
        return out;
    }
    std::vector<std::string> records(const std::string& path) {
        // Sorted by time, then RecID. The cat subquery gives the category's name, or null when no
        // category has that CatID.
        return dump(path, "SELECT RecID, Type, time(TimeField), ValueField, "
                          "(SELECT CatName FROM Categories c WHERE c.CatID = r.CatID) AS cat, NoteField, "
                          "source, modtime, AttribDelete FROM RecData r ORDER BY TimeField, RecID");
    }
    std::vector<std::string> foods(const std::string& path) {
        return dump(path, "SELECT RecID, FoodDesc, ParentCat, ChildCat, Carbs, source, modtime FROM Foods "
                          "ORDER BY FoodDesc, RecID");
    }

    // The peer works on the handheld file, with "hh.tmp" in the test folder as its second path.
    LocalSyncPeer makePeer() { return LocalSyncPeer(hhPath, env.path("hh.tmp")); }
    void merge(LocalSyncPeer& peer, SyncOptions options = {}) { SyncMerge(pc, peer, options).copySync(); }

    TestEnvironment env;
    std::string pcPath, hhPath;
    std::shared_ptr<VTDataManager> pc;

private:
    // Maps each relabelled source value to its <n>. gtest builds a new fixture object for every
    // test, so the numbering restarts with each test.
    std::map<std::string, size_t> m_newIDs;
};

} // namespace vantrel::test
