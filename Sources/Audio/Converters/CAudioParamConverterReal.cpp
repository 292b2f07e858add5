/*
 * Shows a plain number with the configured decimals and reads it back unscaled. init must succeed
 * before the full display is used, as it fills decimals; textToValue limits the number to the
 * parameter's range, while parseValue returns it as read.
 */
#include "Audio/Converters/CAudioParamConverterReal.h"

#include "Audio/Params/CAudioParamInfo.h"

namespace zem {

CErrorList* CAudioParamConverterReal::init()
{
    if (CErrorList* err = CAudioParamConverter::init())
        return ZEM_ERROR(err, getFullName());
    // Zero is allowed here because valueToText uses the count as it is and never subtracts from
    // it.
    return readDecimals(decimals, 0, 10,
                        "@zemstr_CAudioParamConverterReal_init_InvalidDecimals Invalid decimals %1 specified.");
}

double CAudioParamConverterReal::textToValue(const CAudioParamInfo& info, int32_t element, const CString& text,
                                             bool* ok) const
{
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

}  // namespace zem
