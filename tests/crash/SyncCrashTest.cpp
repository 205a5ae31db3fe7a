// SIGKILL of "vantrel-cli sync --mode merge" at random moments of a merge of two 20,000-record files
// (with the starter foods) over loopback. After every kill the computer's file passes SQLite's integrity
// check and holds exactly what it held before the sync or exactly the merged result.
#include "sql/SqlConnection.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "transfer/SyncFixtureFiles.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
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
// 50 kills, or as many as fit in four minutes when a sync is slow (sanitizers, a busy machine), never
// fewer than 10; VANTREL_CRASH_KILLS sets the number outright.
constexpr int kKills = 50;
constexpr int kMinKills = 10;
constexpr std::chrono::seconds kBudget{240};

int killsWanted() {
    if (const char* v = std::getenv("VANTREL_CRASH_KILLS"); v && std::atoi(v) > 0) return std::atoi(v);
    return kKills;
}

struct SyncRun {
    bool finished = false; // ended by itself before the kill
    int exitCode = -1;
};

class SyncCrash : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(makeSyncFixturePair(TestEnvironment::resourceDir() / "default.vtd", env.path("pc0.vtd"),
                                        env.path("hh0.vtd"), kRecords));
    }

    // One sync over fresh copies of both files, with a fresh handheld; killed after `killAfter` unless
    // it ends first.
    SyncRun sync(std::chrono::microseconds killAfter) {
        fs::copy_file(env.path("pc0.vtd"), env.path("pc.vtd"), fs::copy_options::overwrite_existing);
        fs::copy_file(env.path("hh0.vtd"), env.path("hh.vtd"), fs::copy_options::overwrite_existing);
        // What killed runs leave behind (backups, the download) must not fill the disk.
        for (const char* dir : {"share", "tmp"}) {
            fs::remove_all(env.path(dir));
            fs::create_directories(env.path(dir));
        }
        ChildProcess peer({VANTREL_HANDHELD_PEER, "--file", env.path("hh.vtd").string()},
                          env.path("peer.log").string());
        if (!peer.waitForOutput("port ", 15)) {
            ADD_FAILURE() << "the handheld peer did not start: " << peer.output();
            return {};
        }
        const std::string out = peer.output();
        const std::string address =
            "127.0.0.1:" + std::to_string(std::stoi(out.substr(out.find("port ") + 5)));

        const std::string root = env.root().string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("HOME", root.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
            ::setenv("TMPDIR", (root + "/tmp").c_str(), 1);
            ::setenv("TZ", "UTC", 1);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            const std::string pc = root + "/pc.vtd";
            ::execl(VANTREL_CLI_PATH, VANTREL_CLI_PATH, "sync", pc.c_str(), "--address", address.c_str(),
                    "--mode", "merge", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + killAfter;
        int status = 0;
        for (;;) {
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return {true, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return {false, -1};
    }

    TestEnvironment env;
};

TEST_F(SyncCrash, AKilledSyncLeavesTheOldOrTheMergedFile) {
    const std::string before = syncedTablesText(env.path("pc0.vtd"));
    ASSERT_EQ(before.rfind("ok\n", 0), 0u);
    const auto start = std::chrono::steady_clock::now();
    const SyncRun whole = sync(std::chrono::hours(1));
    const auto duration =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(whole.finished && whole.exitCode == 0) << "exit " << whole.exitCode;
    const std::string merged = syncedTablesText(env.path("pc.vtd"));
    ASSERT_EQ(merged.rfind("ok\n", 0), 0u);
    ASSERT_NE(before, merged);

    std::mt19937 random(20261213);
    std::uniform_int_distribution<long> moment(0, long(duration.count()));
    int old = 0, complete = 0, kills = 0;
    const int wanted = killsWanted();
    const bool budgeted = !std::getenv("VANTREL_CRASH_KILLS");
    const auto killStart = std::chrono::steady_clock::now();
    for (int k = 0; k < wanted; ++k) {
        if (budgeted && k >= kMinKills && std::chrono::steady_clock::now() - killStart > kBudget) break;
        ++kills;
        sync(std::chrono::microseconds(moment(random)));
        const std::string after = syncedTablesText(env.path("pc.vtd"));
        ASSERT_EQ(after.rfind("ok\n", 0), 0u) << "kill " << k << ": " << after.substr(0, 200);
        if (after == before)
            ++old;
        else if (after == merged)
            ++complete;
        else
            FAIL() << "kill " << k
                   << " left a mixture; first difference from before: " << firstDifference(before, after)
                   << "; from merged: " << firstDifference(merged, after);
    }
    std::printf("sync of %d records: %.1f s; after %d kills: %d old, %d merged\n", kRecords,
                double(duration.count()) / 1e6, kills, old, complete);
    EXPECT_GT(old, 0);
}

} // namespace
