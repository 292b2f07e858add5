/*
 * Converts between a stored fraction and its percent text, multiplying by 100 to show and by 0.01
 * to read; typed text is limited to the parameter's range in textToValue but not in parseValue.
 */
#include "Audio/Converters/CAudioParamConverterPercent.h"

#include "Audio/Params/CAudioParamInfo.h"

namespace zem {

double CAudioParamConverterPercent::textToValue(const CAudioParamInfo& info, int32_t element, const CString& text,
                                                bool* ok) const
{
    // The default is the minimum in percent, so the 0.01 below brings it back to the stored unit.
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
    return CString::fromDouble(value * 100.0, mode == kConvertCompact ? 0 : 1);
}

}  // namespace zem
