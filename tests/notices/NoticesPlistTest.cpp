/*
 * Checks the reader for notice property lists. XML and binary files decode into the same map from
 * notice key to field texts. Files that cannot be read at all are refused, such as a wrong top
 * type, NUL characters, nesting beyond kMaxDepth or a binary cycle. A single malformed notice is
 * dropped while the others are kept. The last test covers RemoteNotices::compareVersions, which
 * compares version strings part by part by value.
 */
#include "notices/NoticesPlist.h"

#include "NoticesTestSupport.h"
#include "notices/RemoteNotices.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

TEST(NoticesPlist, ReadsXmlAndBinaryAlike) {
    const NoticeSpec spec = {
        {"2011-01-05", {{"Title", "New & better"}, {"Message", "Version <2> is out"}, {"MinVersion", "1.0"}}},
        {"2011-02-10",
         {{"Title", "T"},
          {"Message", "M"},
          {"ActionURL", "https://example.invalid/"},
          {"ActionButton", "Go"}}},
    };
    const std::string xml = xmlNotices(spec);
    // The same spec, read from both encodings, must give the same result, including the & and <
    // characters that XML has to escape.
    for (const std::string& bytes : {xml, binaryFromXml(xml)}) {
        std::string error;
        const auto read = NoticesPlist::read(bytes, &error);
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(read->size(), 2u);
        EXPECT_EQ(read->at("2011-01-05").at("Title"), "New & better");
        EXPECT_EQ(read->at("2011-01-05").at("Message"), "Version <2> is out");
        EXPECT_EQ(read->at("2011-02-10").at("ActionButton"), "Go");
    }
}

TEST(NoticesPlist, BadFilesAndBadNotices) {
    // good is one valid notice placed beside each bad one, so those cases expect 1: the bad notice
    // is dropped and the file still reads.
    const std::string good =
        "<key>ok</key><dict><key>Title</key><string>T</string><key>Message</key><string>M</string></dict>";
    struct Case {
        const char* name;
        std::string bytes;
        bool readable;
        size_t notices;
    } cases[] = {
        {"empty", "", false, 0},
        {"not a property list", "<html><body>Not Found</body></html>", false, 0},
        {"binary magic only", "bplist00", false, 0},
        {"truncated binary",
         binaryFromXml(xmlNotices({{"a", {{"Title", "T"}, {"Message", "M"}}}})).substr(0, 30), false, 0},
        {"top is an array", xmlPlist("<array><string>x</string></array>"), false, 0},
        {"top is a text", xmlPlist("<string>x</string>"), false, 0},
        {"empty dictionary", xmlPlist("<dict/>"), true, 0},
        {"notice is a text", xmlPlist("<dict>" + good + "<key>bad</key><string>x</string></dict>"), true, 1},
        {"number where a text belongs",
         xmlPlist("<dict>" + good +
                  "<key>bad</key><dict><key>Title</key><integer>5</integer><key>Message</key><string>M</"
                  "string></dict>"
                  "</dict>"),
         true, 1},
        {"version as a number",
         xmlPlist("<dict>" + good +
                  "<key>bad</key><dict><key>Title</key><string>T</string><key>Message</key><string>M</string>"
                  "<key>MinVersion</key><real>2.0</real></dict></dict>"),
         true, 1},
        {"no message",
         xmlPlist("<dict>" + good + "<key>bad</key><dict><key>Title</key><string>T</string></dict></dict>"),
         true, 1},
        {"unknown keys are ignored",
         xmlPlist(
             "<dict><key>x</key><dict><key>Title</key><string>T</string><key>Message</key><string>M</string>"
             "<key>Extra</key><array><integer>1</integer></array></dict></dict>"),
         true, 1},
        {"deep dictionaries (XML)", deepXml(100000), false, 0},
        {"deep arrays (XML)", deepXml(100000, "array"), false, 0},
        {"deep arrays (binary)", deepBinary(100000), false, 0},
        {"just too deep", deepXml(NoticesPlist::kMaxDepth + 1), false, 0},
        {"deep within the limit", deepXml(NoticesPlist::kMaxDepth - 1), true, 0},
    };
    // A case is readable when read() returns a value; only then is the number of kept notices
    // compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = NoticesPlist::read(c.bytes);
        EXPECT_EQ(read.has_value(), c.readable);
        if (read) {
            EXPECT_EQ(read->size(), c.notices);
        }
    }
}

TEST(NoticesPlist, TextsWithNulCharactersAreRefused) {
    // The library's text getters abort on such texts; found by the fuzzer.
    const std::string xml = xmlNotices({{"n", {{"Title", "AxB"}, {"Message", "M"}}}});
    std::string binary = binaryFromXml(xml);
    std::string nulXml = xml;
    // The character between A and B becomes NUL in both forms; find works on the binary too
    // because the text is stored there as plain bytes.
    nulXml[nulXml.find("AxB") + 1] = '\0';
    binary[binary.find("AxB") + 1] = '\0';
    EXPECT_TRUE(NoticesPlist::read(xml));
    EXPECT_FALSE(NoticesPlist::read(nulXml));
    EXPECT_FALSE(NoticesPlist::read(binary));
}

// depthWithin bounds nesting before a full read. A cycle fails it like any too-deep file: depth 10
// passes a limit of 16, and depth 20 does not.
TEST(NoticesPlist, BinaryCyclesAreRefused) {
    // One array holding itself: object 0 refers to object 0.
    std::string b = "bplist00";
    b += "\xA1";
    b += std::string("\x00", 1);
    const char trailer[] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10};
    b += std::string("\x08", 1); // offset table: object 0 at 8
    b += std::string(trailer, sizeof trailer);
    EXPECT_FALSE(NoticesPlist::depthWithin(b, 16));
    EXPECT_FALSE(NoticesPlist::read(b));
    EXPECT_TRUE(NoticesPlist::depthWithin(deepBinary(10), 16));
    EXPECT_FALSE(NoticesPlist::depthWithin(deepBinary(20), 16));
}

TEST(NoticesVersions, NumbersCompareByValue) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},
        {"2.0", "2.0", 0},
        {"2.0", "1.9", 1},
        {"1.0", "1.0.1", -1},
        {"2", "2.0", -1},
        {"1.01", "1.1", 0},
        {"10", "9", 1},
        {"1.2b", "1.2a", 1},
        {"", "1", -1},
        {"99999999999999999999999", "1", 1},
        {"1.0.0.10", "1.0.0.9", 1},
    };
    // Each part is compared as a number: "1.10" beats "1.9", and "1.01" equals "1.1". Extra parts
    // count as greater, so "2" < "2.0". A letter suffix decides ties: "1.2b" > "1.2a". An empty
    // string sorts first, and a part too large for an int still compares as greater.
    for (const auto& c : cases)
        EXPECT_EQ(RemoteNotices::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}
