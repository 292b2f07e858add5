/*
 * Parses range text into bounds counted in whole steps and tests values against them. parse checks
 * the brackets, settles the step, then lets readBound turn each side into a step count. contains
 * rounds its argument by the same step, so both sides compare as whole numbers and small
 * floating-point errors drop out.
 */
#include "Audio/Graph/CAudioProcessStateRange.h"

#include "Core/CString.h"
#include "Core/CStringArray.h"

#include <cmath>

namespace zem {

namespace {

bool isBlank(unsigned c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

CString trimBlanks(const CString& text)
{
    int from = 0;
    int to = text.getLength();
    while (from < to && isBlank(text.charAt(from)))
        ++from;
    while (to > from && isBlank(text.charAt(to - 1)))
        --to;
    return text.mid(from, to - from);
}

// A bound in whole steps; false when unreadable or beyond int32.
bool readBound(const CString& text, double step, bool& open, int32_t& steps)
{
    const CString part = trimBlanks(text);
    if (part == "*") {
        open = true;
        return true;
    }
    open = false;
    double value = 0.0;
    if (!CAudioProcessStateRange::parseDecimal(part, value))
        return false;
    const double w = std::round(value / step);
    // Written as a negated test so that NaN fails too; the cast to int32 below would be undefined
    // for it.
    if (!(w >= -2147483648.0 && w <= 2147483647.0))
        return false;
    steps = int32_t(w);
    return true;
}

}  // namespace

bool CAudioProcessStateRange::parseDecimal(const CString& text, double& value)
{
    const int n = text.getLength();
    int i = 0;
    bool negative = false;
    if (i < n && text.charAt(i) == '-') {
        negative = true;
        ++i;
    }
    double v = 0.0;
    for (; i < n && text.charAt(i) >= '0' && text.charAt(i) <= '9'; ++i)
        v = v * 10.0 + double(text.charAt(i) - '0');
    if (i < n && (text.charAt(i) == '.' || text.charAt(i) == ',')) {
        double scale = 0.1;
        for (++i; i < n && text.charAt(i) >= '0' && text.charAt(i) <= '9'; ++i) {
            v += double(text.charAt(i) - '0') * scale;
            scale *= 0.1;
        }
    }
    if (i != n)
        return false;
    // Set only when the whole text was consumed, so a failed parse leaves the caller's value
    // alone.
    value = negative ? -v : v;
    return true;
}

bool CAudioProcessStateRange::parse(const CString& text)
{
    const int n = text.getLength();
    // The shortest form has five characters, as in [0;1].
    if (n < 5)
        return false;
    const unsigned open = text.charAt(0);
    if (open != '[' && open != '(')
        return false;
    lowerInclusive = open == '[';
    const unsigned close = text.charAt(n - 1);
    if (close != ']' && close != ')')
        return false;
    upperInclusive = close == ']';
    CStringArray parts;
    text.mid(1, n - 2).split(parts, ';', true);
    if (parts.getCount() == 2) {
        // [0;1] thus gets the bounds 0 and 100.
        step = 0.01;
    } else if (parts.getCount() == 3) {
        double s = 0.0;
        if (!parseDecimal(trimBlanks(*parts[2]), s) || !(s > 0.0))
            return false;
        step = s;
    } else {
        return false;
    }
    // The step must be known by now, since both bounds are divided by it.
    if (!readBound(*parts[0], step, lowerOpen, lower) || !readBound(*parts[1], step, upperOpen, upper))
        return false;
    // Equal bounds pass, even as (1;1), which then contains nothing.
    if (!lowerOpen && !upperOpen && upper < lower)
        return false;
    valid = true;
    return true;
}

bool CAudioProcessStateRange::contains(double x) const
{
    // For (0,5;1,5;0,5) the bounds are 1 and 3, both excluded: 0.8 rounds to step 2 and is inside,
    // 0.7 rounds to step 1 and is not.
    const double w = std::round(x / step);
    const bool aboveLower = lowerOpen || w > lower || (w == lower && lowerInclusive);
    const bool belowUpper = upperOpen || w < upper || (w == upper && upperInclusive);
    return aboveLower && belowUpper;
}

}  // namespace zem
