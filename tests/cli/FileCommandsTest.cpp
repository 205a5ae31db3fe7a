/*
 * Exercises the file-level commands info, convert, backup, restore, export-windows and units, plus
 * help and version, by running the program through CliRunner in a fresh TestEnvironment. Each test
 * checks the exit code and the text on standard output or error, then reads the data file itself
 * through SqlConnection. The helpers count and addGlucose open the file directly between runs, so
 * each step sees what the previous run left behind. Automatic backups are found by listing the
 * runner's backup folder under the test root.
 */
#include "CliRunner.h"
#include "sql/SqlConnection.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// Opens a fresh connection on each call. The table name is pasted into the SQL, so it takes only
// the fixed names the tests pass.
int count(const std::string& file, const std::string& table) {
    SqlConnection db(file);
    db.open();
    return db.intForQuery("SELECT COUNT(*) FROM " + table);
}

// Inserts a Glucose reading with the given RecID at Julian day 2455000.25. A failed ASSERT here
// returns only from this helper, not from the calling test.
void addGlucose(const std::string& file, int id, double value, const char* label = "mg/dL") {
    SqlConnection db(file);
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(
        db.executeUpdate("INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, "
                         "ValueField) VALUES (?, '', 1, ?, 0, 2455000.25, 'Glucose', ?)",
                         id, label, value));
}

TEST(CliFileCommands, InfoCreatesAndDescribesTheDefaultDataFile) {
    TestEnvironment env;
    CliRunner cli(env);
    // With no FILE, info falls back to VantrelData.vtd in the Documents folder under HOME and
    // creates it.
    auto r = cli.run({"info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "file: " + cli.documents() + "/VantrelData.vtd\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "format: mac\n"));
    EXPECT_TRUE(contains(r.out, "sqlite: 3."));
    EXPECT_TRUE(contains(r.out, "records: 0\nmeal lines: 0\nfoods: 8815\ncategories: 8\n")) << r.out;
    EXPECT_TRUE(fs::exists(cli.documents() + "/VantrelData.vtd"));
}

TEST(CliFileCommands, InfoRejectsFilesThatAreNoDataFiles) {
    TestEnvironment env;
    CliRunner cli(env);
    // 2048 bytes of 'z' are no SQLite file, giving exit 2 and error 26. An empty file opens but
    // lacks RecData, also exit 2. A missing file gives exit 1 and is not created.
    writeFileAtomically(cli.path("text.vtd"), std::string(2048, 'z'));
    writeFileAtomically(cli.path("empty.vtd"), std::string());
    struct Case {
        const char* file;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {{"text.vtd", 2, "file is not a database (error code 26)"},
                          {"empty.vtd", 2, "no such table: RecData (error code 1)"},
                          {"missing.vtd", 1, "no such file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = cli.run({"info", c.file});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
    EXPECT_FALSE(fs::exists(cli.path("missing.vtd")));
}

TEST(CliFileCommands, WindowsFilesAreReportedThenConvertedBehindABackup) {
    TestEnvironment env;
    CliRunner cli(env);
    const auto file = env.copyOfDefaultDatabase("win.vtd");
    {
        SqlConnection db(file);
        ASSERT_TRUE(db.open());
        // Text dates and an AttribDelete column make this a Windows-format file, and the second
        // row is flagged as deleted.
        ASSERT_TRUE(
            db.executeUpdate("INSERT INTO RecData (RecID, Label, TimeField, Type, ValueField, AttribDelete) "
                             "VALUES (1, 'mg/dL', '2010-03-04 08:15:00', 'Glucose', 120, 0), "
                             "(2, 'mg/dL', '2010-03-04 09:15:00', 'Glucose', 99, 1)"));
    }
    // TZ=UTC keeps any local-time shift out of the 08:15:00 expected after converting.
    auto info = cli.run({"info", file}, "TZ=UTC");
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "format: windows\n"));
    EXPECT_EQ(count(file, "RecData"), 2); // reported, not converted

    auto conv = cli.run({"convert", file}, "TZ=UTC");
    ASSERT_EQ(conv.exitCode, 0) << conv.err;
    // The conversion drops the record flagged with AttribDelete 1, leaving one of the two.
    EXPECT_EQ(count(file, "RecData"), 1);
    SqlConnection db(file);
    db.open();
    EXPECT_EQ(db.stringForQuery("SELECT datetime(TimeField) FROM RecData"), "2010-03-04 08:15:00");
    const auto backups = filesIn(cli.backupDir());
    ASSERT_EQ(backups.size(), 1u);
    // rfind with position 0 is a starts-with test, and the backup is named after the file stem
    // "win".
    EXPECT_EQ(backups[0].rfind("win before converting from Windows ", 0), 0u) << backups[0];

    // The file is now in the other format, so a second convert succeeds without changing anything.
    auto again = cli.run({"convert", file});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(contains(again.out, "nothing to convert"));
}

TEST(CliFileCommands, BackupAndRestoreRoundTripWithAnUndoBackup) {
    TestEnvironment env;
    CliRunner cli(env);
    const auto file = env.copyOfDefaultDatabase("Log.vtd");
    addGlucose(file, -1, 111);
    auto b = cli.run({"backup", file, cli.path("b.vtb")});
    ASSERT_EQ(b.exitCode, 0) << b.err;
    addGlucose(file, -2, 222);

    // The restore brings back the one-record state saved before the second insert.
    auto r = cli.run({"restore", file, cli.path("b.vtb")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(count(file, "RecData"), 1);
    const auto backups = filesIn(cli.backupDir());
    ASSERT_EQ(backups.size(), 1u);
    // Only one automatic backup is made, named after the stem "Log".
    EXPECT_EQ(backups[0].rfind("Log before restoring backup data ", 0), 0u) << backups[0];

    // The undo backup holds the two records that the restore replaced.
    auto undo = cli.run({"restore", file, cli.backupDir() + "/" + backups[0]});
    ASSERT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(count(file, "RecData"), 2);
}

TEST(CliFileCommands, RestoringSomethingThatIsNoBackupChangesNothing) {
    TestEnvironment env;
    CliRunner cli(env);
    const auto file = env.copyOfDefaultDatabase("Log.vtd");
    addGlucose(file, -1, 111);
    writeFileAtomically(cli.path("junk.vtb"), std::string("junk"));
    // A file that is no backup fails with exit 1 before anything is replaced, so the single record
    // survives.
    auto r = cli.run({"restore", file, cli.path("junk.vtb")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "is unchanged")) << r.err;
    EXPECT_EQ(count(file, "RecData"), 1);
    auto missing = cli.run({"restore", file, cli.path("none.vtb")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(contains(missing.err, "no such backup file"));
}

TEST(CliFileCommands, ExportWindowsWritesACopyAndRefusesTheFileItself) {
    TestEnvironment env;
    CliRunner cli(env);
    const auto file = env.copyOfDefaultDatabase("Log.vtd");
    addGlucose(file, -1, 111);
    auto r = cli.run({"export-windows", file, cli.path("w.vtd")}, "TZ=UTC");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    SqlConnection w(cli.path("w.vtd"));
    w.open();
    // Julian day 2455000.25 is 18:00 UTC on 2009-06-17, since day 2455000.0 begins at noon, and
    // the Windows copy holds it as text.
    EXPECT_EQ(w.stringForQuery("SELECT TimeField FROM RecData"), "2009-06-17 18:00:00");

    // Writing over the source is refused with exit 1. The Foods count, still at 8815, shows the
    // file was not emptied.
    auto self = cli.run({"export-windows", file, file});
    EXPECT_EQ(self.exitCode, 1);
    EXPECT_EQ(count(file, "Foods"), 8815);
}

TEST(CliFileCommands, UnitsConvertRecordsAndLimitsOnce) {
    TestEnvironment env;
    CliRunner cli(env);
    const auto file = env.copyOfDefaultDatabase("Log.vtd");
    addGlucose(file, -1, 100);
    auto r = cli.run({"units", file, "--glucose", "mmol", "--weight", "kg"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    SqlConnection db(file);
    db.open();
    // 100 mg/dL becomes 5.6 mmol/L, stored with one decimal.
    EXPECT_DOUBLE_EQ(db.doubleForQuery("SELECT ValueField FROM RecData"), 5.6);
    // Settings land in config/Vantrel/Vantrel.conf because XDG_CONFIG_HOME points at the root's
    // config folder. The high glucose limit is converted along with the records.
    auto conf = readFileBytes(cli.path("config/Vantrel/Vantrel.conf"));
    ASSERT_TRUE(conf);
    const std::string text(conf->begin(), conf->end());
    EXPECT_TRUE(contains(text, "mgdlUnits=false"));
    EXPECT_TRUE(contains(text, "weightLbUnits=false"));
    EXPECT_TRUE(contains(text, "highBG=10\n")) << text;

    // Asking for the unit already in use reports "already" and leaves the value as it is, so no
    // second conversion happens. The connection opened above reads the file after this run.
    auto same = cli.run({"units", file, "--glucose", "mmol"});
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_TRUE(contains(same.out, "already"));
    EXPECT_DOUBLE_EQ(db.doubleForQuery("SELECT ValueField FROM RecData"), 5.6);
}

TEST(CliFileCommands, UsageErrorsAndHelp) {
    TestEnvironment env;
    CliRunner cli(env);
    const auto file = env.copyOfDefaultDatabase("Log.vtd");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // Every usage error exits 64 and writes nothing to standard output. An option given as
    // --verbose=yes is named without its value.
    const Case cases[] = {
        {{}, 64, "Usage: vantrel-cli [OPTIONS] COMMAND"},
        {{"frobnicate"}, 64, "unknown command \"frobnicate\""},
        {{"--frobnicate"}, 64, "unknown option \"--frobnicate\""},
        {{"backup", file}, 64, "OUT.vtb is required"},
        {{"units", file, "--glucose", "mmoll"}, 64, "--glucose: \"mmoll\" is not one of mgdl or mmol"},
        {{"units", file}, 64, "--glucose mgdl|mmol"},
        {{"info", file, "--verbose"}, 64, "unknown option --verbose"},
        {{"info", file, "--verbose=yes"}, 64, "unknown option --verbose"},
        {{"info", file, "extra"}, 64, "unexpected argument \"extra\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto r = cli.run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // Every file command answers --help with exit 0 and its own usage line on standard output.
    for (const char* command : {"info", "convert", "export-windows", "backup", "restore", "units"}) {
        auto r = cli.run({command, "--help"});
        EXPECT_EQ(r.exitCode, 0) << command;
        EXPECT_TRUE(contains(r.out, std::string("Usage: vantrel-cli ") + command)) << r.out;
    }
    // Help wins over everything else on the line, and asks nothing of the file.
    auto help = cli.run({"restore", "--help", cli.path("none.vtd"), "--bogus"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_TRUE(contains(help.out, "Usage: vantrel-cli restore [OPTIONS] FILE IN.vtb")) << help.out;
}

TEST(CliFileCommands, VersionAndCommandList) {
    TestEnvironment env;
    CliRunner cli(env);
    auto v = cli.run({"--version"});
    EXPECT_EQ(v.exitCode, 0) << v.err;
    // VANTREL_VERSION comes from the build, so the expected line follows whatever version is
    // built.
    EXPECT_EQ(v.out, std::string("vantrel-cli ") + VANTREL_VERSION + "\n");
    // All three spellings print the same overall help with exit 0.
    for (const char* flag : {"--help", "-h", "help"}) {
        SCOPED_TRACE(flag);
        auto r = cli.run({flag});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with("Usage: vantrel-cli [OPTIONS] COMMAND\n")) << r.out;
        // Each command on one line with the first line of its description.
        EXPECT_TRUE(contains(r.out, "  backup                Saves a backup (.vtb) of a data file.\n"))
            << r.out;
        EXPECT_TRUE(
            contains(r.out, "Exit codes: 0 success, 1 failure, 2 not a Vantrel data file, 64 usage error"));
        EXPECT_FALSE(contains(r.out, "Backups are gzip files")) << r.out;
    }
}

} // namespace
