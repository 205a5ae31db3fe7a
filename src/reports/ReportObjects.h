#pragma once

// Records, categories, food items and the settings store as the template engine sees them: model
// objects answering their properties by name.
#include "store/PropertyValue.h"
#include "store/VTCategory.h"
#include "store/VTFoodItem.h"
#include "store/VTRecord.h"
#include "templates/ModelObject.h"
#include "templates/Value.h"

#include <memory>
#include <vector>

namespace vantrel {

class Settings;

// A record for templates: its own properties plus the report extensions (hour, daysAgo, sortIndex,
// monthAndYearDate).
class RecordObject final : public ModelObject {
public:
    explicit RecordObject(VTRecordPtr record)
        : m_record(std::move(record)) {}
    std::optional<Value> valueForProperty(std::string_view name) const override;
    std::string description() const override;
    const VTRecordPtr& record() const { return m_record; }

private:
    VTRecordPtr m_record;
};

class CategoryObject final : public ModelObject {
public:
    explicit CategoryObject(std::shared_ptr<VTCategory> category)
        : m_category(std::move(category)) {}
    std::optional<Value> valueForProperty(std::string_view name) const override;
    std::string description() const override { return m_category->catName(); }
    const std::shared_ptr<VTCategory>& category() const { return m_category; }

private:
    std::shared_ptr<VTCategory> m_category;
};

class FoodItemObject final : public ModelObject {
public:
    explicit FoodItemObject(VTFoodItemPtr item)
        : m_item(std::move(item)) {}
    std::optional<Value> valueForProperty(std::string_view name) const override;
    std::string description() const override { return m_item->foodDesc.value_or(""); }
    const VTFoodItemPtr& item() const { return m_item; }

private:
    VTFoodItemPtr m_item;
};

// The whole settings store: prefs.reportHeaderText and so on.
class SettingsObject final : public ModelObject {
public:
    explicit SettingsObject(const Settings& settings)
        : m_settings(settings) {}
    std::optional<Value> valueForProperty(std::string_view name) const override;
    std::string description() const override { return "<prefs>"; }

private:
    const Settings& m_settings;
};

// Conversions into template values.
Value toValue(const PropertyValue& property);
Value recordValue(const VTRecordPtr& record);
Value recordListValue(const std::vector<VTRecordPtr>& records);
Value categoryValue(const std::shared_ptr<VTCategory>& category);
Value foodItemValue(const VTFoodItemPtr& item);

} // namespace vantrel
