/*
 * Implements the food item's behaviour: reading a group's members through the data manager it came
 * from, deleting and saving through a data manager, the sameness test of the sync merge, access to
 * the ten nutrients by name, and a JSON round trip of the stored fields. nutrientNames and
 * nutrientMember hold the nutrient names in one place, and archive, unarchive and propertyValue
 * all go through them. unarchive takes back only what archive writes: a value of the wrong kind or
 * out of range rejects the whole item, while a missing key keeps the field's default.
 */
#include "VTFoodItem.h"

#include "VTDataManager.h"

#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace vantrel {

namespace {
using Json = nlohmann::ordered_json;

// Differences below one unit (truncated toward zero) count as equal.
bool differsByOneOrMore(double a, double b) {
    // Truncation makes the gap whole units: 10.9 against 10.0 gives trunc(0.9) = 0, so equal; 10
    // against 8.5 gives trunc(1.5) = 1, so different.
    return std::trunc(a - b) != 0.0;
}

// Two absent texts do not count as the same, so two leaves that both lack servingDesc never match.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && *a == *b;
}

// An absent text becomes an empty PropertyValue, not an empty string.
PropertyValue text(const std::optional<std::string>& s) {
    if (s) return *s;
    return {};
}
} // namespace

// The cache is cleared and refilled at each call, so a reference kept from an earlier call shows
// the newest contents; for a leaf or an item with no data manager it comes back empty.
const std::vector<std::shared_ptr<VTFoodItem>>& VTFoodItem::children() const {
    m_children.clear();
    if (!isLeaf() && m_dataManager)
        m_children = m_dataManager->loadFoods(fmt::format("ParentCat={} ORDER BY FoodDesc", childCat));
    return m_children;
}

// Without an originating data manager this does nothing.
void VTFoodItem::deleteFromDM() {
    if (m_dataManager) m_dataManager->deleteFood(*this);
}

// Modtime and source are written only after saveFood succeeds, and the result of that second write
// is not checked.
bool VTFoodItem::saveWithModtimeAndSourceToDM(const std::shared_ptr<VTDataManager>& dm) {
    if (!dm || !dm->saveFood(*this)) return false;
    dm->saveModtimeAndSourceForFood(*this);
    return true;
}

// Only a leaf compares nutrients and serving text; for example carbs 20.4 against 20.9 still
// match, while a group compares only its description.
bool VTFoodItem::matchesItem(const VTFoodItem& other) const {
    if (isLeaf()) {
        if (!other.isLeaf()) return false;
        for (double VTFoodItem::*field : {&VTFoodItem::carbs, &VTFoodItem::fiber, &VTFoodItem::protein,
                                          &VTFoodItem::totfat, &VTFoodItem::servings})
            if (differsByOneOrMore(this->*field, other.*field)) return false;
        if (!sameText(servingDesc, other.servingDesc)) return false;
    }
    // Only this side is checked, so a top-level saved meal against a plain food fails, but the
    // same pair called the other way round can match.
    if (parentCat == kSavedMealParent && other.parentCat != kSavedMealParent) return false;
    return sameText(foodDesc, other.foodDesc);
}

// This order sets the key order in archive and the reading order in unarchive.
const std::vector<std::string>& VTFoodItem::nutrientNames() {
    static const std::vector<std::string> names{"calories", "fatcal", "totfat", "satfat", "cholesterol",
                                                "sodium",   "carbs",  "fiber",  "sugars", "protein"};
    return names;
}

namespace {
// A member pointer lets the const and non-const nutrient overloads share one lookup.
double VTFoodItem::*nutrientMember(std::string_view name) {
    if (name == "calories") return &VTFoodItem::calories;
    if (name == "fatcal") return &VTFoodItem::fatcal;
    if (name == "totfat") return &VTFoodItem::totfat;
    if (name == "satfat") return &VTFoodItem::satfat;
    if (name == "cholesterol") return &VTFoodItem::cholesterol;
    if (name == "sodium") return &VTFoodItem::sodium;
    if (name == "carbs") return &VTFoodItem::carbs;
    if (name == "fiber") return &VTFoodItem::fiber;
    if (name == "sugars") return &VTFoodItem::sugars;
    if (name == "protein") return &VTFoodItem::protein;
    return nullptr;
}
} // namespace

double* VTFoodItem::nutrient(std::string_view name) {
    auto m = nutrientMember(name);
    return m ? &(this->*m) : nullptr;
}

const double* VTFoodItem::nutrient(std::string_view name) const {
    auto m = nutrientMember(name);
    return m ? &(this->*m) : nullptr;
}

// The archive's keys, kinds and order are those the food has always been carried with.
std::string VTFoodItem::archive() const {
    // An absent text is written as JSON null, which unarchive reads back as absent rather than
    // keeping the default.
    auto str = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
    Json j;
    j["recID"] = recID;
    j["isFavorite"] = isFavorite;
    j["parentCat"] = parentCat;
    j["childCat"] = childCat;
    j["ndbID"] = ndbID;
    j["foodDesc"] = str(foodDesc);
    j["servingDesc"] = str(servingDesc);
    j["servings"] = servings;
    // Every name in nutrientNames has a member, so nutrient never returns null here.
    for (const auto& n : nutrientNames())
        j[n] = *nutrient(n);
    j["reserved2"] = reserved2;
    j["masterID"] = masterID;
    j["reserved4"] = reserved4;
    j["source"] = str(source);
    j["modtime"] = str(modtime);
    // Names from foreign files may hold bytes that are not UTF-8; carry them rather than fail.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::shared_ptr<VTFoodItem> VTFoodItem::unarchive(std::string_view data) {
    // Parsing without exceptions: text that is not JSON comes back discarded and yields a null
    // item.
    const Json j = Json::parse(data.begin(), data.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return nullptr;
    auto item = std::make_shared<VTFoodItem>();
    bool ok = true;
    // The range check comes before get<int>, so 3000000000 rejects the item rather than being
    // narrowed.
    auto integer = [&](const char* key, int& out) {
        if (!j.contains(key)) return;
        const Json& v = j[key];
        if (!v.is_number_integer() || v.get<std::int64_t>() < std::numeric_limits<int>::min() ||
            v.get<std::int64_t>() > std::numeric_limits<int>::max()) {
            ok = false;
            return;
        }
        out = v.get<int>();
    };
    // Any JSON number is taken, so an integer 5 is read as 5.0.
    auto real = [&](const std::string& key, double& out) {
        if (!j.contains(key)) return;
        if (!j[key].is_number())
            ok = false;
        else
            out = j[key].get<double>();
    };
    // Null resets the field to absent, a string sets it, and any other kind rejects the item.
    auto str = [&](const char* key, std::optional<std::string>& out) {
        if (!j.contains(key)) return;
        if (j[key].is_null())
            out.reset();
        else if (j[key].is_string())
            out = j[key].get<std::string>();
        else
            ok = false;
    };
    // Each reader goes on after a failure; ok alone decides at the end, and a partly filled item
    // is dropped.
    integer("recID", item->recID);
    if (j.contains("isFavorite")) {
        if (j["isFavorite"].is_boolean())
            item->isFavorite = j["isFavorite"].get<bool>();
        else
            ok = false;
    }
    integer("parentCat", item->parentCat);
    integer("childCat", item->childCat);
    integer("ndbID", item->ndbID);
    str("foodDesc", item->foodDesc);
    str("servingDesc", item->servingDesc);
    real("servings", item->servings);
    for (const auto& n : nutrientNames())
        real(n, *item->nutrient(n));
    real("reserved2", item->reserved2);
    integer("masterID", item->masterID);
    real("reserved4", item->reserved4);
    str("source", item->source);
    str("modtime", item->modtime);
    return ok ? item : nullptr;
}

// Integer fields are widened to int64; the nutrient names are tried between servings and
// reserved2.
PropertyValue VTFoodItem::propertyValue(std::string_view name) const {
    if (name == "recID") return std::int64_t(recID);
    if (name == "isFavorite") return isFavorite;
    if (name == "parentCat") return std::int64_t(parentCat);
    if (name == "childCat") return std::int64_t(childCat);
    if (name == "ndbID") return std::int64_t(ndbID);
    if (name == "foodDesc") return text(foodDesc);
    if (name == "servingDesc") return text(servingDesc);
    if (name == "servings") return servings;
    if (const double* n = nutrient(name)) return *n;
    if (name == "reserved2") return reserved2;
    if (name == "masterID") return std::int64_t(masterID);
    if (name == "reserved4") return reserved4;
    if (name == "source") return text(source);
    if (name == "modtime") return text(modtime);
    if (name == "isLeaf") return isLeaf();
    // Each request for children reads the store again.
    if (name == "children") return children();
    return {};
}

} // namespace vantrel
