#pragma once

#include "SqlArg.h"
#include "SqlResultSet.h"
#include "SqlStatement.h"

#include <map>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>

namespace vantrel {

// One connection to one SQLite file. A connection runs one statement at a time: while a result set is
// open, another statement is refused (not waited for). Busy answers from other connections are waited
// out in 20-microsecond steps up to busyRetryTimeout retries (0 = no limit).
// Result sets must be closed (or destroyed) before their connection is.
class SqlConnection {
public:
    explicit SqlConnection(std::string path);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    static std::unique_ptr<SqlConnection> databaseWithPath(const std::string& path);

    // Opens (creating when missing, unless told not to) in SQLite's defensive configuration: files may come
    // from elsewhere.
    bool open(bool createIfMissing = true);
    bool close();
    bool isOpen() const { return m_db != nullptr; }
    const std::string& databasePath() const { return m_path; }

    std::unique_ptr<SqlResultSet> executeQueryWithArgs(const std::string& sql, const SqlArgs& args);
    bool executeUpdateWithArgs(const std::string& sql, const SqlArgs& args);
    template <class... A> std::unique_ptr<SqlResultSet> executeQuery(const std::string& sql, A&&... a) {
        return executeQueryWithArgs(sql, SqlArgs{SqlArg(std::forward<A>(a))...});
    }
    template <class... A> bool executeUpdate(const std::string& sql, A&&... a) {
        return executeUpdateWithArgs(sql, SqlArgs{SqlArg(std::forward<A>(a))...});
    }

    // First column of the first row; 0, false or none when there is no row or the query fails.
    std::optional<std::string> stringForQuery(const std::string& sql, const SqlArgs& args = {});
    int intForQuery(const std::string& sql, const SqlArgs& args = {});
    std::int64_t longForQuery(const std::string& sql, const SqlArgs& args = {});
    bool boolForQuery(const std::string& sql, const SqlArgs& args = {});
    double doubleForQuery(const std::string& sql, const SqlArgs& args = {});
    std::optional<SqlBytes> dataForQuery(const std::string& sql, const SqlArgs& args = {});

    bool beginTransaction();         // exclusive; does nothing (true) when one is open already
    bool beginDeferredTransaction(); // same rule
    bool commit();
    bool rollback();

    int lastErrorCode() const;
    std::string lastErrorMessage() const;
    bool hadError() const { return lastErrorCode() != SQLITE_OK; }
    std::int64_t lastInsertRowId() const;
    bool goodConnection();

    // The flag refuses a second statement; inUse() also reports an open transaction.
    bool inUse() const { return m_inUse || m_inTransaction; }
    void setInUse(bool inUse) { m_inUse = inUse; }
    // A transaction begun through this object is still open (SQLite may have ended it on an I/O error).
    bool inTransaction() const;
    int nextSavepointNumber() { return ++m_savepoints; }

    int busyRetryTimeout() const { return m_busyRetryTimeout; }
    void setBusyRetryTimeout(int retries) { m_busyRetryTimeout = retries; }
    // Lets SQLite wait up to `ms` for another program's lock before a statement answers "busy"; a busy
    // answer after that wait is final.
    void setBusyTimeoutMs(int ms);
    bool logsErrors() const { return m_logsErrors; }
    void setLogsErrors(bool v) { m_logsErrors = v; }
    bool traceExecution() const { return m_traceExecution; }
    void setTraceExecution(bool v) { m_traceExecution = v; }
    bool crashOnErrors() const { return m_crashOnErrors; }
    void setCrashOnErrors(bool v) { m_crashOnErrors = v; }
    bool shouldCacheStatements() const { return m_shouldCacheStatements; }
    void setShouldCacheStatements(bool v);

    static std::string sqliteLibVersion();
    bool rekey(const std::string&) { return false; } // no encryption
    bool setKey(const std::string&) { return false; }

    sqlite3* sqliteHandle() const { return m_db; }
    std::string description() const;

private:
    friend class SqlResultSet;

    std::shared_ptr<SqlStatement> prepare(const std::string& sql, const char* operation);
    bool bindArgs(sqlite3_stmt* stmt, const SqlArgs& args);
    // Counts a busy answer; false once the retry limit is exceeded (logged).
    bool waitAfterBusy(int& retries, const char* operation, int line);
    void dropCachedStatements();
    void failed(); // crashOnErrors
    std::unique_ptr<SqlResultSet> scalarQuery(const std::string& sql, const SqlArgs& args);

    std::string m_path;
    sqlite3* m_db = nullptr;
    bool m_inUse = false;
    bool m_inTransaction = false;
    int m_savepoints = 0;
    int m_busyTimeoutMs = 0;
    int m_busyRetryTimeout = 0;
    bool m_logsErrors = false;
    bool m_traceExecution = false;
    bool m_crashOnErrors = false;
    bool m_shouldCacheStatements = false;
    std::map<std::string, std::shared_ptr<SqlStatement>> m_cachedStatements;
};

} // namespace vantrel
