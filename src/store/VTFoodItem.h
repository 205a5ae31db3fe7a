#pragma once

#include "PropertyValue.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class VTDataManager;

// A food, a group of foods or a saved meal of the food database, or one line of a meal record.
// A food is a leaf (childCat 0); a group's members carry its childCat as their parentCat.
// parentCat -1 is the top level of the tree, -101 a saved meal at the top level.
class VTFoodItem {
public:
    static constexpr int kTopLevel = -1;
    static constexpr int kSavedMealParent = -101;

    int recID = 0; // Foods.RecID, or Meals.RecKey for a meal line; 0 = not stored yet
    bool isFavorite = false;
    int parentCat = 0;
    int childCat = 0;
    int ndbID = 0;
    std::optional<std::string> foodDesc = std::string("Food");
    std::optional<std::string> servingDesc;
    double servings = 1.0;
    double calories = 0, fatcal = 0, totfat = 0, satfat = 0, cholesterol = 0, sodium = 0, carbs = 0,
           fiber = 0, sugars = 0, protein = 0;
    double reserved2 = 0;
    int masterID = 0; // number given by the food sharing server
    double reserved4 = 0;
    std::optional<std::string> source;
    std::optional<std::string> modtime;

    const std::shared_ptr<VTDataManager>& originatingDataManager() const { return m_dataManager; }
    void setOriginatingDataManager(std::shared_ptr<VTDataManager> dm) { m_dataManager = std::move(dm); }

    bool isLeaf() const { return childCat == 0; }
    // A group's members, read again from its data manager at every call; empty for a food.
    const std::vector<std::shared_ptr<VTFoodItem>>& children() const;
    void setChildren(const std::vector<std::shared_ptr<VTFoodItem>>&) {} // members live in the store
    void loadAllData() {}

    void deleteFromDM();
    // Saves into dm and then writes this item's own modtime and source over the stored ones.
    bool saveWithModtimeAndSourceToDM(const std::shared_ptr<VTDataManager>& dm);
    // The sameness test of the sync merge; not symmetric (this item's kind and parent decide).
    bool matchesItem(const VTFoodItem& other) const;

    // The ten nutrients by their field names ("carbs", "totfat", ...); null for another name.
    double* nutrient(std::string_view name);
    const double* nutrient(std::string_view name) const;
    static const std::vector<std::string>& nutrientNames();

    // Carries the item inside the running program (drag and drop): every field but the data manager
    // and the children, each under its name and with its kind. None for text that is not an archive.
    std::string archive() const;
    static std::shared_ptr<VTFoodItem> unarchive(std::string_view data);
    static constexpr const char* kDragType = "com.tallgrove.vantrel.food";

    // Every field by name, plus isLeaf and children.
    PropertyValue propertyValue(std::string_view name) const;

private:
    std::shared_ptr<VTDataManager> m_dataManager;
    mutable std::vector<std::shared_ptr<VTFoodItem>> m_children;
};

using VTFoodItemPtr = std::shared_ptr<VTFoodItem>;

} // namespace vantrel
