#pragma once

#include "platform/FileUtil.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantrel {

// The largest data file a backup may unpack to.
inline constexpr std::uint64_t kMaxInflatedBytes = std::uint64_t(4) << 30;

// gzip (RFC 1952) compression of whole buffers, as backup files hold them. An empty input is returned
// as it is; nullopt on any failure (for inflate: data that is not a complete gzip or zlib stream).
std::optional<Bytes> gzipDeflate(const Bytes& input);
// Inflating stops with nullopt once the output would pass maxBytes (the size the stream claims for itself
// is never trusted).
std::optional<Bytes> gzipInflate(const Bytes& input, std::uint64_t maxBytes = kMaxInflatedBytes);

// The same, streamed between files with bounded memory. The output goes to an open descriptor; on
// failure `error` says why.
bool gzipCompressFile(const std::filesystem::path& from, int toFd, std::string* error = nullptr);
bool gzipDecompressFile(const std::filesystem::path& from, int toFd, std::uint64_t maxBytes,
                        std::string* error = nullptr);

} // namespace vantrel
