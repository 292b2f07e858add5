/*
 * Pins the rounding helpers and the epsilon constant at their edges, such as ties, signed zero,
 * NaN and the ends of the int32_t range.
 */
#include "Core/CMath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace zem;

TEST(RoundToInt, HalvesAwayFromZeroSaturatesAndMapsNaNToZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int32_t out;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.5, 1},
        {-0.5, -1},
        {1.5, 2},
        {-1.5, -2},
        {2.4, 2},
        {-2.6, -3},
        {nan, 0},
        {-nan, 0},
        {inf, INT32_MAX},
        {-inf, INT32_MIN},
        {1e300, INT32_MAX},
        {-1e300, INT32_MIN},
        {2147483646.4, 2147483646},
        {2147483646.5, INT32_MAX},
        {2147483647.0, INT32_MAX},
        {2147483647.5, INT32_MAX},
        {-2147483647.4, -2147483647},
        {-2147483647.5, INT32_MIN},
        {-2147483648.0, INT32_MIN},
        {-2147483648.5, INT32_MIN},
    };
    // Saturation applies after rounding: 2147483646.5 rounds up to exactly INT32_MAX, while
    // 2147483647.5 would round past it and is held there.
    for (const Case& c : cases)
        EXPECT_EQ(roundToInt(c.in), c.out) << c.in;
}

TEST(RoundHalfAway, KeepsTheSignAndPassesNaNThrough)
{
    EXPECT_EQ(roundHalfAway(-0.4), 0.0);
    // -0.0 compares equal to 0.0, so only the sign bit shows that the sign was kept.
    EXPECT_TRUE(std::signbit(roundHalfAway(-0.4)));
    EXPECT_EQ(roundHalfAway(1e300), 1e300);
    EXPECT_TRUE(std::isnan(roundHalfAway(std::numeric_limits<double>::quiet_NaN())));
}

TEST(DoubleEpsilon, IsTheGapAboveOne)
{
    EXPECT_EQ(kDoubleEpsilon, std::numeric_limits<double>::epsilon());
    EXPECT_GT(1.0 + kDoubleEpsilon, 1.0);
    // The sum lies halfway between 1.0 and the next double, and rounding to even gives 1.0.
    EXPECT_EQ(1.0 + kDoubleEpsilon / 2, 1.0);
}
