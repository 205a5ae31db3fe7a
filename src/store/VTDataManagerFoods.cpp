// The food side of the data manager: foods, groups and saved meals in the Foods table.
#include "VTDataManager.h"
#include "platform/Log.h"

#include <set>

namespace vantrel {

namespace {
constexpr const char* kFoodColumns = "SELECT Calories, Carbs, CatID, ChildCat, Cholesterol, Fatcal, Fiber, "
                                     "FoodDesc, ServingDesc, NDBID, ParentCat, "
                                     "Protein, RecID, RecPos, Reserved1, Reserved2, Reserved3, Reserved4, "
                                     "SatFat, Sodium, Sugars, TotFat, Modtime, "
                                     "Source FROM Foods WHERE ";

constexpr const char* kInsertFood =
    "INSERT INTO Foods (ParentCat, ChildCat, NDBID, Calories, FatCal, TotFat, SatFat, Cholesterol, Sodium, "
    "Carbs, "
    "Fiber, Sugars, Protein, Reserved1, Reserved2, Reserved3, Reserved4, FoodDesc, ServingDesc, CatID, "
    "RecPos, "
    "AttribArchive, AttribDelete, AttribNew, AttribPrivate, AttribUpdate, RecID, modtime) VALUES (?, ?, ?, "
    "?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)";
constexpr const char* kUpdateFood =
    "UPDATE Foods SET ParentCat = ?, ChildCat = ?, NDBID = ?, Calories = ?, FatCal = ?, TotFat = ?, SatFat = "
    "?, "
    "Cholesterol = ?, Sodium = ?, Carbs = ?, Fiber = ?, Sugars = ?, Protein = ?, Reserved1 = ?, Reserved2 = "
    "?, "
    "Reserved3 = ?, Reserved4 = ?,  FoodDesc = ?, ServingDesc = ?, CatID = ?, RecPos = ?, AttribArchive = ?, "
    "AttribDelete = ?, AttribNew = ?, AttribPrivate = ?, AttribUpdate = ?, modtime=CURRENT_TIMESTAMP WHERE "
    "(RecID = "
    "?)";

constexpr int kFirstGroupNumber = 20001;
constexpr int kGroupNumberFloor = 20000;
} // namespace

std::vector<VTFoodItemPtr> VTDataManager::loadFoods(const std::string& criteria, const SqlArgs& args) {
    beginOperation();
    std::vector<VTFoodItemPtr> foods;
    const auto self = shared_from_this();
    if (auto rs = m_db->executeQueryWithArgs(kFoodColumns + criteria, args)) {
        while (rs->next()) {
            auto item = std::make_shared<VTFoodItem>();
            item->calories = rs->doubleForColumnIndex(0);
            item->carbs = rs->doubleForColumnIndex(1);
            item->isFavorite = rs->boolForColumnIndex(2);
            item->childCat = rs->intForColumnIndex(3);
            item->cholesterol = rs->doubleForColumnIndex(4);
            item->fatcal = rs->doubleForColumnIndex(5);
            item->fiber = rs->doubleForColumnIndex(6);
            item->foodDesc = rs->stringForColumnIndex(7);
            item->servingDesc = rs->stringForColumnIndex(8);
            item->ndbID = rs->intForColumnIndex(9);
            item->parentCat = rs->intForColumnIndex(10);
            item->protein = rs->doubleForColumnIndex(11);
            item->recID = rs->intForColumnIndex(12);
            item->servings = rs->doubleForColumnIndex(14);
            item->masterID = rs->intForColumnIndex(16);
            item->satfat = rs->doubleForColumnIndex(18);
            item->sodium = rs->doubleForColumnIndex(19);
            item->sugars = rs->doubleForColumnIndex(20);
            item->totfat = rs->doubleForColumnIndex(21);
            item->modtime = rs->stringForColumnIndex(22);
            item->source = rs->stringForColumnIndex(23);
            item->setOriginatingDataManager(self);
            foods.push_back(std::move(item));
        }
    }
    endOperation();
    return foods;
}

bool VTDataManager::saveFood(VTFoodItem& item) {
    const bool isNew = item.recID == 0;
    if (isNew) item.recID = getNewFoodID();
    if (!item.foodDesc) item.foodDesc = std::string();
    if (!item.servingDesc) item.servingDesc = std::string();
    const bool ok = m_db->executeUpdate(isNew ? kInsertFood : kUpdateFood, item.parentCat, item.childCat,
                                        item.ndbID, item.calories, item.fatcal, item.totfat, item.satfat,
                                        item.cholesterol, item.sodium, item.carbs, item.fiber, item.sugars,
                                        item.protein, item.servings, 0, item.masterID, 0, *item.foodDesc,
                                        *item.servingDesc, item.isFavorite, 0, 0, 0, 0, 0, 0, item.recID);
    // Not stored: a later save must insert the item rather than update a row that does not exist.
    if (!ok && isNew) item.recID = 0;
    checkForErrors();
    item.setOriginatingDataManager(shared_from_this());
    return ok;
}

void VTDataManager::deleteFood(const VTFoodItem& item) {
    // A group whose members lead back to it (possible in files from elsewhere) must not recurse forever.
    std::set<int> groupsSeen;
    auto remove = [&](const auto& self, const VTFoodItem& food) -> void {
        if (!food.isLeaf() && groupsSeen.insert(food.childCat).second)
            for (const auto& member : loadFoods(fmt::format("ParentCat={}", food.childCat)))
                self(self, *member);
        m_db->executeUpdate("DELETE FROM Foods WHERE RecID = ?", food.recID);
    };
    remove(remove, item);
}

void VTDataManager::saveModtimeAndSourceForFood(const VTFoodItem& item) {
    beginOperation();
    m_db->executeUpdate("UPDATE Foods SET modtime=?, source=? WHERE (RecID = ?)", item.modtime.value_or(""),
                        item.source.value_or(""), item.recID);
    endOperation();
    checkForErrors();
}

bool VTDataManager::removeDuplicateFoods() {
    if (!m_db->beginTransaction()) return false;
    std::vector<int> duplicates;
    if (auto rs =
            m_db->executeQuery("SELECT FoodDesc, ServingDesc, RecID, ParentCat FROM Foods ORDER BY FoodDesc, "
                               "ParentCat ")) {
        std::optional<std::string> keptName;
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
    bool ok = !m_db->hadError();
    for (size_t i = 0; ok && i < duplicates.size(); ++i)
        ok = m_db->executeUpdate("DELETE FROM Foods WHERE RecID = ?", duplicates[i]);
    if (ok && !m_dataLoadingMode) ok = m_db->commit();
    if (!ok && !m_dataLoadingMode) m_db->rollback();
    return ok;
}

int VTDataManager::getNewFoodID() {
    const std::int64_t smallest = m_db->longForQuery("SELECT MIN(RecID) FROM Foods");
    if (smallest >= 1 || smallest <= std::int64_t(INT32_MIN)) return -1;
    // An empty table gives NULL, read as 0: the first ID is -1 as well.
    return static_cast<int>(smallest - 1);
}

int VTDataManager::getNewFoodChildCat() {
    const std::int64_t largest = m_db->longForQuery("SELECT MAX(ChildCat) FROM Foods");
    if (largest < kGroupNumberFloor || largest >= std::int64_t(INT32_MAX)) return kFirstGroupNumber;
    return static_cast<int>(largest + 1);
}

int VTDataManager::getRemappedParentCat(const VTFoodItem& item, VTDataManager& destDM) {
    if (item.parentCat == VTFoodItem::kTopLevel || item.parentCat == VTFoodItem::kSavedMealParent)
        return item.parentCat;
    beginOperation();
    const auto source =
        m_db->stringForQuery("SELECT Source FROM Foods WHERE ChildCat=? LIMIT 1", {item.parentCat});
    endOperation();
    if (!source || source->empty()) return 0;
    destDM.beginOperation();
    const int remapped =
        destDM.m_db->intForQuery("SELECT childCat FROM Foods WHERE Source=? LIMIT 1", {*source});
    destDM.endOperation();
    return remapped;
}

void VTDataManager::purgeFoodsTable() {
    beginOperation();
    m_db->executeUpdate("DELETE FROM Foods");
    endOperation();
    checkForErrors();
}

VTFoodItemPtr VTDataManager::saveMeal(const std::vector<VTFoodItemPtr>& lines, const std::string& name) {
    auto group = std::make_shared<VTFoodItem>();
    group->parentCat = VTFoodItem::kSavedMealParent;
    group->foodDesc = name;
    group->childCat = getNewFoodChildCat();
    beginOperation();
    saveFood(*group);
    for (const auto& line : lines) {
        if (!line) continue;
        line->parentCat = group->childCat;
        const int recID = line->recID;
        const bool favorite = line->isFavorite;
        line->recID = 0;
        line->isFavorite = false;
        saveFood(*line);
        line->recID = recID;
        line->isFavorite = favorite;
    }
    endOperation();
    return group;
}

bool VTDataManager::isMealFood(const VTFoodItem& item) {
    beginOperation();
    const int parent = m_db->intForQuery("SELECT ParentCat FROM Foods WHERE ChildCat=?", {item.parentCat});
    endOperation();
    return parent == VTFoodItem::kSavedMealParent;
}

VTFoodItemPtr VTDataManager::getFoodTotalsWithCriteria(const std::optional<std::string>& criteria,
                                                       const SqlArgs& args) {
    beginOperation();
    auto totals = std::make_shared<VTFoodItem>();
    const std::string sql = fmt::format(
        "SELECT SUM(Calories*servings) AS calories, SUM(Carbs*servings) AS carbs, SUM(Cholesterol*servings) "
        "AS "
        "cholesterol, SUM(Fatcal*servings) AS fatcal, SUM(Fiber*servings) AS fiber, SUM(Protein*servings) AS "
        "protein, "
        "SUM(SatFat*servings) AS satfat, SUM(Sodium*servings) AS sodium, SUM(Sugars*servings) AS sugars, "
        "SUM(TotFat*servings) AS totfat FROM Meals, RecData WHERE Meals.RecID = RecData.RecID AND {} ",
        criteria.value_or("Type='Food'"));
    if (auto rs = m_db->executeQueryWithArgs(sql, args); rs && rs->next()) {
        for (int i = 0; i < rs->columnCount(); ++i)
            if (double* n = totals->nutrient(rs->columnName(i)); n && !rs->columnIndexIsNull(i))
                *n = rs->doubleForColumnIndex(i);
    }
    endOperation();
    return totals;
}

} // namespace vantrel
