/*
 * Builds a meal record's totals from its food lines and formats one chosen total for display. The
 * lines are read once from the originating data manager, or filled through appendLoadedFood, and
 * kept in m_foods. totals scales each line's nutrients by its servings, and the value and label
 * functions pick a total by a mode number from the "mealUnits" setting: 0 to 9 index kModes, 10 is
 * net carbs.
 */
#include "VTMealRecord.h"

#include "VTDataManager.h"
#include "VTFoodItem.h"
#include "platform/Settings.h"

#include <array>

namespace vantrel {

namespace {
// One past kModes' last index, so it is handled apart from the table.
constexpr int kNetCarbsMode = 10;

// Mode -> the total it shows and its label.
struct MealMode {
    double VTFoodItem::*total;
    const char* label;
};
// The position in this array is the mode number.
constexpr std::array<MealMode, 10> kModes{{
    {&VTFoodItem::carbs, "Carbs"},
    {&VTFoodItem::fiber, "Fiber"},
    {&VTFoodItem::protein, "Protein"},
    {&VTFoodItem::totfat, "Fat"},
    {&VTFoodItem::calories, "Cal"},
    {&VTFoodItem::satfat, "Sat fat"},
    {&VTFoodItem::sugars, "Sugars"},
    {&VTFoodItem::sodium, "Sodium"},
    {&VTFoodItem::cholesterol, "Cholest"},
    {&VTFoodItem::fatcal, "Fat cal"},
}};
} // namespace

const std::vector<VTFoodItemPtr>& VTMealRecord::foods() const {
    // An empty result is cached too, so a record without a data manager never reads the store
    // later.
    if (!m_foods) {
        m_foods.emplace();
        if (const auto& dm = originatingDataManager()) *m_foods = dm->mealLinesForRecord(recID());
    }
    return *m_foods;
}

// Goes through the const loader so m_foods is filled before the mutable list is handed out.
std::vector<VTFoodItemPtr>& VTMealRecord::foods() {
    static_cast<const VTMealRecord&>(*this).foods();
    return *m_foods;
}

// If the lines were not read yet, the list starts empty and the store is not read afterwards.
void VTMealRecord::appendLoadedFood(VTFoodItemPtr item) {
    if (!m_foods) m_foods.emplace();
    m_foods->push_back(std::move(item));
}

VTFoodItemPtr VTMealRecord::totals() const {
    auto t = std::make_shared<VTFoodItem>();
    t->foodDesc = "Meal Totals";
    for (const auto& line : foods()) {
        if (!line) continue;
        for (const auto& mode : kModes)
            (*t).*mode.total += (*line).*mode.total * line->servings;
    }
    return t;
}

std::string VTMealRecord::valueStringWithMode(int mode) const {
    double total = 0.0;
    if (mode >= 0 && mode < int(kModes.size())) {
        total = (*totals()).*kModes[size_t(mode)].total;
    } else if (mode == kNetCarbsMode) {
        const auto t = totals();
        total = t->carbs - t->fiber;
        // Also clamps NaN, since !(total > 0) is true for it.
        if (!(total > 0)) total = 0.0;
    }
    // Zero, and any unknown mode, prints "0"; below 2 one decimal is kept (1.5 gives "1.5"), above
    // it none (12.6 gives "13").
    if (total == 0.0) return "0";
    return formatted(total < 2.0 ? "%.1f" : "%.0f", total);
}

std::optional<std::string> VTMealRecord::labelStringWithMode(int mode) const {
    if (mode >= 0 && mode < int(kModes.size())) return kModes[size_t(mode)].label;
    if (mode == kNetCarbsMode) return "Net carbs";
    // An unknown mode has no label although its value reads "0".
    return std::nullopt;
}

std::string VTMealRecord::valueString() const {
    return valueStringWithMode(Settings::instance().getInt("mealUnits"));
}

std::optional<std::string> VTMealRecord::displayLabel() const {
    return labelStringWithMode(Settings::instance().getInt("mealUnits"));
}

PropertyValue VTMealRecord::propertyValue(std::string_view name) const {
    if (name == "foods") return foods();
    if (name == "totals") return totals();
    return VTRecord::propertyValue(name);
}

} // namespace vantrel
