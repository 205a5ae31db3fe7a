/*
 * Turns a blood-pressure record's three optional numbers into display text, into property values
 * by name, and into or out of one packed double through packBloodPressure and unpackBloodPressure.
 * Check numbersFitPackedValue before packedValue, which casts each number to a 16-bit integer.
 */
#include "VTBPRecord.h"

#include "BloodPressure.h"

#include <cstdint>
#include <limits>

namespace vantrel {

namespace {
std::string text(const std::optional<int>& v) {
    return v ? std::to_string(*v) : std::string();
}

// An absent number fits; a present one must lie within -32768..32767.
bool fits(const std::optional<int>& v) {
    return !v ||
           (*v >= std::numeric_limits<std::int16_t>::min() && *v <= std::numeric_limits<std::int16_t>::max());
}
} // namespace

std::string VTBPRecord::valueString() const {
    // An absent number leaves its side empty: systolic 120 with no diastolic gives "120/".
    return text(m_systolic) + "/" + text(m_diastolic);
}

std::optional<std::string> VTBPRecord::displayLabel() const {
    return "Pulse: " + text(m_pulse);
}

bool VTBPRecord::numbersFitPackedValue() const {
    return fits(m_systolic) && fits(m_diastolic) && fits(m_pulse);
}

// Absent numbers pack as 0, and setFromPackedValue then makes all three present.
double VTBPRecord::packedValue() const {
    return packBloodPressure({static_cast<std::int16_t>(m_systolic.value_or(0)),
                              static_cast<std::int16_t>(m_diastolic.value_or(0)),
                              static_cast<std::int16_t>(m_pulse.value_or(0))});
}

void VTBPRecord::setFromPackedValue(double packed) {
    const BloodPressure bp = unpackBloodPressure(packed);
    m_systolic = bp.systolic;
    m_diastolic = bp.diastolic;
    m_pulse = bp.pulse;
}

PropertyValue VTBPRecord::propertyValue(std::string_view name) const {
    const std::optional<int>* field = name == "systolic"    ? &m_systolic
                                      : name == "diastolic" ? &m_diastolic
                                      : name == "pulse"     ? &m_pulse
                                                            : nullptr;
    if (!field) return VTRecord::propertyValue(name);
    if (*field) return std::int64_t(**field);
    return {};
}

} // namespace vantrel
