/*
 * Three converters that inherit the linear position mapping and differ in what the stored value
 * means to the text side. Percent stores a fraction and scales by 100 at the text boundary, Real
 * shows the number itself with the decimals read in init, and Text uses the value as an index for
 * a string lookup in the parameter data.
 */
#include "Audio/Converters/CAudioParamConverterLinear.h"

#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"

namespace zem {

// ---- Percent ------------------------------------------------------------------------

double CAudioParamConverterPercent::textToValue(const CAudioParamInfo& info, int32_t element, const CString& text,
                                                bool* ok) const
{
    // The fallback is scaled up because the result is scaled down again: a minimum of 0.2 becomes
    // 20 and returns as 0.2.
    const double number = text.toDouble(info.getMinValue(element) * 100.0, ok);
    return limitToRange(info, element, number * 0.01);
}

double CAudioParamConverterPercent::parseValue(const CAudioParamInfo&, int32_t, const CString& text, bool* ok) const
{
    return text.toDouble(0.0, ok) * 0.01;
}

CString CAudioParamConverterPercent::valueToText(const CAudioParamInfo&, int32_t, double value,
                                                 const CAudioParamData*, int32_t mode) const
{
    // 0.256 shows as "25.6", or as "26" in compact mode.
    return CString::fromDouble(value * 100.0, mode == kConvertCompact ? 0 : 1);
}

// ---- Real ---------------------------------------------------------------------------

CErrorList* CAudioParamConverterReal::init()
{
    if (CErrorList* err = CAudioParamConverter::init())
        return ZEM_ERROR(err, getFullName());
    // init fails when decimals is missing or outside 0..10, so valueToText can use the field
    // unchecked after a successful init.
    return readDecimals(decimals, 0, 10,
                        "@zemstr_CAudioParamConverterReal_init_InvalidDecimals Invalid decimals %1 specified.");
}

double CAudioParamConverterReal::textToValue(const CAudioParamInfo& info, int32_t element, const CString& text,
                                             bool* ok) const
{
    // In a range of 0..10, "12" gives 10, and text that does not parse gives 0, the minimum.
    return limitToRange(info, element, text.toDouble(info.getMinValue(element), ok));
}

double CAudioParamConverterReal::parseValue(const CAudioParamInfo&, int32_t, const CString& text, bool* ok) const
{
    return text.toDouble(0.0, ok);
}

CString CAudioParamConverterReal::valueToText(const CAudioParamInfo&, int32_t, double value, const CAudioParamData*,
                                              int32_t mode) const
{
    return CString::fromDouble(value, mode == kConvertCompact ? 0 : decimals);
}

// ---- Text ---------------------------------------------------------------------------

double CAudioParamConverterText::textToValue(const CAudioParamInfo&, int32_t, const CString&, bool* ok) const
{
    // Any text counts as parsed, though it is not read: the result is 0 and is not limited to the
    // element's range.
    if (ok)
        *ok = true;
    return 0.0;
}

double CAudioParamConverterText::parseValue(const CAudioParamInfo&, int32_t, const CString&, bool* ok) const
{
    if (ok)
        *ok = true;
    return 0.0;
}

CString CAudioParamConverterText::valueToText(const CAudioParamInfo&, int32_t, double value,
                                              const CAudioParamData* data, int32_t) const
{
    // The index is held as a double, so it is rounded, not truncated: 1.9999 asks for string 2,
    // where a plain cast would ask for 1.
    return data ? data->getString(roundToInt32(value)) : CString();
}

}  // namespace zem
