#include "SqlTransaction.h"

#include "SqlConnection.h"
#include "platform/Log.h"

namespace vantrel {

SqlTransaction::SqlTransaction(SqlConnection& db)
    : m_db(db) {
    if (m_db.inTransaction()) {
        const std::string name = "vantrel_" + std::to_string(m_db.nextSavepointNumber());
        m_active = m_db.executeUpdate("SAVEPOINT " + name);
        if (m_active) m_savepoint = name;
    } else {
        m_active = m_db.beginTransaction();
    }
}

SqlTransaction::~SqlTransaction() {
    try {
        rollback();
    } catch (...) {
        // A destructor must not throw; the rollback has logged what went wrong.
    }
}

bool SqlTransaction::commit() {
    if (!m_active) return false;
    const bool ok = joined() ? m_db.executeUpdate("RELEASE " + m_savepoint) : m_db.commit();
    if (!ok) {
        Log::errorf("Could not commit ({}): rolling back", m_db.lastErrorMessage());
        rollback();
        return false;
    }
    m_active = false;
    return true;
}

void SqlTransaction::rollback() {
    if (!m_active) return;
    m_active = false;
    if (joined()) {
        // ROLLBACK TO keeps the savepoint open; RELEASE then removes it, leaving the outer transaction.
        if (!m_db.executeUpdate("ROLLBACK TO " + m_savepoint) ||
            !m_db.executeUpdate("RELEASE " + m_savepoint))
            Log::errorf("Could not roll back to {}: {}", m_savepoint, m_db.lastErrorMessage());
    } else if (!m_db.rollback()) {
        Log::errorf("Could not roll back: {}", m_db.lastErrorMessage());
    }
}

} // namespace vantrel
