#pragma once

#include <filesystem>
#include <memory>

namespace vantrel {

// Where the system's files live. The programs use the user's folders; tests point every folder into a
// temporary directory of their own.
class FileServices {
public:
    struct Folders {
        std::filesystem::path documents; // the user's documents folder
        std::filesystem::path userData;  // per-user application data (backups live in "backups" inside)
        std::filesystem::path resources; // default.vtd, reports, license
        std::filesystem::path temp;
    };

    explicit FileServices(Folders folders)
        : m_folders(std::move(folders)) {}

    // The user's folders from the XDG conventions; resources from VANTREL_RESOURCE_DIR, the installed
    // share/vantrel beside the executable, or the build tree.
    static FileServices fromEnvironment();

    const std::filesystem::path& documentsDir() const { return m_folders.documents; }
    const std::filesystem::path& userDataDir() const { return m_folders.userData; }
    const std::filesystem::path& resourceDir() const { return m_folders.resources; }
    const std::filesystem::path& tempDir() const { return m_folders.temp; }
    std::filesystem::path resourcePath(const std::string& name) const { return m_folders.resources / name; }

    static const FileServices& instance();
    static void setInstance(std::shared_ptr<FileServices> files);

private:
    Folders m_folders;
};

} // namespace vantrel
