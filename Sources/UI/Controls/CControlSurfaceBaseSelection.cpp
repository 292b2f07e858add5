// The surface's hit tests and selection: points and segments under the
// pointer, the selected set and its point areas, double-click edits on
// segments, scrolling a point into view, hover and slider resets.
// User-interface thread only.

#include "UI/Controls/CControlSurfaceBase.h"

#include "Core/CAttrValue.h"
#include "Core/CEventParams.h"
#include "Core/CMath.h"
#include "UI/Controls/ControlSurfaceValues.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CValueList.h"

#include <cmath>
#include <initializer_list>

namespace zem {

// ---- Hit tests and selection --------------------------------------------------------------

bool CControlSurfaceBase::isCountingGroup(int group) const
{
    // Decides which groups the hit tests accept when asked for editable ones only.
    GroupRecord* g = groupAt(group);
    return g && g->isEditable && !g->isInactive;
}

bool CControlSurfaceBase::contains(const PointRefList& list, const PointRef& ref)
{
    for (const PointRef& r : list)
        if (r == ref)
            return true;
    return false;
}

void CControlSurfaceBase::appendOnce(PointRefList& list, const PointRef& ref)
{
    // Keeps the list free of duplicates, so removing a reference takes a single removal.
    if (!contains(list, ref))
        list.append(ref);
}

void CControlSurfaceBase::copyList(PointRefList& to, const PointRefList& from)
{
    // The target is emptied first, so the two lists must not be the same object.
    to.setCount(0);
    for (const PointRef& r : from)
        to.append(r);
}

// Returns an index into pointAreas, not a point number, or -1. Among the areas that hold the
// position the nearest centre wins; since the loop runs backwards and accepts equal distances, a
// tie goes to the lowest index.
int CControlSurfaceBase::findPointAt(double x, double y, bool isEditableOnly) const
{
    int best = -1;
    double bestDistance = 1e10;
    for (int i = pointAreas.getCount() - 1; i >= 0; --i) {
        const PointArea* a = pointAreas[i];
        if (isEditableOnly && !isCountingGroup(a->group))
            continue;
        if (!a->holds(x, y))
            continue;
        const double d = std::hypot(x - a->x, y - a->y);
        if (d <= bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

double CControlSurfaceBase::distanceToSegment(const CPointD& p, const CPointD& a, const CPointD& b, CPointD* foot)
{
    // Within 12 units of either end the segment reports no hit, which leaves the surroundings of a
    // point to the point itself.
    const double pa = std::hypot(p.x - a.x, p.y - a.y);
    const double pb = std::hypot(p.x - b.x, p.y - b.y);
    if (pa < 12.0 || pb < 12.0)
        return 1e10;
    // The projection of p onto the line, scaled by the length. At or below 0 the nearest place is
    // a, at or above l it is b, and foot is not filled in those cases. For a line from (0,0) to
    // (100,0) and p at (50,3), s is 5000 and l 10000, so the foot is (50,0) and the distance 3.
    const double s = (p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y);
    if (s <= 0.0)
        return pa;
    const double l = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
    if (s >= l)
        return pb;
    if (std::fabs(l) <= kDoubleEpsilon)
        return 1e10;
    const CPointD f{a.x + (b.x - a.x) * s / l, a.y + (b.y - a.y) * s / l};
    if (foot)
        *foot = f;
    return std::hypot(p.x - f.x, p.y - f.y);
}

int CControlSurfaceBase::findSegmentAt(double x, double y, bool isEditableOnly) const
{
    // Segment lines include the area's offset while x and y are local, so the offset is added
    // before measuring.
    double ox = 0.0, oy = 0.0;
    if (area) {
        ox = area->getTotalRect().x;
        oy = area->getTotalRect().y;
    }
    const CPointD p{x + ox, y + oy};
    int best = -1;
    // Only segments closer than 4 units count, and the nearest of them wins.
    double bestDistance = 4.0;
    for (int i = 0; i < segments.getCount(); ++i) {
        const SegmentRecord* s = segments[i];
        if (isEditableOnly && !isCountingGroup(s->from.group))
            continue;
        const double d = distanceToSegment(p, s->line[0], s->line[1], nullptr);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// A point under the pointer goes before a segment. The selection is not cleared here, so a caller
// that wants the hit point alone must empty it first.
CErrorList* CControlSurfaceBase::selectPointAt(double x, double y, bool isToggle, bool isEditableOnly)
{
    isPointAreasDirty = true;
    invalidate();
    if (pointAreas.getCount() == 0)
        return nullptr;
    const int i = findPointAt(x, y, isEditableOnly);
    if (i >= 0) {
        const PointRef ref = pointAreas[i]->ref();
        if (isToggle && contains(selection, ref)) {
            // The removal follows the write, because a selection parameter that is read back goes
            // through setCursorBand, which adds to the selection.
            if (ref == cursorBand)
                writeSelectionParams(currentPoint, true);
            for (int k = 0; k < selection.getCount(); ++k)
                if (selection[k] == ref) {
                    selection.removeAt(k);
                    break;
                }
        } else {
            writeSelectionParams(ref, true);
            appendOnce(selection, ref);
        }
    } else {
        // Pressing a segment selects the points at both its ends and locks x for the drag.
        pressedSegment = findSegmentAt(x, y, isEditableOnly);
        if (pressedSegment >= 0) {
            mainDrag.isLockX = true;
            appendOnce(selection, segments[pressedSegment]->from);
            appendOnce(selection, segments[pressedSegment]->to);
        }
    }
    updatePointAreas();
    return nullptr;
}

// Replaces the whole selection by one point; an invalid reference leaves the selection as it was.
void CControlSurfaceBase::selectPoint(const PointRef& ref)
{
    if (!isPointRefValid(ref))
        return;
    selection.setCount(0);
    selection.append(ref);
    writeSelectionParams(ref, true);
}

CErrorList* CControlSurfaceBase::selectNextPoint(int direction)
{
    if (groups.getCount() == 0)
        return nullptr;
    // Without a cursor band the step starts at the first point of group 0, whatever the direction.
    if (!cursorBand.isValid()) {
        selectPoint(PointRef{0, 0});
        return nullptr;
    }
    CMap<int64_t, PointRef> order;
    for (const PointArea* a : pointAreas) {
        // Points are ordered from left to right by whole pixel. The factor leaves room for points
        // on the same pixel: 40.2 and 40.7 become 40000 and 40001 in the order of their areas.
        int64_t key = int64_t(a->imagePos.x) * 1000;
        while (order.find(key))
            ++key;
        order.findOrInsert(key) = a->ref();
    }
    CArray<PointRef, 8> list;
    for (auto it = order.begin(); it != order.end(); ++it)
        list.append(it.value());
    PointRef target = cursorBand;
    if (list.getCount() > 0) {
        // If the cursor band has no area, p stays -1: a step forward lands on the first entry, and
        // a step back goes to -2 and wraps to the last.
        int p = -1;
        for (int i = 0; i < list.getCount(); ++i)
            if (list[i] == cursorBand) {
                p = i;
                break;
            }
        p += direction;
        if (p < 0)
            p = list.getCount() - 1;
        else if (p >= list.getCount())
            p = 0;
        target = list[p];
    }
    if (!isPointRefValid(target)) {
        // Stale point areas: step to an end of the target's own group.
        GroupRecord* g = groupAt(target.group);
        // An unknown or empty group leads to a reference that selectPoint ignores.
        const int count = g ? g->pointCount : 0;
        target.point = direction < 0 ? count - 1 : 0;
    }
    selectPoint(target);
    return nullptr;
}

// Moves the valid references to the front in their old order, then cuts off the rest.
void CControlSurfaceBase::pruneSelection()
{
    int kept = 0;
    for (int i = 0; i < selection.getCount(); ++i)
        if (isPointRefValid(selection[i]))
            selection[kept++] = selection[i];
    selection.setCount(kept);
}

// Outside slider mode the whole area is updated. In slider mode the last drawn state of each point
// is kept in pointAreaCopies, and only sliders that differ from it are redrawn.
void CControlSurfaceBase::updatePointAreas()
{
    if (!isSliderMode) {
        requestAreaUpdate();
        return;
    }
    // A different number of areas makes the copies useless, so they are rebuilt. The list holds
    // plain pointers that belong to the surface, so each copy must be deleted before the list is
    // emptied.
    if (pointAreaCopies.getCount() != pointAreas.getCount()) {
        for (PointAreaState* s : pointAreaCopies)
            delete s;
        pointAreaCopies.setCount(0);
        for (const PointArea* a : pointAreas) {
            auto* copy = new PointAreaState();
            copy->group = a->group;
            copy->point = a->point;
            copy->isHovered = contains(hoverPoints, a->ref());
            copy->isSelected = contains(selection, a->ref());
            if (const PointRecord* r = getPoint(a->ref())) {
                copy->x = r->x;
                copy->y = r->y;
            }
            pointAreaCopies.append(copy);
        }
        requestAreaUpdate();
        return;
    }
    for (PointAreaState* copy : pointAreaCopies) {
        const PointRef ref{copy->group, copy->point};
        const PointRecord* r = getPoint(ref);
        if (!r)
            continue;
        const uint8_t hovered = contains(hoverPoints, ref);
        const uint8_t selected = contains(selection, ref);
        // Unchanged sliders are skipped; positions are compared with a small tolerance, hover and
        // selection exactly.
        if (std::fabs(r->x - copy->x) <= kDoubleEpsilon && std::fabs(r->y - copy->y) <= kDoubleEpsilon && hovered == copy->isHovered &&
            selected == copy->isSelected)
            continue;
        copy->x = r->x;
        copy->y = r->y;
        copy->isHovered = hovered;
        copy->isSelected = selected;
        if (copy->point >= 0 && copy->point < sliderCount) {
            isRedrawPending = true;
            LayoutRect rect = {};
            const PlotRect& s = sliderRects[copy->point];
            const LayoutRect& total = getTotalRect();
            // The redrawn strip spans the full height for a vertical slider and the full width for
            // a horizontal one, so everything drawn along its track is renewed.
            if (groups[copy->group]->isVertical)
                rect = LayoutRect{s.x, 0.0, s.width, total.height};
            else
                rect = LayoutRect{0.0, s.y, total.width, s.height};
            invalidateRect(rect);
        }
    }
}

bool CControlSurfaceBase::isOnSelectedPoint(double x, double y) const
{
    // Any selected area under the position counts, even if findPointAt would choose another one
    // that overlaps it.
    for (const PointArea* a : pointAreas)
        if (a->holds(x, y) && contains(selection, a->ref()))
            return true;
    return false;
}

// ---- Double-click edits ----------------------------------------------------------------

const SegmentRecord* CControlSurfaceBase::findEditableSegmentAt(double x, double y, PointPos* foot) const
{
    // Returns the first segment of the editable group that is near enough, not the nearest.
    if (editableGroup == -1 || segments.getCount() == 0)
        return nullptr;
    double ox = 0.0, oy = 0.0;
    if (area) {
        ox = area->getTotalRect().x;
        oy = area->getTotalRect().y;
    }
    const CPointD p{x + ox, y + oy};
    for (const SegmentRecord* s : segments) {
        if (s->from.group != editableGroup)
            continue;
        CPointD f{0.0, 0.0};
        // Below 4 units the foot is sure to be filled, since results taken from the ends are at
        // least 12. It is handed back in local coordinates, with the area's offset removed.
        if (distanceToSegment(p, s->line[0], s->line[1], &f) < 4.0) {
            if (foot)
                *foot = PointPos{f.x - ox, f.y - oy};
            return s;
        }
    }
    return nullptr;
}

CErrorList* CControlSurfaceBase::insertPointOnSegment(const SegmentRecord& segment, const PointPos& foot)
{
    GroupRecord* g = groupAt(editableGroup);
    if (!g)
        return nullptr;
    // The new point takes the index of the segment's end, and that point and all after it move up
    // by one. An index equal to the record count is allowed and appends.
    const int at = segment.to.point;
    if (at < 0 || at > g->points.getCount())
        return nullptr;
    PointRecord inserted;
    if (segment.from.point >= 0 && segment.from.point < g->pointCount) {
        // The new point inherits the remaining settings of the segment's start, and takes its
        // position from the foot as a fraction of the plot, with y reversed.
        inserted = g->pointAt(segment.from.point);
        inserted.isEraseable = 1;
        inserted.x = (foot.x - plotArea.x) / plotArea.width;
        inserted.y = 1.0 - (foot.y - plotArea.y) / plotArea.height;
    }
    g->points.append(PointRecord());
    // Moving from the back keeps each record from being overwritten before it is copied. With 4
    // records and at = 2, record 3 goes to 4, then 2 to 3, and place 2 is free.
    for (int i = g->points.getCount() - 1; i > at; --i)
        g->points[i] = g->points[i - 1];
    g->points[at] = inserted;
    // The group grows with the record, so that the point moved up past the
    // old count is written too, and the count parameter follows in the same
    // step.
    ++g->pointCount;
    hoverSegment = -1;
    updatePointOrder(editableGroup);
    // The whole group is flagged because every point after the new one now belongs to another
    // element.
    flagGroupChanged(editableGroup);
    if (CErrorList* err = commitPointMoves())
        return ZEM_ERROR(err, fullName);
    // After the points: the count's echo re-reads them.
    if (g->countParam) {
        undoGroup.addParam(g->countParam);
        g->countParam->setValue(0, firstValue(g->countParam, 0) + 1.0, 0.0, 0.0, 0.0, -1);
    }
    requestAreaUpdate();
    return nullptr;
}

// ---- Auto-scroll ------------------------------------------------------------------------

double CControlSurfaceBase::keepInViewOffset(double p, double length, double ratio, double offset)
{
    // Works out the scroll offset, as a fraction of length, that keeps p 20 units inside the
    // visible part; -1 means no scrolling is needed. With length 1000, ratio 0.25 and offset 0 the
    // view covers 0 to 250; p at 400 gives 170, so the offset becomes 0.17.
    const double lo = offset * length;
    double moved = 0.0;
    if (p > lo + ratio * length - 20.0)
        moved = p + 20.0 - ratio * length;
    else if (p < lo + 20.0)
        moved = p - 20.0;
    else
        return -1.0;
    double o = offset + (moved - lo) / length;
    // The offset is held between 0 and 1 - ratio, so the view does not run past either end of the
    // content.
    if (o < 0.0)
        o = 0.0;
    if (ratio + o > 1.0)
        o = 1.0 - ratio;
    return o;
}

void CControlSurfaceBase::scrollToKeepInView(double x, double y, bool fromCurrent)
{
    // The axes are independent, each with its own scroller view, and one without a view or area is
    // skipped. Only the targets autoScrollX and autoScrollY are set here.
    for (bool isX : {true, false}) {
        CView* base = isX ? scrollerBaseViewX : scrollerBaseViewY;
        if (!base || !base->getArea())
            continue;
        CViewArea* a = base->getArea();
        const double length = isX ? a->getTotalRect().width : a->getTotalRect().height;
        if (length < 0.1)
            continue;
        const bool scrolled = a->getIsScrollable();
        // An area that cannot scroll counts as fully visible, with offset 0 and ratio 1.
        const double current = scrolled ? a->getCellValue(isX ? cellOffsetX : cellOffsetY) : 0.0;
        const double ratio = scrolled ? a->getCellValue(isX ? cellRatioX : cellRatioY) : 1.0;
        double& target = isX ? autoScrollX : autoScrollY;
        // Starting from the earlier target instead of the present offset lets repeated calls build
        // on a scroll that has not finished.
        const double o = fromCurrent ? current : target;
        const double p = isX ? x * length : (1.0 - y) * length;
        const double next = keepInViewOffset(p, length, ratio, o);
        if (next >= 0.0)
            target = next;
    }
}

CErrorList* CControlSurfaceBase::showFilterTypePopup(double x, double y)
{
    // No popup opens in slider or simple XY mode, away from an editable point, or for a group
    // without a list of filter modes.
    if (isSliderMode || isSimpleXYParamMode || pointAreas.getCount() == 0)
        return nullptr;
    const int i = findPointAt(x, y, true);
    if (i < 0)
        return nullptr;
    const PointArea* a = pointAreas[i];
    GroupRecord* g = groups[a->group];
    if (g->filterModeValueList.isEmpty())
        return nullptr;
    // A band the popup adds goes where the popup was opened.
    popupTarget = a->group;
    popupPosition = PointPos{x, y};
    // selectPointAt only adds, so the old selection and the remembered point are dropped first;
    // the popup then applies to the point under the pointer.
    selection.setCount(0);
    selParamPoint = PointRef();
    writeSelectionParams(currentPoint, false);
    isPointAreasDirty = true;
    invalidate();
    if (CErrorList* err = selectPointAt(x, y, false, true))
        return ZEM_ERROR(err, fullName);
    // Positions are divided by the scale for the popup, with 1 standing in when no scale above
    // zero is set.
    const double scale = uiScale > 0.0 ? uiScale : 1.0;
    const LayoutRect& total = getTotalRect();
    CEventParams params;
    params.param("popup-tag").setCString("ui:window-app-popup-list");
    params.param("is-manual-coords").setInt(1);
    params.param("is-popup-toggle-always-create").setInt(1);
    params.param("shift-x").setDouble((x + total.x) / scale);
    params.param("shift-y").setDouble((y + total.y) / scale);
    params.param("popup-inner-border").setCString("LR6");
    params.param("popup-text-source").setString(g->filterModeValueList);
    // An entry is preselected only for a single point. The list's prefixCount shifts the
    // parameter's value to the entry's index: value 2 with a prefix of 1 selects entry 3.
    if (selection.getCount() == 1) {
        const PointRef only = selection[0];
        GroupRecord* sg = groupAt(only.group);
        CValueList* list = sg ? dynamic_cast<CValueList*>(findObject(sg->filterModeValueList)) : nullptr;
        if (sg && sg->filterModeParam && list)
            params.param("selected-item")
                .setInt(roundToInt(firstValue(sg->filterModeParam, only.point)) + list->prefixCount);
    }
    CErrorList* err = callMethodWithParams("popup-toggle", params);
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

// ---- Mouse helpers ---------------------------------------------------------------------

void CControlSurfaceBase::updateHover(double x, double y)
{
    // A point takes precedence, and a segment is looked for only if no point was hit. The slider
    // is found separately from its rectangle, so it can be hovered together with either.
    hoverSegment = -1;
    const int i = findPointAt(x, y, true);
    hoverPoints.setCount(0);
    if (i >= 0) {
        hoverPoints.append(pointAreas[i]->ref());
        hoverPoint = pointAreas[i]->ref();
    } else {
        hoverPoint = PointRef();
    }
    isPointAreasDirty = true;
    invalidate();
    if (hoverPoints.getCount() == 0)
        hoverSegment = findSegmentAt(x, y, true);
    hoverSlider = PointRef();
    for (int j = 0; j < sliderCount; ++j) {
        const PlotRect& r = sliderRects[j];
        // The right and bottom edges are excluded, so a position on the border of two touching
        // sliders belongs to just one.
        if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) {
            hoverSlider = sliderPoints[j];
            break;
        }
    }
}

void CControlSurfaceBase::resetSliderAt(double x, double y, bool ctrl)
{
    if (!isSliderMode)
        return;
    const int i = findPointAt(x, y, true);
    if (i >= 0) {
        const PointRef ref = pointAreas[i]->ref();
        if (isPointRefValid(ref)) {
            resetPoint(ref);
            // With Ctrl the point of the same index in the linked group is reset too, provided
            // that group and point exist.
            if (ctrl) {
                const GroupRecord* g = groups[ref.group];
                const PointRef linked{g->linkedGroup, ref.point};
                if (groupAt(g->linkedGroup) && isPointRefValid(linked))
                    resetPoint(linked);
            }
        }
    }
    // Hover is cleared even if no slider was hit, until the next updateHover sets it again.
    clearHover();
    hoverSlider = PointRef();
}

}  // namespace zem
