/*
 * Turns the normalized value of one parameter element into a picture frame and keeps the two in
 * step. init reads the attributes as fractions, and handleViewAreaUpdate later turns them into
 * pixels and looks up the frame range. updateUIParam stores a changed value in displayedValue and
 * asks for a repaint; paint then combines that value with the range through frameStep. The static
 * functions hold the arithmetic and touch no state, while the gestures that use them share
 * dragMode, linkActive and linkedKnob with the drawing side.
 */
#include "UI/Controls/CKnob.h"

#include "Core/CClassInfo.h"
#include "Core/CGlobalSettings.h"
#include "Core/CMath.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Params/CUIParam.h"
#include "UI/Resources/CColorSwatch.h"
#include "UI/Resources/CImageSet.h"
#include "UI/Resources/CViewDrawData.h"

#include <cmath>

namespace zem {

namespace {

// Near-edge alignment of getAlignedImageCoords.
constexpr int32_t kAlignNear = -1;

// The cast relies on registerScheme adding this handler to the knob's own class only.
CErrorList* elementHandler(CObject* object)
{
    CErrorList* err = static_cast<CKnob*>(object)->attrElement();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

}  // namespace

void CKnob::registerScheme(CClassInfo* info)
{
    CView::registerScheme(info);
    info->addAttrHandler("element", elementHandler);
}

// ---- Arithmetic -----------------------------------------------------------------

CKnob::Hit CKnob::hitTest(double dx, double dy, double inner, double outer)
{
    // Squared distances spare the root. Both tests are strict, so a point exactly on the inner
    // circle belongs to the ring and one on the outer circle is outside. With both radii still 0,
    // before the first layout, no point hits.
    const double d2 = dx * dx + dy * dy;
    if (d2 < inner * inner)
        return Hit::Inner;
    if (d2 < outer * outer)
        return Hit::Ring;
    return Hit::Outside;
}

double CKnob::radialPosition(double m, double zoneStart, double zoneEnd)
{
    // The travel runs through the seam where m jumps from 1 to 0, hence the added turn. With
    // zoneStart 0.875 and zoneEnd 0.625 the length is 0.75: m = 0.25 gives (0.25 + 1 - 0.875) /
    // 0.75 = 0.5, and m = 0 and m = 1 both give 0.125 / 0.75, so the value does not jump at the
    // seam.
    const double length = zoneEnd + 1.0 - zoneStart;
    // The dead zone must be sorted out first, as the two formulas below hold only on the travel.
    // With the same zone, whose middle is 0.75, m = 0.7 gives 1 and m = 0.8 gives 0.
    if (m > zoneEnd && m < zoneStart)
        return m <= (zoneStart + zoneEnd) * 0.5 ? 1.0 : 0.0;
    if (m <= zoneEnd)
        return (m + 1.0 - zoneStart) / length;
    return (m - zoneStart) / length;
}

int32_t CKnob::frameStep(double value, int32_t first, int32_t last)
{
    // A NaN has no frame; converting it to an index is undefined.
    if (last < first || std::isnan(value))
        return -1;
    const double v = CUIParamController::clampUnit(value);
    // The step counts from first, not from 0: in a range 10..73 the value 0.5 gives 0.5 * 63 =
    // 31.5, so step 32. A range of one image gives step 0 for every number.
    return roundToInt(v * double(last - first));
}

// ---- Life ---------------------------------------------------------------------

CErrorList* CKnob::init()
{
    if (CErrorList* err = CView::init())
        return ZEM_ERROR(err, fullName);
    linkActive = false;
    lastInverse = false;
    isLinkInversed = getBoolAttr("is-link-inversed", false);
    centerX = getDoubleAttr("center-x", 0.0);
    centerY = getDoubleAttr("center-y", 0.0);
    zoneStart = getDoubleAttr("zone-start", 0.0);
    zoneEnd = getDoubleAttr("zone-end", 0.0);
    innerRadius = getDoubleAttr("inner-radius", 0.0);
    outerRadius = getDoubleAttr("outer-radius", 0.0);
    // The swatch is required, so a failed lookup ends init here; the slot names below use it
    // unchecked.
    if (CErrorList* err = findObjectByAttr(colorSwatch, "color-swatch", true))
        return ZEM_ERROR(err, fullName);
    colorIndex = getIntAttr("color-index", 0);
    element = getIntAttr("element", 0);
    if (CErrorList* err = findObjectChecked(globalSettings, "ui.global-settings"))
        return ZEM_ERROR(err, fullName);
    if (drawData) {
        CString swatchName("/");
        swatchName.append(colorSwatch->getColorName(colorIndex));
        drawData->setSlotNameAt(0, emptyString);
        drawData->setSlotNameAt(1, CString("Indicator"));
        drawData->setSlotNameAt(2, swatchName);
    }
    return nullptr;
}

CErrorList* CKnob::initChilds()
{
    if (CErrorList* err = CView::initChilds())
        return ZEM_ERROR(err, fullName);
    controller = dynamic_cast<CUIParamController*>(findObject(".ui-param-controller"));
    if (!controller)
        return ZEM_ERROR(nullptr, fullName, "@zemstr_CKnob_init_NoParamController Unable to locate UI parameter controller.");
    // Labels are optional: without them the pointer handlers skip the "show" state.
    labels = dynamic_cast<CKnobLabels*>(findObject(".knob-labels"));
    if (CErrorList* err = updateDisabled())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CKnob::updateDisabled()
{
    // A negative element means that the knob shows nothing to edit. While no parameter has been
    // added, the element alone decides.
    bool disabled = element < 0;
    if (uiParam && !uiParam->updateActive())
        disabled = true;
    if (CErrorList* err = setDisabled(disabled))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CKnob::attrElement()
{
    const int32_t e = getIntAttr("element", 0);
    if (e == element)
        return nullptr;
    // Stored before the two calls below, since both read the field. A negative element skips the
    // refresh, leaving the last displayed value in place.
    element = e;
    if (CErrorList* err = updateDisabled())
        return ZEM_ERROR(err, fullName);
    if (element >= 0)
        if (CErrorList* err = updateUIParam(uiParam, 0, 0))
            return ZEM_ERROR(err, fullName);
    return nullptr;
}

// ---- Parameter ------------------------------------------------------------------

void CKnob::uiParamAdded(CUIParam* param)
{
    if (param && param->getStringAttrCopy("name", emptyString) == CString("ui-param"))
        uiParam = param;
}

void CKnob::uiParamActivated(CUIParam* param)
{
    // Only the knob's own parameter counts. These callbacks return nothing, so a failure is logged
    // instead of passed on.
    if (param && param == uiParam)
        logError(updateDisabled());
}

void CKnob::uiParamDeactivated(CUIParam* param)
{
    if (param && param == uiParam)
        logError(updateDisabled());
}

CErrorList* CKnob::updateUIParam(CUIParam* param, int, int)
{
    // The given range is ignored and the knob's own element is read each time, which lets
    // attrElement and endGesture pass 0, 0 for a plain refresh.
    if (!param || param != uiParam || element < 0)
        return nullptr;
    const double v = param->getNormalizedValue(element).values[0];
    const double difference = std::fabs(v - displayedValue);
    // A comparison with NaN is false, so without the second test a value turning into NaN, or back
    // into a number, would never reach the display.
    if (difference > kDoubleEpsilon || std::isnan(difference)) {
        displayedValue = v;
        invalidate();
    }
    return nullptr;
}

// ---- Layout and drawing -------------------------------------------------------------

CErrorList* CKnob::handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip)
{
    if (CErrorList* err = CView::handleViewAreaUpdate(total, clip))
        return ZEM_ERROR(err, fullName);
    getAlignedImageCoords(0, true, kAlignNear, kAlignNear, totalSlotIndex, imagePosX, imagePosY);
    const double w = total.width;
    const double h = total.height;
    centerPxX = w * centerX;
    centerPxY = h * centerY;
    // Both radii scale with the width, so the circles stay round in a view that is not square: 80
    // x 100 with an outer radius of 0.4 gives 32 pixels in either direction.
    innerRadiusPx = w * innerRadius;
    outerRadiusPx = w * outerRadius;
    // Starts from an empty range: with no image set, or a name it does not list, frameStep returns
    // -1 and paint draws nothing.
    rangeFirst = 0;
    rangeLast = -1;
    if (imageSet) {
        const CString& name = currentRangeName.isEmpty() ? rangeName : currentRangeName;
        auto range = imageSet->ranges.find(name);
        if (range) {
            rangeFirst = range.value().first;
            rangeLast = range.value().last;
        }
    }
    return nullptr;
}

void CKnob::paint()
{
    const int32_t step = frameStep(displayedValue, rangeFirst, rangeLast);
    if (step < 0)
        return;
    drawImage(step, true, imagePosX, imagePosY, totalSlotIndex, 1.0, false, false);
}

// ---- Labels and the link -------------------------------------------------------------

CErrorList* CKnob::onMouseEnter()
{
    resolveLinkedKnob();
    // The hint is read right after the enter: the state brings the
    // definition's wording for the way a press turns the knob now.
    const bool pointing = isRadialMode();
    if (pointing != hasState(kPointingState))
        if (CErrorList* err = pointing ? setStates(kPointingState, true) : unsetStates(kPointingState, true))
            return ZEM_ERROR(err, fullName);
    if (labels && globalSettings && globalSettings->showKnobLabels)
        if (CErrorList* err = labels->setStates("show", false))
            return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CKnob::onMouseExit()
{
    resolveLinkedKnob();
    // Taken away without asking the global setting, so labels shown earlier still vanish if it was
    // switched off meanwhile.
    if (labels)
        if (CErrorList* err = labels->unsetStates("show", false))
            return ZEM_ERROR(err, fullName);
    return nullptr;
}

void CKnob::resolveLinkedKnob()
{
    // Only a found knob is kept; otherwise the next enter, exit, press or wheel looks again, so
    // the other knob may appear later.
    if (linkedKnob)
        return;
    CKnob* found = nullptr;
    if (CErrorList* err = findObjectByAttr(found, "linked-knob", false)) {
        logError(err);
        return;
    }
    // A knob naming itself stays unlinked; following itself would start a second drag on its own
    // controller.
    if (found != this)
        linkedKnob = found;
}

}  // namespace zem
