/*
 * Registers the surface's attributes and methods by name and carries out those that need no mouse
 * handling: swatch, slider mode, timers, scrolling, group copy, reset and selection steps.
 * Automatic scrolling works on the shared targets autoScrollX and autoScrollY: syncScrollPositions
 * loads them from the real offsets and sets isScrollSynced, and autoScrollStep eases the base
 * views toward them until a step changes nothing, which clears the flag. Failures are wrapped with
 * the surface's full name and passed to the caller.
 */
#include "UI/Controls/CControlSurface.h"

#include "Core/CAttrValue.h"
#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "Core/CGlobalSettings.h"
#include "Core/CMath.h"
#include "Core/CTimer.h"
#include "Core/Log.h"
#include "UI/Controls/CRuler.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Window/CWindowSharedData.h"
#include "UI/Resources/CColorSwatch.h"
#include "UI/Resources/CViewDrawData.h"

#include <cmath>
#include <initializer_list>

namespace zem {

void CControlSurface::initClassInfo(CClassInfo* info)
{
    using T = CControlSurface;
    CView::registerScheme(info);
    info->addAttrHandler("color-swatch", attrHandler<T, &T::attrColorSwatch>);
    info->addAttrHandler("editable-group", attrHandler<T, &T::attrEditableGroup>);
    info->addAttrHandler("is-slider-mode", attrHandler<T, &T::attrIsSliderMode>);
    info->addAttrHandler("update-fps", attrHandler<T, &T::attrUpdateFps>);
    info->addMethodHandlerNoParams("auto-scroll-timer", methodHandlerNoParams<T, &T::onAutoScrollTimer>);
    info->addMethodHandler("copy-group", methodHandler<T, &T::onCopyGroup>);
    info->addMethodHandler("min-max-update", methodHandler<T, &T::onMinMaxUpdate>);
    info->addMethodHandlerNoParams("reset", methodHandlerNoParams<T, &T::onReset>);
    info->addMethodHandlerNoParams("sel-next", methodHandlerNoParams<T, &T::onSelNext>);
    info->addMethodHandlerNoParams("sel-prev", methodHandlerNoParams<T, &T::onSelPrev>);
    info->addMethodHandlerNoParams("unhold-timer", methodHandlerNoParams<T, &T::onUnholdTimer>);
    info->addMethodHandlerNoParams("update-timer", methodHandlerNoParams<T, &T::onUpdateTimer>);
    info->addMethodHandler("popup-result", methodHandler<T, &T::onPopupResult>);
}

// ---- Attributes and methods ------------------------------------------------------------

CErrorList* CControlSurface::attrColorSwatch()
{
    CColorSwatch* swatch = nullptr;
    if (CErrorList* err = findObjectByAttr(swatch, "color-swatch", false))
        return ZEM_ERROR(err, fullName);
    // Setting the same swatch again costs no area update.
    if (swatch != colorSwatch) {
        colorSwatch = swatch;
        requestAreaUpdate();
    }
    return nullptr;
}

CErrorList* CControlSurface::attrEditableGroup()
{
    return updateEditableGroup();
}

CErrorList* CControlSurface::attrIsSliderMode()
{
    const bool value = getBoolAttr("is-slider-mode", false);
    if (value != isSliderMode) {
        isSliderMode = value;
        requestAreaUpdate();
    }
    return nullptr;
}

CErrorList* CControlSurface::attrUpdateFps()
{
    const int fps = getIntAttr("update-fps", 0);
    // A rate below 1, which is also the default, removes the timer. Clearing the pointer lets a
    // later positive rate create a new one.
    if (fps < 1) {
        if (updateTimer) {
            updateTimer->releaseBridged();
            updateTimer = nullptr;
        }
        return nullptr;
    }
    // An existing timer only gets the new rate, so changing from 30 to 60 keeps the same child
    // object.
    if (updateTimer) {
        CErrorList* err = updateTimer->setIntAttr("fps", fps, true);
        return err ? ZEM_ERROR(err, fullName) : nullptr;
    }
    // The rate goes in with the creation attributes, so the new timer has it from the start
    // instead of needing a second call.
    CAttrMap creation;
    creation.findOrInsert("fps").setInt(fps);
    CErrorList* err = createChild(updateTimer, "core:timer", "update-timer", true, &creation, nullptr);
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

void CControlSurface::syncScrollPositions()
{
    if (state < 4)
        return;
    auto offsetOf = [](CView* view, bool isX) {
        // A base view that is missing, has no area yet or cannot scroll counts as offset 0.
        if (!view || !view->getArea() || !view->getArea()->getIsScrollable())
            return 0.0;
        return double(view->getArea()->getCellValue(isX ? cellOffsetX : cellOffsetY));
    };
    autoScrollX = offsetOf(scrollerBaseViewX, true);
    autoScrollY = offsetOf(scrollerBaseViewY, false);
    isScrollSynced = true;
}

CErrorList* CControlSurface::onAutoScrollTimer()
{
    // Sliders never scroll their base views.
    if (isSliderMode || isBandwidthDragging || isRightDragging)
        return nullptr;
    const LayoutRect& total = getTotalRect();
    // Both sizes are divisors below, so an area that is still empty has to be left alone.
    if (total.width < 0.1 || total.height < 0.1)
        return nullptr;
    // While a selection rectangle is dragged, the view follows the mouse instead of the points.
    // The targets are reloaded on every tick before they are adjusted, so each tick starts from
    // where the views really are.
    if (isAreaSelecting) {
        CHIDPoint m{0, 0};
        getLocalMousePos(m, false);
        syncScrollPositions();
        // Positions are fractions of the area with y counted upward: in an area 200 high, a mouse
        // at y 50 gives 1 - 50 / 200 = 0.75.
        scrollToKeepInView(m.x / total.width, 1.0 - m.y / total.height, true);
        if (CErrorList* err = autoScrollStep())
            return ZEM_ERROR(err, fullName);
        updateSelectionArea(m.x, m.y);
        return nullptr;
    }
    // Without a sync the targets may be stale, so nothing scrolls until syncScrollPositions has
    // run.
    if (isScrollSynced) {
        bool first = true;
        // Only the first point found is passed with true and the later ones with false. A selected
        // point that no longer resolves is skipped without using up that first turn, and the
        // cursor band takes it when no selected point was found.
        for (const PointRef& ref : selection)
            if (const PointRecord* r = getPoint(ref)) {
                scrollToKeepInView(r->x, r->y, first);
                first = false;
            }
        if (const PointRecord* r = getPoint(cursorBand))
            scrollToKeepInView(r->x, r->y, first);
        if (CErrorList* err = autoScrollStep())
            return ZEM_ERROR(err, fullName);
    }
    return nullptr;
}

CErrorList* CControlSurface::autoScrollStep()
{
    bool moved = false;
    for (bool isX : {true, false}) {
        CView* base = isX ? scrollerBaseViewX : scrollerBaseViewY;
        if (!base)
            continue;
        CViewArea* a = base->getArea();
        const double current =
            a && a->getIsScrollable() ? double(a->getCellValue(isX ? cellOffsetX : cellOffsetY)) : 0.0;
        // Each step covers 15 percent of the remaining distance: from offset 100 toward 200 it
        // gives 85 + 30 = 115, and from 115 it gives 127.75. The motion therefore slows down as it
        // nears the target.
        const double next = 0.85 * current + 0.15 * (isX ? autoScrollX : autoScrollY);
        const char* name = isX ? "offset-x" : "offset-y";
        const double old = base->getDoubleAttr(name, 0.0);
        // The new offset is compared with the attribute last set, not with the area's cell value,
        // so an unchanged attribute is not written again.
        if (std::fabs(old - next) > kDoubleEpsilon) {
            if (CErrorList* err = base->setDoubleAttr(name, next, true))
                return ZEM_ERROR(err, fullName);
            moved = true;
        }
    }
    // Both axes must be at rest before scrolling ends; one axis still moving keeps the flag set
    // for the next tick.
    if (!moved)
        isScrollSynced = false;
    return nullptr;
}

CErrorList* CControlSurface::onCopyGroup(CEventParams* params)
{
    // The text counts groups from 1, so "3" becomes target 2. Missing parameters or a missing text
    // give -1 and end in the return below.
    const int target = (params ? params->getInt("text", 0) : 0) - 1;
    // Only a real parameter group can receive the copy: -1 would mean each
    // parameter's own group.
    if (target < 0)
        return nullptr;
    for (GroupRecord* g : groups) {
        if (!g->isEditable || g->isInactive)
            continue;
        // The first parameter the group has makes the copy and the break ends the search, so each
        // group is copied by one call, not once per parameter.
        for (CUIParam* p : {g->countParam, g->xyParam, g->xParam, g->yParam, g->bwParam, g->dynParam,
                            g->filterModeParam, g->prevFilterModeParam})
            if (p) {
                p->copyGroupTo(target);
                break;
            }
    }
    return nullptr;
}

CErrorList* CControlSurface::onMinMaxUpdate(CEventParams* params)
{
    const CString path = params ? params->getString("min-max") : CString();
    CMinMax* range = dynamic_cast<CMinMax*>(findObject(path));
    if (!range)
        return nullptr;
    // One range can serve several groups and both axes, so the search goes on after a match.
    for (int i = 0; i < groups.getCount(); ++i) {
        GroupRecord* g = groups[i];
        if (g->minMaxX != range && g->minMaxY != range)
            continue;
        CErrorList* err = nullptr;
        // The combined parameter is refreshed when either axis uses the range, the single ones
        // only for their own axis. The first error stops the remaining updates.
        if (g->xyParam)
            err = updateFromUIParam(i, g->xyParam, 0, 0);
        if (!err && g->minMaxX == range && g->xParam)
            err = updateFromUIParam(i, g->xParam, 0, 0);
        if (!err && g->minMaxY == range && g->yParam)
            err = updateFromUIParam(i, g->yParam, 0, 0);
        if (err)
            return ZEM_ERROR(err, fullName);
    }
    return nullptr;
}

// Unlike the copy, the reset also covers groups that are not editable; only inactive ones are left
// out.
CErrorList* CControlSurface::onReset()
{
    for (GroupRecord* g : groups) {
        if (g->isInactive)
            continue;
        for (CUIParam* p : {g->xyParam, g->xParam, g->yParam, g->bwParam, g->dynParam, g->filterModeParam,
                            g->prevFilterModeParam, g->countParam})
            if (p)
                p->resetToDefault(-1, true, false);
    }
    return nullptr;
}

CErrorList* CControlSurface::onSelNext()
{
    // In this mode stepping through points does nothing and still counts as success.
    if (isSimpleXYParamMode)
        return nullptr;
    CErrorList* err = selectNextPoint(1);
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

CErrorList* CControlSurface::onSelPrev()
{
    if (isSimpleXYParamMode)
        return nullptr;
    CErrorList* err = selectNextPoint(-1);
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

// Ends the hold on parameter updates that a left gesture leaves in place for a short time after
// its release.
CErrorList* CControlSurface::onUnholdTimer()
{
    CErrorList* err = unholdUpdates();
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

CErrorList* CControlSurface::onUpdateTimer()
{
    // Point moves are committed at the timer's rate, so the number of writes does not depend on
    // how often the mouse reports.
    CErrorList* err = commitPointMoves();
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

}  // namespace zem
