/*
 * Round-trips values through a QtSettings file placed in the temporary directory of a
 * TestEnvironment. One instance writes and goes out of scope, then a new instance on the same path
 * reads the values back. The list cases are an empty list, one element, two elements, an element
 * that contains a comma, and a single empty string, and each must come back unchanged.
 */
#include "platform/qt/QtSettings.h"

#include "support/TestEnvironment.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace vantrel;

// Lists go through the file Qt writes and come back in every form Qt writes them.
TEST(QtSettings, StringListsReadBackInEveryFormQtWrites) {
    test::TestEnvironment env;
    const std::string ini = env.path("settings.conf").string();
    const std::vector<std::vector<std::string>> lists = {
        {}, {"2011-01-05"}, {"2011-01-05", "2011-02-10"}, {"with, comma"}, {""}};
    {
        // Scoped so this writer is destroyed before the reader below opens the same file.
        QtSettings s(ini);
        for (size_t i = 0; i < lists.size(); ++i)
            s.setStringList("list" + std::to_string(i), lists[i]);
        // Writes the values out before the reader opens the file.
        s.sync();
    }
    QtSettings s(ini);
    for (size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(s.has("list" + std::to_string(i))); // an empty list is still present
        EXPECT_EQ(s.getStringList("list" + std::to_string(i)), lists[i]);
    }
}

TEST(QtSettings, DatesAndTextsKeepTheirValue) {
    test::TestEnvironment env;
    const std::string ini = env.path("settings.conf").string();
    {
        QtSettings s(ini);
        s.setDate("noticesLastChecked", Date{1700000000.25});
        s.setString("noticesURL", "http://127.0.0.1:8080/notices.plist");
    }
    QtSettings s(ini);
    // The quarter second checks that the fractional part of the date survives storage.
    EXPECT_EQ(s.getDate("noticesLastChecked"), Date{1700000000.25});
    EXPECT_EQ(s.getString("noticesURL"), "http://127.0.0.1:8080/notices.plist");
}
