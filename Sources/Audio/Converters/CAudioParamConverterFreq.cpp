/*
 * Converts frequencies and bandwidths along the same path: text is parsed, then limited to the
 * range in textToValue or left unlimited in parseValue, and positions go through the base's
 * mapping helpers after limitNorm. Frequency adds its own text format, read by readHertz and
 * written by formatFrequency. Neither class keeps state of its own, so calls do not depend on each
 * other.
 */
#include "Audio/Converters/CAudioParamConverterFreq.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/CMath.h"

namespace zem {

// ---- Frequency ----------------------------------------------------------------------

double CAudioParamConverterFreq::readHertz(const CString& text, double defaultValue, bool* ok)
{
    const int32_t length = text.getLength();
    if (length > 0 && (text.charAt(length - 1) == 'k' || text.charAt(length - 1) == 'K')) {
        // The suffix is cut off before parsing: "1.5k" is read as 1.5 and gives 1500.
        return text.mid(0, length - 1).toDouble(defaultValue, ok) * 1000.0;
    }
    return text.toDouble(defaultValue, ok);
}

double CAudioParamConverterFreq::textToValue(const CAudioParamInfo& info, int32_t element, const CString& text,
                                             bool* ok) const
{
    return limitToRange(info, element, readHertz(text, info.getMinValue(element), ok));
}

double CAudioParamConverterFreq::parseValue(const CAudioParamInfo&, int32_t, const CString& text, bool* ok) const
{
    return readHertz(text, 0.0, ok);
}

CString CAudioParamConverterFreq::valueToText(const CAudioParamInfo&, int32_t, double value, const CAudioParamData*,
                                              int32_t mode) const
{
    return formatFrequency(value, mode);
}

CString CAudioParamConverterFreq::formatFrequency(double hertz, int32_t mode)
{
    if (mode == kConvertCompact) {
        // Tenths of a hertz choose the form: 440 gives 4400 and shows "440", 2500 gives 25000 and
        // shows "2.5k", 12000 gives 120000 and shows "12k".
        const double n = roundHalfAway(hertz * 10.0);
        if (n < 10000.0)
            return CString::fromDouble(hertz, 0);
        return CString::fromDouble(hertz * 0.001, n < 100000.0 ? 1 : 0) + "k";
    }
    // Each threshold tests the rounded number, so a value that rounds up to the next digit count
    // already takes the next format: 99.96 shows "100" instead of "100.0".
    if (roundHalfAway(hertz * 10.0) < 1000.0)
        return CString::fromDouble(hertz, 1);
    if (roundHalfAway(hertz) < 1000.0)
        return CString::fromDouble(hertz, 0);
    // The same test at 10 kHz: 9996 * 0.1 rounds to 1000, so one decimal is used and the text is
    // "10.0k", not "10.00k".
    return CString::fromDouble(hertz * 0.001, roundHalfAway(hertz * 0.1) < 1000.0 ? 2 : 1) + "k";
}

double CAudioParamConverterFreq::normToValue(const CAudioParamInfo& info, int32_t element, double norm) const
{
    // The logarithm needs a minimum above zero, so a frequency range cannot start at 0 Hz.
    return logNormToValue(info.getMinValue(element), info.getMaxValue(element), limitNorm(norm));
}

double CAudioParamConverterFreq::valueToNorm(const CAudioParamInfo& info, int32_t element, double value) const
{
    return logValueToNorm(info.getMinValue(element), info.getMaxValue(element), value);
}

// ---- Bandwidth ----------------------------------------------------------------------

double CAudioParamConverterBW::textToValue(const CAudioParamInfo& info, int32_t element, const CString& text,
                                           bool* ok) const
{
    return limitToRange(info, element, text.toDouble(info.getMinValue(element), ok));
}

double CAudioParamConverterBW::parseValue(const CAudioParamInfo&, int32_t, const CString& text, bool* ok) const
{
    // Text that does not parse gives 0.001 here, whatever the element's minimum; textToValue falls
    // back to the minimum instead.
    return text.toDouble(0.001, ok);
}

CString CAudioParamConverterBW::valueToText(const CAudioParamInfo&, int32_t, double value, const CAudioParamData*,
                                            int32_t) const
{
    return CString::fromDouble(value, 2);
}

double CAudioParamConverterBW::normToValue(const CAudioParamInfo& info, int32_t element, double norm) const
{
    // Positions near the minimum get finer steps: in a range of 0..4, norm 0.5 gives 1 and norm 1
    // gives 4.
    return squareNormToValue(info.getMinValue(element), info.getMaxValue(element), limitNorm(norm));
}

double CAudioParamConverterBW::valueToNorm(const CAudioParamInfo& info, int32_t element, double value) const
{
    return squareValueToNorm(info.getMinValue(element), info.getMaxValue(element), value);
}

}  // namespace zem
