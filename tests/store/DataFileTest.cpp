/*
 * Tests how VTDataManager opens data files: creating one from the bundled default database,
 * upgrading older files that lack modtime and source columns, and reporting files that are not
 * data files. It also covers detecting and converting the Windows format, saving Windows-format
 * copies, showing the last SQL error to the user, data loading mode, refresh, and a read-only
 * file. Each test makes its own TestEnvironment and builds its files either with raw SqlConnection
 * statements or by copying the default database.
 */
#include "StoreTestSupport.h"
#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "platform/NamedFailure.h"
#include "sql/JulianDay.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// The tables as the Windows edition and older files have them: no modtime or source columns.
void makeOldFormatFile(const std::string& path) {
    SqlConnection db(path);
    ASSERT_TRUE(db.open());
    // An ASSERT inside this void helper returns from the helper only; the calling test keeps
    // running.
    for (
        const char* sql :
        {"CREATE TABLE RecData (RecID INTEGER PRIMARY KEY, NoteField TEXT, CatID INTEGER, Label TEXT, RecPos "
         "INTEGER, TimeField, Type TEXT, ValueField REAL, AttribArchive INTEGER, AttribDelete INTEGER, "
         "AttribNew INTEGER, AttribPrivate INTEGER, AttribUpdate INTEGER)",
         "CREATE TABLE Meals (RecKey INTEGER PRIMARY KEY, RecID INTEGER, FoodDesc TEXT, Servings REAL)",
         "CREATE TABLE Foods (RecID INTEGER PRIMARY KEY, ParentCat INTEGER, ChildCat INTEGER, FoodDesc TEXT, "
         "AttribDelete INTEGER)",
         "CREATE TABLE Categories (CatName TEXT, CatChanged INTEGER, CatID INTEGER, SortOrder INTEGER)"})
        ASSERT_TRUE(db.executeUpdate(sql)) << sql;
}

std::vector<std::string> indexNames(SqlConnection& db) {
    std::vector<std::string> out;
    // The backslash escapes LIKE's single-character wildcard, so only names with a real underscore
    // that end in modtime or source match, sorted by name.
    auto rs =
        db.executeQuery("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE '%\\_%' ESCAPE '\\' "
                        "AND (name LIKE '%modtime' OR name LIKE '%source') ORDER BY name");
    // A null result set just gives an empty list.
    while (rs && rs->next())
        out.push_back(*rs->stringForColumnIndex(0));
    return out;
}

TEST(DataFile, CreatesANewFileFromTheDefaultDatabase) {
    TestEnvironment env;
    auto dm = VTDataManager::init();
    ASSERT_TRUE(dm);
    // With no path, init() puts VantrelData.vtd in the Documents folder and fills it from the
    // default database.
    EXPECT_EQ(dm->databasePath(), (env.path("Documents") / "VantrelData.vtd").string());
    EXPECT_TRUE(fs::exists(dm->databasePath()));
    EXPECT_EQ(dm->getFileFormatErrors(), std::nullopt);
    EXPECT_FALSE(dm->isWindowsFormat()); // an empty RecData is never the Windows format
    auto& db = dm->db();
    // The manager sets a busy retry limit of 50 on its connection.
    EXPECT_EQ(db.busyRetryTimeout(), 50);
    EXPECT_EQ(db.intForQuery("SELECT COUNT(*) FROM Foods WHERE ParentCat=-1"), 25);
    EXPECT_EQ(db.intForQuery("SELECT COUNT(*) FROM Foods WHERE ChildCat=0"), 8790);
    EXPECT_EQ(db.stringForQuery("SELECT CatName FROM Categories WHERE CatID=0"), "Unfiled");
    // Spot check from the data's own notes: whole milk, 1 cup = 148.8 kcal, one serving.
    auto rs = db.executeQuery("SELECT Calories, Reserved1, NDBID, ServingDesc FROM Foods WHERE FoodDesc LIKE "
                              "'Milk, whole, 3.25%% milkfat, with added vitamin D'");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_DOUBLE_EQ(rs->doubleForColumn("Calories"), 148.8);
    EXPECT_DOUBLE_EQ(rs->doubleForColumn("Reserved1"), 1.0);
    EXPECT_EQ(rs->intForColumn("NDBID"), 1077);
    // Closing the result set frees the connection for the delete below.
    rs->close();
    // An existing file is never replaced by the default copy.
    db.executeUpdate("DELETE FROM Foods");
    dm.reset();
    // Even with true, which copies the default database for a new file, the existing file is kept,
    // as the empty Foods table shows.
    dm = VTDataManager::initWithFile(env.path("Documents/VantrelData.vtd").string(), true);
    EXPECT_EQ(dm->db().intForQuery("SELECT COUNT(*) FROM Foods"), 0);
}

TEST(DataFile, AFailedCopyOfTheDefaultDatabaseIsANamedFailure) {
    TestEnvironment env;
    // The resources folder does not exist, so there is no default database to copy.
    FileServices::Folders f{env.path("Documents"), env.path("data"), env.path("no-resources"),
                            env.path("tmp")};
    FileServices::setInstance(std::make_shared<FileServices>(f));
    try {
        VTDataManager::initWithFile(env.path("new.vtd").string(), true);
        FAIL() << "expected a failure";
    } catch (const NamedFailure& failure) {
        // The reason starts with a fixed prefix followed by the underlying error.
        EXPECT_EQ(failure.reason.rfind("Failed to copy default database. Error: ", 0), 0u) << failure.reason;
    }
    // No partial file is left at the target path.
    EXPECT_FALSE(fs::exists(env.path("new.vtd")));
}

TEST(DataFile, UpgradesAFileWithoutModtimeAndSourceOnce) {
    TestEnvironment env;
    const auto path = env.path("old.vtd").string();
    makeOldFormatFile(path);
    LogCapture log;
    {
        auto dm = VTDataManager::initWithFile(path, false);
        ASSERT_TRUE(dm);
        // The upgrade logs "Updating DB" and ends outside any transaction.
        EXPECT_TRUE(log.contains("Updating DB"));
        EXPECT_EQ(dm->getFileFormatErrors(), std::nullopt);
        EXPECT_FALSE(dm->db().inTransaction());
        for (const char* sql : {"SELECT modtime, source FROM RecData", "SELECT modtime, source FROM Foods"}) {
            EXPECT_TRUE(dm->db().executeQuery(sql)) << sql;
        }
        EXPECT_EQ(indexNames(dm->db()), (std::vector<std::string>{"Foods_modtime", "Foods_source",
                                                                  "RecData_modtime", "RecData_source"}));
    }
    log.clear();
    // Opening again finds the columns present and does not log the upgrade.
    auto again = VTDataManager::initWithFile(path, false);
    EXPECT_FALSE(log.contains("Updating DB"));
}

TEST(DataFile, FormatCheckRejectsFilesThatAreNoDataFiles) {
    TestEnvironment env;
    struct Case {
        const char* name;
        std::string content; // written to the file; "<sqlite>" makes an SQLite file without RecData
        const char* expected;
    };
    // An empty file opens as an empty SQLite database and fails on the missing RecData (code 1);
    // 4096 bytes of text fail as not a database (code 26).
    const Case cases[] = {
        {"empty file", "", "no such table: RecData (error code 1)"},
        {"text file", std::string(4096, 'x'), "file is not a database (error code 26)"},
        {"sqlite without RecData", "<sqlite>", "no such table: RecData (error code 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = env.path(std::string(c.name) + ".vtd").string();
        if (c.content == "<sqlite>") {
            SqlConnection db(path);
            ASSERT_TRUE(db.open());
            db.executeUpdate("CREATE TABLE Other (a)");
        } else {
            ASSERT_TRUE(writeFileAtomically(path, c.content));
        }
        auto dm = VTDataManager::initWithFile(path, false);
        // A file with format errors still gives a manager, and getFileFormatErrors carries the
        // SQLite message and code.
        ASSERT_TRUE(dm);
        EXPECT_EQ(dm->getFileFormatErrors(), c.expected);
    }
}

TEST(DataFile, AFileThatCannotBeOpenedGivesNoDataManager) {
    TestEnvironment env;
    LogCapture log;
    // The folder is missing, so the open fails, no manager is returned and the failure is logged.
    EXPECT_EQ(VTDataManager::initWithFile(env.path("no/such/folder/x.vtd").string(), false), nullptr);
    EXPECT_TRUE(log.contains("Could not open db."));
}

class WindowsFormat : public ::testing::Test {
protected:
    void SetUp() override {
        path = env.copyOfDefaultDatabase("win.vtd");
        SqlConnection db(path);
        ASSERT_TRUE(db.open());
        // Rows as the Windows edition writes them: local time text, NULL values for notes, and
        // deleted rows kept with AttribDelete=1.
        ASSERT_TRUE(db.executeUpdate(
            "INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField, "
            "AttribDelete) VALUES (1, '', 1, 'mg/dL', 0, '2010-03-04 08:15:00', 'Glucose', 120, 0), "
            "(2, 'gone', 1, 'mg/dL', 0, '2010-03-05 09:00:00', 'Glucose', 99, 1), "
            "(3, 'a note', 0, '', 0, '2010-07-01 12:00:00', 'Note', NULL, 0)"));
        // Foods 100 and 101 are marked deleted, so the conversion must drop exactly two foods.
        ASSERT_TRUE(db.executeUpdate("UPDATE Foods SET AttribDelete=1 WHERE RecID IN (100, 101)"));
    }

    TestEnvironment env;
    // New York switches between UTC-5 and UTC-4, so each row's local time must use the offset of
    // its own date.
    ScopedTimeZone zone{"America/New_York"};
    std::string path;
};

TEST_F(WindowsFormat, IsDetectedAndConvertedInPlace) {
    auto dm = VTDataManager::initWithFile(path, false);
    ASSERT_TRUE(dm);
    EXPECT_TRUE(dm->isWindowsFormat());
    const int foods = dm->db().intForQuery("SELECT COUNT(*) FROM Foods");
    dm->convertFromWindows();
    EXPECT_FALSE(dm->isWindowsFormat());
    auto& db = dm->db();
    // 08:15 in New York in March (EST, UTC-5) is 13:15 UTC.
    EXPECT_EQ(db.stringForQuery("SELECT datetime(TimeField) FROM RecData WHERE RecID=1"),
              "2010-03-04 13:15:00");
    // July is daylight-saving time (UTC-4).
    EXPECT_EQ(db.stringForQuery("SELECT datetime(TimeField) FROM RecData WHERE RecID=3"),
              "2010-07-01 16:00:00");
    // Rows with AttribDelete=1 are removed: RecID 2 here and the two marked foods.
    EXPECT_EQ(db.intForQuery("SELECT COUNT(*) FROM RecData WHERE RecID=2"), 0);
    EXPECT_EQ(db.intForQuery("SELECT COUNT(*) FROM Foods"), foods - 2);
}

TEST(WindowsCopy, HoldsLocalTimesBlankBPLabelsAndNullNotesWhileTheOpenFileStaysAsItWas) {
    TestEnvironment env;
    ScopedTimeZone zone("Europe/Berlin");
    auto dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
    ASSERT_TRUE(dm);
    auto& db = dm->db();
    const Date t{1262347200.0}; // 2010-01-01 12:00:00 UTC
    ASSERT_TRUE(
        db.executeUpdate("INSERT INTO RecData (RecID, NoteField, CatID, Label, TimeField, Type, ValueField) "
                         "VALUES (-1, '', 0, 'Pulse: 65', ?, 'BP', 1.5), (-2, 'n', 0, '', ?, 'Note', 0), "
                         "(-3, '', 0, 'mg/dL', ?, 'Glucose', 101)",
                         t, t, t));
    const auto copyPath = env.path("copy.vtd").string();
    // Berlin is UTC+1 in January, so 12:00 UTC is written to the copy as 13:00:00 text.
    ASSERT_TRUE(dm->saveAsWindowsFile(copyPath));

    SqlConnection copy(copyPath);
    ASSERT_TRUE(copy.open());
    EXPECT_TRUE(VTDataManager::isWindowsFormat(copy));
    EXPECT_EQ(copy.stringForQuery("SELECT TimeField FROM RecData WHERE RecID=-3"), "2010-01-01 13:00:00");
    // In the copy only, the BP label is blank and the Note row's value is NULL.
    EXPECT_EQ(copy.stringForQuery("SELECT Label FROM RecData WHERE RecID=-1"), "");
    EXPECT_EQ(copy.stringForQuery("SELECT typeof(ValueField) FROM RecData WHERE RecID=-2"), "null");
    EXPECT_EQ(copy.intForQuery("PRAGMA freelist_count"), 0); // vacuumed

    // The open file keeps its label, its Julian-day time as a real, and its real value.
    EXPECT_EQ(db.stringForQuery("SELECT Label FROM RecData WHERE RecID=-1"), "Pulse: 65");
    EXPECT_EQ(db.doubleForQuery("SELECT TimeField FROM RecData WHERE RecID=-3"), julianDayFromDate(t));
    EXPECT_EQ(db.stringForQuery("SELECT typeof(ValueField) FROM RecData WHERE RecID=-2"), "real");
}

TEST(WindowsCopy, RefusesToOverwriteTheDataFileItself) {
    TestEnvironment env;
    const auto path = env.copyOfDefaultDatabase();
    auto dm = VTDataManager::initWithFile(path, false);
    // Saving over the open data file is refused, and its Foods rows stay as they were.
    EXPECT_FALSE(dm->saveAsWindowsFile(path));
    EXPECT_EQ(dm->db().intForQuery("SELECT COUNT(*) FROM Foods"), 8815);
}

TEST(DataFile, CheckForErrorsShowsTheLastErrorOnly) {
    TestEnvironment env;
    auto dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
    dm->checkForErrors();
    // With no failed statement, no alert is shown.
    EXPECT_TRUE(env.ui().alerts().empty());

    dm->db().executeUpdate("INSERT INTO NoSuchTable VALUES (1)");
    LogCapture log;
    dm->checkForErrors();
    // The alert carries the SQLite code and message, and the same error is logged.
    ASSERT_EQ(env.ui().alerts().size(), 1u);
    const auto& alert = env.ui().alerts()[0];
    EXPECT_EQ(alert.message, "Database Error");
    EXPECT_EQ(alert.informativeText, "Please report this information to our support staff:\n\nError code 1\n"
                                     "Details:no such table: NoSuchTable");
    EXPECT_EQ(alert.defaultButton, "Proceed");
    EXPECT_TRUE(log.contains("Database error 1: no such table: NoSuchTable"));

    // An error followed by a successful statement is not shown.
    dm->db().executeUpdate("INSERT INTO NoSuchTable VALUES (1)");
    // A successful statement after the error clears it, so the second check adds no alert.
    dm->db().executeUpdate("UPDATE Categories SET SortOrder=SortOrder");
    dm->checkForErrors();
    EXPECT_EQ(env.ui().alerts().size(), 1u);
}

TEST(DataFile, DataLoadingModeMakesOneTransactionOfManyOperations) {
    TestEnvironment env;
    const auto path = env.copyOfDefaultDatabase();
    auto dm = VTDataManager::initWithFile(path, false);
    dm->db().executeUpdate("INSERT INTO RecData (RecID, Label, Type, ValueField, TimeField) VALUES "
                           "(-1, 'mg/dL', 'Glucose', 100, 2455000.5)");
    dm->setDataLoadingMode(true);
    EXPECT_TRUE(dm->db().inTransaction());
    // The glucose conversion runs inside the loading transaction, and its own commit does not end
    // it.
    dm->changeGlucToMMOL();
    EXPECT_TRUE(dm->db().inTransaction()); // the conversion's own commit is skipped
    // Another connection cannot see (or read past) the open exclusive transaction.
    SqlConnection other(path);
    ASSERT_TRUE(other.open());
    // A retry limit of 2 keeps this reader from waiting long on the exclusive lock; its query
    // gives no value.
    other.setBusyRetryTimeout(2);
    EXPECT_EQ(other.stringForQuery("SELECT Label FROM RecData"), std::nullopt);
    dm->setDataLoadingMode(false);
    EXPECT_FALSE(dm->db().inTransaction());
    // Ending loading mode commits, and the other connection now sees the converted label.
    EXPECT_EQ(other.stringForQuery("SELECT Label FROM RecData"), "mmol/L");
}

TEST(DataFile, ARefreshReopensTheSameFile) {
    TestEnvironment env;
    auto dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
    dm->refresh();
    EXPECT_TRUE(dm->db().goodConnection());
    // 8 categories shows the reopened file is the same copy of the default database.
    EXPECT_EQ(dm->db().intForQuery("SELECT COUNT(*) FROM Categories"), 8);
}

// Makes a file unwritable for the length of a test; root needs the immutable attribute for that.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(std::string path)
        : m_path(std::move(path)) {
        // Root ignores permission bits, so for root the immutable attribute is set with chattr,
        // and if that fails ok() stays false.
        if (geteuid() == 0)
            m_ok = runShell("chattr +i '" + m_path + "' 2>/dev/null") == 0;
        else {
            // For other users, read-only mode bits for owner, group and others are enough.
            fs::permissions(m_path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            m_ok = true;
        }
    }
    ~ReadOnlyFile() {
        if (geteuid() == 0) runShell("chattr -i '" + m_path + "' 2>/dev/null");
        // Owner write is added back in both cases, undoing the read-only mode bits.
        fs::permissions(m_path, fs::perms::owner_write, fs::perm_options::add);
    }
    bool ok() const { return m_ok; }

private:
    std::string m_path;
    bool m_ok = false;
};

TEST(DataFile, AReadOnlyFileOpensItsWritesFailVisiblyAndARestoreLeavesItIntact) {
    TestEnvironment env;
    const auto path = env.copyOfDefaultDatabase();
    {
        // The backup is made while the file is still writable, and this manager is released before
        // the file becomes read-only.
        auto dm = VTDataManager::initWithFile(path, false);
        ASSERT_TRUE(dm->saveBackup(env.path("b.vtb").string()));
    }
    const auto before = readFileBytes(path);
    ReadOnlyFile readOnly(path);
    // Where root cannot set the attribute, the test is skipped instead of failing.
    if (!readOnly.ok()) GTEST_SKIP() << "cannot make a file read-only here";
    auto dm = VTDataManager::initWithFile(path, false);
    ASSERT_TRUE(dm);
    // A read-only file still passes the format check and can be read.
    EXPECT_EQ(dm->getFileFormatErrors(), std::nullopt);
    EXPECT_EQ(dm->db().intForQuery("SELECT COUNT(*) FROM Categories"), 8);
    dm->changeGlucToMMOL();
    // Both writes fail; only the last error is shown, and its text mentions readonly.
    dm->db().executeUpdate("UPDATE Categories SET SortOrder=1");
    dm->checkForErrors();
    ASSERT_EQ(env.ui().alerts().size(), 1u);
    EXPECT_NE(env.ui().alerts()[0].informativeText.find("readonly"), std::string::npos);
    // Restoring over a read-only file fails, and its bytes stay as they were.
    EXPECT_FALSE(dm->restoreBackup(env.path("b.vtb").string()));
    EXPECT_EQ(readFileBytes(path), before);
    EXPECT_TRUE(dm->db().goodConnection());
}

} // namespace
