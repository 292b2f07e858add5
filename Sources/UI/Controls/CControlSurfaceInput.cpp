// The surface's events: hover, presses, drags of points, bands and the
// selection area, the wheel, double-click edits, releases that commit the
// gesture, and the right button's freehand stroke and popup.
// User-interface thread only.

#include "UI/Controls/CControlSurface.h"

#include "Core/CEventParams.h"
#include "Core/CGlobalSettings.h"
#include "Core/CMath.h"
#include "Core/CTimer.h"
#include "Core/Log.h"
#include "UI/Controls/ControlSurfaceValues.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Window/CWindowSharedData.h"

#include <cmath>
#include <initializer_list>

namespace zem {

namespace {

// A coordinate kept "min-distance" from the points before and after it by
// index (not by display order).
double keepDistance(GroupRecord& g, int point, double v, double PointRecord::*axis)
{
    // A minimum distance of zero or less turns the rule off. Otherwise the lower bound is applied
    // first and the upper bound last, so the upper one wins where the neighbours leave too little
    // room: with neighbours at 0.40 and 0.50 and a distance of 0.08, a value of 0.45 goes up to
    // 0.48 and then down to 0.42. The result can lie outside 0 to 1, so callers clamp it
    // afterwards.
    if (!(g.minDistance > 0.0))
        return v;
    if (point >= 1) {
        const double lo = g.pointAt(point - 1).*axis + g.minDistance;
        v = v < lo ? lo : v;
    }
    if (point + 1 < g.pointCount) {
        const double hi = g.pointAt(point + 1).*axis - g.minDistance;
        v = v > hi ? hi : v;
    }
    return v;
}

}  // namespace

CErrorList* CControlSurface::onMouseEnter()
{
    isMouseOutside = false;
    CErrorList* err = updateCursorReadout();
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

// Leaving drops the hover state but not a running gesture: isPressed and the drags are untouched,
// so a drag goes on when the cursor leaves the control. The readout is updated after
// isMouseOutside is set.
CErrorList* CControlSurface::onMouseExit()
{
    clearHover();
    hoverSegment = -1;
    isMouseOutside = true;
    if (CErrorList* err = updateCursorReadout())
        return ZEM_ERROR(err, fullName);
    updatePointAreas();
    return nullptr;
}

// Reads the buttons and modifiers, sets the drag locks, then takes exactly one branch, in this
// priority: bandwidth drag, freehand stroke, area selection, point drag, hover. The order matters
// because isPressed is also true during a bandwidth drag or an area selection, so testing it
// earlier would move points as well.
CErrorList* CControlSurface::onMouseMove(CEventParams* params)
{
    if (CErrorList* err = runCommands("mouse-move", params))
        return ZEM_ERROR(err, fullName);
    const int button = params ? params->getInt("button", 0) : 0;
    const bool isButtonL = paramBool(params, "is-button-l");
    const bool isButtonR = paramBool(params, "is-button-r");
    const bool isAlt = paramBool(params, "is-alt");
    const bool isCtrl = paramBool(params, "is-ctrl");
    const bool isShift = paramBool(params, "is-shift");
    const double x = paramDouble(params, "x");
    const double y = paramDouble(params, "y");
    const bool isLinkedMove = isSliderMode && isCtrl;
    const bool isFine = isShift || (isSliderMode && button == 76 && isButtonR);
    const bool isBothButtons = isButtonL && isButtonR && button == 76;
    const bool isLeftAlt = isButtonL && !isButtonR && button == 76 && isAlt;
    // Ctrl locks x in the plain drag, but not while temporary bands exist, because Ctrl is what
    // created them. Once a segment is being dragged the meaning is reversed: x stays locked until
    // Ctrl is held. The same reversal applies to y in simple XY mode with two or more pairs
    // selected.
    if (!isSliderMode && tempPointMap.getCount() == 0)
        mainDrag.isLockX = isCtrl;
    if (isDragStarted && isPressOnSegment)
        mainDrag.isLockX = !isCtrl;
    else if (isSimpleXYParamMode && isDragStarted && selection.getCount() >= 2)
        mainDrag.isLockY = !isCtrl;
    // This runs before the branches, so the very move that drops the button combination already
    // continues as a point drag if the press is still on.
    if (isBandwidthDragging && !isBothButtons && !isLeftAlt)
        stopBandwidthDrag();
    // A left press refreshes the point areas after the branch has run. The freehand stroke has to
    // ask for it itself, because the right press does not set isPressed.
    bool refresh = isPressed;
    // Starting a bandwidth drag needs points in hoverPoints, which startPointDrag fills from the
    // selection. The empty branch that follows catches a drag that is already running when this
    // condition fails, so that the move does not fall through to dragPoints.
    if (!isSliderMode && (isBothButtons || isLeftAlt) && hoverPoints.getCount() > 0) {
        if (CErrorList* err = dragBandwidth(x, y, isShift))
            return ZEM_ERROR(err, fullName);
    } else if (isBandwidthDragging) {
    } else if (isRightDragging) {
        applyFreehandStroke(x, y);
        refresh = true;
    } else if (isAreaSelecting) {
        updateSelectionArea(x, y);
    } else if (isPressed) {
        CHIDPoint local{0, 0};
        // Only the success of getLocalMousePos is used, as the inside or outside test. The
        // distance moved comes from mainDrag, so the cursor can be recentred during the drag
        // without making the points jump.
        dragPoints(isLinkedMove, isFine, !getLocalMousePos(local, true));
    } else {
        updateHover(x, y);
        refresh = false;
    }
    if (refresh)
        updatePointAreas();
    CErrorList* err = updateCursorReadout();
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

void CControlSurface::dragPoints(bool isLinkedMove, bool isFine, bool isOutside)
{
    mainDrag.updateDrag(isFine);
    // Moves of less than one unit from the start change nothing, so a slightly shaky click stays a
    // click. The test also applies after the drag has begun: coming back this close to the start
    // leaves the points where the last larger move put them.
    if (mainDrag.getDistanceFromStart() < 1.0)
        return;
    if (isOutside)
        mainDrag.recenterCursor();
    const double nx = mainDrag.value.x / plotArea.width;
    const double ny = mainDrag.value.y / plotArea.height;
    // This runs once per press, at the first real movement. pressedIndex counts in segments or in
    // pointAreas depending on isPressOnSegment, and is checked against that list's current length.
    // The parameters of the pressed group are entered in undoGroup here, before any point is
    // changed, and the release closes that step.
    if (pressedIndex != -1 && !isDragStarted) {
        isDragStarted = true;
        for (int i = 0; i < selection.getCount(); ++i)
            if (selection[i].isValid())
                toggleFilterType(selection[i], true);
        int pressedGroup = -1;
        if (isPressOnSegment && pressedIndex < segments.getCount())
            pressedGroup = segments[pressedIndex]->from.group;
        else if (!isPressOnSegment && pressedIndex < pointAreas.getCount())
            pressedGroup = pointAreas[pressedIndex]->group;
        dragParams.setCount(0);
        if (GroupRecord* g = groupAt(pressedGroup))
            for (CUIParam* p : {g->xyParam, g->xParam, g->yParam, g->bwParam, g->dynParam})
                if (p) {
                    dragParams.append(p);
                    undoGroup.addParam(p);
                }
    }
    // The start positions were taken at the press for the selection as it
    // was then; a pair added since has none and does not move.
    const int limit = dragStartPositions.getCount() < selection.getCount() ? dragStartPositions.getCount()
                                                                           : selection.getCount();
    for (int i = 0; i < limit; ++i) {
        const PointRef pair = selection[i];
        PointRecord* p = getPoint(pair);
        if (!p)
            continue;
        GroupRecord* g = groups[pair.group];
        // In simple XY mode the first and last points keep their x and can only move in y. The
        // points between them are held 0.001 inside the two ends: with ends at 0 and 1, a drag to
        // 1.2 stops at 0.999.
        const bool isEnd = isSimpleXYParamMode && (pair.point == 0 || pair.point == g->pointCount - 1);
        if (!p->isFixedX && !isEnd) {
            // The position is the start plus the whole drag, not the previous position plus a
            // step, so clamping loses nothing. A point starting at 0.9 and dragged by 0.3 stops at
            // 1.0; when the drag comes back to 0.05 it is at 0.95 again.
            double x = dragStartPositions[i].x + nx;
            if (isSimpleXYParamMode) {
                const double lo = g->pointAt(0).x + 0.001;
                const double hi = g->pointAt(g->pointCount - 1).x - 0.001;
                x = x < lo ? lo : x;
                x = x > hi ? hi : x;
            }
            // A vertical group keeps its points apart in y, any other group in x. The neighbours
            // are read as they are now, so one that comes earlier in the selection has already
            // been moved by this same loop.
            if (!g->isVertical)
                x = keepDistance(*g, pair.point, x, &PointRecord::x);
            p = getPoint(pair);
            p->x = clamp01(x);
            addChangedPoint(pair);
        }
        if (!p->isFixedY) {
            // Screen y grows downwards and point y upwards, hence the minus. On a plot 200 high,
            // dragging 50 down gives ny = 0.25 and takes a point from 0.6 to 0.35.
            double y = dragStartPositions[i].y - ny;
            if (g->isVertical)
                y = keepDistance(*g, pair.point, y, &PointRecord::y);
            p = getPoint(pair);
            p->y = clamp01(y);
            addChangedPoint(pair);
        }
        if (isLinkedMove) {
            PendingMove* move = nullptr;
            // There is one pending entry per linked group and point index. Further moves add their
            // deltas to it until it is consumed, so nothing is lost if several mouse moves arrive
            // first. The deltas are summed here, not the drag's total, which would count earlier
            // movement again. The two move flags only ever turn on within this loop.
            for (PendingMove& m : pendingMoves)
                if (m.group == g->linkedGroup && m.point == pair.point) {
                    move = &m;
                    break;
                }
            if (!move) {
                move = &pendingMoves.append(PendingMove());
                move->group = g->linkedGroup;
                move->point = pair.point;
            }
            move->moveX |= !p->isFixedX;
            move->moveY |= !p->isFixedY;
            move->dx -= mainDrag.delta.x / plotArea.width;
            move->dy -= mainDrag.delta.y / plotArea.height;
        }
    }
    // The order is updated after the loop, when the whole selection has its new positions. Doing
    // it per point would sort against pairs that had not moved yet.
    for (auto it = changedGroups.begin(); it != changedGroups.end(); ++it)
        updatePointOrder(it.key());
    for (auto it = changedPoints.begin(); it != changedPoints.end(); ++it)
        updatePointOrder(it.key());
    syncScrollPositions();
}

void CControlSurface::updateSelectionArea(double x, double y)
{
    // The rectangle is kept with a positive size whichever way the cursor goes, since the hit test
    // at the release compares against its left and top edges. A press at (100, 80) dragged to (60,
    // 120) gives origin (60, 80) and size 40 by 40.
    areaCursor = PointPos{x, y};
    selectionArea = PlotRect{pressPos.x < x ? pressPos.x : x, pressPos.y < y ? pressPos.y : y,
                             std::fabs(x - pressPos.x), std::fabs(y - pressPos.y)};
    setAreaSlotRect(selectionAreaSlot,
                    LayoutRect{selectionArea.x, selectionArea.y, selectionArea.width, selectionArea.height});
    // The four image positions are calculated from selectionAreaSlot, so the slot needs its new
    // rectangle first.
    IntPos* c = selectionAreaImageCoords;
    getAlignedImageCoords(50, true, -1, -1, selectionAreaSlot, c[1].x, c[1].y);
    getAlignedImageCoords(60, true, -1, -1, selectionAreaSlot, c[0].x, c[0].y);
    getAlignedImageCoords(50, true, 1, 1, selectionAreaSlot, c[3].x, c[3].y);
    getAlignedImageCoords(60, true, 1, 1, selectionAreaSlot, c[2].x, c[2].y);
}

CErrorList* CControlSurface::startBandwidthDrag()
{
    // A second call during a running drag keeps the start values. Taking them again would add the
    // distance already dragged a second time.
    if (isBandwidthDragging)
        return nullptr;
    isBandwidthDragging = true;
    if (CErrorList* err = bandwidthDrag.startDrag(this, nullptr, false, true, true))
        return ZEM_ERROR(err, fullName);
    // One start value per selected pair, so that each pair finds its own
    // by its position (a pair without a record keeps a placeholder).
    bandwidthStartValues.setCount(0);
    for (const PointRef& ref : selection) {
        const PointRecord* r = getPoint(ref);
        bandwidthStartValues.append(r ? r->bandwidth : 0.0);
    }
    return nullptr;
}

CErrorList* CControlSurface::dragBandwidth(double x, double y, bool isFine)
{
    if (!isBandwidthDragging)
        if (CErrorList* err = startBandwidthDrag())
            return ZEM_ERROR(err, fullName);
    bandwidthDrag.updateDrag(isFine);
    const LayoutRect& total = getTotalRect();
    if (x < 0.0 || y < 0.0 || x > total.width || y > total.height)
        bandwidthDrag.recenterCursor();
    // Only horizontal movement counts, as a share of the plot width: 100 units on a plot 400 wide
    // raise the bandwidth by 0.25.
    const double d = bandwidthDrag.value.x / plotArea.width;
    // Pairs selected after the drag began have no start value: they stay.
    const int limit = bandwidthStartValues.getCount() < selection.getCount() ? bandwidthStartValues.getCount()
                                                                             : selection.getCount();
    for (int i = 0; i < limit; ++i) {
        PointRecord* r = getPoint(selection[i]);
        if (!r)
            continue;
        // The value is built from the start value and the total drag, as in dragPoints. From 0.9,
        // a change of 0.25 gives 1.15, which is reported to bandwidthDrag as its limit and stored
        // as 1.0. The tolerance of 0.0001 keeps rounding at exactly 0 or 1 from counting as
        // overshoot. All pairs share one drag, so the first to overshoot triggers the limit for
        // the whole selection.
        r->bandwidth = bandwidthStartValues[i] + d;
        if (r->bandwidth < -0.0001 || r->bandwidth > 1.0001)
            bandwidthDrag.limitAtCurrentValue();
        r->bandwidth = clamp01(r->bandwidth);
        addChangedPoint(selection[i]);
    }
    return nullptr;
}

void CControlSurface::stopBandwidthDrag()
{
    // Callers need not check whether a bandwidth drag is running: endGesture calls this at the end
    // of every gesture it closes.
    if (!isBandwidthDragging)
        return;
    isBandwidthDragging = false;
    bandwidthDrag.stopDrag();
    mainDrag.recenterCursor();
}

CErrorList* CControlSurface::onMouseWheel(CEventParams* params)
{
    // The condition reads as (Shift and settings present), then the factor. Without global
    // settings both factors are 1, so the step is the plain wheel delta.
    const double fine = paramBool(params, "is-shift") && globalSettings ? globalSettings->shiftFactor : 1.0;
    const double wheel = globalSettings ? globalSettings->wheelFactor : 1.0;
    const double step = fine * paramDouble(params, "delta") * wheel;
    if (isSliderMode) {
        // In slider mode the wheel moves the hovered slider along x, or along y when x is fixed.
        // It is ignored during a press, because the drag recalculates from its start positions and
        // would overwrite the change.
        if (!hoverSlider.isValid() || isPressed)
            return nullptr;
        PointRecord* r = getPoint(hoverSlider);
        if (r && isCountingGroup(hoverSlider.group)) {
            // The two undo calls enclose the change and commitPointMoves, so that the written
            // value falls inside this step.
            undoGroup.commitMerging();
            if (!r->isFixedX)
                r->x = clamp01(r->x + step);
            else
                r->y = clamp01(r->y + step);
            addChangedPoint(hoverSlider);
            if (CErrorList* err = commitPointMoves())
                return ZEM_ERROR(err, fullName);
            updatePointAreas();
            undoGroup.commit(emptyString);
        }
    } else {
        // Outside slider mode the wheel changes bandwidth. During a press it acts on the whole
        // selection and leaves the undo step to the release. Otherwise it acts on the hovered
        // point alone and closes a step of its own.
        if (!isPressed)
            undoGroup.commitMerging();
        PointRefList targets;
        if (isPressed)
            copyList(targets, selection);
        else
            targets.append(hoverPoint);
        bool first = true;
        for (const PointRef& target : targets) {
            PointRecord* r = getPoint(target);
            if (!r)
                continue;
            r->bandwidth = clamp01(r->bandwidth + step);
            addChangedPoint(target);
            if (CErrorList* err = commitPointMoves())
                return ZEM_ERROR(err, fullName);
            // A wheel turn without a press also drops the selection. The selection parameters are
            // written for currentPoint first and for the target last, so they end up describing
            // the band that was changed.
            if (first && !isPressed) {
                selection.setCount(0);
                writeSelectionParams(currentPoint, true);
                isPointAreasDirty = true;
                invalidate();
                writeSelectionParams(target, true);
            }
            first = false;
        }
        if (!isPressed)
            undoGroup.commit(emptyString);
    }
    if (hoverPoint.isValid())
        if (CErrorList* err = updateCursorReadout())
            return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Tells the caller through ended whether the double-click is used up. When it is false,
// onMousePress goes on and treats the click as an ordinary press. The order of the tests is: Ctrl
// reset, existing point, band limit, segment, empty field.
CErrorList* CControlSurface::doubleClickStep(double x, double y, bool ctrl, bool& ended)
{
    ended = false;
    if (ctrl) {
        for (const PointRef& pair : selection)
            if (GroupRecord* g = groupAt(pair.group))
                if (g->yParam)
                    g->yParam->resetToDefault(pair.point, true, false);
        // This press stops before onMousePress takes the hold or starts a drag. The flag makes the
        // matching release return at once, so it does not end a gesture that was not begun.
        isResetDone = true;
        ended = true;
        return nullptr;
    }
    const int i = findPointAt(x, y, false);
    if (i >= 0 && pointAreas[i]->ref().isValid()) {
        if (isSimpleXYParamMode) {
            if (CErrorList* err = removeBand(pointAreas[i]->ref(), false, -1))
                return ZEM_ERROR(err, fullName);
        } else {
            toggleFilterType(pointAreas[i]->ref(), false);
        }
        ended = true;
        return nullptr;
    }
    if (!isDblclickAddPoint || groups.getCount() == 0)
        return nullptr;
    int count = 0, max = 0;
    if (CErrorList* err = getPointCount(0, count, max, -1))
        return ZEM_ERROR(err, fullName);
    // When the group is full the double-click is swallowed, so it neither adds a band nor starts
    // an area selection.
    if (count >= max) {
        ended = true;
        return nullptr;
    }
    PointPos foot;
    if (const SegmentRecord* segment = findEditableSegmentAt(x, y, &foot)) {
        // The segment record goes with the next rebuild: take a copy.
        const SegmentRecord hit = *segment;
        if (CErrorList* err = insertPointOnSegment(hit, foot))
            return ZEM_ERROR(err, fullName);
        ended = true;
        return nullptr;
    }
    PointRef added;
    if (CErrorList* err = addBand(0, x, y, added, false, -1))
        return ZEM_ERROR(err, fullName);
    // A result equal to currentPoint means that no band was added, as addTemporaryPoints also
    // reads it. The click then continues as a normal press.
    ended = added != currentPoint;
    return nullptr;
}

// Settles the selection first, then takes the hold and sets isPressed, and last starts the drag,
// which copies its start positions from that selection. An error while selecting returns before
// the hold, so no hold is left behind.
CErrorList* CControlSurface::onMousePress(CEventParams* params)
{
    if (CErrorList* err = runCommands("mouse-press", params))
        return ZEM_ERROR(err, fullName);
    const bool isDouble = paramBool(params, "is-double-click");
    const bool ctrl = paramBool(params, "is-ctrl");
    const bool shift = paramBool(params, "is-shift");
    const double x = paramDouble(params, "x");
    const double y = paramDouble(params, "y");
    if (isSliderMode && isDouble) {
        resetSliderAt(x, y, ctrl);
        return nullptr;
    }
    if (!isSliderMode && isDouble) {
        bool ended = false;
        if (CErrorList* err = doubleClickStep(x, y, ctrl, ended))
            return ZEM_ERROR(err, fullName);
        if (ended)
            return nullptr;
    }
    isAreaSelecting = false;
    // Both values describe the selection before this press changes it. The release uses the flag
    // to tell a click that merely deselects from one on an already empty selection; the count
    // shows below whether a Shift click selected anything.
    hadSelectionAtPress = selection.getCount() > 0;
    const int startCount = selection.getCount();
    CErrorList* err = nullptr;
    if (isOnSelectedPoint(x, y)) {
        if (shift) {
            err = selectPointAt(x, y, true, true);
        } else if (selection.getCount() <= 1) {
            selection.setCount(0);
            writeSelectionParams(currentPoint, true);
            isPointAreasDirty = true;
            invalidate();
            err = selectPointAt(x, y, false, true);
        } else {
            err = selectPointAt(x, y, false, true);
        }
    } else if (shift) {
        err = selectPointAt(x, y, true, true);
        // A Shift press that leaves the count unchanged hit nothing to add, so it starts an area
        // selection that extends the current one.
        if (!err && selection.getCount() == startCount)
            isAreaSelecting = true;
    } else {
        // The copy is what the release puts back when pressedSegment is set. A press on a segment
        // also skips the clearing below.
        copyList(previousSelection, selection);
        if (findSegmentAt(x, y, true) < 0) {
            selection.setCount(0);
            writeSelectionParams(currentPoint, true);
            isPointAreasDirty = true;
            invalidate();
        }
        err = selectPointAt(x, y, false, true);
    }
    if (err)
        return ZEM_ERROR(err, fullName);
    holdUpdates();
    isPressed = true;
    isShiftAtPress = shift;
    if (selection.getCount() == 0) {
        // Ctrl on the empty field drags a temporary band instead.
        if (ctrl && !isSliderMode && !isSimpleXYParamMode) {
            if (CErrorList* err = addTemporaryPoints(x, y))
                return ZEM_ERROR(err, fullName);
        } else {
            isAreaSelecting = true;
        }
    }
    return startPointDrag(x, y);
}

// Adds one temporary band in each group of tempPointGroups and notes it in tempPointMap under that
// group's index. The map is what the release works through to remove them, so a band missing from
// it would stay on the surface.
CErrorList* CControlSurface::addTemporaryPoints(double x, double y)
{
    isAreaSelecting = false;
    tempPointMap.clear();
    tempPoint = currentPoint;
    rebuildTempPointGroups();
    const int main = getParamGroupIndex(0);
    for (int a : tempPointGroups) {
        PointRef ref;
        if (CErrorList* err = addBand(0, x, y, ref, true, a))
            return err;
        if (ref == currentPoint)
            continue;
        selection.setCount(0);
        writeSelectionParams(currentPoint, true);
        isPointAreasDirty = true;
        invalidate();
        tempPointMap.findOrInsert(a) = ref;
        if (a == main)
            tempPoint = ref;
    }
    // Only the main group's temporary point is dragged: its moves reach the
    // others' copies. Another group's pair counts in that group's bands, so
    // on the points shown it could name a real band.
    if (tempPoint.isValid())
        selection.append(tempPoint);
    return nullptr;
}

CErrorList* CControlSurface::startPointDrag(double x, double y)
{
    selectionArea = PlotRect();
    pressPos = PointPos{x, y};
    resetAreaSlot(selectionAreaSlot);
    // The area selection is dropped here if it is disabled, before mainDrag is started.
    if (isAreaSelecting && !isSelectionAreaEnabled) {
        isAreaSelecting = false;
        return nullptr;
    }
    if (CErrorList* err = mainDrag.startDrag(this, nullptr, isFirstGroupVertical != 0, true, false))
        return ZEM_ERROR(err, fullName);
    isDragStarted = false;
    dragStartPositions.setCount(0);
    pressedIndex = findPointAt(x, y, true);
    pressOffset = PointPos();
    // The flag is set before the segment search, so it is also true for a press on the empty
    // field. That does no harm as long as readers look at pressedIndex too, which is -1 there.
    isPressOnSegment = pressedIndex == -1;
    if (pressedIndex == -1)
        pressedIndex = findSegmentAt(x, y, true);
    double px = 0.0, py = 0.0;
    // The cursor rarely hits a point exactly. A press at (103, 58) on a point at (100, 60) stores
    // (3, -2); if the point ends at (150, 40), the release puts the cursor back at (153, 38).
    if (pressedIndex != -1 && getPressedPointPosition(px, py))
        pressOffset = PointPos{x - px, y - py};
    // The limits start reversed so that the first pair sets all four. y is flipped to screen
    // direction: points (0.2, 0.9) and (0.6, 0.5) give x from 0.2 to 0.6 and y from 0.1 to 0.5. On
    // a 400 by 200 plot at the origin that is a box at (80, 20), 160 wide and 80 high.
    double minX = 1.0, minY = 1.0, maxX = 0.0, maxY = 0.0;
    for (const PointRef& pair : selection)
        if (const PointRecord* r = getPoint(pair)) {
            dragStartPositions.append(PointPos{r->x, r->y});
            minX = r->x < minX ? r->x : minX;
            maxX = r->x > maxX ? r->x : maxX;
            minY = 1.0 - r->y < minY ? 1.0 - r->y : minY;
            maxY = 1.0 - r->y > maxY ? 1.0 - r->y : maxY;
        } else {
            // Keeps the start positions in step with the selection.
            dragStartPositions.append(PointPos{0.0, 0.0});
        }
    const PlotRect& p = plotArea;
    mainDrag.setAreaLimits(CDragRect{p.x, p.y, p.width, p.height},
                           CDragRect{p.x + minX * p.width, p.y + minY * p.height, (maxX - minX) * p.width,
                                     (maxY - minY) * p.height});
    copyList(hoverPoints, selection);
    isPointDragPending = !isAreaSelecting;
    if (updateTimer)
        listenObject(updateTimer->getFullName(), "tick", "update-timer");
    CErrorList* err = updateCursorReadout();
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

// Resets the bookkeeping only. The temporary bands themselves have to be removed before this,
// because their references are lost once the map is cleared.
void CControlSurface::endGesture()
{
    // Temporary points never outlive their gesture, even a failed one.
    tempPointMap.clear();
    tempPoint = currentPoint;
    dragParams.setCount(0);
    mainDrag.stopDrag();
    stopBandwidthDrag();
    isPressed = false;
    isShiftAtPress = false;
    isAreaSelecting = false;
}

// The way out for errors in the middle of a release: it ends the drag, the timer and the hold as
// the normal end does. Only one error can be returned, so one from the unhold timer is logged
// instead.
CErrorList* CControlSurface::failRelease(CErrorList* err)
{
    endGesture();
    if (updateTimer)
        unlistenObject(updateTimer->getFullName(), "tick");
    // The hold still ends, so that the parameters show the engine's values.
    logError(startUnholdTimer());
    return ZEM_ERROR(err, fullName);
}

CErrorList* CControlSurface::onMouseRelease(CEventParams* params)
{
    const double x = paramDouble(params, "x");
    const double y = paramDouble(params, "y");
    if (isResetDone) {
        isResetDone = false;
        return nullptr;
    }
    bool restore = false;
    double tx = 0.0, ty = 0.0;
    // The position is taken now, because the removal of temporary bands and the selection changes
    // below can alter what pressedIndex refers to. In tablet mode the cursor is left where it is.
    if (!(globalSettings && globalSettings->tabletMode) && getPressedPointPosition(tx, ty)) {
        tx += pressOffset.x;
        ty += pressOffset.y;
        restore = true;
    }
    bool hadTemporary = false;
    if (tempPointMap.getCount() > 0) {
        // Every temporary band goes, even after one removal failed.
        CErrorList* removeErr = nullptr;
        for (auto it = tempPointMap.begin(); it != tempPointMap.end(); ++it) {
            const PointRef ref = it.value();
            GroupRecord* g = groupAt(ref.group);
            if (!g)
                continue;
            // The bandwidth of the dragged temporary band becomes the default. It has to be read
            // before removeBand takes the band away.
            if (ref == tempPoint && g->bwParam)
                defaultBandwidth = g->bwParam->getValue(ref.point).values[0];
            if (CErrorList* err = removeBand(ref, true, it.key())) {
                if (removeErr)
                    logError(err);
                else
                    removeErr = err;
            }
        }
        tempPointMap.clear();
        tempPoint = currentPoint;
        hadTemporary = true;
        // The click below hit-tests the points as they are now, not the
        // removed bands' areas (a click would select a band that is gone).
        if (!removeErr)
            removeErr = rebuildDisplayLists();
        if (removeErr)
            return failRelease(removeErr);
    }
    // The net drag is measured, not the path, so a drag that returns to within one unit of its
    // start is treated as a click. Clicking a point that is already selected keeps the selection;
    // elsewhere it is cleared before the new pick.
    const double moved = std::hypot(mainDrag.value.x, mainDrag.value.y);
    if (!isShiftAtPress && !(moved >= 1.0) && !isBandwidthDragging) {
        const int idx = findPointAt(x, y, true);
        if (!(idx >= 0 && contains(selection, pointAreas[idx]->ref()))) {
            selection.setCount(0);
            writeSelectionParams(currentPoint, true);
            isPointAreasDirty = true;
            invalidate();
        }
        if (CErrorList* err = selectPointAt(x, y, false, true))
            return failRelease(err);
        const bool emptyBand = selectionArea.width < 0.00001 || selectionArea.height < 0.00001;
        // The reset is triggered only by a plain click on the empty field that found nothing
        // selected before and selects nothing now, with a single group that has a reset parameter.
        if (!hadSelectionAtPress && emptyBand && selection.getCount() == 0 && groups.getCount() == 1 &&
            groups[0]->resetParam)
            groups[0]->resetParam->setValue(0, 0.0, 0.0, 0.0, 0.0, -1);
    }
    hadSelectionAtPress = false;
    if (isAreaSelecting) {
        // The left and top edges belong to the area, the right and bottom ones do not: with x 100
        // and width 50, a point at 100 is taken and one at 150 is not. Only editable groups take
        // part, and pairs that are already selected are not added twice.
        for (const PointArea* a : pointAreas)
            if (a->x >= selectionArea.x && a->y >= selectionArea.y && a->x < selectionArea.x + selectionArea.width &&
                a->y < selectionArea.y + selectionArea.height && groups[a->group]->isEditable)
                appendOnce(selection, a->ref());
        if (selection.getCount() == 1 && !cursorBand.isValid())
            writeSelectionParams(selection[0], true);
    }
    if (pressedSegment != -1) {
        copyList(selection, previousSelection);
        pressedSegment = -1;
    }
    // Read before slider mode empties the selection, because the name of the undo step depends on
    // it.
    const bool multi = selection.getCount() > 1;
    if (isSliderMode) {
        selection.setCount(0);
        writeSelectionParams(currentPoint, true);
        isPointAreasDirty = true;
        invalidate();
    }
    // The moves still pending belong to this gesture: they are written
    // before its step closes, not into the next one.
    CErrorList* err = commitPointMoves();
    if (hadTemporary)
        undoGroup.restart();
    else
        undoGroup.commit(multi ? "Filter group position change" : "Filter position change");
    endGesture();
    if (!err)
        err = dropFocus();
    if (isPointDragPending) {
        isPointDragPending = false;
        if (restore)
            setCursorPos(CHIDPoint{tx, ty}, false);
        pressedIndex = -1;
    }
    if (updateTimer)
        unlistenObject(updateTimer->getFullName(), "tick");
    // The hold ends whatever failed above, so that the parameters show the
    // engine's values again.
    CErrorList* unholdErr = startUnholdTimer();
    if (err) {
        logError(unholdErr);
        return ZEM_ERROR(err, fullName);
    }
    if (!unholdErr)
        unholdErr = updateCursorReadout();
    if (unholdErr)
        return ZEM_ERROR(unholdErr, fullName);
    updatePointAreas();
    // Sorting waits until the pending moves have been written and the gesture is over, so point
    // indices are not rearranged here while a drag still refers to them.
    if (isSimpleXYParamMode)
        for (int g = 0; g < groups.getCount(); ++g)
            if (CErrorList* e = sortXYParam(g, true, -1))
                return ZEM_ERROR(e, fullName);
    if (CErrorList* e = runCommands("mouse-release", params))
        return ZEM_ERROR(e, fullName);
    return nullptr;
}

// ---- Right button ---------------------------------------------------------------------------

CErrorList* CControlSurface::onMousePressR(CEventParams* params)
{
    const double x = paramDouble(params, "x");
    const double y = paramDouble(params, "y");
    if (CErrorList* err = runCommands("mouse-press-r", params))
        return ZEM_ERROR(err, fullName);
    holdUpdates();
    // The freehand stroke keeps the hold until onMouseReleaseR. The popup path ends it straight
    // away, before the popup opens.
    if (isFreehandModeAllowed) {
        // The stroke starts from this position. With the start equal to the cursor, the first call
        // has no length and sets just the points whose zone holds the cursor.
        freehandLastPos = PointPos{x, y};
        clearHover();
        isRightDragging = true;
        hoverSlider = PointRef();
        dragParams.setCount(0);
        applyFreehandStroke(x, y);
    } else {
        if (sharedData)
            sharedData->setPressedView(nullptr);
        if (CErrorList* err = startUnholdTimer())
            return ZEM_ERROR(err, fullName);
        if (CErrorList* err = showFilterTypePopup(x, y))
            return ZEM_ERROR(err, fullName);
    }
    if (updateTimer)
        listenObject(updateTimer->getFullName(), "tick", "update-timer");
    requestAreaUpdate();
    return nullptr;
}

CErrorList* CControlSurface::onMouseReleaseR(CEventParams* params)
{
    // The stroke ends whatever fails: no later move goes on drawing it, and
    // the held parameters are let through again.
    CErrorList* err = commitPointMoves();
    undoGroup.commit("Filter position change");
    dragParams.setCount(0);
    isRightDragging = false;
    requestAreaUpdate();
    if (updateTimer)
        unlistenObject(updateTimer->getFullName(), "tick");
    CErrorList* unholdErr = startUnholdTimer();
    if (isBandwidthDragging) {
        isBandwidthDragging = false;
        bandwidthDrag.stopDrag();
        mainDrag.recenterCursor();
    }
    if (err) {
        logError(unholdErr);
        return ZEM_ERROR(err, fullName);
    }
    if (unholdErr)
        return ZEM_ERROR(unholdErr, fullName);
    if (CErrorList* e = runCommands("mouse-release-r", params))
        return ZEM_ERROR(e, fullName);
    return nullptr;
}

// Draws the line from the last cursor position to this one and moves every point it passes onto
// it. For vertical groups the line runs along x and sets y; for the others it runs along y and
// sets x. Without this, a fast stroke would skip the points between two mouse moves.
void CControlSurface::applyFreehandStroke(double x, double y)
{
    const PointPos previous = freehandLastPos;
    freehandLastPos = PointPos{x, y};
    CArray<PointArea*, 8> candidates;
    for (PointArea* a : pointAreas)
        if (isCountingGroup(a->group) && getPoint(a->ref()))
            candidates.append(a);
    for (PointArea* a : candidates) {
        PointRecord* r = getPoint(a->ref());
        GroupRecord* g = groups[a->group];
        const bool vertical = g->isVertical;
        const double u = vertical ? a->x : a->y;
        const double b = vertical ? x : y;
        const double c = vertical ? previous.x : previous.y;
        const double lo = b < c ? b : c;
        const double hi = b < c ? c : b;
        // Distances to the nearest other candidates on either side; 1e10 means there is none, so
        // the outermost zones are open. Candidates at the same place do not limit each other, so
        // both follow the stroke.
        double below = 1e10, above = 1e10;
        for (PointArea* o : candidates) {
            if (o == a)
                continue;
            const double ov = vertical ? o->x : o->y;
            if (u - ov > 0.0 && u - ov < below)
                below = u - ov;
            if (ov - u > 0.0 && ov - u < above)
                above = ov - u;
        }
        // t is the share of the line at which the point is met; -1 means not met. With points at x
        // 100, 150 and 200 and a stroke from (90, 40) to (210, 80), the last one has the cursor in
        // its zone and gets t = 1, so y = 80. The middle one is crossed halfway, t = 0.5, so y =
        // 60. The epsilon test avoids dividing by almost zero.
        double t = -1.0;
        if (b > u - below / 2.0 && b < u + above / 2.0)
            t = 1.0;
        else if (lo >= u)
            t = -1.0;
        else if (hi > u)
            t = std::fabs(b - c) <= kDoubleEpsilon ? 1.0 : std::fabs((u - c) / (b - c));
        if (!(t > 0.0))
            continue;
        CUIParam* param = nullptr;
        if (vertical) {
            // Turns the screen position back into a point value: on a plot at y 20 and 200 high,
            // 70 becomes 1 - 50 / 200 = 0.75. Strokes outside the plot end at 0 or 1.
            r->y = clamp01(1.0 - (previous.y + t * (y - previous.y) - plotArea.y) / plotArea.height);
            param = g->xyParam ? g->xyParam : g->yParam;
        } else {
            r->x = clamp01((previous.x + t * (x - previous.x) - plotArea.x) / plotArea.width);
            param = g->xyParam ? g->xyParam : g->xParam;
        }
        if (a->ref().isValid())
            toggleFilterType(a->ref(), true);
        addChangedPoint(a->ref());
        // An empty dragParams marks the start of the stroke's undo entry; the press and the
        // release both empty it.
        if (dragParams.getCount() == 0 && param) {
            undoGroup.addParam(param);
            dragParams.append(param);
        }
    }
}

CErrorList* CControlSurface::onPopupResult(CEventParams* params)
{
    // The view's own commands, the forward and the popup's closing come first.
    if (CErrorList* err = CView::onPopupResult(params))
        return ZEM_ERROR(err, fullName);
    const int index = params ? params->getInt("index", 0) : 0;
    // With nothing selected the popup adds a band at the place and in the group stored for the
    // popup, whichever entry was chosen.
    if (selection.getCount() == 0) {
        PointRef added;
        CErrorList* err = addBand(popupTarget, popupPosition.x, popupPosition.y, added, false, -1);
        return err ? ZEM_ERROR(err, fullName) : nullptr;
    }
    // The loop runs over a copy, because removing a band may change the selection.
    PointRefList pairs;
    copyList(pairs, selection);
    for (const PointRef& pair : pairs) {
        if (!getPoint(pair))
            continue;
        GroupRecord* g = groups[pair.group];
        CValueList* list = dynamic_cast<CValueList*>(findObject(g->filterModeValueList));
        if (!list)
            continue;
        // Entries before prefixCount give negative numbers and the filter modes count from 0. With
        // two prefix entries, index 0 gives -2, which removes the band outside simple XY mode, and
        // index 3 selects mode 1. A removal ends the loop, so it affects one pair only, while a
        // mode is set for every selected pair, each in its own undo step.
        const int v = index - list->prefixCount;
        if (v == (isSimpleXYParamMode ? -1 : -2)) {
            CErrorList* err = removeBand(pair, false, -1);
            return err ? ZEM_ERROR(err, fullName) : nullptr;
        }
        if (v >= 0 && g->filterModeParam) {
            undoGroup.addParam(g->filterModeParam);
            g->filterModeParam->setValue(pair.point, double(v), 0.0, 0.0, 0.0, -1);
            undoGroup.commit(emptyString);
        }
    }
    return nullptr;
}

}  // namespace zem
