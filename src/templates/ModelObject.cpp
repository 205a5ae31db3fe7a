/*
 * Defaults for model objects: no property can be written, and an object prints as <object>.
 */
#include "templates/ModelObject.h"

#include "templates/Value.h"

namespace vantrel {

bool ModelObject::setValueForProperty(std::string_view, const Value&) {
    return false;
}

std::string ModelObject::description() const {
    return "<object>";
}

} // namespace vantrel
