/*
 * Reads the source and destination names of a filter definition, refuses a definition that lacks
 * either, and creates the digit filter. The attributes are read only after the base class has
 * initialised.
 */
#include "Audio/ParamFilters/CAudioParamFilterDef.h"

#include "Audio/ParamFilters/CAudioParamFilterDigit.h"

namespace zem {

CErrorList* CAudioParamFilterDef::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    getStringAttr("src").split(sourceNames, ',', true);
    if (sourceNames.getCount() == 0)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioParamFilterDef_init_NoSrcParams No source parameters defined.");
    getStringAttr("dst").split(destinationNames, ',', true);
    if (destinationNames.getCount() == 0)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioParamFilterDef_init_NoDstParams No destination parameters defined.");
    return nullptr;
}

// The new filter is inert: the caller still has to run init and then attach before it receives
// changes.
CAudioParamFilter* CAudioParamFilterDigitDef::createFilter()
{
    return new CAudioParamFilterDigit();
}

}  // namespace zem
