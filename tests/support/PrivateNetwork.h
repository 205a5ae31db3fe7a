#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vantrel::test {

// Runs `body` on a thread of its own inside a new network namespace holding only a loopback interface
// that is up, with net.ipv4.ping_group_range set to `pingGroupRange` there. Threads and processes that
// `body` starts stay in that namespace; the rest of the test process does not enter it. Returns an
// empty text when `body` ran, else why the namespace could not be had (the caller skips).
inline std::string runInPrivateNetwork(const std::function<void()>& body,
                                       const std::string& pingGroupRange = "0 2147483647",
                                       int extraFlags = 0) {
    std::string failure;
    std::thread runner([&] {
        if (::unshare(CLONE_NEWNET | extraFlags) != 0) {
            failure = std::string("cannot make a network namespace (needs root): ") + std::strerror(errno);
            return;
        }
        const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = sock >= 0 && ::ioctl(sock, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = up && ::ioctl(sock, SIOCSIFFLAGS, &request) == 0;
        if (sock >= 0) ::close(sock);
        if (!up) {
            failure = std::string("cannot bring up lo in the namespace: ") + std::strerror(errno);
            return;
        }
        std::ofstream range("/proc/sys/net/ipv4/ping_group_range");
        range << pingGroupRange << "\n";
        range.close();
        if (!range) {
            failure = "cannot set net.ipv4.ping_group_range in the namespace";
            return;
        }
        body();
    });
    runner.join();
    return failure;
}

} // namespace vantrel::test
