/*
 * Finalizes at most once; later calls give SQLITE_OK.
 */
#include "SqlStatement.h"

namespace vantrel {

int SqlStatement::close() {
    if (!m_stmt) return SQLITE_OK;
    const int rc = sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    return rc;
}

} // namespace vantrel
