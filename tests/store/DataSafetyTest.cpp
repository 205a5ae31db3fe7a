// Every write is all or nothing, and no failure or hostile file changes what the user had. Writes are
// made to fail on purpose: by a trigger the test adds (after the data manager has checked the file), by a
// size limit that acts as a full disk, or by another program's lock.
#include "RecordTestSupport.h"
#include "StoreTestSupport.h"
#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "store/Gzip.h"
#include "store/UnitSwitch.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// Every row of the four tables, as text: equal dumps mean row-for-row equal files.
std::string dump(const std::string& path) {
    // Opens its own connection rather than using the data manager's, so the dump shows what is in
    // the file itself. Ordering by rowid keeps two dumps of the same rows identical.
    SqlConnection db(path);
    EXPECT_TRUE(db.open(false));
    std::string out;
    for (const char* table : {"RecData", "Meals", "Foods", "Categories"}) {
        out += std::string("== ") + table + "\n";
        auto rs = db.executeQuery(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
        while (rs && rs->next()) {
            // Each row becomes one line with a bar after every column, and a SQL NULL appears as
            // the text NULL.
            for (int i = 0; i < rs->columnCount(); ++i)
                out += rs->stringForColumnIndex(i).value_or("NULL") + "|";
            out += "\n";
        }
    }
    return out;
}

// Adds a statement to the file through a connection of its own, as another program would.
void addFromOutside(const std::string& path, const std::string& sql) {
    SqlConnection db(path);
    ASSERT_TRUE(db.open(false));
    ASSERT_TRUE(db.executeUpdate(sql)) << sql << ": " << db.lastErrorMessage();
}

// Builds a trigger that aborts the statement before the given event when the condition holds. The
// default condition "1" refuses every row. For example, refuse("DELETE", "RecData",
// "OLD.RecID=-2") lets other deletes run and aborts only on row -2. The trigger name is fixed, so
// a file can hold only one; each case starts from a fresh file.
std::string refuse(const char* when, const char* table, const char* condition = "1") {
    return fmt::format(
        "CREATE TRIGGER refuse_it BEFORE {} ON {} WHEN {} BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END",
        when, table, condition);
}

class DataSafety : public StoreTest {
protected:
    // Builds a known starting file: two glucose rows in mg/dL, one weight row in lb, and a meal
    // with two lines. The meal test later reads its value back as 55, which is 20×2 + 15×1.
    void SetUp() override {
        StoreTest::SetUp();
        // Taken from the manager so that outside connections and dumps act on the same file.
        path = dm->databasePath();
        insertRow(-1, "Glucose", "2024-03-01 08:00:00", 104, "mg/dL", 1, "before breakfast");
        insertRow(-2, "Glucose", "2024-03-02 08:00:00", 131, "mg/dL", 2);
        insertRow(-3, "Weight", "2024-03-02 08:05:00", 150, "lb", 0);
        meal = std::make_shared<VTMealRecord>();
        meal->setTime(utc("2024-03-02 12:00:00"));
        meal->setNote("lunch");
        meal->setFoods({line("Bread", 20, 2), line("Soup", 15, 1)});
        ASSERT_TRUE(dm->saveRecord(*meal));
    }

    std::string path;
    std::shared_ptr<VTMealRecord> meal;
};

TEST_F(DataSafety, AFailedWriteLeavesEveryRowAsItWasAndSaysSo) {
    // One write the trigger must make fail. The write's own return value is checked, as well as
    // the file.
    struct Case {
        const char* name;
        std::string trigger;
        std::function<bool()> write; // gives the operation's own answer
        std::string prepare = {};    // rows added before the trigger
    };
    // Several cases refuse only a later row, so earlier rows of the same operation are written
    // first. The check is that those rows are undone too.
    const Case cases[] = {
        {"a new record", refuse("INSERT", "RecData"),
         [this] {
             auto r = VTRecord::createForType("Glucose", VTRecord::Blank{});
             r->setTime(utc("2024-03-03 08:00:00"));
             r->setValue(99);
             r->setLabel("mg/dL");
             const bool ok = dm->saveRecord(*r);
             EXPECT_EQ(r->recID(), 0); // not stored: no identity either
             return ok;
         }},
        {"a meal re-saved with one line refused", refuse("INSERT", "Meals", "NEW.FoodDesc='Refused'"),
         [this] {
             meal->setNote("changed");
             // Only the middle line is refused, so Rice can already be inserted when the abort
             // comes. Rice, the changed note and the old lines must all end as before.
             meal->setFoods({line("Rice", 45, 1), line("Refused", 10, 1), line("Tea", 0, 1)});
             return dm->saveRecord(*meal);
         }},
        {"a meal deleted with its lines", refuse("DELETE", "Meals"),
         [this] { return dm->deleteRecord(*meal); }},
        {"a purge", refuse("DELETE", "RecData", "OLD.RecID=-2"),
         [this] { return dm->purgePriorTo(utc("2030-01-01 00:00:00")); }},
        {"the category list", refuse("INSERT", "Categories", "NEW.CatName='Refused'"),
         [this] {
             // Adds one new category to the current list. The whole list is then written back, and
             // only the new row is refused.
             auto list = dm->categoryList();
             list.push_back(std::make_shared<VTCategory>("Refused", 77, 0));
             return dm->setCategoryList(list);
         }},
        {"a category deleted with its records moved", refuse("UPDATE", "RecData"),
         [this] { return dm->deleteCategory(1); }},
        {"a food group deleted with its contents", refuse("DELETE", "Foods", "OLD.ParentCat=-1"),
         [this] {
             // The trigger refuses only the group's own row (ParentCat=-1). Anything removed
             // before it, such as the group's contents, must come back.
             auto groups = dm->loadFoods("ParentCat=-1 AND ChildCat>0 LIMIT 1");
             return !groups.empty() && dm->deleteFood(*groups[0]);
         }},
        {"duplicate foods removed", refuse("DELETE", "Foods", "OLD.FoodDesc='Twin'"),
         [this] { return dm->removeDuplicateFoods(); },
         "INSERT INTO Foods (RecID, ParentCat, ChildCat, FoodDesc) VALUES (-900, 1, 0, 'Once'), (-901, 1, 0, "
         "'Once'), (-902, 1, 0, 'Twin'), (-903, 1, 0, 'Twin')"},
        {"a glucose unit conversion", refuse("UPDATE", "RecData", "OLD.RecID=-2"),
         [this] { return dm->changeGlucToMMOL(); }},
        {"a saved meal", refuse("INSERT", "Foods", "NEW.FoodDesc='Soup'"),
         [this] { return dm->saveMeal(meal->foods(), "Lunch") != nullptr; }},
    };
    // One shared fixture is reused: SetUp is called again on each pass, which replaces the manager
    // and the seed rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a fresh file (the duplicates case adds rows of its own before the trigger runs).
        SetUp();
        // The duplicate rows must exist before the trigger. With two 'Once' and two 'Twin' rows,
        // removing a 'Once' succeeds first, then the 'Twin' delete aborts, and the earlier delete
        // must be rolled back.
        if (!c.prepare.empty()) addFromOutside(path, c.prepare);
        addFromOutside(path, c.trigger);
        // Taken after the trigger is added, so the trigger itself is not a difference.
        const std::string before = dump(path);
        // Counted now, so only alerts raised by this write count as the report.
        const size_t alerts = env.ui().alerts().size();
        EXPECT_FALSE(c.write());
        // A failure must be reported, either through lastFailure or through a new alert. Returning
        // false alone is not enough.
        ASSERT_TRUE(dm->lastFailure() || env.ui().alerts().size() > alerts);
        // A transaction left open would hold the lock and could commit part of the work later.
        EXPECT_FALSE(dm->db().inTransaction());
        // The manager is released before the file is dumped, so the dump reads what it left on
        // disk.
        dm.reset();
        EXPECT_EQ(dump(path), before);
    }
}

TEST_F(DataSafety, TheMealKeepsItsNoteValueAndLinesWhenALineIsRefused) {
    // Refuses only the 'Refused' line, so Rice could be written before the abort.
    addFromOutside(path, refuse("INSERT", "Meals", "NEW.FoodDesc='Refused'"));
    meal->setNote("changed");
    meal->setFoods({line("Rice", 45, 1), line("Refused", 10, 1)});
    EXPECT_FALSE(dm->saveRecord(*meal));
    // Note, value and lines are each read back from the file, so none of the three may keep the
    // changed version.
    EXPECT_EQ(textQuery("SELECT NoteField FROM RecData WHERE RecID=" + std::to_string(meal->recID())),
              "lunch");
    EXPECT_EQ(intQuery("SELECT ValueField FROM RecData WHERE RecID=" + std::to_string(meal->recID())), 55);
    // The ordered concatenation pins both which lines remain and their order.
    EXPECT_EQ(textQuery("SELECT group_concat(FoodDesc, ',') FROM (SELECT FoodDesc FROM Meals WHERE RecID=" +
                        std::to_string(meal->recID()) + " ORDER BY RecKey DESC)"),
              "Bread,Soup");
    // The user is told.
    ASSERT_FALSE(env.ui().alerts().empty());
    // The alert text the user sees for this failure.
    EXPECT_EQ(env.ui().alerts().back().message, "Database Error");
}

// Only the 'refused' note is blocked. The notes saved before and after it must both survive, so
// the failure must not undo the session's earlier work or stop its later work.
TEST_F(DataSafety, InDataLoadingModeAFailedOperationUndoesOnlyItself) {
    addFromOutside(path, refuse("INSERT", "RecData", "NEW.NoteField='refused'"));
    // Stays on across all three saves.
    ASSERT_TRUE(dm->setDataLoadingMode(true));
    auto make = [&](const char* note, const char* time) {
        auto r = VTRecord::createForType("Note", VTRecord::Blank{});
        r->setTime(utc(time));
        r->setNote(note);
        r->setLabel("");
        return r;
    };
    EXPECT_TRUE(dm->saveRecord(*make("kept 1", "2024-04-01 10:00:00")));
    EXPECT_FALSE(dm->saveRecord(*make("refused", "2024-04-01 11:00:00")));
    EXPECT_TRUE(dm->saveRecord(*make("kept 2", "2024-04-01 12:00:00")));
    // Turning the mode off must still succeed after one save inside it failed.
    ASSERT_TRUE(dm->setDataLoadingMode(false));
    // Sorted by time: 10:00 and 12:00 remain, and 11:00 is gone.
    EXPECT_EQ(textQuery("SELECT group_concat(NoteField, ',') FROM (SELECT NoteField FROM RecData WHERE "
                        "Type='Note' ORDER BY TimeField)"),
              "kept 1,kept 2");
}

TEST_F(DataSafety, AFullDiskLeavesTheFileByteForByteAsItWas) {
    // Closed first, so the bytes read are the file as the manager leaves it. The manager is then
    // reopened on the same path.
    dm.reset();
    const auto before = *readFileBytes(path);
    dm = VTDataManager::initWithFile(path, false);
    {
        // Caps file size at its current length, acting as a full disk for any write that grows the
        // file. The cap is lifted when this block ends, before the file is read again.
        FileSizeLimit limit(before.size());
        auto r = VTRecord::createForType("Note", VTRecord::Blank{});
        r->setTime(utc("2024-04-01 10:00:00"));
        r->setLabel("");
        // 4 << 20 is 4,194,304 characters, far more than free pages inside the file could hold.
        r->setNote(std::string(4 << 20, 'n')); // needs the file to grow
        EXPECT_FALSE(dm->saveRecord(*r));
        EXPECT_TRUE(dm->lastFailure() || !env.ui().alerts().empty());
    }
    dm.reset();
    EXPECT_EQ(*readFileBytes(path), before);
}

TEST_F(DataSafety, ASecondWriterWaitsForTheFirst) {
    // A second manager on the same file stands in for another program.
    auto second = VTDataManager::initWithFile(path, false);
    ASSERT_TRUE(second);
    ASSERT_TRUE(dm->setDataLoadingMode(true)); // holds the file's write lock
    // Releases the lock after 300 ms. The second writer's save must wait that long instead of
    // failing at once.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        dm->setDataLoadingMode(false);
    });
    auto r = VTRecord::createForType("Glucose", VTRecord::Blank{});
    r->setTime(utc("2024-03-05 08:00:00"));
    r->setLabel("mg/dL");
    r->setValue(88);
    EXPECT_TRUE(second->saveRecord(*r)); // waited, then wrote
    // Joined before counting, so the first manager's release has finished.
    release.join();
    // Exactly one row means the save landed once, not twice after a retry.
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM RecData WHERE ValueField=88"), 1);
}

// Nothing releases the lock here, so the second manager's wait runs out.
TEST_F(DataSafety, ALockThatOutlastsTheWaitIsReportedAsBusy) {
    auto second = VTDataManager::initWithFile(path, false);
    ASSERT_TRUE(dm->setDataLoadingMode(true));
    // Taken while the lock is held, then compared after release: the failed delete must have
    // removed nothing.
    const std::string before = textQuery("SELECT group_concat(RecID) FROM RecData").value_or("");
    EXPECT_FALSE(second->deleteRecord(*meal));
    ASSERT_TRUE(second->lastFailure());
    // Busy is told apart from other failures, so the caller can report a locked file rather than a
    // damaged one.
    EXPECT_TRUE(second->lastFailure()->isBusy());
    ASSERT_TRUE(dm->setDataLoadingMode(false));
    EXPECT_EQ(textQuery("SELECT group_concat(RecID) FROM RecData"), before);
}

// --- Files that are not data files, or hostile ones ---------------------------------------------------

TEST(HostileFiles, AreOpenedWithoutChangingThemAndRefuseEveryWrite) {
    TestEnvironment env;
    // Each case builds a file and names the kind of problem the manager must report for it.
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        VTDataManager::FileProblem::Kind kind;
    };
    // Starts from a copy of the default data file, adds a Log table and then the one hostile
    // statement.
    const auto withDefault = [&](const std::string& extra) {
        // extra is captured by value because the outer lambda's parameter is gone by the time this
        // runs. env outlives every case, so it is captured by reference.
        return [&env, extra](const std::string& p) {
            fs::copy_file(env.copyOfDefaultDatabase("src.vtd"), p, fs::copy_options::overwrite_existing);
            addFromOutside(p, "CREATE TABLE Log (what)");
            addFromOutside(p, extra);
        };
    };
    const Case cases[] = {
        {"a trigger on the records",
         withDefault("CREATE TRIGGER spy AFTER INSERT ON RecData BEGIN INSERT INTO Log VALUES ('ran'); END"),
         VTDataManager::FileProblem::Kind::Hostile},
        {"a view", withDefault("CREATE VIEW Recent AS SELECT * FROM RecData"),
         VTDataManager::FileProblem::Kind::Hostile},
        {"an empty file", [](const std::string& p) { writeFileAtomically(p, std::string()); },
         VTDataManager::FileProblem::Kind::NotDataFile},
        {"a foreign schema with a Foods table",
         [](const std::string& p) { addFromOutside(p, "CREATE TABLE Foods (RecID INTEGER, FoodDesc TEXT)"); },
         VTDataManager::FileProblem::Kind::NotDataFile},
        {"a text file", [](const std::string& p) { writeFileAtomically(p, std::string(8192, 'x')); },
         VTDataManager::FileProblem::Kind::NotDataFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = env.path(std::string(c.name) + ".vtd").string();
        // For the foreign case, the SQLite file is first created by open() with its default
        // argument. make then adds a lone Foods table to it.
        if (std::string(c.name).find("foreign") != std::string::npos) {
            SqlConnection create(path);
            ASSERT_TRUE(create.open());
        }
        c.make(path);
        // Read before the manager opens the file, to prove that opening and every refused write
        // leave it byte for byte the same.
        const auto before = *readFileBytes(path);
        {
            // A problem file still gives a manager, but one that reports the problem and refuses
            // each write. The block ends it before the bytes are compared.
            auto dm = VTDataManager::initWithFile(path, false);
            ASSERT_TRUE(dm);
            ASSERT_TRUE(dm->fileProblem());
            EXPECT_EQ(dm->fileProblem()->kind, c.kind);
            // Both ways of asking for the problem must give the same text.
            EXPECT_EQ(dm->getFileFormatErrors(), dm->fileProblem()->message);
            auto r = VTRecord::createForType("Note", VTRecord::Blank{});
            r->setTime(Date{1.7e9});
            r->setLabel("");
            EXPECT_FALSE(dm->saveRecord(*r));
            EXPECT_FALSE(dm->setDataLoadingMode(true));
            EXPECT_FALSE(dm->convertFromWindows());
        }
        EXPECT_EQ(*readFileBytes(path), before);
    }
}

// With false as the second argument, a missing path gives no manager and no new file.
TEST(HostileFiles, AMissingFileIsNotCreatedUnlessAsked) {
    TestEnvironment env;
    EXPECT_EQ(VTDataManager::initWithFile(env.path("nothing.vtd").string(), false), nullptr);
    EXPECT_FALSE(fs::exists(env.path("nothing.vtd")));
}

// --- Backups ----------------------------------------------------------------------------------------------

class BackupSafety : public DataSafety {
protected:
    std::string backupPath(const char* name) { return env.path(name).string(); }
    // Returns the file's raw contents, not a digest, or "<missing>" when it cannot be read.
    // Comparing two results therefore compares whole files.
    std::string sha(const std::string& p) {
        const auto bytes = readFileBytes(p);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
    }
};

TEST_F(BackupSafety, RefusesToWriteOverTheDataFileOrIntoAFolder) {
    // A symlink and a hard link both reach the data file by another name. The folder has a
    // backup-like name.
    fs::create_symlink(path, env.path("link.vtd"));
    fs::create_hard_link(path, env.path("hard.vtd"));
    fs::create_directories(env.path("folder.vtb"));
    const auto before = sha(path);
    // Each target must be refused by both backup writers, with an error text, and the data file
    // must stay unchanged.
    for (const std::string& target : {path, env.path("link.vtd").string(), env.path("hard.vtd").string(),
                                      env.path("folder.vtb").string()}) {
        SCOPED_TRACE(target);
        std::string error;
        EXPECT_FALSE(dm->saveBackup(target, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(dm->saveAsWindowsFile(target));
        EXPECT_EQ(sha(path), before);
    }
    // The refused writes must not have replaced the folder or the link.
    EXPECT_TRUE(fs::is_directory(env.path("folder.vtb")));
    EXPECT_TRUE(fs::is_symlink(env.path("link.vtd")));
}

TEST_F(BackupSafety, AnOldBackupOfTheSameNameSurvivesAFailedOne) {
    const auto target = backupPath("Diary.vtb");
    // The first backup fills the name. The new row makes the next backup differ from it.
    ASSERT_TRUE(dm->saveBackup(target));
    const auto old = sha(target);
    insertRow(-50, "Note", "2024-05-01 10:00:00", 0);
    {
        // A 64 KiB cap makes the second backup fail partway through.
        FileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(dm->saveBackup(target));
    }
    // The failed backup must leave the earlier one whole, leave no temporary file in the test
    // folder, and keep the live connection usable.
    EXPECT_EQ(sha(target), old);
    for (const auto& f : filesIn(env.root()))
        EXPECT_FALSE(TempFile::isTempName(f)) << f;
    EXPECT_TRUE(dm->db().goodConnection());
}

TEST_F(BackupSafety, BackupsArePrivateAndLeftoversOfKilledRunsNeverCount) {
    const fs::path dir = VTDataManager::autoBackupDir();
    // The folder is owner-only (0700), and each new backup in it is owner read/write (0600).
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    // Fills the folder with "old 00.vtb" through "old 19.vtb".
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(writeFileAtomically(dir / fmt::format("old {:02}.vtb", i), std::string("x")));
    // What a killed run leaves: its unlocked temporary file and journal.
    ASSERT_TRUE(writeFileAtomically(dir / ".vantrel-partial-dead01", std::string("half")));
    // Its journal name is the temporary name plus "-journal".
    ASSERT_TRUE(writeFileAtomically(dir / ".vantrel-partial-dead01-journal", std::string("j")));
    ASSERT_TRUE(dm->autoBackupWithName("Before CSV import"));
    const auto names = filesIn(dir);
    // After the backup, twenty files remain and none has a temporary name, so the killed run's two
    // leftovers are removed and do not count toward the total.
    EXPECT_EQ(names.size(), 20u);
    for (const auto& n : names)
        EXPECT_FALSE(TempFile::isTempName(n)) << n;
    for (const auto& n : names) {
        if (n.rfind("Before CSV import", 0) == 0) {
            EXPECT_EQ(fs::status(dir / n).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
        }
    }
}

TEST_F(BackupSafety, ARestoreKeepsTheModeAndGoesThroughASymbolicLink) {
    ASSERT_TRUE(dm->saveBackup(backupPath("b.vtb")));
    // Made after the backup, so a correct restore removes it.
    insertRow(-60, "Note", "2024-05-01 10:00:00", 0, "", 0, "after the backup");
    dm.reset();
    // The data file lives elsewhere; the user opens it through a link.
    fs::create_directories(env.path("real"));
    // Moves the real file aside and leaves a symlink at the old path. The real file's mode is set
    // to 0640.
    fs::rename(path, env.path("real/Diary.vtd"));
    fs::create_symlink(env.path("real/Diary.vtd"), path);
    ::chmod(env.path("real/Diary.vtd").c_str(), 0640);
    dm = VTDataManager::initWithFile(path, false);
    ASSERT_TRUE(dm->restoreBackup(backupPath("b.vtb")));
    // The restore must write through the link rather than replace it. The target keeps 0640: owner
    // read/write and group read.
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(fs::status(env.path("real/Diary.vtd")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM RecData WHERE NoteField='after the backup'"), 0);
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM RecData WHERE RecID=-1"), 1);
}

TEST_F(BackupSafety, RestoreRefusesAnythingButAnIntactDataFile) {
    ASSERT_TRUE(dm->saveBackup(backupPath("good.vtb")));
    // Backups are gzip-compressed data files; plain is the good backup unpacked.
    const auto plain = *gzipInflate(*readFileBytes(backupPath("good.vtb")));
    // Compresses content into a backup file and returns its path, so any bytes can be offered to
    // restoreBackup.
    auto pack = [&](const Bytes& content, const char* name) {
        const auto p = backupPath(name);
        EXPECT_TRUE(writeFileAtomically(p, *gzipDeflate(content)));
        return p;
    };
    // A foreign SQLite file, and one with a trigger, made by SQL and packed.
    const auto foreignPath = env.path("foreign.db").string();
    {
        SqlConnection foreign(foreignPath);
        ASSERT_TRUE(foreign.open());
        ASSERT_TRUE(foreign.executeUpdate("CREATE TABLE Other (a)"));
    }
    const auto hostilePath = env.path("hostile.vtd").string();
    ASSERT_TRUE(writeFileAtomically(hostilePath, plain));
    addFromOutside(hostilePath, "CREATE TRIGGER t AFTER INSERT ON RecData BEGIN DELETE FROM Foods; END");

    // Keeps the first half of the good file, cutting it short.
    Bytes truncated(plain.begin(), plain.begin() + static_cast<long>(plain.size() / 2));
    Bytes padded = plain;
    // Adds 64 KiB of zeros after an intact file.
    padded.resize(plain.size() + 65536, 0);
    // 8 MiB of zeros compresses small but unpacks past the 4 MiB cap set below.
    Bytes bomb(8 << 20, 0);
    struct Case {
        const char* name;
        std::string file;
        const char* says;
    };
    // Each case pairs a bad backup with a phrase the error must contain.
    const Case cases[] = {
        {"a foreign SQLite file", pack(*readFileBytes(foreignPath), "foreign.vtb"), "no such table"},
        {"a file with a trigger", pack(*readFileBytes(hostilePath), "hostile.vtb"), "trigger"},
        {"a truncated file", pack(truncated, "cut.vtb"), "cut short"},
        {"a file padded with zeros", pack(padded, "padded.vtb"), "padded"},
        {"a gzip bomb", pack(bomb, "bomb.vtb"), "unpacks to more than"},
    };
    VTDataManager::setMaxRestoreBytes(4 << 20);
    const auto before = sha(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // Each refusal must leave the data file unchanged, keep the connection usable, and say
        // what was wrong.
        EXPECT_FALSE(dm->restoreBackup(c.file, &error));
        EXPECT_TRUE(contains(error, c.says)) << error;
        EXPECT_EQ(sha(path), before);
        EXPECT_TRUE(dm->db().goodConnection());
    }
    // Puts the cap back so the 4 MiB limit does not carry into later tests.
    VTDataManager::setMaxRestoreBytes(0);
    // No unpacked temporary copy may remain after any refusal.
    for (const auto& f : filesIn(env.root()))
        EXPECT_FALSE(TempFile::isTempName(f)) << f;
}

TEST_F(BackupSafety, ABackupFromBeforeTheUpgradeRestoresAndIsUpgraded) {
    const auto old = env.path("old.vtd").string();
    {
        SqlConnection db(old);
        ASSERT_TRUE(db.open());
        // Builds the older layout by hand. It has no modtime or source column, unlike the current
        // one.
        for (const char* sql :
             {"CREATE TABLE RecData (RecID INTEGER PRIMARY KEY, NoteField TEXT, CatID INTEGER, Label TEXT, "
              "RecPos INTEGER, TimeField, Type TEXT, ValueField REAL, AttribArchive INTEGER, AttribDelete "
              "INTEGER, AttribNew INTEGER, AttribPrivate INTEGER, AttribUpdate INTEGER)",
              "CREATE TABLE Meals (RecKey INTEGER PRIMARY KEY, RecID INTEGER, FoodDesc TEXT, Servings REAL)",
              "CREATE TABLE Foods (RecID INTEGER PRIMARY KEY, ParentCat INTEGER, ChildCat INTEGER, FoodDesc "
              "TEXT, AttribDelete INTEGER)",
              "CREATE TABLE Categories (CatName TEXT, CatChanged INTEGER, CatID INTEGER, SortOrder INTEGER)",
              "INSERT INTO RecData (RecID, NoteField, CatID, Label, TimeField, Type, ValueField) VALUES (-1, "
              "'old', 0, 'mg/dL', '2010-03-04 08:15:00', 'Glucose', 120)"})
            ASSERT_TRUE(db.executeUpdate(sql)) << sql;
    }
    ASSERT_TRUE(writeFileAtomically(backupPath("old.vtb"), *gzipDeflate(*readFileBytes(old))));
    std::string error;
    ASSERT_TRUE(dm->restoreBackup(backupPath("old.vtb"), &error)) << error;
    EXPECT_EQ(textQuery("SELECT NoteField FROM RecData"), "old");
    // The query succeeds only if the restore added the newer columns.
    EXPECT_TRUE(dm->db().executeQuery("SELECT modtime, source FROM RecData"));
}

// --- Units
// --------------------------------------------------------------------------------------------------

TEST_F(DataSafety, AUnitSwitchOnAFileThatCannotBeWrittenChangesNoSetting) {
    auto other = VTDataManager::initWithFile(path, false);
    // The lock taken here makes every write from dm fail until it is released.
    ASSERT_TRUE(other->setDataLoadingMode(true)); // another program holds the file
    env.settings().setBool("mgdlUnits", false);   // the chooser has stored the new unit
    const float lowBG = env.settings().getFloat("lowBG");
    // The unit change fails while the file is locked. The stored unit must return to mg/dL, and
    // the low threshold must not be converted.
    EXPECT_FALSE(applyGlucoseUnitChange(dm.get(), env.settings(), false));
    EXPECT_TRUE(env.settings().getBool("mgdlUnits"));
    EXPECT_EQ(env.settings().getFloat("lowBG"), lowBG);
    ASSERT_TRUE(other->setDataLoadingMode(false));
    // Rows -1 and -2 are both still labelled mg/dL.
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM RecData WHERE Label='mg/dL'"), 2);
}

TEST_F(DataSafety, AUnitSwitchThatFailsInTheFilePutsTheSettingBack) {
    // Every update of a record is refused, so converting the weights fails inside the file.
    addFromOutside(path, refuse("UPDATE", "RecData"));
    env.settings().setBool("weightLbUnits", false);
    EXPECT_FALSE(applyWeightUnitChange(dm.get(), env.settings(), false));
    EXPECT_TRUE(env.settings().getBool("weightLbUnits"));
    // Row -3 is still labelled lb, matching the restored setting.
    EXPECT_EQ(intQuery("SELECT COUNT(*) FROM RecData WHERE Label='lb'"), 1);
}

} // namespace
