/*
 * Tests SqlTransaction, a scope guard over SqlConnection: on its own it begins a transaction,
 * commit() ends it once, and leaving the scope uncommitted rolls it back. Inside an already open
 * transaction it joins, and only its own work is undone or kept. A commit that fails rolls back,
 * and a lock held by another connection makes began() false with SQLITE_BUSY.
 */
#include "sql/SqlTransaction.h"

#include "sql/SqlConnection.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

class SqlTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<SqlConnection>(env.path("t.db").string());
        ASSERT_TRUE(db->open());
        ASSERT_TRUE(db->executeUpdate("CREATE TABLE t (v INTEGER)"));
    }
    int rows() { return db->intForQuery("SELECT COUNT(*) FROM t"); }

    test::TestEnvironment env;
    std::unique_ptr<SqlConnection> db;
};

TEST_F(SqlTransactionTest, CommitsOnceAndRollsBackWhatWasNotCommitted) {
    {
        SqlTransaction tx(*db);
        ASSERT_TRUE(tx.began());
        EXPECT_FALSE(tx.joined());
        db->executeUpdate("INSERT INTO t VALUES (1)");
        EXPECT_TRUE(tx.commit());
        EXPECT_FALSE(tx.commit()); // a second commit has nothing left to commit
    }
    {
        SqlTransaction tx(*db);
        db->executeUpdate("INSERT INTO t VALUES (2)");
    } // not committed: gone at the end of the scope
    // Only row 1, which was committed, remains, and no transaction is left open.
    EXPECT_EQ(rows(), 1);
    EXPECT_FALSE(db->inTransaction());
}

TEST_F(SqlTransactionTest, InsideAnOpenTransactionAGuardUndoesOnlyItsOwnWork) {
    ASSERT_TRUE(db->beginTransaction());
    db->executeUpdate("INSERT INTO t VALUES (1)");
    {
        SqlTransaction inner(*db);
        ASSERT_TRUE(inner.began());
        // joined() is true because db already had a transaction open.
        EXPECT_TRUE(inner.joined());
        db->executeUpdate("INSERT INTO t VALUES (2)");
    } // rolled back to its savepoint
    {
        SqlTransaction inner(*db);
        db->executeUpdate("INSERT INTO t VALUES (3)");
        EXPECT_TRUE(inner.commit());
    }
    EXPECT_TRUE(db->inTransaction()); // the outer transaction goes on
    ASSERT_TRUE(db->commit());
    // Row 2 was undone at its savepoint and row 3 kept, so the outer commit stores 1 and 3.
    EXPECT_EQ(db->stringForQuery("SELECT group_concat(v, ',') FROM t"), "1,3");
}

TEST_F(SqlTransactionTest, ACommitThatFailsRollsBackAndSaysSo) {
    // A deferred foreign key is checked at commit: the commit fails, and nothing stays.
    ASSERT_TRUE(db->executeUpdate("PRAGMA foreign_keys=ON"));
    ASSERT_TRUE(db->executeUpdate("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
    ASSERT_TRUE(db->executeUpdate(
        "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
    {
        SqlTransaction tx(*db);
        ASSERT_TRUE(db->executeUpdate("INSERT INTO child VALUES (42)"));
        // Row 42 has no parent, so the deferred check fails at commit and the guard rolls the
        // insert back.
        EXPECT_FALSE(tx.commit());
    }
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(db->intForQuery("SELECT COUNT(*) FROM child"), 0);
}

TEST_F(SqlTransactionTest, ALockHeldByAnotherConnectionIsWaitedForThenReported) {
    SqlConnection other(env.path("t.db").string());
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(other.beginTransaction());
    // The guard waits up to 50 ms for the other connection's lock, then gives up.
    db->setBusyTimeoutMs(50);
    {
        SqlTransaction tx(*db);
        EXPECT_FALSE(tx.began());
        EXPECT_EQ(db->lastErrorCode(), SQLITE_BUSY);
    }
    ASSERT_TRUE(other.commit());
    // After the other connection commits, a new guard begins normally.
    SqlTransaction tx(*db);
    EXPECT_TRUE(tx.began());
}

} // namespace
