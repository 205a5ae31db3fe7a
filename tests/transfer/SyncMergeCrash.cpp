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
    const std::string before = syncedTablesText(env.path("pc0.vtd"));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(runDriver(env, {}, false));
    const auto duration =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const std::string merged = syncedTablesText(env.path("pc.vtd"));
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
        const std::string after = syncedTablesText(env.path("pc.vtd"));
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
