/*
 * Shows a stored value divided by scale and multiplies typed numbers by scale to store them. init
 * must run first, since scale is 0 until then and valueToText divides by it. The flags read there
 * also choose the mapping, and normToValue and valueToNorm must test them in the same order to
 * stay inverses.
 */
#include "Audio/Converters/CAudioParamConverterTime.h"

#include "Audio/Params/CAudioParamInfo.h"

#include <cmath>

namespace zem {

CErrorList* CAudioParamConverterTime::init()
{
    if (CErrorList* err = CAudioParamConverter::init())
        return ZEM_ERROR(err, getFullName());
    isLog = getBoolAttr("is-log", false);
    scale = getDoubleAttr("scale", 0.001);
    isExact = getBoolAttr("is-exact", false);
    precise = getBoolAttr("is-precise", false) ? 1 : 0;
    return nullptr;
}

double CAudioParamConverterTime::textToValue(const CAudioParamInfo& info, int32_t element, const CString& text,
                                             bool* ok) const
{
    // The limit applies after scaling, in the stored unit: with scale 0.001, "250" becomes 0.25.
    return limitToRange(info, element, text.toDouble(info.getMinValue(element), ok) * scale);
}

double CAudioParamConverterTime::parseValue(const CAudioParamInfo&, int32_t, const CString& text, bool* ok) const
{
    return text.toDouble(0.0, ok) * scale;
}

CString CAudioParamConverterTime::valueToText(const CAudioParamInfo&, int32_t, double value, const CAudioParamData*,
                                              int32_t mode) const
{
    const double shown = value / scale;
    // Decimals depend on the rounded magnitude, so 9.6 already counts as 10 and negative numbers
    // follow the same steps.
    const double n = std::floor(std::fabs(shown) + 0.5);
    if (mode == kConvertCompact) {
        if (n < 10.0)
            return CString::fromDouble(shown, 1);
        if (n < 100.0)
            return CString::fromDouble(shown, 0);
        // From 100 up the compact text counts in thousands, marked by the star: 1.5 at scale 0.001
        // is 1500 and shows as "1.5*".
        return CString::fromDouble(value * 0.001 / scale, 1) + "*";
    }
    if (isExact || n < 10.0)
        return CString::fromDouble(shown, precise + 2);
    return CString::fromDouble(shown, n >= 100.0 ? precise : precise + 1);
}

double CAudioParamConverterTime::normToValue(const CAudioParamInfo& info, int32_t element, double norm) const
{
    const double lo = info.getMinValue(element), hi = info.getMaxValue(element);
    norm = limitNorm(norm);
    // The logarithmic mapping wins when both flags are set; isExact then still fixes the decimals
    // in valueToText.
    if (isLog)
        return logNormToValue(lo, hi, norm);
    if (isExact)
        return lo + norm * (hi - lo);
    return squareNormToValue(lo, hi, norm);
}

double CAudioParamConverterTime::valueToNorm(const CAudioParamInfo& info, int32_t element, double value) const
{
    const double lo = info.getMinValue(element), hi = info.getMaxValue(element);
    if (isLog)
        return logValueToNorm(lo, hi, value);
    if (isExact)
        return (value - lo) / (hi - lo);
    return squareValueToNorm(lo, hi, value);
}

}  // namespace zem
