#include "Gzip.h"

#include <algorithm>
#include <limits>
#include <zlib.h>

namespace vantrel {

namespace {

constexpr size_t kDeflateChunk = 16384;

// zlib counts in 32-bit units; buffers beyond that are fed in slices.
constexpr size_t kMaxSlice = std::numeric_limits<uInt>::max() / 2;

} // namespace

std::optional<Bytes> gzipDeflate(const Bytes& input) {
    if (input.empty()) return input;
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    struct End {
        z_stream* s;
        ~End() { deflateEnd(s); }
    } end{&zs};

    Bytes out(kDeflateChunk);
    size_t consumed = 0;
    size_t produced = 0;
    for (;;) {
        const size_t slice = std::min(input.size() - consumed, kMaxSlice);
        zs.next_in = const_cast<Bytef*>(input.data() + consumed);
        zs.avail_in = static_cast<uInt>(slice);
        const bool last = consumed + slice == input.size();
        do {
            if (produced == out.size()) out.resize(out.size() + kDeflateChunk);
            zs.next_out = out.data() + produced;
            zs.avail_out = static_cast<uInt>(out.size() - produced);
            const int rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) return std::nullopt;
            produced = out.size() - zs.avail_out;
            if (rc == Z_STREAM_END) {
                out.resize(produced);
                return out;
            }
        } while (zs.avail_out == 0 || zs.avail_in > 0);
        consumed += slice;
        if (last) break;
    }
    return std::nullopt;
}

std::optional<Bytes> gzipInflate(const Bytes& input) {
    if (input.empty()) return input;
    z_stream zs{};
    if (inflateInit2(&zs, 47) != Z_OK) return std::nullopt;
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&zs};

    const size_t half = std::max<size_t>(input.size() / 2, 1);
    // A gzip trailer ends with the uncompressed size (mod 2^32): start there when it is larger, so a
    // 50 MB data file is not copied through a dozen reallocations.
    size_t initial = input.size() + half;
    if (input.size() >= 18 && input[0] == 0x1f && input[1] == 0x8b) {
        const size_t n = input.size();
        const size_t isize = size_t(input[n - 4]) | size_t(input[n - 3]) << 8 | size_t(input[n - 2]) << 16 |
                             size_t(input[n - 1]) << 24;
        if (isize > initial && isize < (size_t(1) << 32)) initial = isize + 1;
    }
    Bytes out(initial);
    size_t consumed = 0;
    size_t produced = 0;
    for (;;) {
        if (zs.avail_in == 0 && consumed < input.size()) {
            const size_t slice = std::min(input.size() - consumed, kMaxSlice);
            zs.next_in = const_cast<Bytef*>(input.data() + consumed);
            zs.avail_in = static_cast<uInt>(slice);
            consumed += slice;
        }
        if (produced == out.size()) out.resize(out.size() + half);
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(std::min(out.size() - produced, kMaxSlice));
        const size_t before = zs.avail_out;
        const int rc = inflate(&zs, Z_SYNC_FLUSH);
        produced += before - zs.avail_out;
        if (rc == Z_STREAM_END) {
            out.resize(produced);
            return out;
        }
        if (rc == Z_OK) continue;
        // No progress: fine only when more input is waiting; otherwise the stream is truncated.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && consumed < input.size()) continue;
        return std::nullopt;
    }
}

} // namespace vantrel
