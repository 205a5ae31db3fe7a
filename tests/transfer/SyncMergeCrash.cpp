// Kills a merge of two 20,000-record files at random moments; the computer's file must pass SQLite's
// integrity check and hold either everything it held before or the whole merged result.
#include "SyncFixtureFiles.h"
#include "support/TestEnvironment.h"

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 20000;
// 50 kills, or as many as fit in the time budget when a merge is slow (sanitizers, a busy machine), but
// never fewer than 10; VANTREL_CRASH_KILLS sets the number outright.
constexpr int kKills = 50;
constexpr int kMinKills = 10;
constexpr std::chrono::seconds kBudget{360};

int killsWanted() {
    if (const char* v = std::getenv("VANTREL_CRASH_KILLS"); v && std::atoi(v) > 0) return std::atoi(v);
    return kKills;
}

// Every row of the tables a merge writes, as one text.
std::string contents(const fs::path& file) {
    SqlConnection db(file.string());
    if (!db.open()) return "cannot open";
    std::string out = db.stringForQuery("PRAGMA integrity_check").value_or("no answer") + "\n";
    for (const char* q :
         {"SELECT RecID, TimeField, ValueField, CatID, NoteField, Label, source, modtime FROM "
          "RecData ORDER BY RecID",
          "SELECT RecID, FoodDesc, ParentCat, ChildCat, Carbs, source, modtime FROM Foods ORDER BY RecID",
          "SELECT RecKey, RecID, FoodDesc FROM Meals ORDER BY RecKey",
          "SELECT CatID, CatName, SortOrder FROM Categories ORDER BY CatID"}) {
        auto rs = db.executeQuery(q);
        while (rs && rs->next()) {
            for (int i = 0; i < rs->columnCount(); ++i)
                out += rs->stringForColumnIndex(i).value_or("null") + "|";
            out += "\n";
        }
    }
    return out;
}

std::string firstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    const size_t line = a.rfind('\n', i) == std::string::npos ? 0 : a.rfind('\n', i) + 1;
    return "\n  " + a.substr(line, a.find('\n', i) - line) + "\n  " + b.substr(line, b.find('\n', i) - line);
}

// Runs the driver over fresh copies; kills it after `delay` unless it ended before. True when it ended.
bool runDriver(const TestEnvironment& env, std::chrono::microseconds delay, bool kill) {
    fs::copy_file(env.path("pc0.vtd"), env.path("pc.vtd"), fs::copy_options::overwrite_existing);
    fs::copy_file(env.path("hh0.vtd"), env.path("hh.vtd"), fs::copy_options::overwrite_existing);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", env.path("data").c_str(), 1);
        execl(SYNC_MERGE_DRIVER, SYNC_MERGE_DRIVER, env.path("pc.vtd").c_str(), env.path("hh.vtd").c_str(),
              env.path("hh.tmp").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (kill) {
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
    }
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SyncMergeCrash, AKilledMergeLeavesTheOldOrTheMergedFile) {
    TestEnvironment env;
    ASSERT_TRUE(makeSyncFixturePair(TestEnvironment::resourceDir() / "default.vtd", env.path("pc0.vtd"),
                                    env.path("hh0.vtd"), kRecords));
    const std::string before = contents(env.path("pc0.vtd"));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(runDriver(env, {}, false));
    const auto duration =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const std::string merged = contents(env.path("pc.vtd"));
    ASSERT_NE(before, merged);
    ASSERT_EQ(merged.rfind("ok\n", 0), 0u);

    std::mt19937 random(20261212);
    std::uniform_int_distribution<long> moment(0, long(duration.count()));
    int old = 0, complete = 0, kills = 0;
    const int wanted = killsWanted();
    const auto killStart = std::chrono::steady_clock::now();
    for (int k = 0; k < wanted; ++k) {
        if (k >= kMinKills && !std::getenv("VANTREL_CRASH_KILLS") &&
            std::chrono::steady_clock::now() - killStart > kBudget)
            break;
        ++kills;
        runDriver(env, std::chrono::microseconds(moment(random)), true);
        const std::string after = contents(env.path("pc.vtd"));
        ASSERT_EQ(after.rfind("ok\n", 0), 0u) << "kill " << k;
        if (after == before)
            ++old;
        else if (after == merged)
            ++complete;
        else
            FAIL() << "kill " << k
                   << " left a mixture; first difference from before: " << firstDifference(before, after)
                   << "; from merged: " << firstDifference(merged, after);
    }
    std::printf("merge of %d records: %.1f s; after %d kills: %d old, %d merged\n", kRecords,
                double(duration.count()) / 1e6, kills, old, complete);
    EXPECT_GT(old, 0);
}

} // namespace
