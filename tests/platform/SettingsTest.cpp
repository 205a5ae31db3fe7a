/*
 * Exercises MemorySettings, an in-memory settings store. It checks the defaults for absent keys
 * and the typed getters' conversions of values stored as another type: text that holds a number or
 * true, a bool read as an int, and a plain string read as a list of one element.
 */
#include "platform/MemorySettings.h"

#include <gtest/gtest.h>

using namespace vantrel;

TEST(Settings, AbsentKeysReadAsFalseZeroOrEmpty) {
    MemorySettings s;
    EXPECT_FALSE(s.has("x"));
    EXPECT_FALSE(s.getBool("x"));
    EXPECT_EQ(s.getInt("x"), 0);
    EXPECT_EQ(s.getFloat("x"), 0.0f);
    EXPECT_EQ(s.getString("x"), "");
    EXPECT_TRUE(s.getStringList("x").empty());
    // Only the date getter tells absence apart, by returning an empty optional instead of a zero
    // value.
    EXPECT_FALSE(s.getDate("x").has_value());
}

TEST(Settings, TypedValuesReadBackAndConvertLeniently) {
    MemorySettings s;
    s.setFloat("f", 3.8888888f);
    EXPECT_EQ(s.getFloat("f"), 3.8888888f);
    EXPECT_EQ(s.getDouble("f"), double(3.8888888f)); // widened exactly, not through text
    s.setString("num", "65");
    EXPECT_EQ(s.getFloat("num"), 65.0f); // stores written elsewhere may hold numbers as text
    EXPECT_EQ(s.getInt("num"), 65);
    s.setBool("b", true);
    EXPECT_TRUE(s.getBool("b"));
    // A stored true reads back as 1 through getInt.
    EXPECT_EQ(s.getInt("b"), 1);
    s.setString("t", "true");
    // The text true converts to a boolean true, as it would in a store that keeps everything as
    // text.
    EXPECT_TRUE(s.getBool("t"));
    s.setStringList("l", {"a", "b"});
    EXPECT_EQ(s.getStringList("l"), (std::vector<std::string>{"a", "b"}));
    s.setString("one", "2011-01-05"); // how Qt stores a list of one element
    EXPECT_EQ(s.getStringList("one"), std::vector<std::string>{"2011-01-05"});
    s.remove("l");
    EXPECT_FALSE(s.has("l"));
}
