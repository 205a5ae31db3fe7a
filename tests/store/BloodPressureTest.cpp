/*
 * Checks that packing systolic, diastolic and pulse into a double gives a fixed byte layout and a
 * tiny positive value, and that unpacking gives the three numbers back.
 */
#include "store/BloodPressure.h"

#include <bit>
#include <cstring>
#include <gtest/gtest.h>

using namespace vantrel;

TEST(BloodPressure, PacksIntoTheDocumentedBytePattern) {
    const double v = packBloodPressure({120, 80, 65});
    unsigned char bytes[8];
    std::memcpy(bytes, &v, 8);
    const unsigned char expected[8] = {0x78, 0x00, 0x50, 0x00, 0x41, 0x00, 0x01, 0x10};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 8));
    // The top 16 bits 0x1001 leave the sign bit clear and a small biased exponent, so the double
    // is positive and below 1e-200.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v) >> 48, 0x1001u);
    EXPECT_GT(v, 0.0);
    EXPECT_LT(v, 1e-200);
}

TEST(BloodPressure, UnpackingGivesBackTheNumbers) {
    // The last case reaches both ends of the signed 16-bit range.
    const BloodPressure cases[] = {{120, 80, 65}, {0, 0, 0}, {300, 200, 250}, {-1, -32768, 32767}};
    for (const auto& bp : cases)
        EXPECT_EQ(unpackBloodPressure(packBloodPressure(bp)), bp);
    // The top 16 bits are ignored when reading.
    const auto bits = std::bit_cast<std::uint64_t>(packBloodPressure({1, 2, 3})) & 0x0000ffffffffffffull;
    // 0x4000 in the top bits makes a very different double, yet it still unpacks to {1, 2, 3}.
    EXPECT_EQ(unpackBloodPressure(std::bit_cast<double>(bits | (0x4000ull << 48))), (BloodPressure{1, 2, 3}));
}
