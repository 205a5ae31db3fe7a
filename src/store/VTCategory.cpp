/*
 * Maps the four property names to the category's fields, with integers widened to 64 bits; other
 * names give an empty value.
 */
#include "VTCategory.h"

namespace vantrel {

PropertyValue VTCategory::propertyValue(std::string_view name) const {
    if (name == "catName") return m_catName;
    if (name == "catID") return std::int64_t(m_catID);
    if (name == "sortOrder") return std::int64_t(m_sortOrder);
    if (name == "selected") return m_selected;
    return {};
}

} // namespace vantrel
