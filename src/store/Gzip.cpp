/*
 * Compresses and decompresses gzip data, either as whole buffers in memory or streamed from a file
 * to a descriptor. Each function starts a zlib stream and ends it through a small guard on every
 * return path. Input is fed to zlib in slices that fit its 32-bit counters. Inflation checks the
 * running output size against a caller's limit instead of trusting the stream. The file helpers
 * retry interrupted reads and writes and report failures through an optional string.
 */
#include "Gzip.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <zlib.h>

namespace vantrel {

namespace {

constexpr size_t kDeflateChunk = 16384;

// zlib counts in 32-bit units; buffers beyond that are fed in slices.
constexpr size_t kMaxSlice = std::numeric_limits<uInt>::max() / 2;

} // namespace

std::optional<Bytes> gzipDeflate(const Bytes& input) {
    // An empty input gives an empty output, not an empty gzip stream.
    if (input.empty()) return input;
    z_stream zs{};
    // Window bits 31 (15 + 16) select the gzip wrapper rather than zlib's.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // deflateEnd runs on every return, including the nullopt ones.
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
        // Only the last slice is deflated with Z_FINISH, so the trailer is written once.
        const bool last = consumed + slice == input.size();
        do {
            if (produced == out.size()) out.resize(out.size() + kDeflateChunk);
            zs.next_out = out.data() + produced;
            zs.avail_out = static_cast<uInt>(out.size() - produced);
            const int rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) return std::nullopt;
            // Taken from what deflate left free in the buffer.
            produced = out.size() - zs.avail_out;
            if (rc == Z_STREAM_END) {
                out.resize(produced);
                return out;
            }
        } while (zs.avail_out == 0 || zs.avail_in > 0);
        consumed += slice;
        if (last) break;
    }
    // Reached only when the last slice did not end the stream.
    return std::nullopt;
}

std::optional<Bytes> gzipInflate(const Bytes& input, std::uint64_t maxBytes) {
    if (input.empty()) return input;
    z_stream zs{};
    // Window bits 47 (15 + 32) accept a gzip or a zlib header.
    if (inflateInit2(&zs, 47) != Z_OK) return std::nullopt;
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&zs};

    // The growth step. A 1000-byte input gives half = 500 and an initial buffer of 1500 bytes.
    const size_t half = std::max<size_t>(input.size() / 2, 1);
    // The size in the gzip trailer is not trusted: a hostile file could claim anything there.
    const size_t initial = std::min<std::uint64_t>(input.size() + half, maxBytes + 1);
    Bytes out(initial);
    size_t consumed = 0;
    size_t produced = 0;
    for (;;) {
        // New input is given only once zlib has taken all of the current slice.
        if (zs.avail_in == 0 && consumed < input.size()) {
            const size_t slice = std::min(input.size() - consumed, kMaxSlice);
            zs.next_in = const_cast<Bytef*>(input.data() + consumed);
            zs.avail_in = static_cast<uInt>(slice);
            consumed += slice;
        }
        // Checked before growing, so memory never grows far past the limit.
        if (produced > maxBytes) return std::nullopt;
        if (produced == out.size()) out.resize(out.size() + half);
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(std::min(out.size() - produced, kMaxSlice));
        const size_t before = zs.avail_out;
        const int rc = inflate(&zs, Z_SYNC_FLUSH);
        // Output is counted from the change in avail_out, which is capped at kMaxSlice.
        produced += before - zs.avail_out;
        if (produced > maxBytes) return std::nullopt;
        if (rc == Z_STREAM_END) {
            out.resize(produced);
            return out;
        }
        if (rc == Z_OK) continue;
        // No progress: fine only when more input is waiting; otherwise the stream is truncated.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && consumed < input.size()) continue;
        // Data errors and truncated streams end here.
        return std::nullopt;
    }
}

namespace {

// 1 << 18 = 262144 bytes for each read and write buffer.
constexpr size_t kFileChunk = 1 << 18;

// Closes on scope exit. A failed open stores a negative fd, which is skipped.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

bool fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

// Writes in a loop because write may take only part of the buffer.
bool writeAllTo(int fd, const std::uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Reads up to n bytes; 0 at the end; -1 on an error.
ssize_t readSome(int fd, std::uint8_t* p, size_t n) {
    for (;;) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

} // namespace

bool gzipCompressFile(const std::filesystem::path& from, int toFd, std::string* error) {
    FileDescriptor in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return fail(error, "cannot open " + from.string() + ": " + std::strerror(errno));
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail(error, "cannot start compressing");
    struct End {
        z_stream* s;
        ~End() { deflateEnd(s); }
    } end{&zs};
    std::vector<std::uint8_t> inBuf(kFileChunk), outBuf(kFileChunk);
    for (;;) {
        const ssize_t r = readSome(in.fd, inBuf.data(), inBuf.size());
        if (r < 0) return fail(error, "cannot read " + from.string() + ": " + std::strerror(errno));
        // End of file makes the next deflate call use Z_FINISH with no input, which flushes what
        // zlib still holds.
        const bool last = r == 0;
        zs.next_in = inBuf.data();
        zs.avail_in = static_cast<uInt>(r);
        do {
            zs.next_out = outBuf.data();
            zs.avail_out = static_cast<uInt>(outBuf.size());
            if (deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR)
                return fail(error, "compression failed");
            if (!writeAllTo(toFd, outBuf.data(), outBuf.size() - zs.avail_out))
                return fail(error, std::string("cannot write the backup: ") + std::strerror(errno));
        } while (zs.avail_out == 0);
        if (last) return true;
    }
}

bool gzipDecompressFile(const std::filesystem::path& from, int toFd, std::uint64_t maxBytes,
                        std::string* error) {
    FileDescriptor in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return fail(error, "cannot open " + from.string() + ": " + std::strerror(errno));
    z_stream zs{};
    if (inflateInit2(&zs, 47) != Z_OK) return fail(error, "cannot start decompressing");
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&zs};
    std::vector<std::uint8_t> inBuf(kFileChunk), outBuf(kFileChunk);
    std::uint64_t produced = 0;
    bool sawInput = false;
    for (;;) {
        // Reads only after zlib has taken the previous chunk.
        if (zs.avail_in == 0) {
            const ssize_t r = readSome(in.fd, inBuf.data(), inBuf.size());
            if (r < 0) return fail(error, "cannot read " + from.string() + ": " + std::strerror(errno));
            if (r == 0)
                return fail(error, sawInput ? "the backup file is cut short" : "the backup file is empty");
            sawInput = true;
            zs.next_in = inBuf.data();
            zs.avail_in = static_cast<uInt>(r);
        }
        zs.next_out = outBuf.data();
        zs.avail_out = static_cast<uInt>(outBuf.size());
        const int rc = inflate(&zs, Z_SYNC_FLUSH);
        // Z_BUF_ERROR means no progress; the next pass reads more input.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            return fail(error, "the file is not a backup file (no gzip data)");
        const size_t n = outBuf.size() - zs.avail_out;
        produced += n;
        if (produced > maxBytes)
            return fail(error, "the backup file unpacks to more than " + std::to_string(maxBytes >> 20) +
                                   " MB; it is not a backup this program wrote");
        if (!writeAllTo(toFd, outBuf.data(), n))
            return fail(error, std::string("cannot write the restored data: ") + std::strerror(errno));
        // Bytes after the end of the first stream are not read.
        if (rc == Z_STREAM_END) return true;
    }
}

} // namespace vantrel
