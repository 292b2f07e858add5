// The knob's pointer and wheel gestures and the linked knob's following.

#include "UI/Controls/CKnob.h"

#include "Core/CEventParams.h"
#include "Core/CGlobalSettings.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Params/CUIParam.h"

#include <cmath>

namespace zem {

namespace {

constexpr double kTwoPi = 6.28318530717958647692;

}  // namespace

// Read at every call, so a changed setting counts from the next press on, while a drag under way
// keeps the mode stored in dragMode.
bool CKnob::isRadialMode() const
{
    return globalSettings && globalSettings->radialKnobMode;
}

void CKnob::onPress(CEventParams* params, bool right)
{
    const double x = paramDouble(params, "x");
    const double y = paramDouble(params, "y");
    const Hit hit = hitTest(x - centerPxX, y - centerPxY, innerRadiusPx, outerRadiusPx);
    if (hit == Hit::Outside)
        return;
    const bool reset = paramBool(params, "is-double-click");
    // beginPress must come first: it clears linkActive and looks up the linked knob, and
    // updateLink builds on both.
    beginPress(hit == Hit::Inner, x, y, reset);
    updateLink(right || paramBool(params, "is-ctrl"), x, y, reset);
}

CErrorList* CKnob::onMousePress(CEventParams* params)
{
    onPress(params, false);
    return nullptr;
}

CErrorList* CKnob::onMousePressR(CEventParams* params)
{
    onPress(params, true);
    return nullptr;
}

void CKnob::beginPress(bool inner, double x, double y, bool reset)
{
    if (element < 0 || !controller)
        return;
    // A double click resets without starting a drag, so dragMode is not set here.
    if (reset) {
        controller->resetValue(element, 1);
    } else if (!isRadialMode() || inner) {
        dragMode = CUIParamController::kOffsetMode;
        controller->beginDrag(CUIParamController::kOffsetMode, element, 1, nullptr);
    } else {
        // setValue names no element, so beginDrag has to do that before radialValue sends the
        // first value. The value thus jumps to the pointer at the press, without waiting for a
        // move.
        dragMode = CUIParamController::kDirectMode;
        controller->beginDrag(CUIParamController::kDirectMode, element, 1, nullptr);
        radialValue(x, y);
    }
    linkActive = false;
    lastInverse = false;
    resolveLinkedKnob();
}

// Acts only when the wanted link differs from linkActive, so onMouseMove can call it on every
// move. Pressing ctrl in the middle of a drag therefore starts the linked knob's drag once, and
// letting go of it ends that drag while this knob's own goes on.
void CKnob::updateLink(bool link, double x, double y, bool reset)
{
    CKnob* other = linkedKnob;
    if (!link) {
        if (linkActive) {
            if (other)
                other->endGesture();
            linkActive = false;
        }
        return;
    }
    if (linkActive || !other)
        return;
    linkActive = true;
    if (other->element < 0 || !other->controller)
        return;
    if (reset) {
        // The linked knob takes over the kind of gesture made here: a reset, an offset drag or a
        // direct one. Its own circles are not tested.
        other->controller->resetValue(other->element, 1);
    } else if (!isRadialMode() || dragMode == CUIParamController::kOffsetMode) {
        other->dragMode = CUIParamController::kOffsetMode;
        other->controller->beginDrag(CUIParamController::kOffsetMode, other->element, 1, controller);
    } else {
        other->dragMode = CUIParamController::kDirectMode;
        other->controller->beginDrag(CUIParamController::kDirectMode, other->element, 1, nullptr);
        other->radialValue(x, y);
    }
    // The follower passes nothing on: with its link cleared, a knob linked to it in turn stays
    // still, and two knobs linked to each other do not call back and forth.
    other->linkActive = false;
    other->lastInverse = false;
    other->resolveLinkedKnob();
}

double CKnob::radialValue(double x, double y)
{
    // atan2 gives -0.5..0.5 turns, shifted here to 0..1. As y grows downwards, a pointer straight
    // above the centre gives -0.25 + 0.5 = 0.25, one to the right 0.5 and one below 0.75.
    const double m = std::atan2(y - centerPxY, x - centerPxX) / kTwoPi + 0.5;
    const double t = radialPosition(m, zoneStart, zoneEnd);
    if (controller)
        controller->setValue(t);
    return t;
}

CErrorList* CKnob::onMouseMove(CEventParams* params)
{
    if (dragMode == 0 || !controller)
        return nullptr;
    const int32_t button = params ? params->getInt("button", 0) : 0;
    const bool shift = paramBool(params, "is-shift");
    const bool ctrl = paramBool(params, "is-ctrl");
    const bool fine = shift || (button == 'L' && paramBool(params, "is-button-r")) ||
                      (button == 'R' && paramBool(params, "is-button-l"));
    const bool link = button == 'R' || ctrl;
    // Only a right-button drag can run the linked knob the other way. With isLinkInversed false,
    // ctrl turns the opposite way on; with it true, the plain right drag is opposite and ctrl
    // brings back the same way.
    const bool inverse = button == 'R' && (ctrl != isLinkInversed);
    const double x = paramDouble(params, "x");
    const double y = paramDouble(params, "y");
    // A change of direction ends the linked knob's drag and begins a new one, so each of its
    // offset drags keeps a single direction from start to end.
    if (inverse != lastInverse) {
        lastInverse = inverse;
        updateLink(false, x, y, false);
        updateLink(true, x, y, false);
    }
    updateLink(link, x, y, false);
    CKnob* other = linkActive ? linkedKnob : nullptr;
    if (dragMode == CUIParamController::kOffsetMode) {
        displayedValue = controller->drag(fine, false, !linkActive);
        invalidate();
        if (other && other->controller)
            other->controller->drag(fine, inverse, false);
    } else if (dragMode == CUIParamController::kDirectMode) {
        // Direct mode ignores fine and inverse: both knobs go to the pointer's angle, each by its
        // own centre and zones.
        displayedValue = radialValue(x, y);
        invalidate();
        if (other)
            other->radialValue(x, y);
    }
    return nullptr;
}

void CKnob::endGesture()
{
    dragMode = 0;
    if (controller)
        controller->endDrag();
    // Reads the parameter again, replacing the value that the moves put straight into
    // displayedValue.
    logError(updateUIParam(uiParam, 0, 0));
    if (linkActive) {
        // Cleared first: two knobs linked to each other end once each.
        linkActive = false;
        lastInverse = false;
        if (linkedKnob)
            linkedKnob->endGesture();
    }
}

CErrorList* CKnob::onMouseRelease(CEventParams*)
{
    // Either button's release ends the whole gesture; with both held, the first one let go stops
    // the drag.
    endGesture();
    return nullptr;
}

CErrorList* CKnob::onMouseReleaseR(CEventParams*)
{
    endGesture();
    return nullptr;
}

CErrorList* CKnob::onMouseWheel(CEventParams* params)
{
    if (element < 0 || !controller)
        return nullptr;
    const double delta = paramDouble(params, "delta");
    const bool shift = paramBool(params, "is-shift");
    controller->wheel(delta, element, 1, shift);
    // A wheel turn needs no press, so the link may not have been looked up yet.
    resolveLinkedKnob();
    if (paramBool(params, "is-ctrl") && linkedKnob && linkedKnob->controller)
        linkedKnob->controller->wheel(delta, element, 1, shift);
    return nullptr;
}

}  // namespace zem
