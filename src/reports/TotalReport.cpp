/*
 * Builds per-day totals for the records a subclass fetches. The sorted distinct display labels
 * become the columns, and each day map holds one running sum per column, in the same order as
 * collist.
 */
#include "TotalReport.h"

#include <algorithm>

namespace vantrel {

void TotalReport::loadRecords() {
    fetchRawRecords();
    m_reportColList.clear();
    for (const auto& r : m_loaded)
        m_reportColList.push_back(r->displayLabel().value_or(""));
    // Sorting and then unique leave one entry per label in order, which the lower_bound search
    // below relies on. A record without a label counts under the empty label.
    std::sort(m_reportColList.begin(), m_reportColList.end());
    m_reportColList.erase(std::unique(m_reportColList.begin(), m_reportColList.end()), m_reportColList.end());

    const std::size_t columns = m_reportColList.size();
    const auto days = groupByDay(
        m_loaded,
        [&](const std::string& dayname) {
            auto day = std::make_shared<ValueMap>();
            day->set("dayname", Value(dayname));
            day->set("totals", Value::newList(ValueList(columns, Value(0.0))));
            return day;
        },
        [&](ValueMap& day, const VTRecordPtr& r) {
            const auto label = r->displayLabel().value_or("");
            const auto at = std::lower_bound(m_reportColList.begin(), m_reportColList.end(), label);
            const std::size_t column =
                at != m_reportColList.end() && *at == label ? std::size_t(at - m_reportColList.begin()) : 0;
            Value& total = (*day.find("totals")->list())[column];
            // Each total starts as a real 0.0 from make, so real() is set when the record's value
            // is added.
            total = Value(*total.real() + r->value());
        });
    setRecords(listOf(days));
}

void TotalReport::prepVariables() {
    VTReport::prepVariables();
    ValueList cols(m_reportColList.begin(), m_reportColList.end());
    mutableVariables().set("collist", Value::newList(std::move(cols)));
}

} // namespace vantrel
