/*
 * Looks up the text for an item id in the parameter data; both reading methods ignore their text,
 * report success and return 0, so their result says nothing about what was typed.
 */
#include "Audio/Converters/CAudioParamConverterText.h"

#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamLayout.h"
#include "Core/CMath.h"

namespace zem {

double CAudioParamConverterText::textToValue(const CAudioParamInfo&, int32_t, const CString&, bool* ok) const
{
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
    // The id travels as a double, hence the rounding; without data the text is empty.
    return data ? data->getString(roundToInt(value)) : CString();
}

}  // namespace zem
