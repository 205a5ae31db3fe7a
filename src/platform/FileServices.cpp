/*
 * Works out the user's folders from environment variables and XDG conventions, falling back to
 * fixed paths under HOME, and finds the resource folder near the executable. fromEnvironment
 * rebuilds the set on every call. The process-wide instance is built lazily on first use and can
 * be replaced, or reset to the environment's folders, with setInstance.
 */
#include "FileServices.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vantrel {

namespace {

fs::path envPath(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable and an empty one both give an empty path, which callers treat as absent.
    return (v && *v) ? fs::path(v) : fs::path();
}

fs::path homeDir() {
    auto h = envPath("HOME");
    // Without HOME, the system temporary directory stands in as home.
    return h.empty() ? fs::temp_directory_path() : h;
}

// XDG_DOCUMENTS_DIR from ~/.config/user-dirs.dirs, as the desktop writes it ("$HOME/Documents").
fs::path documentsFromUserDirs(const fs::path& home) {
    auto config = envPath("XDG_CONFIG_HOME");
    if (config.empty()) config = home / ".config";
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        // rfind at position 0 is a prefix test, so only lines that start with the key match.
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // "$HOME/Documents" becomes home/Documents; relative_path strips the leading slash so the
        // rest is appended to home rather than replacing it.
        if (v.rfind("$HOME", 0) == 0) return home / fs::path(v.substr(5)).relative_path();
        if (!v.empty() && v[0] == '/') return fs::path(v);
    }
    return {};
}

fs::path executableDir() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

fs::path findResources() {
    if (auto env = envPath("VANTREL_RESOURCE_DIR"); !env.empty()) return env;
    const auto exeDir = executableDir();
    std::error_code ec;
    if (!exeDir.empty()) {
        for (const auto& candidate :
             {exeDir / "../share/vantrel", exeDir / "../resources", exeDir / "../../resources"}) {
            // A candidate counts only if it holds default.vtd, and the first match in the listed
            // order wins.
            if (fs::exists(candidate / "default.vtd", ec)) return fs::weakly_canonical(candidate, ec);
        }
    }
#ifdef VANTREL_BUILD_RESOURCE_DIR
    return fs::path(VANTREL_BUILD_RESOURCE_DIR);
#else
    return exeDir;
#endif
}

std::shared_ptr<FileServices>& installed() {
    static std::shared_ptr<FileServices> f = std::make_shared<FileServices>(FileServices::fromEnvironment());
    return f;
}

} // namespace

FileServices FileServices::fromEnvironment() {
    const fs::path home = homeDir();
    Folders f;
    f.documents = documentsFromUserDirs(home);
    if (f.documents.empty()) f.documents = home / "Documents";
    auto dataHome = envPath("XDG_DATA_HOME");
    f.userData = (dataHome.empty() ? home / ".local/share" : dataHome) / "vantrel";
    f.resources = findResources();
    std::error_code ec;
    f.temp = fs::temp_directory_path(ec);
    if (ec) f.temp = "/tmp";
    return FileServices(std::move(f));
}

const FileServices& FileServices::instance() {
    return *installed();
}

void FileServices::setInstance(std::shared_ptr<FileServices> files) {
    installed() = files ? std::move(files) : std::make_shared<FileServices>(fromEnvironment());
}

} // namespace vantrel
