/*
 * Turns the text of interaction attributes into plain fields that need no further conversion.
 * Registration ties an attribute name to a static handler, which calls the matching read method on
 * the object and adds a trace entry if that returns an error. The three precisions take a longer
 * path: read, checked for a finite value, held to 0..1, then mapped by an exponential curve, so
 * only the resulting factor is stored.
 */
#include "Core/CGlobalSettings.h"

#include "Core/CAttrValue.h"
#include "Core/Log.h"

#include <cmath>

namespace zem {

namespace {

// The handler of each attribute, with this class's trace entry on error.
template <CErrorList* (CGlobalSettings::*Method)()>
CErrorList* handler(CObject* object)
{
    // The cast is unchecked, so these handlers may be registered only for objects that are
    // CGlobalSettings. Calling through the member pointer still dispatches virtually, so an
    // override in a derived class runs.
    CErrorList* err = (static_cast<CGlobalSettings*>(object)->*Method)();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

// 0.025 one unit in the last place low, and the double nearest 20/3: the
// factors are these exact doubles, not their decimal names.
constexpr double kWheelStep = 0.024999999999999998;
constexpr double kShiftStep = 6.666666666666667;

// The definition's defaults of the three precisions.
constexpr double kDefaultDragPrecision = 0.8;
constexpr double kDefaultWheelPrecision = 0.5;
constexpr double kDefaultShiftPrecision = 0.5;

}  // namespace

double CGlobalSettings::precisionOf(double number, double fallback)
{
    // Digits past the double range would stop drags (a factor of 0); a
    // number outside 0..1 would stop them or make them jump.
    if (!std::isfinite(number))
        return fallback;
    // The finite test has to come first: a NaN fails both comparisons and would pass through
    // unchanged. For example, -0.2 gives 0 and 1.7 gives 1.
    return number < 0.0 ? 0.0 : (number > 1.0 ? 1.0 : number);
}

double CGlobalSettings::readPrecision(const char* name, double fallback)
{
    const CString attr(name);
    const CAttrValue* value = findAttribute(attr);
    if (!value)
        return getDoubleAttr(attr, 0.0);  // logs the missing attribute
    // A text that does not convert reads as 0, the coarse end.
    const double number = value->getDouble(0.0);
    // This test only decides whether to log; precisionOf repeats it and puts the fallback in
    // place.
    if (!std::isfinite(number)) {
        CString text;
        value->getString(text, emptyString);
        logFormatted(getFullName(), "Setting %s '%s' is no number: %g is used.", name, logExcerpt(text).text(),
                     fallback);
    }
    return precisionOf(number, fallback);
}

double CGlobalSettings::dragFactorOf(double p)
{
    // Equals 0.05 * 0.02^p, so equal steps of p scale the factor by equal ratios. The default p of
    // 0.8 gives about 0.0022.
    return std::exp(std::log(0.05) + p * std::log(0.02));
}

double CGlobalSettings::wheelFactorOf(double p)
{
    // Equals 0.2 * kWheelStep^p; p = 0.5 gives about 0.032.
    return std::exp(std::log(0.2) + p * std::log(kWheelStep));
}

double CGlobalSettings::shiftFactorOf(double p)
{
    // The divisor 1.5 * kShiftStep^p grows with p, so the factor shrinks: p = 0.5 divides by about
    // 3.87, giving about 0.258.
    return 1.0 / std::exp(std::log(1.5) + p * std::log(kShiftStep));
}

void CGlobalSettings::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    // Each name here must match the one its read method looks up, or a change would refresh the
    // field from another attribute.
    info->addAttrHandler("builtin-refresh", handler<&CGlobalSettings::readBuiltinRefresh>);
    info->addAttrHandler("drag-precision", handler<&CGlobalSettings::readDragPrecision>);
    info->addAttrHandler("mouse-wheel-precision", handler<&CGlobalSettings::readMouseWheelPrecision>);
    info->addAttrHandler("oversampling-level", handler<&CGlobalSettings::readOversamplingLevel>);
    info->addAttrHandler("radial-knob-mode", handler<&CGlobalSettings::readRadialKnobMode>);
    info->addAttrHandler("shift-key-precision", handler<&CGlobalSettings::readShiftKeyPrecision>);
    info->addAttrHandler("show-knob-labels", handler<&CGlobalSettings::readShowKnobLabels>);
    info->addAttrHandler("show-virtual-keyboard", handler<&CGlobalSettings::readShowVirtualKeyboard>);
    info->addAttrHandler("tablet-mode", handler<&CGlobalSettings::readTabletMode>);
}

CErrorList* CGlobalSettings::readBuiltinRefresh()
{
    builtinRefresh = getBoolAttr("builtin-refresh", false);
    return nullptr;
}

CErrorList* CGlobalSettings::readDragPrecision()
{
    dragFactor = dragFactorOf(readPrecision("drag-precision", kDefaultDragPrecision));
    return nullptr;
}

CErrorList* CGlobalSettings::readMouseWheelPrecision()
{
    wheelFactor = wheelFactorOf(readPrecision("mouse-wheel-precision", kDefaultWheelPrecision));
    return nullptr;
}

CErrorList* CGlobalSettings::readOversamplingLevel()
{
    oversamplingLevel = getIntAttr("oversampling-level", 0);
    return nullptr;
}

CErrorList* CGlobalSettings::readRadialKnobMode()
{
    radialKnobMode = getBoolAttr("radial-knob-mode", false);
    return nullptr;
}

CErrorList* CGlobalSettings::readShiftKeyPrecision()
{
    shiftFactor = shiftFactorOf(readPrecision("shift-key-precision", kDefaultShiftPrecision));
    return nullptr;
}

CErrorList* CGlobalSettings::readShowKnobLabels()
{
    // The field starts out true, but a run of this handler without a usable attribute turns it
    // false.
    showKnobLabels = getBoolAttr("show-knob-labels", false);
    return nullptr;
}

CErrorList* CGlobalSettings::readShowVirtualKeyboard()
{
    showVirtualKeyboard = getBoolAttr("show-virtual-keyboard", false);
    return nullptr;
}

CErrorList* CGlobalSettings::readTabletMode()
{
    tabletMode = getBoolAttr("tablet-mode", false);
    return nullptr;
}

}  // namespace zem
