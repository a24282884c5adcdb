/*
 * Checks checkedCast, which converts a number to a narrower type and gives std::nullopt when the
 * result would not fit. Floating-point inputs are truncated toward zero before the range test, so
 * a fraction just past a bound still fits, while NaN and the infinities never convert.
 */
#include "kit/foundation/CheckedCast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(CheckedCastTests, FloatingPointValuesTruncateAndMustLandInRange) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::optional<int32_t> expected;
    };
    // Each group sits on a boundary. 2147483647.9 truncates to INT32_MAX and fits, but
    // 2147483648.0 is already one past it. The negative side mirrors this: -2147483648.9 truncates
    // to INT32_MIN, and -2147483649.0 is out.
    const Case cases[] = {
        {0.0, 0},
        {-0.9, 0},
        {2.9, 2},
        {-2.9, -2},
        {2147483647.0, INT32_MAX},
        {2147483647.9, INT32_MAX},
        {2147483648.0, std::nullopt},
        {-2147483648.0, INT32_MIN},
        {-2147483648.9, INT32_MIN},
        {-2147483649.0, std::nullopt},
        {1e300, std::nullopt},
        {inf, std::nullopt},
        {-inf, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, checkedCast<int32_t>(c.value)) << c.value;

    // float's nearest value to INT32_MAX is 2^31, one past the end.
    EXPECT_EQ(std::nullopt, checkedCast<int32_t>(static_cast<float>(INT32_MAX)));
    // 255.5f truncates to 255, the top of uint8_t, and -0.5f truncates to 0, so both fit; 256 and
    // -1 do not.
    EXPECT_EQ(std::optional<uint8_t>(255), checkedCast<uint8_t>(255.5f));
    EXPECT_EQ(std::nullopt, checkedCast<uint8_t>(256.0f));
    EXPECT_EQ(std::optional<uint8_t>(0), checkedCast<uint8_t>(-0.5f));
    EXPECT_EQ(std::nullopt, checkedCast<uint8_t>(-1.0f));
    // 9.3e18 lies above INT64_MAX (about 9.22e18), while -2^63 is exact in a double and equals
    // INT64_MIN.
    EXPECT_EQ(std::nullopt, checkedCast<int64_t>(9.3e18));
    EXPECT_EQ(std::optional<int64_t>(INT64_MIN), checkedCast<int64_t>(-9223372036854775808.0));
}

TEST(CheckedCastTests, IntegersMustFitTheNarrowerType) {
    EXPECT_EQ(std::optional<int16_t>(-32768), checkedCast<int16_t>(int64_t {-32768}));
    EXPECT_EQ(std::nullopt, checkedCast<int16_t>(32768));
    // Integers are checked by value, not by bit pattern: -1 does not become a large unsigned
    // number, and 0x80000000 does not become negative.
    EXPECT_EQ(std::nullopt, checkedCast<uint32_t>(-1));
    EXPECT_EQ(std::nullopt, checkedCast<int32_t>(uint32_t {0x80000000}));
    EXPECT_EQ(std::optional<int32_t>(INT32_MAX), checkedCast<int32_t>(uint64_t {INT32_MAX}));
}
