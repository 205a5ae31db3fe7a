#pragma once

#include "VTRecord.h"

namespace vantrel {

class VTFoodItem;
using VTFoodItemPtr = std::shared_ptr<VTFoodItem>;

// A meal: its lines are food items, read from the originating data manager the first time they are
// asked for and kept in memory from then on. Its value and label are one of the meal totals, chosen
// by the setting mealUnits.
class VTMealRecord : public VTRecord {
public:
    VTMealRecord() = default;
    explicit VTMealRecord(Blank b)
        : VTRecord(b) {}

    std::string typeString() const override { return "Food"; }
    std::string valueString() const override;
    std::optional<std::string> displayLabel() const override;
    void loadAllData() override { foods(); }
    PropertyValue propertyValue(std::string_view name) const override;

    // The lines; loaded on first use (a meal without data manager starts with none).
    const std::vector<VTFoodItemPtr>& foods() const;
    std::vector<VTFoodItemPtr>& foods();
    void setFoods(std::vector<VTFoodItemPtr> foods) { m_foods = std::move(foods); }
    bool foodsLoaded() const { return m_foods.has_value(); }
    // Adds a line without triggering the first load (the data manager fills the lines with it).
    void appendLoadedFood(VTFoodItemPtr item);

    // A new item "Meal Totals": each nutrient summed over the lines, times their servings.
    VTFoodItemPtr totals() const;
    // Mode 0-10 as in the setting mealUnits: "0" for a zero total, one decimal below 2, whole above.
    std::string valueStringWithMode(int mode) const;
    std::optional<std::string> labelStringWithMode(int mode) const;

private:
    mutable std::optional<std::vector<VTFoodItemPtr>> m_foods;
};

} // namespace vantrel
