#pragma once

#include <cstdint>

namespace vantrel {

// A blood-pressure reading is stored in one real: the IEEE-754 bit pattern holds systolic, diastolic
// and pulse as signed 16-bit integers (lowest bytes first) under the marker 0x1001 in the top 16 bits.
struct BloodPressure {
    std::int16_t systolic = 0;
    std::int16_t diastolic = 0;
    std::int16_t pulse = 0;
    bool operator==(const BloodPressure&) const = default;
};

constexpr std::uint16_t kBloodPressureMarker = 0x1001;

double packBloodPressure(BloodPressure bp);
BloodPressure unpackBloodPressure(double value);

} // namespace vantrel
