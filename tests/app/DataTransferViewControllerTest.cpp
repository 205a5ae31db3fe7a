/*
 * Drives DataTransferViewController through whole syncs, using a fake HTTP client, a queued main
 * thread that runs posted work only when the test drains it, and test::ProtocolModes in place of
 * the real sync modes. The fixture serves one copy of the starter file as the handheld's /getdata
 * answer and opens another as the computer's file. Tests run the worker through the mode hook
 * m_midway and then check several things: the requests and their timeouts, the status lines and
 * the thread they arrive on, alerts, backups and temporary files. Cancellation, device discovery,
 * address choice, pings and refused handheld files are each checked in their own tests.
 */
#include "app/DataTransferViewController.h"

#include "SyncTestSupport.h"
#include "platform/FileServices.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "store/VTDataManager.h"
#include "support/PrivateNetwork.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Expected status lines. kUnableToLocate is logged when the selected device has no address.
// kRestoreHint follows the handheld backup. kAdvice is appended to every "Error during sync" line
// checked below.
const std::string kUnableToLocate =
    "Unable to locate handheld on network.  Please wait a few seconds and try again.";
const std::string kRestoreHint = "If necessary, your pre-sync data can be restored by choosing 'Show "
                                 "Automatic Backups' from the 'File' menu";
const std::string kAdvice = "If you're using a firewall, that may be the trouble.\nTry temporarily disabling "
                            "it or otherwise unblocking this "
                            "program.\nIf that doesn't help, try using the web browser on your "
                            "handheld.\nThis will reactivate the WiFi "
                            "connection if it's in a power-saving mode.\nBe sure that you're connected via "
                            "WiFi and that you can access new "
                            "web pages.\nTry closing then reopening the sync window on your handheld.\nAlso, "
                            "try turning WiFi off and then "
                            "back on by using the 'Settings' app on your handheld.\n";

// The mode factory ignores the computer's data manager and both option flags and returns
// ProtocolModes around m_midway. These tests therefore cover the controller and transport, not
// merging.
class SyncController : public ::testing::Test {
protected:
    void SetUp() override {
        // The MainThread instance is set before the controller exists, so everything it posts
        // waits in m_main's queue until a drain.
        MainThread::setInstance(m_main);
        m_pcPath = m_env.copyOfDefaultDatabase("pc.vtd");
        m_pc = VTDataManager::initWithFile(m_pcPath, false);
        ASSERT_TRUE(m_pc);
        // The handheld's bytes come from a second, separate copy of the starter file, read whole.
        // They are served unchanged on every /getdata.
        m_handheldBytes = test::readWholeFile(m_env.copyOfDefaultDatabase("hh.vtd"));
        m_http->answer("/getdata", m_handheldBytes);
        m_http->answer("/done", "ok");
        m_controller = std::make_unique<DataTransferViewController>(
            [this] { return m_pc; },
            [this](std::shared_ptr<VTDataManager>, SyncPeer& peer, bool, bool) {
                return std::make_unique<test::ProtocolModes>(peer, m_midway);
            },
            m_http);
        // The handler checks each status line against m_mainId, the thread that built the fixture.
        // Tests that run on another thread install their own handler instead.
        m_controller->setStatusLineHandler([this](const std::string& line) {
            EXPECT_EQ(std::this_thread::get_id(), m_mainId) << "status line off the main thread: " << line;
            if (line != "Ping failed") m_lines.push_back(line); // depends on the system's ping permission
        });
        // One device with a single IPv4 loopback address, selected as row 0, so a plain click can
        // sync at once.
        m_controller->addDevice({"Handheld", {{"127.0.0.1", 8080, true}}});
        m_controller->setSelectedDevices({0});
    }
    void TearDown() override {
        // The controller is destroyed while the MainThread instance is still set; only then is the
        // instance cleared.
        m_controller.reset();
        MainThread::setInstance(nullptr);
    }

    // Clicks "Sync Now" and runs the main loop until the worker has ended.
    void runSync() {
        m_controller->syncButtonClicked();
        // Posted work runs until the worker reports kIdle. waitForSync then joins the worker, and
        // the last drain runs what the worker posted as it ended, such as the final control state.
        m_main->drainUntil([&] { return m_controller->syncStatus() == DataTransferViewController::kIdle; });
        ASSERT_TRUE(m_controller->waitForSync(30));
        m_main->drain();
    }
    // The calling thread becomes the main thread (for tests that run inside a thread of their own).
    void useMainThreadHere() {
        // The new queue belongs to the calling thread. m_mainId still names the fixture's thread,
        // which is why callers replace the status-line handler.
        m_main = std::make_shared<QueuedMainThread>();
        MainThread::setInstance(m_main);
    }
    std::vector<std::string> backups() const { return test::filesIn(VTDataManager::autoBackupDir()); }
    std::vector<std::string> tempFiles() const { return test::filesIn(FileServices::instance().tempDir()); }

    test::TestEnvironment m_env;
    std::thread::id m_mainId = std::this_thread::get_id();
    std::shared_ptr<QueuedMainThread> m_main = std::make_shared<QueuedMainThread>();
    std::shared_ptr<test::FakeHttpClient> m_http = std::make_shared<test::FakeHttpClient>();
    std::string m_pcPath;
    std::shared_ptr<VTDataManager> m_pc;
    std::string m_handheldBytes;
    // Empty by default. Tests set it to act on the peer, or to block the worker, while a sync is
    // under way.
    std::function<void(SyncPeer&)> m_midway;
    std::unique_ptr<DataTransferViewController> m_controller;
    std::vector<std::string> m_lines;
};

// Each row must stop at an alert before any request or status line. No answer is queued, so the
// default button is taken. For modes 1 and 2 the default is Cancel, so the confirmation never lets
// the sync start.
TEST_F(SyncController, ChecksBeforeASyncStopWithTheirAlerts) {
    struct Row {
        const char* name;
        std::vector<std::size_t> selection;
        bool records, foods;
        int mode;
        const char* message;
        const char* informative;
    };
    const Row rows[] = {
        {"no device",
         {},
         true,
         true,
         0,
         "No device selected",
         "Please select a device to sync with by choosing one device from the \"Devices Found\" list"},
        {"two devices",
         {0, 1},
         true,
         true,
         0,
         "No device selected",
         "Please select a device to sync with by choosing one device from the \"Devices Found\" list"},
        {"row out of range",
         {7},
         true,
         true,
         0,
         "No device selected",
         "Please select a device to sync with by choosing one device from the \"Devices Found\" list"},
        {"both boxes off",
         {0},
         false,
         false,
         0,
         "Nothing to do",
         "Use the check boxes to include either your records, food database, or both."},
        {"handheld overwrites, cancelled",
         {0},
         true,
         false,
         2,
         "Handheld Overwrites Computer",
         "Copy the data on your handheld to your computer?\n\nThis will overwrite and replace the data "
         "and/or foods "
         "on your computer with what is on your handheld."},
        {"computer overwrites, cancelled",
         {0},
         false,
         true,
         1,
         "Computer Overwrites Handheld",
         "Copy the data on your computer to your handheld?\n\nThis will overwrite and replace the data "
         "and/or foods "
         "on your handheld with what is on your computer."},
    };
    // A second device makes the "two devices" row a real two-row selection. Row 7 still lies
    // beyond the two rows.
    m_controller->addDevice({"Other", {{"127.0.0.2", 8080, true}}});
    std::size_t shown = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_controller->setSelectedDevices(row.selection);
        m_controller->setIncludeRecords(row.records);
        m_controller->setIncludeFoods(row.foods);
        m_controller->setSyncMode(row.mode);
        m_controller->syncButtonClicked(); // no answer queued: the default button
        const auto& alerts = m_env.ui().alerts();
        // Alerts accumulate over the rows, so the count grows by exactly one for each row.
        ASSERT_EQ(alerts.size(), ++shown);
        EXPECT_EQ(alerts.back().message, row.message);
        EXPECT_EQ(alerts.back().informativeText, row.informative);
        if (row.mode == 0) {
            EXPECT_EQ(alerts.back().defaultButton, "OK");
        } else {
            EXPECT_EQ(alerts.back().defaultButton, "Cancel");
            EXPECT_EQ(alerts.back().alternateButton, "Proceed");
        }
        EXPECT_EQ(m_controller->syncStatus(), DataTransferViewController::kIdle);
    }
    EXPECT_TRUE(m_http->requests().empty());
    EXPECT_TRUE(m_lines.empty());
}

// Mode 0 merges. The lock and download get a timeout of 10, and the upload and release get 25.
TEST_F(SyncController, MergeMakesTheFourRequestsInOrderAndLogsEveryLine) {
    int reloads = 0;
    const int token = NotificationCenter::instance().addObserver(kReloadDataNotification, [&](auto&, auto&) {
        EXPECT_EQ(std::this_thread::get_id(), m_mainId);
        ++reloads;
    });
    runSync();
    NotificationCenter::instance().removeObserver(token);

    EXPECT_EQ(m_http->paths(),
              (std::vector<std::string>{"GET /lock", "GET /getdata", "POST /postdata", "GET /done"}));
    const auto requests = m_http->requests();
    EXPECT_EQ(requests[0].timeout, 10);
    EXPECT_EQ(requests[1].timeout, 10);
    EXPECT_EQ(requests[2].timeout, 25);
    EXPECT_EQ(requests[3].timeout, 25);
    // The header names the boundary with five leading dashes. Each body delimiter adds two more:
    // the opening line has seven, and the closing line is seven dashes, the text, then the
    // boundary's four plus two, giving six.
    EXPECT_EQ(requests[2].contentType, "multipart/form-data; boundary=-----VT post boundary 212133----");
    // The file goes back as it was downloaded (the fake modes change nothing), inside the one form field.
    EXPECT_EQ(requests[2].body,
              "-------VT post boundary 212133----\r\n"
              "Content-Disposition: form-data; name=\"uploaded\"; filename=\"file.bin\"\r\n\r\n" +
                  m_handheldBytes + "\r\n-------VT post boundary 212133------\r\n");

    // "Starting sync..." appears twice in the expected lines, once before the device is found and
    // once again after the computer backup.
    const std::vector<std::string> expected = {"Starting sync...",
                                               "Handheld found at 127.0.0.1:8080",
                                               "Backing up computer data...",
                                               "Starting sync...",
                                               "Transferring handheld data...",
                                               "Opening handheld data...",
                                               "Backing up handheld data...",
                                               kRestoreHint,
                                               "Cleaning up...",
                                               "Done."};
    EXPECT_EQ(m_lines, expected);
    EXPECT_TRUE(
        test::contains(m_controller->statusText(), "Starting sync...\nHandheld found at 127.0.0.1:8080\n"));
    // ReloadData is posted once, and the observer checks that it runs on the main thread.
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(m_controller->hhAddress(), "127.0.0.1:8080");
    // The temporary download is deleted. Exactly two backups are left, one with each "before sync"
    // prefix.
    EXPECT_TRUE(tempFiles().empty());
    const auto made = backups();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(std::any_of(made.begin(), made.end(),
                            [](auto& f) { return f.rfind("Computer data before sync", 0) == 0; }));
    EXPECT_TRUE(std::any_of(made.begin(), made.end(),
                            [](auto& f) { return f.rfind("Handheld data before sync", 0) == 0; }));
    // After the sync the button title is back to "Sync Now".
    EXPECT_EQ(m_controller->controlState().buttonTitle, "Sync Now");
}

// Mode 1 makes two /lock requests before downloading. Mode 2 only downloads and never posts. Each
// row gets its own client and controller, so the paths of one row never mix with another's.
TEST_F(SyncController, RequestsPerMode) {
    const struct {
        int mode;
        std::vector<std::string> paths;
    } rows[] = {
        {1, {"GET /lock", "GET /lock", "GET /getdata", "POST /postdata", "GET /done"}},
        {2, {"GET /lock", "GET /getdata", "GET /done"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        m_http = std::make_shared<test::FakeHttpClient>();
        m_http->answer("/getdata", m_handheldBytes);
        auto http = m_http;
        DataTransferViewController controller(
            [this] { return m_pc; },
            [this](std::shared_ptr<VTDataManager>, SyncPeer& peer, bool, bool) {
                return std::make_unique<test::ProtocolModes>(peer, m_midway);
            },
            http);
        controller.addDevice({"Handheld", {{"127.0.0.1", 8080, true}}});
        controller.setSelectedDevices({0});
        controller.setSyncMode(row.mode);
        // Alternate is the "Proceed" button of the overwrite confirmation.
        m_env.ui().queueAnswer(AlertButton::Alternate); // "Proceed"
        controller.syncButtonClicked();
        m_main->drainUntil([&] { return controller.syncStatus() == DataTransferViewController::kIdle; });
        ASSERT_TRUE(controller.waitForSync(30));
        m_main->drain();
        EXPECT_EQ(http->paths(), row.paths);
        EXPECT_TRUE(test::contains(controller.statusText(), "\nDone."));
    }
}

// Every row ends on the "Error during sync" line with kAdvice appended, and leaves no temporary
// file. After all rows the computer's file must still match its original bytes.
TEST_F(SyncController, FailuresEndWithTheErrorMessageAndTheComputerFileUnchanged) {
    const std::string tooBig(4096, 'x');
    struct Row {
        const char* name;
        std::function<void(test::FakeHttpClient&)> setUp;
        std::string message;
    };
    const Row rows[] = {
        {"lock refused", [](auto& h) { h.fail("/lock", "Couldn't connect to server"); },
         "Error during sync: Error getting handheld file\nCouldn't connect to server\n"},
        {"getdata times out", [](auto& h) { h.fail("/getdata", "Timeout was reached"); },
         "Error during sync: Error getting handheld file\nTimeout was reached\n"},
        {"connection dropped",
         [](auto& h) { h.fail("/getdata", "Server returned nothing (no headers, no data)"); },
         "Error during sync: Error getting handheld file\nServer returned nothing (no headers, no data)\n"},
        {"HTML error page",
         [](auto& h) {
             // A 500 answer is not reported as a transport error. It comes back as NoHHFile, like
             // the empty body.
             h.answer("/getdata", HttpResponse{500, "<html><body>Error</body></html>", {}});
         },
         "Error during sync: NoHHFile\nUnable to open handheld file data\n"},
        {"empty body", [](auto& h) { h.answer("/getdata", ""); },
         "Error during sync: NoHHFile\nUnable to open handheld file data\n"},
        {"body over the cap", [&](auto& h) { h.answer("/getdata", tooBig); },
         "Error during sync: Error getting handheld file\nMaximum file size exceeded\n"},
        {"SQLite header, broken rest",
         [](auto& h) {
             // The length 24 keeps the embedded NUL. That is 15 characters, the NUL, 7 of garbage
             // and the literal's closing NUL, followed by 2000 bytes of 0x7f, for 2024 bytes in
             // all, below the 1 MiB limit.
             h.answer("/getdata", std::string("SQLite format 3\0garbage", 24) + std::string(2000, '\x7f'));
         },
         "Error during sync: NoHHFile\nUnable to open handheld file data\n"},
    };
    m_pc.reset(); // the file is compared byte for byte after closing
    // The original bytes are read while no data manager holds the file. The file is then reopened
    // for the syncs.
    const std::string before = test::readWholeFile(m_pcPath);
    m_pc = VTDataManager::initWithFile(m_pcPath, false);
    m_controller->setDownloadLimit(1024);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_lines.clear();
        m_http = std::make_shared<test::FakeHttpClient>();
        m_http->answer("/getdata", m_handheldBytes);
        row.setUp(*m_http);
        auto http = m_http;
        m_controller = std::make_unique<DataTransferViewController>(
            [this] { return m_pc; },
            [this](std::shared_ptr<VTDataManager>, SyncPeer& peer, bool, bool) {
                return std::make_unique<test::ProtocolModes>(peer, m_midway);
            },
            http);
        m_controller->setStatusLineHandler([this](const std::string& line) {
            if (line != "Ping failed") m_lines.push_back(line);
        });
        // Every row gets a 1 MiB cap, except the over-the-cap row: its 1024 limit is below
        // tooBig's 4096 bytes, which gives "Maximum file size exceeded".
        m_controller->setDownloadLimit(1024 * 1024);
        if (std::string(row.name) == "body over the cap") m_controller->setDownloadLimit(1024);
        m_controller->addDevice({"Handheld", {{"127.0.0.1", 8080, true}}});
        m_controller->setSelectedDevices({0});
        runSync();
        ASSERT_FALSE(m_lines.empty());
        EXPECT_EQ(m_lines.back(), row.message + kAdvice);
        EXPECT_EQ(m_controller->syncStatus(), DataTransferViewController::kIdle);
        EXPECT_TRUE(tempFiles().empty()) << "the handheld's data stays behind in the temporary folder";
    }
    m_controller.reset();
    // Both the controller and the data manager are released before the final byte comparison.
    m_pc.reset();
    EXPECT_EQ(test::readWholeFile(m_pcPath), before);
}

// Failures of the upload and of the release do not end the sync. Each becomes an "Error info"
// line, and the last line is still "Done.".
TEST_F(SyncController, UploadAndReleaseFailuresAreLoggedAsErrorInfo) {
    m_http->fail("/postdata", "Send failure: Connection reset by peer");
    m_http->fail("/done", "Timeout was reached");
    runSync();
    EXPECT_NE(std::find(m_lines.begin(), m_lines.end(),
                        "Error info: Error putting handheld file\nSend failure: Connection reset by peer\n"),
              m_lines.end());
    EXPECT_NE(std::find(m_lines.begin(), m_lines.end(),
                        "Error info: Unable to finish sync on handheld.  Sync cancelled or connection lost.\n"
                        "(Timeout was reached)\n"),
              m_lines.end());
    EXPECT_EQ(m_lines.back(), "Done.");
}

// A /done answer other than "ok" adds no error line. finishHH itself is then called through
// m_midway: "ok" gives true, while "ok\n" gives false, so the answer is compared exactly, with no
// trimming.
TEST_F(SyncController, DoneOtherThanOkGivesNoMessage) {
    bool finished = true;
    m_midway = [&](SyncPeer&) {};
    m_http->answer("/done", "busy");
    runSync();
    EXPECT_EQ(m_lines.back(), "Done.");
    EXPECT_EQ(
        std::count_if(m_lines.begin(), m_lines.end(), [](auto& l) { return test::contains(l, "Error"); }), 0);
    // finishHH itself tells the two apart.
    m_http->answer("/done", "ok");
    m_midway = [&](SyncPeer& peer) { finished = peer.finishHH(); };
    runSync();
    EXPECT_TRUE(finished);
    m_http->answer("/done", "ok\n");
    runSync();
    EXPECT_FALSE(finished);
}

TEST_F(SyncController, AnEmptyFileIsNotUploaded) {
    // The hook truncates the downloaded temporary file to zero bytes before the upload.
    m_midway = [&](SyncPeer&) { std::ofstream(m_controller->hhFile(), std::ios::trunc); };
    runSync();
    EXPECT_NE(
        std::find(
            m_lines.begin(), m_lines.end(),
            "Error info: Error loading handheld file for upload\nError loading handheld file for upload\n"),
        m_lines.end());
    // The empty file is refused before any POST, yet /done is still requested.
    EXPECT_EQ(m_http->paths(), (std::vector<std::string>{"GET /lock", "GET /getdata", "GET /done"}));
}

// The hook blocks the worker until release is set, so the cancel click arrives while the sync is
// still running.
TEST_F(SyncController, CancellingDuringASync) {
    std::atomic<bool> reached{false};
    std::atomic<bool> release{false};
    bool sawCancel = false;
    m_midway = [&](SyncPeer& peer) {
        reached = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        sawCancel = peer.isCancelled();
    };
    m_controller->syncButtonClicked();
    // These controls are checked right after the click, before any drain.
    EXPECT_EQ(m_controller->controlState().buttonTitle, "Cancel Sync");
    EXPECT_FALSE(m_controller->controlState().optionsEnabled);
    EXPECT_TRUE(m_controller->controlState().progressAnimating);
    // Drains until the worker has entered the hook, so the next click is taken as "Cancel Sync".
    m_main->drainUntil([&] { return reached.load(); });

    m_controller->syncButtonClicked(); // "Cancel Sync"
    // kCancelling is set by the click itself, before any drain.
    EXPECT_EQ(m_controller->syncStatus(), DataTransferViewController::kCancelling);
    const auto state = m_controller->controlState();
    EXPECT_EQ(state.buttonTitle, "Cancelling...");
    EXPECT_FALSE(state.buttonEnabled);
    m_controller->syncButtonClicked(); // disabled: nothing happens
    // Once released, the hook reads the cancel flag, and the test expects it set.
    release = true;
    m_main->drainUntil([&] { return m_controller->syncStatus() == DataTransferViewController::kIdle; });
    ASSERT_TRUE(m_controller->waitForSync(30));
    m_main->drain();

    EXPECT_TRUE(sawCancel);
    // The cancel line is logged exactly once, although the button was clicked twice.
    EXPECT_EQ(std::count(m_lines.begin(), m_lines.end(), "Cancelling...please wait"), 1);
    // A cancelled sync skips the upload but still asks for /done.
    EXPECT_EQ(m_http->paths(), (std::vector<std::string>{"GET /lock", "GET /getdata", "GET /done"}));
    EXPECT_EQ(m_controller->controlState().buttonTitle, "Sync Now");
}

// Holds back posted work (the controls' updates) while it is told to, as a busy main loop would.
class HoldingMainThread final : public MainThread {
public:
    // runAndWait goes straight to the queue, so the worker's waiting calls, such as status lines
    // and notifications, still complete while posted work is held.
    explicit HoldingMainThread(std::shared_ptr<QueuedMainThread> main) : m_main(std::move(main)) {}
    void runAndWait(std::function<void()> work) override { m_main->runAndWait(std::move(work)); }
    // While holding, posted work is parked in m_held under the lock, instead of entering the
    // queue.
    void post(std::function<void()> work) override {
        std::lock_guard lock(m_lock);
        if (m_holding)
            m_held.push_back(std::move(work));
        else
            m_main->post(std::move(work));
    }
    void hold() {
        std::lock_guard lock(m_lock);
        m_holding = true;
    }
    // Held work is posted in the order it arrived, and the list is cleared while the lock is still
    // held.
    void letGo() {
        std::lock_guard lock(m_lock);
        m_holding = false;
        for (auto& work : m_held)
            m_main->post(std::move(work));
        m_held.clear();
    }

private:
    std::shared_ptr<QueuedMainThread> m_main;
    std::mutex m_lock;
    bool m_holding = false;
    std::vector<std::function<void()>> m_held;
};

// The worker ends while the controls' update is held, so the button still reads "Cancel Sync". A
// click now must not start a new sync, because the status is already kIdle.
TEST_F(SyncController, ACancelClickThatArrivesAsTheSyncEndsStartsNothing) {
    auto holding = std::make_shared<HoldingMainThread>(m_main);
    MainThread::setInstance(holding);
    std::atomic<bool> reached{false};
    std::atomic<bool> release{false};
    m_midway = [&](SyncPeer&) {
        reached = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    m_controller->syncButtonClicked();
    m_main->drainUntil([&] { return reached.load(); });
    // Work posted before the hold is run first, so that only the end-of-sync update is held.
    m_main->drain();

    // The worker ends, but the main loop has not yet shown "Sync Now" when the user's click arrives.
    holding->hold();
    release = true;
    m_main->drainUntil([&] { return m_controller->syncStatus() == DataTransferViewController::kIdle; });
    ASSERT_TRUE(m_controller->waitForSync(30));
    const auto requests = m_http->paths().size();
    m_controller->syncButtonClicked(); // meant as "Cancel Sync"
    m_main->drain();
    EXPECT_EQ(m_controller->syncStatus(), DataTransferViewController::kIdle);
    // No new request was made after the late click.
    EXPECT_EQ(m_http->paths().size(), requests);

    holding->letGo();
    m_main->drain();
    EXPECT_EQ(m_controller->controlState().buttonTitle, "Sync Now");
    runSync(); // once the controls show "Sync Now", a click syncs again
    EXPECT_GT(m_http->paths().size(), requests);
    // The fixture's queue is restored, since the holding wrapper captured this test's locals.
    MainThread::setInstance(m_main);
}

// Each row removes the device and announces it again, with no address or only an IPv6 one. Each
// must log "Starting sync..." and its own line, then return to kIdle with no request.
TEST_F(SyncController, AddressProblemsStopBeforeAnyRequest) {
    const struct {
        const char* name;
        std::vector<ServiceAddress> addresses;
        std::string line;
    } rows[] = {
        {"not resolved", {}, kUnableToLocate},
        {"IPv6 only",
         {{"fe80::1", 8080, false}},
         "The handheld was found only at fe80::1, which is not an IPv4 address.  The sync needs the "
         "handheld's IPv4 "
         "address."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_lines.clear();
        m_controller->serviceRemoved("Handheld");
        m_controller->serviceFound("Handheld");
        if (!row.addresses.empty()) m_controller->serviceResolved("Handheld", row.addresses);
        m_controller->setSelectedDevices({0});
        m_controller->syncButtonClicked();
        m_main->drain();
        EXPECT_EQ(m_lines, (std::vector<std::string>{"Starting sync...", row.line}));
        EXPECT_EQ(m_controller->syncStatus(), DataTransferViewController::kIdle);
    }
    // The first IPv4 address is the one used, whatever comes before it.
    m_controller->serviceResolved("Handheld",
                                  {{"fe80::1", 1, false}, {"192.0.2.7", 8081, true}, {"192.0.2.8", 1, true}});
    // The lock fails, so the sync stops after choosing the address. Only the address and the first
    // request's URL are checked.
    m_http->fail("/lock", "Couldn't connect to server");
    runSync();
    EXPECT_EQ(m_controller->hhAddress(), "192.0.2.7:8081");
    EXPECT_EQ(m_http->requests().at(0).url, "http://192.0.2.7:8081/lock");
}

TEST_F(SyncController, NoSyncWithoutAnOpenDataFile) {
    // The getter now returns null, as when no data file is open.
    m_pc.reset();
    m_controller->syncButtonClicked();
    m_main->drain();
    EXPECT_EQ(m_controller->syncStatus(), DataTransferViewController::kIdle);
    EXPECT_TRUE(m_http->requests().empty());
    // Two status lines are logged, but their text is not checked here.
    ASSERT_EQ(m_lines.size(), 2u);
}

TEST_F(SyncController, TheDeviceListFollowsTheAnnouncements) {
    m_controller->serviceRemoved("Handheld");
    m_controller->serviceFound("A");
    m_controller->serviceFound("B");
    // A second announcement of A does not add a row.
    m_controller->serviceFound("A"); // announced again on another interface
    m_controller->serviceResolved("B", {{"10.0.0.2", 9, true}});
    ASSERT_EQ(m_controller->devices().size(), 2u);
    EXPECT_TRUE(m_controller->devices()[0].addresses.empty());
    EXPECT_EQ(m_controller->devices()[1].addresses.at(0).host, "10.0.0.2");
    m_controller->setSelectedDevices({1});
    // Removing A moves B to row 0, and the selection of row 1 follows B.
    m_controller->serviceRemoved("A");
    ASSERT_EQ(m_controller->devices().size(), 1u);
    EXPECT_EQ(m_controller->devices()[0].name, "B");
    // The selection moved with its row: a sync now goes to B.
    m_http->fail("/lock", "refused");
    runSync();
    EXPECT_EQ(m_controller->hhAddress(), "10.0.0.2:9");
}

TEST_F(SyncController, StatusLinesFromTheWorkerArriveInOrder) {
    m_midway = [](SyncPeer& peer) {
        for (int i = 0; i < 200; ++i)
            peer.logMessage("line " + std::to_string(i));
    };
    runSync();
    auto first = std::find(m_lines.begin(), m_lines.end(), "line 0");
    ASSERT_NE(first, m_lines.end());
    for (int i = 0; i < 200; ++i, ++first)
        ASSERT_EQ(*first, "line " + std::to_string(i));
}

TEST_F(SyncController, ARefusedPingIsReportedAndTheSyncGoesOn) {
    // A non-empty result means the private network could not be set up, and the test is skipped.
    // Otherwise the refused ping must show "Ping failed" while the sync still ends with "Done.".
    const auto unavailable = test::runInPrivateNetwork(
        [&] {
            useMainThreadHere();
            std::vector<std::string> all;
            m_controller->setStatusLineHandler([&](const std::string& line) { all.push_back(line); });
            runSync();
            EXPECT_NE(std::find(all.begin(), all.end(), "Ping failed"), all.end());
            EXPECT_EQ(all.back(), "Done.");
        },
        "1 0");
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
}

TEST_F(SyncController, PingsGoOutWhileTheSyncRuns) {
    const auto unavailable = test::runInPrivateNetwork([&] {
        useMainThreadHere();
        std::vector<std::string> all;
        m_controller->setStatusLineHandler([&](const std::string& line) { all.push_back(line); });
        // Pings go out every 0.01 while the hook holds the worker for 100 ms, so several are sent
        // during the sync.
        m_controller->setPingInterval(0.01);
        m_midway = [](SyncPeer&) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
        LogCapture log;
        runSync();
        EXPECT_EQ(std::find(all.begin(), all.end(), "Ping failed"), all.end());
        // At least one reply arrives, and the log shows neither "send failed" nor "unexpected".
        EXPECT_GT(m_controller->pingReplies(), 0); // the handheld's address is loopback here
        EXPECT_FALSE(log.contains("send failed"));
        EXPECT_FALSE(log.contains("unexpected"));
        EXPECT_EQ(all.back(), "Done.");
    });
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
}

} // namespace
} // namespace vantrel

namespace vantrel {
namespace {

TEST_F(SyncController, NoSyncWithoutTheComputerBackup) {
    {
        // The limit lasts only for this block, so the assertions below run without it.
        test::FileSizeLimit full(512); // the backup cannot be written, as on a full disk
        runSync();
    }
    ASSERT_FALSE(m_lines.empty());
    // The message must start the last line, followed by whatever details come after it.
    EXPECT_TRUE(m_lines.back().rfind("Error during sync: Unable to back up computer data\n", 0) == 0)
        << m_lines.back();
    // With no computer backup the sync stops before any request, and no backup file is left.
    EXPECT_TRUE(m_http->requests().empty());
    EXPECT_TRUE(backups().empty());
}

} // namespace
} // namespace vantrel

#include <sqlite3.h>

namespace vantrel {
namespace {

// A copy of the starter file with `sql` run on it, as the handheld would send it.
std::string hostileHandheldFile(const test::TestEnvironment& env, const std::string& name,
                                const std::string& sql) {
    // The copy is opened with the SQLite library, changed by sql and closed before it is read. Any
    // SQL error is reported with its text, and sqlite3_free does nothing when no error text was
    // set.
    const std::string path = env.copyOfDefaultDatabase(name);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    return test::readWholeFile(path);
}

// A trigger, a view or a changed RecData table each makes the downloaded file be refused as
// NoHHFile. In each case the temporary file is removed.
TEST_F(SyncController, HostileHandheldFilesAreRefused) {
    const struct {
        const char* name;
        std::string sql;
    } rows[] = {
        {"trigger", "CREATE TRIGGER wipe AFTER INSERT ON RecData BEGIN DELETE FROM Foods; END;"},
        {"view", "CREATE VIEW v AS SELECT * FROM RecData;"},
        {"another schema", "DROP TABLE RecData; CREATE TABLE RecData (x);"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_lines.clear();
        m_http->answer("/getdata", hostileHandheldFile(m_env, std::string(row.name) + ".vtd", row.sql));
        runSync();
        ASSERT_FALSE(m_lines.empty());
        EXPECT_EQ(m_lines.back(),
                  "Error during sync: NoHHFile\nUnable to open handheld file data\n" + kAdvice);
        EXPECT_TRUE(tempFiles().empty());
    }
}

} // namespace
} // namespace vantrel
