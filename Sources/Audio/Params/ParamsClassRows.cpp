/*
 * Lists the audio parameter classes that can be made by name. Each row ties a text name to a
 * function that creates an object of the class and to its class-info function, and paramsClassRows
 * hands the table out as a bare pointer. No count goes with it, so a closing row with null
 * functions marks the end.
 */
#include "Audio/Params/ParamsClassRows.h"

#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterRatio.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CObject.h"

namespace zem {

namespace {

// The rows stand in alphabetical order of their names. Most classes use the class-info function of
// CObject; the enum converter is the one row that names its own, so a class with its own function
// must be entered the same way. New rows go before the null row, since a reader that stops there
// would not see anything after it.
const CClassTableRow rows[] = {
    {"audio:cctable", objectFactory<CAudioCCTable>, CObject::initClassInfo},
    {"audio:cvt-bw", objectFactory<CAudioParamConverterBW>, CObject::initClassInfo},
    {"audio:cvt-enum", objectFactory<CAudioParamConverterEnum>, CAudioParamConverterEnum::initClassInfo},
    {"audio:cvt-freq", objectFactory<CAudioParamConverterFreq>, CObject::initClassInfo},
    {"audio:cvt-gain", objectFactory<CAudioParamConverterGain>, CObject::initClassInfo},
    {"audio:cvt-percent", objectFactory<CAudioParamConverterPercent>, CObject::initClassInfo},
    {"audio:cvt-ratio", objectFactory<CAudioParamConverterRatio>, CObject::initClassInfo},
    {"audio:cvt-real", objectFactory<CAudioParamConverterReal>, CObject::initClassInfo},
    {"audio:cvt-text", objectFactory<CAudioParamConverterText>, CObject::initClassInfo},
    {"audio:cvt-time", objectFactory<CAudioParamConverterTime>, CObject::initClassInfo},
    {"audio:ext-param", objectFactory<CAudioExtParam>, CObject::initClassInfo},
    {"audio:ext-param-list", objectFactory<CAudioExtParamList>, CObject::initClassInfo},
    {"audio:param", objectFactory<CAudioParamDef>, CObject::initClassInfo},
    {"audio:param-alloc", objectFactory<CAudioParamAllocDef>, CObject::initClassInfo},
    {"audio:param-collector", objectFactory<CAudioParamCollector>, CObject::initClassInfo},
    {"audio:param-filter-digit", objectFactory<CAudioParamFilterDigitDef>, CObject::initClassInfo},
    {"audio:param-registry", objectFactory<CAudioParamRegistry>, CObject::initClassInfo},
    {"audio:param-remap", objectFactory<CAudioParamRemapDef>, CObject::initClassInfo},
    {"", nullptr, nullptr},
};

}  // namespace

const CClassTableRow* paramsClassRows()
{
    // The table is constant and has static storage, so the pointer stays valid for the whole run
    // and the caller must not free it.
    return rows;
}

}  // namespace zem
