/*
 * Translates a view's textual placement attributes into settings of its layout area, and keeps the
 * view's stacking key, opacities, disabled flag and repaint queue. init has to succeed first: it
 * ties the view to its parent and root and creates the area that the attribute handlers write to.
 * A handler then re-reads its attribute by name, parses it and passes the result on, mostly to a
 * setter of the area. State follows the parentView links: opacities multiply over the ancestors
 * and changes recurse into the child views, while the disabled state is looked up towards the
 * root. Repaint requests gather in the view, and its area is reported to the network, until
 * takeDirtyRects hands the rectangles over.
 */
#include "UI/View/CViewBasePlacement.h"

#include "Core/CClassInfo.h"
#include "Core/CMath.h"
#include "Core/CStringArray.h"
#include "Core/Log.h"

#include <cmath>

namespace zem {

namespace {

// The entry registered per attribute: a view whose init failed has no area
// and takes no placement; a failing handler gets this file's trace entry.
template <CErrorList* (CViewBasePlacement::*Method)()>
CErrorList* placementHandler(CObject* object)
{
    CViewBasePlacement* view = static_cast<CViewBasePlacement*>(object);
    if (!view->getArea())
        return nullptr;
    // Method points to a virtual member, so this call reaches a derived view's override even
    // though the base's method was registered.
    CErrorList* err = (view->*Method)();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

// Clamped to 0..1; a value that is not a number becomes 0.
double clampUnit(double x)
{
    // The negated test is what catches NaN, because every ordered comparison with NaN is false;
    // written as x <= 0.0 it would let NaN through to the return below.
    if (!(x > 0.0))
        return 0.0;
    return x > 1.0 ? 1.0 : x;
}

bool isPercent(const CString& text)
{
    return text.matchWildcard("*%");
}

}  // namespace

CViewBasePlacement::CViewBasePlacement() = default;

CViewBasePlacement::~CViewBasePlacement()
{
    deleteDirtyRects();
    delete area;
}

void CViewBasePlacement::deleteDirtyRects()
{
    // The list holds plain pointers, so emptying it does not free the rectangles; they are deleted
    // first, and the count is then reset so that no dangling pointer stays behind.
    for (LayoutRect* r : dirtyRects)
        delete r;
    dirtyRects.setCount(0);
}

// ---- Classes ------------------------------------------------------------------

void CViewBasePlacement::registerScheme(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addAttrHandler("alignment-h", placementHandler<&CViewBasePlacement::attrAlignmentH>);
    info->addAttrHandler("alignment-v", placementHandler<&CViewBasePlacement::attrAlignmentV>);
    info->addAttrHandler("compact-width", placementHandler<&CViewBasePlacement::attrCompactWidth>);
    info->addAttrHandler("compact-height", placementHandler<&CViewBasePlacement::attrCompactHeight>);
    info->addAttrHandler("draw-opacity", placementHandler<&CViewBasePlacement::attrDrawOpacity>);
    info->addAttrHandler("hint", placementHandler<&CViewBasePlacement::attrHint>);
    info->addAttrHandler("inline-alignment-h", placementHandler<&CViewBasePlacement::attrInlineAlignmentH>);
    info->addAttrHandler("inline-alignment-v", placementHandler<&CViewBasePlacement::attrInlineAlignmentV>);
    info->addAttrHandler("inner-border", placementHandler<&CViewBasePlacement::attrInnerBorder>);
    info->addAttrHandler("is-disabled", placementHandler<&CViewBasePlacement::attrIsDisabled>);
    info->addAttrHandler("is-hidden", placementHandler<&CViewBasePlacement::attrIsHidden>);
    info->addAttrHandler("is-inline-vertical", placementHandler<&CViewBasePlacement::attrIsInlineVertical>);
    info->addAttrHandler("is-new-inline-row", placementHandler<&CViewBasePlacement::attrIsNewInlineRow>);
    info->addAttrHandler("is-visible", placementHandler<&CViewBasePlacement::attrIsVisible>);
    info->addAttrHandler("min-ratio-x", placementHandler<&CViewBasePlacement::attrMinRatioX>);
    info->addAttrHandler("min-ratio-y", placementHandler<&CViewBasePlacement::attrMinRatioY>);
    info->addAttrHandler("min-width", placementHandler<&CViewBasePlacement::attrMinWidth>);
    info->addAttrHandler("min-height", placementHandler<&CViewBasePlacement::attrMinHeight>);
    info->addAttrHandler("offset-x", placementHandler<&CViewBasePlacement::attrOffsetX>);
    info->addAttrHandler("offset-y", placementHandler<&CViewBasePlacement::attrOffsetY>);
    info->addAttrHandler("opacity", placementHandler<&CViewBasePlacement::attrOpacity>);
    info->addAttrHandler("outer-border", placementHandler<&CViewBasePlacement::attrOuterBorder>);
    info->addAttrHandler("placement", placementHandler<&CViewBasePlacement::attrPlacement>);
    info->addAttrHandler("ratio-x", placementHandler<&CViewBasePlacement::attrRatioX>);
    info->addAttrHandler("ratio-y", placementHandler<&CViewBasePlacement::attrRatioY>);
    info->addAttrHandler("scroller-width", placementHandler<&CViewBasePlacement::attrScrollerWidth>);
    info->addAttrHandler("scroller-height", placementHandler<&CViewBasePlacement::attrScrollerHeight>);
    info->addAttrHandler("spread", placementHandler<&CViewBasePlacement::attrSpread>);
    info->addAttrHandler("width", placementHandler<&CViewBasePlacement::attrWidth>);
    info->addAttrHandler("height", placementHandler<&CViewBasePlacement::attrHeight>);
}

// ---- Initialisation -------------------------------------------------------------

CErrorList* CViewBasePlacement::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, fullName);
    isDebug = getBoolAttr("is-debug", false);
    debugName.assign(fullName);

    if (getBoolAttr("is-root-view", false)) {
        // The new area exists before the old one goes.
        CViewArea* old = area;
        area = new CViewArea(this, nullptr, false);
        // The member already points to the new area here, so area never refers to a deleted
        // object.
        delete old;
        rootView = this;
        // The null parent ends every walk up the tree: the opacity products and
        // isDisabledRecursive both stop after the root.
        parentView = nullptr;
        isDecorative = getBoolAttr("is-decorative", false);
        isDynamic = false;
        zIndex = 0;
        // The call is virtual and comes after the area is in place, so an override can rely on
        // getArea().
        if (CErrorList* err = initSectorMap())
            return ZEM_ERROR(err, fullName);
    } else {
        // A null parent and a parent that is not a placement view both give null here and end in
        // the same error.
        parentView = dynamic_cast<CViewBasePlacement*>(parent);
        if (!parentView)
            return ZEM_ERROR(nullptr, fullName,
                             "@zemstr_CViewBasePlacement_init_NoParentView Unable to locate parent view.");
        rootView = parentView->rootView;
        // A parent whose own init failed has no area, so the failure carries on down the tree. On
        // a first init this return leaves area null, which makes the registered handlers skip this
        // view.
        if (!rootView || !parentView->area)
            return ZEM_ERROR(nullptr, fullName,
                             "@zemstr_CViewBasePlacement_init_NoRootView Unable to locate root view.");
        isScrollable = getBoolAttr("is-scrollable", false);
        CViewArea* old = area;
        area = new CViewArea(this, parentView->area, isScrollable);
        delete old;

        // A non-zero level of the view's own wins over inheritance. Otherwise a positive parent
        // level grows by one per generation (parent 2, child 3, grandchild 4), -1 is passed on
        // unchanged, and with other parent levels nothing is set.
        const int unclip = getIntAttr("unclip-level", 0);
        if (unclip != 0) {
            area->setUnclipLevel(unclip);
        } else {
            const int inherited = parentView->area->getUnclipLevel();
            if (inherited > 0)
                area->setUnclipLevel(inherited + 1);
            else if (inherited == -1)
                area->setUnclipLevel(-1);
        }

        isDecorative = getBoolAttr("is-decorative", false);
        isDynamic = parentView->isDynamic;
        // A dynamic parent makes the view dynamic without "is-dynamic" being read. The force flag
        // is read last and overrides both, and since children copy the result, it also ends the
        // inheritance for the subtree below.
        if (!isDynamic)
            isDynamic = getBoolAttr("is-dynamic", false);
        if (getBoolAttr("is-force-non-dynamic", false))
            isDynamic = false;
        // Needs the final isDynamic, which selects both the parent's base attribute and the offset
        // in the key.
        initZIndex();
    }
    // Both products read parentView, so they can be computed only once the parent link is settled.
    updateEffectiveOpacity();
    updateEffectiveDrawOpacity();
    return nullptr;
}

CErrorList* CViewBasePlacement::initSectorMap()
{
    return nullptr;
}

void CViewBasePlacement::initZIndex()
{
    // The text has two forms. A number, a blank and a path place the view relative to another one:
    // with "3 X" and a key of 1002 on X the result is 1005. Without a blank, the number is an
    // adjustment added to the automatic key.
    const CString text = getStringAttrCopy("z-index", emptyString);
    // -1 marks the key as not yet fixed; when the target is not found it stays, and the automatic
    // key is worked out below.
    zIndex = -1;
    const int blank = text.find(' ');
    if (blank >= 0) {
        const CString path = text.mid(blank + 1);
        CViewBasePlacement* target = dynamic_cast<CViewBasePlacement*>(findObject(path));
        // The target's key is read once, here, so the target needs its own key by now, and a later
        // change of it does not reach this view.
        if (target)
            zIndex = target->zIndex + text.mid(0, blank).toInt(0);
        else
            logFormatted(fullName, "Z-index target not found: %s", path.narrowedCopy().text());
    }
    if (zIndex != -1)
        return;
    // 0 stands for both a missing and a zero attribute, and then the parent's own key is the base.
    int base = parentView->getIntAttr(isDynamic ? "z-index-dynamic-childs" : "z-index-static-childs", 0);
    if (base == 0)
        base = parentView->zIndex;
    // The view was linked before its init: n is its position from 1.
    const int n = parent->getChildCount();
    // With the same base, dynamic children get higher keys than static ones as long as their
    // positions differ by less than 500: a static tenth child has 1010, a dynamic first child
    // 1501.
    int z = base + n + (isDynamic ? 1500 : 1000);
    // Children of the root are spaced 100000 apart, which leaves room for the keys of their
    // descendants. A static third child under a root with key 0 and no base attribute gets 0 + 3 +
    // 1000 + 300000 = 301003, and its own first static child 301003 + 1 + 1000 = 302004.
    if (parentView == rootView)
        z += n * 100000;
    zIndex = z + text.toInt(0);
}

// ---- Placement modes and inline flow ---------------------------------------------

bool CViewBasePlacement::parseAlignment(const CString& text, const char* start, const char* end, int& align)
{
    // A text that matches none of the keywords leaves align untouched, so callers have to check
    // the result before using it.
    if (text == start)
        align = -1;
    else if (text == "center")
        align = 0;
    else if (text == end)
        align = 1;
    else
        return false;
    return true;
}

CErrorList* CViewBasePlacement::attrPlacement()
{
    // A root view has no parent to be placed in, so its attribute is ignored, even an invalid one.
    if (!parentView)
        return nullptr;
    // The order is the numbering: index plus one is the mode given to the area, so "inline" is 1,
    // "match" 9 and "scroller-p" 12. A new or moved name has to agree with the placement
    // constants, and the loop bound below with the number of names.
    static const char* const names[] = {"inline",  "full",           "top",   "bottom",     "left",       "right",
                                        "overlay", "window-overlay", "match", "scroller-h", "scroller-v", "scroller-p"};
    const CString text = getStringAttrCopy("placement", "inline");
    for (int i = 0; i < 12; ++i) {
        if (text != names[i])
            continue;
        const int mode = i + 1;
        if (mode == placementMatch) {
            const CString path = getStringAttrCopy("placement-match", emptyString);
            CViewBasePlacement* matched = dynamic_cast<CViewBasePlacement*>(findObject(path));
            // The partner is looked up before anything is written, so a bad path returns the error
            // with the previous placement and match area still set.
            if (!matched)
                return ZEM_ERROR(nullptr, fullName,
                                 "@zemstr_CViewBasePlacement_attrPlacement_InvalidMatch Invalid match '%1'.", path);
            area->setMatchArea(matched->area);
        }
        area->setPlacement(mode);
        return nullptr;
    }
    return ZEM_ERROR(nullptr, fullName,
                     "@zemstr_CViewBasePlacement_attrPlacement_InvalidPlacement Invalid placement '%1'.", text);
}

CErrorList* CViewBasePlacement::attrInlineAlignmentH()
{
    const CString text = getStringAttrCopy("inline-alignment-h", "center");
    int align = 0;
    if (!parseAlignment(text, "left", "right", align))
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CViewBasePlacement_attrInlineAlignmentH_InvalidAlignment Invalid inline-alignment-h "
                         "'%1'.",
                         text);
    area->setInlineAlignH(align);
    return nullptr;
}

CErrorList* CViewBasePlacement::attrInlineAlignmentV()
{
    const CString text = getStringAttrCopy("inline-alignment-v", "center");
    int align = 0;
    if (!parseAlignment(text, "top", "bottom", align))
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CViewBasePlacement_attrInlineAlignmentV_InvalidAlignment Invalid inline-alignment-v "
                         "'%1'.",
                         text);
    area->setInlineAlignV(align);
    return nullptr;
}

CErrorList* CViewBasePlacement::attrIsInlineVertical()
{
    area->setInlineVertical(getBoolAttr("is-inline-vertical", false));
    return nullptr;
}

CErrorList* CViewBasePlacement::attrIsNewInlineRow()
{
    area->setNewInlineRow(getBoolAttr("is-new-inline-row", false));
    return nullptr;
}

// ---- Visibility, disabled state, opacity ---------------------------------------

CErrorList* CViewBasePlacement::attrIsHidden()
{
    const bool hidden = getBoolAttr("is-hidden", false);
    // Visibility is stored the other way round, so equality with its negation means nothing
    // changed, and a layout pass is saved.
    if (hidden == !area->getIsVisible())
        return nullptr;
    area->setVisible(!hidden);
    if (CErrorList* err = updateLayout())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CViewBasePlacement::attrIsVisible()
{
    const bool visible = getBoolAttr("is-visible", false);
    // Visibility has one source, "is-hidden"; this attribute only writes the inverse there, and
    // the area itself is changed by attrIsHidden.
    if (CErrorList* err = setIntAttr("is-hidden", visible ? 0 : 1, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CViewBasePlacement::attrIsDisabled()
{
    if (CErrorList* err = setDisabled(getBoolAttr("is-disabled", false)))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CViewBasePlacement::setDisabled(bool disabled)
{
    if (disabled == isDisabled)
        return nullptr;
    // The flag is set before "mouse-exit" runs, so code called from there already sees the new
    // state. If that call fails, the flag keeps its new value and the repaint below is not
    // requested.
    isDisabled = disabled;
    if (CErrorList* err = callMethod("mouse-exit"))
        return ZEM_ERROR(err, fullName);
    invalidate();
    // Descendants count as disabled through isDisabledRecursive without their own flag changing,
    // so they need a repaint too.
    invalidateChildren();
    return nullptr;
}

bool CViewBasePlacement::isDisabledRecursive() const
{
    for (const CViewBasePlacement* v = this; v; v = v->parentView) {
        if (v->isDisabled)
            return true;
    }
    return false;
}

CErrorList* CViewBasePlacement::attrOpacity()
{
    const CString text = getStringAttrCopy("opacity", "1.0");
    // "50%" and "0.5" both give 0.5, while a plain "50" is read as fifty and clamped to 1.
    const double value = isPercent(text) ? parsePercent(text) : text.toDouble(0.0);
    setOpacity(clampUnit(value));
    return nullptr;
}

CErrorList* CViewBasePlacement::attrDrawOpacity()
{
    setDrawOpacity(clampUnit(getDoubleAttr("draw-opacity", 1.0)));
    return nullptr;
}

void CViewBasePlacement::setOpacity(double value)
{
    // The member pointers let both kinds of opacity share one implementation; own value, product
    // and update method must belong to the same kind, or the recursion would refresh the wrong
    // product.
    setOwnOpacity(value, &CViewBasePlacement::opacity, &CViewBasePlacement::effectiveOpacity,
                  &CViewBasePlacement::updateEffectiveOpacity);
}

void CViewBasePlacement::setDrawOpacity(double value)
{
    setOwnOpacity(value, &CViewBasePlacement::drawOpacity, &CViewBasePlacement::effectiveDrawOpacity,
                  &CViewBasePlacement::updateEffectiveDrawOpacity);
}

void CViewBasePlacement::updateEffectiveOpacity()
{
    // The recursion stops where the product did not change, since the products below contain this
    // one as a factor and so have not changed through it either.
    if (refreshProduct(&CViewBasePlacement::opacity, &CViewBasePlacement::effectiveOpacity))
        forEachChildView(&CViewBasePlacement::updateEffectiveOpacity);
}

void CViewBasePlacement::updateEffectiveDrawOpacity()
{
    if (refreshProduct(&CViewBasePlacement::drawOpacity, &CViewBasePlacement::effectiveDrawOpacity))
        forEachChildView(&CViewBasePlacement::updateEffectiveDrawOpacity);
}

// The view is invalidated also when only its own value changed; the child
// views whose product changed are not.
void CViewBasePlacement::setOwnOpacity(double value, double CViewBasePlacement::*own,
                                       double CViewBasePlacement::*effective, void (CViewBasePlacement::*update)())
{
    if (std::fabs(value - this->*own) <= kDoubleEpsilon)
        return;
    this->*own = value;
    // The own value can change without the product: under a parent with opacity 0, going from 0.5
    // to 1 leaves the product at 0, and the children are not visited.
    if (refreshProduct(own, effective))
        forEachChildView(update);
    invalidate();
}

bool CViewBasePlacement::refreshProduct(double CViewBasePlacement::*own, double CViewBasePlacement::*effective)
{
    // The product is built from the own values of all ancestors and not from the parent's stored
    // product, so it does not depend on whether the parent was refreshed first. Own 0.5 under a
    // parent of 0.8 and a root of 1 gives 0.4.
    double product = this->*own;
    for (const CViewBasePlacement* v = parentView; v; v = v->parentView)
        product *= v->*own;
    const double old = this->*effective;
    this->*effective = product;
    // Written as a negation so that a NaN product counts as changed and is passed on to the
    // children.
    return !(std::fabs(product - old) <= kDoubleEpsilon);
}

void CViewBasePlacement::forEachChildView(void (CViewBasePlacement::*operation)())
{
    for (int i = 0; i < getChildCount(); ++i) {
        // Children that are not placement views are passed over, and so is whatever lies below
        // them.
        if (CViewBasePlacement* child = dynamic_cast<CViewBasePlacement*>(getChild(i)))
            (child->*operation)();
    }
}

CErrorList* CViewBasePlacement::attrHint()
{
    hint = getStringAttrCopy("hint", emptyString);
    return nullptr;
}

// ---- Repaint ----------------------------------------------------------------------

void CViewBasePlacement::invalidate()
{
    drawableFrame = 0;
    isWhollyDirty = true;
    // Without an area there is no network to report to; the flag above is set all the same.
    if (area)
        area->getNetwork()->addDirtyArea(area);
}

void CViewBasePlacement::invalidateRect(const LayoutRect& rect)
{
    if (rect.isEmpty() || !area)
        return;
    if (dirtyRects.getCount() > 0 && isWhollyDirty)
        return;
    drawableFrame = 0;
    const LayoutRect& total = area->getTotalRect();
    LayoutRect* queued = new LayoutRect;
    // The position is fixed with the total rectangle as it is now: for a view at (100, 40), a
    // rectangle at (5, 5) is queued at (105, 45). A later move of the view does not shift it.
    queued->x = rect.x + total.x;
    queued->y = rect.y + total.y;
    queued->width = rect.width;
    queued->height = rect.height;
    dirtyRects.append(queued);
    area->getNetwork()->addDirtyArea(area);
}

void CViewBasePlacement::invalidateChildren()
{
    forEachChildView(&CViewBasePlacement::invalidateWithChildren);
}

void CViewBasePlacement::invalidateWithChildren()
{
    // Together with invalidateChildren this forms the recursion down the tree, which ends at views
    // without child views.
    invalidate();
    invalidateChildren();
}

void CViewBasePlacement::takeDirtyRects(CDirtyRectList& out)
{
    for (LayoutRect* r : dirtyRects)
        out.append(r);
    // Only the count is reset, because the caller now owns the rectangles; deleteDirtyRects here
    // would leave the caller with dangling pointers.
    dirtyRects.setCount(0);
    isWhollyDirty = false;
}

CErrorList* CViewBasePlacement::updateLayout()
{
    if (!area)
        return nullptr;
    if (CErrorList* err = area->updateLayout())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// ---- Sizes ------------------------------------------------------------------------

double CViewBasePlacement::parsePercent(const CString& text)
{
    // The last character is cut off without being looked at, so callers test with isPercent first:
    // "37.5%" becomes "37.5" and then 0.375.
    return text.mid(0, text.getLength() - 1).toDouble(0.0) / 100.0;
}

// Depends on the placement that attrPlacement stored in the area, so that handler has to have run
// for a "match" view to be recognised.
CErrorList* CViewBasePlacement::attrWidth()
{
    // A "match" view takes the matched view's size.
    if (area->getPlacement() == placementMatch)
        return nullptr;
    // Keywords are tried first, then a percentage, and the rest is read as a number. "full" is the
    // same as "100%". Only the plain number is multiplied by uiScale, so "120" at a scale of 1.5
    // becomes 180, while a percentage stays a fraction.
    const CString text = getStringAttrCopy("width", "compact");
    if (text == "full")
        area->setWidthFull(1.0);
    else if (text == "balanced")
        area->setWidthBalanced();
    else if (text == "compact")
        area->setWidthCompact();
    else if (isPercent(text))
        area->setWidthFull(parsePercent(text));
    else
        area->setWidthValue(text.toDouble(0.0) * uiScale);
    return nullptr;
}

CErrorList* CViewBasePlacement::attrHeight()
{
    if (area->getPlacement() == placementMatch)
        return nullptr;
    const CString text = getStringAttrCopy("height", "compact");
    if (text == "full")
        area->setHeightFull(1.0);
    else if (text == "balanced")
        area->setHeightBalanced();
    else if (text == "compact")
        area->setHeightCompact();
    else if (isPercent(text))
        area->setHeightFull(parsePercent(text));
    else
        area->setHeightValue(text.toDouble(0.0) * uiScale);
    return nullptr;
}

CErrorList* CViewBasePlacement::attrMinWidth()
{
    // "full" is not a keyword for the minimum; "100%" expresses it. Unlike the width, the minimum
    // is also written when the placement is "match".
    const CString text = getStringAttrCopy("min-width", emptyString);
    if (text == "balanced")
        area->setMinWidthBalanced();
    else if (text == "compact")
        area->setMinWidthCompact();
    else if (isPercent(text))
        area->setMinWidthFull(parsePercent(text));
    else
        area->setMinWidthValue(text.toDouble(0.0) * uiScale);
    return nullptr;
}

CErrorList* CViewBasePlacement::attrMinHeight()
{
    const CString text = getStringAttrCopy("min-height", emptyString);
    if (text == "balanced")
        area->setMinHeightBalanced();
    else if (text == "compact")
        area->setMinHeightCompact();
    else if (isPercent(text))
        area->setMinHeightFull(parsePercent(text));
    else
        area->setMinHeightValue(text.toDouble(0.0) * uiScale);
    return nullptr;
}

CErrorList* CViewBasePlacement::attrCompactWidth()
{
    const CString text = getStringAttrCopy("compact-width", emptyString);
    // "auto" writes nothing, so the area keeps the compact width it already has.
    if (text != "auto")
        area->setCompactWidth(text.toDouble(0.0) * uiScale);
    return nullptr;
}

CErrorList* CViewBasePlacement::attrCompactHeight()
{
    const CString text = getStringAttrCopy("compact-height", emptyString);
    if (text != "auto")
        area->setCompactHeight(text.toDouble(0.0) * uiScale);
    return nullptr;
}

// ---- Borders and spread --------------------------------------------------------------

void CViewBasePlacement::parseBorder(const CString& text, double& left, double& top, double& right, double& bottom,
                                     bool round, bool scale) const
{
    // Sides that no token names end as 0, and the outputs are defined even when the parse stops
    // early.
    left = top = right = bottom = 0.0;
    CStringArray tokens;
    text.split(tokens, ' ', true);
    // Tokens apply from left to right, and a later one replaces what an earlier one set unless it
    // has '*'. At scale 1, "4 L*2 TB0" sets all sides to 4, raises left to 6 and sets top and
    // bottom to 0, leaving right at 4.
    for (int t = 0; t < tokens.getCount(); ++t) {
        const CString& token = tokens.get(t);
        bool add = false, l = false, tp = false, r = false, b = false;
        int i = 0;
        for (; i < token.getLength(); ++i) {
            const unsigned c = token.charAt(i);
            if (c == '*')
                add = true;
            else if (c == 'L' || c == 'l')
                l = true;
            else if (c == 'T' || c == 't')
                tp = true;
            else if (c == 'R' || c == 'r')
                r = true;
            else if (c == 'B' || c == 'b')
                b = true;
            else
                break;
        }
        if (i == token.getLength())
            continue;
        // The sign is skipped because the character check below does not accept '+'; "*+3" thus
        // adds 3 to all four sides.
        if (token.charAt(i) == '+')
            ++i;
        const CString number = token.mid(i);
        // Letters after the number are caught here as well: "4px" has no prefix, and the check
        // stops at 'p'.
        for (int k = 0; k < number.getLength(); ++k) {
            const unsigned c = number.charAt(k);
            if (c != '-' && c != '.' && !(c >= '0' && c <= '9')) {
                logFormatted(fullName, "Invalid border syntax: '%s' (2)", text.narrowedCopy().text());
                return;
            }
        }
        double value = number.toDouble(0.0);
        if (!l && !tp && !r && !b)
            l = tp = r = b = true;
        // Scaling has to come before rounding to end on a whole number: 3 at a scale of 1.25 is
        // 3.75 and rounds to 4, whereas rounding first would leave 3.75. Each token is rounded by
        // itself before it is added, so "1 *1" at that scale gives 1 + 1 = 2, not a rounded 2.5.
        if (scale)
            value *= uiScale;
        if (round)
            value = roundHalfAway(value);
        if (l)
            left = add ? left + value : value;
        if (tp)
            top = add ? top + value : value;
        if (r)
            right = add ? right + value : value;
        if (b)
            bottom = add ? bottom + value : value;
    }
}

CErrorList* CViewBasePlacement::attrOuterBorder()
{
    double left, top, right, bottom;
    parseBorder(getStringAttrCopy("outer-border", "0"), left, top, right, bottom, true, true);
    area->setOuterBorderRight(right);
    area->setOuterBorderBottom(bottom);
    area->setOuterBorderLeft(left);
    area->setOuterBorderTop(top);
    return nullptr;
}

// A side that shrinks is set before its opposite, so that the sizes reading
// both never see the sum of the old and the new growth.
CErrorList* CViewBasePlacement::attrInnerBorder()
{
    // The old values have to be read before the first setter overwrites them.
    const double oldRight = area->getCellValue(cellInnerRight);
    const double oldBottom = area->getCellValue(cellInnerBottom);
    double left, top, right, bottom;
    parseBorder(getStringAttrCopy("inner-border", "0"), left, top, right, bottom, true, true);
    // Going from left 4 and right 10 to left 12 and right 2, setting right first gives sums of 6
    // and then 14, while left first would pass through 22. Testing one side is enough: when both
    // sides grow or both shrink, neither order exceeds the larger of the old and new sums.
    if (oldRight - right > kDoubleEpsilon) {
        area->setInnerBorderRight(right);
        area->setInnerBorderLeft(left);
    } else {
        area->setInnerBorderLeft(left);
        area->setInnerBorderRight(right);
    }
    if (oldBottom - bottom > kDoubleEpsilon) {
        area->setInnerBorderBottom(bottom);
        area->setInnerBorderTop(top);
    } else {
        area->setInnerBorderTop(top);
        area->setInnerBorderBottom(bottom);
    }
    return nullptr;
}

CErrorList* CViewBasePlacement::attrSpread()
{
    double left, top, right, bottom;
    // Spread is scaled but not rounded, so fractions survive: "1.5" at scale 1 stays 1.5, where
    // the border handlers store a whole number.
    parseBorder(getStringAttrCopy("spread", "0"), left, top, right, bottom, false, true);
    area->setSpreadLeft(left);
    area->setSpreadRight(right);
    area->setSpreadTop(top);
    area->setSpreadBottom(bottom);
    return nullptr;
}

// ---- Ratios, offsets, alignment and scroller sizes ------------------------------------

CErrorList* CViewBasePlacement::attrRatioX()
{
    // Ratios are passed on as plain factors, without uiScale.
    area->setRatioX(getDoubleAttr("ratio-x", 1.0));
    return nullptr;
}

CErrorList* CViewBasePlacement::attrRatioY()
{
    area->setRatioY(getDoubleAttr("ratio-y", 1.0));
    return nullptr;
}

CErrorList* CViewBasePlacement::attrMinRatioX()
{
    area->setMinRatioX(getDoubleAttr("min-ratio-x", 0.0001));
    return nullptr;
}

CErrorList* CViewBasePlacement::attrMinRatioY()
{
    area->setMinRatioY(getDoubleAttr("min-ratio-y", 0.0001));
    return nullptr;
}

CErrorList* CViewBasePlacement::attrOffsetX()
{
    // The offset reaches the area exactly as read; unlike plain-number sizes it is not multiplied
    // by uiScale.
    area->setOffsetX(getDoubleAttr("offset-x", 0.0));
    return nullptr;
}

CErrorList* CViewBasePlacement::attrOffsetY()
{
    area->setOffsetY(getDoubleAttr("offset-y", 0.0));
    return nullptr;
}

CErrorList* CViewBasePlacement::attrScrollerWidth()
{
    // Scaled like a plain-number width: 10 at a scale of 1.5 gives 15.
    area->setScrollerWidth(getDoubleAttr("scroller-width", 0.0) * uiScale);
    return nullptr;
}

CErrorList* CViewBasePlacement::attrScrollerHeight()
{
    area->setScrollerHeight(getDoubleAttr("scroller-height", 0.0) * uiScale);
    return nullptr;
}

CErrorList* CViewBasePlacement::attrAlignmentH()
{
    const CString text = getStringAttrCopy("alignment-h", "center");
    int align = 0;
    // An unknown keyword returns before the setter, so the area keeps its previous alignment.
    if (!parseAlignment(text, "left", "right", align))
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CViewBasePlacement_attrAlignmentH_InvalidAlignmentH Invalid alignment-h '%1'.", text);
    area->setAlignmentH(align);
    return nullptr;
}

CErrorList* CViewBasePlacement::attrAlignmentV()
{
    const CString text = getStringAttrCopy("alignment-v", "center");
    int align = 0;
    // The vertical keywords map to the same numbers as the horizontal ones: "top" is -1, "center"
    // 0 and "bottom" 1.
    if (!parseAlignment(text, "top", "bottom", align))
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CViewBasePlacement_attrAlignmentV_InvalidAlignmentV Invalid alignment-v '%1'.", text);
    area->setAlignmentV(align);
    return nullptr;
}

}  // namespace zem
