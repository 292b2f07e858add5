/*
 * Turns the attributes of the two state elements into typed fields. Each init runs the base class
 * first, then reads the attributes in order and returns at the first bad one, so a failed
 * definition may be left partly filled. No state is evaluated here; the fields are only stored.
 */
#include "Audio/Graph/CAudioProcessStateDef.h"

#include "Core/CErrorList.h"
#include "Core/CStringArray.h"

namespace zem {

CErrorList* CAudioProcessBypassStateDef::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    // A missing id falls back to -1 and so fails the same test as a negative one; 0 is the lowest
    // id accepted.
    id = getIntAttr("id", -1);
    if (id < 0)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioProcessBypassStateDef_init_InvalidId Invalid identifier '%1' specified.",
                         getStringAttr("id"));
    param = getStringAttr("param");
    if (param.isEmpty())
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioProcessBypassStateDef_init_InvalidParam Invalid parameter name specified.");
    // A given range takes the place of the single value: "value" is not read then and stays at
    // 1.0.
    const CString rangeText = getStringAttr("range");
    if (rangeText.isEmpty())
        value = getDoubleAttr("value", 1.0);
    else if (!range.parse(rangeText))
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioProcessBypassStateDef_init_InvalidRange Invalid 'range' attribute value '%1' "
                         "specified.",
                         rangeText);
    // Checked even when no and-param is named, so a malformed and-range fails init either way.
    const CString andRangeText = getStringAttr("and-range");
    if (andRangeText.isEmpty())
        andValue = getDoubleAttr("and-value", 1.0);
    else if (!andRange.parse(andRangeText))
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioProcessBypassStateDef_init_InvalidAndRange Invalid 'and-range' attribute value "
                         "'%1' specified.",
                         andRangeText);
    andParam = getStringAttr("and-param");
    isMultiband = getBoolAttr("is-multiband", false);
    isInverted = getBoolAttr("is-inverted", false);
    isGroup0 = getBoolAttr("is-group0", false);
    // Must follow the is-group0 read, whose result is its default.
    isAndGroup0 = getBoolAttr("is-and-group0", isGroup0);
    return nullptr;
}

CErrorList* CAudioProcessLinkStateDef::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    param = getStringAttr("param");
    if (param.isEmpty())
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioProcessLinkStateDef_init Invalid parameter name specified.");
    return nullptr;
}

}  // namespace zem
