/*
 * Builds property-list texts for the notice tests. escapeXml and xmlPlist wrap data in an XML
 * property list, and xmlNotices turns a NoticeSpec into the dictionary of dictionaries the client
 * reads. binaryFromXml re-encodes that XML in binary form, while deepXml and deepBinary build
 * containers nested far deeper than any real notice list. Each returns a whole file as a
 * std::string, ready to be served as a response body.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <plist/plist.h>
#include <string>

namespace vantrel::test {

// Notices written as a property list: identifier -> key -> text.
using NoticeSpec = std::map<std::string, std::map<std::string, std::string>>;

// Only the three characters that can break element content are replaced, so "a<b&c" becomes
// "a&lt;b&amp;c"; every other byte passes through unchanged.
inline std::string escapeXml(const std::string& s) {
    std::string out;
    for (char c : s)
        out += c == '<' ? "&lt;" : c == '&' ? "&amp;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

inline std::string xmlPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
           "1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

inline std::string xmlNotices(const NoticeSpec& notices) {
    std::string body = "<dict>\n";
    // NoticeSpec is a std::map, so identifiers and keys come out in byte order, for example "A"
    // before "b".
    for (const auto& [id, fields] : notices) {
        body += "  <key>" + escapeXml(id) + "</key>\n  <dict>\n";
        for (const auto& [k, v] : fields)
            body += "    <key>" + escapeXml(k) + "</key><string>" + escapeXml(v) + "</string>\n";
        body += "  </dict>\n";
    }
    return xmlPlist(body + "</dict>");
}

// The same property list in the binary form, converted by the property-list library.
inline std::string binaryFromXml(const std::string& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    std::string out(bin, length);
    plist_to_bin_free(bin);
    plist_free(root);
    return out;
}

// Containers nested `depth` deep.
inline std::string deepXml(int depth, const char* tag = "dict") {
    std::string open = std::string("<") + tag + ">", close = std::string("</") + tag + ">";
    std::string body;
    for (int i = 0; i < depth; ++i)
        body += tag == std::string("dict") ? open + "<key>k</key>" : open;
    body += "<string>x</string>";
    for (int i = 0; i < depth; ++i)
        body += close;
    return xmlPlist(tag == std::string("dict") ? "<dict><key>n</key>" + body + "</dict>" : body);
}

// A binary property list of arrays nested `depth` deep, written byte by byte (the library itself
// would recurse that deep to write it).
inline std::string deepBinary(int depth) {
    auto be = [](std::uint64_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; --i)
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return s;
    };
    std::string out = "bplist00";
    std::string offsets;
    for (int i = 0; i < depth; ++i) {
        // Each object's offset is recorded before the object is written, and object i refers to
        // object i + 1 by a four-byte index; for depth 2 the objects sit at 8, 13 and 18, and the
        // offset table starts at 19.
        offsets += be(out.size(), 8);
        out += '\xA1' + be(static_cast<std::uint64_t>(i + 1), 4);
    }
    offsets += be(out.size(), 8);
    out += '\xD0';
    const std::uint64_t tableAt = out.size();
    out += offsets;
    out += std::string(6, '\0') + '\x08' + '\x04' + be(static_cast<std::uint64_t>(depth + 1), 8) + be(0, 8) +
           be(tableAt, 8);
    return out;
}

} // namespace vantrel::test
