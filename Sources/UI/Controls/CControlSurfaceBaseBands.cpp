// The surface's bands: adding, removing and erasing bands, their filter
// types, the selection parameters and the current graph point.
// User-interface thread only.

#include "UI/Controls/CControlSurfaceBase.h"

#include "Core/CAttrValue.h"
#include "Core/CMath.h"
#include "UI/Controls/ControlSurfaceValues.h"
#include "UI/Params/CUIParam.h"

namespace zem {

double CControlSurfaceBase::getAutoFilterType(int group, double x) const
{
    GroupRecord* g = groupAt(group);
    if (!g)
        return 0.0;
    CUIParam* p = isSimpleXYParamMode ? g->xyParam : g->xParam;
    if (!p)
        return 0.0;
    const int32_t v = roundToInt(p->getDisplayNumber(x, 0));
    for (const AutoTypeRange* r : addBandAutoTypes)
        if (r->lo <= v && v <= r->hi)
            return r->type;
    return 0.0;
}

void CControlSurfaceBase::writeSelectionParams(const PointRef& point, bool isResetSelParamPoint)
{
    if (isResetSelParamPoint)
        selParamPoint = PointRef();
    GroupRecord* oldGroup = groupAt(cursorBand.group);
    GroupRecord* newGroup = groupAt(point.group);
    CUIParam* oldParam = oldGroup ? oldGroup->selParam : nullptr;
    CUIParam* newParam = newGroup ? newGroup->selParam : nullptr;
    if (oldParam && oldParam->getBridge() && (!newParam || newParam->getBridge() != oldParam->getBridge()))
        oldParam->setValue(0, 0.0, 0.0, 0.0, 0.0, -1);
    if (newParam)
        newParam->setValue(0, double(point.point + 1), 0.0, 0.0, 0.0, -1);
}

void CControlSurfaceBase::resetSelectionParams()
{
    selection.setCount(0);
    selParamPoint = PointRef();
    writeSelectionParams(currentPoint, false);
    isPointAreasDirty = true;
    invalidate();
}

void CControlSurfaceBase::clearHover()
{
    hoverPoints.setCount(0);
    isPointAreasDirty = true;
    hoverPoint = PointRef();
    invalidate();
}

CErrorList* CControlSurfaceBase::addBand(int group, double x, double y, PointRef& added, bool isTemporary,
                                         int paramGroup)
{
    added = currentPoint;
    if (group == -1)
        group = editableGroup;
    GroupRecord* g = groupAt(group);
    if (!g)
        return nullptr;
    if (!g->countParam && !isSimpleXYParamMode)
        return nullptr;
    clearHover();
    resetSelectionParams();
    const double nx = (x - plotArea.x) / plotArea.width;
    const double ny = 1.0 - (y - plotArea.y) / plotArea.height;
    int n = 0;
    if (isSimpleXYParamMode) {
        // A group without its two fixed ends has no span to add into.
        if (g->pointCount < 2)
            return nullptr;
        const double first = g->pointAt(0).x;
        const double last = g->pointAt(g->pointCount - 1).x;
        if (nx < first + 0.001 || nx > last - 0.001)
            return nullptr;
        int max = 0;
        if (CErrorList* err = getPointCount(group, n, max, paramGroup))
            return ZEM_ERROR(err, fullName);
    } else {
        n = roundToInt(firstValue(g->countParam, 0, paramGroup));
        if (n < 0)
            n = 0;
    }
    const double mx = mapAxisValue(false, group, nx, true);
    const double my = mapAxisValue(true, group, ny, true);
    CUIParam* params[8];
    const int count = bandParams(*g, params);
    for (int i = 0; i < count; ++i) {
        CUIParam* p = params[i];
        if (!isTemporary)
            undoGroup.addParam(p);
        if (p == g->countParam) {
            p->setValue(0, firstValue(p, 0, paramGroup) + 1.0, 0.0, 0.0, 0.0, paramGroup);
        } else if (p == g->xyParam) {
            p->setNormalizedValue(n, clamp01(mx), clamp01(my), 0.0, 0.0, paramGroup);
        } else if (p == g->xParam) {
            p->setNormalizedValue(n, clamp01(mx), 0.0, 0.0, 0.0, paramGroup);
        } else if (p == g->yParam) {
            p->setNormalizedValue(n, clamp01(my), 0.0, 0.0, 0.0, paramGroup);
        } else if (p == g->filterModeParam && g->xParam) {
            const double type =
                isTemporary && tempPointFilterMode != -1 ? double(tempPointFilterMode) : getAutoFilterType(group, mx);
            p->setValue(n, type, 0.0, 0.0, 0.0, paramGroup);
        } else if (p == g->bwParam && isTemporary) {
            p->setValue(n, defaultBandwidth, 0.0, 0.0, 0.0, paramGroup);
        } else {
            p->setNormalizedValue(n, p->getDefaultNormalizedValue(n, 0), 0.0, 0.0, 0.0, paramGroup);
        }
    }
    if (CErrorList* err = sortXYParam(group, true, paramGroup))
        return ZEM_ERROR(err, fullName);
    if (!isTemporary)
        undoGroup.commit("Band add");
    if (!isTemporary && g->bwParam)
        g->bwParam->resetToDefault(n, true, false);
    if (g->dynParam)
        g->dynParam->resetToDefault(n, true, false);
    updateGroupFromParams(group);
    writeSelectionParams(PointRef{group, n}, true);
    if (CErrorList* err = rebuildDisplayLists())
        return ZEM_ERROR(err, fullName);
    added = PointRef{group, n};
    return nullptr;
}

CErrorList* CControlSurfaceBase::removeBand(const PointRef& band, bool isTemporary, int paramGroup)
{
    const int k = band.point;
    GroupRecord* g = groupAt(band.group);
    if (!g)
        return nullptr;
    if (!g->countParam && !isSimpleXYParamMode)
        return nullptr;
    clearHover();
    resetSelectionParams();
    int n = 0;
    if (isSimpleXYParamMode) {
        if (k == 0 || k == g->pointCount - 1)
            return nullptr;
        int max = 0;
        if (CErrorList* err = getPointCount(band.group, n, max, paramGroup))
            return ZEM_ERROR(err, fullName);
    } else {
        n = roundToInt(firstValue(g->countParam, 0, paramGroup));
    }
    // Only a band that exists can go.
    if (k < 0 || k >= n || n < 1)
        return nullptr;
    if (isTemporary && g->filterModeParam && tempPointFilterMode != -1 &&
        roundToInt(firstValue(g->filterModeParam, k, paramGroup)) != tempPointFilterMode)
        return nullptr;
    CUIParam* params[8];
    const int count = bandParams(*g, params);
    CArray<CUIParamValues, 8> kept;
    for (int i = 0; i < count; ++i) {
        CUIParam* p = params[i];
        if (!isTemporary)
            undoGroup.addParam(p);
        if (isSimpleXYParamMode) {
            kept.setCount(0);
            for (int e = 0; e < n; ++e)
                if (e != k)
                    kept.append(p->getNormalizedValue(e, paramGroup));
            p->setNormalizedValues(0, n - 1, kept.getData(), true, paramGroup);
        } else if (p == g->countParam) {
            const double v = firstValue(p, 0, paramGroup) - 1.0;
            p->setValue(0, v < 0.0 ? 0.0 : v, 0.0, 0.0, 0.0, paramGroup);
        } else {
            const CUIParamValues last = p->getNormalizedValue(n - 1, paramGroup);
            p->setNormalizedValue(k, last.values[0], last.values[1], last.values[2], last.values[3], paramGroup);
        }
    }
    if (!isTemporary)
        undoGroup.commit("Band remove");
    updateGroupFromParams(band.group);
    return nullptr;
}

CErrorList* CControlSurfaceBase::removeBandIfEraseable(const PointRef& band)
{
    if (editableGroup == -1 || band.group == -1 || band.point == -1 || band.group != editableGroup)
        return nullptr;
    GroupRecord* g = groupAt(band.group);
    if (!g || band.point < 0)
        return nullptr;
    if (g->pointAt(band.point).isEraseable)
        if (CErrorList* err = removeBand(band, false, -1))
            return ZEM_ERROR(err, fullName);
    return nullptr;
}

void CControlSurfaceBase::toggleFilterType(const PointRef& band, bool isEnableOnly)
{
    GroupRecord* g = groupAt(band.group);
    if (!g || !g->filterModeParam || !g->prevFilterModeParam || band.point < 0)
        return;
    const int k = band.point;
    const double modeValue = firstValue(g->filterModeParam, k);
    const double prevValue = firstValue(g->prevFilterModeParam, k);
    const int mode = roundToInt(modeValue);
    const int prev = roundToInt(prevValue);
    undoGroup.addParam(g->filterModeParam);
    if (mode != 0) {
        if (isEnableOnly)
            return;
        undoGroup.addParam(g->prevFilterModeParam);
        g->prevFilterModeParam->setValue(k, modeValue, 0.0, 0.0, 0.0, -1);
        g->filterModeParam->setValue(k, 0.0, 0.0, 0.0, 0.0, -1);
    } else if (prev != 0) {
        g->filterModeParam->setValue(k, prevValue, 0.0, 0.0, 0.0, -1);
        logError(updateCurrentGraphPoint(true));
    } else {
        const double t = getAutoFilterType(band.group, mapAxisValue(false, band.group, g->pointAt(k).x, true));
        g->filterModeParam->setValue(k, t, 0.0, 0.0, 0.0, -1);
        logError(updateCurrentGraphPoint(true));
    }
    undoGroup.commit("Filter type change");
}

CErrorList* CControlSurfaceBase::updateCurrentGraphPoint(bool isAnyMode)
{
    const PointRef p = hoverPoint.isValid() ? hoverPoint : cursorBand;
    int value = -1;
    if (isPointRefValid(p)) {
        GroupRecord* g = groups[p.group];
        if (g->filterModeParam && (roundToInt(firstValue(g->filterModeParam, p.point)) > 0 || isAnyMode))
            value = p.point;
    }
    CErrorList* err = setIntAttr("current-graph-point", value, true);
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

}  // namespace zem
