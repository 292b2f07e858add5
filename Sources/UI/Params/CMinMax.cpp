/*
 * Holds a minimum and a maximum and announces their changes. The two attributes write the range
 * directly, while parameter children feed it through updateRange, which every activation,
 * deactivation and value update reaches. Both routes store the new numbers before raising the
 * event, so listeners read the current range.
 */
#include "UI/Params/CMinMax.h"

#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "Core/CMath.h"
#include "UI/Params/CUIParam.h"

#include <cmath>

namespace zem {

namespace {

// NaN on either side counts as a change.
bool sameValue(double a, double b)
{
    return std::fabs(a - b) <= kDoubleEpsilon;
}

}  // namespace

void CMinMax::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addAttrHandler("min", attrHandler<CMinMax, &CMinMax::handleMinUpdate>);
    info->addAttrHandler("max", attrHandler<CMinMax, &CMinMax::handleMaxUpdate>);
}

CErrorList* CMinMax::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    // No attribute handler is registered for these two, so they are read once here.
    isLog = getBoolAttr("is-log", false);
    scalePower = getDoubleAttr("scale-power", 0.0);
    return nullptr;
}

CErrorList* CMinMax::handleMinUpdate()
{
    const double value = getDoubleAttr("min", 0.0);
    if (sameValue(value, minValue))
        return nullptr;
    minValue = value;
    CErrorList* err = sendEvent("min-max-update", false);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CMinMax::handleMaxUpdate()
{
    const double value = getDoubleAttr("max", 0.0);
    if (sameValue(value, maxValue))
        return nullptr;
    maxValue = value;
    CErrorList* err = sendEvent("min-max-update", false);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

void CMinMax::uiParamAdded(CUIParam* param)
{
    const CString name = param->getStringAttrCopy("name", emptyString);
    if (name == "ui-param-min")
        minParam = param;
    else if (name == "ui-param-max")
        maxParam = param;
}

void CMinMax::uiParamActivated(CUIParam* param)
{
    if (param == minParam)
        minActive = true;
    else if (param == maxParam)
        maxActive = true;
    else
        return;
    // This callback returns nothing, so an error from the event can only be logged.
    logError(updateRange());
}

void CMinMax::uiParamDeactivated(CUIParam* param)
{
    if (param == minParam)
        minActive = false;
    else if (param == maxParam)
        maxActive = false;
    else
        return;
    logError(updateRange());
}

// Recomputes both ends whichever parameter reported, so the arguments are not needed.
CErrorList* CMinMax::updateUIParam(CUIParam*, int, int)
{
    CErrorList* err = updateRange();
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CMinMax::updateRange()
{
    // Until both children are known, the range from the attributes stays in force.
    if (!minParam || !maxParam)
        return nullptr;
    // The range falls back to 0..0 unless both parameters are active.
    double lo = 0.0, hi = 0.0;
    if (minActive && maxActive) {
        lo = minParam->getDisplayNumber(minParam->getNormalizedValue(0).values[0], 0);
        hi = maxParam->getDisplayNumber(maxParam->getNormalizedValue(0).values[0], 0);
    }
    if (sameValue(minValue, lo) && sameValue(maxValue, hi))
        return nullptr;
    // Both ends are stored before the single event: going from 0..0 to -60..12 raises one event,
    // and no listener sees -60..0.
    minValue = lo;
    maxValue = hi;
    CEventParams params;
    params.param("min-max").setString(getFullName());
    CErrorList* err = sendEventWithParams("min-max-update", params, false);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

}  // namespace zem
