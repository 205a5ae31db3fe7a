/*
 * Wraps a shared prepared statement to step through its rows and read typed column values. next()
 * steps it, leaving busy waits to the connection, and on the last row or any failure calls
 * close(), which resets the statement, drops this set's reference and clears the connection's
 * in-use flag. Every column reader checks the index first and gives zero, an empty value or
 * nullopt when it is out of range or the set is closed. Lookups by name go through a lower-case
 * map built the first time one is needed.
 */
#include "SqlResultSet.h"

#include "JulianDay.h"
#include "SqlConnection.h"
#include "platform/Log.h"

#include <cctype>
#include <cmath>
#include <unistd.h>

namespace vantrel {

namespace {
// ASCII lower-casing; the cast to unsigned char keeps bytes above 127 from reaching tolower as
// negative values.
std::string lowered(const std::string& s) {
    std::string out = s;
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
} // namespace

SqlResultSet::SqlResultSet(SqlConnection& connection, std::shared_ptr<SqlStatement> statement)
    : m_connection(&connection)
    , m_statement(std::move(statement))
    , m_query(m_statement->query()) {}

bool SqlResultSet::next() {
    if (!m_statement) return false;
    int retries = 0;
    int rc;
    for (;;) {
        rc = sqlite3_step(m_statement->statement());
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            Log::warn("Sleeping...Database busy");
            // When the connection stops waiting, rc is still BUSY or LOCKED; that is not logged
            // below, but it still closes the set.
            if (!m_connection->waitAfterBusy(retries, "next", __LINE__)) break;
            // The statement is reset before it is stepped again.
            sqlite3_reset(m_statement->statement());
            continue;
        }
        break;
    }
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
        if (rc == SQLITE_ERROR || rc == SQLITE_MISUSE)
            Log::errorf("Error calling sqlite3_step ({}: {}) rs", rc, m_connection->lastErrorMessage());
        else
            Log::errorf("Unknown error calling sqlite3_step ({}: {}) rs", rc,
                        m_connection->lastErrorMessage());
    }
    // Any result other than a row closes the set, so the connection's in-use flag is released.
    close();
    return false;
}

void SqlResultSet::close() {
    if (!m_statement) return;
    m_statement->reset();
    // Drops only this reference; the statement is finalized when its last owner lets go of it.
    m_statement.reset();
    m_connection->setInUse(false);
}

bool SqlResultSet::valid(int i) const {
    return m_statement && i >= 0 && i < sqlite3_column_count(m_statement->statement());
}

int SqlResultSet::columnCount() const {
    return m_statement ? sqlite3_column_count(m_statement->statement()) : 0;
}

std::string SqlResultSet::columnName(int index) const {
    if (!valid(index)) return {};
    const char* n = sqlite3_column_name(m_statement->statement(), index);
    return n ? n : "";
}

int SqlResultSet::columnIndexForName(const std::string& name) {
    // Built once. On duplicate names that differ only in case, emplace keeps the first index: with
    // "Id" at 0 and "ID" at 2, "id" gives 0.
    if (m_columnIndexes.empty() && m_statement) {
        const int n = columnCount();
        for (int i = 0; i < n; ++i)
            m_columnIndexes.emplace(lowered(columnName(i)), i);
    }
    auto it = m_columnIndexes.find(lowered(name));
    if (it != m_columnIndexes.end()) return it->second;
    Log::warnf("Warning: I could not find the column named '{}'.", name);
    // A -1 makes every reader give its empty value, because valid(-1) is false.
    return -1;
}

int SqlResultSet::intForColumnIndex(int i) const {
    return valid(i) ? sqlite3_column_int(m_statement->statement(), i) : 0;
}

std::int64_t SqlResultSet::longForColumnIndex(int i) const {
    return valid(i) ? sqlite3_column_int64(m_statement->statement(), i) : 0;
}

double SqlResultSet::doubleForColumnIndex(int i) const {
    return valid(i) ? sqlite3_column_double(m_statement->statement(), i) : 0.0;
}

bool SqlResultSet::columnIndexIsNull(int i) const {
    return !valid(i) || sqlite3_column_type(m_statement->statement(), i) == SQLITE_NULL;
}

std::optional<std::string> SqlResultSet::stringForColumnIndex(int i) const {
    if (columnIndexIsNull(i)) return std::nullopt;
    auto* stmt = m_statement->statement();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    // A null pointer here gives an empty string rather than nullopt.
    if (!text) return std::string();
    // The length is taken from the byte count, so embedded NUL bytes are kept.
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
}

std::optional<Date> SqlResultSet::dateForColumnIndex(int i) const {
    if (columnIndexIsNull(i)) return std::nullopt;
    // A Julian day number holds a moment to some tens of microseconds only: 12:30:15 would come back as
    // 12:30:14.99996 and show as 12:30:14. Rounding to the millisecond gives back what was stored.
    const Date d = dateFromJulianDay(doubleForColumnIndex(i));
    // For example, 1.2345678 s becomes round(1234.5678) / 1000 = 1.235 s.
    return Date{std::round(d.secondsSince1970 * 1000.0) / 1000.0};
}

std::optional<SqlBytes> SqlResultSet::dataForColumnIndex(int i) const {
    if (columnIndexIsNull(i)) return std::nullopt;
    auto* stmt = m_statement->statement();
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
    const int n = sqlite3_column_bytes(stmt, i);
    // A zero-length blob gives empty bytes, while NULL gives nullopt.
    if (!p || n <= 0) return SqlBytes{};
    return SqlBytes(p, p + n);
}

void SqlResultSet::copyColumnsIntoObject(
    const std::function<void(const std::string& key, const std::string& text)>& setter) {
    const int n = columnCount();
    for (int i = 0; i < n; ++i) {
        // Columns are handed over in index order, and NULL ones are skipped.
        if (auto text = stringForColumnIndex(i)) setter(columnName(i), *text);
    }
}

} // namespace vantrel
