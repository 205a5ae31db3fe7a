// The sync controller against the handheld peer over loopback with the real HTTP client: every way the
// handheld can fail ends with its message, and the computer's file stays byte for byte as it was.
#include "SyncTestSupport.h"
#include "app/DataTransferViewController.h"
#include "platform/CurlHttpClient.h"
#include "platform/FileServices.h"
#include "store/VTDataManager.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Start of the firewall advice that, in FailuresOfTheHandheld, must appear in the last status line
// whenever a failure stops the sync.
const std::string kAdviceStart = "If you're using a firewall, that may be the trouble.\n";

// Each test gets its own environment with two copies of the default database, one as the
// computer's file and one served by the peer; the bytes read in SetUp are what the tests compare
// the files against afterwards.
class SyncOverLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        // Installs the queued main thread, so work the controller posts to the main thread runs
        // only when the test drains it; TearDown clears it again.
        MainThread::setInstance(m_main);
        m_pcPath = m_env.copyOfDefaultDatabase("pc.vtd");
        m_hhPath = m_env.copyOfDefaultDatabase("hh.vtd");
        m_pcBefore = test::readWholeFile(m_pcPath);
        m_hhBefore = test::readWholeFile(m_hhPath);
    }
    void TearDown() override { MainThread::setInstance(nullptr); }

    // Starts the peer (unless `port` is given) and runs one sync in the given mode; gives the status lines.
    std::vector<std::string> sync(const std::vector<std::string>& misbehaviours, int mode = 0,
                                  std::optional<int> port = std::nullopt) {
        std::unique_ptr<test::ChildProcess> peer;
        // With no port given, launches the peer on the handheld copy, passing each misbehaviour as
        // its own --misbehave argument, and reads its listening port from its output.
        if (!port) {
            std::vector<std::string> argv = {VANTREL_HANDHELD_PEER, "--file", m_hhPath};
            for (const auto& m : misbehaviours) {
                argv.push_back("--misbehave");
                argv.push_back(m);
            }
            peer = std::make_unique<test::ChildProcess>(argv, m_env.path("peer.log").string());
            EXPECT_TRUE(peer->waitForOutput("port ", 10)) << peer->output();
            const std::string out = peer->output();
            // The port is the number right after the first "port " in the output; std::stoi stops
            // at the first non-digit, so any text after the number is ignored.
            port = std::stoi(out.substr(out.find("port ") + 5));
        }
        auto pc = VTDataManager::initWithFile(m_pcPath, false);
        EXPECT_TRUE(pc);
        std::vector<std::string> lines;
        {
            // The modes factory ignores the data manager and both flags and always builds
            // ProtocolModes with no midway callback, so only the HTTP conversation is exercised.
            DataTransferViewController controller(
                [pc] { return pc; },
                [](std::shared_ptr<VTDataManager>, SyncPeer& syncPeer, bool, bool) {
                    return std::make_unique<test::ProtocolModes>(syncPeer, nullptr);
                },
                std::make_shared<CurlHttpClient>());
            controller.setStatusLineHandler([&](const std::string& line) {
                // Lines equal to "Ping failed" are dropped, so none of the assertions ever see
                // them.
                if (line != "Ping failed") lines.push_back(line);
            });
            controller.setTimeoutScale(0.1); // 1 s for /lock and /getdata, 2.5 s for /postdata and /done
            // 4 << 20 is 4 MiB, 4,194,304 bytes.
            controller.setDownloadLimit(4 << 20);
            controller.addDevice({"Handheld", {{"127.0.0.1", static_cast<std::uint16_t>(*port), true}}});
            controller.setSelectedDevices({0});
            controller.setSyncMode(mode);
            // Queues the Alternate answer for the next alert the fake UI is asked, before the
            // button is clicked.
            m_env.ui().queueAnswer(AlertButton::Alternate);
            controller.syncButtonClicked();
            // Runs posted main-thread work until the controller reports idle, waits up to 60
            // seconds for the sync itself, then drains once more so anything posted at the very
            // end, such as the reload notification, also runs.
            m_main->drainUntil([&] { return controller.syncStatus() == DataTransferViewController::kIdle; });
            EXPECT_TRUE(controller.waitForSync(60));
            m_main->drain();
        }
        // The controller was destroyed when the block above closed, so the data manager is
        // released here after it, and the file is closed before the caller reads it.
        pc.reset();
        return lines;
    }
    // True when any line starts with `start`; rfind at position 0 can only match at the beginning.
    static bool has(const std::vector<std::string>& lines, const std::string& start) {
        return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(start, 0) == 0; });
    }

    test::TestEnvironment m_env;
    std::shared_ptr<QueuedMainThread> m_main = std::make_shared<QueuedMainThread>();
    std::string m_pcPath, m_hhPath, m_pcBefore, m_hhBefore;
};

TEST_F(SyncOverLoopback, EveryModeTalksToThePeer) {
    // A full sync in each of the three modes against a well-behaved peer; each must end with
    // "Done." and log no error.
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        const auto lines = sync({}, mode);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Done.");
        EXPECT_FALSE(has(lines, "Error"));
    }
    // The handheld got back the file it gave (the stand-in modes change nothing).
    EXPECT_EQ(test::readWholeFile(m_hhPath), m_hhBefore);
    // Every sync must also leave the temporary directory empty.
    EXPECT_TRUE(test::filesIn(FileServices::instance().tempDir()).empty());
}

TEST_F(SyncOverLoopback, FailuresOfTheHandheld) {
    struct Row {
        const char* name;
        std::vector<std::string> misbehaviours;
        std::string errorStart; // the line that must appear
        bool endsWithDone;      // the failure is logged and the sync goes on to "Done."
    };
    // Failures up to the download stop the sync, so the last line is the error itself followed by
    // the advice; failures at /postdata and /done are only logged as "Error info" and the sync
    // still ends with "Done.".
    const Row rows[] = {
        {"lock times out", {"/lock:hang:8"}, "Error during sync: Error getting handheld file\n", false},
        {"getdata times out", {"/getdata:hang:8"}, "Error during sync: Error getting handheld file\n", false},
        {"getdata dropped", {"/getdata:drop"}, "Error during sync: Error getting handheld file\n", false},
        {"getdata dropped midway",
         {"/getdata:drop-midway"},
         "Error during sync: Error getting handheld file\n",
         false},
        {"getdata HTML error page",
         {"/getdata:html"},
         "Error during sync: NoHHFile\nUnable to open handheld file data\n",
         false},
        {"getdata empty",
         {"/getdata:empty"},
         "Error during sync: NoHHFile\nUnable to open handheld file data\n",
         false},
        {"getdata endless", {"/getdata:endless"}, "Error during sync: Error getting handheld file\n", false},
        {"upload dropped midway",
         {"/postdata:drop-midway"},
         "Error info: Error putting handheld file\n",
         true},
        {"upload times out", {"/postdata:hang:8"}, "Error info: Error putting handheld file\n", true},
        {"done times out",
         {"/done:hang:8"},
         "Error info: Unable to finish sync on handheld.  Sync cancelled or connection lost.\n(",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts a fresh peer with its misbehaviour, working on the same two files.
        const auto lines = sync(row.misbehaviours);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(has(lines, row.errorStart)) << lines.back();
        if (row.endsWithDone) {
            EXPECT_EQ(lines.back(), "Done.");
        } else {
            EXPECT_EQ(lines.back().rfind(row.errorStart, 0), 0u) << lines.back();
            EXPECT_NE(lines.back().find(kAdviceStart), std::string::npos);
        }
        // Whatever the failure, the computer's file must be byte for byte unchanged and no
        // temporary file may be left.
        EXPECT_EQ(test::readWholeFile(m_pcPath), m_pcBefore);
        EXPECT_TRUE(test::filesIn(FileServices::instance().tempDir()).empty());
    }
    // The handheld file is compared only once, after all rows have run.
    EXPECT_EQ(test::readWholeFile(m_hhPath), m_hhBefore);
}

TEST_F(SyncOverLoopback, DoneOtherThanOkAndNoPeerAtAll) {
    // A /done answer other than ok still ends with "Done." and no error line.
    auto lines = sync({"/done:answer:not ok"});
    EXPECT_EQ(lines.back(), "Done.");
    EXPECT_FALSE(has(lines, "Error"));

    // Nothing listens on the port: the connection is refused at /lock.
    test::ChildProcess probe({VANTREL_HANDHELD_PEER, "--file", m_hhPath}, m_env.path("probe.log").string());
    ASSERT_TRUE(probe.waitForOutput("port ", 10));
    const std::string out = probe.output();
    const int port = std::stoi(out.substr(out.find("port ") + 5));
    probe.stop();
    // Passing the port makes sync() skip starting its own peer.
    lines = sync({}, 0, port);
    EXPECT_EQ(lines.back().rfind("Error during sync: Error getting handheld file\n", 0), 0u) << lines.back();
    EXPECT_EQ(test::readWholeFile(m_pcPath), m_pcBefore);
}

} // namespace
} // namespace vantrel
