#include "Core/CGlobalSettings.h"

#include <cmath>

namespace zem {

namespace {

// The handler of each attribute, with this class's trace entry on error.
template <CErrorList* (CGlobalSettings::*Method)()>
CErrorList* handler(CObject* object)
{
    CErrorList* err = (static_cast<CGlobalSettings*>(object)->*Method)();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

// 0.025 one unit in the last place low, and the double nearest 20/3: the
// factors are these exact doubles, not their decimal names.
constexpr double kWheelStep = 0.024999999999999998;
constexpr double kShiftStep = 6.666666666666667;

// The precisions come from a user-writable store: a value outside 0..1
// would stop drags (a factor near 0) or make them jump (a huge factor), so it
// is held to the range; NaN reads as 0, the coarse end.
double clampPrecision(double p)
{
    if (!(p >= 0.0))
        return 0.0;
    return p > 1.0 ? 1.0 : p;
}

}  // namespace

double CGlobalSettings::dragFactorOf(double p)
{
    return std::exp(std::log(0.05) + p * std::log(0.02));
}

double CGlobalSettings::wheelFactorOf(double p)
{
    return std::exp(std::log(0.2) + p * std::log(kWheelStep));
}

double CGlobalSettings::shiftFactorOf(double p)
{
    return 1.0 / std::exp(std::log(1.5) + p * std::log(kShiftStep));
}

void CGlobalSettings::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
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
    dragFactor = dragFactorOf(clampPrecision(getDoubleAttr("drag-precision", 0.0)));
    return nullptr;
}

CErrorList* CGlobalSettings::readMouseWheelPrecision()
{
    wheelFactor = wheelFactorOf(clampPrecision(getDoubleAttr("mouse-wheel-precision", 0.0)));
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
    shiftFactor = shiftFactorOf(clampPrecision(getDoubleAttr("shift-key-precision", 0.0)));
    return nullptr;
}

CErrorList* CGlobalSettings::readShowKnobLabels()
{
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
