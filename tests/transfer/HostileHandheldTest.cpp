/*
 * Runs a full merge against a handheld file first altered by raw SQL: hostile triggers, a view,
 * another schema, dropped tables, huge texts, broken meal lines, out-of-range times and WAL mode.
 * Every case must end with the temporary handheld copy removed and the computer's file passing
 * SQLite's integrity check. Then either the merge throws a named failure and the computer's file
 * is byte for byte as before, or it finishes with "Done." and the computer's records are kept and
 * copied to the handheld. A final test feeds a handheld file that is not a database at all.
 */
#include "SyncTestSupport.h"
#include "platform/NamedFailure.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

enum class Outcome { Completes, FailsUnchanged };

struct HostileCase {
    const char* name;
    std::string sql; // run on the handheld's file before the sync
    Outcome outcome;
};

// Paired cases differ in one detail. BrokenMealLines adds a line with ±1e308 that its sibling
// lacks, and ReadingWithoutLabel has a NULL label where TimesOutOfRangeAndUnknownTypes has
// 'mg/dL', which flips the outcome.
const std::vector<HostileCase> kHostileCases = {
    {"TriggerEmptiesItsOwnTable",
     "CREATE TRIGGER wipe AFTER INSERT ON RecData BEGIN DELETE FROM RecData; END", Outcome::FailsUnchanged},
    {"TriggerRefusesWrites",
     "CREATE TRIGGER refuse BEFORE UPDATE ON RecData BEGIN SELECT RAISE(ABORT, 'no'); END;"
     "CREATE TRIGGER refuse2 BEFORE INSERT ON RecData BEGIN SELECT RAISE(ABORT, 'no'); END",
     Outcome::FailsUnchanged},
    {"RecordsAreAView", "ALTER TABLE RecData RENAME TO Real; CREATE VIEW RecData AS SELECT * FROM Real",
     Outcome::FailsUnchanged},
    {"OtherSchema",
     "DROP TABLE RecData; CREATE TABLE RecData (RecID INTEGER PRIMARY KEY, Type TEXT, Junk BLOB)",
     Outcome::FailsUnchanged},
    {"NoTablesAtAll", "DROP TABLE RecData; DROP TABLE Foods; DROP TABLE Meals; DROP TABLE Categories",
     Outcome::FailsUnchanged},
    {"HugeTexts",
     "INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField, source, "
     "modtime) "
     "VALUES (9, hex(randomblob(4000000)), 1, hex(randomblob(1000)), 0, julianday('2024-05-01 07:00:00'), "
     "'Exercise', 30, 'BIG', '2024-05-01');"
     "INSERT INTO Foods (RecID, FoodDesc, ServingDesc, ParentCat, ChildCat, source) "
     "VALUES (9, hex(randomblob(1000000)), 'x', -1, 0, 'BIGF')",
     Outcome::Completes},
    {"BrokenMealLines",
     "INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField, source) "
     "VALUES (9, '', 1, 'Carbs', 0, julianday('2024-05-01 07:00:00'), 'Food', 'abc', 'MEAL');"
     "INSERT INTO Meals (RecID, RecKey, FoodDesc, ServingDesc, Carbs, Servings) VALUES "
     "(9, 1, NULL, NULL, 'lots', 1e308), (9, 2, 'x', 'y', -1e308, 1e308), (12345, 3, 'orphan', '', 1, 1)",
     Outcome::FailsUnchanged}, // a meal whose total is not a number cannot be stored here
    {"MealLinesOfNoRecordAndTextNumbers",
     "INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField, source) "
     "VALUES (9, '', 1, 'Carbs', 0, julianday('2024-05-01 07:00:00'), 'Food', 'abc', 'MEAL');"
     "INSERT INTO Meals (RecID, RecKey, FoodDesc, ServingDesc, Carbs, Servings) VALUES "
     "(9, 1, NULL, NULL, 'lots', 2), (12345, 3, 'orphan', '', 1, 1)",
     Outcome::Completes},
    {"ReadingWithoutLabel",
     "INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField, source) "
     "VALUES "
     "(9, NULL, 999, NULL, 0, 1e308, 'Glucose', 1, 'T1'), (10, '', 1, 'x', 0, NULL, 'Weird', 1, 'T2'), "
     "(11, '', 1, 'mg/dL', 0, -1e308, 'Glucose', 100, NULL)",
     Outcome::FailsUnchanged}, // a reading without label cannot be stored here
    {"TimesOutOfRangeAndUnknownTypes",
     "INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField, source) "
     "VALUES "
     "(9, NULL, 999, 'mg/dL', 0, 1e308, 'Glucose', 1, 'T1'), (10, '', 1, 'x', 0, NULL, 'Weird', 1, 'T2'), "
     "(11, '', 1, 'mg/dL', 0, -1e308, 'Glucose', 100, NULL)",
     Outcome::Completes},
    {"WriteAheadLogMode", "PRAGMA journal_mode=WAL", Outcome::Completes},
};

// Named in test output by the case's name, not its bytes.
void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileHandheld : public SyncTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileHandheld, EndsCleanly) {
    const HostileCase& c = GetParam();
    // One computer record has an identity and one has none yet; the handheld holds one record of
    // its own.
    insert(pcPath, {.recID = -1, .source = "A", .modtime = "2024-05-01"});
    insert(pcPath, {.recID = -2, .time = "09:00:00", .modtime = "2024-05-01", .note = "no identity yet"});
    insert(hhPath, {.recID = 5, .time = "10:00:00", .source = "H", .modtime = "2024-05-01"});
    {
        SqlConnection db(hhPath);
        ASSERT_TRUE(db.open());
        // sqlite3_exec runs every statement in a ;-separated script. The scope closes the
        // connection before the sync opens the file.
        ASSERT_EQ(sqlite3_exec(db.sqliteHandle(), c.sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << db.lastErrorMessage();
    }
    // The computer's file is closed while its bytes are read, then reopened for the merge.
    pc.reset();
    const auto before = readBytes(pcPath);
    pc = VTDataManager::initWithFile(pcPath, false);
    auto peer = makePeer();
    bool failed = false;
    // Only a named failure counts as a clean stop; any other exception fails the test.
    try {
        merge(peer);
    } catch (const NamedFailure& f) {
        failed = true;
        EXPECT_FALSE(f.name.empty());
    }
    // The temporary copy must be gone whether the merge failed or finished.
    EXPECT_FALSE(std::filesystem::exists(env.path("hh.tmp")));
    pc.reset();
    SqlConnection db(pcPath);
    ASSERT_TRUE(db.open());
    EXPECT_EQ(db.stringForQuery("PRAGMA integrity_check"), "ok");
    if (c.outcome == Outcome::FailsUnchanged) {
        EXPECT_TRUE(failed);
        // Closes the connection before reading the bytes back.
        db.close();
        EXPECT_EQ(readBytes(pcPath), before);
    } else {
        EXPECT_FALSE(failed);
        EXPECT_EQ(peer.lines.back(), "Done.");
        // The computer's own records are all still there, and the handheld got them.
        EXPECT_EQ(db.intForQuery("SELECT COUNT(*) FROM RecData WHERE RecID IN (-1, -2)"), 2);
        SqlConnection hh(hhPath);
        ASSERT_TRUE(hh.open());
        // The computer record with identity A reached the handheld.
        EXPECT_EQ(hh.intForQuery("SELECT COUNT(*) FROM RecData WHERE source='A'"), 1);
    }
}

// Tests are named after each case's name field.
INSTANTIATE_TEST_SUITE_P(Files, HostileHandheld, ::testing::ValuesIn(kHostileCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Overwrites the handheld file with an HTML error page; the merge must throw a named failure and
// leave the computer's file byte for byte unchanged.
TEST_F(SyncTest, AHandheldFileThatIsNoDataFileEndsTheSync) {
    {
        std::ofstream out(hhPath, std::ios::binary | std::ios::trunc);
        out << "<html><body>502 Bad Gateway</body></html>";
    }
    pc.reset();
    const auto before = readBytes(pcPath);
    pc = VTDataManager::initWithFile(pcPath, false);
    auto peer = makePeer();
    EXPECT_THROW(merge(peer), NamedFailure);
    pc.reset();
    EXPECT_EQ(readBytes(pcPath), before);
}

} // namespace
