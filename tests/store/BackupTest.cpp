/*
 * Tests backups of the data file: the gzip helpers, saving and restoring .vtb files, refusing bad
 * backups while leaving the open file as it was, automatic backups named by reason and local
 * minute, keeping the twenty newest, the weekly schedule and file-based savepoints. The Backups
 * fixture copies the default database, opens it through VTDataManager and adds two RecData rows at
 * a fixed time in a half-hour-offset zone. The sqlite3 check shows a backup is a gzip of an SQLite
 * file holding local-time text. Several tests cap the size of written files or set a fake clock to
 * force failures and time-dependent choices.
 */
#include "StoreTestSupport.h"
#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "store/Gzip.h"
#include "support/TestFiles.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/resource.h>

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// Converts seconds since 1970 to a system-clock time and then to the filesystem clock; the
// retention and weekly tests rank and date files by these times.
void setModificationTime(const fs::path& p, Date d) {
    using namespace std::chrono;
    const auto sys =
        system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(d.secondsSince1970)));
    fs::last_write_time(p, file_clock::from_sys(sys));
}

class Backups : public ::testing::Test {
protected:
    void SetUp() override {
        path = env.copyOfDefaultDatabase("Diary.vtd");
        dm = VTDataManager::initWithFile(path, false);
        ASSERT_TRUE(dm);
        // Row -1 is a glucose reading; row -2 is a BP row whose ValueField holds the tiny double
        // 1.25e-231, which must survive every conversion unchanged.
        ASSERT_TRUE(db().executeUpdate("INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, "
                                       "TimeField, Type, ValueField) VALUES "
                                       "(-1, 'before breakfast', 1, 'mg/dL', 0, ?, 'Glucose', 104), (-2, '', "
                                       "0, 'Pulse: 70', 0, ?, 'BP', ?)",
                                       when, when, 1.25e-231));
    }
    SqlConnection& db() { return dm->db(); }
    int records() { return db().intForQuery("SELECT COUNT(*) FROM RecData"); }

    TestEnvironment env;
    ScopedTimeZone zone{"Australia/Adelaide"}; // a half-hour offset catches conversions done twice
    // 1300000000 seconds is 2011-03-13 07:06:40 UTC, the time each restore is checked against.
    const Date when{1300000000.0};
    std::string path;
    std::shared_ptr<VTDataManager> dm;
};

TEST(Gzip, RoundTripsAndHandlesEdgeInputs) {
    // Empty input gives empty output both ways, not a failure.
    EXPECT_EQ(gzipDeflate({}), Bytes{});
    EXPECT_EQ(gzipInflate({}), Bytes{});
    std::mt19937 rng(7);
    for (size_t size : {size_t(1), size_t(16384), size_t(16385), size_t(300000)}) {
        SCOPED_TRACE(size);
        Bytes data(size);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rng() % 7); // compressible, not trivially
        auto packed = gzipDeflate(data);
        ASSERT_TRUE(packed);
        EXPECT_EQ((*packed)[0], 0x1f); // gzip magic
        EXPECT_EQ((*packed)[1], 0x8b);
        EXPECT_EQ(gzipInflate(*packed), data);
    }
    // Random bytes do not compress: the output buffer must still grow as needed.
    Bytes noise(100000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(gzipInflate(*gzipDeflate(noise)), noise);
}

TEST(Gzip, RejectsDataThatIsNotACompleteStream) {
    const Bytes text{'h', 'e', 'l', 'l', 'o'};
    // Bytes without a gzip header and a stream cut in half both give no value rather than partial
    // data.
    EXPECT_EQ(gzipInflate(text), std::nullopt);
    Bytes packed = *gzipDeflate(Bytes(50000, 'a'));
    packed.resize(packed.size() / 2);
    EXPECT_EQ(gzipInflate(packed), std::nullopt);
}

TEST_F(Backups, RoundTripRestoresTheSavedData) {
    const auto backup = env.path("copy.vtb").string();
    ASSERT_TRUE(dm->saveBackup(backup));
    EXPECT_TRUE(db().goodConnection()); // reopened after the backup
    db().executeUpdate("DELETE FROM RecData");
    db().executeUpdate("DELETE FROM Foods");
    ASSERT_TRUE(dm->restoreBackup(backup));
    EXPECT_EQ(records(), 2);
    // 8815 is the Foods row count of the default database, so the whole table came back.
    EXPECT_EQ(db().intForQuery("SELECT COUNT(*) FROM Foods"), 8815);
    EXPECT_FALSE(dm->isWindowsFormat());
    // Times come back to the same moment, bit for bit after the local-time round trip.
    EXPECT_EQ(db().stringForQuery("SELECT datetime(TimeField) FROM RecData WHERE RecID=-1"),
              "2011-03-13 07:06:40");
    EXPECT_EQ(db().stringForQuery("SELECT NoteField FROM RecData WHERE RecID=-1"), "before breakfast");
    // The BP label is blank in the Windows format; the packed value itself survives.
    EXPECT_EQ(db().doubleForQuery("SELECT ValueField FROM RecData WHERE RecID=-2"), 1.25e-231);
}

TEST_F(Backups, ABackupOpensWithGunzipAndSqlite3) {
    const auto backup = env.path("b.vtb");
    ASSERT_TRUE(dm->saveBackup(backup.string()));
    const auto plain = env.path("plain.vtd");
    // gunzip and sqlite3 read the backup directly, so it is a gzip of a plain SQLite file.
    ASSERT_EQ(runShell("gunzip -c '" + backup.string() + "' > '" + plain.string() + "'"), 0);
    const auto out = env.path("out.txt");
    ASSERT_EQ(runShell("sqlite3 '" + plain.string() +
                       "' \"SELECT TimeField FROM RecData WHERE RecID=-1\" > '" + out.string() + "'"),
              0);
    // Adelaide is UTC+10:30 in March 2011, so 07:06:40 UTC is stored in the backup as 17:36:40.
    auto text = readFileBytes(out);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(text->begin(), text->end()), "2011-03-13 17:36:40\n"); // local time in Adelaide
}

TEST_F(Backups, AFileCompressedWithGzipRestores) {
    // A Windows-format copy compressed by the system gzip must restore, with its local times
    // turned back into 07:06:40 UTC.
    dm->saveAsWindowsFile(env.path("win.vtd").string());
    ASSERT_EQ(
        runShell("gzip -9 -c '" + env.path("win.vtd").string() + "' > '" + env.path("g.vtb").string() + "'"),
        0);
    db().executeUpdate("DELETE FROM RecData");
    ASSERT_TRUE(dm->restoreBackup(env.path("g.vtb").string()));
    EXPECT_EQ(records(), 2);
    EXPECT_EQ(db().stringForQuery("SELECT datetime(TimeField) FROM RecData WHERE RecID=-1"),
              "2011-03-13 07:06:40");
}

TEST_F(Backups, AGzippedDataFileInOurOwnFormatRestoresWithItsTimesUnshifted) {
    // Someone gzips the data file itself: it is not in the Windows format and must not be converted.
    dm.reset();
    ASSERT_EQ(runShell("gzip -c '" + path + "' > '" + env.path("own.vtb").string() + "'"), 0);
    dm = VTDataManager::initWithFile(path, false);
    db().executeUpdate("DELETE FROM RecData");
    ASSERT_TRUE(dm->restoreBackup(env.path("own.vtb").string()));
    EXPECT_EQ(db().stringForQuery("SELECT datetime(TimeField) FROM RecData WHERE RecID=-1"),
              "2011-03-13 07:06:40");
}

TEST_F(Backups, BadBackupFilesAreRefusedAndTheDataFileStaysOpenAndUnchanged) {
    ASSERT_TRUE(dm->saveBackup(env.path("good.vtb").string()));
    auto good = *readFileBytes(env.path("good.vtb"));
    // The first half of a valid backup: it starts like gzip but ends early.
    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    const Bytes notGzip{'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'};
    // Valid gzip whose content is not an SQLite file.
    const Bytes gzipOfText = *gzipDeflate(Bytes(1000, 'x'));
    struct Case {
        const char* name;
        std::optional<Bytes> content; // none: no file at all
    };
    const Case cases[] = {{"missing file", std::nullopt},
                          {"not gzip", notGzip},
                          {"truncated gzip", truncated},
                          {"gzip of something else", gzipOfText}};
    // A third row makes records() 3, so a restore that replaced the data would change the count.
    db().executeUpdate("INSERT INTO RecData (RecID, Type, TimeField) VALUES (-9, 'Note', 2455000.5)");
    // Read after the insert, so every failed restore must leave the file byte for byte equal to
    // this.
    const auto before = *readFileBytes(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = env.path("bad.vtb");
        // Removing the previous case's file makes the missing-file case really have no file.
        removeFileQuietly(p);
        if (c.content) {
            ASSERT_TRUE(writeFileAtomically(p, *c.content));
        }
        EXPECT_FALSE(dm->restoreBackup(p.string()));
        EXPECT_TRUE(db().goodConnection());
        EXPECT_EQ(records(), 3);
        EXPECT_EQ(*readFileBytes(path), before);
    }
}

TEST_F(Backups, AFailedBackupLeavesNoFileAndTheDataFileOpen) {
    const auto dir = env.path("out");
    fs::create_directories(dir);
    LogCapture log;
    {
        FileSizeLimit limit(64 * 1024); // the data file is several MB
        // The size limit makes the write fail partway, and no partial .vtb may remain in the
        // folder.
        EXPECT_FALSE(dm->saveBackup((dir / "b.vtb").string()));
    }
    EXPECT_TRUE(filesIn(dir).empty());
    EXPECT_TRUE(log.contains("Error saving backup file"));
    EXPECT_TRUE(db().goodConnection());
    EXPECT_EQ(records(), 2);
    // A folder that does not exist fails the same way.
    EXPECT_FALSE(dm->saveBackup(env.path("no/such/dir/b.vtb").string()));
    EXPECT_TRUE(db().goodConnection());
}

TEST_F(Backups, ARestoreThatCannotBeWrittenKeepsTheDataFile) {
    ASSERT_TRUE(dm->saveBackup(env.path("b.vtb").string()));
    const auto before = *readFileBytes(path);
    {
        FileSizeLimit limit(512 * 1024);
        // 512 KiB is too small for the restored data file, so the write fails and the original
        // must stay unchanged.
        EXPECT_FALSE(dm->restoreBackup(env.path("b.vtb").string()));
    }
    EXPECT_EQ(*readFileBytes(path), before);
    EXPECT_TRUE(db().goodConnection());
    // No stray temporary beside it.
    for (const auto& f : filesIn(env.root())) {
        EXPECT_EQ(f.find(".Diary.vtd."), std::string::npos) << f;
    }
}

TEST_F(Backups, AutomaticBackupsAreNamedByReasonAndMinuteAndNeverOverwriteEachOther) {
    env.useFakeClock(Date{1299123300.0}); // 2011-03-03 14:05 in Adelaide (UTC+10:30) is 03:35 UTC
    dm->autoBackupWithName("Before removing duplicate foods");
    // Same reason in the same minute: the second name gets " 2" instead of overwriting the first.
    dm->autoBackupWithName("Before removing duplicate foods");
    EXPECT_EQ(filesIn(VTDataManager::autoBackupDir()),
              (std::vector<std::string>{"Before removing duplicate foods 2011-03-03 1405 2.vtb",
                                        "Before removing duplicate foods 2011-03-03 1405.vtb"}));
    EXPECT_EQ(VTDataManager::autoBackupDir(), (env.path("data") / "backups").string());
}

TEST_F(Backups, RetentionKeepsTheTwentyNewestFiles) {
    const fs::path dir = VTDataManager::autoBackupDir();
    const Date base{1600000000.0};
    // 25 files an hour apart, so old 0 is the oldest and old 24 the newest.
    for (int i = 0; i < 25; ++i) {
        const auto p = dir / ("old " + std::to_string(i) + ".vtb");
        ASSERT_TRUE(writeFileAtomically(p, std::string("x")));
        setModificationTime(p, base.addingSeconds(i * 3600.0));
    }
    LogCapture log;
    dm->autoBackupWithName("Before CSV import");
    const auto left = filesIn(dir);
    // 25 old files plus the new backup make 26; keeping 20 removes the six oldest.
    EXPECT_EQ(left.size(), 20u);
    // The new backup and old 6 … old 24 stay; old 0 … old 5 go.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(std::count(left.begin(), left.end(), "old " + std::to_string(i) + ".vtb"), 0) << i;
    }
    EXPECT_EQ(
        std::count_if(left.begin(), left.end(), [](auto& f) { return f.rfind("Before CSV import", 0) == 0; }),
        1);
    EXPECT_TRUE(log.contains("Removing old autobackup: "));
}

TEST_F(Backups, NoFilesAreRemovedUpToTwenty) {
    const fs::path dir = VTDataManager::autoBackupDir();
    for (int i = 0; i < 19; ++i)
        ASSERT_TRUE(writeFileAtomically(dir / (std::to_string(i) + ".vtb"), std::string("x")));
    dm->autoBackupWithName("r");
    // 19 plus the new backup is exactly 20, so nothing is removed.
    EXPECT_EQ(filesIn(dir).size(), 20u);
}

TEST_F(Backups, WeeklyBackupRunsOnlyAfterSevenDays) {
    const Date last{1500000000.0};
    const fs::path dir = VTDataManager::autoBackupDir();
    const auto marker = dir / "earlier.vtb";
    struct Case {
        const char* name;
        double secondsAfter;
        bool expectBackup;
    };
    // Seven days is 604800 s, and a backup runs only when strictly more than that has passed.
    const Case cases[] = {{"one second before seven days", 604799.0, false},
                          {"exactly seven days", 604800.0, false},
                          {"seven days and one second", 604801.0, true}};
    auto& clock = env.useFakeClock(last);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& f : filesIn(dir))
            fs::remove(dir / f);
        ASSERT_TRUE(writeFileAtomically(marker, std::string("x")));
        setModificationTime(marker, last);
        clock.set(last.addingSeconds(c.secondsAfter));
        dm->doAutoBackupIfNeeded();
        const auto files = filesIn(dir);
        EXPECT_EQ(files.size(), c.expectBackup ? 2u : 1u);
        if (c.expectBackup) {
            // The weekly backup's name starts with the data file's name, Diary, then "autobackup".
            EXPECT_EQ(files[0].rfind("Diary autobackup ", 0), 0u) << files[0];
        }
    }
}

TEST_F(Backups, AnEmptyBackupFolderMeansABackupIsDue) {
    env.useFakeClock(Date{1500000000.0});
    // With no earlier backup to measure from, one is made at once.
    dm->doAutoBackupIfNeeded();
    EXPECT_EQ(filesIn(VTDataManager::autoBackupDir()).size(), 1u);
}

TEST_F(Backups, SavepointsRollBackAndCommit) {
    dm->createSavepoint("sync");
    const auto file = fs::path(VTDataManager::autoBackupDir()) / "sync_savepoint";
    EXPECT_TRUE(fs::exists(file));
    db().executeUpdate("DELETE FROM RecData");
    // Rolling back restores the two deleted rows from the savepoint file.
    dm->rollbackSavepoint("sync");
    EXPECT_EQ(records(), 2);
    EXPECT_TRUE(fs::exists(file)); // stays after a rollback
    dm->commitSavepoint("sync");
    EXPECT_FALSE(fs::exists(file));
    dm->commitSavepoint("sync"); // a second commit is harmless
}

TEST(BackupFolder, AFolderThatCannotBeCreatedMakesBackupsFailCleanly) {
    TestEnvironment env;
    // The data folder's place is taken by a plain file.
    ASSERT_TRUE(writeFileAtomically(env.path("data"), std::string("not a folder")));
    auto dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
    LogCapture log;
    // Creating the backups folder fails; the folder error and the save error are both logged, and
    // the open connection keeps working.
    dm->autoBackupWithName("r");
    EXPECT_TRUE(log.contains("Unable to find or create application support directory:\n"));
    EXPECT_TRUE(log.contains("Error saving backup file"));
    EXPECT_TRUE(dm->db().goodConnection());
}

} // namespace
