// vantrel-cli sync against the handheld peer over loopback: the three modes with both files checked
// afterwards, the questions answered by --yes, a handheld that misbehaves, Ctrl-C and discovery.
#include "CliRunner.h"
#include "sql/SqlConnection.h"
#include "support/ChildProcess.h"
#include "support/DiscoveryDaemons.h"
#include "support/TestFiles.h"
#include "transfer/SyncFixtureFiles.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// With 40 per side, 20 records are shared and 20 belong to each side only, so a full merge holds
// 20 + 20 + 20 = 60, which is kRecords * 3 / 2.
constexpr int kRecords = 40; // per side: half shared, a quarter of those newer on each side

// The first advice line printed after the handheld file could not be opened. The HTML-page row
// expects it right after the error lines.
const std::string kAdviceStart = "If you're using a firewall, that may be the trouble.\n";

// Any change to a file shows up as a different string, including the file going away, which reads
// "(missing)".
std::string bytesOf(const std::string& path) {
    auto bytes = readFileBytes(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(missing)");
}

// Rows as text, one per line, for comparing what two files hold.
std::string rows(const std::string& file, const std::string& query) {
    // If the file cannot be opened, the text "cannot open" makes any comparison with real rows
    // fail.
    SqlConnection db(file);
    if (!db.open(false)) return "cannot open";
    std::string out;
    auto rs = db.executeQuery(query);
    while (rs && rs->next()) {
        // Each column becomes its text, or "null" when it has none, followed by '|'. A one-column
        // row holding 150 reads "150.0|\n".
        for (int i = 0; i < rs->columnCount(); ++i)
            out += rs->stringForColumnIndex(i).value_or("null") + "|";
        out += "\n";
    }
    return out;
}

// "IS NOT 1" keeps rows whose AttribDelete is NULL, so only records marked deleted drop out.
// Ordering by source makes the text of two files comparable line by line.
std::string records(const std::string& file) {
    return rows(file, "SELECT source, TimeField, ValueField, NoteField, modtime FROM RecData "
                      "WHERE AttribDelete IS NOT 1 ORDER BY source");
}
// Foods are ordered by source and then description, so rows with the same source still come out in
// a fixed order.
std::string foods(const std::string& file) {
    return rows(file, "SELECT source, FoodDesc, Carbs, modtime FROM Foods ORDER BY source, FoodDesc");
}
// Returns the ValueField text of the record with the given source.
std::string valueOf(const std::string& file, const std::string& source) {
    return rows(file, "SELECT ValueField FROM RecData WHERE source = '" + source + "'");
}
// The status log without "Ping failed", which comes where the pinger's thread puts it (and always
// where ICMP sockets are not allowed).
std::string withoutPings(std::string out) {
    // Erases each 12-character "Ping failed\n" wherever it appears. The search restarts from the
    // beginning after every erase.
    for (auto at = out.find("Ping failed\n"); at != std::string::npos; at = out.find("Ping failed\n"))
        out.erase(at, 12);
    return out;
}

// rows() ends every row with '\n', so this count is the number of rows.
int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The handheld stand-in serving hh.vtd; `port()` once it listens.
class Peer {
public:
    // Starts the handheld peer program on the file, with one --misbehave per entry followed by any
    // extra arguments, and sends its output to peer.log. It waits up to 15 seconds for "port " and
    // reads the number after it. If that never appears, port() stays 0, which the tests check with
    // ASSERT_GT.
    Peer(const TestEnvironment& env, const std::string& file, const std::vector<std::string>& misbehaviours,
         const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {VANTREL_HANDHELD_PEER, "--file", file};
        for (const auto& m : misbehaviours) {
            argv.push_back("--misbehave");
            argv.push_back(m);
        }
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_process = std::make_unique<ChildProcess>(argv, env.path("peer.log").string());
        if (m_process->waitForOutput("port ", 15)) {
            const std::string out = m_process->output();
            m_port = std::stoi(out.substr(out.find("port ") + 5));
        }
    }
    int port() const { return m_port; }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
    // The peer's whole output, which lists the requests it received, such as "GET /lock", one per
    // line. Tests search it for paths and their order.
    std::string requests() const { return m_process->output(); }
    bool waitFor(const std::string& text, double seconds) const {
        return m_process->waitForOutput(text, seconds);
    }
    void stop() { m_process->stop(); }

private:
    // NoHandheldListening lets a Peer go out of scope and then expects its port to have no
    // handheld behind it.
    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
};

// Fixture for the sync command. Each test gets a fresh computer/handheld pair of files and byte
// snapshots of both, so every test can prove which side changed.
class SyncCommand : public ::testing::Test {
protected:
    // tmp must exist before any run, because environment() points TMPDIR at it and leftInTemp()
    // lists it.
    void SetUp() override {
        fs::create_directories(env.path("tmp"));
        ASSERT_TRUE(makeSyncFixturePair(TestEnvironment::resourceDir() / "default.vtd", pc, hh, kRecords));
        pcBefore = bytesOf(pc);
        hhBefore = bytesOf(hh);
    }
    // Puts "sync" and the computer's file first, then the test's options. Ping lines are removed
    // from standard output only.
    CliResult sync(std::vector<std::string> args) const {
        args.insert(args.begin(), {"sync", pc});
        auto r = cli.run(args, environment());
        r.out = withoutPings(r.out);
        return r;
    }
    std::string environment() const {
        return "TZ=UTC LC_ALL=en_US.UTF-8 TMPDIR=" + CliRunner::quote(env.path("tmp").string());
    }
    // Nothing of the handheld's data may stay behind in the temporary folder.
    std::vector<std::string> leftInTemp() const { return filesIn(env.path("tmp")); }

    TestEnvironment env;
    CliRunner cli{env};
    // pc and hh are declared after env, so env already exists when their paths are built.
    std::string pc = env.path("pc.vtd").string();
    std::string hh = env.path("hh.vtd").string();
    std::string pcBefore, hhBefore;
};

TEST_F(SyncCommand, MergeBringsBothFilesTogether) {
    const std::string pcRecords = records(pc), hhRecords = records(hh);
    Peer peer(env, hh, {});
    ASSERT_GT(peer.port(), 0);
    const auto r = sync({"--address", peer.address()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // "Starting sync..." appears twice: once before the handheld is found and once after the
    // backup.
    EXPECT_TRUE(r.out.starts_with("Starting sync...\nHandheld found at " + peer.address() +
                                  "\nBacking up computer data...\nStarting sync...\nTransferring handheld "
                                  "data...\n"))
        << r.out;
    EXPECT_TRUE(r.out.ends_with("Updating desktop data...\nCleaning up...\nRefreshing data...\nDone.\n"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "Error")) << r.out;

    // Both files hold the same records and foods: every record of either side, the newer copy of each
    // shared one.
    EXPECT_EQ(records(pc), records(hh));
    EXPECT_EQ(foods(pc), foods(hh));
    EXPECT_EQ(lineCount(records(pc)), kRecords * 3 / 2);
    // R0 is newer on the computer, so its 150.0 wins. R1 is newer on the handheld, so 151.0 wins.
    EXPECT_EQ(valueOf(pc, "R0"), "150.0|\n"); // newer on the computer
    EXPECT_EQ(valueOf(pc, "R1"), "151.0|\n"); // newer on the handheld
    // PC39 and HH39 each exist on one side only, and both must survive the merge.
    EXPECT_TRUE(contains(records(pc), "PC39|") && contains(records(pc), "HH39|"));
    EXPECT_NE(records(pc), pcRecords);
    EXPECT_NE(records(hh), hhRecords);
    // The peer must see the lock, the download and the upload in that order, and finally /done,
    // which releases the handheld.
    EXPECT_TRUE(contains(peer.requests(), "GET /lock\nGET /getdata\nPOST /postdata\nuploaded "));
    EXPECT_TRUE(contains(peer.requests(), "GET /done\n"));
    EXPECT_EQ(rows(pc, "PRAGMA integrity_check"), "ok|\n");
    EXPECT_EQ(rows(hh, "PRAGMA integrity_check"), "ok|\n");
    EXPECT_TRUE(leftInTemp().empty());
    EXPECT_FALSE(filesIn(cli.backupDir()).empty()) << "the automatic backups before the sync";
}

// --no-foods leaves both food tables exactly as they were while the records still merge.
TEST_F(SyncCommand, MergeOfRecordsOnly) {
    const std::string pcFoods = foods(pc), hhFoods = foods(hh);
    Peer peer(env, hh, {});
    const auto r = sync({"--address", peer.address(), "--no-foods"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "\nFoods sync deselected. Skipping food sync.\n")) << r.out;
    EXPECT_EQ(records(pc), records(hh));
    EXPECT_EQ(foods(pc), pcFoods);
    EXPECT_EQ(foods(hh), hhFoods);
}

// Computer mode with --yes leaves the computer's file byte for byte unchanged. The handheld ends
// up with the computer's records and foods.
TEST_F(SyncCommand, ComputerOverwritesHandheld) {
    const std::string pcRecords = records(pc), pcFoods = foods(pc);
    Peer peer(env, hh, {});
    const auto r = sync({"--address", peer.address(), "--mode", "computer", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "\nStarting data transfer. Computer overwrites handheld.\n")) << r.out;
    EXPECT_TRUE(r.out.ends_with("Sending data...\nCleaning up...\nDone.\n")) << r.out;
    EXPECT_EQ(bytesOf(pc), pcBefore);
    EXPECT_EQ(records(hh), pcRecords);
    EXPECT_EQ(foods(hh), pcFoods);
    EXPECT_TRUE(leftInTemp().empty());
}

// Handheld mode copies the handheld's data onto the computer and never uploads, so the handheld's
// file stays identical.
TEST_F(SyncCommand, HandheldOverwritesComputer) {
    const std::string hhRecords = records(hh), hhFoods = foods(hh);
    Peer peer(env, hh, {});
    const auto r = sync({"--address", peer.address(), "--mode", "handheld", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "\nStarting data transfer. Handheld overwrites computer.\n")) << r.out;
    EXPECT_TRUE(r.out.ends_with("Updating desktop data...\nCleaning up...\nRefreshing data...\nDone.\n"))
        << r.out;
    EXPECT_EQ(records(pc), hhRecords);
    EXPECT_EQ(foods(pc), hhFoods);
    EXPECT_EQ(bytesOf(hh), hhBefore);
    EXPECT_FALSE(contains(peer.requests(), "/postdata"));
    EXPECT_TRUE(leftInTemp().empty());
}

// Every row must exit with 64, print nothing on standard output and name its problem. After all
// rows, the computer's file is unchanged, the peer saw no GET and no backup was made, so every
// check comes before any backup or network use. --address needs an IPv4 literal with a port from 1
// to 65535.
TEST_F(SyncCommand, UsageErrorsChangeNothingAndReachNoHandheld) {
    Peer peer(env, hh, {});
    const std::string a = peer.address();
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string errorPart;
    };
    const Row rows[] = {
        {"computer without --yes", {"--address", a, "--mode", "computer"}, "--yes"},
        {"handheld without --yes", {"--address", a, "--mode", "handheld"}, "--yes"},
        {"no handheld given", {}, "--address or --device"},
        {"both kinds of handheld", {"--address", a, "--device", "Phone"}, "excludes"},
        {"nothing to sync", {"--address", a, "--no-records", "--no-foods"}, "nothing to sync"},
        {"unknown mode", {"--address", a, "--mode", "both"}, "merge, computer or handheld"},
        {"a host name", {"--address", "localhost:" + std::to_string(peer.port())}, "IPv4"},
        {"no port", {"--address", "127.0.0.1"}, "IPv4"},
        {"port 0", {"--address", "127.0.0.1:0"}, "IPv4"},
        {"port too large", {"--address", "127.0.0.1:65536"}, "IPv4"},
        {"IPv6", {"--address", "[::1]:" + std::to_string(peer.port())}, "IPv4"},
        {"bad time-out", {"--device", "Phone", "--timeout", "-1"}, "--timeout"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = sync(row.args);
        EXPECT_EQ(r.exitCode, 64) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, row.errorPart)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(bytesOf(pc), pcBefore);
    EXPECT_FALSE(contains(peer.requests(), "GET")) << peer.requests();
    EXPECT_TRUE(filesIn(cli.backupDir()).empty());
}

TEST_F(SyncCommand, AMisbehavingHandheldEndsWithItsMessage) {
    struct Row {
        const char* name;
        std::vector<std::string> misbehaviours;
        std::string message; // a line of the status log
        bool pcChanged;      // whether the computer keeps the merge
        std::string ending;  // the last line on standard error
    };
    // Failures before the upload finishes leave both files byte for byte unchanged. Failures at
    // /done come after the handheld took the merge, so the computer keeps it too. An answer other
    // than "ok" still logs "Done." but exits with 1.
    const Row rows[] = {
        {"HTML error page for /getdata",
         {"/getdata:html"},
         "\nError during sync: NoHHFile\nUnable to open handheld file data\n" + kAdviceStart,
         false,
         "the sync did not finish"},
        {"/getdata dropped",
         {"/getdata:drop"},
         "\nError during sync: Error getting handheld file\n",
         false,
         "the sync did not finish"},
        {"upload dropped midway",
         {"/postdata:drop-midway"},
         "\nError info: Error putting handheld file\n",
         false,
         "the sync did not finish"},
        {"/done not \"ok\"",
         {"/done:answer:not ok"},
         "\nDone.\n",
         true,
         "it answered \"not ok\" instead of \"ok\""},
        {"/done dropped",
         {"/done:drop"},
         "\nError info: Unable to finish sync on handheld.  Sync cancelled or connection lost.\n(",
         true,
         "the handheld did not confirm the end of the sync"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A row that changes the computer's file would spoil the next row, so every row builds a
        // new pair and takes its own snapshots.
        ASSERT_TRUE(makeSyncFixturePair(TestEnvironment::resourceDir() / "default.vtd", pc, hh, kRecords));
        const std::string before = bytesOf(pc), hhBeforeRow = bytesOf(hh);
        Peer peer(env, hh, row.misbehaviours);
        const auto r = sync({"--address", peer.address()});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, row.message)) << r.out;
        EXPECT_TRUE(contains(r.err, row.ending)) << r.err;
        if (row.pcChanged) {
            // The handheld took the merge before it failed to confirm: the computer keeps it too.
            EXPECT_TRUE(contains(r.err, pc + " was changed by the sync")) << r.err;
            EXPECT_EQ(records(pc), records(hh));
        } else {
            EXPECT_TRUE(contains(r.err, pc + " was not changed")) << r.err;
            EXPECT_EQ(bytesOf(pc), before);
            EXPECT_EQ(bytesOf(hh), hhBeforeRow);
        }
        EXPECT_TRUE(leftInTemp().empty());
    }
}

// The Peer is started only to obtain a port and is gone when the block ends. The sync then finds
// nothing there, fails on the download with exit 1 and leaves the file alone.
TEST_F(SyncCommand, NoHandheldListening) {
    int port = 0;
    {
        Peer gone(env, hh, {});
        port = gone.port();
    }
    const auto r = sync({"--address", "127.0.0.1:" + std::to_string(port)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.out, "\nError during sync: Error getting handheld file\n")) << r.out;
    EXPECT_EQ(bytesOf(pc), pcBefore);
}

// A file that is not a data file gives exit 2 and stays untouched. A missing file gives exit 1 and
// is not created. A file locked by another connection gives 75 after the wait. In all three cases
// the peer sees no GET, so the file checks come before any contact with the handheld.
TEST_F(SyncCommand, FileProblems) {
    Peer peer(env, hh, {});
    const std::string notData = cli.path("notes.txt");
    std::ofstream(notData) << "not a data file\n";
    auto r = cli.run({"sync", notData, "--address", peer.address()}, environment());
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(bytesOf(notData), "not a data file\n");

    r = cli.run({"sync", cli.path("missing.vtd"), "--address", peer.address()}, environment());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_FALSE(fs::exists(cli.path("missing.vtd")));

    {
        // Another program holds the file locked for writing past the five-second wait.
        SqlConnection other(pc);
        ASSERT_TRUE(other.open());
        // The exclusive transaction holds the lock until the ROLLBACK below, which runs only after
        // the sync has returned.
        ASSERT_TRUE(other.executeUpdate("BEGIN EXCLUSIVE"));
        r = sync({"--address", peer.address()});
        EXPECT_EQ(r.exitCode, 75) << r.out << r.err;
        other.executeUpdate("ROLLBACK");
    }
    EXPECT_EQ(bytesOf(pc), pcBefore);
    EXPECT_FALSE(contains(peer.requests(), "GET")) << peer.requests();
}

// vantrel-cli started by fork and exec, so that it can be sent signals; output in files.
class RunningCli {
public:
    // Forks. The child points HOME, the XDG folders, TMPDIR and TZ at the runner's folders, reads
    // standard input from /dev/null and writes standard output and error to two files under the
    // runner's root, then execs the CLI. If exec fails, _exit(127) ends the child without running
    // the test program's exit handlers.
    RunningCli(const CliRunner& cli, const std::string& tmp, const std::vector<std::string>& args)
        : m_out(cli.path(".sync.out"))
        , m_err(cli.path(".sync.err")) {
        const std::string root = cli.path("");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv("HOME", root.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (root + "share").c_str(), 1);
            ::setenv("TMPDIR", tmp.c_str(), 1);
            ::setenv("TZ", "UTC", 1);
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            // The pointers point into args, which stays alive in the child until execv replaces
            // the process.
            std::vector<char*> argv{const_cast<char*>(VANTREL_CLI_PATH)};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(VANTREL_CLI_PATH, argv.data());
            ::_exit(127);
        }
    }
    // If wait() was never called, for example after a failed ASSERT, the child is killed and
    // reaped so no process outlives the test.
    ~RunningCli() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // SIGINT is the signal Ctrl-C sends from a terminal.
    void interrupt() const { ::kill(m_pid, SIGINT); }
    CliResult wait() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Setting m_pid to -1 stops the destructor from killing a process that has already been
        // reaped.
        m_pid = -1;
        // A child ended by a signal has no exit status, and its exitCode reads -1.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, withoutPings(bytesOf(m_out)), bytesOf(m_err)};
    }

private:
    std::string m_out, m_err;
    pid_t m_pid = -1;
};

// The peer holds /getdata back for 2 seconds, and the interrupt is sent once the peer has logged
// that request. The CLI must print its cancel and undo lines and exit with 1. Both files stay
// unchanged and nothing is uploaded, yet /done is still sent.
TEST_F(SyncCommand, CtrlCCancelsTheMergeAndKeepsTheFile) {
    // The download is held back until the interrupt has arrived; the merge then stops at its first test.
    Peer peer(env, hh, {"/getdata:delay:2"});
    RunningCli running(cli, env.path("tmp").string(), {"sync", pc, "--address", peer.address()});
    ASSERT_TRUE(peer.waitFor("GET /getdata", 30)) << peer.requests();
    running.interrupt();
    const auto r = running.wait();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "\nCancelling...please wait\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nUndoing unfinished sync...\n")) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nDone.\n")) << r.out;
    EXPECT_EQ(r.err, "vantrel-cli: the sync was cancelled; " + pc + " was not changed\n");
    EXPECT_EQ(bytesOf(pc), pcBefore);
    EXPECT_EQ(bytesOf(hh), hhBefore);
    EXPECT_FALSE(contains(peer.requests(), "/postdata"));
    EXPECT_TRUE(contains(peer.requests(), "GET /done")) << "the handheld is released";
    EXPECT_TRUE(leftInTemp().empty());
}

// In handheld mode the interrupt arrives before "Copying data..." is printed, so the computer's
// file is never overwritten.
TEST_F(SyncCommand, CtrlCBeforeTheCopyKeepsTheComputersFile) {
    Peer peer(env, hh, {"/getdata:delay:2"});
    RunningCli running(cli, env.path("tmp").string(),
                       {"sync", pc, "--address", peer.address(), "--mode", "handheld", "--yes"});
    ASSERT_TRUE(peer.waitFor("GET /getdata", 30)) << peer.requests();
    running.interrupt();
    const auto r = running.wait();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "Copying data...")) << r.out;
    EXPECT_TRUE(contains(r.err, "the sync was cancelled")) << r.err;
    EXPECT_EQ(bytesOf(pc), pcBefore);
}

// sync --help must exit with 0 and mention every mode, --yes, both ways to name a handheld, Ctrl-C
// and the exit statuses.
TEST_F(SyncCommand, HelpExplainsTheModes) {
    const auto r = cli.run({"sync", "--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* part : {"--mode merge", "--mode computer", "--mode handheld", "--yes", "--device",
                             "--address", "Ctrl-C", "Exit status"})
        EXPECT_TRUE(contains(r.out, part)) << part << "\n" << r.out;
}

// runWithDiscoveryDaemons returns a non-empty reason when discovery cannot run here, and the test
// is then skipped. Inside, the peer announces "Test Handheld". An unknown name fails with exit 1
// after a 1-second time-out and leaves the file alone. The right name finds the peer at its
// address and merges.
TEST_F(SyncCommand, FindsTheHandheldByItsName) {
    const auto unavailable = runWithDiscoveryDaemons(env.root(), [&] {
        Peer peer(env, hh, {}, {"--announce", "Test Handheld"});
        ASSERT_TRUE(peer.waitFor("announced", 15)) << peer.requests();
        auto r = sync({"--device", "Nobody's Phone", "--timeout", "1"});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "no handheld named \"Nobody's Phone\"")) << r.err;
        EXPECT_EQ(bytesOf(pc), pcBefore);

        r = sync({"--device", "Test Handheld", "--timeout", "15"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "\nHandheld found at " + peer.address() + "\n")) << r.out;
        EXPECT_EQ(records(pc), records(hh));
    });
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
}

} // namespace
