/*
 * Joins a view's attributes, layout results and events to drawing, to its window and to popups.
 * init finds the shared data, the draw data and the root view, and initChilds lets the root finish
 * the layout and announce itself to the window. After that handleViewAreaUpdate takes in each new
 * rectangle and passes it to the area slots, the root's sector map and the scrollers, while
 * attribute handlers store a resource and invalidate. Drawing gathers the current state in
 * renderSector and hands it to render. Views reach the sector map and the window through viewRoot,
 * so these are usable after init has set it.
 */
#include "UI/View/CView.h"

#include "Core/CEventParams.h"
#include "Core/CMath.h"
#include "Core/CStringArray.h"
#include "Core/Log.h"
#include "UI/Layout/CLayoutNetwork.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/Resources/CViewDrawData.h"
#include "UI/View/CSectorMap.h"
#include "UI/Window/CWindow.h"
#include "UI/Window/CWindowSharedData.h"

#include <cmath>
#include <initializer_list>

namespace zem {

namespace {

// Scheme handlers: a failing handler gets a trace entry of this file.
template <CErrorList* (CView::*Method)()>
CErrorList* viewHandler(CObject* object)
{
    // The method is a template argument, which makes each instance a plain function that can be
    // registered. The cast is unchecked, so these handlers may be registered just for classes
    // derived from CView.
    CErrorList* err = (static_cast<CView*>(object)->*Method)();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

template <CErrorList* (CView::*Method)(CEventParams*)>
CErrorList* viewParamsHandler(CObject* object, CEventParams* params)
{
    CErrorList* err = (static_cast<CView*>(object)->*Method)(params);
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

// How deep "popup-result" calls are nested on the user-interface thread.
int popupResultDepth = 0;

// Lengths above this count as a full view when deciding scroll ratios.
constexpr double kFullRatio = 0.99;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

CView::CView()
{
    // With no slots yet, this index keeps handleViewAreaUpdate from touching any; init replaces it
    // with the index of the slot for the total rectangle.
    totalSlotIndex = 1;
}

CView::~CView()
{
    delete sectorMap;
}

void CView::registerScheme(CClassInfo* info)
{
    CViewBaseCtlEvents::registerScheme(info);
    info->addAttrHandler("brush-set", viewHandler<&CView::attrBrushSet>);
    info->addAttrHandler("color", viewHandler<&CView::attrColor>);
    info->addAttrHandler("image-set", viewHandler<&CView::attrImageSet>);
    info->addAttrHandler("image-set-range", viewHandler<&CView::attrImageSetRange>);
    info->addAttrHandler("is-gradient-animated", viewHandler<&CView::attrIsGradientAnimated>);
    info->addAttrHandler("palette", viewHandler<&CView::attrPalette>);
    // This name must match the one attrIsGradientAnimated gives to listenObject.
    info->addMethodHandlerNoParams("gradient-timer", viewHandler<&CView::onGradientTimer>);
    info->addMethodHandlerNoParams("close-window", viewHandler<&CView::onCloseWindow>);
    info->addMethodHandler("popup-closed", viewParamsHandler<&CView::onPopupClosed>);
    info->addMethodHandler("popup-toggle", viewParamsHandler<&CView::onPopupToggle>);
    info->addMethodHandler("popup-result", viewParamsHandler<&CView::onPopupResult>);
}

// ---- Life -------------------------------------------------------------------

CErrorList* CView::initSectorMap()
{
    CSectorMap* old = sectorMap;
    // The new map is in place before the old one is deleted, so sectorMap does not dangle in
    // between. It starts without sectors and stays so until it is resized.
    sectorMap = new CSectorMap();
    delete old;
    return nullptr;
}

CErrorList* CView::init()
{
    if (CErrorList* err = CViewBase::init())
        return ZEM_ERROR(err, fullName);
    isDebugInvertArea = getBoolAttr("is-debug-invert-area", false);
    isAutoRatio = getBoolAttr("is-auto-ratio", false);
    if (CErrorList* err = findObjectByAttr<CView>(redirectView, "redirect-get-view-at", false))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = findObjectChecked<CWindowSharedData>(sharedData, "ui.window-shared-data"))
        return ZEM_ERROR(err, fullName);
    opacityLayer = &sharedData->opacityLayer;
    morphLayer1 = &sharedData->morphLayerA;
    morphLayer2 = &sharedData->morphLayerB;
    sectorWidth = sectorHeight = kSectorSize;
    currentRangeName = currentLook.rangeName;

    const bool isRoot = parentView == nullptr;
    // Sharing needs an owner whose draw data already exists, so the owner must have been
    // initialised before this view. A root view ignores the attribute and keeps colours of its
    // own.
    if (!isRoot && !getStringAttr("shared-color").isEmpty()) {
        CView* owner = dynamic_cast<CView*>(findObject(getStringAttr("shared-color")));
        if (!owner || !owner->drawData)
            return ZEM_ERROR(nullptr, fullName, "@zemstr_CView_init_NoSharedColor Unable to find shared color.");
        drawData = owner->drawData;
        // Marks the draw data as borrowed: detach then leaves it alone, and the colour and
        // gradient handlers do not write to it.
        isDrawDataShared = true;
    } else if (!drawData) {
        drawData = new CViewDrawData();
    }
    viewRoot = dynamic_cast<CView*>(rootView);
    if (!viewRoot)
        return ZEM_ERROR(nullptr, fullName, "@zemstr_CView_init_NoRootView Unable to find root view.");
    if (isRoot) {
        // This has to follow the creation of drawData, because updatePalette has nowhere to store
        // the palette without it.
        if (CErrorList* err = updatePalette())
            return ZEM_ERROR(err, fullName);
        isWindowDraggable = getBoolAttr("is-window-draggable", true);
        viewParent = nullptr;
    } else {
        viewParent = dynamic_cast<CView*>(parent);
        if (!viewParent)
            return ZEM_ERROR(nullptr, fullName, "@zemstr_CView_init_NoSectorMap Unable to find sector map.");
    }
    // The first slot takes the clip rectangle and the second the total one, as
    // handleViewAreaUpdate expects. Slots that exist already are kept.
    if (areaSlots.getCount() == 0) {
        addAreaSlot();
        totalSlotIndex = addAreaSlot();
    }
    // Shared draw data is set up by its owner; going on would overwrite the owner's colour name
    // and state.
    if (isDrawDataShared)
        return nullptr;
    drawData->rootColors = viewRoot->drawData;
    drawData->setColorName("Panel");
    drawData->selectColorState(currentLook.colorState);
    readColorSlots();
    return nullptr;
}

void CView::readColorSlots()
{
    const CString& text = getStringAttr("color-slots");
    if (text.isEmpty())
        return;
    CStringArray parts;
    text.split(parts, '|', true);
    // The position in the text is the slot number: "a|.|b" names slot 0 "a", passes emptyString
    // for slot 1 and names slot 2 "b".
    for (int j = 0; j < parts.getCount(); ++j) {
        const CString& part = parts.get(j);
        drawData->setSlotNameAt(j, part == CString(".") ? emptyString : part);
    }
}

CErrorList* CView::initAttributes()
{
    if (CErrorList* err = CViewBase::initAttributes())
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = updateCompactSize())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CObject* CView::findWindowObject()
{
    // The "window" attribute is read from the root view. Before init has found the root, the
    // view's own attribute is used. The result may be null, and callers have to test it.
    CObject* root = viewRoot ? static_cast<CObject*>(viewRoot) : this;
    return findObject(root->getStringAttr("window"));
}

CErrorList* CView::initChilds()
{
    if (CErrorList* err = CViewBase::initChilds())
        return ZEM_ERROR(err, fullName);
    // The bars are children, so they are looked up after the base class has dealt with those. A
    // missing bar stays null, which scrollWithWheel accepts.
    if (isScrollable) {
        scrollerBarH = dynamic_cast<CView*>(findObject(".scroller-h.bar"));
        scrollerBarV = dynamic_cast<CView*>(findObject(".scroller-v.bar"));
    }
    if (parentView)
        return nullptr;
    // The root lays out first, then tells the window, and runs the "window-create" commands last,
    // so these meet finished rectangles. The qualified call skips the hover update in
    // CView::updateLayout.
    if (CErrorList* err = CViewBasePlacement::updateLayout())
        return ZEM_ERROR(err, fullName);
    if (CObject* window = findObject(getStringAttr("window")))
        if (CErrorList* err = window->callMethod("content-ready"))
            return ZEM_ERROR(err, fullName);
    if (CErrorList* err = runCommands("window-create", nullptr))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

void CView::deinit()
{
    if (!parentView && rootView == this) {
        // The commands run before the base class takes the view down. This method cannot return an
        // error, so it logs the entry and deletes it here.
        if (CErrorList* err = runCommands("window-destroy", nullptr)) {
            err->log();
            delete err;
        }
    }
    CViewBase::deinit();
}

void CView::detach()
{
    // Clearing the pointer keeps a repeated detach from deleting the draw data twice.
    if (!isDrawDataShared && drawData) {
        delete drawData;
        drawData = nullptr;
    }
    // A view whose init stopped early has no root view or area to leave.
    if (viewRoot && viewRoot->sectorMap && area)
        viewRoot->sectorMap->removeView(this, area->getClipRect());
    CViewBase::detach();
}

// ---- Layout -------------------------------------------------------------------

CErrorList* CView::handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip)
{
    if (CErrorList* err = CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip))
        return ZEM_ERROR(err, fullName);
    if (areaSlots.getCount() > totalSlotIndex) {
        // The slots for the clip and total rectangles get theirs directly; the loop then updates
        // the remaining ones.
        areaSlots[0]->setRect(clip);
        areaSlots[totalSlotIndex]->setRect(total);
        for (int i = 2; i < areaSlots.getCount(); ++i)
            if (i != totalSlotIndex)
                areaSlots[i]->update();
    }
    // Must run before clipRect is overwritten: the map needs the old rectangle to find the sectors
    // the view leaves. The same holds for the comparison that follows.
    if (viewRoot && viewRoot->sectorMap)
        viewRoot->sectorMap->moveView(this, clipRect, clip);
    const bool changed = rectsDiffer(clipRect, clip) || rectsDiffer(totalRect, total);
    clipRect = clip;
    totalRect = total;
    if (!parentView) {
        if (CWindow* window = dynamic_cast<CWindow*>(findObject(getStringAttr("window"))))
            if (CErrorList* err = window->callMethod("update-window-bounds"))
                return ZEM_ERROR(err, fullName);
    }
    if (changed && sendsViewAreaUpdate)
        if (CErrorList* err = sendEvent("view-area-update", false))
            return ZEM_ERROR(err, fullName);
    if (!isScrollable)
        return nullptr;
    if (isAutoRatio && area) {
        const LayoutRect& own = area->getClipRect();
        const double compactWidth = area->getCellValue(cellCompactWidth);
        const double compactHeight = area->getCellValue(cellCompactHeight);
        // The ratio is the visible share of the content: 200 pixels of an 800 pixel wide content
        // give 0.25. A content size below 1 counts as fully visible, which also avoids a division
        // by zero.
        double rx = compactWidth >= 1.0 ? own.width / compactWidth : 1.0;
        double ry = compactHeight >= 1.0 ? own.height / compactHeight : 1.0;
        const double ox = getDoubleAttr("offset-x", 0.0);
        const double oy = getDoubleAttr("offset-y", 0.0);
        // Limits the ratio to 0 to 1 and lifts near misses to a full view, so 0.995 becomes 1 and
        // a rounding remainder leaves nothing to scroll.
        auto settle = [](double r) {
            r = r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r);
            return r > kFullRatio ? 1.0 : r;
        };
        rx = settle(rx);
        ry = settle(ry);
        if (CErrorList* err = setDoubleAttr("ratio-x", rx, true))
            return ZEM_ERROR(err, fullName);
        if (CErrorList* err = setDoubleAttr("ratio-y", ry, true))
            return ZEM_ERROR(err, fullName);
        // The offset may not run past the end of the content: with a ratio of 0.25 the limit is
        // 0.75, so 0.9 is pulled back to it. A full view forces it to 0.
        if (ox > 1.0 - rx)
            if (CErrorList* err = setDoubleAttr("offset-x", 1.0 - rx, true))
                return ZEM_ERROR(err, fullName);
        if (oy > 1.0 - ry)
            if (CErrorList* err = setDoubleAttr("offset-y", 1.0 - ry, true))
                return ZEM_ERROR(err, fullName);
    }
    if (CErrorList* err = updateScrollers())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CView::updateLayout()
{
    if (CErrorList* err = CViewBasePlacement::updateLayout())
        return ZEM_ERROR(err, fullName);
    // sharedData is null until init has found it, and a layout may come earlier.
    if (!sharedData)
        return nullptr;
    // Layout can slide a view under a resting mouse without any mouse message, so the hover view
    // is looked up again here.
    const CHIDPoint& mouse = sharedData->getHIDInfo().position;
    if (sharedData->findViewAtScreenPoint(mouse.x, mouse.y, false) == this)
        if (CErrorList* err = sharedData->setHoverView(this))
            return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CView::updateScrollers()
{
    if (CErrorList* err = sendEvent("update-scroller", false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CView::scrollWithWheel(CEventParams& params)
{
    if (!scrollerBarV)
        return nullptr;
    if (CErrorList* err = scrollerBarV->callMethodWithParams("mouse-wheel", params))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CView::dumpTree(CObject* object, int32_t level)
{
    if (!object)
        return nullptr;
    // Each level indents by 4 blanks, printed as an empty string padded to that width. A negative
    // level counts as 0.
    const int indent = (level > 0 ? level : 0) * 4;
    for (const auto& entry : object->getAttributes()) {
        if (entry.key() == CString("name"))
            continue;
        const CString* text = entry.value().getStringForm();
        logFormatted(fullName, "%*s%s=\"%s\"", indent, "", entry.key().narrowedCopy().text(),
                     text ? text->narrowedCopy().text() : "");
    }
    for (int i = 0; i < object->getChildCount(); ++i) {
        CObject* child = object->getChild(i);
        // The tag is kept in a variable because it is needed again after the recursion. The
        // parent's call prints a child's tags, so the tag of the object first passed in is not
        // logged.
        const CString tag = child->getTag().narrowedCopy();
        logFormatted(fullName, "%*s<%s>    ", indent, "", tag.text());
        if (CErrorList* err = dumpTree(child, level + 1))
            return ZEM_ERROR(err, fullName);
        logFormatted(fullName, "%*s</%s>    ", indent, "", tag.text());
    }
    return nullptr;
}

void CView::setAreaSlotRect(int32_t slot, const LayoutRect& rect)
{
    // The slot rectangle is relative to the view's total rectangle: 5, 5 in a view at 100, 50
    // becomes 105, 55, with the size unchanged.
    const double x = area ? area->getTotalRect().x : 0.0;
    const double y = area ? area->getTotalRect().y : 0.0;
    setAreaSlotAbsRect(slot, LayoutRect{rect.x + x, rect.y + y, rect.width, rect.height});
}

bool CView::isDrawableCached(int32_t frame)
{
    // Frame numbers must grow for this to work: after an answer for frame 7, asking for 7 or 6
    // returns the stored value, and 8 computes a new one.
    if (frame <= drawableFrame)
        return cachedDrawable;
    drawableFrame = frame;
    cachedDrawable = isDrawable();
    return cachedDrawable;
}

// ---- Drawing --------------------------------------------------------------------

void CView::renderSector(CSector* sector, int32_t index, const CIntRect& rect)
{
    if (sector)
        renderSector(&sector->output, index, rect);
}

void CView::renderSector(CLinearBitmap* target, int32_t index, const CIntRect& clip)
{
    if (!area || !viewRoot || !viewRoot->sectorMap)
        return;
    const LayoutRect& own = area->getTotalRect();
    RenderInput in{};
    in.areaWidth = own.width;
    in.areaHeight = own.height;
    in.opacity = effectiveOpacity;
    in.paintOpacity = effectiveDrawOpacity;
    in.disabled = CViewBasePlacement::isDisabledRecursive();
    in.columns = viewRoot->sectorMap->getColumns();
    // Look holds pointers into this view's own fields, so the input must not be kept beyond the
    // render call.
    in.current = Look{&currentLook.colorState, &currentLook.rangeName};
    in.morphing = isMorphing;
    in.morphPosition = morphPosition;
    in.target = Look{&targetLook.colorState, &targetLook.rangeName};
    render(target, index, clip, in);
}

// ---- Drawing resources -------------------------------------------------------------

CErrorList* CView::attrBrushSet()
{
    CBrushSetObject* object = nullptr;
    if (CErrorList* err = findObjectByAttr<CBrushSetObject>(object, "brush-set", false))
        return ZEM_ERROR(err, fullName);
    brushSet = object ? object->getBrushSet() : nullptr;
    // The brush is chosen anew even when the set is now null, so it does not go on pointing into
    // the previous set.
    brush = chooseBrush(brushSet);
    invalidate();
    return nullptr;
}

CErrorList* CView::attrColor()
{
    if (isDrawDataShared)
        return nullptr;
    // The attribute can arrive before init has made the draw data, hence the test.
    if (drawData)
        drawData->setColorName(getStringAttr("color"));
    invalidate();
    return nullptr;
}

CErrorList* CView::attrImageSet()
{
    CImageSetObject* object = nullptr;
    if (CErrorList* err = findObjectByAttr<CImageSetObject>(object, "image-set", false))
        return ZEM_ERROR(err, fullName);
    imageSet = object ? object->getImageSet() : nullptr;
    invalidate();
    return nullptr;
}

CErrorList* CView::attrImageSetRange()
{
    rangeName = getStringAttr("image-set-range");
    if (CErrorList* err = updateCompactSize())
        return ZEM_ERROR(err, fullName);
    invalidate();
    return nullptr;
}

namespace {

// The palette the shared root holds under that name, or null.
CPaletteObject* findPaletteObject(const CString& name)
{
    CObject* shared = CObject::getSharedRoot();
    CString path("pal.");
    path.append(name);
    return shared ? dynamic_cast<CPaletteObject*>(shared->findObject(path)) : nullptr;
}

// The scheme the store holds when nothing was chosen.
constexpr const char* kDefaultPaletteName = "Default";

// The last unknown scheme logged: every root view of every editor asks, the
// log says it once. User-interface thread only.
CString& lastUnknownScheme()
{
    static CString name;
    return name;
}

}  // namespace

CErrorList* CView::updatePalette()
{
    // The palette belongs to the root; other views get at the root's colours through rootColors,
    // which init sets.
    if (parentView)
        return nullptr;
    const CString& name = getStringAttr("palette");
    CPaletteObject* object = findPaletteObject(name);
    // The fallback is tried for names other than the default one. If the default palette itself is
    // missing, the error below reports the name that was asked for.
    if (!object && name.compare(kDefaultPaletteName) != 0) {
        // The scheme comes from the user's store, and is chosen inside the
        // editor: one the palettes lack must not keep the editor shut.
        object = findPaletteObject(CString(kDefaultPaletteName));
        if (object && lastUnknownScheme().compare(name) != 0) {
            // One name is remembered, so the unknown schemes A, B, A in turn give three log
            // entries, while A, A gives one.
            lastUnknownScheme() = name;
            logFormatted(fullName, "Unknown colour scheme '%s': the %s palette is used.",
                         logExcerpt(name).text(), kDefaultPaletteName);
        }
    }
    if (!object)
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CView_updatePalette_NoPaletteObj Unable to find palette object '%1'.", name);
    CPalette* palette = object->getPalette();
    if (!palette)
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CView_updatePalette_NoPalette Unable to find palette in palette object '%1'.",
                         name);
    // Marking the data dirty is limited to a real change. Before init there is no draw data and
    // the palette is not stored; init calls this method again for that reason.
    if (drawData && drawData->palette != palette) {
        drawData->palette = palette;
        drawData->dirty = true;
    }
    invalidate();
    return nullptr;
}

CErrorList* CView::attrPalette()
{
    if (CErrorList* err = updatePalette())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

double CView::gradientPosition(double elapsed)
{
    // The sine is shifted by a quarter turn so that the motion starts at 0. It reaches 1 at about
    // 0.493 and is back at 0 at about 0.987, in the units of elapsed.
    return 0.5 + 0.5 * std::sin(elapsed * 20.0 / kPi - kPi / 2.0);
}

CErrorList* CView::attrIsGradientAnimated()
{
    const bool value = getBoolAttr("is-gradient-animated", false);
    // An unchanged value must stop here, or the listener would be registered again and the start
    // time reset.
    if (value == isGradientAnimated)
        return nullptr;
    isGradientAnimated = value;
    if (value) {
        gradientStart = interfaceNow();
        CObject* root = viewRoot ? static_cast<CObject*>(viewRoot) : this;
        // Listening starts here but ends in onGradientTimer, which needs one more call after
        // switching off to bring the position back to 0.
        listenObject(root->getStringAttr("window"), "render", "gradient-timer");
    }
    // Each child that is a CView runs this same handler, so the setting travels down the tree.
    for (int i = 0; i < getChildCount(); ++i)
        if (CView* child = dynamic_cast<CView*>(getChild(i)))
            if (CErrorList* err = child->setIntAttr("is-gradient-animated", value ? 1 : 0, true))
                return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CView::onGradientTimer()
{
    if (isGradientAnimated) {
        const double p = gradientPosition(interfaceTime - gradientStart);
        // Shared draw data is moved on by its owner. Steps below kDoubleEpsilon do not mark the
        // colours dirty.
        if (drawData && !isDrawDataShared && std::fabs(p - drawData->gradientPosition) > kDoubleEpsilon) {
            drawData->gradientPosition = p;
            drawData->dirty = true;
        }
    } else {
        // This is the last call after the animation was switched off: the gradient returns to its
        // rest position and the view stops listening. The invalidate below still paints that final
        // state.
        if (drawData && !isDrawDataShared && std::fabs(drawData->gradientPosition) > kDoubleEpsilon) {
            drawData->gradientPosition = 0.0;
            drawData->dirty = true;
        }
        CObject* root = viewRoot ? static_cast<CObject*>(viewRoot) : this;
        unlistenObject(root->getStringAttr("window"), "render");
    }
    invalidate();
    return nullptr;
}

// ---- CWindowView --------------------------------------------------------------------

bool CView::isEffectivelyVisible() const
{
    return area && area->getIsVisibleEffective();
}

bool CView::isPlaced() const
{
    // A view without a parent counts as placed if it is itself the root; a detached child does
    // not, and CSectorMap::addView passes over it.
    return area && (parentView || rootView == this);
}

CErrorList* CView::updateRootLayout()
{
    if (!area)
        return nullptr;
    if (CErrorList* err = area->updateLayout())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

bool CView::hasLayoutWork() const
{
    return area && area->getNetwork()->hasQueuedWork();
}

void CView::setLayoutWorkListener(CRenderWorkListener* listener)
{
    if (area)
        area->getNetwork()->setWorkListener(listener);
}

void CView::takeRepaintQueue(CArray<CWindowView*, 8>& views)
{
    views.setCount(0);
    if (!area)
        return;
    // The list is handed over and deleted here, but the areas in it still belong to others. Areas
    // whose owner is not a CView are left out.
    CViewAreaList* queue = area->getNetwork()->takeDirtyAreas();
    if (!queue)
        return;
    for (CViewArea* queued : *queue)
        if (CView* view = dynamic_cast<CView*>(queued->getOwner()))
            views.append(view);
    delete queue;
}

int32_t CView::getRepaintRects(const LayoutRect*& rects) const
{
    repaintRects.setCount(0);
    // A count of 0 can mean that the whole view is dirty, so it must not be read as nothing to do.
    // The returned pointer leads into repaintRects and holds until the next call or until
    // clearRepaint.
    if (!isWhollyDirty)
        for (const LayoutRect* r : dirtyRects)
            repaintRects.append(*r);
    rects = repaintRects.getData();
    return repaintRects.getCount();
}

void CView::clearRepaint()
{
    // Taking the rectangles passes their ownership to this method, which therefore deletes each
    // one.
    CDirtyRectList taken;
    takeDirtyRects(taken);
    for (LayoutRect* r : taken)
        delete r;
    repaintRects.setCount(0);
}

// ---- Mouse position and cursor ----------------------------------------------------

CWindow* CView::findWindow()
{
    CObject* window = findViewWindow();
    return window ? dynamic_cast<CWindow*>(window) : nullptr;
}

CHIDInfo* CView::getMousePos()
{
    return sharedData ? &sharedData->getHIDInfo() : nullptr;
}

bool CView::getLocalMousePos(CHIDPoint& out, bool useClip)
{
    CWindow* window = findWindow();
    // Without a usable window the point is set to -1, -1. When the mouse is merely outside the
    // view, the result is also false but the point holds real coordinates.
    if (!window || !window->getIsCreated() || !sharedData) {
        out = CHIDPoint{-1, -1};
        return false;
    }
    // The window may have moved since its position was last read. A screen x of 500, a window at
    // 300 and a view at 120 give a local x of 80.
    logError(window->updateActualPosition());
    const LayoutRect& rect = useClip ? clipRect : totalRect;
    const CHIDPoint& position = sharedData->getHIDInfo().position;
    out.x = position.x - window->getActualX() - rect.x;
    out.y = position.y - window->getActualY() - rect.y;
    return out.x > -0.01 && out.x < rect.width + 0.01 && out.y > -0.01 && out.y < rect.height + 0.01;
}

HWND CView::getWindowHandle()
{
    CWindow* window = findWindow();
    return window ? window->getTopLevelHandle() : nullptr;
}

void CView::showCursor(bool show)
{
    if (!sharedData)
        return;
    CHIDInfo& hid = sharedData->getHIDInfo();
    // ShowCursor keeps a counter in the system, so hiding twice would take two calls to undo. The
    // stored flag keeps this view code to one step each way.
    if (hid.isCursorVisible == show)
        return;
    hid.isCursorVisible = show;
    ShowCursor(show ? TRUE : FALSE);
}

bool CView::isOnScreen(const CHIDPoint& point, const RECT& virtualScreen)
{
    return point.x >= virtualScreen.left && point.y >= virtualScreen.top && point.x < virtualScreen.right &&
           point.y < virtualScreen.bottom;
}

void CView::warpMouse(const CHIDPoint& point, bool ignoreNextMove)
{
    // The virtual screen spans all monitors and can start at negative coordinates: a left edge of
    // -1920 with a width of 3840 ends at 1920.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const RECT screen{left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                      top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    if (!sharedData || !isOnScreen(point, screen))
        return;
    CHIDInfo& hid = sharedData->getHIDInfo();
    // Both positions jump together, so the warp leaves no distance between them that could pass
    // for a drag. The handlers then hear of the new position before the system cursor moves.
    hid.position = point;
    hid.dragPosition = point;
    for (int i = 0; i < hid.updateHandlers.getCount(); ++i)
        hid.updateHandlers[i]->onHIDInfoUpdate();
    // Set before the cursor is moved, because SetCursorPos itself leads to a mouse move message.
    ignoreNextMouseMove = ignoreNextMove;
    SetCursorPos(roundToInt(point.x), roundToInt(point.y));
}

void CView::setCursorPos(const CHIDPoint& point, bool ignoreNextMove)
{
    CObject* window = findViewWindow();
    if (!window)
        return;
    // Refreshes the origin that the next lines read from attributes. The sum reverses
    // getLocalMousePos without clipping: local point plus view position plus window position.
    logError(window->callMethod("update-window-origin"));
    const CHIDPoint screen{window->getDoubleAttr("actual-x", 0.0) + point.x + totalRect.x,
                           window->getDoubleAttr("actual-y", 0.0) + point.y + totalRect.y};
    warpMouse(screen, ignoreNextMove);
}

int CView::pumpWindowMessages(int limit)
{
    CWindow* window = findWindow();
    return window ? window->pumpMessages(limit) : 1;
}

bool CView::isWindowPumping()
{
    CWindow* window = findWindow();
    return window && window->getIsPumping();
}

}  // namespace zem

namespace zem {

// ---- Popups and closing -----------------------------------------------------------

CErrorList* CView::onCloseWindow()
{
    if (CObject* window = findWindowObject())
        if (CErrorList* err = window->callMethod("close-window"))
            return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CView::onPopupClosed(CEventParams*)
{
    return nullptr;
}

CErrorList* CView::onPopupToggle(CEventParams* given)
{
    CEventParams none;
    const CEventParams& params = given ? *given : none;
    if (!popupPath.isEmpty()) {
        CObject* open = findObject(popupPath);
        // The path is cleared before the popup closes, so a toggle arriving during the closing
        // does not find it again. If the popup has already gone, the lookup gives null and a new
        // one is opened.
        popupPath.clear();
        popupFlag = false;
        if (open) {
            if (CErrorList* err = open->callMethod("close-window"))
                return ZEM_ERROR(err, fullName);
            // A toggle that closed a popup normally ends here; the parameter asks for a new popup
            // straight away.
            if (!params.getBool("is-popup-toggle-always-create", false))
                return nullptr;
        }
    }
    const CString tag = params.getString("popup-tag");
    // Without a tag there is nothing to create, so such a call can just close.
    if (tag.isEmpty())
        return nullptr;
    CObject* window = findWindowObject();
    if (!window)
        return nullptr;
    const double ax = window->getDoubleAttr("actual-x", 0.0);
    const double ay = window->getDoubleAttr("actual-y", 0.0);

    // The parameters' own "full-name" (that of the command's parameter
    // object) is no attribute of the new window: its root view keeps its own.
    CAttrMap attrs(params);
    // Whatever remains after this loop becomes an attribute of the popup. The names removed here
    // steer the placement and creation in this method.
    for (const char* name :
         {"is-manual-coords", "is-same-width", "shift-x", "shift-y", "tag", "width-modif", "full-name"})
        attrs.erase(CString(name));
    attrs.findOrInsert("opener").setString(fullName);
    // Shifts are given unscaled: 4 at a uiScale of 1.5 moves the popup by 6 pixels.
    const double sx = params.getDouble("shift-x", 0.0) * uiScale;
    const double sy = params.getDouble("shift-y", 0.0) * uiScale;
    const LayoutRect& own = totalRect;
    // Manual coordinates count from the window's origin; otherwise the popup starts at the lower
    // left corner of this view.
    if (params.getBool("is-manual-coords", false)) {
        attrs.findOrInsert("window-x").setDouble(ax + sx);
        attrs.findOrInsert("window-y").setDouble(ay + sy);
    } else {
        attrs.findOrInsert("window-x").setDouble(ax + own.x + sx);
        attrs.findOrInsert("window-y").setDouble(ay + own.y + own.height + sy);
        // In the lower half of the window the popup may have to open above
        // the view: its top edge is the limit.
        const double rootHeight = viewRoot ? viewRoot->totalRect.height : own.height;
        // The view's middle decides: at y 400 with height 20 in a root 600 high, 410 lies below
        // 300 and the limit is set.
        if (own.y + own.height * 0.5 > rootHeight * 0.5)
            attrs.findOrInsert("constrain-y").setDouble(ay + own.y - 2.0 * sy);
    }
    // The view's width is already scaled and "width-modif" is not, so the latter is scaled before
    // the sum is converted back as a whole.
    if (params.getBool("is-same-width", false))
        attrs.findOrInsert("popup-width").setDouble(unscaleUI(own.width + params.getDouble("width-modif", 0.0) * uiScale));
    else
        attrs.findOrInsert("popup-width").setCString("compact");

    CString name("popup-");
    // The number comes from the shared data, so popups opened by different views do not draw on
    // separate counters.
    name += CString::fromInt(sharedData->nextPopupNumber());
    CObject* popup = nullptr;
    if (CErrorList* err = createChild(popup, tag, name, true, &attrs, nullptr))
        return ZEM_ERROR(err, fullName);
    popupFlag = popup->getBoolAttr("is-popup-window", false);
    if (popupFlag) {
        CEventParams changed;
        changed.param("opener").setString(fullName);
        changed.param("popup").setString(popup->getFullName());
        if (CErrorList* err = window->callMethodWithParams("popup-changed", changed))
            return ZEM_ERROR(err, fullName);
    }
    // A path is kept instead of a pointer because the popup can vanish on its own; the next toggle
    // then looks it up and copes with null.
    popupPath = popup->getStringAttr("window");
    return nullptr;
}

CErrorList* CView::onPopupResult(CEventParams* given)
{
    CEventParams none;
    CEventParams& params = given ? *given : none;
    // A result that returns to its sender, directly or round a cycle of
    // "popup-result-target"s, would recurse without end.
    if ((params.find(CString("source")) && params.getString("source") == fullName) ||
        popupResultDepth >= kMaxPopupResultDepth) {
        logFormatted(fullName, "Infinite loop caused by popup-result-target");
        return nullptr;
    }
    // The destructor lowers the depth on every way out, error returns included. The counter is
    // shared by all views, which is how a cycle through several of them is noticed.
    struct DepthScope {
        DepthScope() { ++popupResultDepth; }
        ~DepthScope() { --popupResultDepth; }
    } depth;
    if (CErrorList* err = runCommands("popup-result", &params))
        return ZEM_ERROR(err, fullName);
    if (CObject* target = findObject(getStringAttr("popup-result-target"))) {
        // The copy lets "source" name this view without changing the caller's parameters. A view
        // targeting itself is caught by that name at once, while a cycle from A to B and back runs
        // until the depth limit.
        CEventParams forwarded(params);
        forwarded.param("source").setString(fullName);
        if (CErrorList* err = target->callMethodWithParams("popup-result", forwarded))
            return ZEM_ERROR(err, fullName);
    }
    // Closing comes last, after this view's commands and the target have dealt with the result. An
    // error in either of them leaves before this point.
    if (CObject* window = findWindowObject())
        if (CErrorList* err = window->callMethod("popup-close"))
            return ZEM_ERROR(err, fullName);
    return nullptr;
}

}  // namespace zem
