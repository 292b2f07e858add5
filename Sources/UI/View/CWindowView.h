#pragma once
// What the windows and their sector maps ask of a view. The view object
// implements it beside its placement base; windows and sector maps keep
// views only through it, so they never reach into the layout tree or the
// drawing code themselves. Several operations share their names with the
// placement base's (getParentView, getRootView, getZIndex, getHint,
// isDisabledRecursive): the view answers them from there, returning itself
// as the covariant view type.
//
// User-interface thread only. Nothing here allocates except the repaint
// hand-over of a root view.

#include "Core/CArray.h"
#include "Core/CErrorList.h"
#include "Core/CString.h"
#include "UI/Layout/CLayoutNetwork.h"
#include "UI/Layout/CViewAreaUpdateHandler.h"
#include "UI/Resources/CIntRect.h"

#include <cstdint>

namespace zem {

class CSector;
class CSectorMap;

// A rectangle in window pixels: the layout's.
using CSectorRect = LayoutRect;

class CWindowView {
public:
    virtual ~CWindowView() = default;

    // ---- Placement ------------------------------------------------------
    // The part of the view inside its ancestors' clip rectangles.
    virtual const LayoutRect& getClipRect() const = 0;
    // The view's own area.
    virtual const LayoutRect& getTotalRect() const = 0;
    // Its own visible flag and those of all ancestors.
    virtual bool isEffectivelyVisible() const = 0;
    virtual int32_t getZIndex() const = 0;
    virtual bool isDynamic() const = 0;
    virtual bool isDecorative() const = 0;
    // "" when none.
    virtual const CString& getHint() const = 0;
    virtual bool isDisabledRecursive() const = 0;
    // "is-focusable".
    virtual bool isFocusable() const = 0;
    // Initialised as a placed view (it has its placement parent, or is a
    // root view).
    virtual bool isPlaced() const = 0;
    // The parent view; null for a root view.
    virtual CWindowView* getParentView() const = 0;
    // The root view of the view's tree (itself for a root view).
    virtual CWindowView* getRootView() const = 0;
    // "redirect-get-view-at": the view a hit test reports instead; null.
    virtual CWindowView* getRedirectView() const = 0;

    // ---- Input routing --------------------------------------------------
    // "is-click-through": presses go on to the parent view.
    virtual bool isClickThrough() const { return false; }
    // "is-intercepting": the view takes every mouse event from its press to
    // the next release; with "is-intercepting-allow-childs" its descendants
    // still get theirs.
    virtual bool isIntercepting() const { return false; }
    virtual bool isInterceptingAllowChilds() const { return false; }
    // A text view keeps the key focus where it is on a right click.
    virtual bool isTextView() const { return false; }
    // The view's own layout pass, run after it handled a press or release.
    [[nodiscard]] virtual CErrorList* updateViewLayout() { return nullptr; }

    // ---- Drawing --------------------------------------------------------
    // Whether the view is drawn in the frame, computed once per frame.
    virtual bool isDrawableCached(int32_t frame) = 0;
    // Draws the view into the sector's output, clipped to rect (sector
    // pixels). Reports nothing: drawing errors are logged by the view.
    virtual void renderSector(CSector* sector, int32_t index, const CIntRect& rect) = 0;

    // ---- Root views -----------------------------------------------------
    // The sector map a root view owns; null for other views.
    virtual CSectorMap* getSectorMap() const = 0;
    // The layout pass of the root view's area.
    [[nodiscard]] virtual CErrorList* updateRootLayout() = 0;
    // Takes the root view's repaint queue: the views that asked for repaint,
    // in queue order, each once; the queue is left empty.
    virtual void takeRepaintQueue(CArray<CWindowView*, 8>& views) = 0;
    // The rectangles (window pixels) the view queued; 0 when it asked for
    // the whole view.
    virtual int32_t getRepaintRects(const CSectorRect*& rects) const = 0;
    // Clears the whole-view flag and the rectangles.
    virtual void clearRepaint() = 0;
    // Whether the root view's layout network has queued work for a pass.
    virtual bool hasLayoutWork() const { return false; }
    // Who the root view's layout network tells of new queued work (null:
    // nobody); borrowed.
    virtual void setLayoutWorkListener(CRenderWorkListener*) {}
};

}  // namespace zem
