// The food side of the data manager: foods, groups and saved meals in the Foods table.
#include "VTDataManager.h"
#include "platform/Log.h"
#include "sql/SqlTransaction.h"

#include <set>

namespace vantrel {

namespace {
// Foods as a food item is read from it: the column list and the positions of the query below.
enum FoodColumn {
    // The enumerators count from 0 in the order of the column list in kSelectFoods, so a column
    // added, removed or moved in that query must be matched in the same position here, or every
    // later field is read from the wrong column.
    kFoodCalories,
    kFoodCarbs,
    kFoodCatID,
    kFoodChildCat,
    kFoodCholesterol,
    kFoodFatcal,
    kFoodFiber,
    kFoodFoodDesc,
    kFoodServingDesc,
    kFoodNDBID,
    kFoodParentCat,
    kFoodProtein,
    kFoodRecID,
    kFoodRecPos,
    kFoodReserved1,
    kFoodReserved2,
    kFoodReserved3,
    kFoodReserved4,
    kFoodSatFat,
    kFoodSodium,
    kFoodSugars,
    kFoodTotFat,
    kFoodModtime,
    kFoodSource
};
// The statement ends with "WHERE ", so loadFoods appends its criteria as the condition, for
// example "ParentCat=?" with the group number as the argument.
constexpr const char* kSelectFoods =
    R"sql(SELECT Calories, Carbs, CatID, ChildCat, Cholesterol, Fatcal, Fiber, FoodDesc, ServingDesc, NDBID, ParentCat, Protein, RecID, RecPos, Reserved1, Reserved2, Reserved3, Reserved4, SatFat, Sodium, Sugars, TotFat, Modtime, Source FROM Foods WHERE )sql";

// saveFood binds one argument list to either this or kUpdateFood, so both keep the same
// placeholder order: 26 column values, then RecID, which is the last inserted value here and the
// WHERE placeholder there; modtime is set by the database.
constexpr const char* kInsertFood =
    R"sql(INSERT INTO Foods (ParentCat, ChildCat, NDBID, Calories, FatCal, TotFat, SatFat, Cholesterol, Sodium, Carbs, Fiber, Sugars, Protein, Reserved1, Reserved2, Reserved3, Reserved4, FoodDesc, ServingDesc, CatID, RecPos, AttribArchive, AttribDelete, AttribNew, AttribPrivate, AttribUpdate, RecID, modtime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP))sql";
constexpr const char* kUpdateFood =
    R"sql(UPDATE Foods SET ParentCat = ?, ChildCat = ?, NDBID = ?, Calories = ?, FatCal = ?, TotFat = ?, SatFat = ?, Cholesterol = ?, Sodium = ?, Carbs = ?, Fiber = ?, Sugars = ?, Protein = ?, Reserved1 = ?, Reserved2 = ?, Reserved3 = ?, Reserved4 = ?,  FoodDesc = ?, ServingDesc = ?, CatID = ?, RecPos = ?, AttribArchive = ?, AttribDelete = ?, AttribNew = ?, AttribPrivate = ?, AttribUpdate = ?, modtime=CURRENT_TIMESTAMP WHERE (RecID = ?))sql";
// Each nutrient of a meal line is multiplied by its servings and summed over the lines whose
// record passes the condition appended after the trailing "AND ".
constexpr const char* kFoodTotals =
    R"sql(SELECT SUM(Calories*servings) AS calories, SUM(Carbs*servings) AS carbs, SUM(Cholesterol*servings) AS cholesterol, SUM(Fatcal*servings) AS fatcal, SUM(Fiber*servings) AS fiber, SUM(Protein*servings) AS protein, SUM(SatFat*servings) AS satfat, SUM(Sodium*servings) AS sodium, SUM(Sugars*servings) AS sugars, SUM(TotFat*servings) AS totfat FROM Meals, RecData WHERE Meals.RecID = RecData.RecID AND )sql";

// New group numbers start here: getNewFoodChildCat gives 20001 while MAX(ChildCat) is below 20000,
// so a table with no groups gets 20001 and one whose largest is 20005 gets 20006.
constexpr int kFirstGroupNumber = 20001;
constexpr int kGroupNumberFloor = 20000;
} // namespace

// Each matching row becomes a VTFoodItem tied to this manager; when the query cannot run, the
// transaction reports failure and the list comes back empty.
std::vector<VTFoodItemPtr> VTDataManager::loadFoods(const std::string& criteria, const SqlArgs& args) {
    std::vector<VTFoodItemPtr> foods;
    // shared_from_this requires the manager to be owned by a shared_ptr; it is taken once so every
    // item shares the same pointer.
    const auto self = shared_from_this();
    inTransaction("Loading foods", [&] {
        auto rs = m_db->executeQueryWithArgs(kSelectFoods + criteria, args);
        if (!rs) return false;
        while (rs->next()) {
            auto item = std::make_shared<VTFoodItem>();
            item->calories = rs->doubleForColumnIndex(kFoodCalories);
            item->carbs = rs->doubleForColumnIndex(kFoodCarbs);
            // CatID holds the favourite mark, the column saveFood writes isFavorite back to.
            item->isFavorite = rs->boolForColumnIndex(kFoodCatID);
            item->childCat = rs->intForColumnIndex(kFoodChildCat);
            item->cholesterol = rs->doubleForColumnIndex(kFoodCholesterol);
            item->fatcal = rs->doubleForColumnIndex(kFoodFatcal);
            item->fiber = rs->doubleForColumnIndex(kFoodFiber);
            item->foodDesc = rs->stringForColumnIndex(kFoodFoodDesc);
            item->servingDesc = rs->stringForColumnIndex(kFoodServingDesc);
            item->ndbID = rs->intForColumnIndex(kFoodNDBID);
            item->parentCat = rs->intForColumnIndex(kFoodParentCat);
            item->protein = rs->doubleForColumnIndex(kFoodProtein);
            item->recID = rs->intForColumnIndex(kFoodRecID);
            // Reserved1 carries the servings and Reserved3 the master ID, the same positions
            // saveFood stores them in.
            item->servings = rs->doubleForColumnIndex(kFoodReserved1);
            item->masterID = rs->intForColumnIndex(kFoodReserved3);
            item->satfat = rs->doubleForColumnIndex(kFoodSatFat);
            item->sodium = rs->doubleForColumnIndex(kFoodSodium);
            item->sugars = rs->doubleForColumnIndex(kFoodSugars);
            item->totfat = rs->doubleForColumnIndex(kFoodTotFat);
            item->modtime = rs->stringForColumnIndex(kFoodModtime);
            item->source = rs->stringForColumnIndex(kFoodSource);
            item->setOriginatingDataManager(self);
            foods.push_back(std::move(item));
        }
        return true;
    });
    return foods;
}

// A recID of 0 marks an item not yet stored: it is inserted under a new negative ID, otherwise its
// row is updated by RecID. Missing descriptions become empty strings so they can be dereferenced
// when bound.
bool VTDataManager::saveFood(VTFoodItem& item) {
    const bool isNew = item.recID == 0;
    if (!item.foodDesc) item.foodDesc = std::string();
    if (!item.servingDesc) item.servingDesc = std::string();
    const bool ok = inTransaction("Saving a food", [&] {
        // The ID is taken inside the transaction so the MIN(RecID) read and the insert that uses
        // it happen together.
        if (isNew) item.recID = getNewFoodID();
        // After servings, the zeros fill Reserved2 and Reserved4, and the six after isFavorite
        // fill RecPos and the five Attrib columns.
        return m_db->executeUpdate(isNew ? kInsertFood : kUpdateFood, item.parentCat, item.childCat,
                                   item.ndbID, item.calories, item.fatcal, item.totfat, item.satfat,
                                   item.cholesterol, item.sodium, item.carbs, item.fiber, item.sugars,
                                   item.protein, item.servings, 0, item.masterID, 0, *item.foodDesc,
                                   *item.servingDesc, item.isFavorite, 0, 0, 0, 0, 0, 0, item.recID);
    });
    // Not stored: a later save must insert the item rather than update a row that does not exist.
    if (!ok && isNew) item.recID = 0;
    checkForErrors();
    item.setOriginatingDataManager(shared_from_this());
    return ok;
}

// Members of a group are rows whose ParentCat equals the group's ChildCat; they are deleted depth
// first, each before its own row, and any failure stops the walk.
bool VTDataManager::deleteFood(const VTFoodItem& item) {
    // A group whose members lead back to it (possible in files from elsewhere) must not recurse forever.
    std::set<int> groupsSeen;
    auto remove = [&](const auto& self, const VTFoodItem& food) -> bool {
        // insert().second is false for a group number already walked, so reaching group 20001
        // again through one of its members deletes only that row without reloading its members.
        if (!food.isLeaf() && groupsSeen.insert(food.childCat).second)
            for (const auto& member : loadFoods("ParentCat=?", {food.childCat}))
                if (!self(self, *member)) return false;
        return m_db->executeUpdate("DELETE FROM Foods WHERE RecID = ?", food.recID);
    };
    // A group is deleted with all its contents or not at all.
    return inTransaction("Deleting a food", [&] { return remove(remove, item); });
}

// The given modtime is stored as it is rather than the current time; absent values are stored as
// empty strings.
bool VTDataManager::saveModtimeAndSourceForFood(const VTFoodItem& item) {
    const bool ok = inTransaction("Saving a food's sync identity", [&] {
        return m_db->executeUpdate("UPDATE Foods SET modtime=?, source=? WHERE (RecID = ?)",
                                   item.modtime.value_or(""), item.source.value_or(""), item.recID);
    });
    checkForErrors();
    return ok;
}

// Rows sorted by description, then parent, put duplicates next to each other: for ("Apple", 0),
// ("Apple", 0), ("Apple", 5) the second row is deleted and the third kept because its parent
// differs. Serving descriptions are not compared, and rows without a description are never
// deleted.
bool VTDataManager::removeDuplicateFoods() {
    // Its own transaction even in data-loading mode: the removal is committed at once.
    if (refuseWrites("Removing duplicate foods")) return false;
    // When a transaction was already open, it is committed as well once tx commits, so the removal
    // does not wait for the loading to end.
    const bool wasLoading = m_db->inTransaction();
    SqlTransaction tx(*m_db);
    if (!tx.began()) {
        noteFailure("Removing duplicate foods");
        return false;
    }
    std::vector<int> duplicates;
    if (auto rs =
            m_db->executeQuery("SELECT FoodDesc, ServingDesc, RecID, ParentCat FROM Foods ORDER BY FoodDesc, "
                               "ParentCat ")) {
        std::optional<std::string> keptName;
        // The first row is always kept, whatever its parent, because no name has been kept yet.
        int keptParent = -9999999;
        while (rs->next()) {
            auto name = rs->stringForColumnIndex(0);
            const int parent = rs->intForColumnIndex(3);
            if (name && keptName && *name == *keptName && parent == keptParent) {
                duplicates.push_back(rs->intForColumnIndex(2));
            } else {
                keptName = std::move(name);
                keptParent = parent;
            }
        }
    }
    // IDs are collected during the scan and deleted after it; a failed delete returns before the
    // commit.
    for (int recID : duplicates)
        if (!m_db->executeUpdate("DELETE FROM Foods WHERE RecID = ?", recID)) {
            noteFailure("Removing duplicate foods");
            return false;
        }
    if (!tx.commit()) {
        noteFailure("Removing duplicate foods");
        return false;
    }
    if (wasLoading && !m_db->commit()) {
        noteFailure("Removing duplicate foods");
        return false;
    }
    return true;
}

// Food IDs count down from -1: a smallest ID of -7 gives -8, and a smallest ID of 5 gives -1.
int VTDataManager::getNewFoodID() {
    const std::int64_t smallest = m_db->longForQuery("SELECT MIN(RecID) FROM Foods");
    if (smallest >= 1 || smallest <= std::int64_t(INT32_MIN)) return -1;
    // An empty table gives NULL, read as 0: the first ID is -1 as well.
    return static_cast<int>(smallest - 1);
}

int VTDataManager::getNewFoodChildCat() {
    const std::int64_t largest = m_db->longForQuery("SELECT MAX(ChildCat) FROM Foods");
    // A largest value of exactly 20000 also gives 20001, as does one at INT32_MAX, where adding 1
    // would overflow.
    if (largest < kGroupNumberFloor || largest >= std::int64_t(INT32_MAX)) return kFirstGroupNumber;
    return static_cast<int>(largest + 1);
}

// A parent group is matched across managers through its Source: if group 20003 here carries source
// S and the first destination row with source S has ChildCat 20010, the result is 20010. Top-level
// and saved-meal parents pass through; a group without a source gives 0.
int VTDataManager::getRemappedParentCat(const VTFoodItem& item, VTDataManager& destDM) {
    if (item.parentCat == VTFoodItem::kTopLevel || item.parentCat == VTFoodItem::kSavedMealParent)
        return item.parentCat;
    std::optional<std::string> source;
    inTransaction("Finding a food group", [&] {
        source = m_db->stringForQuery("SELECT Source FROM Foods WHERE ChildCat=? LIMIT 1", {item.parentCat});
        return true;
    });
    if (!source || source->empty()) return 0;
    int remapped = 0;
    destDM.inTransaction("Finding a food group", [&] {
        remapped = destDM.m_db->intForQuery("SELECT childCat FROM Foods WHERE Source=? LIMIT 1", {*source});
        return true;
    });
    return remapped;
}

// Every row goes, including groups and saved meals.
bool VTDataManager::purgeFoodsTable() {
    const bool ok =
        inTransaction("Emptying the foods", [&] { return m_db->executeUpdate("DELETE FROM Foods"); });
    checkForErrors();
    return ok;
}

// A new group row under the saved-meal parent is stored first, then a copy of each line as its
// member, all in one transaction; on any failure no group is returned.
VTFoodItemPtr VTDataManager::saveMeal(const std::vector<VTFoodItemPtr>& lines, const std::string& name) {
    auto group = std::make_shared<VTFoodItem>();
    group->parentCat = VTFoodItem::kSavedMealParent;
    group->foodDesc = name;
    const bool ok = inTransaction("Saving a meal", [&] {
        // The number is chosen before the group is saved so the group row carries it and the
        // copies can point to it.
        group->childCat = getNewFoodChildCat();
        if (!saveFood(*group)) return false;
        for (const auto& line : lines) {
            if (!line) continue;
            // The copy is saved; the caller's line keeps its identity and favourite mark.
            VTFoodItem copy = *line;
            copy.parentCat = group->childCat;
            // A recID of 0 makes saveFood insert the copy under its own new ID instead of
            // overwriting the food it came from.
            copy.recID = 0;
            copy.isFavorite = false;
            if (!saveFood(copy)) return false;
            line->parentCat = group->childCat;
        }
        return true;
    });
    return ok ? group : nullptr;
}

// Finds the row whose ChildCat is this item's parent, its group, and reports whether that group
// sits under the saved-meal parent: a line under group 20004, itself under kSavedMealParent, is a
// meal food.
bool VTDataManager::isMealFood(const VTFoodItem& item) {
    int parent = 0;
    inTransaction("Reading a food", [&] {
        parent = m_db->intForQuery("SELECT ParentCat FROM Foods WHERE ChildCat=?", {item.parentCat});
        return true;
    });
    return parent == VTFoodItem::kSavedMealParent;
}

VTFoodItemPtr VTDataManager::getFoodTotalsWithCriteria(const std::optional<std::string>& criteria,
                                                       const SqlArgs& args) {
    auto totals = std::make_shared<VTFoodItem>();
    // Without criteria only Food records are summed; the trailing space keeps any text appended
    // later apart from the condition.
    const std::string sql = kFoodTotals + criteria.value_or("Type='Food'") + " ";
    inTransaction("Adding up meals", [&] {
        auto rs = m_db->executeQueryWithArgs(sql, args);
        if (!rs) return false;
        // Only result columns named after a nutrient and holding a value are copied; SUM over no
        // lines gives NULL, so those nutrients keep the new item's initial values.
        if (rs->next())
            for (int i = 0; i < rs->columnCount(); ++i)
                if (double* n = totals->nutrient(rs->columnName(i)); n && !rs->columnIndexIsNull(i))
                    *n = rs->doubleForColumnIndex(i);
        return true;
    });
    return totals;
}

} // namespace vantrel
