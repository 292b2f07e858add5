#pragma once
// A value range of a bypass state: "[" or "(", lower bound, ";", upper
// bound, optionally ";" step, "]" or ")". "*" leaves a side open; bounds are
// kept in whole steps, and a value is compared by its nearest step count.
// Examples: [0;1]  (*;10;0.5]  (0,5;1,5;0,5).
//
// A plain record; read-only once parsed, so any thread may test it.

#include <cstdint>

namespace zem {

class CString;

struct CAudioProcessStateRange {
    bool valid = false;
    int32_t lower = 0;
    bool lowerOpen = false;
    bool lowerInclusive = true;
    int32_t upper = 0;
    bool upperOpen = false;
    bool upperInclusive = true;
    double step = 0.01;

    // False for a malformed text (the fields set so far stay). A step of 0
    // or less is refused: the bounds would be unbounded.
    bool parse(const CString& text);
    // True when round(x / step) lies within the bounds.
    bool contains(double x) const;

    // Decimal text: optional "-", digits, optionally "." or "," and digits.
    static bool parseDecimal(const CString& text, double& value);
};

}  // namespace zem
