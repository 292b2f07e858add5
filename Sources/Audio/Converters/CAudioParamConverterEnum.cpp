/*
 * Shows whole-numbered values as names and reads typed text back as integers. readStateNames,
 * registered as an attribute handler, fills two parallel lists; valueToText picks the list by
 * display mode and the entry by the value's distance from the rounded minimum. normToValue is
 * overridden to land on whole numbers, while the linear valueToNorm is inherited.
 */
#include "Audio/Converters/CAudioParamConverterEnum.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamLayout.h"
#include "Core/CMath.h"

namespace zem {

void CAudioParamConverterEnum::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addAttrHandler("state-names", attrHandler<CAudioParamConverterEnum, &CAudioParamConverterEnum::readStateNames>);
}

CErrorList* CAudioParamConverterEnum::readStateNames()
{
    getStringAttr("state-names").split(stateNames, ';', true);
    shortNames.clear();
    CStringArray pieces;
    for (int32_t k = 0; k < stateNames.getCount(); ++k) {
        // A reference into the list, so the assignment below shortens the stored entry itself.
        CString& name = stateNames.get(k);
        name.split(pieces, '|', true);
        // Without a '|' the whole name also serves the host: "Lo-shelf" is stored in full and as
        // "Lo-shel".
        const CString hostName = pieces.getCount() >= 2 ? pieces.get(1) : name;
        if (pieces.getCount() >= 2)
            name = pieces.get(0);
        shortNames.append(hostName.mid(0, kHostNameLength));
    }
    return nullptr;
}

CString CAudioParamConverterEnum::valueToText(const CAudioParamInfo& info, int32_t element, double value,
                                              const CAudioParamData*, int32_t mode) const
{
    // Subtracted in 64 bits so that distant operands cannot overflow. With a minimum of 1, the
    // value 3 gives index 2, the third name.
    const int64_t index = int64_t(roundToInt(value)) - roundToInt(info.getMinValue(element));
    if (index >= 0 && index < stateNames.getCount())
        return mode == kConvertHost ? shortNames.get(int32_t(index)) : stateNames.get(int32_t(index));
    return CString("Reserve");
}

double CAudioParamConverterEnum::normToValue(const CAudioParamInfo& info, int32_t element, double norm) const
{
    const double lo = info.getMinValue(element), hi = info.getMaxValue(element);
    // States 0..3 at norm 0.6 give 1.8, rounded to state 2.
    return roundToInt(lo + (hi - lo) * limitNorm(norm));
}

double CAudioParamConverterEnum::textToValue(const CAudioParamInfo& info, int32_t element, const CString& text,
                                             bool* ok) const
{
    const int fallback = roundToInt(info.getMinValue(element));
    return limitToRange(info, element, text.toInt(fallback, ok));
}

double CAudioParamConverterEnum::parseValue(const CAudioParamInfo&, int32_t, const CString& text, bool* ok) const
{
    return text.toInt(0, ok);
}

}  // namespace zem
