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
constexpr const char* kRecordColumns = "SELECT RecID, NoteField, CatID, Label, RecPos, TimeField, Type, "
                                       "ValueField, Modtime, Source, AttribArchive, "
                                       "AttribDelete, AttribNew, AttribPrivate, AttribUpdate from RecData";
enum RecordColumn { kRecID, kNote, kCatID, kLabel, kRecPos, kTime, kType, kValue, kModtime, kSource };

constexpr const char* kInsertRecord =
    "INSERT INTO RecData (AttribArchive, AttribDelete, AttribNew, AttribPrivate, AttribUpdate, CatID, Label, "
    "NoteField, RecPos, TimeField, Type, ValueField, RecID, modtime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, "
    "?, CURRENT_TIMESTAMP)";
constexpr const char* kUpdateRecord =
    "UPDATE RecData SET AttribArchive = ?, AttribDelete = ?, AttribNew = ?, AttribPrivate = ?, AttribUpdate "
    "= ?, "
    "CatID = ?, Label = ?, NoteField = ?, RecPos = ?, TimeField = ?, Type = ?, ValueField = ?, "
    "modtime=CURRENT_TIMESTAMP WHERE (RecID = ?)";
constexpr const char* kInsertMealLine = "INSERT INTO Meals (ParentCat, ChildCat, NDBID, Calories, FatCal, "
                                        "TotFat, SatFat, Cholesterol, Sodium, Carbs, "
                                        "Fiber, Sugars, Protein, Reserved1, Reserved2, Reserved3, Reserved4, "
                                        "FoodDesc, ServingDesc, Servings, RecID, "
                                        "RecKey) VALUES (?,?,?,?,?, ?,?,?,?,?, ?,?,?,?,? ,? ,?,?,?,?,?, ?)";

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
    beginOperation();
    std::string sql = kRecordColumns;
    if (criteria) sql += " WHERE " + *criteria;
    sql += " ORDER BY TimeField";
    std::vector<VTRecordPtr> records;
    const auto self = shared_from_this();
    if (auto rs = m_db->executeQueryWithArgs(sql, args)) {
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
    }
    endOperation();
    return records;
}

std::vector<VTFoodItemPtr> VTDataManager::mealLinesForRecord(int recID) {
    // Keys descend line by line as a meal is saved, so descending keys give the lines in their order.
    std::vector<VTFoodItemPtr> lines;
    auto rs = m_db->executeQuery(fmt::format(
        "SELECT Calories, Carbs, ChildCat, Cholesterol, Fatcal, Fiber, FoodDesc, ServingDesc, NDBID, "
        "ParentCat, Protein, Reserved1, Reserved2, Reserved3, Reserved4, SatFat, Sodium, Sugars, TotFat, "
        "RecKey, Servings FROM Meals WHERE RecID={} ORDER BY RecKey DESC",
        recID));
    while (rs && rs->next()) {
        auto item = std::make_shared<VTFoodItem>();
        item->calories = rs->doubleForColumnIndex(0);
        item->carbs = rs->doubleForColumnIndex(1);
        item->childCat = rs->intForColumnIndex(2);
        item->cholesterol = rs->doubleForColumnIndex(3);
        item->fatcal = rs->doubleForColumnIndex(4);
        item->fiber = rs->doubleForColumnIndex(5);
        item->foodDesc = rs->stringForColumnIndex(6);
        item->servingDesc = rs->stringForColumnIndex(7);
        item->ndbID = rs->intForColumnIndex(8);
        item->protein = rs->doubleForColumnIndex(10);
        item->masterID = rs->intForColumnIndex(13);
        item->satfat = rs->doubleForColumnIndex(15);
        item->sodium = rs->doubleForColumnIndex(16);
        item->sugars = rs->doubleForColumnIndex(17);
        item->totfat = rs->doubleForColumnIndex(18);
        item->recID = rs->intForColumnIndex(19);
        item->servings = rs->doubleForColumnIndex(20);
        lines.push_back(std::move(item));
    }
    return lines;
}

void VTDataManager::loadMealDetails(VTMealRecord& meal) {
    for (auto& line : mealLinesForRecord(meal.recID()))
        meal.appendLoadedFood(std::move(line));
}

bool VTDataManager::saveRecord(VTRecord& record) {
    beginOperation();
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
            endOperation();
            return false;
        }
        record.setValue(bp->packedValue());
    }
    if (!std::isfinite(record.value())) {
        Log::errorf("Record value {} is not a number; record not saved", record.value());
        endOperation();
        return false;
    }

    const auto label = record.displayLabel();
    SqlArgs args{0, 0, 0, 0, 0, record.catID()};
    if (label) {
        args.emplace_back(*label);
        args.emplace_back(record.note());
        args.emplace_back(0);
        if (record.time()) {
            args.emplace_back(*record.time());
            args.emplace_back(type);
            args.emplace_back(record.value());
        }
    }
    if (!label || !record.time()) {
        // Refused as the access layer refuses any short argument list (and logs it), before any meal
        // line is touched, so that nothing half-written remains.
        m_db->executeUpdateWithArgs(isNew ? kInsertRecord : kUpdateRecord, args);
        endOperation();
        return false;
    }

    if (isNew) record.setRecID(getNewRecID());
    args.emplace_back(record.recID());
    bool ok = m_db->executeUpdateWithArgs(isNew ? kInsertRecord : kUpdateRecord, args);
    if (!ok && isNew) record.setRecID(0); // not stored: a later save must insert it, not update nothing
    // The old lines go only once the row is written, so a failed update does not cost the meal its lines.
    if (ok && !isNew) ok = m_db->executeUpdate("DELETE FROM Meals WHERE RecID = ?", record.recID());

    if (ok && meal) {
        for (auto& line : meal->foods()) {
            if (!line) continue;
            line->recID = getNewMealID();
            if (!line->foodDesc) line->foodDesc = std::string();
            if (!line->servingDesc) line->servingDesc = std::string();
            ok = m_db->executeUpdate(kInsertMealLine, line->parentCat, line->childCat, line->ndbID,
                                     line->calories, line->fatcal, line->totfat, line->satfat,
                                     line->cholesterol, line->sodium, line->carbs, line->fiber, line->sugars,
                                     line->protein, 0, 0, line->masterID, 0, *line->foodDesc,
                                     *line->servingDesc, line->servings, record.recID(), line->recID) &&
                 ok;
        }
    }
    endOperation();
    checkForErrors();
    record.setOriginatingDataManager(shared_from_this());
    return ok;
}

void VTDataManager::deleteRecord(const VTRecord& record) {
    beginOperation();
    m_db->executeUpdate("DELETE FROM RecData WHERE RecID = ?", record.recID());
    m_db->executeUpdate("DELETE FROM Meals WHERE RecID = ?", record.recID());
    endOperation();
}

void VTDataManager::saveModtimeAndSourceForRecord(const VTRecord& record) {
    beginOperation();
    m_db->executeUpdate("UPDATE RecData SET modtime=?, source=? WHERE (RecID = ?)",
                        record.modtime().value_or(""), record.source().value_or(""), record.recID());
    endOperation();
    checkForErrors();
}

int VTDataManager::getNewRecID() {
    return nextNegativeID(*m_db, "SELECT MIN(RecID) FROM RecData");
}

int VTDataManager::getNewMealID() {
    return nextNegativeID(*m_db, "SELECT MIN(RecKey) FROM Meals");
}

bool VTDataManager::purgePriorTo(Date date) {
    // Both deletes or neither: meal lines gone while their records stay would empty those meals.
    if (!m_db->beginTransaction()) return false;
    bool ok = m_db->executeUpdate(
        "DELETE FROM Meals WHERE RecID IN (SELECT RecID FROM RecData WHERE TimeField < ?)", date);
    ok = ok && m_db->executeUpdate("DELETE FROM RecData WHERE TimeField < ?", date);
    checkForErrors();
    if (m_dataLoadingMode) return ok;
    if (ok) ok = m_db->commit();
    if (!ok) m_db->rollback();
    return ok;
}

void VTDataManager::purgeRecordsTable() {
    beginOperation();
    m_db->executeUpdate("DELETE FROM Meals");
    m_db->executeUpdate("DELETE FROM RecData");
    endOperation();
    checkForErrors();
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

void VTDataManager::setCategoryList(std::vector<std::shared_ptr<VTCategory>> list) {
    m_categoryList = std::move(list);
    beginOperation();
    m_db->executeUpdate("DELETE FROM Categories");
    int position = 0;
    for (const auto& cat : *m_categoryList) {
        cat->setSortOrder(position++);
        m_db->executeUpdate(
            "INSERT INTO Categories (CatName, CatChanged, CatID, SortOrder) VALUES (?, 0, ?, ?)",
            cat->catName(), cat->catID(), cat->sortOrder());
    }
    endOperation();
    checkForErrors();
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
    setCategoryList(std::move(list));
    return cat->catID();
}

void VTDataManager::moveRecordsInCategory(int fromCatID, int toCatID) {
    m_db->executeUpdate(fmt::format("UPDATE RecData SET CatID={}, modtime=CURRENT_TIMESTAMP WHERE CatID={}",
                                    toCatID, fromCatID));
    checkForErrors();
}

void VTDataManager::deleteCategory(int catID) {
    beginOperation();
    m_db->executeUpdate(fmt::format("DELETE FROM Categories WHERE CatID={}", catID));
    moveRecordsInCategory(catID, 0);
    endOperation();
    checkForErrors();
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
