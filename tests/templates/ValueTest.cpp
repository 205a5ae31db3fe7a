/*
 * Tests for the Value type, its ValueMap container and the JSON reader that builds them. Values
 * are built directly or parsed from JSON text, then checked through textForm, the type accessors
 * and identity via isSameAs. The tests cover the printed form of each kind of value and the depth
 * cut-off for nesting. They also cover which parts deepCopy duplicates, ValueMap's insertion order
 * under inserts, replacements and erasure, and how JSON numbers, nulls, key order and nesting
 * depth are converted or refused.
 */
#include "templates/Value.h"

#include "templates/JsonValueReader.h"
#include "templates/ValueMap.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

TEST(Value, TextForms) {
    // Each case pairs a value with its expected text: an absent value prints as empty text,
    // booleans print as 1 and 0, a whole real drops its fraction (3.0 gives "3"), and dates print
    // in UTC with an offset. A date of 1e300 seconds, beyond the printable years, falls back to
    // the plain number.
    const std::pair<Value, const char*> cases[] = {
        {Value(), ""},
        {Value("text"), "text"},
        {Value(-42), "-42"},
        {Value(true), "1"},
        {Value(false), "0"},
        {Value(0.1), "0.1"},
        {Value(3.0), "3"},
        {Value(Date::fromSeconds(0)), "1970-01-01 00:00:00 +0000"},
        {Value(Date::fromSeconds(-1)), "1969-12-31 23:59:59 +0000"},
        {Value(Date::distantPast()), "0001-01-01 00:00:00 +0000"},
        {Value(Date::fromSeconds(1e300)), "1e+300"},
        {Value::newList({Value(1), Value("a")}), "(1, a)"},
        {Value::newList(), "()"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(value.textForm(), expected);

    // Deep nesting is cut off rather than followed to the end of the stack.
    Value deep = Value::newList();
    // Wraps a list in 200 more single-element lists; finding "(...)" shows textForm stops at some
    // depth below that.
    for (int i = 0; i < 200; ++i)
        deep = Value::newList({deep});
    EXPECT_NE(deep.textForm().find("(...)"), std::string::npos);
}

TEST(Value, DeepCopyDuplicatesContainersOnly) {
    auto inner = std::make_shared<ValueMap>(ValueMap{{"k", "v"}});
    const Value original(
        std::make_shared<ValueMap>(ValueMap{{"inner", Value(inner)}, {"list", Value::newList({Value(1)})}}));
    // Both the top map and the containers inside it must be new objects, so the writes that follow
    // through the copy must leave the original's text as it was.
    const Value copy = original.deepCopy();
    EXPECT_FALSE(copy.isSameAs(original));
    EXPECT_FALSE(copy.map()->get("inner").isSameAs(original.map()->get("inner")));
    copy.map()->get("inner").map()->set("k", "changed");
    copy.map()->get("list").list()->push_back(Value(2));
    // A map prints as "{key = value; }" per entry, in insertion order.
    EXPECT_EQ(original.textForm(), "{inner = {k = v; }; list = (1); }");
    EXPECT_EQ(copy.textForm(), "{inner = {k = changed; }; list = (1, 2); }");
}

TEST(ValueMap, KeepsInsertionOrderAtEverySize) {
    ValueMap map;
    // Keys go in from k30 down to k1, so sorted order would begin with k1; begin() giving k30
    // shows insertion order is kept.
    for (int i = 30; i > 0; --i)
        map.set("k" + std::to_string(i), i);
    // Replacing an existing key keeps its place and the count at 30.
    map.set("k30", "replaced");
    EXPECT_EQ(map.size(), 30u);
    EXPECT_EQ(map.begin()->first, "k30");
    EXPECT_EQ(map.get("k30").textForm(), "replaced");
    EXPECT_EQ(map.get("k1").textForm(), "1");
    // erase reports true for a present key; the neighbouring keys must still be found afterwards.
    EXPECT_TRUE(map.erase("k15"));
    EXPECT_FALSE(map.contains("k15"));
    EXPECT_EQ(map.get("k14").textForm(), "14");
    EXPECT_EQ(map.deepCopy().get("k2").textForm(), "2");
}

TEST(JsonValueReader, ConvertsJson) {
    // Key "z" must come first, matching the document order rather than alphabetical order.
    // 18446744073709551615 does not fit a signed 64-bit integer, so it is read as a real. A null
    // inside a list stays as an absent element, but a null member drops its key.
    const auto value = JsonValueReader::parse(
        R"({"z": 1, "a": [1, 2.5, true, null, "t"], "m": {"n": null, "big": 18446744073709551615}, "neg": -3})");
    ASSERT_TRUE(value && value->map());
    const ValueMap& map = *value->map();
    EXPECT_EQ(map.begin()->first, "z");
    EXPECT_TRUE(map.get("z").integer());
    const auto& list = *map.get("a").list();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_TRUE(list[1].real());
    EXPECT_TRUE(list[2].boolean());
    EXPECT_TRUE(list[3].isAbsent());
    EXPECT_FALSE(map.get("m").map()->contains("n"));
    EXPECT_TRUE(map.get("m").map()->get("big").real());
    EXPECT_EQ(map.get("neg").textForm(), "-3");
}

TEST(JsonValueReader, RejectsBadInput) {
    std::string error;
    // Truncated input gives no value and a non-empty error text.
    EXPECT_FALSE(JsonValueReader::parse("{\"a\": ", &error));
    EXPECT_FALSE(error.empty());
    // 100000 unclosed brackets are refused with an error naming nesting, while 200 balanced levels
    // parse, so the depth limit lies between the two.
    EXPECT_FALSE(JsonValueReader::parse(std::string(100000, '['), &error));
    EXPECT_NE(error.find("nesting"), std::string::npos);
    EXPECT_TRUE(JsonValueReader::parse(std::string(200, '[') + std::string(200, ']')));
}

} // namespace
