/*
 * Packs a blood-pressure reading into the bit pattern of a double and unpacks it again.
 */
#include "BloodPressure.h"

#include <bit>

namespace vantrel {

double packBloodPressure(BloodPressure bp) {
    // Each value goes in through uint16_t, so a negative one keeps only its 16 bits. For example,
    // -1 is stored as 0xffff and is read back as -1.
    const std::uint64_t bits =
        std::uint64_t(std::uint16_t(bp.systolic)) | (std::uint64_t(std::uint16_t(bp.diastolic)) << 16) |
        (std::uint64_t(std::uint16_t(bp.pulse)) << 32) | (std::uint64_t(kBloodPressureMarker) << 48);
    return std::bit_cast<double>(bits);
}

BloodPressure unpackBloodPressure(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return BloodPressure{static_cast<std::int16_t>(bits & 0xffff),
                         static_cast<std::int16_t>((bits >> 16) & 0xffff),
                         static_cast<std::int16_t>((bits >> 32) & 0xffff)};
}

} // namespace vantrel
