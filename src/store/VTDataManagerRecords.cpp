// The record side of the data manager: records, meal lines, categories and the lists of names.
#include "VTBPRecord.h"
#include "VTDataManager.h"
#include "VTMealRecord.h"
#include "VTRecordKinds.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <strings.h>
#include <unordered_map>

namespace vantrel {

namespace {
// RecData as a record is read from it: the column list and the positions of the query below.
enum RecordColumn { kRecID, kNote, kCatID, kLabel, kRecPos, kTime, kType, kValue, kModtime, kSource };
constexpr const char* kSelectRecords =
    R"sql(SELECT RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField, Modtime, Source, AttribArchive, AttribDelete, AttribNew, AttribPrivate, AttribUpdate from RecData)sql";

constexpr const char* kInsertRecord =
    R"sql(INSERT INTO RecData (AttribArchive, AttribDelete, AttribNew, AttribPrivate, AttribUpdate, CatID, Label, NoteField, RecPos, TimeField, Type, ValueField, RecID, modtime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP))sql";
constexpr const char* kUpdateRecord =
    R"sql(UPDATE RecData SET AttribArchive = ?, AttribDelete = ?, AttribNew = ?, AttribPrivate = ?, AttribUpdate = ?, CatID = ?, Label = ?, NoteField = ?, RecPos = ?, TimeField = ?, Type = ?, ValueField = ?, modtime=CURRENT_TIMESTAMP WHERE (RecID = ?))sql";

// Meals as a meal line is read from it, and as it is written.
enum MealColumn {
    kMealCalories,
    kMealCarbs,
    kMealChildCat,
    kMealCholesterol,
    kMealFatcal,
    kMealFiber,
    kMealFoodDesc,
    kMealServingDesc,
    kMealNDBID,
    kMealParentCat,
    kMealProtein,
    kMealReserved1,
    kMealReserved2,
    kMealReserved3,
    kMealReserved4,
    kMealSatFat,
    kMealSodium,
    kMealSugars,
    kMealTotFat,
    kMealRecKey,
    kMealServings
};
constexpr const char* kSelectMealLines =
    R"sql(SELECT Calories, Carbs, ChildCat, Cholesterol, Fatcal, Fiber, FoodDesc, ServingDesc, NDBID, ParentCat, Protein, Reserved1, Reserved2, Reserved3, Reserved4, SatFat, Sodium, Sugars, TotFat, RecKey, Servings FROM Meals WHERE RecID=? ORDER BY RecKey DESC)sql";
constexpr const char* kInsertMealLine =
    R"sql(INSERT INTO Meals (ParentCat, ChildCat, NDBID, Calories, FatCal, TotFat, SatFat, Cholesterol, Sodium, Carbs, Fiber, Sugars, Protein, Reserved1, Reserved2, Reserved3, Reserved4, FoodDesc, ServingDesc, Servings, RecID, RecKey) VALUES (?,?,?,?,?, ?,?,?,?,?, ?,?,?,?,? ,? ,?,?,?,?,?, ?))sql";

constexpr double kSixtyDays = 5184000.0;

// One below the smallest ID when that is 0 or less; -1 otherwise (positive IDs belong to other editions).
int nextNegativeID(SqlConnection& db, const char* sql) {
    const std::int64_t smallest = db.longForQuery(sql);
    if (smallest > 0 || smallest <= std::int64_t(INT32_MIN)) return -1;
    return static_cast<int>(smallest - 1);
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}
} // namespace

std::vector<VTRecordPtr> VTDataManager::loadRecords(const std::optional<std::string>& criteria,
                                                    const SqlArgs& args) {
    std::string sql = kSelectRecords;
    if (criteria) sql += " WHERE " + *criteria;
    sql += " ORDER BY TimeField";
    std::vector<VTRecordPtr> records;
    const auto self = shared_from_this();
    inTransaction("Loading records", [&] {
        auto rs = m_db->executeQueryWithArgs(sql, args);
        if (!rs) return false;
        while (rs->next()) {
            const auto type = rs->stringForColumnIndex(kType);
            auto record = type ? VTRecord::createForType(*type, VTRecord::Blank{}) : nullptr;
            if (!record) {
                Log::warnf("Invalid record type: {}", type.value_or("(null)"));
                continue;
            }
            record->setRecID(rs->intForColumnIndex(kRecID));
            record->setCatID(rs->intForColumnIndex(kCatID));
            record->setTime(rs->dateForColumnIndex(kTime));
            record->setValue(rs->doubleForColumnIndex(kValue));
            record->setNote(rs->stringForColumnIndex(kNote).value_or(""));
            record->setModtime(rs->stringForColumnIndex(kModtime));
            record->setSource(rs->stringForColumnIndex(kSource));
            record->setOriginatingDataManager(self);
            if (auto* bp = dynamic_cast<VTBPRecord*>(record.get()))
                bp->setFromPackedValue(record->value());
            else if (*type != "Food" && *type != "Note")
                record->setLabel(rs->stringForColumnIndex(kLabel));
            records.push_back(std::move(record));
        }
        return true;
    });
    return records;
}

namespace {

VTFoodItemPtr mealLineFromRow(SqlResultSet& rs) {
    auto item = std::make_shared<VTFoodItem>();
    item->calories = rs.doubleForColumnIndex(kMealCalories);
    item->carbs = rs.doubleForColumnIndex(kMealCarbs);
    item->childCat = rs.intForColumnIndex(kMealChildCat);
    item->cholesterol = rs.doubleForColumnIndex(kMealCholesterol);
    item->fatcal = rs.doubleForColumnIndex(kMealFatcal);
    item->fiber = rs.doubleForColumnIndex(kMealFiber);
    item->foodDesc = rs.stringForColumnIndex(kMealFoodDesc);
    item->servingDesc = rs.stringForColumnIndex(kMealServingDesc);
    item->ndbID = rs.intForColumnIndex(kMealNDBID);
    item->parentCat = rs.intForColumnIndex(kMealParentCat);
    item->protein = rs.doubleForColumnIndex(kMealProtein);
    item->masterID = rs.intForColumnIndex(kMealReserved3);
    item->satfat = rs.doubleForColumnIndex(kMealSatFat);
    item->sodium = rs.doubleForColumnIndex(kMealSodium);
    item->sugars = rs.doubleForColumnIndex(kMealSugars);
    item->totfat = rs.doubleForColumnIndex(kMealTotFat);
    item->recID = rs.intForColumnIndex(kMealRecKey);
    item->servings = rs.doubleForColumnIndex(kMealServings);
    return item;
}

} // namespace

std::vector<VTFoodItemPtr> VTDataManager::mealLinesForRecord(int recID) {
    // Keys descend line by line as a meal is saved, so descending keys give the lines in their order.
    std::vector<VTFoodItemPtr> lines;
    auto rs = m_db->executeQuery(kSelectMealLines, recID);
    while (rs && rs->next())
        lines.push_back(mealLineFromRow(*rs));
    return lines;
}

void VTDataManager::loadMealDetailsForRecords(const std::vector<VTRecordPtr>& records) {
    std::unordered_map<int, VTMealRecord*> meals;
    int lowest = 0, highest = 0;
    for (const auto& r : records) {
        auto* meal = dynamic_cast<VTMealRecord*>(r.get());
        if (!meal || meal->foodsLoaded() || meal->originatingDataManager().get() != this) continue;
        if (meals.empty() || meal->recID() < lowest) lowest = meal->recID();
        if (meals.empty() || meal->recID() > highest) highest = meal->recID();
        meals.emplace(meal->recID(), meal);
    }
    if (meals.empty()) return;
    // One query over the range of IDs instead of one per meal; rows of other records are skipped.
    std::string query = kSelectMealLines;
    query.replace(query.find(" FROM Meals WHERE RecID=? ORDER BY RecKey DESC"), std::string::npos,
                  ", RecID FROM Meals WHERE RecID BETWEEN ? AND ? ORDER BY RecID, RecKey DESC");
    auto rs = m_db->executeQuery(query, lowest, highest);
    if (!rs) return; // each meal then loads its own lines when first asked
    for (auto& [id, meal] : meals)
        meal->setFoods({});
    while (rs->next()) {
        const auto found = meals.find(rs->intForColumnIndex(kMealServings + 1));
        if (found != meals.end()) found->second->appendLoadedFood(mealLineFromRow(*rs));
    }
}

void VTDataManager::loadMealDetails(VTMealRecord& meal) {
    for (auto& line : mealLinesForRecord(meal.recID()))
        meal.appendLoadedFood(std::move(line));
}

namespace {

// Brings the record's value and label into their stored form (a meal's rounded carbohydrate and "Carbs",
// a blood pressure's packed value) and gives the label to store; none (logged) for a record that
// cannot be stored, before anything is written.
std::optional<std::string> readyForSaving(VTRecord& record) {
    if (auto* meal = dynamic_cast<VTMealRecord*>(&record)) {
        // The lines are read before anything is deleted: an update rewrites them from memory, so a
        // meal saved without having shown its lines must not lose them.
        meal->foods();
        record.setValue(std::round(meal->totals()->carbs));
        record.setLabel("Carbs");
    }
    if (auto* bp = dynamic_cast<VTBPRecord*>(&record)) {
        if (!bp->numbersFitPackedValue()) {
            Log::errorf("Blood pressure {} with pulse {} does not fit the stored form; record not saved",
                        bp->valueString(), *bp->displayLabel());
            return std::nullopt;
        }
        record.setValue(bp->packedValue());
    }
    if (!std::isfinite(record.value())) {
        Log::errorf("Record value {} is not a number; record not saved", record.value());
        return std::nullopt;
    }
    auto label = record.displayLabel();
    if (!label || !record.time()) {
        Log::errorf("A {} record without {} cannot be saved", record.typeString(), label ? "time" : "label");
        return std::nullopt;
    }
    return label;
}

bool insertMealLine(SqlConnection& db, VTFoodItem& line, int mealRecID) {
    static const std::string sql = kInsertMealLine; // made once: the statement cache is keyed by text
    if (!line.foodDesc) line.foodDesc = std::string();
    if (!line.servingDesc) line.servingDesc = std::string();
    return db.executeUpdate(sql, line.parentCat, line.childCat, line.ndbID, line.calories, line.fatcal,
                            line.totfat, line.satfat, line.cholesterol, line.sodium, line.carbs, line.fiber,
                            line.sugars, line.protein, 0, 0, line.masterID, 0, *line.foodDesc,
                            *line.servingDesc, line.servings, mealRecID, line.recID);
}

// The ID after `id` in the order getNewRecID and getNewMealID hand them out while only this connection
// writes: one below, unless that would leave the 32-bit range (where they give -1).
int nextIDBelow(int id) {
    return id <= INT32_MIN ? -1 : id - 1;
}

// The connection prepares each statement once while this lives (a batch runs the same few many times).
class StatementCache {
public:
    explicit StatementCache(SqlConnection& db)
        : m_db(db)
        , m_wasCaching(db.shouldCacheStatements()) {
        m_db.setShouldCacheStatements(true);
    }
    ~StatementCache() { m_db.setShouldCacheStatements(m_wasCaching); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

private:
    SqlConnection& m_db;
    bool m_wasCaching;
};

} // namespace

bool VTDataManager::saveRecord(VTRecord& record) {
    const std::string type = record.typeString();
    const bool isNew = record.recID() == 0;
    auto* meal = dynamic_cast<VTMealRecord*>(&record);
    const auto label = readyForSaving(record);
    if (!label) return false;

    SqlArgs args{
        0, 0, 0, 0, 0, record.catID(), *label, record.note(), 0, *record.time(), type, record.value()};
    const bool ok = inTransaction("Saving a record", [&] {
        if (isNew) record.setRecID(getNewRecID());
        args.emplace_back(record.recID());
        if (!m_db->executeUpdateWithArgs(isNew ? kInsertRecord : kUpdateRecord, args)) return false;
        if (!isNew && !m_db->executeUpdate("DELETE FROM Meals WHERE RecID = ?", record.recID())) return false;
        if (!meal) return true;
        for (auto& line : meal->foods()) {
            if (!line) continue;
            line->recID = getNewMealID();
            if (!insertMealLine(*m_db, *line, record.recID())) return false;
        }
        return true;
    });
    // Not stored: a later save must insert the record, not update a row that does not exist.
    if (!ok && isNew) record.setRecID(0);
    checkForErrors();
    record.setOriginatingDataManager(shared_from_this());
    return ok;
}

bool VTDataManager::saveNewRecords(const std::vector<VTRecordPtr>& records, std::size_t* failedAt) {
    // As saveRecord: a record that cannot be stored is logged and refused, with no store failure of
    // its own (an older one must not be taken for its reason).
    auto refuse = [&](std::size_t at) {
        if (failedAt) *failedAt = at;
        if (m_operationDepth == 0) m_lastFailure.reset();
        return false;
    };
    // Every record is checked before anything is written: the batch is stored whole or not at all.
    std::vector<std::string> labels;
    labels.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!records[i] || records[i]->recID() != 0) {
            Log::error("Only new records can be saved as a batch");
            return refuse(i);
        }
        auto label = readyForSaving(*records[i]);
        if (!label) return refuse(i);
        labels.push_back(std::move(*label));
    }

    StatementCache cache(*m_db);
    static const std::string insertRecord = kInsertRecord;
    std::size_t at = 0;
    const bool ok = inTransaction("Saving records", [&] {
        // IDs are counted down here instead of asking the table for each record: inside the one
        // transaction no one else writes, so they come out as one-by-one saving would give them.
        int recID = getNewRecID();
        std::optional<int> mealID;
        SqlArgs args;
        for (at = 0; at < records.size(); ++at) {
            VTRecord& record = *records[at];
            record.setRecID(recID);
            args.assign({0, 0, 0, 0, 0, record.catID(), std::move(labels[at]), record.note(), 0,
                         *record.time(), record.typeString(), record.value(), recID});
            if (!m_db->executeUpdateWithArgs(insertRecord, args)) return false;
            if (auto* meal = dynamic_cast<VTMealRecord*>(&record)) {
                for (auto& line : meal->foods()) {
                    if (!line) continue;
                    mealID = mealID ? nextIDBelow(*mealID) : getNewMealID();
                    line->recID = *mealID;
                    if (!insertMealLine(*m_db, *line, recID)) return false;
                }
            }
            recID = nextIDBelow(recID);
        }
        return true;
    });
    if (!ok) {
        // Nothing of the batch is stored: a later save must insert these records anew.
        for (const auto& record : records)
            record->setRecID(0);
        if (failedAt) *failedAt = std::min(at, records.size());
    }
    checkForErrors();
    const auto self = shared_from_this();
    for (const auto& record : records)
        record->setOriginatingDataManager(self);
    return ok;
}

bool VTDataManager::deleteRecord(const VTRecord& record) {
    return inTransaction("Deleting a record", [&] {
        return m_db->executeUpdate("DELETE FROM RecData WHERE RecID = ?", record.recID()) &&
               m_db->executeUpdate("DELETE FROM Meals WHERE RecID = ?", record.recID());
    });
}

bool VTDataManager::saveModtimeAndSourceForRecord(const VTRecord& record) {
    const bool ok = inTransaction("Saving a record's sync identity", [&] {
        return m_db->executeUpdate("UPDATE RecData SET modtime=?, source=? WHERE (RecID = ?)",
                                   record.modtime().value_or(""), record.source().value_or(""),
                                   record.recID());
    });
    checkForErrors();
    return ok;
}

int VTDataManager::getNewRecID() {
    return nextNegativeID(*m_db, "SELECT MIN(RecID) FROM RecData");
}

int VTDataManager::getNewMealID() {
    return nextNegativeID(*m_db, "SELECT MIN(RecKey) FROM Meals");
}

bool VTDataManager::purgePriorTo(Date date) {
    const bool ok = inTransaction("Purging old records", [&] {
        return m_db->executeUpdate(
                   "DELETE FROM Meals WHERE RecID IN (SELECT RecID FROM RecData WHERE TimeField < ?)",
                   date) &&
               m_db->executeUpdate("DELETE FROM RecData WHERE TimeField < ?", date);
    });
    checkForErrors();
    return ok;
}

bool VTDataManager::purgeRecordsTable() {
    const bool ok = inTransaction("Emptying the records", [&] {
        return m_db->executeUpdate("DELETE FROM Meals") && m_db->executeUpdate("DELETE FROM RecData");
    });
    checkForErrors();
    return ok;
}

// --- Categories ------------------------------------------------------------------------------------------

std::vector<std::shared_ptr<VTCategory>>& VTDataManager::categoryList() {
    if (m_categoryList) return *m_categoryList;
    m_categoryList.emplace();
    auto rs =
        m_db->executeQuery("SELECT CatName, CatChanged, CatID, SortOrder FROM Categories ORDER BY SortOrder");
    checkForErrors();
    while (rs && rs->next())
        m_categoryList->push_back(std::make_shared<VTCategory>(
            rs->stringForColumnIndex(0).value_or(""), rs->intForColumnIndex(2), rs->intForColumnIndex(3)));
    return *m_categoryList;
}

bool VTDataManager::setCategoryList(std::vector<std::shared_ptr<VTCategory>> list) {
    m_categoryList = std::move(list);
    const bool ok = inTransaction("Saving the categories", [&] {
        if (!m_db->executeUpdate("DELETE FROM Categories")) return false;
        int position = 0;
        for (const auto& cat : *m_categoryList) {
            cat->setSortOrder(position++);
            if (!m_db->executeUpdate(
                    "INSERT INTO Categories (CatName, CatChanged, CatID, SortOrder) VALUES (?, 0, ?, ?)",
                    cat->catName(), cat->catID(), cat->sortOrder()))
                return false;
        }
        return true;
    });
    // The cache must not show a list the file does not hold.
    if (!ok) dropCategoryCache();
    checkForErrors();
    return ok;
}

int VTDataManager::findNewCatID() {
    const auto& list = categoryList();
    for (int candidate = 10; candidate <= 127; ++candidate)
        if (std::none_of(list.begin(), list.end(), [&](const auto& c) { return c->catID() == candidate; }))
            return candidate;
    return 128;
}

std::optional<std::string> VTDataManager::categoryNameForID(int catID) {
    for (const auto& c : categoryList())
        if (c->catID() == catID) return c->catName();
    return std::nullopt;
}

int VTDataManager::categoryIDForName(const std::string& name) {
    auto list = categoryList();
    for (const auto& c : list)
        if (c->catName() == name) return c->catID();
    auto cat = std::make_shared<VTCategory>(name, findNewCatID(), -1);
    // Second place, after "Unfiled"; first when the list is empty.
    list.insert(list.begin() + (list.empty() ? 0 : 1), cat);
    // Unsaved, the new category does not exist: the caller must not file records under it.
    if (!setCategoryList(std::move(list))) return 0;
    return cat->catID();
}

bool VTDataManager::moveRecordsInCategory(int fromCatID, int toCatID) {
    const bool ok = inTransaction("Moving records to another category", [&] {
        return m_db->executeUpdate("UPDATE RecData SET CatID=?, modtime=CURRENT_TIMESTAMP WHERE CatID=?",
                                   toCatID, fromCatID);
    });
    checkForErrors();
    return ok;
}

bool VTDataManager::deleteCategory(int catID) {
    const bool ok = inTransaction("Deleting a category", [&] {
        return m_db->executeUpdate("DELETE FROM Categories WHERE CatID=?", catID) &&
               moveRecordsInCategory(catID, 0);
    });
    checkForErrors();
    return ok;
}

namespace {
std::vector<std::string> recentLabels(SqlConnection& db, const char* sql) {
    std::vector<std::string> names;
    auto rs = db.executeQuery(sql, Clock::instance().now().addingSeconds(-kSixtyDays));
    while (rs && rs->next())
        if (auto label = rs->stringForColumnIndex(0)) names.push_back(*label);
    return names;
}
} // namespace

std::vector<std::string> VTDataManager::medList() {
    auto names =
        recentLabels(*m_db, "SELECT DISTINCT Label FROM RecData WHERE TYPE='Medication' AND TimeField > ?");
    checkForErrors();
    const std::string fallback = m_prefs->getString("defaultMed");
    if (std::find(names.begin(), names.end(), fallback) == names.end()) names.push_back(fallback);
    std::sort(names.begin(), names.end(), lessIgnoringCase);
    return names;
}

std::vector<std::string> VTDataManager::exerciseList() {
    auto names =
        recentLabels(*m_db, "SELECT DISTINCT Label FROM RecData WHERE TYPE='Exercise' AND TimeField > ?");
    checkForErrors();
    const std::string fallback = m_prefs->getString("defaultExer");
    if (std::find(names.begin(), names.end(), fallback) == names.end()) names.push_back(fallback);
    std::sort(names.begin(), names.end(), lessIgnoringCase);
    return names;
}

} // namespace vantrel
