#include "SyncTestSupport.h"
#include "app/DataTransferViewController.h"
#include "platform/AvahiServiceBrowser.h"
#include "support/ChildProcess.h"
#include "support/PrivateNetwork.h"
#include "support/TestEnvironment.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

const char* const kDbusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// Only loopback, and only inside the test's own namespace: nothing reaches a real network.
const char* const kAvahiConfig = "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                                 "[publish]\npublish-workstation=no\n";

bool onPath(const std::string& program) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        if (fs::exists(fs::path(dir) / program)) return true;
    return false;
}

// Inside a private network and mount namespace: a /run of its own, where a system bus and an
// avahi-daemon of the test's own are started. Gives why that was not possible, or empty.
std::string runWithDiscoveryDaemons(const fs::path& work, const std::function<void()>& body) {
    if (!onPath("dbus-daemon") || !onPath("avahi-daemon"))
        return "dbus-daemon or avahi-daemon is not installed";
    std::string failure;
    const auto unavailable = test::runInPrivateNetwork(
        [&] {
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) {
                failure = "cannot give the namespace a /run of its own";
                return;
            }
            fs::create_directories("/run/dbus");
            fs::create_directories("/run/avahi-daemon");
            std::ofstream(work / "dbus.conf") << kDbusConfig;
            std::ofstream(work / "avahi.conf") << kAvahiConfig;
            test::ChildProcess bus(
                {"dbus-daemon", "--config-file=" + (work / "dbus.conf").string(), "--nofork", "--nopidfile"},
                (work / "dbus.log").string());
            for (int i = 0; i < 250 && !fs::exists("/run/dbus/system_bus_socket"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!fs::exists("/run/dbus/system_bus_socket")) {
                failure = "the test's dbus-daemon did not start: " + bus.output();
                return;
            }
            test::ChildProcess avahi({"avahi-daemon", "-f", (work / "avahi.conf").string(), "--no-drop-root",
                                      "--no-chroot", "--no-rlimits"},
                                     (work / "avahi.log").string());
            if (!avahi.waitForOutput("Server startup complete", 15)) {
                failure = "the test's avahi-daemon did not start: " + avahi.output();
                return;
            }
            body();
        },
        "0 2147483647", CLONE_NEWNS);
    return unavailable.empty() ? failure : unavailable;
}

class Discovery : public ::testing::Test {
protected:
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
        main.drainUntil([&] { return (reached = done()) || std::chrono::steady_clock::now() > until; });
        return reached;
    }

    test::TestEnvironment m_env;
};

TEST_F(Discovery, FindsResolvesAndLosesAnAnnouncedHandheld) {
    const fs::path work = m_env.root();
    const std::string data = m_env.copyOfDefaultDatabase("hh.vtd");
    const auto unavailable = runWithDiscoveryDaemons(work, [&] {
        auto main = std::make_shared<QueuedMainThread>();
        MainThread::setInstance(main);
        auto peer = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{VANTREL_HANDHELD_PEER, "--file", data, "--announce", "Test Handheld"},
            (work / "peer.log").string());
        ASSERT_TRUE(peer->waitForOutput("announced", 15)) << peer->output();
        const std::string out = peer->output();
        const int port = std::stoi(out.substr(out.find("port ") + 5));

        auto controller = makeController();
        controller->awakeFromNib();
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
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
                GTEST_SKIP() << "cannot give the namespace a /run of its own";
            auto main = std::make_shared<QueuedMainThread>();
            MainThread::setInstance(main);
            auto controller = makeController();
            controller->awakeFromNib();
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
