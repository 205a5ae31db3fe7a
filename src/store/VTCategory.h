#pragma once

#include "PropertyValue.h"

#include <string>
#include <string_view>

namespace vantrel {

// A category that records are filed under. Category 0 is "Unfiled". The data manager's cached
// categoryList() is the one list of them.
class VTCategory {
public:
    VTCategory() = default;
    VTCategory(std::string catName, int catID, int sortOrder)
        : m_catName(std::move(catName))
        , m_catID(catID)
        , m_sortOrder(sortOrder) {}

    const std::string& catName() const { return m_catName; }
    void setCatName(std::string name) { m_catName = std::move(name); }
    int catID() const { return m_catID; }
    void setCatID(int id) { m_catID = id; }
    int sortOrder() const { return m_sortOrder; }
    void setSortOrder(int order) { m_sortOrder = order; }
    bool selected() const { return m_selected; }
    void setSelected(bool s) { m_selected = s; }
    void select() { m_selected = true; }
    void deselect() { m_selected = false; }

    // catName, catID, sortOrder, selected.
    PropertyValue propertyValue(std::string_view name) const;

private:
    std::string m_catName;
    int m_catID = 0;
    int m_sortOrder = 0;
    bool m_selected = true;
};

} // namespace vantrel
