#pragma once

#include "VTRecord.h"

namespace vantrel {

// A blood-pressure reading. The three numbers are stored packed into the value (see BloodPressure.h);
// each must fit a signed 16-bit integer for the record to be saved.
class VTBPRecord : public VTRecord {
public:
    VTBPRecord() = default;
    explicit VTBPRecord(Blank b)
        : VTRecord(b) {}

    std::string typeString() const override { return "BP"; }
    // "120/80"
    std::string valueString() const override;
    // "Pulse: 65"
    std::optional<std::string> displayLabel() const override;
    PropertyValue propertyValue(std::string_view name) const override;

    const std::optional<int>& systolic() const { return m_systolic; }
    void setSystolic(std::optional<int> v) { m_systolic = v; }
    const std::optional<int>& diastolic() const { return m_diastolic; }
    void setDiastolic(std::optional<int> v) { m_diastolic = v; }
    const std::optional<int>& pulse() const { return m_pulse; }
    void setPulse(std::optional<int> v) { m_pulse = v; }

    // True when every number present fits the packed form.
    bool numbersFitPackedValue() const;
    double packedValue() const;
    void setFromPackedValue(double packed);

private:
    std::optional<int> m_systolic;
    std::optional<int> m_diastolic;
    std::optional<int> m_pulse;
};

} // namespace vantrel
