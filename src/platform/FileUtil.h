#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

using Bytes = std::vector<std::uint8_t>;

// Whole-file helpers. Writes go to a temporary file beside the target, are flushed to disk and then
// renamed over it, so a failed write (full disk, no permission) never leaves a partial file behind.
std::optional<Bytes> readFileBytes(const std::filesystem::path& path, std::string* error = nullptr);
bool writeFileAtomically(const std::filesystem::path& path, const Bytes& data, std::string* error = nullptr);
bool writeFileAtomically(const std::filesystem::path& path, const std::string& data,
                         std::string* error = nullptr);
// Writes a new file without the temporary-and-rename dance (for files that are not yet in use).
bool writeFile(const std::filesystem::path& path, const Bytes& data, std::string* error = nullptr);
// Flushes `from` to disk and renames it over `to`, unless `to` is a file the user cannot write.
bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to,
                 std::string* error = nullptr);
// Copies byte for byte into a new file at `to` (which must not exist); removes it again on failure.
bool copyFile(const std::filesystem::path& from, const std::filesystem::path& to,
              std::string* error = nullptr);
// Removes a file, ignoring every error (a missing file is not an error).
void removeFileQuietly(const std::filesystem::path& path);

// A new private file (mode 0600) under a temporary name beside its final place, for writes that must
// appear whole or not at all. It is locked while this object lives, so that a later run can tell the
// leftovers of a killed run (removeAbandonedTempFiles) from a file another program is still writing.
// Destroyed without commitTo, it is removed.
class TempFile {
public:
    // Creates the file in `dir`; valid() is false (and `error` says why) when that failed.
    explicit TempFile(const std::filesystem::path& dir, std::string* error = nullptr);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool valid() const { return m_fd >= 0; }
    const std::filesystem::path& path() const { return m_path; }
    int fd() const { return m_fd; }
    // Flushes the file to disk and renames it over `target` (refusing a target the user cannot write).
    bool commitTo(const std::filesystem::path& target, std::string* error = nullptr);

    static constexpr const char* kPrefix = ".vantrel-partial-";
    static bool isTempName(const std::string& fileName);

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_committed = false;
};

// Removes what killed runs left in `dir`: unlocked temporary files and their SQLite journals.
void removeAbandonedTempFiles(const std::filesystem::path& dir);
// Sets the permission bits of a folder (0700 for private ones); false when that failed.
bool setFolderMode(const std::filesystem::path& dir, unsigned mode);

} // namespace vantrel
