/*
 * Keeps the value a linear gain and turns it into decibels only where text is read or written.
 * Positions use the base's logarithmic helpers, so a range of 0.01..1 (-40 to 0 dB) has 0.1 (-20
 * dB) at its middle. init supplies the decimals that valueToText uses outside compact mode.
 */
#include "Audio/Converters/CAudioParamConverterGain.h"

#include "Audio/Params/CAudioParamInfo.h"

#include <cmath>

namespace zem {

CErrorList* CAudioParamConverterGain::init()
{
    if (CErrorList* err = CAudioParamConverter::init())
        return ZEM_ERROR(err, getFullName());
    return readDecimals(decimals, 0, 10,
                        "@zemstr_CAudioParamConverterGain_init_InvalidDecimals Invalid decimals %1 specified.");
}

double CAudioParamConverterGain::textToValue(const CAudioParamInfo& info, int32_t element, const CString& text,
                                             bool* ok) const
{
    // A local flag is needed because ok may be null, yet a failure must be seen here: the 0.0
    // default would otherwise become a gain of 1 instead of the minimum.
    bool parsed = false;
    const double decibels = text.toDouble(0.0, &parsed);
    if (ok)
        *ok = parsed;
    if (!parsed)
        return info.getMinValue(element);
    // Typing -6 gives exp(-6 / 8.686), a gain of about 0.501.
    return limitToRange(info, element, std::exp(decibels / kDecibelsPerNeper));
}

double CAudioParamConverterGain::parseValue(const CAudioParamInfo&, int32_t, const CString& text, bool* ok) const
{
    return std::exp(text.toDouble(0.0, ok) / kDecibelsPerNeper);
}

CString CAudioParamConverterGain::valueToText(const CAudioParamInfo&, int32_t, double value, const CAudioParamData*,
                                              int32_t mode) const
{
    // The gain must be above zero to have a finite decibel value; 2 gives about 6.02.
    return CString::fromDouble(kDecibelsPerNeper * std::log(value), mode == kConvertCompact ? 0 : decimals);
}

double CAudioParamConverterGain::normToValue(const CAudioParamInfo& info, int32_t element, double norm) const
{
    return logNormToValue(info.getMinValue(element), info.getMaxValue(element), limitNorm(norm));
}

double CAudioParamConverterGain::valueToNorm(const CAudioParamInfo& info, int32_t element, double value) const
{
    return logValueToNorm(info.getMinValue(element), info.getMaxValue(element), value);
}

}  // namespace zem
