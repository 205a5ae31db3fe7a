#pragma once

#include <string>

namespace vantrel {

class SqlConnection;

// All or nothing for one operation. The constructor begins an exclusive transaction, or, when one is
// open already (the data manager's data-loading mode), a savepoint inside it, so that the operation can
// still be undone on its own. The destructor rolls back whatever was not committed and never throws.
//
//     SqlTransaction tx(db);
//     if (!tx.began()) return false;          // busy, read-only, closed: nothing was written
//     if (!db.executeUpdate(...)) return false; // rolled back here
//     return tx.commit();
class SqlTransaction {
public:
    explicit SqlTransaction(SqlConnection& db);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    bool began() const { return m_active; }
    // True when the transaction (or its savepoint) ended with everything written; a commit that fails
    // rolls back and gives false.
    bool commit();
    void rollback();
    // True when this guard joined a transaction that was already open.
    bool joined() const { return !m_savepoint.empty(); }

private:
    SqlConnection& m_db;
    std::string m_savepoint; // empty when this guard owns the whole transaction
    bool m_active = false;
};

} // namespace vantrel
