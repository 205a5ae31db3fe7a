/*
 * Wraps one SQLite handle. open applies a defensive configuration, prepare compiles a statement or
 * reuses a cached one, and bindArgs binds SqlArgs by their kind. executeQueryWithArgs and
 * executeUpdateWithArgs run these under the m_inUse flag, so only one statement runs at a time. A
 * busy answer is retried through waitAfterBusy unless SQLite's own busy timeout is set.
 * Transactions are tracked by m_inTransaction, checked against SQLite's autocommit state, and the
 * scalar helpers read column 0 of the first row.
 */
#include "SqlConnection.h"

#include "platform/Log.h"

#include <cstdlib>
#include <unistd.h>

namespace vantrel {

namespace {
// The pause between busy retries, used by close and waitAfterBusy.
constexpr useconds_t kBusySleepMicroseconds = 20;
}

SqlConnection::SqlConnection(std::string path)
    : m_path(std::move(path)) {}

SqlConnection::~SqlConnection() {
    close();
    // A connection that stayed busy on close must not leak its handle when the object goes away.
    if (m_db) {
        // sqlite3_close_v2 defers the real close until outstanding statements are finalized, so it
        // can release a handle that sqlite3_close refused.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

std::unique_ptr<SqlConnection> SqlConnection::databaseWithPath(const std::string& path) {
    // Only constructs the object; the caller must still call open.
    return std::make_unique<SqlConnection>(path);
}

std::string SqlConnection::description() const {
    return fmt::format("<SqlConnection: {}>", m_path);
}

std::string SqlConnection::sqliteLibVersion() {
    return sqlite3_libversion();
}

bool SqlConnection::open(bool createIfMissing) {
    // An open connection returns true without reopening, so createIfMissing is ignored then.
    if (m_db) return true;
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (createIfMissing ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(m_path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        Log::errorf("error opening!: {}", rc);
        // A failed open can still hand back a handle that must be closed; closing a null handle is
        // harmless.
        sqlite3_close_v2(db);
        return false;
    }
    // Data files can arrive from a handheld over the network: refuse schema tricks and extensions.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // With extended codes off, SQLite returns the primary codes that the SQLITE_BUSY and
    // SQLITE_LOCKED checks in this file compare against.
    sqlite3_extended_result_codes(db, 0);
    // A timeout of 0 leaves SQLite's busy handler off, so busy answers come back at once and
    // waitAfterBusy retries them.
    if (m_busyTimeoutMs > 0) sqlite3_busy_timeout(db, m_busyTimeoutMs);
    m_db = db;
    return true;
}

void SqlConnection::setBusyTimeoutMs(int ms) {
    m_busyTimeoutMs = ms;
    // Takes effect at once on an open handle; otherwise open applies the stored value later.
    if (m_db) sqlite3_busy_timeout(m_db, ms);
}

bool SqlConnection::inTransaction() const {
    // All three must hold, because the flag alone goes stale when SQLite ended the transaction
    // itself, which shows as autocommit being on again.
    return m_inTransaction && m_db && !sqlite3_get_autocommit(m_db);
}

bool SqlConnection::close() {
    // Cached statements are finalized first, because a statement left open makes sqlite3_close
    // answer busy.
    dropCachedStatements();
    if (!m_db) return true;
    int retries = 0;
    for (;;) {
        const int rc = sqlite3_close(m_db);
        if (rc == SQLITE_OK) break;
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            usleep(kBusySleepMicroseconds);
            // A statement of ours still open (a result set not closed) never goes away by waiting: without
            // a retry limit that would wait forever, so give up at once.
            const bool ownStatementsOpen = sqlite3_next_stmt(m_db, nullptr) != nullptr;
            // With m_busyRetryTimeout 3, retries runs 0, 1, 2, 3 and the fifth busy answer fails
            // (4 > 3); a limit of 0 never fails on the count.
            if (ownStatementsOpen || (m_busyRetryTimeout && retries++ > m_busyRetryTimeout)) {
                Log::errorf("{}:{}", __func__, __LINE__);
                Log::error("Database busy, unable to close");
                return false;
            }
            continue;
        }
        // Any other error is logged but still counts as closed: the pointer is dropped and true is
        // returned.
        Log::errorf("error closing!: {}", rc);
        break;
    }
    m_db = nullptr;
    m_inTransaction = false;
    m_inUse = false;
    return true;
}

void SqlConnection::setShouldCacheStatements(bool v) {
    m_shouldCacheStatements = v;
    // Turning caching off finalizes what was kept, so no kept statement stays open.
    if (!v) dropCachedStatements();
}

void SqlConnection::dropCachedStatements() {
    // Only the statements held in the cache are closed here; uncached statements stay with whoever
    // holds them.
    for (auto& [sql, stmt] : m_cachedStatements)
        stmt->close();
    m_cachedStatements.clear();
}

void SqlConnection::failed() {
    if (m_crashOnErrors) {
        Log::error("Database error with crashOnErrors set: aborting");
        std::abort();
    }
}

bool SqlConnection::waitAfterBusy(int& retries, const char* operation, int line) {
    // With a busy timeout SQLite has waited already; waiting again would multiply it.
    if (m_busyTimeoutMs > 0 || (m_busyRetryTimeout && retries++ > m_busyRetryTimeout)) {
        Log::errorf("{}:{} Database busy ({})", operation, line, m_path);
        Log::error("Database busy");
        return false;
    }
    usleep(kBusySleepMicroseconds);
    return true;
}

std::shared_ptr<SqlStatement> SqlConnection::prepare(const std::string& sql, const char* operation) {
    // A cache hit skips SQLite's compiler: reset rewinds the statement and clear_bindings sets
    // every parameter back to NULL, so values from the last run never carry over. Entries whose
    // handle was closed are skipped and compiled anew.
    if (m_shouldCacheStatements) {
        auto it = m_cachedStatements.find(sql);
        if (it != m_cachedStatements.end() && it->second->statement()) {
            it->second->reset();
            sqlite3_clear_bindings(it->second->statement());
            return it->second;
        }
    }
    if (!m_db) {
        if (m_logsErrors) Log::errorf("DB Error: {} \"{}\"", SQLITE_MISUSE, "database is not open");
        return nullptr;
    }
    int retries = 0;
    for (;;) {
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            // SQL that holds only whitespace or comments compiles to no statement; it is reported
            // as nullptr without logging.
            if (!stmt) return nullptr; // empty SQL text
            auto s = std::make_shared<SqlStatement>(stmt, sql);
            // Savepoint statements carry a new name each time: kept, they would only pile up.
            const bool oneOff = sql.starts_with("SAVEPOINT ") || sql.starts_with("RELEASE ") ||
                                sql.starts_with("ROLLBACK TO ");
            // The key is the exact SQL text, so two spellings of one query get separate entries.
            if (m_shouldCacheStatements && !oneOff) m_cachedStatements[sql] = s;
            return s;
        }
        sqlite3_finalize(stmt);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            // A busy answer while compiling (for example a schema lock) repeats the whole prepare.
            if (!waitAfterBusy(retries, operation, __LINE__)) return nullptr;
            continue;
        }
        if (m_logsErrors) {
            Log::errorf("DB Error: {} \"{}\"", lastErrorCode(), lastErrorMessage());
            Log::errorf("DB Query: {}", sql);
        }
        failed();
        return nullptr;
    }
}

bool SqlConnection::bindArgs(sqlite3_stmt* stmt, const SqlArgs& args) {
    // Binding stops at the shorter of the parameter and argument counts. For example, 3 parameters
    // with 2 args binds 2 and returns false, while 2 parameters with 3 args binds 2 and returns
    // true, ignoring the third.
    const int params = sqlite3_bind_parameter_count(stmt);
    int bound = 0;
    for (; bound < params && bound < static_cast<int>(args.size()); ++bound) {
        const SqlArg& a = args[static_cast<size_t>(bound)];
        const int idx = bound + 1;
        if (m_traceExecution) Log::infof("obj: {}", a.description());
        switch (a.kind()) {
        case SqlArg::Kind::Null:
            sqlite3_bind_null(stmt, idx);
            break;
        case SqlArg::Kind::Blob:
            // An empty blob still binds as a (zero-length) blob, not NULL.
            sqlite3_bind_blob(stmt, idx, a.blob().empty() ? "" : static_cast<const void*>(a.blob().data()),
                              static_cast<int>(a.blob().size()), SQLITE_TRANSIENT);
            break;
        case SqlArg::Kind::Real:
            sqlite3_bind_double(stmt, idx, a.real());
            break;
        case SqlArg::Kind::Integer:
            sqlite3_bind_int64(stmt, idx, a.integer());
            break;
        case SqlArg::Kind::Text:
            // SQLITE_TRANSIENT makes SQLite copy the text, so the args may be destroyed before the
            // statement steps; the explicit length keeps embedded NUL bytes.
            sqlite3_bind_text(stmt, idx, a.text().data(), static_cast<int>(a.text().size()),
                              SQLITE_TRANSIENT);
            break;
        }
    }
    return bound == params;
}

std::unique_ptr<SqlResultSet> SqlConnection::executeQueryWithArgs(const std::string& sql,
                                                                  const SqlArgs& args) {
    // The second statement is refused and not waited on, so a query nested inside an open result
    // set gets nullptr and a warning.
    if (m_inUse) {
        Log::warnf("The SqlConnection {} is currently in use.", description());
        return nullptr;
    }
    // Set before prepare and cleared on each failure path; on success it stays set after the
    // SqlResultSet is returned.
    m_inUse = true;
    if (m_traceExecution) Log::infof("{} executeQuery: {}", description(), sql);
    auto stmt = prepare(sql, "executeQuery");
    if (!stmt) {
        m_inUse = false;
        return nullptr;
    }
    if (!bindArgs(stmt->statement(), args)) {
        Log::error("Error: the bind count is not correct for the # of variables (executeQuery)");
        // A failed bind removes the statement from the cache, so the next call with this SQL
        // compiles it anew.
        m_cachedStatements.erase(sql);
        m_inUse = false;
        return nullptr;
    }
    stmt->incrementUseCount();
    return std::make_unique<SqlResultSet>(*this, std::move(stmt));
}

bool SqlConnection::executeUpdateWithArgs(const std::string& sql, const SqlArgs& args) {
    if (m_inUse) {
        Log::warnf("The SqlConnection {} is currently in use.", description());
        return false;
    }
    m_inUse = true;
    if (m_traceExecution) Log::infof("{} executeUpdate: {}", description(), sql);
    auto stmt = prepare(sql, "executeUpdate");
    if (!stmt) {
        m_inUse = false;
        return false;
    }
    if (!bindArgs(stmt->statement(), args)) {
        Log::errorf("Error: the bind count is not correct for the # of variables ({}) (executeUpdate)", sql);
        m_cachedStatements.erase(sql);
        m_inUse = false;
        return false;
    }
    int retries = 0;
    int rc;
    for (;;) {
        // After each busy answer the statement is reset before the next step, so it runs again
        // from its start.
        rc = sqlite3_step(stmt->statement());
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (!waitAfterBusy(retries, "executeUpdate", __LINE__)) break;
            sqlite3_reset(stmt->statement());
            continue;
        }
        break;
    }
    // Only the first row is stepped; the call is logged as an error yet still returns true when
    // the reset or close succeeds.
    if (rc == SQLITE_ROW) {
        Log::errorf("executeUpdate was given a statement that returns rows: {}", sql);
    } else if (rc != SQLITE_DONE && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
        if (rc == SQLITE_ERROR || rc == SQLITE_MISUSE)
            Log::errorf("Error calling sqlite3_step ({}: {}) eu", rc, lastErrorMessage());
        else
            Log::errorf("Unknown error calling sqlite3_step ({}: {}) eu", rc, lastErrorMessage());
        Log::errorf("DB Query: {}", sql);
    }
    stmt->incrementUseCount();
    int closeRc;
    // A cached statement is only reset so it can be reused; any other statement is finalized.
    if (m_shouldCacheStatements && m_cachedStatements.count(sql)) {
        closeRc = stmt->reset();
    } else {
        closeRc = stmt->close();
    }
    m_inUse = false;
    // A busy give-up leaves reset/finalize reporting busy too, so the result is false there as well.
    const bool ok = closeRc == SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED;
    if (!ok) failed();
    return ok;
}

std::unique_ptr<SqlResultSet> SqlConnection::scalarQuery(const std::string& sql, const SqlArgs& args) {
    // Steps once and returns nullptr both for a failed query and for one with no rows, so each
    // typed helper below falls back to its default.
    auto rs = executeQueryWithArgs(sql, args);
    if (rs && rs->next()) return rs;
    return nullptr;
}

std::optional<std::string> SqlConnection::stringForQuery(const std::string& sql, const SqlArgs& args) {
    auto rs = scalarQuery(sql, args);
    return rs ? rs->stringForColumnIndex(0) : std::nullopt;
}

int SqlConnection::intForQuery(const std::string& sql, const SqlArgs& args) {
    auto rs = scalarQuery(sql, args);
    return rs ? rs->intForColumnIndex(0) : 0;
}

std::int64_t SqlConnection::longForQuery(const std::string& sql, const SqlArgs& args) {
    auto rs = scalarQuery(sql, args);
    return rs ? rs->longForColumnIndex(0) : 0;
}

bool SqlConnection::boolForQuery(const std::string& sql, const SqlArgs& args) {
    auto rs = scalarQuery(sql, args);
    return rs ? rs->boolForColumnIndex(0) : false;
}

double SqlConnection::doubleForQuery(const std::string& sql, const SqlArgs& args) {
    auto rs = scalarQuery(sql, args);
    return rs ? rs->doubleForColumnIndex(0) : 0.0;
}

std::optional<SqlBytes> SqlConnection::dataForQuery(const std::string& sql, const SqlArgs& args) {
    auto rs = scalarQuery(sql, args);
    return rs ? rs->dataForColumnIndex(0) : std::nullopt;
}

bool SqlConnection::beginTransaction() {
    if (inTransaction()) return true;
    // EXCLUSIVE takes the database lock at BEGIN, so other connections get busy answers for the
    // whole transaction; DEFERRED below waits until the first read or write.
    const bool ok = executeUpdate("BEGIN EXCLUSIVE TRANSACTION;");
    // The flag is set only on success, so inTransaction stays false when BEGIN fails.
    if (ok) m_inTransaction = true;
    return ok;
}

bool SqlConnection::beginDeferredTransaction() {
    if (inTransaction()) return true;
    const bool ok = executeUpdate("BEGIN DEFERRED TRANSACTION;");
    if (ok) m_inTransaction = true;
    return ok;
}

bool SqlConnection::commit() {
    const bool ok = executeUpdate("COMMIT TRANSACTION;");
    // A failed COMMIT leaves the flag set, so the caller can still roll back.
    if (ok) m_inTransaction = false;
    return ok;
}

bool SqlConnection::rollback() {
    // SQLite rolls a transaction back by itself after some I/O errors; there is nothing left to undo.
    if (m_db && sqlite3_get_autocommit(m_db)) {
        // Clearing the flag here keeps inUse() from reporting a transaction that no longer exists,
        // and avoids a ROLLBACK that would fail with no transaction open.
        m_inTransaction = false;
        return true;
    }
    const bool ok = executeUpdate("ROLLBACK TRANSACTION;");
    if (ok) m_inTransaction = false;
    return ok;
}

int SqlConnection::lastErrorCode() const {
    // Without a handle there is no error state, so this is SQLITE_OK and hadError() is false.
    return m_db ? sqlite3_errcode(m_db) : SQLITE_OK;
}

std::string SqlConnection::lastErrorMessage() const {
    return m_db ? sqlite3_errmsg(m_db) : "not an error";
}

std::int64_t SqlConnection::lastInsertRowId() const {
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

bool SqlConnection::goodConnection() {
    if (!m_db) return false;
    // The query is prepared but never stepped, so success means the schema could be read to
    // compile it.
    auto rs = executeQuery("select name from sqlite_master where type='table'");
    return rs != nullptr;
}

} // namespace vantrel
