/*
 * Exercises the record commands add, list, foods, stats and categories, each run under Berlin time
 * and an English locale. The fixture copies the default database and adds three foods with
 * negative RecIDs whose names hold %, _ and an apostrophe. The tests check that these characters
 * are matched literally, never as wildcards. New records get RecIDs -1, -2, -3 and so on in the
 * order they are added, and the tests name records by these ids. After each command the file is
 * read directly through SqlConnection to see what was stored.
 */
#include "CliRunner.h"
#include "sql/JulianDay.h"
#include "sql/SqlConnection.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// Berlin is two hours ahead of UTC in May; English numbers.
const std::string kEnv = "TZ=Europe/Berlin LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8";

class CliRecordCommands : public ::testing::Test {
protected:
    // The first two foods differ only in '_' against a blank and in their carbs, so a lookup that
    // let _ stand for any character would find both. The doubled quote in 'mom''s' is SQL escaping
    // for one apostrophe.
    void SetUp() override {
        file = env.copyOfDefaultDatabase("log.vtd");
        SqlConnection db(file);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate(
            "INSERT INTO Foods (RecID, ParentCat, ChildCat, FoodDesc, ServingDesc, Carbs, "
            "Calories, Reserved1, CatID) VALUES (-1, -1, 0, 'Qwzjuice, 100%_pure', '1 glass', "
            "26, 110, 1, 1), (-2, -1, 0, 'Qwzjuice, 100% pure', '1 glass', 30, 120, 1, 0), "
            "(-3, -1, 0, 'Qwz mom''s pie', '1 slice', 40.5, 300, 1, 0)"));
    }
    // Every run gets kEnv, so times are read as Berlin local time.
    CliResult run(std::vector<std::string> args) const { return cli.run(args, kEnv); }
    // Opens a fresh connection on each call and returns the query's single number.
    int count(const std::string& sql) const {
        SqlConnection db(file);
        db.open();
        return db.intForQuery(sql);
    }
    std::optional<std::string> text(const std::string& sql) const {
        SqlConnection db(file);
        db.open();
        return db.stringForQuery(sql);
    }

    TestEnvironment env;
    CliRunner cli{env};
    std::string file;
};

TEST_F(CliRecordCommands, AddedRecordsListInEveryFormat) {
    // The category and note hold quotes, an apostrophe and a comma, so the CSV and table output
    // below must quote them.
    auto r = run({"add", file, "--type", "Glucose", "--value", "123.4", "--time", "2024-05-01 08:00",
                  "--category", "Dad's \"late\" check", "--note", "after, \"run\""});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "-1\n");
    // Local 08:00 in Berlin is 06:00 UTC.
    EXPECT_NEAR(std::stod(*text("SELECT TimeField FROM RecData WHERE RecID=-1")),
                julianDayFromDate(Date{1714543200.0}), 1e-8);
    EXPECT_EQ(text("SELECT CatName FROM Categories WHERE CatID=(SELECT CatID FROM RecData WHERE RecID=-1)"),
              "Dad's \"late\" check");

    r = run({"add", file, "--type", "Food", "--time", "2024-05-01 12:30:15", "--food",
             "Qwzjuice, 100%_pure:1.5", "--food", "Qwz mom's pie:1", "--category", "Lunch"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "-2\n");
    // Meals holds one line per --food option.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Meals WHERE RecID=-2"), 2);
    EXPECT_EQ(text("SELECT ValueField FROM RecData WHERE RecID=-2"), "80.0"); // 39 + 40.5 rounded

    ASSERT_EQ(run({"add", file, "--type", "BP", "--systolic", "120", "--diastolic", "80", "--pulse", "65",
                   "--time", "2024-05-02 07:00"})
                  .exitCode,
              0);
    // The weight is dated before the others, so it sorts first in every listing.
    ASSERT_EQ(run({"add", file, "--type", "Weight", "--value", "80.25", "--label", "kg", "--time",
                   "2024-04-30 07:00"})
                  .exitCode,
              0);

    // Rows come ordered by time, not by id: weight -4, glucose -1, meal -2, then BP -3.
    r = run({"list", file, "--format", "csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string header, weight, glucose, meal, bp;
    std::getline(lines, header);
    std::getline(lines, weight);
    std::getline(lines, glucose);
    std::getline(lines, meal);
    std::getline(lines, bp);
    EXPECT_EQ(header, "ID,Time,Type,Value,Label,Category,Note,Source,Modtime");
    EXPECT_TRUE(weight.starts_with("-4,2024-04-30 07:00:00,Weight,80.25,kg,")) << weight;
    // The CSV shows 123.4 as 123, wraps fields holding a comma or quote in quotes, doubles the
    // inner quotes and leaves Source empty.
    EXPECT_TRUE(glucose.starts_with(R"(-1,2024-05-01 08:00:00,Glucose,123,mg/dL,"Dad's ""late"" check",)"
                                    R"("after, ""run""",,)"))
        << glucose;
    EXPECT_TRUE(meal.starts_with("-2,2024-05-01 12:30:15,Food,80,Carbs,Lunch,,,")) << meal;
    // Blood pressure lists as systolic/diastolic, with the pulse as its label.
    EXPECT_TRUE(bp.starts_with("-3,2024-05-02 07:00:00,BP,120/80,Pulse: 65,")) << bp;

    r = run({"list", file, "--type", "Food", "--format", "json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["id"], -2);
    EXPECT_EQ(json[0]["category"], "Lunch");
    ASSERT_EQ(json[0]["foods"].size(), 2u);
    EXPECT_EQ(json[0]["foods"][0]["name"], "Qwzjuice, 100%_pure");
    // JSON keeps the exact servings and totals, unlike the rounded 80 in the record: carbs are 1.5
    // × 26 + 40.5 = 79.5 and calories 1.5 × 110 + 300 = 465.
    EXPECT_EQ(json[0]["foods"][0]["servings"], 1.5);
    EXPECT_EQ(json[0]["totals"]["carbs"], 79.5);
    EXPECT_EQ(json[0]["totals"]["calories"], 465.0);

    // Filters: types, ranges (a bare --to date includes its day), categories.
    struct Case {
        const char* name;
        std::vector<std::string> filter;
        std::vector<int> ids;
    };
    // Ids come in time order. A bare --to date takes in the whole day, so the 12:30 meal on
    // 2024-05-01 is kept. A --from time includes its own second. Unfiled holds the weight and BP
    // added without a category.
    const Case cases[] = {
        {"two types", {"--type", "BP", "--type", "Weight"}, {-4, -3}},
        {"from a day", {"--from", "2024-05-01"}, {-1, -2, -3}},
        {"through a day", {"--to", "2024-05-01"}, {-4, -1, -2}},
        {"from a time", {"--from", "2024-05-01 12:30:15"}, {-2, -3}},
        {"a category named with quotes", {"--category", "Dad's \"late\" check"}, {-1}},
        {"two categories", {"--category", "Lunch", "--category", "Unfiled"}, {-4, -2, -3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"list", file, "--format", "json"};
        args.insert(args.end(), c.filter.begin(), c.filter.end());
        r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<int> ids;
        for (const auto& rec : nlohmann::json::parse(r.out))
            ids.push_back(rec["id"]);
        EXPECT_EQ(ids, c.ids);
    }

    // Without --format the output is a table, with the note's quotes shown as typed.
    r = run({"list", file});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(contains(r.out, "ID  Time")) << r.out;
    EXPECT_TRUE(contains(r.out, "after, \"run\"")) << r.out;
}

TEST_F(CliRecordCommands, BadInputIsRefusedAndNothingIsWritten) {
    // Foods is counted first, so the end check can show that no refused case added a food.
    const int foodsBefore = count("SELECT COUNT(*) FROM Foods");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // A food that cannot be found exits 1 rather than 64, while malformed options are usage
    // errors. Type names must match in case.
    const Case cases[] = {
        {"unknown type",
         {"--type", "Ketones", "--value", "1"},
         64,
         "--type: \"Ketones\" is not one of Glucose"},
        {"type in other case", {"--type", "glucose", "--value", "1"}, 64, "is not one of"},
        {"missing type", {"--value", "1"}, 64, "--type is required"},
        {"missing value", {"--type", "Glucose"}, 64, "needs --value"},
        {"value not a number", {"--type", "Glucose", "--value", "12abc"}, 64, "not a number for --value"},
        {"value with a comma", {"--type", "Glucose", "--value", "6,5"}, 64, "not a number for --value"},
        {"negative value", {"--type", "Weight", "--value", "-80"}, 64, "must not be negative"},
        {"impossible date",
         {"--type", "Glucose", "--value", "5", "--time", "2024-02-30 10:00"},
         64,
         "not a time"},
        {"date without time",
         {"--type", "Glucose", "--value", "5", "--time", "2024-02-03"},
         64,
         "not a time"},
        {"wrong glucose unit", {"--type", "Glucose", "--value", "5", "--label", "mg/dl"}, 64, "does not fit"},
        {"value for a meal",
         {"--type", "Food", "--value", "5", "--food", "Qwz mom's pie:1"},
         64,
         "does not apply"},
        {"meal without lines", {"--type", "Food"}, 64, "at least one --food"},
        {"food that does not exist",
         {"--type", "Food", "--food", "Qwzjuice, 100%:1"},
         1,
         "no food named \"Qwzjuice, 100%\""},
        {"food with wildcard name",
         {"--type", "Food", "--food", "Qwzjuice, 100__pure:1"},
         1,
         "no food named"},
        {"servings zero", {"--type", "Food", "--food", "Qwz mom's pie:0"}, 64, "must be above 0"},
        {"servings missing", {"--type", "Food", "--food", "Qwz mom's pie"}, 64, "needs NAME:SERVINGS"},
        {"BP without pulse", {"--type", "BP", "--systolic", "120", "--diastolic", "80"}, 64, "needs --pulse"},
        {"BP beyond range",
         {"--type", "BP", "--systolic", "40000", "--diastolic", "80", "--pulse", "60"},
         64,
         "between 0 and 32767"},
        {"BP numbers on glucose",
         {"--type", "Glucose", "--value", "5", "--pulse", "60"},
         64,
         "does not apply"},
        {"unknown option", {"--type", "Note", "--colour", "red"}, 64, "unknown option --colour"},
        {"empty category", {"--type", "Note", "--category", ""}, 64, "--category needs a name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"add", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A new category name rides along: a refused record must not create it either.
        args.insert(args.end(), {"--note", "x"});
        // The empty-category case gets no second --category, so its own empty name is the only one
        // given.
        if (std::string(c.name) != "empty category") args.insert(args.end(), {"--category", "Brand new"});
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        // Each refusal is exactly one line on standard error.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM RecData"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Meals"), 0);
    // There are still the default 8 categories: no refused add created "Brand new".
    EXPECT_EQ(count("SELECT COUNT(*) FROM Categories"), 8);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Foods"), foodsBefore);

    struct Other {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    const Other others[] = {
        {"list: unknown type", {"list", file, "--type", "Sugar"}, "--type: \"Sugar\" is not one of"},
        {"list: bad date", {"list", file, "--from", "yesterday-ish"}, "not a time for --from"},
        {"list: range backwards",
         {"list", file, "--from", "2024-05-02", "--to", "2024-05-01 10:00"},
         "--to must"},
        {"list: unknown category", {"list", file, "--category", "Nope"}, "no category named \"Nope\""},
        {"list: unknown format",
         {"list", file, "--format", "xml"},
         "--format: \"xml\" is not one of table, csv or json"},
        {"foods: csv is not offered", {"foods", file, "--format", "csv"}, "is not one of table or json"},
        {"foods: two modes", {"foods", file, "--favorites", "--meals"}, "excludes"},
        {"stats: bad date", {"stats", file, "--to", "2024-13-01"}, "not a time for --to"},
        {"missing file", {"categories", env.path("none.vtd").string()}, "no such file"},
    };
    for (const auto& o : others) {
        SCOPED_TRACE(o.name);
        const auto r = run(o.args);
        // Only a non-zero exit is required here, but the text must still name the problem.
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(contains(r.err, o.message)) << r.err;
    }
    // Naming a missing file, even to categories, does not create it.
    EXPECT_FALSE(fs::exists(env.path("none.vtd")));
}

TEST_F(CliRecordCommands, GuessedCategoryWhenNoneIsGiven) {
    // Two readings at breakfast time the days before: a new reading at that hour is filed there.
    for (const char* t : {"2024-05-01 07:10", "2024-05-02 07:40"})
        ASSERT_EQ(
            run({"add", file, "--type", "Glucose", "--value", "100", "--time", t, "--category", "Breakfast"})
                .exitCode,
            0);
    ASSERT_EQ(
        run({"add", file, "--type", "Glucose", "--value", "110", "--time", "2024-05-03 07:20"}).exitCode, 0);
    // The 07:20 reading on the third day falls between the earlier Breakfast readings at 07:10 and
    // 07:40, and it gets CatID 1, Breakfast.
    EXPECT_EQ(count("SELECT CatID FROM RecData WHERE RecID=-3"), 1);
    // With guessing switched off in the settings, the record stays unfiled.
    fs::create_directories(env.path("config/Vantrel"));
    // The settings file sits under XDG_CONFIG_HOME, which the runner points at the root's config
    // folder. This write replaces anything already there.
    writeFileAtomically(env.path("config/Vantrel/Vantrel.conf").string(),
                        std::string("[General]\nguessCat=false\n"));
    ASSERT_EQ(
        run({"add", file, "--type", "Glucose", "--value", "110", "--time", "2024-05-04 07:20"}).exitCode, 0);
    // With guessCat=false the same kind of reading stays at CatID 0, Unfiled.
    EXPECT_EQ(count("SELECT CatID FROM RecData WHERE RecID=-4"), 0);
}

TEST_F(CliRecordCommands, FoodsListsSearchesFavouritesAndMeals) {
    auto names = [&](std::vector<std::string> args) {
        // Every call asks for JSON and returns the names in the order listed.
        args.insert(args.begin(), {"foods", file, "--format", "json"});
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> out;
        for (const auto& f : nlohmann::json::parse(r.out))
            out.push_back(f["name"]);
        return out;
    };
    const auto top = names({});
    EXPECT_EQ(top.size(), 28u); // 25 starter groups and the three foods above
    // The underscore is matched as itself, so only the food spelled with '_' matches, not "100%
    // pure".
    EXPECT_EQ(names({"--search", "100%_pure"}), (std::vector<std::string>{"Qwzjuice, 100%_pure"}));
    // Search ignores case and the comma in the name, so both juices match.
    EXPECT_EQ(names({"--search", "qwzjuice 100%"}),
              (std::vector<std::string>{"Qwzjuice, 100% pure", "Qwzjuice, 100%_pure"}));
    EXPECT_EQ(names({"--search", "qwz mom's"}), (std::vector<std::string>{"Qwz mom's pie"}));
    EXPECT_EQ(names({"--favorites"}), (std::vector<std::string>{"Qwzjuice, 100%_pure"}));
    EXPECT_TRUE(names({"--meals"}).empty());
    // Word order in a search does not change the result.
    EXPECT_EQ(names({"--search", "brown rice"}), names({"--search", "rice brown"}));

    const auto r = run({"foods", file, "--search", "qwz mom's"});
    ASSERT_EQ(r.exitCode, 0);
    // The table shows food -3 with its serving, 40.5 carbs and 300 calories, with each column
    // padded to its widest entry.
    EXPECT_EQ(
        r.out,
        "ID  Kind  Name           Serving  Carbs  Calories\n-3  food  Qwz mom's pie  1 slice  40.5   300\n");
}

TEST_F(CliRecordCommands, StatsAndCategories) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--type", "Glucose", "--value", "60", "--time", "2024-05-01 07:00", "--category", "Breakfast"},
             {"--type", "Glucose", "--value", "100", "--time", "2024-05-01 08:00", "--category", "Breakfast"},
             {"--type", "Glucose", "--value", "200", "--time", "2024-05-01 13:00", "--category", "Lunch"},
             {"--type", "Glucose", "--value", "400", "--time", "2024-06-01 13:00", "--category", "Lunch"},
             {"--type", "Weight", "--value", "180.5", "--time", "2024-05-01 07:00"},
             {"--type", "Medication", "--value", "4", "--label", "Lantus", "--time", "2024-05-01 22:00"},
             {"--type", "Medication", "--value", "2.5", "--label", "Lantus", "--time", "2024-05-02 22:00"}}) {
        std::vector<std::string> full{"add", file};
        full.insert(full.end(), args.begin(), args.end());
        ASSERT_EQ(run(full).exitCode, 0);
    }
    // The range covers May only, so the June reading of 400 is left out. Glucose averages (60 +
    // 100 + 200) / 3 = 120, Lantus totals 4 + 2.5 = 6.5, and the weight stays in pounds.
    auto r = run({"stats", file, "--from", "2024-05-01", "--to", "2024-05-31"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "average glucose: 120 mg/dL\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "last weight: 180.5 lb\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "  Lantus: 6.5\n")) << r.out;
    // Breakfast has 2 readings, lowest 60, highest 100 and average 80.0, while Lunch has only the
    // 200 inside the range.
    EXPECT_TRUE(contains(r.out, "1   Breakfast  2      60   100  80.0     1    1       0\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "2   Lunch      1      200  200  200.0    0    0       1\n")) << r.out;

    r = run({"categories", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Categories are listed by id with their order, starting at 0, Unfiled.
    EXPECT_TRUE(r.out.starts_with("ID  Order  Name\n0   0      Unfiled\n1   1      Breakfast\n")) << r.out;
}

TEST_F(CliRecordCommands, StatsWithoutReadingsSayNoneRatherThanZero) {
    const auto r = run({"stats", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "average glucose: none\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "last weight: none\n")) << r.out;
    // A category without readings still gets its row, with a count of 0 and dashes for the missing
    // figures.
    EXPECT_TRUE(contains(r.out, "1   Breakfast  0      -    -    -        0    0       0\n")) << r.out;
}

TEST_F(CliRecordCommands, EveryCommandExplainsItself) {
    for (const char* command : {"add", "list", "foods", "stats", "categories"}) {
        SCOPED_TRACE(command);
        const auto r = run({command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        // Each command's own help starts with its usage line.
        EXPECT_TRUE(r.out.starts_with(std::string("Usage: vantrel-cli ") + command)) << r.out;
    }
    const auto r = run({"--help"});
    // The overall help lists each command indented by two blanks and followed by a blank.
    for (const char* command : {"add", "list", "foods", "stats", "categories"})
        EXPECT_TRUE(contains(r.out, std::string("  ") + command + " ")) << command;
}

} // namespace
