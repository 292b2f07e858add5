#pragma once
// The placement base of every view: the lowest base above CObject in the
// chain CView : CViewBase : CViewBaseCtlEvents : CViewBaseState :
// CViewBasePlacement : CObject. It owns the view's layout node (a CViewArea),
// knows the parent and root views, fixes the stacking key, and turns the
// thirty placement attributes into the area's fields and cells. It also holds
// the view's visibility, disabled state, opacities, hint and repaint queue.
//
// Lifecycle: init runs after the view is linked to its parent and after the
// parent's own init and attribute handlers, so the parent's area, dynamic
// flag, stacking key, opacities and unclip level are final when a child
// reads them; the attribute handlers run after init and again whenever their
// attribute is set. The destructor deletes the area (child views go before
// their parent, so child areas go before theirs) and the queued rectangles.
//
// Joins with the view core built above: a root view's init calls
// initSectorMap, which the view core overrides to create (and own) its
// window's sector map; setDisabled calls the view's method "mouse-exit";
// updateLayout is overridden by the view core to add its window work. The
// window takes the network's dirty areas and, per view, the whole-view flag
// and the queued rectangles (takeDirtyRects).
//
// User-interface thread only, no lock.

#include "Core/CArray.h"
#include "Core/CErrorList.h"
#include "Core/CMath.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Layout/CViewAreaUpdateHandler.h"

#include <cstdint>

namespace zem {

class CClassInfo;

// A list of owned rectangles awaiting repaint, in window pixels.
using CDirtyRectList = CArray<LayoutRect*, 8>;

class CViewBasePlacement : public CObject, public CViewAreaUpdateHandler {
public:
    CViewBasePlacement();
    // Deletes the area and the queued rectangles.
    ~CViewBasePlacement() override;

    // ---- Virtual operations, in this order --------------------------------
    // Creates the area under the parent view's area (a root view: a root
    // area with its network), resolves the parent and root views, and fixes
    // the unclip level, the decorative and dynamic flags and the stacking key.
    [[nodiscard]] CErrorList* init() override;

    // The thirty attribute handlers, in registration order. Each re-reads its
    // attribute and writes the area; their registered entries skip a view
    // whose init failed (it has no area). Only placement, the alignments and "is-visible"/"is-hidden"
    // (through the layout) and "is-disabled" (through "mouse-exit") can fail.
    [[nodiscard]] virtual CErrorList* attrAlignmentH();
    [[nodiscard]] virtual CErrorList* attrAlignmentV();
    [[nodiscard]] virtual CErrorList* attrCompactWidth();
    [[nodiscard]] virtual CErrorList* attrCompactHeight();
    [[nodiscard]] virtual CErrorList* attrDrawOpacity();
    [[nodiscard]] virtual CErrorList* attrHint();
    [[nodiscard]] virtual CErrorList* attrInlineAlignmentH();
    [[nodiscard]] virtual CErrorList* attrInlineAlignmentV();
    [[nodiscard]] virtual CErrorList* attrInnerBorder();
    [[nodiscard]] virtual CErrorList* attrIsDisabled();
    [[nodiscard]] virtual CErrorList* attrIsHidden();
    [[nodiscard]] virtual CErrorList* attrIsInlineVertical();
    [[nodiscard]] virtual CErrorList* attrIsNewInlineRow();
    [[nodiscard]] virtual CErrorList* attrIsVisible();
    [[nodiscard]] virtual CErrorList* attrMinRatioX();
    [[nodiscard]] virtual CErrorList* attrMinRatioY();
    [[nodiscard]] virtual CErrorList* attrMinWidth();
    [[nodiscard]] virtual CErrorList* attrMinHeight();
    [[nodiscard]] virtual CErrorList* attrOffsetX();
    [[nodiscard]] virtual CErrorList* attrOffsetY();
    [[nodiscard]] virtual CErrorList* attrOpacity();
    [[nodiscard]] virtual CErrorList* attrOuterBorder();
    [[nodiscard]] virtual CErrorList* attrPlacement();
    [[nodiscard]] virtual CErrorList* attrRatioX();
    [[nodiscard]] virtual CErrorList* attrRatioY();
    [[nodiscard]] virtual CErrorList* attrScrollerWidth();
    [[nodiscard]] virtual CErrorList* attrScrollerHeight();
    [[nodiscard]] virtual CErrorList* attrSpread();
    [[nodiscard]] virtual CErrorList* attrWidth();
    [[nodiscard]] virtual CErrorList* attrHeight();

    // The layout pass over the view's window (through the view's area).
    [[nodiscard]] virtual CErrorList* updateLayout();

    // The join for the window's sector map: a root view's init calls it once
    // its area exists. The view core overrides it to create its window's
    // empty sector map (replacing one it held); the base has no map.
    [[nodiscard]] virtual CErrorList* initSectorMap();

    // ---- Classes ------------------------------------------------------------
    // "release-child-bridged", then the thirty handlers above in their order;
    // the registrations of the classes above run it first.
    static void registerScheme(CClassInfo* info);

    // ---- Repaint ------------------------------------------------------------
    // Queues the whole view for repaint.
    void invalidate();
    // Queues a rectangle relative to the view's total rectangle; degenerate
    // ones (width or height below 0.00001) are ignored, and so is any once the
    // whole view is due and a rectangle is queued.
    void invalidateRect(const LayoutRect& rect);
    // Invalidates every descendant view, depth first.
    void invalidateChildren();
    // Hands the queued rectangles to the caller, who deletes each with
    // `delete`, and clears the whole-view flag: the window's paint.
    void takeDirtyRects(CDirtyRectList& out);

    // ---- State ---------------------------------------------------------------
    // Stores the disabled flag, ends the hover ("mouse-exit") and invalidates
    // the view and its descendants; the current value does nothing.
    [[nodiscard]] CErrorList* setDisabled(bool disabled);
    // The view or a placement ancestor is disabled.
    bool isDisabledRecursive() const;
    // Own opacities (callers clamp); the effective products follow down the
    // tree, and the view is invalidated.
    void setOpacity(double value);
    void setDrawOpacity(double value);
    // Recompute the products; a changed one goes on into the child views.
    void updateEffectiveOpacity();
    void updateEffectiveDrawOpacity();

    // ---- Parsers ---------------------------------------------------------------
    // A percentage: the text without its last character (the caller matched
    // "*%") as a decimal number ("-", digits, one "." or ","), divided by
    // 100; anything else reads as 0.
    static double parsePercent(const CString& text);
    // The border syntax: blank-separated tokens, each a prefix of L, T, R, B
    // (either case) and '*' (add), an optional '+', and a number. A token
    // without side letters sets all four; a prefix alone is ignored. A token
    // with another character logs "Invalid border syntax: '%s' (2)" with this
    // view's name and ends the parse, keeping what earlier tokens gave.
    void parseBorder(const CString& text, double& left, double& top, double& right, double& bottom, bool round,
                     bool scale) const;

    // ---- Accessors -------------------------------------------------------------
    // The view that owns the area (every area's owner is a placement view).
    static CViewBasePlacement* viewOf(const CViewArea* area)
    {
        return area ? static_cast<CViewBasePlacement*>(area->getOwner()) : nullptr;
    }
    CViewArea* getArea() const { return area; }
    CViewBasePlacement* getParentView() const { return parentView; }
    CViewBasePlacement* getRootView() const { return rootView; }
    int getZIndex() const { return zIndex; }
    bool getIsDynamic() const { return isDynamic; }
    bool getIsDecorative() const { return isDecorative; }
    bool getIsScrollable() const { return isScrollable; }
    bool getIsDisabled() const { return isDisabled; }
    bool getIsWhollyDirty() const { return isWhollyDirty; }
    const CString& getHint() const { return hint; }
    double getOpacity() const { return opacity; }
    double getEffectiveOpacity() const { return effectiveOpacity; }
    double getDrawOpacity() const { return drawOpacity; }
    double getEffectiveDrawOpacity() const { return effectiveDrawOpacity; }
    const CDirtyRectList& getDirtyRects() const { return dirtyRects; }
    int getDrawableFrame() const { return drawableFrame; }
    void setDrawableFrame(int frame) { drawableFrame = frame; }

    // Doubles that decide whether something changed are compared with 2^-52.

protected:
    // The automatic or relative stacking key of a non-root view.
    void initZIndex();
    // The text as -1, 0 or 1 by the three keywords; false when it is none.
    static bool parseAlignment(const CString& text, const char* start, const char* end, int& align);
    void deleteDirtyRects();
    // Stores an own opacity and updates its product down the tree.
    void setOwnOpacity(double value, double CViewBasePlacement::*own, double CViewBasePlacement::*effective,
                       void (CViewBasePlacement::*update)());
    // Recomputes the product of `own` over the view and its ancestors into
    // `effective`; true when it changed by more than 2^-52.
    bool refreshProduct(double CViewBasePlacement::*own, double CViewBasePlacement::*effective);
    // Runs the operation on every child that is a placement view, in order.
    void forEachChildView(void (CViewBasePlacement::*operation)());
    void invalidateWithChildren();

    // Fields, in this order.
    int32_t drawableFrame = 0;
    CDirtyRectList dirtyRects;
    double drawOpacity = 1.0;
    double effectiveDrawOpacity = 1.0;
    CString hint;
    bool isDecorative = false;
    bool isDisabled = false;
    bool isDynamic = false;
    bool isWhollyDirty = false;
    bool isScrollable = false;
    double opacity = 1.0;
    double effectiveOpacity = 1.0;
    CViewBasePlacement* parentView = nullptr;
    CViewBasePlacement* rootView = nullptr;
    CViewArea* area = nullptr;
    int32_t zIndex = 0;
};

}  // namespace zem
