#pragma once

#include "platform/FileUtil.h"

#include <optional>

namespace vantrel {

// gzip (RFC 1952) compression of whole buffers, as backup files hold them. An empty input is returned
// as it is; nullopt on any failure (for inflate: data that is not a complete gzip or zlib stream).
std::optional<Bytes> gzipDeflate(const Bytes& input);
std::optional<Bytes> gzipInflate(const Bytes& input);

} // namespace vantrel
