// vantrel-cli devices, inside a private network with discovery daemons of the test's own.
#include "CliRunner.h"
#include "support/ChildProcess.h"
#include "support/DiscoveryDaemons.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

class DevicesCommand : public ::testing::Test {
protected:
    test::TestEnvironment m_env;
    test::CliRunner m_cli{m_env};
};

TEST_F(DevicesCommand, ListsAnnouncedHandheldsWithTheirAddresses) {
    const std::string hh = m_env.copyOfDefaultDatabase("hh.vtd");
    // A non-empty result names why the daemons could not be set up, and the test is then skipped
    // rather than failed.
    const auto unavailable = test::runWithDiscoveryDaemons(m_env.root(), [&] {
        // This runs before the peer starts, so the empty listing and its exact wording are checked
        // first.
        EXPECT_EQ(m_cli.run({"devices", "--timeout", "1"}).out, "No handhelds found.\n");
        test::ChildProcess peer({VANTREL_HANDHELD_PEER, "--file", hh, "--announce", "Test Handheld"},
                                m_env.path("peer.log").string());
        ASSERT_TRUE(peer.waitForOutput("announced", 15)) << peer.output();
        const std::string out = peer.output();
        // Takes the text after the first "port " up to the first newline, so a first line ending
        // "port 5123" gives 5123. The listing must then show that same port on 127.0.0.1.
        const std::string port = out.substr(out.find("port ") + 5, out.find('\n') - out.find("port ") - 5);
        const auto listed = m_cli.run({"devices", "--timeout", "3"});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_EQ(listed.out, "Test Handheld\t127.0.0.1:" + port + "\n");
    });
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
}

TEST_F(DevicesCommand, WithoutADaemonItSaysSo) {
    // A /run of its own without any daemon: nothing to ask, and nothing sent anywhere.
    const auto unavailable = test::runInPrivateNetwork(
        [&] {
            // Making every mount private first keeps the tmpfs over /run inside this namespace, so
            // the program finds no daemon there.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
                GTEST_SKIP() << "cannot give the namespace a /run of its own";
            const auto r = m_cli.run({"devices", "--timeout", "0.5"});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(test::contains(r.err, "service discovery is not available")) << r.err;
        },
        "0 2147483647", CLONE_NEWNS);
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
}

TEST_F(DevicesCommand, RefusesABadTimeout) {
    // Each is refused with the usage exit code 64: plain text, a negative number and an exponent.
    for (const char* bad : {"abc", "-1", "1e3"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(m_cli.run({"devices", "--timeout", bad}).exitCode, 64);
    }
}

} // namespace
} // namespace vantrel
