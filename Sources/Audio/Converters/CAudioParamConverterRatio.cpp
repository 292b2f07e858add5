/*
 * Stores a ratio as output over input, so "4:1" and "4" both become 0.25, and writes it back with
 * the larger side first or last depending on which side of 1 it lies. Both text readers go through
 * parseRatio and differ in limiting and in their fallback. The two norm methods are inverses
 * inside the range and need the same arctangent end points.
 */
#include "Audio/Converters/CAudioParamConverterRatio.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/CMath.h"
#include "Core/CStringArray.h"

#include <cmath>

namespace zem {

namespace {

// Half away from zero to int32; what does not fit (the reciprocal of 0
// included) counts as the smallest int32.
int32_t roundOrLowest(double x)
{
    const double r = roundHalfAway(x);
    // The negated test also catches NaN, for which both comparisons are false, so the cast below
    // stays defined.
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        return INT32_MIN;
    return int32_t(r);
}

}  // namespace

CErrorList* CAudioParamConverterRatio::init()
{
    if (CErrorList* err = CAudioParamConverter::init())
        return ZEM_ERROR(err, getFullName());
    // The lower bound is 1 because valueToText drops one decimal for large ratios and d - 1 must
    // not go negative.
    return readDecimals(decimals, 1, 10,
                        "@zemstr_CAudioParamConverterRatio_init_InvalidDecimals Invalid decimals %1 specified.");
}

bool CAudioParamConverterRatio::parseRatio(const CString& text, double& value)
{
    CStringArray pieces;
    text.split(pieces, ':', true);
    if (pieces.getCount() < 1 || pieces.getCount() > 2)
        return false;
    bool ok = false;
    double numerator = 1.0;
    if (pieces.getCount() == 2) {
        numerator = pieces.get(1).trimmed().toDouble(0.0, &ok);
        if (!ok)
            return false;
    }
    const double denominator = pieces.get(0).trimmed().toDouble(0.0, &ok);
    if (!ok || denominator == 0.0)
        return false;
    const double q = numerator / denominator;
    // At exactly 1 valueToText would pick the "1:v" form; 0.999 gives 1000 / 0.999, rounded to
    // 1001, and so the "v:1" form.
    value = std::fabs(q - 1.0) < 0.001 ? 0.999 : q;
    return true;
}

double CAudioParamConverterRatio::textToValue(const CAudioParamInfo& info, int32_t element, const CString& text,
                                              bool* ok) const
{
    double value = 0.0;
    const bool parsed = parseRatio(text, value);
    if (ok)
        *ok = parsed;
    return parsed ? limitToRange(info, element, value) : info.getMinValue(element);
}

double CAudioParamConverterRatio::parseValue(const CAudioParamInfo&, int32_t, const CString& text, bool* ok) const
{
    double value = 0.0;
    const bool parsed = parseRatio(text, value);
    if (ok)
        *ok = parsed;
    // Unreadable text falls back to 0.5, which is 2:1, without looking at the range.
    return parsed ? value : 0.5;
}

CString CAudioParamConverterRatio::valueToText(const CAudioParamInfo&, int32_t, double value, const CAudioParamData*,
                                               int32_t mode) const
{
    const int32_t d = mode == kConvertCompact ? 1 : decimals;
    const int32_t r = roundOrLowest(1000.0 / value);
    // Thousandths of the reciprocal decide the form: 0.25 gives 4000 and "4:1" with d decimals,
    // 0.05 gives 20000 and one decimal fewer. A value of 0 becomes INT32_MIN here and takes the
    // "1:" form below.
    if (r > 1000) {
        CString text = CString::fromDouble(1.0 / value, r < 10000 ? d : d - 1);
        text += ":1";
        return text;
    }
    const int32_t t = roundOrLowest(10.0 * value);
    return CString("1:") + CString::fromDouble(value, t < 100 ? d : d - 1);
}

double CAudioParamConverterRatio::normToValue(const CAudioParamInfo& info, int32_t element, double norm) const
{
    // With a range of 0 to 1, norm 0.5 gives tan(pi/8), about 0.414.
    const double a = std::atan(info.getMinValue(element)), b = std::atan(info.getMaxValue(element));
    return std::tan(a + (b - a) * limitNorm(norm));
}

double CAudioParamConverterRatio::valueToNorm(const CAudioParamInfo& info, int32_t element, double value) const
{
    const double a = std::atan(info.getMinValue(element)), b = std::atan(info.getMaxValue(element));
    return (std::atan(value) - a) / (b - a);
}

}  // namespace zem
