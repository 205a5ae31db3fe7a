/*
 * Runs a test body in a network and mount namespace of its own, where a system D-Bus daemon and an
 * avahi-daemon are started from configuration files written into the work folder. The check for
 * installed programs comes first, then runInPrivateNetwork supplies the network namespace and the
 * CLONE_NEWNS flag. Inside it, /run is replaced, the bus is started and its socket awaited, then
 * avahi is started and its startup line awaited. Only after both are up does the body run, and
 * both daemons are stopped when it returns.
 */
#pragma once

#include "ChildProcess.h"
#include "PrivateNetwork.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/mount.h>

namespace vantrel::test {

namespace discovery_detail {

// A system bus listening on the socket path that the startup loop polls for, with a policy letting
// any user own, send to and receive from any name.
inline const char* const kDbusConfig =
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
inline const char* const kAvahiConfig =
    "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
    "[publish]\npublish-workstation=no\n";

// Looks only in these four fixed folders, not in the PATH variable, although ChildProcess starts
// programs through execvp.
inline bool onPath(const std::string& program) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        if (std::filesystem::exists(std::filesystem::path(dir) / program)) return true;
    return false;
}

} // namespace discovery_detail

// Runs `body` inside a private network and mount namespace: a /run of its own, where a system bus and an
// avahi-daemon of the test's own are started. Gives why that was not possible, or empty.
inline std::string runWithDiscoveryDaemons(const std::filesystem::path& work,
                                           const std::function<void()>& body) {
    // Checked before any namespace is made, so a missing program costs nothing and gives its own
    // reason.
    if (!discovery_detail::onPath("dbus-daemon") || !discovery_detail::onPath("avahi-daemon"))
        return "dbus-daemon or avahi-daemon is not installed";
    std::string failure;
    const auto unavailable = runInPrivateNetwork(
        [&] {
            // Marking every mount under / private keeps the tmpfs mounted on /run inside this
            // mount namespace, so the host's /run and its real bus socket are untouched.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) {
                failure = "cannot give the namespace a /run of its own";
                return;
            }
            // The new tmpfs starts empty, so the folders both daemons expect must be made again.
            std::filesystem::create_directories("/run/dbus");
            std::filesystem::create_directories("/run/avahi-daemon");
            std::ofstream(work / "dbus.conf") << discovery_detail::kDbusConfig;
            std::ofstream(work / "avahi.conf") << discovery_detail::kAvahiConfig;
            // Started from the namespace thread, so the daemon inherits its network and mount
            // namespaces and sees the private /run.
            ChildProcess bus(
                {"dbus-daemon", "--config-file=" + (work / "dbus.conf").string(), "--nofork", "--nopidfile"},
                (work / "dbus.log").string());
            // Polls every 20 ms, 250 times: at most about five seconds for the bus socket to
            // appear.
            for (int i = 0; i < 250 && !std::filesystem::exists("/run/dbus/system_bus_socket"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!std::filesystem::exists("/run/dbus/system_bus_socket")) {
                failure = "the test's dbus-daemon did not start: " + bus.output();
                return;
            }
            // avahi-daemon is started only once the bus socket exists, because the configuration
            // enables its D-Bus interface.
            ChildProcess avahi({"avahi-daemon", "-f", (work / "avahi.conf").string(), "--no-drop-root",
                                "--no-chroot", "--no-rlimits"},
                               (work / "avahi.log").string());
            if (!avahi.waitForOutput("Server startup complete", 15)) {
                failure = "the test's avahi-daemon did not start: " + avahi.output();
                return;
            }
            // The locals avahi and bus are destroyed in reverse order when the lambda returns, so
            // avahi is stopped before the bus it uses.
            body();
        },
        "0 2147483647", CLONE_NEWNS);
    // A namespace that could not be made outranks any failure set inside it; both empty means the
    // body ran.
    return unavailable.empty() ? failure : unavailable;
}

} // namespace vantrel::test
