// The command line reports the store's failures: a file held by another program, a backup that could
// not be made before a change.
#include "CliRunner.h"
#include "sql/SqlConnection.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

int records(const std::string& file) {
    SqlConnection db(file);
    db.open(false);
    return db.intForQuery("SELECT COUNT(*) FROM RecData");
}

TEST(CliDataSafety, AFileHeldByAnotherProgramIsReportedAsInUseWithItsOwnExitCode) {
    TestEnvironment env;
    CliRunner cli(env);
    const auto file = env.copyOfDefaultDatabase("Log.vtd");
    SqlConnection other(file);
    ASSERT_TRUE(other.open(false));
    ASSERT_TRUE(other.beginTransaction()); // an exclusive lock, held past the command's wait
    const auto r = cli.run({"add", file, "--type", "Note", "--note", "x"});
    EXPECT_EQ(r.exitCode, 75) << r.err;
    EXPECT_TRUE(contains(r.err, "in use")) << r.err;
    ASSERT_TRUE(other.rollback());
    EXPECT_EQ(records(file), 0);
    // Released, the same command works.
    EXPECT_EQ(cli.run({"add", file, "--type", "Note", "--note", "x"}).exitCode, 0);
}

TEST(CliDataSafety, ARestoreStopsWhenItsAutomaticBackupCannotBeMade) {
    TestEnvironment env;
    CliRunner cli(env);
    const auto file = env.copyOfDefaultDatabase("Log.vtd");
    ASSERT_EQ(cli.run({"add", file, "--type", "Note", "--note", "in the backup"}).exitCode, 0);
    ASSERT_EQ(cli.run({"backup", file, cli.path("b.vtb")}).exitCode, 0);
    ASSERT_EQ(cli.run({"add", file, "--type", "Note", "--note", "after"}).exitCode, 0);
    // The automatic backup folder's place is taken by a file.
    fs::remove_all(cli.backupDir());
    fs::create_directories(fs::path(cli.backupDir()).parent_path());
    ASSERT_TRUE(writeFileAtomically(cli.backupDir(), std::string("not a folder")));
    const auto r = cli.run({"restore", file, cli.path("b.vtb")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "automatic backup")) << r.err;
    EXPECT_EQ(records(file), 2);
}

} // namespace
