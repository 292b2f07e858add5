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

double clamp01(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

double firstValue(CUIParam* param, int element, int group = -1)
{
    return param->getValue(element, group).values[0];
}

// element index -> four values, per parameter, for one commit.
using ValueWriteMap = CMap<int32_t, CUIParamValues>;
using WriteMap = CMap<CUIParam*, ValueWriteMap>;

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

// ---- Cursor readout ----------------------------------------------------------------------

bool CControlSurfaceBase::getNoteName(double frequency, CString& note, int32_t& cents)
{
    note = emptyString;
    cents = 0;
    if (!std::isfinite(frequency) || !(frequency > 0.0))
        return false;
    const double n = std::log(frequency / 440.0) * 17.312340490667562;
    if (!std::isfinite(n) || std::fabs(n) > 1.0e6)
        return false;
    const int32_t s = roundToInt(n);
    const int32_t k = s >= 0 ? s % 12 : ((s + 1) % 12) + 11;
    static const char letters[] = "AABCCDDEFFGG";
    static const char sharps[] = " #  # #  # #";
    char text[3] = {letters[k], 0, 0};
    if (sharps[k] != ' ')
        text[1] = '#';
    note = text;
    const int32_t octave = s >= 0 ? (s + 9) / 12 + 4 : (s - 2) / 12 + 4;
    note.append(CString::fromInt(octave));
    cents = roundToInt((n - s) * 100.0);
    return true;
}

CErrorList* CControlSurfaceBase::updateCursorReadout()
{
    const double w = plotArea.width < 1.1 ? 1.1 : plotArea.width;
    const double h = plotArea.height < 1.1 ? 1.1 : plotArea.height;
    if ((!isExportX && !isExportY && !isExportBw) || groups.getCount() != 1)
        return nullptr;
    CHIDPoint visible{0, 0};
    bool outside = isMouseOutside || !getLocalMousePos(visible, true);
    CHIDPoint m{0, 0};
    getLocalMousePos(m, false);
    int hp = hoverPoint.point;
    if (hp < 0)
        hp = (isPointRefValid(cursorBand) && mainDrag.isActive) ? cursorBand.point : -1;
    GroupRecord* g = groups[0];
    CErrorList* err = nullptr;
    double py = 0.0;
    if (isExportX && !outside) {
        const double px = hp >= 0 ? g->pointAt(hp).x : (m.x - plotArea.x) / (w - 1.0);
        double fx = mapAxisValue(false, 0, px, true);
        if (hp >= 0)
            fx = clamp01(fx);
        CString text;
        double frequency = 0.0;
        CUIParam* source = g->xyParam && g->xyParam->getBridge() ? g->xyParam
                           : (g->xParam && g->xParam->getBridge() ? g->xParam : nullptr);
        if (source) {
            source->getBridge()->formatValue(text, fx, 0, -1);
            frequency = source->getDisplayNumber(fx, 0);
        } else if (g->minMaxX) {
            frequency = minMaxValueAt(g->minMaxX, fx);
            text = CAudioParamConverterFreq::formatFrequency(frequency, 0);
        }
        CString note;
        int32_t cents = 0;
        // No frequency (or none above zero): no note and no detune.
        const bool hasNote = getNoteName(frequency, note, cents);
        err = setAttribute("curpos-x", text, true);
        if (!err)
            err = setAttribute("curpos-note", note, true);
        if (!err)
            err = setAttribute("curpos-detone", hasNote ? CString::fromInt(cents) : CString(), true);
        if (err)
            return ZEM_ERROR(err, fullName);
    }
    const bool yRan = isExportY && !outside;
    if (yRan) {
        py = hp >= 0 ? g->pointAt(hp).y : 1.0 - (m.y - plotArea.y) / (h - 1.0);
        double fy = mapAxisValue(true, 0, py, true);
        if (hp >= 0)
            fy = clamp01(fy);
        CString text;
        if (g->xyParam && g->xyParam->getBridge())
            g->xyParam->getBridge()->formatValue(text, fy, 1, -1);
        else if (g->yParam && g->yParam->getBridge())
            g->yParam->getBridge()->formatValue(text, fy, 0, -1);
        CString alt;
        if (g->minMaxYAlt)
            alt = CString::fromDouble(minMaxValueAt(g->minMaxYAlt, fy), 1);
        CHIDInfo* hid = getMousePos();
        const bool ctrl = hid && hid->isCtrl;
        if (isGainShown || ctrl) {
            err = setAttribute("curpos-y", text, true);
            if (!err)
                err = setDoubleAttr("curpos-y-opacity", text.isEmpty() ? 0.0 : 1.0, true);
        } else {
            err = setAttribute("curpos-y", emptyString, true);
            if (!err)
                err = setDoubleAttr("curpos-y-opacity", 0.0, true);
        }
        if (!err)
            err = setAttribute("curpos-y-alt", alt, true);
        if (err)
            return ZEM_ERROR(err, fullName);
    }
    if (isExportBw && !outside) {
        CString text;
        if (hp >= 0 && g->bwParam && g->bwParam->getBridge())
            g->bwParam->getBridge()->formatValue(text, g->pointAt(hp).bandwidth, 0, -1);
        err = setAttribute("curpos-bw", text, true);
        if (!err)
            err = setDoubleAttr("curpos-bw-opacity", text.isEmpty() ? 0.0 : 1.0, true);
        if (err)
            return ZEM_ERROR(err, fullName);
    }
    if (yRan && area) {
        const bool bottom = getStringAttrCopy("curpos-alignment", emptyString) == "bottom";
        const double yw = (1.0 - py) * area->getTotalRect().height + area->getTotalRect().y;
        const double top = area->getClipRect().y;
        const double vh = area->getClipRect().height;
        if (bottom && yw > top + vh - 30.0)
            err = setAttribute("curpos-alignment", "top", true);
        else if (!bottom && yw < top + 30.0)
            err = setAttribute("curpos-alignment", "bottom", true);
        if (err)
            return ZEM_ERROR(err, fullName);
    }
    err = setIntAttrChecked("curpos-hide-labels", outside ? 1 : 0, true);
    if (!err)
        err = setIntAttrChecked("curpos-hide-spectrum", outside ? 1 : 0, true);
    if (!err)
        err = setIntAttrChecked("curpos-hide-values", isPointRefValid(cursorBand) ? 0 : 1, true);
    if (!err && isPointRefValid(cursorBand))
        for (PointArea* a : pointAreas)
            if (a->ref() == cursorBand) {
                err = setAttribute("curpos-active-color", a->colorName, true);
                break;
            }
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

CErrorList* CControlSurfaceBase::setCursorBand(const PointRef& ref)
{
    const PointRef before = cursorBand;
    const bool valid = ref.group >= 0 && ref.point >= 0 && isPointRefValid(ref);
    if (valid) {
        cursorBand = ref;
        if (CErrorList* err = setIntAttrChecked("curpos-band-sel", ref.point, true))
            return ZEM_ERROR(err, fullName);
        appendOnce(selection, ref);
    } else {
        if (CErrorList* err = setIntAttrChecked("curpos-band-sel", -1, true))
            return ZEM_ERROR(err, fullName);
        cursorBand = PointRef();
    }
    if (cursorBand != before)
        requestAreaUpdate();
    return nullptr;
}

// ---- Hit tests and selection --------------------------------------------------------------

bool CControlSurfaceBase::isCountingGroup(int group) const
{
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
    if (!contains(list, ref))
        list.append(ref);
}

void CControlSurfaceBase::copyList(PointRefList& to, const PointRefList& from)
{
    to.setCount(0);
    for (const PointRef& r : from)
        to.append(r);
}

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
    const double pa = std::hypot(p.x - a.x, p.y - a.y);
    const double pb = std::hypot(p.x - b.x, p.y - b.y);
    if (pa < 12.0 || pb < 12.0)
        return 1e10;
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
    double ox = 0.0, oy = 0.0;
    if (area) {
        ox = area->getTotalRect().x;
        oy = area->getTotalRect().y;
    }
    const CPointD p{x + ox, y + oy};
    int best = -1;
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
    if (!cursorBand.isValid()) {
        selectPoint(PointRef{0, 0});
        return nullptr;
    }
    CMap<int64_t, PointRef> order;
    for (const PointArea* a : pointAreas) {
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
        const int count = g ? g->pointCount : 0;
        target.point = direction < 0 ? count - 1 : 0;
    }
    selectPoint(target);
    return nullptr;
}

void CControlSurfaceBase::pruneSelection()
{
    int kept = 0;
    for (int i = 0; i < selection.getCount(); ++i)
        if (isPointRefValid(selection[i]))
            selection[kept++] = selection[i];
    selection.setCount(kept);
}

void CControlSurfaceBase::updatePointAreas()
{
    if (!isSliderMode) {
        requestAreaUpdate();
        return;
    }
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
    for (const PointArea* a : pointAreas)
        if (a->holds(x, y) && contains(selection, a->ref()))
            return true;
    return false;
}

// ---- Reading from the parameters -------------------------------------------------------------

CErrorList* CControlSurfaceBase::getPointCount(int group, int& count, int& max, int paramGroup)
{
    GroupRecord* g = groupAt(group);
    if (!g) {
        count = 0;
        max = 0;
        return nullptr;
    }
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

CErrorList* CControlSurfaceBase::updateFromUIParam(int group, CUIParam* param, int first, int count)
{
    GroupRecord* g = groupAt(group);
    if (!g || !param)
        return nullptr;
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
    if (isSimpleXYParamMode) {
        int n = 0, max = 0;
        CErrorList* err = getPointCount(group, n, max, -1);
        if (!err)
            err = setGroupPointCount(group, n);
        if (err)
            return ZEM_ERROR(err, fullName);
    }
    if (param == g->selParam) {
        const int n = roundToInt(firstValue(param, 0));
        CErrorList* err = setCursorBand(PointRef{group, n - 1});
        if (!err)
            err = updateCursorReadout();
        if (!err)
            err = updateCurrentGraphPoint(false);
        return err ? ZEM_ERROR(err, fullName) : nullptr;
    }
    if (param == g->filterModeParam)
        if (CErrorList* err = updateCurrentGraphPoint(false))
            return ZEM_ERROR(err, fullName);

    int a = 0, b = 0;
    if (count <= 0) {
        const int elements = param->getElementCount(-1);
        b = (elements > g->pointCount ? elements : g->pointCount) - 1;
    } else if (first < 0) {
        b = g->pointCount - 1;
    } else {
        a = first;
        b = first + count - 1;
        if (b >= g->pointCount) {
            a = 0;
            b = g->pointCount - 1;
        }
    }
    const bool isY = param == g->yParam;
    const double p0 = mapAxisValue(isY, group, 0.0, false);
    const double p1 = mapAxisValue(isY, group, 1.0, false);
    for (int i = a; i <= b; ++i) {
        PointRecord& r = g->pointAt(i);
        if (param == g->xyParam) {
            const CUIParamValues v = param->getNormalizedValue(i);
            r.x = clamp01(mapAxisValue(false, group, v.values[0], false));
            r.y = clamp01(mapAxisValue(true, group, v.values[1], false));
        } else if (param == g->xParam || param == g->yParam) {
            const double e = clamp01(mapAxisValue(isY, group, param->getNormalizedValue(i).values[0], false));
            double& c = isY ? r.y : r.x;
            // A point beyond the parameter's reach stays while the parameter
            // sits at that end.
            if ((c > p1 && std::fabs(e - p1) <= kDoubleEpsilon) || (c < p0 && std::fabs(e - p0) <= kDoubleEpsilon))
                continue;
            c = e;
        } else if (param == g->bwParam) {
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

void CControlSurfaceBase::setGroupPoints(int group, const CArray<PointRecord, 1>& records)
{
    GroupRecord* g = groupAt(group);
    if (!g)
        return;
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

void CControlSurfaceBase::resetPoint(const PointRef& ref)
{
    if (!isPointRefValid(ref))
        return;
    CUIParam* params[7];
    const int n = pointParams(*groups[ref.group], params);
    for (int i = 0; i < n; ++i)
        params[i]->resetToDefault(ref.point, true, false);
}

int CControlSurfaceBase::getParamGroupIndex(int group) const
{
    GroupRecord* g = groupAt(group);
    if (!g)
        return -1;
    CUIParam* p = g->xParam ? g->xParam : (g->yParam ? g->yParam : g->xyParam);
    return p ? p->getGroup() : -1;
}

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
    WriteMap& map = *static_cast<WriteMap*>(writeMap);
    GroupRecord* g = groups[group];
    const PointRecord& r = g->pointAt(point);
    const double px = mapAxisValue(false, group, r.x, true);
    const double py = mapAxisValue(true, group, r.y, true);
    if (g->xyParam) {
        CUIParamValues& v = map.findOrInsert(g->xyParam).findOrInsert(point);
        v.values[0] = px;
        v.values[1] = py;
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
    WriteMap map;
    CMap<int32_t, uint8_t> flags;
    for (const PendingMove& m : pendingMoves) {
        GroupRecord* g = groupAt(m.group);
        if (!getPoint(PointRef{m.group, m.point}))
            continue;
        const int k = m.point;
        if ((m.moveX || m.moveY) && g->xyParam) {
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
        flush();
    }
    if (isSimpleXYParamMode)
        for (auto it = flags.begin(); it != flags.end(); ++it)
            if (CErrorList* err = sortXYParam(it.key(), true, -1))
                return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CControlSurfaceBase::sortXYParam(int group, bool isEnabled, int paramGroup)
{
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
    if (changed) {
        g->xyParam->setNormalizedValues(0, n, list.getData(), true, paramGroup);
        pressedIndex = pressed;
        copyList(hoverPoints, hover);
        copyList(selection, sel);
    }
    return nullptr;
}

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

// ---- Bands --------------------------------------------------------------------------------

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

// ---- Double-click edits ----------------------------------------------------------------

const SegmentRecord* CControlSurfaceBase::findEditableSegmentAt(double x, double y, PointPos* foot) const
{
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
    const int at = segment.to.point;
    if (at < 0 || at > g->points.getCount())
        return nullptr;
    PointRecord inserted;
    if (segment.from.point >= 0 && segment.from.point < g->pointCount) {
        inserted = g->pointAt(segment.from.point);
        inserted.isEraseable = 1;
        inserted.x = (foot.x - plotArea.x) / plotArea.width;
        inserted.y = 1.0 - (foot.y - plotArea.y) / plotArea.height;
    }
    g->points.append(PointRecord());
    for (int i = g->points.getCount() - 1; i > at; --i)
        g->points[i] = g->points[i - 1];
    g->points[at] = inserted;
    // The group grows with the record, so that the point moved up past the
    // old count is written too, and the count parameter follows in the same
    // step.
    ++g->pointCount;
    hoverSegment = -1;
    updatePointOrder(editableGroup);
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
    const double lo = offset * length;
    double moved = 0.0;
    if (p > lo + ratio * length - 20.0)
        moved = p + 20.0 - ratio * length;
    else if (p < lo + 20.0)
        moved = p - 20.0;
    else
        return -1.0;
    double o = offset + (moved - lo) / length;
    if (o < 0.0)
        o = 0.0;
    if (ratio + o > 1.0)
        o = 1.0 - ratio;
    return o;
}

void CControlSurfaceBase::scrollToKeepInView(double x, double y, bool fromCurrent)
{
    for (bool isX : {true, false}) {
        CView* base = isX ? scrollerBaseViewX : scrollerBaseViewY;
        if (!base || !base->getArea())
            continue;
        CViewArea* a = base->getArea();
        const double length = isX ? a->getTotalRect().width : a->getTotalRect().height;
        if (length < 0.1)
            continue;
        const bool scrolled = a->getIsScrollable();
        const double current = scrolled ? a->getCellValue(isX ? cellOffsetX : cellOffsetY) : 0.0;
        const double ratio = scrolled ? a->getCellValue(isX ? cellRatioX : cellRatioY) : 1.0;
        double& target = isX ? autoScrollX : autoScrollY;
        const double o = fromCurrent ? current : target;
        const double p = isX ? x * length : (1.0 - y) * length;
        const double next = keepInViewOffset(p, length, ratio, o);
        if (next >= 0.0)
            target = next;
    }
}

CErrorList* CControlSurfaceBase::showFilterTypePopup(double x, double y)
{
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
    selection.setCount(0);
    selParamPoint = PointRef();
    writeSelectionParams(currentPoint, false);
    isPointAreasDirty = true;
    invalidate();
    if (CErrorList* err = selectPointAt(x, y, false, true))
        return ZEM_ERROR(err, fullName);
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
            if (ctrl) {
                const GroupRecord* g = groups[ref.group];
                const PointRef linked{g->linkedGroup, ref.point};
                if (groupAt(g->linkedGroup) && isPointRefValid(linked))
                    resetPoint(linked);
            }
        }
    }
    clearHover();
    hoverSlider = PointRef();
}

}  // namespace zem
