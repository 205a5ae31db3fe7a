// Counts over a whole data file, so that callers need no SQL of their own.
#include "VTDataManager.h"
#include "sql/SqlResultSet.h"

namespace vantrel {

namespace {
// One statement: all four counts come from the same moment even while another program writes.
constexpr const char* kFileSummary =
    R"sql(SELECT (SELECT COUNT(*) FROM RecData), (SELECT COUNT(*) FROM Meals),
       (SELECT COUNT(*) FROM Foods), (SELECT COUNT(*) FROM Categories))sql";
constexpr const char* kCountRecords =
    R"sql(SELECT COUNT(*) FROM RecData WHERE Type=? AND TimeField>=? AND TimeField<?)sql";
} // namespace

std::optional<VTDataManager::FileSummary> VTDataManager::fileSummary() {
    auto rs = m_db->executeQuery(kFileSummary);
    if (!rs || !rs->next()) return std::nullopt;
    return FileSummary{rs->intForColumnIndex(0), rs->intForColumnIndex(1), rs->intForColumnIndex(2),
                       rs->intForColumnIndex(3)};
}

std::optional<int> VTDataManager::countRecords(const std::string& type, Date from, Date to) {
    auto rs = m_db->executeQuery(kCountRecords, type, from, to);
    if (!rs || !rs->next()) return std::nullopt;
    return rs->intForColumnIndex(0);
}

} // namespace vantrel
