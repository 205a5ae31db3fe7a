#pragma once

#include "platform/Date.h"
#include "store/VTRecord.h"

#include <cstdint>

namespace vantrel {

// The grouping helpers the reports add to records, in the user's calendar and time zone. A record
// stored without a time is taken as 1970-01-01 00:00 UTC so that a damaged row cannot stop a report.
class VTRecordReportExtensions {
public:
    struct YearMonth {
        int year = 0;
        int month = 0; // 1-12
    };

    static int hour(const VTRecord& record);
    // Whole days since the record, truncated toward zero; records up to a day ahead give 0.
    static std::int64_t daysAgo(const VTRecord& record);
    static YearMonth monthAndYearComponents(const VTRecord& record);
    // The first instant of the record's month.
    static Date monthAndYearDate(const VTRecord& record);
    // year * 100 + month, as 202612.
    static int sortIndex(const VTRecord& record);

    static Date timeOf(const VTRecord& record) { return record.time().value_or(Date{}); }
};

} // namespace vantrel
