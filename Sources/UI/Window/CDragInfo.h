#pragma once
// The drag of a control (knob, scroll bar, window-drag area, control
// surface editor; each holds one by value): the movement of the interface's
// drag position since the last update, scaled down for fine adjustment, and
// a value per axis kept within optional limits, either plainly clamped or
// clamped with overshoot (the mouse must come back past the limit before
// the value moves again). It can lock an axis, hide the cursor while
// dragging, warp the cursor back to the start so the drag never meets the
// screen edge, and put the cursor back where the drag began. In tablet mode
// nothing warps the cursor.
//
// A warp is not trusted to move the pointer: absolute pointers (pen
// tablets, remote desktops, Wine under X with synthesised input) stay where
// they are. After a warp the first position away from its target is
// measured from the warp's target when it lies nearer to it (the pointer
// jumped back) and else from the position before the warp (the pointer is
// still moving from there), so no movement is lost either way.
//
// User-interface thread only. The view, the master drag and the global
// settings are borrowed; an active drag is registered with the interface's
// CHIDInfo until it stops (at the latest in the destructor).

#include "Core/CErrorList.h"
#include "UI/Window/CHIDInfo.h"

namespace zem {

class CGlobalSettings;
class CView;

struct CDragRect {
    double x;
    double y;
    double width;
    double height;
};

class CDragInfo : public CHIDInfoUpdateHandler {
public:
    CDragInfo() = default;
    CDragInfo(const CDragInfo&) = delete;
    CDragInfo& operator=(const CDragInfo&) = delete;
    // Stops an active drag.
    ~CDragInfo() override;

    // A warp set the positions: the next position received decides whether
    // the pointer followed it.
    void onHIDInfoUpdate() override;

    // Clears limits and locks, finds the global settings (once) and starts
    // at the master's start or the interface's drag position.
    [[nodiscard]] CErrorList* startDrag(CView* view, CDragInfo* master, bool isVertical, bool hideCursor,
                                        bool restoreCursor);
    // Takes the movement since the last update (or the master's).
    void updateDrag(bool fine);
    void stopDrag();
    // Limits that keep `inner`, moved by the value, touching `outer`.
    void setAreaLimits(const CDragRect& outer, const CDragRect& inner);
    // The active axis may only move back toward zero from its value.
    void limitAtCurrentValue();
    // Overshoot limits on the active axis only.
    void setAxisRange(double min, double max);
    // Warps the cursor back to the start (endless dragging).
    void recenterCursor();
    double getDistanceFromStart();
    // Moves the cursor to the centre of a rectangle of the view's total area
    // and starts measuring from there.
    void centerCursorInRect(const CDragRect& rect);
    // The limits and accumulation of an update on the stored delta.
    void applyDelta();

    // Fields, in this order.
    bool hasMinX = false;
    bool hasMinY = false;
    bool hasMaxX = false;
    bool hasMaxY = false;
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
    CGlobalSettings* globalSettings = nullptr;
    bool isOvershoot = false;
    bool isLockX = false;
    bool isLockY = false;
    bool isHideCursor = false;
    bool isRestoreCursor = false;
    bool isActive = false;
    bool isVertical = false;
    CHIDPoint lastPosition{0, 0};
    CHIDPoint delta{0, 0};
    CDragInfo* master = nullptr;
    CHIDPoint startPosition{0, 0};
    CView* view = nullptr;
    CHIDPoint value{0, 0};
    CHIDPoint rawValue{0, 0};
    // Between a warp and the first position received away from its target.
    bool isWarpPending = false;
    CHIDPoint warpFrom{0, 0};
    CHIDPoint warpTarget{0, 0};

private:
    // The movement from the last position taken to `p`, a warp resolved.
    CHIDPoint movementTo(const CHIDPoint& p);
    CHIDInfo* hid();
    bool isTabletMode() const;
    void clearLimits();
};

}  // namespace zem
