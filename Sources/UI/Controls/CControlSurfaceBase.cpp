#include "UI/Controls/CControlSurfaceBase.h"

#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/CAttrValue.h"
#include "Core/CEventParams.h"
#include "Core/CGlobalSettings.h"
#include "Core/CMath.h"
#include "Core/CStringArray.h"
#include "Core/CTimer.h"
#include "UI/Controls/CRuler.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Resources/CViewDrawData.h"
#include "UI/Window/CHIDInfo.h"

#include <cmath>
#include <initializer_list>

namespace zem {

namespace {

bool nearlyEqual(double a, double b)
{
    return std::fabs(a - b) <= kDoubleEpsilon;
}

}  // namespace

PointRecord& GroupRecord::pointAt(int index)
{
    if (index < 0)
        index = 0;
    const int old = points.getCount();
    if (old < index + 1) {
        points.resize(index + 1);
        for (int i = old; i <= index; ++i)
            points[i] = templatePoint;
    }
    return points[index];
}

CControlSurfaceBase::~CControlSurfaceBase()
{
    undoGroup.detach();
    for (AutoTypeRange* r : addBandAutoTypes)
        delete r;
    for (PointArea* a : pointAreas)
        delete a;
    for (PointAreaState* s : pointAreaCopies)
        delete s;
    for (GroupRecord* g : groups)
        delete g;
    for (SegmentRecord* s : segments)
        delete s;
}

// ---- Set-up ---------------------------------------------------------------------

CErrorList* CControlSurfaceBase::init()
{
    if (CErrorList* err = CView::init())
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = findObjectChecked(globalSettings, "ui.global-settings"))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = findObjectByAttr(interfaceClient, "interface-client", true))
        return ZEM_ERROR(err, fullName);
    undoGroup.attach(interfaceClient);

    CStringArray rulerNames;
    getStringAttrCopy("ruler", emptyString).split(rulerNames, ' ', true);
    for (int i = 0; i < rulerNames.getCount(); ++i) {
        if (CRuler* ruler = dynamic_cast<CRuler*>(findObject(rulerNames.get(i))))
            rulers.append(ruler);
    }

    controlPointsAlpha = getDoubleAttr("control-points-alpha", 0.0);
    isDblclickAddPoint = getBoolAttr("is-dblclick-add-point", false);
    isExportX = getBoolAttr("is-export-x", false);
    isExportY = getBoolAttr("is-export-y", false);
    isExportBw = getBoolAttr("is-export-bw", false);
    isFreehandModeAllowed = getBoolAttr("is-freehand-mode-allowed", false);
    isGainShown = getBoolAttr("is-gain-shown", false);
    isSelectionAreaEnabled = getBoolAttr("is-selection-area-enabled", false);
    isSimpleXYParamMode = getBoolAttr("is-simple-xy-param-mode", false);
    maxPointNumberShown = getIntAttr("max-point-number-shown", 0);
    maxPointNumberShownGroups = getIntAttr("max-point-number-shown-groups", 0);

    defaultBandwidth = 0.5;
    isPointAreasDirty = true;
    tempPointFilterMode = getIntAttr("temp-point-filter-mode", 0);

    CErrorList* err = setAttribute("curpos-active-color", "Default", true);
    if (!err)
        err = setAttribute("curpos-alignment", "bottom", true);
    if (!err)
        err = setIntAttrChecked("curpos-band-sel", -1, true);
    if (!err)
        err = setIntAttrChecked("curpos-hide-labels", 1, true);
    if (!err)
        err = setIntAttrChecked("curpos-hide-spectrum", 1, true);
    if (!err)
        err = setIntAttrChecked("curpos-hide-values", 1, true);
    if (err)
        return ZEM_ERROR(err, fullName);

    plotArea.width = 0.001;
    plotArea.height = 0.001;
    selectionAreaSlot = addAreaSlot();
    isUseMargins = getBoolAttr("is-use-margins", false);

    if (drawData) {
        static const char* const slotNames[] = {"/CSSelectBG", "/CSSelectLine", "/CSSegment", "/CSSegmentUnderlay"};
        for (int i = 0; i < 4; ++i)
            drawData->setColorNameAt(i, slotNames[i]);
    }

    const CString autoTypes = getStringAttrCopy("add-band-auto-types", emptyString);
    if (!autoTypes.isEmpty()) {
        CStringArray pieces;
        autoTypes.split(pieces, ',', true);
        for (int i = 0; i + 2 < pieces.getCount(); i += 3) {
            AutoTypeRange* range = appendAutoTypeRange();
            range->lo = pieces.get(i).trimmed().toInt(0);
            range->hi = pieces.get(i + 1).trimmed().toInt(0);
            range->type = pieces.get(i + 2).trimmed().toInt(0);
        }
    }

    if (CErrorList* e = findObjectByAttr(scrollerBaseViewX, "scroller-base-view-x", false))
        return ZEM_ERROR(e, fullName);
    if (CErrorList* e = findObjectByAttr(scrollerBaseViewY, "scroller-base-view-y", false))
        return ZEM_ERROR(e, fullName);

    CAttrMap creation;
    creation.findOrInsert("fps").setInt(60);
    if (CErrorList* e = createChild(autoScrollTimer, "core:timer", "auto-scroll-timer", false, &creation, nullptr))
        return ZEM_ERROR(e, fullName);
    listenObject(autoScrollTimer->getFullName(), "tick", "auto-scroll-timer");
    return nullptr;
}

CErrorList* CControlSurfaceBase::initChilds()
{
    if (CErrorList* err = CView::initChilds())
        return ZEM_ERROR(err, fullName);
    if (tempPointFilterMode != -1)
        if (CErrorList* err = findObjectByAttr(tempPointAudioGroups, "temp-point-audio-groups", true))
            return ZEM_ERROR(err, fullName);
    if (CErrorList* err = updateEditableGroup())
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = updateCursorReadout())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CControlSurfaceBase::updateEditableGroup()
{
    const CString name = getStringAttrCopy("editable-group", emptyString);
    if (!findAttribute("editable-group"))
        (void)getStringAttr("editable-group");  // the "attr not found" line
    if (name.isEmpty()) {
        editableGroup = -1;
        return nullptr;
    }
    for (int i = 0; i < groups.getCount(); ++i)
        if (groups[i]->name == name)
            editableGroup = i;
    return nullptr;
}

AutoTypeRange* CControlSurfaceBase::appendAutoTypeRange()
{
    return addBandAutoTypes.append(new AutoTypeRange());
}

// ---- Groups -----------------------------------------------------------------------

int CControlSurfaceBase::addGroup(const CString& name)
{
    auto* record = new GroupRecord();
    record->name = name;
    groups.append(record);
    return groups.getCount() - 1;
}

void CControlSurfaceBase::setGroupMinMaxX(int index, CMinMax* range)
{
    if (GroupRecord* g = groupAt(index))
        setListenedRange(g->minMaxX, range);
}

void CControlSurfaceBase::setGroupMinMaxY(int index, CMinMax* range)
{
    if (GroupRecord* g = groupAt(index))
        setListenedRange(g->minMaxY, range);
}

void CControlSurfaceBase::setListenedRange(CMinMax*& slot, CMinMax* range)
{
    if (slot)
        unlistenObject(slot->getFullName(), "min-max-update");
    slot = range;
    if (range)
        listenObject(range->getFullName(), "min-max-update", "min-max-update");
}

void CControlSurfaceBase::setGroupLinkedGroup(int index, const CString& name)
{
    GroupRecord* g = groupAt(index);
    if (!g)
        return;
    g->linkedGroup = -1;
    for (int i = 0; i < groups.getCount(); ++i)
        if (groups[i]->name == name) {
            g->linkedGroup = i;
            return;
        }
}

template <class T>
void CControlSurfaceBase::setGroupField(int index, T GroupRecord::*field, T value)
{
    GroupRecord* g = groupAt(index);
    if (g && g->*field != value) {
        g->*field = value;
        requestAreaUpdate();
    }
}

void CControlSurfaceBase::setGroupVisible(int index, bool value)
{
    setGroupField(index, &GroupRecord::isVisible, value);
}

void CControlSurfaceBase::setGroupEditable(int index, bool value)
{
    setGroupField(index, &GroupRecord::isEditable, value);
}

void CControlSurfaceBase::setGroupDragSegments(int index, bool value)
{
    setGroupField(index, &GroupRecord::isDragSegments, value);
}

void CControlSurfaceBase::setGroupColorSwatch(int index, CColorSwatch* swatch)
{
    setGroupField(index, &GroupRecord::colorSwatch, swatch);
}

void CControlSurfaceBase::setGroupVertical(int index, bool value)
{
    GroupRecord* g = groupAt(index);
    if (!g || g->isVertical == value)
        return;
    g->isVertical = value;
    if (g->isSorted)
        updatePointOrder(index);
}

void CControlSurfaceBase::setGroupSorted(int index, bool value)
{
    GroupRecord* g = groupAt(index);
    if (!g || g->isSorted == value)
        return;
    g->isSorted = value;
    if (value)
        updatePointOrder(index);
}

void CControlSurfaceBase::deactivateGroup(int index)
{
    if (GroupRecord* g = groupAt(index)) {
        g->isInactive = true;
        requestAreaUpdate();
    }
}

void CControlSurfaceBase::updateGroupActivity(int index)
{
    GroupRecord* g = groupAt(index);
    if (!g)
        return;
    g->isInactive = false;
    CUIParam* params[7];
    const int n = pointParams(*g, params);
    for (int i = 0; i < n; ++i) {
        params[i]->updateActive();
        if (!params[i]->isActive()) {
            g->isInactive = true;
            break;
        }
    }
    requestAreaUpdate();
}

int CControlSurfaceBase::pointParams(const GroupRecord& g, CUIParam* out[7])
{
    int n = 0;
    for (CUIParam* p : {g.xyParam, g.xParam, g.yParam, g.bwParam, g.dynParam, g.filterModeParam,
                        g.prevFilterModeParam})
        if (p)
            out[n++] = p;
    return n;
}

int CControlSurfaceBase::bandParams(const GroupRecord& g, CUIParam* out[8])
{
    int n = 0;
    for (CUIParam* p : {g.xyParam, g.xParam, g.yParam, g.bwParam, g.dynParam, g.filterModeParam,
                        g.prevFilterModeParam, g.countParam})
        if (p)
            out[n++] = p;
    return n;
}

// ---- Points and axes ------------------------------------------------------------------

PointRecord* CControlSurfaceBase::getPoint(const PointRef& ref) const
{
    GroupRecord* g = groupAt(ref.group);
    if (!g || ref.point < 0 || ref.point >= g->pointCount)
        return nullptr;
    return &g->pointAt(ref.point);
}

void CControlSurfaceBase::updatePointOrder(int group)
{
    GroupRecord* g = groupAt(group);
    if (!g)
        return;
    g->pointOrder.setCount(0);
    if (!g->isSorted) {
        for (int i = 0; i < g->pointCount; ++i)
            g->pointOrder.append(i);
        return;
    }
    // Equal keys keep ascending index order: the index breaks ties.
    CMap<double, CArray<int32_t, 8>> order;
    for (int i = 0; i < g->pointCount; ++i) {
        const PointRecord& r = g->pointAt(i);
        order.findOrInsert(g->isVertical ? r.y : r.x).append(i);
    }
    for (auto it = order.begin(); it != order.end(); ++it)
        for (int32_t index : it.value())
            g->pointOrder.append(index);
}

double CControlSurfaceBase::minMaxValueAt(const CMinMax* range, double t)
{
    if (!nearlyEqual(range->scalePower, 1.0) && range->scalePower != 0.0)
        t = std::pow(t, 1.0 / range->scalePower);
    if (!range->isLog)
        return range->minValue + t * (range->maxValue - range->minValue);
    return std::exp(std::log(range->minValue) + t * std::log(range->maxValue / range->minValue));
}

double CControlSurfaceBase::mapAxisValue(bool isY, int group, double value, bool toParam) const
{
    GroupRecord* g = groupAt(group);
    if (!g)
        return value;
    CUIParam* param = isSimpleXYParamMode ? g->xyParam : (isY ? g->yParam : g->xParam);
    const int element = isSimpleXYParamMode && isY ? 1 : 0;
    const CMinMax* m = isY ? g->minMaxY : g->minMaxX;
    if (!m || !param)
        return value;
    const double d0 = param->getDisplayNumber(0.0, element);
    const double d1 = param->getDisplayNumber(1.0, element);
    const double mMin = m->minValue;
    const double mMax = m->maxValue;
    double result = value;
    if (isY) {
        // A range of no width on either side cannot be mapped.
        if (nearlyEqual(d1, d0) || nearlyEqual(mMax, mMin))
            return value;
        const double k = (mMax - mMin) / (d1 - d0);
        result = toParam ? (value - 0.5) * k + 0.5 : (value - 0.5) * (1.0 / k) + 0.5;
    } else {
        const bool power = !nearlyEqual(m->scalePower, 1.0) && m->scalePower != 0.0;
        // A display starting at (near) 0, whatever its sign, maps every
        // position to 0; so does a logarithmic range starting there on the
        // way back to the axis.
        if (toParam && nearlyEqual(d0, 0.0))
            return 0.0;
        if (!toParam && m->isLog && mMin <= kDoubleEpsilon)
            return 0.0;
        // The x parameter is logarithmic between its ends; without two
        // positive, distinct ends (or a positive log range) there is no map.
        if (!(d0 > 0.0) || !(d1 > 0.0) || nearlyEqual(d1, d0))
            return value;
        if (m->isLog && (!(mMin > 0.0) || !(mMax > 0.0) || nearlyEqual(mMax, mMin)))
            return value;
        if (!m->isLog && nearlyEqual(mMax, mMin))
            return value;
        if (toParam) {
            double t = value;
            if (power)
                t = t < 0.0 ? 0.0 : std::pow(t, 1.0 / m->scalePower);
            const double plain = m->isLog ? std::exp(std::log(mMin) + t * std::log(mMax / mMin))
                                          : mMin + (mMax - mMin) * t;
            result = plain > 0.0 ? (std::log(plain) - std::log(d0)) / std::log(d1 / d0) : 0.0;
        } else {
            const double plain = std::exp(std::log(d0) + value * std::log(d1 / d0));
            double u = m->isLog ? (std::log(plain) - std::log(mMin)) / std::log(mMax / mMin)
                                : (plain - mMin) / (mMax - mMin);
            if (power)
                u = u < 0.0 ? 0.0 : std::pow(u, m->scalePower);
            result = u;
        }
    }
    return std::isfinite(result) ? result : value;
}

void CControlSurfaceBase::requestAreaUpdate()
{
    // A surface outside a window has no layout to ask.
    if (area)
        area->requestReport();
    invalidate();
    isRedrawPending = true;
}

// ---- Update hold --------------------------------------------------------------------

void CControlSurfaceBase::holdUpdates()
{
    for (GroupRecord* g : groups) {
        if (!g->isEditable)
            continue;
        CUIParam* params[7];
        const int n = pointParams(*g, params);
        for (int i = 0; i < n; ++i)
            params[i]->beginDeferredUpdates();
    }
}

CErrorList* CControlSurfaceBase::startUnholdTimer()
{
    if (unholdTimer)
        if (CErrorList* err = unholdUpdates())
            return ZEM_ERROR(err, fullName);
    CAttrMap creation;
    creation.findOrInsert("interval").setDouble(0.2);
    CTimer* timer = nullptr;
    CErrorList* err = createChild(timer, "core:timer", "unhold-timer", true, &creation, nullptr);
    // A timer that was linked but failed its set-up is released by the next
    // unhold all the same.
    if (timer)
        unholdTimer = timer;
    if (err)
        return ZEM_ERROR(err, fullName);
    listenObject(timer->getFullName(), "tick", "unhold-timer");
    return nullptr;
}

CErrorList* CControlSurfaceBase::unholdUpdates()
{
    if (unholdTimer) {
        unlistenObject(unholdTimer->getFullName(), "tick");
        unholdTimer->releaseBridged();
        unholdTimer = nullptr;
    }
    for (GroupRecord* g : groups) {
        if (!g->isEditable)
            continue;
        CUIParam* params[7];
        const int n = pointParams(*g, params);
        for (int i = 0; i < n; ++i)
            if (CErrorList* err = params[i]->flushPendingUpdates())
                return ZEM_ERROR(err, fullName);
    }
    return nullptr;
}

// ---- Lookups ---------------------------------------------------------------------------

int CControlSurfaceBase::getPointNumber(const PointRef& ref) const
{
    for (auto it = tempPointMap.begin(); it != tempPointMap.end(); ++it)
        if (it.value() == ref)
            return 0;
    if (!getPoint(ref))
        return 0;
    const GroupRecord* g = groups[ref.group];
    CUIParam* p = g->xParam ? g->xParam : (g->yParam ? g->yParam : g->xyParam);
    if (!p)
        return 0;
    if (p->getGroup() < 0 || p->getGroup() >= maxPointNumberShownGroups)
        return 0;
    if (ref.point >= maxPointNumberShown)
        return 0;
    return ref.point + 1;
}

PointRef CControlSurfaceBase::findEditablePointAt(double x, double y) const
{
    if (editableGroup == -1)
        return currentPoint;
    for (const PointArea* a : pointAreas)
        if (a->group == editableGroup && a->holds(x, y))
            return a->ref();
    return currentPoint;
}

bool CControlSurfaceBase::getPressedPointPosition(double& x, double& y) const
{
    PointRef ref;
    if (isPressOnSegment && pressedIndex >= 0 && pressedIndex < segments.getCount())
        ref = segments[pressedIndex]->from;
    else if (!isPressOnSegment && pressedIndex >= 0 && pressedIndex < pointAreas.getCount())
        ref = pointAreas[pressedIndex]->ref();
    const PointRecord* r = getPoint(ref);
    if (!r)
        return false;
    x = plotArea.x + plotArea.width * r->x;
    y = plotArea.y + (1.0 - r->y) * plotArea.height;
    return true;
}

}  // namespace zem
