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

} // namespace vantrel
