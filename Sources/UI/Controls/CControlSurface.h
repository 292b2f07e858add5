#pragma once
// "ui:control-surface": the XY point and band editor, or, in slider mode,
// one slider per point of its editable groups. On the model
// (CControlSurfaceBase) this adds the attribute and method handlers, the
// mouse gestures (hover, drag, wheel, press and release, double click) and
// the drawing from display lists that are rebuilt once per change, so that
// paint, called once per 128-pixel sector, only draws.
//
// A left gesture holds the editable groups' parameters from press to 0.2 s
// after the release, writes moved points at "update-fps" while the button is
// down and closes one named undo step at the release.
//
// User-interface thread only; no lock. paint allocates nothing.

#include "UI/Controls/CControlSurfaceBase.h"

namespace zem {

class CControlSurface : public CControlSurfaceBase {
public:
    CControlSurface() = default;
    ~CControlSurface() override = default;

    static void initClassInfo(CClassInfo* info);

    // ---- Attributes and methods ------------------------------------------------
    [[nodiscard]] virtual CErrorList* attrColorSwatch();
    [[nodiscard]] virtual CErrorList* attrEditableGroup();
    [[nodiscard]] virtual CErrorList* attrIsSliderMode();
    [[nodiscard]] virtual CErrorList* attrUpdateFps();
    [[nodiscard]] virtual CErrorList* onAutoScrollTimer();
    [[nodiscard]] virtual CErrorList* onCopyGroup(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onMinMaxUpdate(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onReset();
    [[nodiscard]] virtual CErrorList* onSelNext();
    [[nodiscard]] virtual CErrorList* onSelPrev();
    [[nodiscard]] virtual CErrorList* onUnholdTimer();
    [[nodiscard]] virtual CErrorList* onUpdateTimer();

    void syncScrollPositions() override;
    // One easing step of the base views toward the targets.
    [[nodiscard]] CErrorList* autoScrollStep();

    // ---- Layout and drawing ----------------------------------------------------------
    [[nodiscard]] CErrorList* handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip) override;
    void updatePlotArea();
    [[nodiscard]] CErrorList* rebuildDisplayLists() override;
    // Places the point-number labels (made from "ui:control-surface-point-num"
    // as needed, hidden when not in use) on the numbered points.
    [[nodiscard]] CErrorList* updatePointNumbers();
    [[nodiscard]] CErrorList* updateHairlines();
    void updateRulerRanges();
    bool isDrawable() override;
    void paint() override;

    // ---- Mouse -------------------------------------------------------------------------
    [[nodiscard]] CErrorList* onMouseEnter() override;
    [[nodiscard]] CErrorList* onMouseExit() override;
    [[nodiscard]] CErrorList* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseWheel(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseRelease(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMousePressR(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseReleaseR(CEventParams* params) override;
    // The view's handling of "popup-result", then the chosen entry of the
    // filter-type popup ("index").
    [[nodiscard]] CErrorList* onPopupResult(CEventParams* params) override;
    // One step of a freehand stroke from the last position.
    void applyFreehandStroke(double x, double y);

    // One step of the left drag from the tracker's accumulated movement.
    void dragPoints(bool isLinkedMove, bool isFine, bool isOutside);
    void updateSelectionArea(double x, double y);
    [[nodiscard]] CErrorList* startBandwidthDrag();
    [[nodiscard]] CErrorList* dragBandwidth(double x, double y, bool isFine);
    void stopBandwidthDrag();

    // Fields added by this layer, in this order.
    CDragInfo bandwidthDrag;
    PointPos pressOffset;
    CArray<double, 4> bandwidthStartValues;
    CArray<CUIParam*, 8> dragParams;
    bool isPressed = false;
    bool isShiftAtPress = false;

private:
    // The double-click edits outside slider mode; true when they ended the
    // press.
    [[nodiscard]] CErrorList* doubleClickStep(double x, double y, bool ctrl, bool& ended);
    [[nodiscard]] CErrorList* startPointDrag(double x, double y);
    // A temporary band under a ctrl press on the empty field, in every
    // parameter group of tempPointGroups; the main group's one is selected.
    // A release takes them all away again.
    [[nodiscard]] CErrorList* addTemporaryPoints(double x, double y);
    // Ends the gesture's drag state whatever failed before.
    void endGesture();
    // A release that failed early: the gesture ends, the update timer is
    // no longer heard and the hold is released as after any release.
    [[nodiscard]] CErrorList* failRelease(CErrorList* err);
};

}  // namespace zem
