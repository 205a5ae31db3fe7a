/*
 * Checks that the data transfer controller's browser finds a handheld peer announced through
 * discovery daemons, resolves it to its loopback address and port, and drops it when the peer
 * stops. It also checks that a namespace with no daemon leads only to a browser error. Each test
 * installs a QueuedMainThread as the main-thread instance and pumps it with drainFor until a
 * condition holds or time runs out. At the end it destroys the controller, drains once more and
 * clears the instance, so work queued during teardown still runs.
 */
#include "SyncTestSupport.h"
#include "app/DataTransferViewController.h"
#include "platform/AvahiServiceBrowser.h"
#include "support/ChildProcess.h"
#include "support/DiscoveryDaemons.h"
#include "support/PrivateNetwork.h"
#include "support/TestEnvironment.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

class Discovery : public ::testing::Test {
protected:
    // Both factories hand back null pointers and the HTTP client is a fake, so no data file or
    // sync mode takes part and only discovery is exercised.
    std::unique_ptr<DataTransferViewController> makeController() {
        auto controller =
            std::make_unique<DataTransferViewController>([] { return std::shared_ptr<VTDataManager>(); },
                                                         [](std::shared_ptr<VTDataManager>, SyncPeer&, bool,
                                                            bool) { return std::unique_ptr<SyncModes>(); },
                                                         std::make_shared<test::FakeHttpClient>());
        return controller;
    }
    // Runs the main loop until `done` or a time-out.
    bool drainFor(QueuedMainThread& main, double seconds, const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        bool reached = false;
        // `reached` is set inside the predicate, so the result tells meeting `done` apart from
        // timing out. `done` is tested before the clock, so a condition met right at the deadline
        // still counts.
        main.drainUntil([&] { return (reached = done()) || std::chrono::steady_clock::now() > until; });
        return reached;
    }

    test::TestEnvironment m_env;
};

TEST_F(Discovery, FindsResolvesAndLosesAnAnnouncedHandheld) {
    const fs::path work = m_env.root();
    const std::string data = m_env.copyOfDefaultDatabase("hh.vtd");
    // A non-empty result means the daemons could not be run, and the test is then skipped at the
    // end rather than failed.
    const auto unavailable = test::runWithDiscoveryDaemons(work, [&] {
        auto main = std::make_shared<QueuedMainThread>();
        MainThread::setInstance(main);
        auto peer = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{VANTREL_HANDHELD_PEER, "--file", data, "--announce", "Test Handheld"},
            (work / "peer.log").string());
        ASSERT_TRUE(peer->waitForOutput("announced", 15)) << peer->output();
        const std::string out = peer->output();
        // stoi reads the digits after the first "port " and stops at the next non-digit, so an
        // output ending "port 41234" gives 41234.
        const int port = std::stoi(out.substr(out.find("port ") + 5));

        auto controller = makeController();
        controller->awakeFromNib();
        // A device can be listed before its addresses are resolved, so the wait also needs a first
        // address.
        const bool resolved = drainFor(*main, 20, [&] {
            return !controller->devices().empty() && !controller->devices()[0].addresses.empty();
        });
        ASSERT_TRUE(resolved) << "browser error: " << controller->browserError();
        ASSERT_EQ(controller->devices().size(), 1u);
        const auto& device = controller->devices()[0];
        EXPECT_EQ(device.name, "Test Handheld");
        EXPECT_EQ(device.addresses[0].host, "127.0.0.1");
        EXPECT_EQ(device.addresses[0].port, port);
        EXPECT_TRUE(device.addresses[0].ipv4);

        peer.reset(); // the peer withdraws its announcement as it stops
        EXPECT_TRUE(drainFor(*main, 20, [&] { return controller->devices().empty(); }));
        controller.reset();
        main->drain();
        MainThread::setInstance(nullptr);
    });
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
}

TEST_F(Discovery, NoDaemonIsReportedNotFatal) {
    // A /run of its own without any daemon in it: the browser must say so and go on.
    const auto unavailable = test::runInPrivateNetwork(
        [&] {
            // The mounts are first made private so that the tmpfs over /run stays inside this
            // namespace and does not reach the host.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
                GTEST_SKIP() << "cannot give the namespace a /run of its own";
            auto main = std::make_shared<QueuedMainThread>();
            MainThread::setInstance(main);
            auto controller = makeController();
            controller->awakeFromNib();
            // Five seconds is the limit for the browser to report an error; the empty device list
            // shows that it carried on without finding anything.
            EXPECT_TRUE(drainFor(*main, 5, [&] { return !controller->browserError().empty(); }));
            EXPECT_TRUE(controller->devices().empty());
            controller.reset();
            main->drain();
            MainThread::setInstance(nullptr);
        },
        "0 2147483647", CLONE_NEWNS);
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
}

} // namespace
} // namespace vantrel
