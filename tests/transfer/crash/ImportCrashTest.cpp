// Kills vantrel-cli with SIGKILL at random moments of a 100,000-row import, 50 times (fewer when one
// import is too slow for that to fit in a few minutes). After each kill the data file must pass SQLite's
// integrity check and hold either none or all of the import.
#include "support/TestEnvironment.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 100000;
constexpr int kMostKills = 50;
constexpr int kFewestKills = 5;
constexpr double kBudgetSeconds = 180.0;

// 50 kills, or as many as fit in three minutes when one import is slow (sanitizers, a busy machine);
// VANTREL_CRASH_KILLS sets the number outright.
int kills(double importSeconds) {
    if (const char* v = std::getenv("VANTREL_CRASH_KILLS"); v && std::atoi(v) > 0) return std::atoi(v);
    // A kill costs on average half an import.
    const int fit = static_cast<int>(kBudgetSeconds / (0.55 * importSeconds));
    return std::clamp(fit, kFewestKills, kMostKills);
}

void writeCsv(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "type,time,value,label,note,category\n";
    const char* types[] = {"Glucose", "Food", "Medication", "Exercise", "Note", "Weight"};
    for (int i = 0; i < kRows; ++i) {
        const int day = 1 + i / 1440 % 28, minute = i % 1440;
        char when[32];
        std::snprintf(when, sizeof when, "2024-%02d-%02d %02d:%02d", 1 + i / (1440 * 28) % 12, day,
                      minute / 60, minute % 60);
        out << types[i % 6] << ',' << when << ',' << (i % 6 == 4 ? "" : std::to_string(i % 300)) << ",Walk,n"
            << i << ",C" << i % 5 << '\n';
    }
}

// The import as a child process with its folders in the test's own; gives the process id.
pid_t startImport(const fs::path& root, const std::string& data, const std::string& csv) {
    std::vector<std::string> env = {"HOME=" + root.string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
                                    "XDG_DATA_HOME=" + (root / "share").string(), "LANG=en_US.UTF-8",
                                    "TZ=UTC"};
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.starts_with("ASAN_OPTIONS=") || v.starts_with("UBSAN_OPTIONS=") || v.starts_with("PATH="))
            env.push_back(v);
    }
    std::vector<char*> envp;
    for (auto& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {VANTREL_CLI_PATH, "import", data, csv};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, VANTREL_CLI_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

struct FileState {
    std::string integrity;
    int records = -1;
};

FileState inspect(const std::string& path) {
    FileState s;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // Opening read-write lets SQLite roll back a hot journal left by the kill, as the program would.
        auto first = [&](const char* sql) {
            std::string out;
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
            return out;
        };
        s.integrity = first("PRAGMA integrity_check");
        const std::string n = first("SELECT COUNT(*) FROM RecData");
        s.records = n.empty() ? -1 : std::stoi(n);
    }
    sqlite3_close(db);
    return s;
}

TEST(ImportCrash, AKilledImportLeavesNoneOrAllOfItsRecords) {
    TestEnvironment env;
    const fs::path root = env.root();
    const std::string csv = (root / "big.csv").string();
    writeCsv(csv);
    const std::string pristine = env.copyOfDefaultDatabase("pristine.vtd");
    const std::string data = (root / "data.vtd").string();

    // One whole import first: how long it takes sets the range of the kill moments.
    fs::copy_file(pristine, data, fs::copy_options::overwrite_existing);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t whole = startImport(root, data, csv);
    ASSERT_GT(whole, 0);
    int status = 0;
    waitpid(whole, &status, 0);
    const double full = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(inspect(data).records, kRows);

    // One kill in each of kKills equal stretches of the import and a little past its end, so that the
    // checking pass, the backup, the saving, the commit and the time after it all get their share.
    std::mt19937 rng(20261212);
    std::uniform_real_distribution<double> within(0.0, 1.0);
    int none = 0, all = 0;
    const int kKills = kills(full);
    for (int i = 0; i < kKills; ++i) {
        SCOPED_TRACE(i);
        const double at = full * 1.1 * (i + within(rng)) / kKills;
        fs::copy_file(pristine, data, fs::copy_options::overwrite_existing);
        fs::remove(data + "-journal");
        const pid_t pid = startImport(root, data, csv);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::duration<double>(at));
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        const FileState s = inspect(data);
        EXPECT_EQ(s.integrity, "ok");
        EXPECT_TRUE(s.records == 0 || s.records == kRows) << s.records;
        (s.records == 0 ? none : all) += 1;
    }
    // The kills fell both before and after the commit.
    RecordProperty("none", none);
    RecordProperty("all", all);
    std::printf("import of %d rows: %.2f s; after %d kills: %d files with none, %d with all\n", kRows, full,
                kKills, none, all);
}

} // namespace
