// The record side of the data manager: records, meal lines, categories and the lists of names.
#include "VTBPRecord.h"
#include "VTDataManager.h"
#include "VTMealRecord.h"
#include "VTRecordKinds.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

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

std::vector<VTFoodItemPtr> VTDataManager::mealLinesForRecord(int recID) {
    // Keys descend line by line as a meal is saved, so descending keys give the lines in their order.
    std::vector<VTFoodItemPtr> lines;
    auto rs = m_db->executeQuery(kSelectMealLines, recID);
    while (rs && rs->next()) {
        auto item = std::make_shared<VTFoodItem>();
        item->calories = rs->doubleForColumnIndex(kMealCalories);
        item->carbs = rs->doubleForColumnIndex(kMealCarbs);
        item->childCat = rs->intForColumnIndex(kMealChildCat);
        item->cholesterol = rs->doubleForColumnIndex(kMealCholesterol);
        item->fatcal = rs->doubleForColumnIndex(kMealFatcal);
        item->fiber = rs->doubleForColumnIndex(kMealFiber);
        item->foodDesc = rs->stringForColumnIndex(kMealFoodDesc);
        item->servingDesc = rs->stringForColumnIndex(kMealServingDesc);
        item->ndbID = rs->intForColumnIndex(kMealNDBID);
        item->parentCat = rs->intForColumnIndex(kMealParentCat);
        item->protein = rs->doubleForColumnIndex(kMealProtein);
        item->masterID = rs->intForColumnIndex(kMealReserved3);
        item->satfat = rs->doubleForColumnIndex(kMealSatFat);
        item->sodium = rs->doubleForColumnIndex(kMealSodium);
        item->sugars = rs->doubleForColumnIndex(kMealSugars);
        item->totfat = rs->doubleForColumnIndex(kMealTotFat);
        item->recID = rs->intForColumnIndex(kMealRecKey);
        item->servings = rs->doubleForColumnIndex(kMealServings);
        lines.push_back(std::move(item));
    }
    return lines;
}

void VTDataManager::loadMealDetails(VTMealRecord& meal) {
    for (auto& line : mealLinesForRecord(meal.recID()))
        meal.appendLoadedFood(std::move(line));
}

bool VTDataManager::saveRecord(VTRecord& record) {
    const std::string type = record.typeString();
    const bool isNew = record.recID() == 0;
    auto* meal = dynamic_cast<VTMealRecord*>(&record);
    if (meal) {
        // The lines are read before anything is deleted: an update rewrites them from memory, so a
        // meal saved without having shown its lines must not lose them.
        meal->foods();
        record.setValue(std::round(meal->totals()->carbs));
        record.setLabel("Carbs");
    }
    auto* bp = dynamic_cast<VTBPRecord*>(&record);
    if (bp) {
        if (!bp->numbersFitPackedValue()) {
            Log::errorf("Blood pressure {} with pulse {} does not fit the stored form; record not saved",
                        bp->valueString(), *bp->displayLabel());
            return false;
        }
        record.setValue(bp->packedValue());
    }
    if (!std::isfinite(record.value())) {
        Log::errorf("Record value {} is not a number; record not saved", record.value());
        return false;
    }
    const auto label = record.displayLabel();
    if (!label || !record.time()) {
        Log::errorf("A {} record without {} cannot be saved", type, label ? "time" : "label");
        return false;
    }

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
            if (!line->foodDesc) line->foodDesc = std::string();
            if (!line->servingDesc) line->servingDesc = std::string();
            if (!m_db->executeUpdate(kInsertMealLine, line->parentCat, line->childCat, line->ndbID,
                                     line->calories, line->fatcal, line->totfat, line->satfat,
                                     line->cholesterol, line->sodium, line->carbs, line->fiber, line->sugars,
                                     line->protein, 0, 0, line->masterID, 0, *line->foodDesc,
                                     *line->servingDesc, line->servings, record.recID(), line->recID))
                return false;
        }
        return true;
    });
    // Not stored: a later save must insert the record, not update a row that does not exist.
    if (!ok && isNew) record.setRecID(0);
    checkForErrors();
    record.setOriginatingDataManager(shared_from_this());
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
