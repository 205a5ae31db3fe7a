// The sync view against the handheld stand-in over loopback: the device list follows discovery, the
// controls follow the sync's state, the status log shows the worker's lines while the window stays
// responsive, and a cancel ends the sync.
#include "gui/sync/SyncView.h"

#include "GuiTestSupport.h"
#include "gui/QtMainThread.h"
#include "platform/MainThread.h"
#include "platform/ServiceBrowser.h"
#include "support/ChildProcess.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace vantrel::test {
namespace {

// Discovery by hand: the test announces and withdraws the handheld (nothing reaches the network).
class ManualBrowser final : public ServiceBrowser {
public:
    // Whatever callbacks the view passes to its search are stored through m_sink, so the test can
    // call found, resolved and removed on them directly. The type, domain and timeout arguments
    // are ignored.
    explicit ManualBrowser(Callbacks* sink)
        : m_sink(sink) {}
    bool searchForServicesOfType(const std::string&, const std::string&, double,
                                 Callbacks callbacks) override {
        *m_sink = std::move(callbacks);
        return true;
    }
    void stop() override {}

private:
    Callbacks* m_sink;
};

// The main-thread dispatcher and locale are set before the view exists. The computer side gets a
// seeded file, and the handheld side gets a copy of the default database. SetUp waits until the
// view has started its search, which fills discovery.
class SyncViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainThread::setInstance(std::make_shared<QtMainThread>());
        VTDataManager::setDefaultPrefs(env.settings());
        Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
        pc = seededDataFile(env, "pc.vtd");
        hhPath = env.copyOfDefaultDatabase("hh.vtd");
        view = std::make_unique<SyncView>([this] { return pc; });
        // The browser is swapped in before show(); the wait that follows proves the search starts
        // once the view is shown.
        view->controller().setServiceBrowser(std::make_unique<ManualBrowser>(&discovery));
        view->show();
        ASSERT_TRUE(waitFor([&] { return static_cast<bool>(discovery.found); }));
    }
    void TearDown() override {
        // The view goes first, so any running sync is ended before the peer process is stopped.
        // The global instances are cleared last.
        view.reset();
        peer.reset();
        Locale::setInstance(nullptr);
        MainThread::setInstance(nullptr);
    }

    // Starts the stand-in handheld and announces it; gives its port.
    int startPeer(const std::vector<std::string>& misbehaviours = {}) {
        // Each misbehaviour becomes its own "--misbehave" pair; {"/getdata:hang:4"} adds
        // "--misbehave" and "/getdata:hang:4".
        std::vector<std::string> argv = {VANTREL_HANDHELD_PEER, "--file", hhPath};
        for (const auto& m : misbehaviours) {
            argv.push_back("--misbehave");
            argv.push_back(m);
        }
        peer = std::make_unique<ChildProcess>(argv, env.path("peer.log").string());
        EXPECT_TRUE(peer->waitForOutput("port ", 10)) << peer->output();
        const std::string out = peer->output();
        // stoi parses the digits after "port " and stops at the first non-digit, so "port 50123\n"
        // gives 50123.
        const int port = std::stoi(out.substr(out.find("port ") + 5));
        // The device is announced, then resolved to loopback. The wait below needs the list item's
        // UserRole flag to turn true before the item is selected.
        discovery.found("Handheld");
        discovery.resolved("Handheld", {{"127.0.0.1", static_cast<std::uint16_t>(port), true}});
        EXPECT_TRUE(waitFor([&] {
            return view->deviceList()->count() == 1 &&
                   view->deviceList()->item(0)->data(Qt::UserRole).toBool();
        }));
        view->deviceList()->item(0)->setSelected(true);
        return port;
    }
    std::string log() const { return view->statusLog()->toPlainText().toStdString(); }
    // The sync counts as idle only while the controller reports kIdle.
    bool idle() const { return view->controller().syncStatus() == DataTransferViewController::kIdle; }

    TestEnvironment env;
    std::shared_ptr<VTDataManager> pc;
    std::string hhPath;
    ServiceBrowser::Callbacks discovery;
    std::unique_ptr<ChildProcess> peer;
    std::unique_ptr<SyncView> view;
};

// The view lists two found devices, then drops one, and the selection must stay on the device that
// remains. Clicking Sync before it is resolved leaves only a log line.
TEST_F(SyncViewTest, DeviceListFollowsDiscovery) {
    discovery.found("Kitchen phone");
    discovery.found("Handheld");
    ASSERT_TRUE(waitFor([&] { return view->deviceList()->count() == 2; }));
    view->deviceList()->item(1)->setSelected(true);
    discovery.removed("Kitchen phone");
    ASSERT_TRUE(waitFor([&] { return view->deviceList()->count() == 1; }));
    EXPECT_EQ(view->deviceList()->item(0)->text(), "Handheld");
    EXPECT_TRUE(view->deviceList()->item(0)->isSelected()); // the selection stays on the same handheld

    // Found but not yet resolved: the sync says so and stays idle.
    QTest::mouseClick(view->syncButton(), Qt::LeftButton);
    EXPECT_NE(log().find("Unable to locate handheld on network.  Please wait a few seconds and try again."),
              std::string::npos)
        << log();
    EXPECT_TRUE(idle());
    EXPECT_EQ(view->syncButton()->text(), "Sync Now");
}

// Three checks run before any transfer: a device must be selected, at least one include box must
// be ticked, and mode 2 asks for confirmation. Each check raises its own alert.
TEST_F(SyncViewTest, ChecksBeforeASync) {
    QTest::mouseClick(view->syncButton(), Qt::LeftButton);
    ASSERT_EQ(env.ui().alerts().size(), 1u);
    EXPECT_EQ(env.ui().alerts()[0].message, "No device selected");

    startPeer();
    // Both boxes start ticked, so one click on each leaves nothing to sync.
    QTest::mouseClick(view->includeRecordsBox(), Qt::LeftButton);
    QTest::mouseClick(view->includeFoodsBox(), Qt::LeftButton);
    QTest::mouseClick(view->syncButton(), Qt::LeftButton);
    ASSERT_EQ(env.ui().alerts().size(), 2u);
    EXPECT_EQ(env.ui().alerts()[1].message, "Nothing to do");

    QTest::mouseClick(view->includeRecordsBox(), Qt::LeftButton);
    QTest::mouseClick(view->modeButton(2), Qt::LeftButton);
    // The queued answer picks the default button, which refuses the overwrite, so nothing is
    // logged and the sync stays idle.
    env.ui().queueAnswer(AlertButton::Default); // "Cancel"
    QTest::mouseClick(view->syncButton(), Qt::LeftButton);
    ASSERT_EQ(env.ui().alerts().size(), 3u);
    EXPECT_EQ(env.ui().alerts()[2].message, "Handheld Overwrites Computer");
    EXPECT_TRUE(idle());
    EXPECT_TRUE(log().empty());
}

TEST_F(SyncViewTest, MergeOverLoopbackShowsTheStatusLog) {
    startPeer();
    QTest::mouseClick(view->syncButton(), Qt::LeftButton);
    // The window answers while the worker runs: the controls show the sync.
    EXPECT_EQ(view->syncButton()->text(), "Cancel Sync");
    EXPECT_FALSE(view->includeRecordsBox()->isEnabled());
    EXPECT_FALSE(view->modeButton(0)->isEnabled());
    EXPECT_EQ(view->progress()->maximum(), 0); // busy
    // The controls are checked right after the click, before any wait, so the worker must not be
    // holding up the event loop. The wait here uses a longer limit than the default.
    ASSERT_TRUE(waitFor([&] { return idle() && view->syncButton()->text() == "Sync Now"; }, 120000));
    const std::string text = log();
    // rfind with position 0 only matches at the start, so the log must begin with this line.
    EXPECT_EQ(text.rfind("Starting sync...", 0), 0u) << text;
    for (const char* line : {"Handheld found at 127.0.0.1:", "Backing up computer data...",
                             "Transferring handheld data...", "Backing up handheld data..."})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_NE(text.find("Done."), std::string::npos) << text;
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    EXPECT_TRUE(view->includeRecordsBox()->isEnabled());
    // A maximum of 0 marks a busy bar; going back to 1 shows the sync has ended.
    EXPECT_EQ(view->progress()->maximum(), 1);

    // The handheld now holds the computer's records.
    auto hh = VTDataManager::initWithFile(hhPath, false);
    ASSERT_TRUE(hh);
    EXPECT_EQ(hh->loadRecords(std::nullopt).size(), pc->loadRecords(std::nullopt).size());
}

// The peer stalls on data requests. The second click turns into a cancel: the button shows the
// cancelling state and stays off until the worker has ended.
TEST_F(SyncViewTest, CancelDuringASlowHandheld) {
    startPeer({"/getdata:hang:4"});
    QTest::mouseClick(view->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return log().find("Transferring handheld data...") != std::string::npos; }));
    QTest::mouseClick(view->syncButton(), Qt::LeftButton);
    EXPECT_EQ(view->syncButton()->text(), "Cancelling...");
    EXPECT_FALSE(view->syncButton()->isEnabled());
    EXPECT_NE(log().find("Cancelling...please wait"), std::string::npos);
    ASSERT_TRUE(waitFor([&] { return idle() && view->syncButton()->isEnabled(); }, 60000));
    EXPECT_EQ(view->syncButton()->text(), "Sync Now");
}

// Destroying the view mid-transfer must return without hanging or crashing; reaching SUCCEED is
// the whole check.
TEST_F(SyncViewTest, ClosingTheViewDuringASyncEndsIt) {
    startPeer({"/getdata:hang:3"});
    QTest::mouseClick(view->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return log().find("Transferring handheld data...") != std::string::npos; }));
    view.reset(); // cancels, and keeps the event loop turning until the worker has ended
    SUCCEED();
}

} // namespace
} // namespace vantrel::test
