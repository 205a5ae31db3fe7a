#pragma once

#include "SqlArg.h"
#include "SqlStatement.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

class SqlConnection;

// The rows of one query. Keeps its connection's in-use flag set until it is closed; reading past the
// last row closes it, and so does destruction.
class SqlResultSet {
public:
    SqlResultSet(SqlConnection& connection, std::shared_ptr<SqlStatement> statement);
    ~SqlResultSet() { close(); }
    SqlResultSet(const SqlResultSet&) = delete;
    SqlResultSet& operator=(const SqlResultSet&) = delete;

    bool next();
    void close();
    bool isClosed() const { return !m_statement; }

    int columnCount() const;
    std::string columnName(int index) const;
    // Case-insensitive; -1 (with a logged warning) when no column has the name.
    int columnIndexForName(const std::string& name);

    int intForColumnIndex(int i) const;
    std::int64_t longForColumnIndex(int i) const;
    std::int64_t longLongForColumnIndex(int i) const { return longForColumnIndex(i); }
    bool boolForColumnIndex(int i) const { return intForColumnIndex(i) != 0; }
    double doubleForColumnIndex(int i) const;
    std::optional<std::string> stringForColumnIndex(int i) const;
    std::optional<Date> dateForColumnIndex(int i) const;
    std::optional<SqlBytes> dataForColumnIndex(int i) const;
    bool columnIndexIsNull(int i) const;

    int intForColumn(const std::string& name) { return intForColumnIndex(columnIndexForName(name)); }
    std::int64_t longForColumn(const std::string& name) {
        return longForColumnIndex(columnIndexForName(name));
    }
    std::int64_t longLongForColumn(const std::string& name) { return longForColumn(name); }
    bool boolForColumn(const std::string& name) { return boolForColumnIndex(columnIndexForName(name)); }
    double doubleForColumn(const std::string& name) { return doubleForColumnIndex(columnIndexForName(name)); }
    std::optional<std::string> stringForColumn(const std::string& name) {
        return stringForColumnIndex(columnIndexForName(name));
    }
    std::optional<Date> dateForColumn(const std::string& name) {
        return dateForColumnIndex(columnIndexForName(name));
    }
    std::optional<SqlBytes> dataForColumn(const std::string& name) {
        return dataForColumnIndex(columnIndexForName(name));
    }

    // For each column whose value is not NULL, hands (column name, text) to the setter.
    void
    copyColumnsIntoObject(const std::function<void(const std::string& key, const std::string& text)>& setter);

    const std::string& query() const { return m_query; }

private:
    bool valid(int i) const;

    SqlConnection* m_connection;
    std::shared_ptr<SqlStatement> m_statement;
    std::string m_query;
    std::map<std::string, int> m_columnIndexes; // lower-case name -> index, built on first use
};

} // namespace vantrel
