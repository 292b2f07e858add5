/*
 * Turns the interface's drag positions into a limited value per axis. startDrag resets the state
 * and registers the object with the CHIDInfo; each updateDrag takes the new movement, or a
 * master's delta, and hands it to applyDelta, which adds it to rawValue and value; stopDrag
 * unregisters and restores the cursor. After a warp, onHIDInfoUpdate notes where the pointer was
 * sent and movementTo settles at a later update whether it went there. Limits and locks have to be
 * set after startDrag, which clears them.
 */
#include "UI/Window/CDragInfo.h"

#include "Core/CGlobalSettings.h"
#include "UI/View/CView.h"

#include <cmath>

namespace zem {

namespace {

// Clamp-with-overshoot on one axis: the delta only takes the value up to a
// limit while the unlimited movement lies beyond it.
void overshoot(double& delta, double value, double raw, bool hasMin, double min, bool hasMax, double max)
{
    // With value 8, max 10 and a delta of 5, raw is 13 and the delta shrinks to 2. A following
    // delta of -1 leaves raw at 12, so the delta becomes 0 and the value stays at 10. The fmax
    // with 0 keeps a value already above the maximum from being pulled back.
    if (hasMax && raw > max)
        delta = std::fmax(max - value, 0.0);
    if (hasMin && raw < min)
        delta = std::fmin(min - value, 0.0);
}

}  // namespace

CDragInfo::~CDragInfo()
{
    // The CHIDInfo keeps a plain pointer to this object in its handler list, which would dangle if
    // an active drag were destroyed without being removed.
    stopDrag();
}

void CDragInfo::onHIDInfoUpdate()
{
    CHIDInfo* info = hid();
    if (!isActive || !info)
        return;
    // A second warp before any position arrived keeps the first origin.
    if (!isWarpPending)
        warpFrom = lastPosition;
    // The positions are set before the handlers are called, so dragPosition already holds the
    // warp's target here.
    warpTarget = info->dragPosition;
    isWarpPending = true;
}

CHIDPoint CDragInfo::movementTo(const CHIDPoint& p)
{
    if (!isWarpPending)
        return CHIDPoint{p.x - lastPosition.x, p.y - lastPosition.y};
    const double toTarget = std::hypot(p.x - warpTarget.x, p.y - warpTarget.y);
    // At the target: the warp's own position or the pointer's jump back.
    if (toTarget < 0.5)
        return CHIDPoint{0, 0};
    // Positions at the target return above with the warp still pending, so several of them in a
    // row count nothing.
    isWarpPending = false;
    // Example on one axis: the pointer was at 100 and was warped to 500. If 103 arrives, it is 3
    // from the origin and 397 from the target, so the movement is 3. If 498 arrives, the target is
    // nearer and the movement is -2. A tie goes to the target.
    const double toOrigin = std::hypot(p.x - warpFrom.x, p.y - warpFrom.y);
    const CHIDPoint& from = toOrigin < toTarget ? warpFrom : warpTarget;
    return CHIDPoint{p.x - from.x, p.y - from.y};
}

CHIDInfo* CDragInfo::hid()
{
    return view ? view->getMousePos() : nullptr;
}

bool CDragInfo::isTabletMode() const
{
    return globalSettings && globalSettings->tabletMode;
}

void CDragInfo::clearLimits()
{
    hasMinX = hasMinY = hasMaxX = hasMaxY = false;
}

CErrorList* CDragInfo::startDrag(CView* dragView, CDragInfo* dragMaster, bool vertical, bool hideCursor,
                                 bool restoreCursor)
{
    clearLimits();
    isOvershoot = isLockX = isLockY = false;
    view = dragView;
    master = dragMaster;
    isHideCursor = hideCursor;
    isRestoreCursor = restoreCursor;
    isVertical = vertical;
    // The lookup runs until it succeeds once; later drags reuse the pointer. An error returns
    // before this call registers the drag or sets isActive.
    if (!globalSettings) {
        if (!view)
            return ZEM_ERROR(nullptr, CString(), "@zemstr_CDragInfo_startDrag_NoView The drag has no view.");
        if (CErrorList* err = view->findObjectChecked(globalSettings, "ui.global-settings"))
            return ZEM_ERROR(err);
    }
    delta = value = rawValue = CHIDPoint{0, 0};
    CHIDInfo* info = hid();
    // A following drag shares its master's origin. With neither a master nor a CHIDInfo the start
    // position keeps its former value.
    if (master)
        startPosition = master->startPosition;
    else if (info)
        startPosition = info->dragPosition;
    if (info) {
        bool registered = false;
        // stopDrag removes a single entry, so a drag started again while still registered must not
        // be added twice.
        for (CHIDInfoUpdateHandler* handler : info->updateHandlers)
            registered = registered || handler == this;
        if (!registered)
            info->updateHandlers.append(this);
    }
    lastPosition = startPosition;
    isWarpPending = false;
    isActive = true;
    return nullptr;
}

void CDragInfo::updateDrag(bool fine)
{
    if (!isActive)
        return;
    // The master's delta is already scaled, locked and cut by its overshoot limits, so `fine` has
    // no effect here. The master has to be updated first, or this drag adds the master's previous
    // movement.
    if (master) {
        delta = master->delta;
        lastPosition = master->lastPosition;
    } else if (CHIDInfo* info = hid()) {
        // With a shiftFactor of 0.1 a movement of 20 pixels adds 2. lastPosition still takes the
        // full position, so the unscaled rest is not counted later.
        const double p = fine && globalSettings ? globalSettings->shiftFactor : 1.0;
        const CHIDPoint moved = movementTo(info->dragPosition);
        delta.x = moved.x * p;
        delta.y = moved.y * p;
        lastPosition = info->dragPosition;
    }
    applyDelta();
    if (isHideCursor && view)
        view->showCursor(false);
}

void CDragInfo::applyDelta()
{
    // rawValue collects the movement before limits and locks; the overshoot test compares it with
    // the limits.
    rawValue.x += delta.x;
    rawValue.y += delta.y;
    if (isOvershoot) {
        overshoot(delta.x, value.x, rawValue.x, hasMinX, minX, hasMaxX, maxX);
        overshoot(delta.y, value.y, rawValue.y, hasMinY, minY, hasMaxY, maxY);
    }
    // Locks come after the overshoot step, so a correction toward a limit cannot move a locked
    // axis either.
    if (isLockX)
        delta.x = 0;
    if (isLockY)
        delta.y = 0;
    value.x += delta.x;
    value.y += delta.y;
    // Plain clamping changes the value and leaves delta whole, so a drag following this one still
    // gets the full movement. With value 9, max 10 and delta 5 the value stops at 10, and a delta
    // of -1 brings it to 9 at once.
    if (!isOvershoot) {
        if (hasMinX)
            value.x = std::fmax(value.x, minX);
        if (hasMaxX)
            value.x = std::fmin(value.x, maxX);
        if (hasMinY)
            value.y = std::fmax(value.y, minY);
        if (hasMaxY)
            value.y = std::fmin(value.y, maxY);
    }
}

void CDragInfo::stopDrag()
{
    if (!isActive)
        return;
    if (CHIDInfo* info = hid()) {
        for (int i = 0; i < info->updateHandlers.getCount(); ++i)
            if (info->updateHandlers[i] == this) {
                info->updateHandlers.removeAt(i);
                break;
            }
    }
    // The value is cleared here, so a caller that needs the result has to read it before stopping.
    delta = value = CHIDPoint{0, 0};
    master = nullptr;
    isWarpPending = false;
    // The handler is already off the list, so this warp does not mark a new pending one.
    if (isRestoreCursor && !isTabletMode() && view)
        view->warpMouse(startPosition, true);
    if (isHideCursor && view)
        view->showCursor(true);
    isActive = false;
}

void CDragInfo::setAreaLimits(const CDragRect& outer, const CDragRect& inner)
{
    isOvershoot = false;
    hasMinX = hasMinY = hasMaxX = hasMaxY = true;
    // With outer x 0, width 100 and inner x 10, width 20, the value may run from -30 to 90: there
    // the inner rectangle spans -20 to 0 or 100 to 120, just touching an edge.
    minX = (outer.x - inner.x) - inner.width;
    minY = (outer.y - inner.y) - inner.height;
    maxX = (outer.x + outer.width) - inner.x;
    maxY = (outer.y + outer.height) - inner.y;
}

void CDragInfo::limitAtCurrentValue()
{
    isOvershoot = false;
    clearLimits();
    const double v = isVertical ? value.y : value.x;
    bool& hasMin = isVertical ? hasMinY : hasMinX;
    bool& hasMax = isVertical ? hasMaxY : hasMaxX;
    // A value of -5 becomes the minimum, a value of 5 the maximum; the other side stays open, so
    // the axis may pass zero. A value of exactly 0 counts as a minimum.
    if (v <= 0) {
        hasMin = true;
        (isVertical ? minY : minX) = v;
    } else {
        hasMax = true;
        (isVertical ? maxY : maxX) = v;
    }
}

void CDragInfo::setAxisRange(double min, double max)
{
    // The range is relative to the start of the drag, where the value is 0. The other axis loses
    // its limits.
    isOvershoot = true;
    clearLimits();
    if (isVertical) {
        hasMinY = hasMaxY = true;
        minY = min;
        maxY = max;
    } else {
        hasMinX = hasMaxX = true;
        minX = min;
        maxX = max;
    }
}

void CDragInfo::recenterCursor()
{
    // The move a warp may cause is not dropped: it lands on the target and
    // counts nothing, while a dropped move of a pointer that did not jump
    // back would lose its distance.
    if (isActive && !isTabletMode() && view)
        view->warpMouse(startPosition, false);
}

double CDragInfo::getDistanceFromStart()
{
    CHIDInfo* info = hid();
    if (!info)
        return 0.0;
    return std::hypot(info->dragPosition.x - startPosition.x, info->dragPosition.y - startPosition.y);
}

void CDragInfo::centerCursorInRect(const CDragRect& rect)
{
    // Without settings (no drag started yet) the tablet test cannot be made:
    // leave the cursor alone.
    if (!view || !globalSettings || isTabletMode())
        return;
    // The start is read back after the move, so it is the position the interface now reports and
    // not the computed centre.
    view->setCursorPos(CHIDPoint{rect.x + rect.width * 0.5, rect.y + rect.height * 0.5}, true);
    if (CHIDInfo* info = hid())
        startPosition = info->dragPosition;
}

}  // namespace zem
