/*
 * Tests CsvReader's tokenizing, row streaming and handling of large input. csvRows turns a whole
 * text into rows of fields and is checked against a table of syntax rules, one smallest example
 * each. nextRow reads one row at a time into a caller's vector, and position reports the byte
 * offset reached, including any empty lines consumed with a row's end.
 */
#include "transfer/CsvReader.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A text and the exact rows csvRows must return for it.
struct TokenizerCase {
    const char* name;
    std::string text;
    Rows rows;
};

// The syntax rules one by one, each with the smallest text that shows it.
const TokenizerCase kCases[] = {
    {"plain rows", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
    {"empty text", "", {}},
    {"only newlines at the start give one empty field", "\n\n", {{""}}},
    {"blank first line before data", "\na,b", {{""}, {"a", "b"}}},
    {"trailing newline adds no row", "a,b\n", {{"a", "b"}}},
    {"empty lines between rows vanish", "a\n\n\r\n\nb", {{"a"}, {"b"}}},
    {"CR alone ends a row", "a\rb", {{"a"}, {"b"}}},
    {"CR LF ends a row once", "a\r\nb\r\n", {{"a"}, {"b"}}},
    {"vertical tab and form feed are newlines",
     "a\x0b"
     "b\x0c"
     "c",
     {{"a"}, {"b"}, {"c"}}},
    {"NEL, line and paragraph separators",
     "a\xC2\x85"
     "b\xE2\x80\xA8"
     "c\xE2\x80\xA9"
     "d",
     {{"a"}, {"b"}, {"c"}, {"d"}}},
    {"other characters of those lead bytes are text",
     "\xC2\xA9,\xE2\x80\x94",
     {{"\xC2\xA9", "\xE2\x80\x94"}}},
    {"blanks and tabs after a separator are skipped", "a, \t b,\tc", {{"a", "b", "c"}}},
    {"blanks before a separator stay", "a ,b", {{"a ", "b"}}},
    {"blanks at the start of a line stay", "  a,b\n c", {{"  a", "b"}, {" c"}}},
    {"blanks at the end of a line stay", "a,b  \nc", {{"a", "b  "}, {"c"}}},
    {"empty fields", ",,\n,", {{"", "", ""}, {"", ""}}},
    {"trailing separator gives an empty last field", "a,", {{"a", ""}}},
    {"quoted field keeps separators", "\"a,b\",c", {{"a,b", "c"}}},
    {"doubled quote inside quotes", "\"say \"\"hi\"\"\"", {{"say \"hi\""}}},
    {"quoted newlines stay as they were", "\"a\r\nb\",c\nd", {{"a\r\nb", "c"}, {"d"}}},
    {"quote in the middle of a field switches quoting", "ab\"c,d\"e,f", {{"abc,de", "f"}}},
    {"empty quoted field", "\"\",x", {{"", "x"}}},
    {"blanks before an opening quote after a separator", "a, \"b, c\"", {{"a", "b, c"}}},
    {"unterminated quote runs to the end", "a,\"b\nc", {{"a", "b\nc"}}},
    {"only an empty quoted field is no row", "\"\"", {}},
    {"NUL bytes are text", std::string("a\0b,c", 5), {{std::string("a\0b", 3), "c"}}},
    {"lone quote at the end", "a\"", {{"a"}}},
};

TEST(CsvReader, FollowsTheSyntaxTable) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Rows are compared whole, so field count, blanks and empty fields all count.
        EXPECT_EQ(CsvReader::csvRows(c.text), c.rows);
    }
}

TEST(CsvReader, StreamsRowsAndReportsItsPosition) {
    // The header ends at offset 6 after "h1,h2\n". Row "1,2" ends at 10 with its newline, and the
    // empty line's newline takes position to 11.
    const std::string text = "h1,h2\n1,2\n\n3,4";
    CsvReader reader(text);
    std::vector<std::string> row;
    ASSERT_TRUE(reader.nextRow(row));
    EXPECT_EQ(reader.position(), 6u);
    ASSERT_TRUE(reader.nextRow(row));
    EXPECT_EQ(row, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(reader.position(), 11u); // the empty line is consumed with the row's end
    ASSERT_TRUE(reader.nextRow(row));
    EXPECT_EQ(row, (std::vector<std::string>{"3", "4"}));
    // At the end nextRow returns false, leaves the row empty, and keeps returning false.
    EXPECT_FALSE(reader.nextRow(row));
    EXPECT_TRUE(row.empty());
    EXPECT_FALSE(reader.nextRow(row));
}

TEST(CsvReader, LongQuotedFieldsAndManyRowsInOnePass) {
    std::string big(1 << 20, 'x');
    // A quoted field spans two 1 MiB halves and a newline, so its length is 2 * big + 1. The
    // 100000 blank lines that follow vanish, leaving "end" as the second row.
    const std::string text = "\"" + big + "\n" + big + "\"\n" + std::string(100000, '\n') + "end";
    const auto rows = CsvReader::csvRows(text);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].size(), 2 * big.size() + 1);
    EXPECT_EQ(rows[1], (std::vector<std::string>{"end"}));
}

} // namespace
} // namespace vantrel
