// SIGKILL of vantrel-cli at random moments of add, units, backup and restore. After every kill the data
// file passes its integrity check, nothing reported as saved is lost, a backup is whole or absent, and
// the unit settings agree with the stored values.
#include "platform/FileUtil.h"
#include "sql/SqlConnection.h"
#include "store/Gzip.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// Number of killed runs in each test; each kill moment is drawn at random.
constexpr int kKillsPerCommand = 20;

struct Outcome {
    // Stays false when the tool was killed, and also when it exited between the last poll and the
    // kill.
    bool finished = false; // exited by itself before the kill
    int exitCode = -1;
};

// vantrel-cli in a private home, killed after `killAfter` unless it ends first.
class Cli {
public:
    // Keeps only the environment root; each run points HOME and the XDG folders under it, so the
    // tool's settings and data stay inside the test tree.
    explicit Cli(const TestEnvironment& env)
        : m_root(env.root()) {}

    // Forks and execs the tool, then polls every 200 µs until it exits or the deadline passes;
    // after a kill it reaps the child so no zombie is left.
    Outcome run(const std::vector<std::string>& args, std::chrono::microseconds killAfter) const {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("HOME", m_root.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (m_root / "share").c_str(), 1);
            // Standard input, output and error all go to /dev/null, so the tool's output never
            // mixes with the test log.
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            // argv[0] is the program path, and the list ends with nullptr as execv requires.
            std::vector<char*> argv{const_cast<char*>(VANTREL_CLI_PATH)};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(VANTREL_CLI_PATH, argv.data());
            ::_exit(127);
        }
        // The deadline starts after fork, so the time budget includes the tool's startup.
        const auto deadline = std::chrono::steady_clock::now() + killAfter;
        int status = 0;
        for (;;) {
            // The exit code is read only for a normal exit; a child that ended on a signal reports
            // -1.
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return {true, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
            if (std::chrono::steady_clock::now() >= deadline) break;
            // Because of this polling step, the kill can land up to about 200 µs after the
            // deadline.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return {false, -1};
    }

    // How long the command takes when left alone.
    std::chrono::microseconds timeOf(const std::vector<std::string>& args) const {
        const auto start = std::chrono::steady_clock::now();
        // Allows 120 s; if the run does not finish with exit 0, the EXPECT fails, but the elapsed
        // time is still returned.
        const auto o = run(args, std::chrono::seconds(120));
        EXPECT_TRUE(o.finished && o.exitCode == 0);
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                     start);
    }

private:
    fs::path m_root;
};

// Returns "ok" for a sound file; otherwise it returns "cannot open" or the query's error text, so
// a failing ASSERT shows the reason.
std::string integrity(const std::string& path) {
    SqlConnection db(path);
    if (!db.open(false)) return "cannot open";
    return db.stringForQuery("PRAGMA integrity_check").value_or(db.lastErrorMessage());
}

// Missing NoteField values become "", and duplicate notes collapse into one entry; a file that
// cannot be opened gives an empty set.
std::set<std::string> notes(const std::string& path) {
    std::set<std::string> out;
    SqlConnection db(path);
    if (!db.open(false)) return out;
    auto rs = db.executeQuery("SELECT NoteField FROM RecData");
    while (rs && rs->next())
        out.insert(rs->stringForColumnIndex(0).value_or(""));
    return out;
}

class CrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        data = env.copyOfDefaultDatabase("crash.vtd");
        // Seeding from the pid makes different runs pick different kill moments.
        rng.seed(static_cast<unsigned>(::getpid()));
    }
    // Draws uniformly from 0 to limit inclusive; with twice the typical time as the limit, roughly
    // half of the runs can finish before their kill.
    std::chrono::microseconds randomUpTo(std::chrono::microseconds limit) {
        std::uniform_int_distribution<long> d(0, limit.count());
        return std::chrono::microseconds(d(rng));
    }
    // Returns the text after "key=" on the first line that starts with it (for example "lowBG=3.9"
    // gives "3.9"), or an empty string when the key or the file is missing.
    std::string setting(const std::string& key) {
        std::ifstream in(env.path("config/Vantrel/Vantrel.conf"));
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
        return {};
    }

    TestEnvironment env;
    Cli cli{env};
    std::string data;
    std::mt19937 rng;
};

TEST_F(CrashTest, AddNeverLosesASavedRecordNorLeavesAHalfMeal) {
    // One unkilled Glucose add sets the time scale for the kill moments of the Food adds.
    const auto typical =
        cli.timeOf({"add", data, "--type", "Glucose", "--value", "100", "--note", "warm-up"});
    // The warm-up note was saved without a kill, so it must survive every later kill.
    std::set<std::string> reported{"warm-up"};
    for (int i = 0; i < kKillsPerCommand; ++i) {
        const std::string note = "meal " + std::to_string(i);
        const auto o = cli.run({"add", data, "--type", "Food", "--note", note, "--food", "Butter, salted:1",
                                "--food", "Cheese, blue:2"},
                               randomUpTo(typical * 2));
        // Only runs that exit 0 before their kill count as saved; a killed run may or may not
        // leave its meal.
        if (o.finished && o.exitCode == 0) reported.insert(note);
        ASSERT_EQ(integrity(data), "ok") << "after kill " << i;
        const auto present = notes(data);
        for (const auto& n : reported)
            EXPECT_TRUE(present.count(n)) << n << " was reported saved";
        // Each Food record must have exactly two Meals rows, one for each --food argument.
        SqlConnection db(data);
        ASSERT_TRUE(db.open(false));
        // A meal is there with both lines, or not at all.
        EXPECT_EQ(db.intForQuery("SELECT COUNT(*) FROM RecData r WHERE Type='Food' AND (SELECT COUNT(*) FROM "
                                 "Meals m WHERE m.RecID=r.RecID) <> 2"),
                  0);
    }
}

TEST_F(CrashTest, UnitSwitchesLeaveSettingsAndStoredValuesInAgreement) {
    for (int i = 0; i < 5; ++i)
        cli.timeOf({"add", data, "--type", "Glucose", "--value", std::to_string(90 + i)});
    // The timed switch leaves the file in mmol, so the loop starts by switching back to mgdl and
    // then alternates.
    const auto typical = cli.timeOf({"units", data, "--glucose", "mmol"});
    bool toMmol = false;
    for (int i = 0; i < kKillsPerCommand; ++i) {
        cli.run({"units", data, "--glucose", toMmol ? "mmol" : "mgdl"}, randomUpTo(typical * 2));
        toMmol = !toMmol;
        // Opening the file again finishes or undoes a switch that was cut short.
        ASSERT_TRUE(cli.run({"info", data}, std::chrono::seconds(60)).finished);
        ASSERT_EQ(integrity(data), "ok");
        SqlConnection db(data);
        ASSERT_TRUE(db.open(false));
        // A missing mgdlUnits entry is read as mg/dL.
        const bool mgdl = setting("mgdlUnits") != "false";
        const std::string unit = mgdl ? "mg/dL" : "mmol/L";
        // Every Glucose label must match the unit named in the settings.
        EXPECT_EQ(db.intForQuery("SELECT COUNT(*) FROM RecData WHERE Type='Glucose' AND Label<>?", {unit}), 0)
            << "settings say " << unit << " after kill " << i;
        EXPECT_EQ(db.intForQuery("SELECT COUNT(*) FROM RecData WHERE Type='Glucose'"), 5);
        // The limits follow the unit: 70 mg/dL, or about 3.9 mmol/L.
        const double lowBG = std::stod(setting("lowBG").empty() ? "70" : setting("lowBG"));
        EXPECT_TRUE(mgdl ? lowBG > 20 : lowBG < 20) << lowBG;
    }
}

TEST_F(CrashTest, ABackupIsWholeOrAbsentAndTheDataFileUntouched) {
    cli.timeOf({"add", data, "--type", "Note", "--note", "kept"});
    // Snapshot of the data file; every killed backup must leave these bytes unchanged.
    const auto before = *readFileBytes(data);
    const auto out = env.path("out/backup.vtb").string();
    fs::create_directories(env.path("out"));
    const auto typical = cli.timeOf({"backup", data, out});
    for (int i = 0; i < kKillsPerCommand; ++i) {
        // The output is removed before each try, so if it exists afterwards, this run created it.
        removeFileQuietly(out);
        cli.run({"backup", data, out}, randomUpTo(typical * 2));
        EXPECT_EQ(*readFileBytes(data), before);
        if (fs::exists(out)) {
            // If a backup file is present but does not inflate, `plain` is empty and the ASSERT
            // fails.
            const auto plain = gzipInflate(*readFileBytes(out));
            ASSERT_TRUE(plain) << "a backup that is there must be whole";
            const auto check = env.path("check.vtd").string();
            // The inflated bytes go into a separate file, so its integrity and notes can be
            // checked without touching the data file.
            ASSERT_TRUE(writeFileAtomically(check, *plain));
            EXPECT_EQ(integrity(check), "ok");
            EXPECT_TRUE(notes(check).count("kept"));
        }
    }
    // Whatever the killed runs left behind, the next backup is whole.
    ASSERT_TRUE(cli.run({"backup", data, out}, std::chrono::seconds(60)).finished);
    const auto check = env.path("final.vtd").string();
    ASSERT_TRUE(writeFileAtomically(check, *gzipInflate(*readFileBytes(out))));
    EXPECT_EQ(integrity(check), "ok");
}

TEST_F(CrashTest, ARestoreLeavesTheOldDataOrTheWholeBackup) {
    cli.timeOf({"add", data, "--type", "Note", "--note", "in the backup"});
    const auto backup = env.path("b.vtb").string();
    cli.timeOf({"backup", data, backup});
    cli.timeOf({"add", data, "--type", "Note", "--note", "after the backup"});
    // The old notes include "after the backup" and the backup's do not; the ASSERT below makes
    // sure the two states can be told apart.
    const auto oldNotes = notes(data);
    // The timed restore leaves the file in the backup's state, so backupNotes is read right after
    // it.
    const auto typical = cli.timeOf({"restore", data, backup});
    const auto backupNotes = notes(data);
    ASSERT_NE(oldNotes, backupNotes);
    for (int i = 0; i < kKillsPerCommand; ++i) {
        // Back to the old data before each try.
        cli.timeOf({"add", data, "--type", "Note", "--note", "after the backup"});
        const auto current = notes(data);
        cli.run({"restore", data, backup}, randomUpTo(typical * 2));
        ASSERT_EQ(integrity(data), "ok") << "after kill " << i;
        const auto now = notes(data);
        // Any state other than exactly the notes before the restore or exactly the backup's notes
        // counts as a mixture.
        EXPECT_TRUE(now == current || now == backupNotes) << "a mixture after kill " << i;
    }
}

} // namespace
