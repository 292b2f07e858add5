#pragma once
// "ui:knob": the rotary control. Shows one element of its "ui-param" child
// as one frame of its image-set range, picked by the element's normalized
// value, and edits it through its child "ui-param-controller".
//
// Input (CKnobInput.cpp): a press inside the outer circle drags linearly, or
// with the global radial-knob-mode on, a press on the ring (between the
// circles) sets the value from the pointer's angle; a double click resets
// the element; the wheel steps it. A linked knob ("linked-knob") follows a
// gesture made with ctrl or the right button, the opposite way while a
// right-button drag holds ctrl (swapped by "is-link-inversed").
//
// While the pointer is over it, its child ".knob-labels" (a CKnobLabels)
// gets the state "show" when the global show-knob-labels setting is on.
// Entering it also sets its own state "pointing" while radial-knob-mode is
// on (unsets it while off), so that a "ui:view-state" of that name can give
// the hint for pointing.
//
// The image layers are tinted through three colour slots: "" (the view's
// colour), "Indicator", and "/" + the colour the swatch ("color-swatch",
// required) lists at "color-index". Geometry and the range's bounds are
// computed at each layout update, never at paint.
//
// User-interface thread only; no lock. Every pointer held is a borrowed
// object of the same tree (children, swatch, settings, the linked knob).

#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/View/CView.h"

#include <cstdint>

namespace zem {

class CColorSwatch;
class CKnobLabels;
class CGlobalSettings;
class CUIParam;
class CUIParamController;

class CKnob : public CView, public CUIParamUpdateHandler {
public:
    CKnob() = default;
    ~CKnob() override = default;

    static void registerScheme(CClassInfo* info);

    [[nodiscard]] CErrorList* init() override;
    [[nodiscard]] CErrorList* initChilds() override;
    [[nodiscard]] CErrorList* onMouseEnter() override;
    [[nodiscard]] CErrorList* onMouseExit() override;
    [[nodiscard]] CErrorList* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMousePressR(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseRelease(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseReleaseR(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseWheel(CEventParams* params) override;
    void paint() override;
    [[nodiscard]] virtual CErrorList* attrElement();

    [[nodiscard]] CErrorList* handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip) override;

    void uiParamAdded(CUIParam* param) override;
    void uiParamActivated(CUIParam* param) override;
    void uiParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorList* updateUIParam(CUIParam* param, int first, int count) override;

    [[nodiscard]] CErrorList* updateDisabled();
    void resolveLinkedKnob();

    // ---- Gestures ----------------------------------------------------------------
    void beginPress(bool inner, double x, double y, bool reset);
    void updateLink(bool link, double x, double y, bool reset);
    double radialValue(double x, double y);
    void endGesture();

    // ---- The arithmetic, apart for the tests ------------------------------------
    enum class Hit { Inner, Ring, Outside };
    static Hit hitTest(double dx, double dy, double innerRadius, double outerRadius);
    // The value of the pointer angle m (turns, 0 left of the centre, running
    // clockwise on the screen) on a travel from zoneStart across the seam to
    // zoneEnd; the dead zone snaps to the nearer end.
    static double radialPosition(double m, double zoneStart, double zoneEnd);
    // The image of a value in a range first..last (relative step, half away
    // from zero); -1 when nothing is drawn (an empty range or a NaN value).
    static int32_t frameStep(double value, int32_t first, int32_t last);

    double getDisplayedValue() const { return displayedValue; }
    int32_t getDragMode() const { return dragMode; }
    int32_t getElement() const { return element; }
    bool getLinkActive() const { return linkActive; }
    CKnob* getLinkedKnob() const { return linkedKnob; }
    CUIParam* getUIParam() const { return uiParam; }
    CUIParamController* getController() const { return controller; }
    CKnobLabels* getLabels() const { return labels; }
    double getCenterPxX() const { return centerPxX; }
    double getCenterPxY() const { return centerPxY; }
    double getInnerRadiusPx() const { return innerRadiusPx; }
    double getOuterRadiusPx() const { return outerRadiusPx; }
    int32_t getRangeFirst() const { return rangeFirst; }
    int32_t getRangeLast() const { return rangeLast; }
    int32_t getImagePosX() const { return imagePosX; }
    int32_t getImagePosY() const { return imagePosY; }

    static constexpr const char* kPointingState = "pointing";

private:
    bool isRadialMode() const;
    void onPress(CEventParams* params, bool right);

    // Fields, in this order.
    double centerX = 0.0;
    double centerY = 0.0;
    int32_t dragMode = 0;
    CColorSwatch* colorSwatch = nullptr;
    int32_t colorIndex = 0;
    double displayedValue = 0.0;
    int32_t imagePosX = 0;
    int32_t imagePosY = 0;
    double centerPxX = 0.0;
    double centerPxY = 0.0;
    double innerRadiusPx = 0.0;
    double outerRadiusPx = 0.0;
    int32_t rangeFirst = 0;
    int32_t rangeLast = -1;
    int32_t element = 0;
    CGlobalSettings* globalSettings = nullptr;
    double innerRadius = 0.0;
    bool isLinkInversed = false;
    bool lastInverse = false;
    bool linkActive = false;
    CKnobLabels* labels = nullptr;
    CKnob* linkedKnob = nullptr;
    double outerRadius = 0.0;
    CUIParam* uiParam = nullptr;
    CUIParamController* controller = nullptr;
    double zoneStart = 0.0;
    double zoneEnd = 0.0;
};

}  // namespace zem
