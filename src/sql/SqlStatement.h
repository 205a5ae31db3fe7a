#pragma once

#include <sqlite3.h>
#include <string>

namespace vantrel {

// One prepared statement with its SQL text and use count. Finalized when closed or destroyed.
class SqlStatement {
public:
    SqlStatement(sqlite3_stmt* stmt, std::string sql)
        : m_stmt(stmt)
        , m_sql(std::move(sql)) {}
    ~SqlStatement() { close(); }
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    sqlite3_stmt* statement() const { return m_stmt; }
    const std::string& query() const { return m_sql; }
    long useCount() const { return m_useCount; }
    void incrementUseCount() { ++m_useCount; }

    // Finalizes the statement; gives SQLite's result code (that of the last failed step, if any).
    int close();
    int reset() { return m_stmt ? sqlite3_reset(m_stmt) : SQLITE_OK; }

private:
    sqlite3_stmt* m_stmt;
    std::string m_sql;
    long m_useCount = 0;
};

} // namespace vantrel
