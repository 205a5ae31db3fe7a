#include "XdgDesktop.h"

#include "Log.h"

#include <cstdlib>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vantrel {

namespace {

constexpr const char* kOpener = "xdg-open";

bool openerInstalled() {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        const std::string dir(dirs.substr(0, colon));
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + kOpener;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return false;
}

} // namespace

bool XdgDesktop::canOpenURL(const std::string& url) const {
    return isWebAddress(url) && openerInstalled();
}

bool XdgDesktop::openURL(const std::string& url) {
    if (!canOpenURL(url)) return false;
    // The address is one argument of its own, never shell text. A leading "-" cannot occur: it starts
    // with the scheme.
    char* const argv[] = {const_cast<char*>(kOpener), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, kOpener, nullptr, nullptr, argv, environ) != 0) {
        Log::warnf("Cannot start {} for {}", kOpener, url);
        return false;
    }
    // Some handlers keep xdg-open waiting until the browser ends: reap it aside, never on the caller.
    std::thread([pid, url] {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            Log::warnf("{} could not open {}", kOpener, url);
    }).detach();
    return true;
}

} // namespace vantrel
