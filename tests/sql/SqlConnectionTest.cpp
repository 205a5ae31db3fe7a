/*
 * Exercises SqlConnection against a real SQLite file made for each test. It covers how each C++
 * argument kind is bound and stored, the Julian-day encoding of Date, the rule that one open
 * result set blocks other statements, busy retries against a second connection, transaction marks,
 * the scalar helpers and result-set column access. The fixture creates table t with an integer key
 * and an untyped column v, so typeof(v) shows exactly how each argument was bound. Many tests
 * capture the log and check the message the connection writes when it refuses or fails a
 * statement.
 */
#include "sql/SqlConnection.h"

#include "platform/Log.h"
#include "sql/JulianDay.h"
#include "support/TestEnvironment.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

using namespace vantrel;

namespace {

class SqlConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<SqlConnection>(env.path("t.db").string());
        ASSERT_TRUE(db->open());
        // Column v has no declared type, so SQLite keeps each value in the storage class it was
        // bound with instead of converting it.
        ASSERT_TRUE(db->executeUpdate("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
    }

    // Returns SQLite's storage-class name for row id, or an empty string when no row matches, so a
    // missing row fails the comparison instead of throwing.
    std::string typeOf(int id) {
        return db->stringForQuery("SELECT typeof(v) FROM t WHERE id=?", {id}).value_or("");
    }

    test::TestEnvironment env;
    std::unique_ptr<SqlConnection> db;
};

TEST_F(SqlConnectionTest, BindsEachArgumentKindAsItsSqliteType) {
    struct Case {
        const char* name;
        SqlArg arg;
        const char* type;
        const char* text; // the stored value as text
    };
    // Each case goes in under its own id, so one failing kind cannot mask another; the date case
    // is 946728000 s / 86400 = 10957.5 days after the epoch's 2440587.5, giving 2451545.0.
    const Case cases[] = {
        {"bytes", SqlArg(SqlBytes{1, 2, 3}), "blob", "\x01\x02\x03"},
        {"empty bytes", SqlArg(SqlBytes{}), "blob", ""},
        {"date", SqlArg(Date{946728000.0}), "real", "2451545.0"},
        {"bool true", SqlArg(true), "integer", "1"},
        {"bool false", SqlArg(false), "integer", "0"},
        {"char", SqlArg('x'), "integer", "1"},
        {"int32", SqlArg(std::int32_t(-7)), "integer", "-7"},
        {"int64", SqlArg(std::int64_t(1) << 40), "integer", "1099511627776"},
        {"float", SqlArg(1.5f), "real", "1.5"},
        {"double", SqlArg(2.25), "real", "2.25"},
        {"int16 by its text", SqlArg(std::int16_t(12)), "text", "12"},
        {"text", SqlArg("it's"), "text", "it's"},
        {"std::string", SqlArg(std::string("x\"y")), "text", "x\"y"},
        {"null pointer", SqlArg(nullptr), "null", ""},
        {"empty optional", SqlArg(std::optional<int>{}), "null", ""},
        {"optional value", SqlArg(std::optional<int>{5}), "integer", "5"},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        // Key and value are bound together as positional arguments, and ASSERT stops the loop at
        // the first insert that fails.
        ASSERT_TRUE(db->executeUpdateWithArgs("INSERT INTO t (id, v) VALUES (?, ?)", {id, c.arg}));
        EXPECT_EQ(typeOf(id), c.type);
        // NULL reads back as no string, which value_or turns into the empty text the null cases
        // expect.
        EXPECT_EQ(db->stringForQuery("SELECT v FROM t WHERE id=?", {id}).value_or(""), c.text);
    }
}

TEST_F(SqlConnectionTest, JulianDayEncodingRoundTrips) {
    // 2440587.5 is the Julian day at the Unix epoch; adding 946728000 / 86400 = 10957.5 days gives
    // the 2451545.0 expected next.
    EXPECT_DOUBLE_EQ(julianDayFromDate(Date{0}), 2440587.5);
    EXPECT_DOUBLE_EQ(julianDayFromDate(Date{946728000.0}), 2451545.0); // 2000-01-01 12:00 UTC
    ASSERT_TRUE(db->executeUpdate("INSERT INTO t (id, v) VALUES (1, ?)", Date{946728000.0}));
    auto rs = db->executeQuery("SELECT v, datetime(v) AS iso FROM t");
    ASSERT_TRUE(rs && rs->next());
    // Exact equality: converting the day number back must give the stored seconds bit for bit, not
    // approximately.
    EXPECT_EQ(rs->dateForColumn("v")->secondsSince1970, 946728000.0);
    EXPECT_EQ(rs->stringForColumn("ISO"), "2000-01-01 12:00:00"); // SQLite's date functions apply directly
    rs->close();
    // Times with seconds and milliseconds come back as stored, though the day number cannot hold
    // them exactly.
    for (double t : {1300000215.0, 1765543815.123, -86399.5, 4102444799.0}) {
        db->executeUpdate("DELETE FROM t");
        db->executeUpdate("INSERT INTO t (id, v) VALUES (1, ?)", Date{t});
        auto r = db->executeQuery("SELECT v FROM t");
        ASSERT_TRUE(r && r->next());
        // std::fixed prints the whole value on failure, where default formatting would round away
        // the milliseconds.
        EXPECT_EQ(r->dateForColumnIndex(0)->secondsSince1970, t) << std::fixed << t;
    }
}

TEST_F(SqlConnectionTest, RefusesASecondStatementWhileAResultSetIsOpen) {
    // Two rows, so the result set opened below still has rows left to read.
    db->executeUpdate("INSERT INTO t (v) VALUES (1), (2)");
    LogCapture log;
    auto rs = db->executeQuery("SELECT v FROM t");
    ASSERT_TRUE(rs);
    EXPECT_TRUE(db->inUse());
    // A write and a second query are both refused while the result set is open, and the refusal is
    // logged.
    EXPECT_FALSE(db->executeUpdate("INSERT INTO t (v) VALUES (3)"));
    EXPECT_EQ(db->executeQuery("SELECT 1"), nullptr);
    EXPECT_TRUE(log.contains("is currently in use."));
    // Reading to the end closes the result set and frees the connection.
    while (rs->next()) {
    }
    EXPECT_FALSE(db->inUse());
    EXPECT_TRUE(db->executeUpdate("INSERT INTO t (v) VALUES (3)"));
    // Rows 1 and 2 plus the now-accepted 3 make three.
    EXPECT_EQ(db->intForQuery("SELECT COUNT(*) FROM t"), 3);
}

TEST_F(SqlConnectionTest, CloseWithAnOpenResultSetGivesUpInsteadOfWaitingForever) {
    db->setBusyRetryTimeout(0); // no limit: waiting for our own statement would never end
    // Only the first of two rows is read, so the statement stays active and keeps the database
    // busy.
    auto rs = db->executeQuery("SELECT 1 UNION ALL SELECT 2");
    ASSERT_TRUE(rs && rs->next());
    LogCapture log;
    // close() reports failure and logs instead of retrying, and the connection stays open.
    EXPECT_FALSE(db->close());
    EXPECT_TRUE(log.contains("Database busy, unable to close"));
    EXPECT_TRUE(db->isOpen());
    rs->close();
    EXPECT_TRUE(db->close());
    EXPECT_FALSE(db->isOpen());
}

TEST_F(SqlConnectionTest, DestroyingAResultSetFreesTheConnection) {
    {
        // Letting the result set go out of scope unread must free the connection just as reading
        // to the end does.
        auto rs = db->executeQuery("SELECT 1");
        ASSERT_TRUE(rs);
    }
    EXPECT_FALSE(db->inUse());
}

TEST_F(SqlConnectionTest, TooFewArgumentsIsABindCountError) {
    LogCapture log;
    // Two placeholders and one argument: nothing runs and the query returns null.
    EXPECT_EQ(db->executeQuery("SELECT * FROM t WHERE id=? AND v=?", 1), nullptr);
    EXPECT_TRUE(log.contains("Error: the bind count is not correct for the # of variables (executeQuery)"));
    EXPECT_FALSE(db->executeUpdate("INSERT INTO t (id, v) VALUES (?, ?)", 1));
    EXPECT_TRUE(
        log.contains("the bind count is not correct for the # of variables (INSERT INTO t (id, v) VALUES "
                     "(?, ?)) (executeUpdate)"));
    // The failed bind leaves no statement holding the connection and inserts no row.
    EXPECT_FALSE(db->inUse());
    EXPECT_EQ(db->intForQuery("SELECT COUNT(*) FROM t"), 0);
    // Extra arguments beyond the parameters are not an error.
    EXPECT_TRUE(db->executeUpdate("INSERT INTO t (id, v) VALUES (?, ?)", 1, 2, 3));
}

TEST_F(SqlConnectionTest, TransactionMarks) {
    EXPECT_FALSE(db->inTransaction());
    EXPECT_TRUE(db->beginTransaction());
    EXPECT_TRUE(db->inTransaction());
    EXPECT_TRUE(db->inUse());            // an open transaction counts as in use
    EXPECT_TRUE(db->beginTransaction()); // nested begin does nothing
    EXPECT_TRUE(db->executeUpdate("INSERT INTO t (v) VALUES (1)"));
    // Rolling back discards the insert made inside the transaction, so the count below is 0.
    EXPECT_TRUE(db->rollback());
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(db->intForQuery("SELECT COUNT(*) FROM t"), 0);

    EXPECT_TRUE(db->beginDeferredTransaction());
    EXPECT_TRUE(db->executeUpdate("INSERT INTO t (v) VALUES (1)"));
    EXPECT_TRUE(db->commit());
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(db->intForQuery("SELECT COUNT(*) FROM t"), 1);

    // A commit without a transaction fails and changes no mark.
    EXPECT_FALSE(db->commit());
    EXPECT_FALSE(db->inTransaction());
    // hadError reports the failed commit even though the transaction mark was already clear.
    EXPECT_TRUE(db->hadError());
}

TEST_F(SqlConnectionTest, BusyRetriesGiveUpAfterTheLimit) {
    // A second connection to the same file writes inside an exclusive transaction, so it holds the
    // write lock until its commit.
    SqlConnection other(env.path("t.db").string());
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(other.beginTransaction()); // exclusive: holds the write lock
    ASSERT_TRUE(other.executeUpdate("INSERT INTO t (v) VALUES (1)"));

    // With a limit of 50, db's retries stop and the insert fails instead of waiting for the other
    // connection.
    db->setBusyRetryTimeout(50);
    LogCapture log;
    EXPECT_FALSE(db->executeUpdate("INSERT INTO t (v) VALUES (2)"));
    EXPECT_TRUE(log.contains("Database busy"));
    EXPECT_FALSE(db->inUse());
    {
        auto rs = db->executeQuery("SELECT COUNT(*) FROM t"); // readers are locked out too
        ASSERT_TRUE(rs);
        // The statement opens, the lock shows up when stepping, and next() returns false.
        EXPECT_FALSE(rs->next());
    }
    EXPECT_FALSE(db->inUse());

    ASSERT_TRUE(other.commit());
    // Once the other connection commits, the same insert succeeds: its row plus this one make 2.
    EXPECT_TRUE(db->executeUpdate("INSERT INTO t (v) VALUES (2)"));
    EXPECT_EQ(db->intForQuery("SELECT COUNT(*) FROM t"), 2);
}

TEST_F(SqlConnectionTest, ScalarHelpersGiveZeroOrNoneWithoutARow) {
    // Table t is empty, so each helper returns its default of 0, false or no value.
    EXPECT_EQ(db->intForQuery("SELECT v FROM t"), 0);
    EXPECT_EQ(db->longForQuery("SELECT v FROM t"), 0);
    EXPECT_FALSE(db->boolForQuery("SELECT v FROM t"));
    EXPECT_EQ(db->doubleForQuery("SELECT v FROM t"), 0.0);
    EXPECT_EQ(db->stringForQuery("SELECT v FROM t"), std::nullopt);
    EXPECT_EQ(db->dataForQuery("SELECT v FROM t"), std::nullopt);
    // A statement that fails to prepare gives the same 0 and leaves the error for hadError.
    EXPECT_EQ(db->intForQuery("SELECT nonsense FROM nowhere"), 0);
    EXPECT_TRUE(db->hadError());
    EXPECT_FALSE(db->inUse());

    // 5000000000 does not fit in 32 bits, so it is bound as int64 and read back with longForQuery.
    db->executeUpdate("INSERT INTO t (v) VALUES (?)", std::int64_t(5000000000));
    EXPECT_EQ(db->longForQuery("SELECT v FROM t"), 5000000000);
    EXPECT_TRUE(db->boolForQuery("SELECT v FROM t"));
    EXPECT_EQ(db->stringForQuery("SELECT v FROM t"), "5000000000");
    EXPECT_FALSE(db->inUse()); // the result set is closed before the helper returns
}

TEST_F(SqlConnectionTest, ReadsColumnsByCaseInsensitiveNameAndWarnsOnMissingOnes) {
    db->executeUpdate("INSERT INTO t (id, v) VALUES (4, NULL)");
    // Mixed-case aliases check that column lookup ignores case.
    auto rs = db->executeQuery("SELECT id AS RecID, v AS Note FROM t");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->intForColumn("recid"), 4);
    EXPECT_EQ(rs->intForColumn("RECID"), 4);
    EXPECT_EQ(rs->stringForColumn("note"), std::nullopt); // NULL
    EXPECT_EQ(rs->dataForColumn("note"), std::nullopt);
    LogCapture log;
    // An unknown column gives 0 or no value and logs a warning naming the column.
    EXPECT_EQ(rs->intForColumn("Missing"), 0);
    EXPECT_EQ(rs->stringForColumn("Missing"), std::nullopt);
    EXPECT_TRUE(log.contains("Warning: I could not find the column named 'Missing'."));
}

TEST_F(SqlConnectionTest, CopyColumnsIntoObjectSkipsNulls) {
    db->executeUpdate("INSERT INTO t (id, v) VALUES (1, NULL)");
    auto rs = db->executeQuery("SELECT id, v, 'x' AS w FROM t");
    ASSERT_TRUE(rs && rs->next());
    std::map<std::string, std::string> object;
    rs->copyColumnsIntoObject([&](const std::string& k, const std::string& v) { object[k] = v; });
    // Only id and w arrive, because v is NULL, and values arrive as text, so id is "1".
    EXPECT_EQ(object, (std::map<std::string, std::string>{{"id", "1"}, {"w", "x"}}));
}

TEST_F(SqlConnectionTest, CachedStatementsAreReusedAndRebound) {
    db->setShouldCacheStatements(true);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(db->executeUpdate("INSERT INTO t (v) VALUES (?)", i));
    // The inserts bound 0, 1 and 2, summing to 3, showing each reuse of the cached statement took
    // its own argument.
    EXPECT_EQ(db->intForQuery("SELECT SUM(v) FROM t"), 3);
    for (int i = 0; i < 2; ++i) {
        auto rs = db->executeQuery("SELECT v FROM t WHERE v=?", 2);
        ASSERT_TRUE(rs && rs->next());
        EXPECT_EQ(rs->intForColumnIndex(0), 2);
    }
    // Close still succeeds after statements were cached and reused.
    EXPECT_TRUE(db->close());
}

TEST_F(SqlConnectionTest, TraceLogsStatementsAndArguments) {
    db->setTraceExecution(true);
    LogCapture log;
    db->executeUpdate("INSERT INTO t (v) VALUES (?)", "hello");
    EXPECT_TRUE(log.contains("executeUpdate: INSERT INTO t (v) VALUES (?)"));
    EXPECT_TRUE(log.contains("obj: hello"));
}

TEST_F(SqlConnectionTest, GoodConnectionAndVersion) {
    EXPECT_TRUE(db->goodConnection());
    // sqliteLibVersion is static and needs no connection.
    EXPECT_FALSE(SqlConnection::sqliteLibVersion().empty());
    EXPECT_FALSE(db->setKey("k"));
    db->close();
    // After close, goodConnection is false and updates are refused without marking the connection
    // in use.
    EXPECT_FALSE(db->goodConnection());
    EXPECT_FALSE(db->executeUpdate("INSERT INTO t (v) VALUES (1)"));
    EXPECT_FALSE(db->inUse());
}

TEST(SqlConnectionOpen, ANonDatabaseFileFailsAtTheFirstStatement) {
    test::TestEnvironment env;
    const auto path = env.path("junk.vtd");
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fputs("this is not a database, just text......", f);
        std::fclose(f);
    }
    SqlConnection db(path.string());
    ASSERT_TRUE(db.open()); // SQLite opens lazily
    // The first statement reads the file and fails, and the SQLite error code is kept for
    // lastErrorCode.
    EXPECT_EQ(db.executeQuery("SELECT * FROM RecData"), nullptr);
    EXPECT_EQ(db.lastErrorCode(), SQLITE_NOTADB);
}

TEST(SqlConnectionOpen, DefensiveModeRefusesWritableSchema) {
    test::TestEnvironment env;
    SqlConnection db(env.path("d.db").string());
    ASSERT_TRUE(db.open());
    db.executeUpdate("CREATE TABLE x (a)");
    db.executeUpdate("PRAGMA writable_schema=ON");
    // Even with writable_schema on, the write to sqlite_master is refused.
    EXPECT_FALSE(db.executeUpdate("UPDATE sqlite_master SET sql='CREATE TABLE x (b)' WHERE name='x'"));
}

TEST(SqlConnectionOpen, AFolderThatDoesNotExistCannotBeOpened) {
    test::TestEnvironment env;
    LogCapture log;
    SqlConnection db(env.path("missing/dir/d.db").string());
    // No file can be created in a missing folder, so open() fails and logs that prefix.
    EXPECT_FALSE(db.open());
    EXPECT_TRUE(log.contains("error opening!: "));
}

} // namespace

namespace {

// holder's exclusive transaction blocks waiter's insert; a thread commits after 50 ms, and the
// unlimited waiter must keep retrying until then and succeed.
TEST(SqlConnectionBusy, WithoutALimitAWriterWaitsUntilTheLockIsReleased) {
    test::TestEnvironment env;
    const auto path = env.path("w.db").string();
    SqlConnection holder(path);
    ASSERT_TRUE(holder.open());
    ASSERT_TRUE(holder.executeUpdate("CREATE TABLE t (v)"));
    ASSERT_TRUE(holder.beginTransaction());
    SqlConnection waiter(path);
    ASSERT_TRUE(waiter.open());
    waiter.setBusyRetryTimeout(0); // no limit
    // The commit runs on another thread because the main thread is blocked in executeUpdate until
    // the lock is freed.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        holder.commit();
    });
    EXPECT_TRUE(waiter.executeUpdate("INSERT INTO t VALUES (1)"));
    // Joining before the count makes sure holder's commit has finished.
    release.join();
    EXPECT_EQ(waiter.intForQuery("SELECT COUNT(*) FROM t"), 1);
}

} // namespace
