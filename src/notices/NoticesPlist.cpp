/*
 * Parses a property list of notices, given as XML or binary bytes, into a map from each top-level
 * key to the strings of its notice. Before the library sees the bytes, read refuses input that is
 * empty, too long for a 32-bit length, nested deeper than kMaxDepth, or holding a NUL inside text.
 * It then parses with libplist and keeps only those dictionary entries whose known keys all hold
 * strings and that have both Title and Message. The depth check scans XML by its tags and walks a
 * binary list's object graph without recursion. unique_ptr owners free the parsed tree, the
 * iterator and each key on every return.
 */
#include "NoticesPlist.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <plist/plist.h>
#include <vector>

namespace vantrel {

namespace {

// Deleters so that the parsed tree, and the keys and iterator the library allocates, are freed on
// every return path.
struct PlistFree {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;
struct CFree {
    void operator()(void* p) const { std::free(p); }
};
using CString = std::unique_ptr<char, CFree>;

// Only these keys are copied into a notice; any other keys are ignored.
constexpr const char* kKnownKeys[] = {"Title",        "Message",    "ActionURL",
                                      "ActionButton", "MinVersion", "MaxVersion"};
// Input that begins with this magic is treated as binary, and anything else as XML.
constexpr std::string_view kBinaryMagic = "bplist00";

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Counts nesting by the container tags. Tags inside comments or text count too: that only errs on the
// side of refusing.
bool xmlDepthWithin(std::string_view x, int maxDepth) {
    int depth = 0;
    for (size_t i = x.find('<'); i != std::string_view::npos; i = x.find('<', i + 1)) {
        // "</dict>" closes and "<dict>" opens. A name ends at the first character outside
        // isNameChar, so "<dictionary>" is not counted.
        const bool closing = i + 1 < x.size() && x[i + 1] == '/';
        const size_t nameAt = i + (closing ? 2 : 1);
        size_t nameEnd = nameAt;
        while (nameEnd < x.size() && isNameChar(x[nameEnd]))
            ++nameEnd;
        const std::string_view name = x.substr(nameAt, nameEnd - nameAt);
        if (name != "dict" && name != "array") continue;
        if (closing) {
            --depth;
            continue;
        }
        const size_t close = x.find('>', nameEnd);
        // A self-closing "<dict/>" adds no depth.
        if (close != std::string_view::npos && close > 0 && x[close - 1] == '/') continue; // <dict/>
        // With maxDepth 2, "<dict><array><dict>" fails at the third opening tag.
        if (++depth > maxDepth) return false;
    }
    return true;
}

// Reads n bytes as a big-endian number; for example, {0x01, 0x02} gives 258. Every call in this
// file passes n of at most 8.
std::uint64_t bigEndian(const unsigned char* p, size_t n) {
    std::uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Walks the object graph of a binary property list without recursion, refusing cycles and deep paths.
bool binaryDepthWithin(std::string_view b, int maxDepth) {
    const auto* data = reinterpret_cast<const unsigned char*>(b.data());
    const size_t size = b.size();
    // The magic plus a 32-byte trailer is the smallest input accepted. The trailer holds the
    // offset and reference widths at bytes 6 and 7, then the object count, the top object and the
    // offset table position as 8-byte numbers.
    if (size < kBinaryMagic.size() + 32) return false;
    const unsigned char* trailer = data + size - 32;
    const unsigned offsetSize = trailer[6], refSize = trailer[7];
    const std::uint64_t count = bigEndian(trailer + 8, 8), top = bigEndian(trailer + 16, 8),
                        tableAt = bigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 || top >= count)
        return false;
    // The offset table must lie wholly inside the bytes: count entries of offsetSize bytes each,
    // starting at tableAt. Dividing instead of multiplying keeps this test from overflowing.
    if (tableAt >= size || count > (size - tableAt) / offsetSize) return false;

    auto offsetOf = [&](std::uint64_t object) {
        return bigEndian(data + tableAt + object * offsetSize, offsetSize);
    };
    // The references an object holds: its first one's position and how many.
    auto refsOf = [&](std::uint64_t object, size_t& first, std::uint64_t& n) -> bool {
        const std::uint64_t at = offsetOf(object);
        if (at >= size) return false;
        const unsigned char marker = data[at];
        const unsigned kind = marker >> 4;
        n = 0;
        // An object's references start right after its marker byte. Only three kinds of object
        // hold references, and for them the low four bits give the count.
        first = at + 1;
        if (kind != 0xA && kind != 0xC && kind != 0xD) return true; // no references
        n = marker & 0xF;
        // A count of 15 means the real count follows as a number: the high nibble of its marker
        // must be 1, and the low nibble is the power of two of its width, so 0x11 gives a 2-byte
        // count.
        if (n == 0xF) {
            if (first >= size || (data[first] >> 4) != 0x1) return false;
            const size_t width = size_t(1) << (data[first] & 0xF);
            if (width > 8 || first + 1 + width > size) return false;
            n = bigEndian(data + first + 1, width);
            first += 1 + width;
        }
        if (kind == 0xD) {
            if (n > size) return false;
            n *= 2; // keys, then values
        }
        // All n references must fit before the end; for example, refSize 2 with 10 bytes left
        // allows at most 5.
        return n <= (size - first) / refSize;
    };

    // kOnPath marks the objects on the current walk, so meeting one again means a cycle. kDone
    // objects are shared and are checked through their stored height instead of being walked
    // again.
    enum : std::uint8_t { kUnseen, kOnPath, kDone };
    std::vector<std::uint8_t> state(count, kUnseen);
    std::vector<int> height(count, 0);
    struct Frame {
        std::uint64_t object;
        size_t first;
        std::uint64_t n, next;
    };
    std::vector<Frame> path;
    auto enter = [&](std::uint64_t object) -> bool {
        Frame f{object, 0, 0, 0};
        if (!refsOf(object, f.first, f.n)) return false;
        state[object] = kOnPath;
        path.push_back(f);
        // The path includes the top object itself, which is why maxDepth + 1 frames are allowed.
        return static_cast<int>(path.size()) <= maxDepth + 1;
    };
    if (!enter(top)) return false;
    while (!path.empty()) {
        Frame& f = path.back();
        // Once all its children are done, an object's height is the highest child height, plus one
        // if it is a container. For example, an array holding an array holding a string has height
        // 2.
        if (f.next == f.n) {
            int h = 0;
            for (std::uint64_t i = 0; i < f.n; ++i)
                h = std::max(h, height[bigEndian(data + f.first + i * refSize, refSize)]);
            // An empty container still counts as a level, judged by its marker.
            const bool container = f.n > 0 || (data[offsetOf(f.object)] >> 4) >= 0xA;
            height[f.object] = h + (container ? 1 : 0);
            state[f.object] = kDone;
            path.pop_back();
            continue;
        }
        const std::uint64_t child = bigEndian(data + f.first + f.next++ * refSize, refSize);
        if (child >= count || state[child] == kOnPath) return false; // dangling or a cycle
        if (state[child] == kDone) {
            // A subtree that was already finished adds its height to the current path length.
            if (height[child] + static_cast<int>(path.size()) > maxDepth) return false;
            continue;
        }
        if (!enter(child)) return false;
    }
    return height[top] <= maxDepth;
}

// Whether any text object of a binary property list holds a NUL character. The library's text getters
// stop the program on such texts, so they must never reach it.
bool binaryTextHoldsNul(std::string_view b) {
    // Reads the same trailer without checking it, so depthWithin must have accepted these bytes
    // first, as read does.
    const auto* data = reinterpret_cast<const unsigned char*>(b.data());
    const size_t size = b.size();
    const unsigned char* trailer = data + size - 32;
    const unsigned offsetSize = trailer[6];
    const std::uint64_t count = bigEndian(trailer + 8, 8), tableAt = bigEndian(trailer + 24, 8);
    for (std::uint64_t object = 0; object < count; ++object) {
        const std::uint64_t at = bigEndian(data + tableAt + object * offsetSize, offsetSize);
        // Anything unreadable counts as holding a NUL, so the caller refuses it.
        if (at >= size) return true;
        const unsigned kind = data[at] >> 4;
        if (kind != 0x5 && kind != 0x6) continue; // ASCII and UTF-16 texts (keys are texts too)
        std::uint64_t n = data[at] & 0xF;
        size_t first = at + 1;
        if (n == 0xF) {
            if (first >= size || (data[first] >> 4) != 0x1) return true;
            const size_t width = size_t(1) << (data[first] & 0xF);
            if (width > 8 || first + 1 + width > size) return true;
            n = bigEndian(data + first + 1, width);
            first += 1 + width;
        }
        // UTF-16 texts take two bytes per character, and a character counts as NUL only when both
        // bytes are zero.
        const std::uint64_t unit = kind == 0x5 ? 1 : 2;
        if (n > (size - first) / unit) return true;
        for (std::uint64_t i = 0; i < n; ++i)
            if (kind == 0x5 ? data[first + i] == 0
                            : (data[first + 2 * i] == 0 && data[first + 2 * i + 1] == 0))
                return true;
    }
    return false;
}

std::optional<std::string> textOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    // A string with an embedded NUL is refused here as well, whichever format it came from.
    if (!text || std::memchr(text, 0, length)) return std::nullopt;
    return std::string(text, length);
}

std::optional<NoticeDetails> noticeOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_DICT) return std::nullopt;
    NoticeDetails details;
    // A known key whose value is not a string rejects the whole notice, not just that key.
    for (const char* key : kKnownKeys) {
        plist_t value = plist_dict_get_item(node, key);
        if (!value) continue;
        auto text = textOf(value);
        if (!text) return std::nullopt;
        details[key] = std::move(*text);
    }
    // Title and Message are required, and the other known keys are optional.
    if (!details.count("Title") || !details.count("Message")) return std::nullopt;
    return details;
}

void fail(std::string* error, const char* why) {
    if (error) *error = why;
}

} // namespace

bool NoticesPlist::depthWithin(std::string_view bytes, int maxDepth) {
    if (bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic) return binaryDepthWithin(bytes, maxDepth);
    return xmlDepthWithin(bytes, maxDepth);
}

std::optional<NoticeMap> NoticesPlist::read(std::string_view bytes, std::string* error) {
    // plist_from_memory takes a 32-bit length, so larger inputs are refused before the cast.
    if (bytes.empty() || bytes.size() > UINT32_MAX) return fail(error, "no property list"), std::nullopt;
    if (!depthWithin(bytes, kMaxDepth))
        return fail(error, "the property list nests too deeply"), std::nullopt;
    // Checked after the depth, which for a binary list also proves its tables readable.
    const bool binary = bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic;
    // XML is searched byte by byte. A binary list can hold zero bytes in its tables, so only its
    // text objects are checked.
    if (binary ? binaryTextHoldsNul(bytes) : bytes.find('\0') != std::string_view::npos)
        return fail(error, "the property list holds a NUL character"), std::nullopt;
    plist_t root = nullptr;
    // The return code is not used; a failed parse shows up as root staying null.
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    PlistHandle owner(root);
    if (!root) return fail(error, "not a property list"), std::nullopt;
    if (plist_get_node_type(root) != PLIST_DICT)
        return fail(error, "the property list is no dictionary"), std::nullopt;

    NoticeMap notices;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    std::unique_ptr<void, CFree> iterOwner(it);
    for (;;) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        // Each key comes back newly allocated and is freed by CString; a null key ends the
        // iteration.
        plist_dict_next_item(root, it, &rawKey, &value);
        CString key(rawKey);
        if (!key) break;
        // Entries that are not valid notices are dropped silently, so the result can be an empty
        // map.
        if (auto notice = noticeOf(value)) notices[key.get()] = std::move(*notice);
    }
    return notices;
}

} // namespace vantrel
