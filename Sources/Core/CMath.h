#pragma once
// Small numeric helpers shared by every library: the comparison tolerance of
// doubles and rounding half away from zero. Pure functions, no allocation;
// safe on any thread, the audio thread included.

#include <cmath>
#include <cstdint>

namespace zem {

// 2^-52, the gap between 1.0 and the next double: the tolerance below which
// two coordinates, ratios or times count as equal.
constexpr double kDoubleEpsilon = 0x1p-52;

// Rounds to an integer, halves away from zero; NaN stays NaN.
inline double roundHalfAway(double x)
{
    return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

// Rounds half away from zero to int32. Out-of-range values and infinities
// saturate; NaN gives 0, so a broken value reads as the first item id, an
// empty count or the origin rather than as an arbitrary number.
inline int32_t roundToInt(double x)
{
    const double r = roundHalfAway(x);
    if (r != r)
        return 0;
    if (r >= 2147483647.0)
        return INT32_MAX;
    if (r <= -2147483648.0)
        return INT32_MIN;
    return int32_t(r);
}

}  // namespace zem
