/*
 * Checks how add reads numbers: the --value decimal, the whole numbers for blood pressure and the
 * servings after the colon in --food. Every call runs under a German locale, where the comma is
 * the decimal mark, so accepting "." and refusing "6,5" shows the reading does not follow the
 * locale. Each case clears the tables first, so lastValue sees only that case's record, or none
 * when the command was refused.
 */
#include "CliRunner.h"
#include "sql/SqlConnection.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <optional>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Numbers in options are plain decimals, read the same whatever the locale, with blanks around them
// trimmed on both sides; anything else is a usage error that writes nothing.
class CliNumberOptions : public ::testing::Test {
protected:
    // Each test gets its own copy of the default database.
    void SetUp() override { file = env.copyOfDefaultDatabase("log.vtd"); }

    CliResult add(const std::vector<std::string>& extra) const {
        // A fixed --time keeps every call alike apart from the options under test.
        std::vector<std::string> args{"add", file, "--time", "2024-05-01 08:00"};
        args.insert(args.end(), extra.begin(), extra.end());
        return cli.run(args, "TZ=UTC LC_ALL=de_DE.UTF-8");
    }
    std::optional<double> lastValue() const {
        SqlConnection db(file);
        db.open();
        // An empty table returns nullopt, so a refused command can be told apart from a stored
        // value of 0.
        if (db.intForQuery("SELECT COUNT(*) FROM RecData") == 0) return std::nullopt;
        return db.doubleForQuery("SELECT ValueField FROM RecData");
    }
    void clear() const {
        SqlConnection db(file);
        db.open();
        db.executeUpdate("DELETE FROM RecData");
        // Meals is cleared too, because the Food cases write meal lines.
        db.executeUpdate("DELETE FROM Meals");
    }

    TestEnvironment env;
    CliRunner cli{env};
    std::string file;
};

TEST_F(CliNumberOptions, DecimalsAreReadAndEverythingElseRefused) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<double> value; // none: refused with exit 64
    };
    // "010" must give 10, not octal 8. Four hundred nines overflow a double and are refused like
    // any other bad text.
    const Case cases[] = {
        {"whole", "112", 112},
        {"fraction", "5.25", 5.25},
        {"leading point", ".5", 0.5},
        {"trailing point", "7.", 7},
        {"plus sign", "+12", 12},
        {"leading zeros are not octal", "010", 10},
        {"blank before", " 12", 12},
        {"blank after", "12 ", 12},
        {"blanks and tab around", "\t12.5  ", 12.5},
        {"hexadecimal", "0x1A", std::nullopt},
        {"hexadecimal float", "0x1p3", std::nullopt},
        {"exponent", "1e3", std::nullopt},
        {"capital exponent", "2E2", std::nullopt},
        {"infinity", "inf", std::nullopt},
        {"spelled infinity", "Infinity", std::nullopt},
        {"not a number", "nan", std::nullopt},
        {"decimal comma", "6,5", std::nullopt},
        {"empty", "", std::nullopt},
        {"only blanks", "  ", std::nullopt},
        {"only a point", ".", std::nullopt},
        {"only a sign", "-", std::nullopt},
        {"two points", "1.2.3", std::nullopt},
        {"blank inside", "1 2", std::nullopt},
        {"trailing letters", "12abc", std::nullopt},
        {"two signs", "--5", std::nullopt},
        {"beyond a double", std::string(400, '9'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        const auto r = add({"--type", "Glucose", "--value", c.text});
        if (c.value) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(lastValue(), c.value);
        } else {
            EXPECT_EQ(r.exitCode, 64);
            // The message quotes the text exactly as given, blanks included, so the empty case
            // reads not a number for --value: "".
            EXPECT_TRUE(contains(r.err, "not a number for --value: \"" + c.text + "\"")) << r.err;
            EXPECT_TRUE(contains(r.err, "plain decimal number")) << r.err;
            EXPECT_EQ(lastValue(), std::nullopt);
        }
    }
}

TEST_F(CliNumberOptions, WholeNumbersAndServingsFollowTheSameRules) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool accepted;
        const char* expected; // accepted: in the record as listed in JSON; refused: in the message
    };
    // The list ends with "--systolic", so withSystolic appends just the value under test.
    const std::vector<std::string> bp{"--type", "BP", "--diastolic", "80", "--pulse", "60", "--systolic"};
    auto withSystolic = [&](const char* text) {
        auto args = bp;
        args.emplace_back(text);
        return args;
    };
    // The name ends with its colon, so apples + " 1.5 " puts the servings " 1.5 " after the
    // separator, blanks and all.
    const std::string apples = "Apples, raw, with skin:";
    // 99999999999 fails as a whole number because it overflows an int, while 40000 parses and then
    // fails the 0 to 32767 range.
    const Case cases[] = {
        {"systolic with blanks", withSystolic(" 120 "), true, "\"value\": \"120/80\""},
        {"systolic with leading zero", withSystolic("0120"), true, "\"value\": \"120/80\""},
        {"systolic in hexadecimal", withSystolic("0x78"), false,
         "not a whole number for --systolic: \"0x78\""},
        {"systolic with a fraction", withSystolic("120.5"), false, "not a whole number"},
        {"systolic beyond an int", withSystolic("99999999999"), false, "not a whole number"},
        {"systolic beyond its range", withSystolic("40000"), false, "between 0 and 32767"},
        {"servings with blanks", {"--type", "Food", "--food", apples + " 1.5 "}, true, "\"servings\": 1.5"},
        {"servings as exponent",
         {"--type", "Food", "--food", apples + "1e1"},
         false,
         "not a number for the servings of --food: \"1e1\""},
        {"servings as nan", {"--type", "Food", "--food", apples + "nan"}, false, "not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        const auto r = add(c.args);
        if (c.accepted) {
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // Accepted cases are checked through the JSON listing, where blood pressure shows as
            // "120/80" however the 120 was spelled.
            const auto listed = cli.run({"list", file, "--format", "json"});
            EXPECT_TRUE(contains(listed.out, c.expected)) << listed.out;
        } else {
            EXPECT_EQ(r.exitCode, 64);
            EXPECT_TRUE(contains(r.err, c.expected)) << r.err;
            // A refused case must leave no record behind.
            EXPECT_EQ(lastValue(), std::nullopt);
        }
    }
}

} // namespace
