// Statistics over the records and the guessing of a new record's category.
#include "VTDataManager.h"
#include "platform/Clock.h"
#include "sql/SqlTransaction.h"

#include <cmath>

namespace vantrel {

namespace {
// The record's time of day against a reference moment, whole hours apart (time() texts subtract by
// their hour), averaged per category over the records of the same type in the window. The type is
// bound, not pasted into the statement.
constexpr const char* kGuessNew =
    R"sql(SELECT catid, sum(abs(time(TimeField)-time(?)))/count(timefield) as delt, count(timefield) as c FROM RecData WHERE (strftime('%s', ?) - strftime('%s',timefield)) < 86400*14 AND Type=? GROUP BY catid HAVING c>1 ORDER BY delt, c desc LIMIT 1;)sql";
constexpr const char* kGuessOld =
    R"sql(SELECT catid, sum(abs(time(TimeField)-time(?)))/count(timefield) as delt, count(timefield) as c FROM RecData WHERE (strftime('%s', ?) - strftime('%s',timefield)) < 86400*30 AND Type=? GROUP BY catid HAVING c>1 ORDER BY delt, c desc LIMIT 1;)sql";

constexpr const char* kGlucoseCount =
    R"sql(SELECT COUNT(ValueField) FROM RecData WHERE Type='Glucose' AND CatID=? AND TimeField>=? AND TimeField<?)sql";
} // namespace

void VTDataManager::guessCatIDForRecord(VTRecord& record) {
    // "Now" comes from the clock rather than SQLite, so that the guess follows the same moment as the
    // rest of the program.
    const Date now = Clock::instance().now();
    record.setCatID(m_db->intForQuery(kGuessNew, {now, now, record.typeString()}));
}

void VTDataManager::guessCatIDForOldRecord(VTRecord& record) {
    const SqlArg at = record.time() ? SqlArg(*record.time()) : SqlArg();
    record.setCatID(m_db->intForQuery(kGuessOld, {at, at, record.typeString()}));
}

double VTDataManager::getAverageGlucoseFromDate(Date from, Date to) {
    SqlTransaction tx(*m_db); // one consistent reading
    const double avg = m_db->doubleForQuery(
        "SELECT AVG(ValueField) FROM RecData WHERE Type='Glucose' AND TimeField>=? AND TimeField<?",
        {from, to});
    tx.commit();
    return avg;
}

double VTDataManager::getLastWeight() {
    SqlTransaction tx(*m_db); // one consistent reading
    const double w = m_db->doubleForQuery(
        "SELECT ValueField FROM RecData WHERE Type='Weight' ORDER BY TimeField DESC LIMIT 1");
    tx.commit();
    return w;
}

VTDataManager::WeightSeries VTDataManager::getWeightsFromDate(Date from, Date to) {
    SqlTransaction tx(*m_db); // one consistent reading
    WeightSeries series;
    auto rs =
        m_db->executeQuery("SELECT MIN(TimeField), AVG(ValueField) FROM RecData WHERE Type='Weight' AND "
                           "TimeField>=? AND TimeField<? GROUP BY date(TimeField) ORDER BY TimeField",
                           from, to);
    while (rs && rs->next()) {
        const auto day = rs->dateForColumnIndex(0);
        if (!day) continue;
        series.dates.push_back(*day);
        series.weights.push_back(rs->doubleForColumnIndex(1));
    }
    rs.reset();
    tx.commit();
    return series;
}

VTDataManager::GlucoseStats VTDataManager::getGlucoseStatsForCatID(int catID, Date from, Date to) {
    GlucoseStats s;
    SqlTransaction tx(*m_db); // one consistent reading
    if (auto rs = m_db->executeQuery(
            "SELECT MIN(ValueField), MAX(ValueField), AVG(ValueField), COUNT(ValueField) "
            "FROM RecData WHERE Type='Glucose' AND CatID=? AND TimeField>=? AND TimeField<?",
            catID, from, to);
        rs && rs->next()) {
        s.min = rs->doubleForColumnIndex(0);
        s.max = rs->doubleForColumnIndex(1);
        s.avg = rs->doubleForColumnIndex(2);
        s.count = rs->intForColumnIndex(3);
    }
    // Thresholds are single-precision settings, widened.
    const double lowBG = m_prefs->getFloat("lowBG");
    const double highBG = m_prefs->getFloat("highBG");
    const double lowTarget = m_prefs->getFloat("lowTargetBG");
    const double highTarget = m_prefs->getFloat("highTargetBG");
    const std::string open = std::string(kGlucoseCount) + " AND ValueField>? AND ValueField<?";
    const std::string closed = std::string(kGlucoseCount) + " AND ValueField>=? AND ValueField<=?";
    s.lowcount = static_cast<int>(m_db->doubleForQuery(open, {catID, from, to, -1.0, lowBG}));
    s.highcount = static_cast<int>(m_db->doubleForQuery(open, {catID, from, to, highBG, 9999.0}));
    s.targetcount = static_cast<int>(m_db->doubleForQuery(closed, {catID, from, to, lowTarget, highTarget}));
    tx.commit();
    return s;
}

std::map<std::string, double> VTDataManager::getMedTotalsFromDate(Date from, Date to) {
    SqlTransaction tx(*m_db); // one consistent reading
    std::map<std::string, double> totals;
    if (auto rs = m_db->executeQuery("SELECT Label, SUM(ValueField) FROM RecData WHERE Type='Medication' AND "
                                     "TimeField>=? AND TimeField<? GROUP BY Label ORDER BY Label",
                                     from, to))
        while (rs->next())
            totals[rs->stringForColumnIndex(0).value_or("")] += rs->doubleForColumnIndex(1);
    tx.commit();
    return totals;
}

} // namespace vantrel
