// The surface's model side: reading the groups' points from their
// parameters and writing moved points back as one change per gesture.
// User-interface thread only.

#include "UI/Controls/CControlSurfaceBase.h"

#include "Core/CMath.h"
#include "Core/CStringArray.h"
#include "UI/Controls/ControlSurfaceValues.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

#include <cmath>
#include <initializer_list>

namespace zem {

namespace {

// element index -> four values, per parameter, for one commit.
using ValueWriteMap = CMap<int32_t, CUIParamValues>;
using WriteMap = CMap<CUIParam*, ValueWriteMap>;

}  // namespace

// ---- Reading from the parameters -------------------------------------------------------------

CErrorList* CControlSurfaceBase::getPointCount(int group, int& count, int& max, int paramGroup)
{
    // An unknown group reads as an empty one, with count and max both 0, and is no error. An error
    // comes back only for a known group that needs a count parameter and has none.
    GroupRecord* g = groupAt(group);
    if (!g) {
        count = 0;
        max = 0;
        return nullptr;
    }
    // In this mode there is no count parameter: the number of points is the number of elements the
    // xy parameter holds in the given parameter group, and the maximum is a fixed 999.
    if (isSimpleXYParamMode) {
        count = g->xyParam ? g->xyParam->getElementCount(paramGroup) : 0;
        max = g->xyParam ? 999 : 0;
        return nullptr;
    }
    if (!g->countParam)
        return ZEM_ERROR(nullptr, fullName, "@zemstr_CControlSurfaceBase_getPointCount_NoCount UIParamCount not defined.");
    count = roundToInt(firstValue(g->countParam, 0, paramGroup));
    max = roundToInt(g->countParam->getMaxValue(0));
    return nullptr;
}

// Takes one parameter's values into the group's records. The count and selection parameters are
// handled first and return early; the rest run through the element range below. A count of 0 or
// less asks for the whole parameter, a negative first for all points. setGroupPointCount calls
// back into this method for added points, so the group's count must already be stored when that
// happens.
CErrorList* CControlSurfaceBase::updateFromUIParam(int group, CUIParam* param, int first, int count)
{
    GroupRecord* g = groupAt(group);
    if (!g || !param)
        return nullptr;
    // Each parameter group keeps its own selection. The current one is stored under the old group
    // before the index changes, then the new group's is loaded and pruned, since it may name
    // points that no longer exist.
    if (g->isEditable && param->getGroup() != currentParamGroup) {
        copyList(savedSelections.findOrInsert(currentParamGroup), selection);
        currentParamGroup = param->getGroup();
        copyList(selection, savedSelections.findOrInsert(currentParamGroup));
        pruneSelection();
        requestAreaUpdate();
    }
    if (param == g->countParam) {
        const int n = roundToInt(firstValue(param, 0));
        CErrorList* err = setGroupPointCount(group, n);
        return err ? ZEM_ERROR(err, fullName) : nullptr;
    }
    // Without a count parameter, any change can mean a new number of elements, so the count is
    // brought up to date before elements are read. The nested call from setGroupPointCount finds
    // the count unchanged and goes no deeper.
    if (isSimpleXYParamMode) {
        int n = 0, max = 0;
        CErrorList* err = getPointCount(group, n, max, -1);
        if (!err)
            err = setGroupPointCount(group, n);
        if (err)
            return ZEM_ERROR(err, fullName);
    }
    // The selection parameter counts from one: 3 selects point 2, and 0 gives point -1, which
    // setCursorBand takes as no selection.
    if (param == g->selParam) {
        const int n = roundToInt(firstValue(param, 0));
        CErrorList* err = setCursorBand(PointRef{group, n - 1});
        if (!err)
            err = updateCursorReadout();
        if (!err)
            err = updateCurrentGraphPoint(false);
        return err ? ZEM_ERROR(err, fullName) : nullptr;
    }
    // No return on success: the parameter matches no branch in the loop below, but the refresh
    // after the loop still runs for it.
    if (param == g->filterModeParam)
        if (CErrorList* err = updateCurrentGraphPoint(false))
            return ZEM_ERROR(err, fullName);

    int a = 0, b = 0;
    // The larger of the two counts is used, so with 8 elements and 5 points the records 0 to 7 are
    // all read, not just those in use.
    if (count <= 0) {
        const int elements = param->getElementCount(-1);
        b = (elements > g->pointCount ? elements : g->pointCount) - 1;
    } else if (first < 0) {
        b = g->pointCount - 1;
    } else {
        a = first;
        b = first + count - 1;
        // A range that passes the last point is widened to all points: first 3 and count 4 with 5
        // points ends at 6, so 0 to 4 is read. In an empty group b becomes -1 and the loop does
        // not run.
        if (b >= g->pointCount) {
            a = 0;
            b = g->pointCount - 1;
        }
    }
    const bool isY = param == g->yParam;
    // The plot positions of the parameter's two ends, which can lie inside the plot. The last
    // argument of mapAxisValue gives the direction: false goes from parameter value to plot
    // position, true goes back.
    const double p0 = mapAxisValue(isY, group, 0.0, false);
    const double p1 = mapAxisValue(isY, group, 1.0, false);
    for (int i = a; i <= b; ++i) {
        PointRecord& r = g->pointAt(i);
        if (param == g->xyParam) {
            const CUIParamValues v = param->getNormalizedValue(i);
            r.x = clamp01(mapAxisValue(false, group, v.values[0], false));
            r.y = clamp01(mapAxisValue(true, group, v.values[1], false));
        } else if (param == g->xParam || param == g->yParam) {
            // With p1 at 0.8 and the point at 0.9, a parameter reading that maps to 0.8 leaves the
            // point at 0.9, while one that maps to 0.5 moves it to 0.5.
            const double e = clamp01(mapAxisValue(isY, group, param->getNormalizedValue(i).values[0], false));
            double& c = isY ? r.y : r.x;
            // A point beyond the parameter's reach stays while the parameter
            // sits at that end.
            if ((c > p1 && std::fabs(e - p1) <= kDoubleEpsilon) || (c < p0 && std::fabs(e - p0) <= kDoubleEpsilon))
                continue;
            c = e;
        } else if (param == g->bwParam) {
            // Bandwidth has no axis, so the normalized value is stored unmapped, and
            // collectPointValues writes it back the same way.
            r.bandwidth = param->getNormalizedValue(i).values[0];
        }
    }
    if (CErrorList* err = updateCursorReadout())
        return ZEM_ERROR(err, fullName);
    updatePointAreas();
    updatePointOrder(group);
    requestAreaUpdate();
    syncScrollPositions();
    return nullptr;
}

// Reads the whole group again, with 0 and 0 asking for each parameter in full. The count parameter
// comes first so that the following ones meet the right number of points. Errors are logged, not
// returned, so one failing parameter does not keep the others from being read.
void CControlSurfaceBase::updateGroupFromParams(int group)
{
    GroupRecord* g = groupAt(group);
    if (!g)
        return;
    updatePointOrder(group);
    for (CUIParam* p : {g->countParam, g->xyParam, g->xParam, g->yParam, g->bwParam, g->dynParam, g->filterModeParam,
                        g->prevFilterModeParam})
        if (p)
            logError(updateFromUIParam(group, p, 0, 0));
    requestAreaUpdate();
}

CErrorList* CControlSurfaceBase::setGroupPointCount(int group, int count)
{
    GroupRecord* g = groupAt(group);
    if (!g)
        return nullptr;
    // The count comes from a parameter's value: never below 0, never above
    // what the parameter can hold.
    if (count < 0)
        count = 0;
    // 4096 is the ceiling when no count parameter sets a lower one; a negative maximum is ignored.
    int limit = 4096;
    if (!isSimpleXYParamMode && g->countParam) {
        const int max = roundToInt(g->countParam->getMaxValue(0));
        if (max >= 0 && max < limit)
            limit = max;
    }
    if (count > limit)
        count = limit;
    if (count == g->pointCount)
        return nullptr;
    // The new count is stored before the added points are read, because updateFromUIParam checks
    // its range against it. Going from 3 to 5 reads elements 3 and 4; with the old count still in
    // place that range would be widened to all points. When the count shrinks, the records stay
    // and only the count drops.
    const int old = g->pointCount;
    g->pointCount = count;
    if (count > old)
        for (CUIParam* p : {g->xyParam, g->xParam, g->yParam, g->bwParam, g->dynParam})
            if (p)
                if (CErrorList* err = updateFromUIParam(group, p, old, count - old))
                    return ZEM_ERROR(err, fullName);
    updatePointOrder(group);
    requestAreaUpdate();
    return nullptr;
}

// Replaces the group's records by a new set, keeps the positions the parameters own, repairs hover
// and selection, and ends by reading the parameters again.
void CControlSurfaceBase::setGroupPoints(int group, const CArray<PointRecord, 1>& records)
{
    GroupRecord* g = groupAt(group);
    if (!g)
        return;
    // The old positions are copied because the list is emptied before the new records come in.
    // They are matched by index, so records beyond the shorter list have nothing to restore.
    CArray<PointRecord, 1> old;
    for (const PointRecord& r : g->points)
        old.append(r);
    g->points.setCount(0);
    for (const PointRecord& r : records)
        g->points.append(r);
    // A coordinate the definition does not fix keeps the position its
    // parameter gave it; without such a parameter the template's holds.
    const bool keepX = g->xyParam || g->xParam;
    const bool keepY = g->xyParam || g->yParam;
    for (int i = 0; i < g->points.getCount() && i < old.getCount(); ++i) {
        if (!g->points[i].isFixedX && keepX)
            g->points[i].x = old[i].x;
        if (!g->points[i].isFixedY && keepY)
            g->points[i].y = old[i].y;
    }
    // References may now point past the new list. A cursor band that still exists is put back into
    // the selection; one that has lost its point is remembered in selParamPoint; and with no
    // cursor band set, a remembered point that is valid again is written as the selection.
    clearHover();
    pruneSelection();
    if (isPointRefValid(cursorBand)) {
        appendOnce(selection, cursorBand);
    } else if (cursorBand.group != -1 && cursorBand.point != -1) {
        selParamPoint = cursorBand;
        writeSelectionParams(currentPoint, false);
    } else if (isPointRefValid(selParamPoint)) {
        writeSelectionParams(selParamPoint, false);
    }
    updateGroupFromParams(group);
}

// Works through the parameters alone and leaves the record as it is; the record follows when the
// parameters are read back. An invalid reference is ignored.
void CControlSurfaceBase::resetPoint(const PointRef& ref)
{
    if (!isPointRefValid(ref))
        return;
    CUIParam* params[7];
    const int n = pointParams(*groups[ref.group], params);
    for (int i = 0; i < n; ++i)
        params[i]->resetToDefault(ref.point, true, false);
}

// Asks the x, then the y, then the xy parameter and takes the first that exists. Without any of
// them the result is -1.
int CControlSurfaceBase::getParamGroupIndex(int group) const
{
    GroupRecord* g = groupAt(group);
    if (!g)
        return -1;
    CUIParam* p = g->xParam ? g->xParam : (g->yParam ? g->yParam : g->xyParam);
    return p ? p->getGroup() : -1;
}

// Builds the list of parameter groups without duplicates: those named by the items of
// tempPointAudioGroups in their order, then the one group 0's count parameter belongs to. Without
// tempPointAudioGroups the list stays empty.
void CControlSurfaceBase::rebuildTempPointGroups()
{
    tempPointGroups.setCount(0);
    if (!tempPointAudioGroups)
        return;
    auto appendOnce = [this](int group) {
        for (int g : tempPointGroups)
            if (g == group)
                return;
        tempPointGroups.append(group);
    };
    // The whole items: the shown ones may be cut at the separator.
    const CStringArray& items = tempPointAudioGroups->getValues(true);
    for (int i = 0; i < items.getCount(); ++i) {
        // The number follows the last semicolon, or is the whole item if there is none, and counts
        // from one: "Name;3" gives group 2.
        const CString& item = items.get(i);
        const int cut = item.reverseFind(';');
        appendOnce((cut >= 0 ? item.mid(cut + 1) : item).toInt(0) - 1);
    }
    if (GroupRecord* g = groupAt(0))
        if (g->countParam)
            appendOnce(g->countParam->getGroup());
}

// ---- Writing to the parameters ----------------------------------------------------------------

void CControlSurfaceBase::collectPointValues(int group, int point, void* writeMap, CMap<int32_t, uint8_t>& flags)
{
    // The map comes as void because its type is local to this file; callers must pass a WriteMap.
    // The group and point must be valid, as the group is indexed here without a check.
    WriteMap& map = *static_cast<WriteMap*>(writeMap);
    GroupRecord* g = groups[group];
    const PointRecord& r = g->pointAt(point);
    const double px = mapAxisValue(false, group, r.x, true);
    const double py = mapAxisValue(true, group, r.y, true);
    if (g->xyParam) {
        // An entry that a pending move left for this element is overwritten, so the record's
        // position wins over the offset.
        CUIParamValues& v = map.findOrInsert(g->xyParam).findOrInsert(point);
        v.values[0] = px;
        v.values[1] = py;
        // Marks the group for the sort at the end of commitPointMoves. The xy and x parameters set
        // the mark; y and bandwidth do not affect the order.
        flags.findOrInsert(group) = 1;
    }
    if (g->xParam) {
        map.findOrInsert(g->xParam).findOrInsert(point).values[0] = px;
        flags.findOrInsert(group) = 1;
    }
    if (g->yParam)
        map.findOrInsert(g->yParam).findOrInsert(point).values[0] = py;
    if (g->bwParam)
        map.findOrInsert(g->bwParam).findOrInsert(point).values[0] = r.bandwidth;
    // The temporary point also exists in other parameter groups, possibly under another element
    // index. Those values are set directly, because the map has no place for a parameter group;
    // the point's own group is skipped as the map already covers it.
    if (PointRef{group, point} == tempPoint) {
        const int own = getParamGroupIndex(group);
        for (auto it = tempPointMap.begin(); it != tempPointMap.end(); ++it) {
            if (it.key() == own)
                continue;
            const int element = it.value().point;
            if (g->xyParam) {
                g->xyParam->setNormalizedValue(element, px, py, 0.0, 0.0, it.key());
                flags.findOrInsert(group) = 1;
            }
            if (g->xParam) {
                g->xParam->setNormalizedValue(element, px, 0.0, 0.0, 0.0, it.key());
                flags.findOrInsert(group) = 1;
            }
            if (g->yParam)
                g->yParam->setNormalizedValue(element, py, 0.0, 0.0, 0.0, it.key());
            if (g->bwParam)
                g->bwParam->setNormalizedValue(element, r.bandwidth, 0.0, 0.0, 0.0, it.key());
        }
    }
}

CErrorList* CControlSurfaceBase::commitPointMoves()
{
    // Gathers everything a gesture changed into one map, then writes it per parameter. Pending
    // moves are offsets on the parameter's present value, while changed groups and points supply
    // absolute positions from their records. Moves go in first so that records can replace them.
    WriteMap map;
    CMap<int32_t, uint8_t> flags;
    for (const PendingMove& m : pendingMoves) {
        GroupRecord* g = groupAt(m.group);
        if (!getPoint(PointRef{m.group, m.point}))
            continue;
        const int k = m.point;
        if ((m.moveX || m.moveY) && g->xyParam) {
            // Starting from the full value keeps the element's other components. The pair is
            // written as a whole, so both offsets are added when either axis moves.
            CUIParamValues v = g->xyParam->getNormalizedValue(k);
            v.values[0] = clamp01(v.values[0] + m.dx);
            v.values[1] = clamp01(v.values[1] + m.dy);
            map.findOrInsert(g->xyParam).findOrInsert(k) = v;
        }
        if (m.moveX && g->xParam)
            map.findOrInsert(g->xParam).findOrInsert(k).values[0] =
                clamp01(g->xParam->getNormalizedValue(k).values[0] + m.dx);
        if (m.moveY && g->yParam)
            map.findOrInsert(g->yParam).findOrInsert(k).values[0] =
                clamp01(g->yParam->getNormalizedValue(k).values[0] + m.dy);
    }
    // Emptied once read, so the next commit does not add the same offsets again.
    pendingMoves.setCount(0);
    for (auto it = changedGroups.begin(); it != changedGroups.end(); ++it) {
        GroupRecord* g = groupAt(it.key());
        if (g)
            for (int p = 0; p < g->pointCount; ++p)
                collectPointValues(it.key(), p, &map, flags);
    }
    changedGroups.clear();
    for (auto it = changedPoints.begin(); it != changedPoints.end(); ++it)
        if (groupAt(it.key()))
            for (auto p = it.value().begin(); p != it.value().end(); ++p)
                collectPointValues(it.key(), p.key(), &map, flags);
    changedPoints.clear();

    // Consecutive elements are joined into one write: elements 2, 3, 4 and 7 give a call for 2
    // with count 3 and a call for 7 with count 1. This relies on the map running in ascending key
    // order.
    CArray<CUIParamValues, 8> run;
    for (auto it = map.begin(); it != map.end(); ++it) {
        CUIParam* param = it.key();
        int runFirst = -1;
        run.setCount(0);
        auto flush = [&]() {
            if (run.getCount() == 0)
                return;
            for (CUIParamValues& v : run)
                for (double& d : v.values)
                    d = clamp01(d);
            // The parameter joins the undo group before its value changes.
            undoGroup.addParam(param);
            param->setNormalizedValues(runFirst, run.getCount(), run.getData(), false, -1);
            run.setCount(0);
        };
        for (auto e = it.value().begin(); e != it.value().end(); ++e) {
            if (run.getCount() > 0 && e.key() != runFirst + run.getCount())
                flush();
            if (run.getCount() == 0)
                runFirst = e.key();
            run.append(e.value());
        }
        // The last run has no following gap to trigger its write.
        flush();
    }
    // The sort reads the positions back from the parameter, so it must wait until all runs are
    // written.
    if (isSimpleXYParamMode)
        for (auto it = flags.begin(); it != flags.end(); ++it)
            if (CErrorList* err = sortXYParam(it.key(), true, -1))
                return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CControlSurfaceBase::sortXYParam(int group, bool isEnabled, int paramGroup)
{
    // Brings the elements of the xy parameter into ascending x order. It does nothing outside
    // simple XY mode, without an xy parameter or when switched off.
    GroupRecord* g = groupAt(group);
    if (!isSimpleXYParamMode || !g || !g->xyParam || !isEnabled)
        return nullptr;
    int n = 0, max = 0;
    if (CErrorList* err = getPointCount(group, n, max, paramGroup))
        return ZEM_ERROR(err, fullName);
    struct Entry {
        int32_t index;
        double x;
        double y;
    };
    CMap<int64_t, Entry> byKey;
    for (int i = 0; i < n; ++i) {
        const CUIParamValues v = g->xyParam->getNormalizedValue(i, paramGroup);
        // The key is x in steps of 1/10000, moved up until free. Two points at 0.25 get 2500 and
        // 2501, so neither is lost and equal positions keep their index order.
        int64_t key = int64_t(roundToInt(v.values[0] * 10000.0));
        while (byKey.find(key))
            ++key;
        byKey.findOrInsert(key) = Entry{i, v.values[0], v.values[1]};
    }
    CArray<CUIParamValues, 8> list;
    PointRefList hover, sel;
    copyList(hover, hoverPoints);
    copyList(sel, selection);
    int pressed = pressedIndex;
    bool changed = false;
    int j = 0;
    for (auto it = byKey.begin(); it != byKey.end(); ++it, ++j) {
        const Entry& e = it.value();
        CUIParamValues v;
        v.values[0] = e.x;
        v.values[1] = e.y;
        list.append(v);
        // Records can be overwritten in sorted order because the positions come from the
        // parameter's values, gathered beforehand, and not from other records.
        PointRecord& r = g->pointAt(j);
        r.x = mapAxisValue(false, group, e.x, false);
        r.y = mapAxisValue(true, group, e.y, false);
        if (e.index != j) {
            changed = true;
            for (PointRefList* l : {&hover, &sel})
                for (PointRef& ref : *l)
                    if (ref == PointRef{group, e.index}) {
                        ref.point = j;
                        break;
                    }
            if (mainDrag.isActive && !isPressOnSegment && pressedIndex == e.index)
                pressed = j;
        }
    }
    // A list already in order causes no write; otherwise all elements are written in one call.
    if (changed) {
        g->xyParam->setNormalizedValues(0, n, list.getData(), true, paramGroup);
        pressedIndex = pressed;
        copyList(hoverPoints, hover);
        copyList(selection, sel);
    }
    return nullptr;
}

// The nested map serves as a set, so a point dragged many times is written once. When its whole
// group is already flagged, the point is covered and not stored.
void CControlSurfaceBase::addChangedPoint(const PointRef& ref)
{
    if (changedGroups.find(ref.group))
        return;
    changedPoints.findOrInsert(ref.group).findOrInsert(ref.point) = 1;
}

void CControlSurfaceBase::flagGroupChanged(int group)
{
    changedGroups.findOrInsert(group) = 1;
}

}  // namespace zem
