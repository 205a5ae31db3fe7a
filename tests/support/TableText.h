#pragma once

#include "sql/SqlConnection.h"

#include <initializer_list>
#include <string>

namespace vantrel::test {

// The rows of the queries as one text, a line per row, fields ended by '|' (absent values as `null`):
// what tests compare to see that a file holds exactly what it held before.
inline std::string rowsAsText(SqlConnection& db, std::initializer_list<const char*> queries,
                              const char* null = "null") {
    std::string out;
    for (const char* query : queries) {
        auto rs = db.executeQuery(query);
        while (rs && rs->next()) {
            for (int i = 0; i < rs->columnCount(); ++i)
                out += rs->stringForColumnIndex(i).value_or(null) + "|";
            out += "\n";
        }
    }
    return out;
}

} // namespace vantrel::test
