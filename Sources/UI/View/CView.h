#pragma once
// The view ("ui:view"): the class every view of the editor is, and the base
// of every control. On its bases (placement, states, control events) it
// adds the life of a view in its window's tree, its reaction to layout
// results (area slots, the window's sector map, scrolling), the rendering of
// one sector (CViewCanvas holds the drawing context and operations) and the
// attributes that bind its drawing resources.
//
// Windows and sector maps reach a view through CWindowView. A root view
// ("is-root-view") owns its window's sector map; every view owns its area
// slots and, unless it borrows another view's ("shared-color"), its drawing
// record, which detach frees. Brush sets, image sets and palettes belong to
// the shared objects that name them.
//
// Everything runs on the user-interface thread; drawing never returns an
// error (problems are logged and drawing goes on).

#include "Core/CErrorList.h"
#include "Core/CString.h"
#include "UI/Layout/CViewAreaUpdateHandler.h"
#include "UI/View/CViewBaseCtlEvents.h"
#include "UI/View/CViewCanvas.h"
#include "UI/View/CWindowView.h"
#include "UI/Window/CHIDInfo.h"

#include <cstdint>

// The two Win32 types the view names, as <windows.h> declares them (HWND is
// HWND__*, RECT is tagRECT), so that views do not pull in the whole API.
struct HWND__;
struct tagRECT;

namespace zem {

class CClassInfo;
class CEventParams;
class CLinearBitmap;
class CSectorMap;
class CWindow;
class CWindowSharedData;

// The base between the control events and the view; it adds nothing.
class CViewBase : public CViewBaseCtlEvents {
public:
    CViewBase() = default;
    ~CViewBase() override = default;
};

class CView : public CViewBase, public CViewCanvas, public CWindowView {
public:
    CView();
    // Frees the area slots and, in a root view, the sector map.
    ~CView() override;

    // ---- Life ---------------------------------------------------------------
    // The bases' init, then the view's lookups (redirect view, shared window
    // data, root view), its drawing record and its clip and total slots; a
    // root view binds its palette.
    [[nodiscard]] CErrorList* init() override;
    // The object's initAttributes, then the compact size.
    [[nodiscard]] CErrorList* initAttributes() override;
    // Scroll bars; in a root view the first layout pass, "content-ready" to
    // the window and the "window-create" commands.
    [[nodiscard]] CErrorList* initChilds() override;
    // A root view runs its "window-destroy" commands (failures are logged).
    void deinit() override;
    // Frees an own drawing record and leaves the window's sector map.
    void detach() override;
    // A root view's empty sector map, replacing one it held.
    [[nodiscard]] CErrorList* initSectorMap() override;

    static void registerScheme(CClassInfo* info);

    // ---- Layout -------------------------------------------------------------
    // Moves the slots and the view in the sector map, has the window follow a
    // root view, tells followers ("view-area-update") and scroll bars.
    [[nodiscard]] CErrorList* handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip) override;
    // The layout pass, then the hover again when the view is under a mouse
    // that stood still while it moved.
    [[nodiscard]] CErrorList* updateLayout() override;
    // Raises "update-scroller" for the view's scroll bars.
    [[nodiscard]] CErrorList* updateScrollers();
    // Forwards a wheel event to the vertical scroll bar, if any.
    [[nodiscard]] CErrorList* scrollWithWheel(CEventParams& params);
    // A debug aid: logs the object's attributes (but "name") and, between
    // tag lines, its children's, indented four blanks per level.
    [[nodiscard]] CErrorList* dumpTree(CObject* object, int32_t level);
    // Sets an added slot's rectangle, given relative to the view.
    void setAreaSlotRect(int32_t slot, const LayoutRect& rect);

    // ---- Drawing ------------------------------------------------------------
    // Renders the view into `clip` (sector-local) of a sector's bitmap.
    void renderSector(CLinearBitmap* target, int32_t index, const CIntRect& clip);
    // Whether the view is drawn at all; true here.
    virtual bool isDrawable() { return true; }

    // ---- Drawing resources ----------------------------------------------------
    [[nodiscard]] virtual CErrorList* attrBrushSet();
    [[nodiscard]] virtual CErrorList* attrColor();
    [[nodiscard]] virtual CErrorList* attrImageSet();
    [[nodiscard]] virtual CErrorList* attrImageSetRange();
    [[nodiscard]] virtual CErrorList* attrIsGradientAnimated();
    [[nodiscard]] virtual CErrorList* attrPalette();
    // "gradient-timer": one step of the gradient animation per window render.
    [[nodiscard]] virtual CErrorList* onGradientTimer();
    // Binds "pal." + "palette" of the shared root (root views only).
    [[nodiscard]] CErrorList* updatePalette();
    // The colour position of the animated gradient t seconds after it was
    // switched on: a cosine swing from 0 to 1 and back, period pi^2 / 10 s.
    static double gradientPosition(double elapsed);

    // ---- CWindowView ----------------------------------------------------------
    const LayoutRect& getClipRect() const override { return clipRect; }
    const LayoutRect& getTotalRect() const override { return totalRect; }
    bool isEffectivelyVisible() const override;
    int32_t getZIndex() const override { return zIndex; }
    bool isDynamic() const override { return CViewBasePlacement::isDynamic; }
    bool isDecorative() const override { return CViewBasePlacement::isDecorative; }
    const CString& getHint() const override { return hint; }
    bool isDisabledRecursive() const override { return CViewBasePlacement::isDisabledRecursive(); }
    bool isFocusable() const override { return CViewBaseCtlEvents::isFocusable; }
    bool isPlaced() const override;
    CWindowView* getParentView() const override { return viewParent; }
    CWindowView* getRootView() const override { return viewRoot; }
    CWindowView* getRedirectView() const override { return redirectView; }
    bool isClickThrough() const override { return CViewBaseCtlEvents::isClickThrough; }
    bool isIntercepting() const override { return CViewBaseCtlEvents::isIntercepting; }
    bool isInterceptingAllowChilds() const override { return CViewBaseCtlEvents::isInterceptingAllowChilds; }
    [[nodiscard]] CErrorList* updateViewLayout() override { return updateLayout(); }
    bool isDrawableCached(int32_t frame) override;
    void renderSector(CSector* sector, int32_t index, const CIntRect& rect) override;
    CSectorMap* getSectorMap() const override { return sectorMap; }
    [[nodiscard]] CErrorList* updateRootLayout() override;
    bool hasLayoutWork() const override;
    void setLayoutWorkListener(CRenderWorkListener* listener) override;
    void takeRepaintQueue(CArray<CWindowView*, 8>& views) override;
    int32_t getRepaintRects(const LayoutRect*& rects) const override;
    void clearRepaint() override;

    // ---- Mouse position and cursor ---------------------------------------------
    // The interface's input state (its first field is the mouse position);
    // null without shared window data.
    CHIDInfo* getMousePos();
    // The mouse relative to the view's clip (useClip) or total rectangle;
    // whether it lies inside (0.01 px of slack). (-1, -1) and false
    // without an opened window.
    bool getLocalMousePos(CHIDPoint& out, bool useClip);
    // The window's top-level native handle; null without a window.
    HWND__* getWindowHandle();
    // Shows or hides the system cursor, moving its display count once per
    // change of state.
    void showCursor(bool show);
    // Moves the cursor to a point relative to the view's total area.
    void setCursorPos(const CHIDPoint& point, bool ignoreNextMove);
    // Moves the cursor to a screen point: the input state and the active
    // drags follow, and with ignoreNextMove the window ignores the move the
    // warp causes. Points off every monitor are ignored.
    void warpMouse(const CHIDPoint& point, bool ignoreNextMove);
    // Whether a warp may go to a screen point: inside the virtual screen
    // (monitors left of or above the primary have negative coordinates).
    static bool isOnScreen(const CHIDPoint& point, const tagRECT& virtualScreen);
    int pumpWindowMessages(int limit);
    bool isWindowPumping();

    // ---- Popups and closing ------------------------------------------------------
    // "close-window": closes the window the view lives in.
    [[nodiscard]] virtual CErrorList* onCloseWindow();
    // "popup-closed": a popup this view opened closed; nothing here.
    [[nodiscard]] virtual CErrorList* onPopupClosed(CEventParams* params);
    // "popup-toggle": closes the popup this view opened last, if it is still
    // there, or opens one from the template "popup-tag" below the view (or
    // at "shift-x", "shift-y" with "is-manual-coords"), named "popup-N".
    [[nodiscard]] virtual CErrorList* onPopupToggle(CEventParams* params);
    // "popup-result": runs the view's "popup-result" commands, passes the
    // result on to "popup-result-target" (with "source" = this view) and
    // closes the interface's popup. A result that comes back to a view that
    // sent it, or a forwarding chain deeper than kMaxPopupResultDepth, is
    // logged and dropped.
    [[nodiscard]] virtual CErrorList* onPopupResult(CEventParams* params);
    const CString& getPopupPath() const { return popupPath; }
    bool getPopupFlag() const { return popupFlag; }

    static constexpr int kMaxPopupResultDepth = 16;

    // ---- Accessors ------------------------------------------------------------
    CView* getViewParent() const { return viewParent; }
    CView* getViewRoot() const { return viewRoot; }
    CWindowSharedData* getSharedData() const { return sharedData; }
    bool getIsWindowDraggable() const { return isWindowDraggable; }
    bool getIsGradientAnimated() const { return isGradientAnimated; }
    bool getIsAutoRatio() const { return isAutoRatio; }
    CView* getScrollerBarH() const { return scrollerBarH; }
    CView* getScrollerBarV() const { return scrollerBarV; }

    // Set by an object that follows this view's area (a ruler): the view then
    // raises "view-area-update" after each change of its rectangles.
    bool sendsViewAreaUpdate = false;

protected:
    // The window object named by the root view's "window" ("" or unresolved:
    // null).
    CObject* findWindowObject();
    // The view's window object as a CWindow; null when there is none.
    CWindow* findWindow();
    // Reads "color-slots" into the drawing record's image-slot names.
    void readColorSlots();

    // Fields, in this order (the drawing context and resources are the
    // canvas's).
    CWindowSharedData* sharedData = nullptr;
    double gradientStart = 0.0;
    bool isAutoRatio = false;
    bool isGradientAnimated = false;
    bool popupFlag = false;
    bool cachedDrawable = false;
    bool isWindowDraggable = false;
    LayoutRect clipRect;
    LayoutRect totalRect;
    CView* viewParent = nullptr;
    CString popupPath;
    CView* redirectView = nullptr;
    CView* viewRoot = nullptr;
    CView* scrollerBarH = nullptr;
    CView* scrollerBarV = nullptr;
    CSectorMap* sectorMap = nullptr;  // owned by a root view
    // The queued repaint rectangles as the window reads them.
    mutable CArray<LayoutRect, 8> repaintRects;
};

}  // namespace zem
