/*
 * Runs the command-line tool's import, purge and dedupe-foods commands against a fresh copy of the
 * default database for each test. It then checks exit codes, the exact output text, row counts
 * read straight from the data file, and the files left in the runner's backup folder. SetUp copies
 * the database into `file`, and `csv` writes input files next to it. `run` always passes the fixed
 * environment string. `count` and `sql` each open their own short-lived connection, so every check
 * sees only what the tool committed.
 */
#include "CliRunner.h"
#include "sql/SqlConnection.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// Fixed time zone and locale, so date parsing and printed dates do not depend on the machine that
// runs the tests.
const std::string kEnv = "TZ=UTC LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8";

// Whole success text expected after importing two rows; it is compared exactly, so any change in
// wording or line breaks fails the test.
const std::string kFinal2 =
    "Imported 2 records.  Please review your data to verify the imported data.\n\nAn automatic backup was "
    "made before importing the data.  If you need to undo the import, choose 'Show Automatic Backups' from "
    "the 'File' menu, then drag the backup file to the Vantrel icon in the dock.\n";

class CliTransferCommands : public ::testing::Test {
protected:
    // Each test gets its own copy, so rows that one test inserts or purges never reach another.
    void SetUp() override { file = env.copyOfDefaultDatabase("log.vtd"); }
    CliResult run(std::vector<std::string> args) const { return cli.run(args, kEnv); }
    // Binary mode keeps the line endings exactly as written in `text`; the returned path is used
    // directly as a command argument.
    std::string csv(const std::string& name, const std::string& text) const {
        const auto p = cli.path(name);
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // Returns the single integer the query yields; unlike `sql`, the result of open is not checked
    // here.
    int count(const std::string& sql) const {
        SqlConnection db(file);
        db.open();
        return db.intForQuery(sql);
    }
    // A failed ASSERT inside this void helper returns only from the helper, and the calling test
    // keeps running.
    void sql(const std::string& statement) const {
        SqlConnection db(file);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate(statement)) << statement;
    }
    // The tests use both the number of backup files and their name prefix to tell which command
    // made a backup.
    std::vector<std::string> backups() const { return filesIn(cli.backupDir()); }

    // Declared before `cli` because `cli` is built from it, and members are initialised in
    // declaration order.
    TestEnvironment env;
    CliRunner cli{env};
    std::string file;
};

// The help text must list each of the six sample date forms; a failure prints the missing form and
// the full output.
TEST_F(CliTransferCommands, ImportHelpListsTheDateForms) {
    const auto r = run({"import", "--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* form : {"2024-03-05 14:30:15", "2024-03-05T14:30", "3/5/24 2:30 PM", "3/5/24 14:30",
                             "Mar 5, 2024 2:30:15 PM", "March 5, 2024"})
        EXPECT_TRUE(contains(r.out, form)) << form << "\n" << r.out;
}

// With no category column and no --categories, the tool exits 64 and names both choices on stderr,
// and it writes no rows and makes no backup.
TEST_F(CliTransferCommands, ImportNeedsACategoryChoiceWithoutACategoryColumn) {
    const auto p = csv("meter.csv", "Time,Value\n2024-03-05 08:00,104\n2024-03-05 09:00,120\n");
    auto r = run({"import", file, p});
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_TRUE(contains(r.err, "guess") && contains(r.err, "unfiled")) << r.err;
    EXPECT_EQ(count("SELECT COUNT(*) FROM RecData"), 0);
    EXPECT_TRUE(backups().empty());

    // With "unfiled", both rows get CatID 0 and exactly one backup, named "Before CSV import ...",
    // is made.
    r = run({"import", file, p, "--categories", "unfiled"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, kFinal2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RecData WHERE CatID=0"), 2);
    // Saved in file order: the IDs descend.
    EXPECT_EQ(count("SELECT ValueField FROM RecData WHERE RecID=-1"), 104);
    EXPECT_EQ(count("SELECT ValueField FROM RecData WHERE RecID=-2"), 120);
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_TRUE(backups()[0].starts_with("Before CSV import "));

    // "guess" is also accepted; the same two rows are added again, so 2 + 2 = 4 rows in total.
    r = run({"import", file, p, "--categories", "guess"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(count("SELECT COUNT(*) FROM RecData"), 4);
}

// Rows are numbered with the header as row 1, so the BP line is row 3; these error messages go to
// stdout, not stderr.
TEST_F(CliTransferCommands, AStoppedImportExitsOneWithTheMessageAndWritesNothing) {
    auto r = run({"import", file,
                  csv("bad.csv", "type,time,value,category\nGlucose,2024-03-05,5,A\nBP,2024-03-05,"
                                 "120,A\n")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Invalid data at row 3.  Unknown record type.  Type column should be one of: Glucose, Food, "
              "Medication, Exercise, Weight, or Note.\n");
    // Here 'soon' on the first data line is reported as row 2, with the parser's detail appended
    // after "Error details for support:".
    r = run({"import", file, csv("bad2.csv", "time,value,category\nsoon,5,A\n")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Error importing data at row 2. This is usually caused by not having the rows and columns of "
              "your data in the required CSV format. Please double-check your data.\n\nError details for "
              "support:Invalid date: Can't read 'soon' as a date and time.\n");
    // A missing input file also exits 1; after all three failures the table is still empty and no
    // backup exists.
    r = run({"import", file, cli.path("missing.csv"), "--categories", "guess"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.starts_with("Error opening file ")) << r.out;
    EXPECT_EQ(count("SELECT COUNT(*) FROM RecData"), 0);
    EXPECT_TRUE(backups().empty());

    std::ofstream(cli.path("not.vtd")) << "not a data file";
    // An input database that is not a data file exits 2, which is distinct from the exit 1 for bad
    // CSV content.
    EXPECT_EQ(run({"import", cli.path("not.vtd"), cli.path("bad.csv")}).exitCode, 2);
}

TEST_F(CliTransferCommands, PurgeCountsFirstAndPurgesOnlyWithYes) {
    // Records 400 and 10 days old.
    sql("INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField) VALUES "
        "(-1, '', 0, 'mg/dL', 0, julianday('now', '-400 days'), 'Glucose', 100), "
        "(-2, '', 0, 'mg/dL', 0, julianday('now', '-10 days'), 'Glucose', 110)");
    // Cutoffs that are too recent are refused with 64; the message mentions seven days.
    auto r = run({"purge", file, "--before", "today"});
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_TRUE(contains(r.err, "seven days")) << r.err;
    r = run({"purge", file, "--before", "next week"});
    EXPECT_EQ(r.exitCode, 64);

    // A dry run with an old cutoff exits 0 and counts 0 records, and the printed date is the one
    // the tool reports.
    r = run({"purge", file, "--before", "2020-01-01"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.starts_with("0 records dated before 2019-12-31 00:00:00 would be purged")) << r.out;
    r = run({"purge", file, "--before", "yesterday"});
    EXPECT_EQ(r.exitCode, 64);
    // Makes record -2 eight days old, so it stays newer than the cutoff picked below.
    sql("UPDATE RecData SET TimeField = julianday('now', '-8 days') WHERE RecID = -2");
    const std::string cutoff = "2200-01-01";
    // A cutoff far in the future is refused as well.
    r = run({"purge", file, "--before", cutoff});
    EXPECT_EQ(r.exitCode, 64);
    // Two hundred days back: the 400-day-old record goes, the 8-day-old one stays.
    SqlConnection db(file);
    ASSERT_TRUE(db.open());
    // The cutoff comes from SQLite's own clock, the same one julianday('now') used for the
    // inserts; the connection is closed before the tool runs.
    const std::string picked = *db.stringForQuery("SELECT date('now', '-200 days')");
    db.close();
    r = run({"purge", file, "--before", picked});
    // Without --yes the tool only counts: it reports 1, and both rows are still there.
    EXPECT_TRUE(contains(r.out, "1 records dated before")) << r.out;
    EXPECT_EQ(count("SELECT COUNT(*) FROM RecData"), 2);
    r = run({"purge", file, "--before", picked, "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("purged 1 records dated before")) << r.out;
    EXPECT_EQ(count("SELECT COUNT(*) FROM RecData WHERE RecID=-2"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RecData"), 1);
    // Purging makes no backup, unlike import and dedupe-foods.
    EXPECT_TRUE(backups().empty());
}

TEST_F(CliTransferCommands, DedupeFoodsBacksUpAndRemoves) {
    // Baseline: the number of distinct (FoodDesc, ParentCat) pairs before any duplicates are
    // added.
    const int distinct = count("SELECT COUNT(*) FROM (SELECT DISTINCT FoodDesc, ParentCat FROM Foods)");
    // Copies three foods with ParentCat > 0 under new IDs -100000 - RecID (RecID 5 becomes
    // -100005), giving exact duplicates of description and parent.
    sql("INSERT INTO Foods (RecID, FoodDesc, ParentCat) SELECT -100000 - RecID, FoodDesc, ParentCat FROM "
        "Foods "
        "WHERE RecID IN (SELECT RecID FROM Foods WHERE ParentCat > 0 LIMIT 3)");
    const auto r = run({"dedupe-foods", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("removed ")) << r.out;
    // After deduping, the row count equals the baseline, so the three copies are gone.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Foods"), distinct);
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_TRUE(backups()[0].starts_with("Before removing duplicate foods ")) << backups()[0];
}

} // namespace
