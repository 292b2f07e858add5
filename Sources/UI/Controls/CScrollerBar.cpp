/*
 * Keeps a scroll bar and the view it scrolls in step. The visible range is held as offset and
 * ratio, fractions of the whole content, while thumbPos and thumbSize hold the drawn thumb, which
 * is larger than the range when the range falls below the minimum thumb size. Mouse input and the
 * scroll methods end in setOffset or setRatio, which clamp, write to the view and its parameters,
 * lay the pieces out and repaint. In the other direction syncFromScrolledView reads the view
 * without writing back. Both setters do nothing until a scrolled view is bound, which
 * handleViewAreaUpdate does.
 */
#include "UI/Controls/CScrollerBar.h"

#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "Core/CMath.h"
#include "Core/CTimer.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CUIParam.h"
#include "UI/Resources/CViewDrawData.h"
#include "UI/Text/CTextView.h"
#include "UI/Window/CWindow.h"

#include <cmath>
#include <initializer_list>

using namespace zem;

namespace {

// Mouse buttons as a move names the held one.
constexpr int kButtonLeft = 76;
constexpr int kButtonRight = 82;

// The member is a template argument, so each registration gets a plain function of its own. The
// cast has no check: these handlers may only be registered for objects that are a CScrollerBar.
template <CErrorList* (CScrollerBar::*Method)(CEventParams*)>
CErrorList* barHandler(CObject* object, CEventParams* params)
{
    CErrorList* err = (static_cast<CScrollerBar*>(object)->*Method)(params);
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

template <CErrorList* (CScrollerBar::*Method)()>
CErrorList* barHandlerNoParams(CObject* object)
{
    CErrorList* err = (static_cast<CScrollerBar*>(object)->*Method)();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

}  // namespace

void CScrollerBar::registerScheme(CClassInfo* info)
{
    CView::registerScheme(info);
    info->addMethodHandler("change-ratio-by", barHandler<&CScrollerBar::onChangeRatioBy>);
    info->addMethodHandler("scroll", barHandler<&CScrollerBar::onScroll>);
    info->addMethodHandler("scroll-by", barHandler<&CScrollerBar::onScrollBy>);
    info->addMethodHandler("scroll-start", barHandler<&CScrollerBar::onScrollStart>);
    info->addMethodHandlerNoParams("scroll-stop", barHandlerNoParams<&CScrollerBar::onScrollStop>);
    info->addMethodHandlerNoParams("scroll-timer", barHandlerNoParams<&CScrollerBar::onScrollTimer>);
    info->addMethodHandlerNoParams("switch-snapshot", barHandlerNoParams<&CScrollerBar::onSwitchSnapshot>);
    info->addMethodHandlerNoParams("update-scroller", barHandlerNoParams<&CScrollerBar::onUpdateScroller>);
}

// ---- Life -----------------------------------------------------------------------

CErrorList* CScrollerBar::init()
{
    if (CErrorList* err = CView::init())
        return ZEM_ERROR(err, fullName);
    // A missing parameter leaves the bar working; it is only not mirrored.
    disableOnMissing = false;
    // The ids fixed here are the ones slotParam is asked for everywhere else: 0 carries the
    // offset, 1 the ratio.
    registerUIParam(0, ".ui-param-offset");
    registerUIParam(1, ".ui-param-ratio");
    snapshotIndex = 0;
    isResizeable = getBoolAttr("is-resizeable", false);
    isShowRealRange = getBoolAttr("is-show-real-range", false);
    isSnapshotsEnabled = getBoolAttr("is-snapshots-enabled", false);
    isVertical = getBoolAttr("is-vertical", false);
    creationTime = interfaceNow();
    // The slots must exist before syncFromScrolledView runs below, because that ends in
    // layoutPieces, which writes a rectangle to each of them.
    for (int32_t& slot : partSlots)
        slot = addAreaSlot();
    if (isShowRealRange)
        realRangeSlot = addAreaSlot();
    CAttrMap timerAttrs;
    timerAttrs.findOrInsert(CString("fps")).setDouble(getDoubleAttr("scroll-fps", 0.0));
    CTimer* timer = nullptr;
    // The timer only supplies ticks; nothing listens to it until onScrollStart, and onScrollStop
    // ends that again.
    if (CErrorList* err = createChild(timer, "core:timer", "scroll-timer", false, &timerAttrs, nullptr))
        return ZEM_ERROR(err, fullName);
    scrollTimer = timer;
    if (drawData) {
        drawData->setSlotNameAt(0, emptyString);
        drawData->setSlotNameAt(1, CString("Edge"));
    }
    if (CErrorList* err = syncFromScrolledView())
        return ZEM_ERROR(err, fullName);
    // A resizeable bar is shown once here and stays so: setRatio shows or hides the parent by the
    // ratio only for bars that are not resizeable.
    if (isResizeable)
        if (CErrorList* err = showParent(true, true))
            return ZEM_ERROR(err, fullName);
    // The parent names the scrolled view, so the path is expanded relative to the parent, not to
    // the bar. The event leads to onUpdateScroller through the method registered under the same
    // name.
    if (CObject* parent = getParent()) {
        const CString path = parent->expandPath(parent->getStringAttr("scrolled-view"));
        listenObject(path, CString("update-scroller"), CString("update-scroller"));
    }
    return nullptr;
}

CErrorList* CScrollerBar::handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip)
{
    if (CErrorList* err = CView::handleViewAreaUpdate(total, clip))
        return ZEM_ERROR(err, fullName);
    // The search is repeated on each area update until a view is found, and then never again.
    if (!scrolledView) {
        CObject* parent = getParent();
        if (!parent)
            return nullptr;
        CView* found = nullptr;
        if (CErrorList* err = parent->findObjectByAttr<CView>(found, "scrolled-view", true))
            return ZEM_ERROR(err, fullName);
        scrolledView = found;
        // With both parameters present their values win over the view's at first binding: a record
        // with count 0 sends them through updateRegisteredUIParam into the view and back into the
        // bar.
        if (slotParam(0) && slotParam(1)) {
            CUIParamUpdateRecord record;
            record.count = 0;
            record.param = slotParam(0);
            if (CErrorList* err = updateRegisteredUIParam(record))
                return ZEM_ERROR(err, fullName);
        }
    }
    // The piece rectangles are in pixels of the bar, so they have to follow every change of its
    // area.
    layoutPieces();
    return nullptr;
}

// ---- The model --------------------------------------------------------------------

double CScrollerBar::getBarLength() const
{
    return isVertical ? totalRect.height : totalRect.width;
}

// The smallest thumb as a fraction of the bar, never above 1. Callers compare it directly with
// ratio and thumbSize.
double CScrollerBar::getMinThumbSize() const
{
    const double len = getBarLength();
    // A bar shorter than the minimum thumb: the thumb is the whole bar.
    if (len <= kMinThumbPixels)
        return 1.0;
    return kMinThumbPixels / len;
}

// The lower bound setRatio clamps to; without a view or an area there is no bound but 0.
double CScrollerBar::getMinRatio() const
{
    CViewArea* a = scrolledView ? scrolledView->getArea() : nullptr;
    if (!a)
        return 0.0;
    return isVertical ? a->getMinRatioY() : a->getMinRatioX();
}

// Gives offset 0 and ratio 1, the whole content visible, whenever the view, its area or the ratio
// cell is not there to be read.
void CScrollerBar::readScrolledView(double& viewOffset, double& viewRatio) const
{
    viewOffset = 0.0;
    viewRatio = 1.0;
    CViewArea* a = scrolledView ? scrolledView->getArea() : nullptr;
    if (!a || !a->hasCell(isVertical ? cellRatioY : cellRatioX))
        return;
    const double r = a->getCellValue(isVertical ? cellRatioY : cellRatioX);
    // Not laid out yet: the cells are still empty.
    if (!(r > 0.0))
        return;
    viewOffset = a->getCellValue(isVertical ? cellOffsetY : cellOffsetX);
    viewRatio = r;
}

// Picks the attribute of the bar's axis. The caller must have checked scrolledView, as it is used
// here without a test.
CErrorList* CScrollerBar::writeScrolledView(const char* horizontal, const char* vertical, double value)
{
    if (CErrorList* err = scrolledView->setDoubleAttr(CString(isVertical ? vertical : horizontal), value, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Gives null unless the registration as a whole is active, so one missing parameter switches off
// the exchange for both.
CUIParam* CScrollerBar::slotParam(int32_t id) const
{
    if (!registered || !allActive)
        return nullptr;
    auto slot = registeredSlots.find(id);
    return slot ? slot.value().param : nullptr;
}

void CScrollerBar::invalidateWithView()
{
    invalidate();
    if (scrolledView)
        scrolledView->invalidate();
}

// Moves the visible range. writeToView is false when the value came from the view; moveThumb is
// false when setRatio calls, since it works out the thumb itself.
CErrorList* CScrollerBar::setOffset(double value, bool writeToView, bool moveThumb)
{
    if (!scrolledView)
        return nullptr;
    const double limit = 1.0 - ratio;
    // The range has to stay inside the content. With ratio 0.25 the limit is 0.75, so a request
    // for 0.9 from offset 0.6 gives next = 0.75 and d = 0.15. At ratio 1 the only offset left is
    // 0.
    const double next = value < 0.0 ? 0.0 : (value < limit ? value : limit);
    const double d = next - offset;
    // Ends the call before anything is written or repainted, for instance when a held scroll has
    // already reached the end.
    if (!(std::fabs(d) > kDoubleEpsilon))
        return nullptr;
    offset = next;
    if (moveThumb) {
        if (thumbSize <= ratio) {
            thumbPos += d;
        } else {
            // An enlarged thumb follows at half speed, but never lets the
            // real range out.
            const double p = thumbPos + d / 2.0;
            // Example for moving forward: ratio 0.1, thumbSize 0.2, thumbPos 0.3, offset going
            // from 0.35 to 0.55. Half speed gives p = 0.4 and a thumb end of 0.6, short of the
            // range's end at 0.65, so thumbPos becomes 0.45.
            if (d < 0.0 && p > next)
                thumbPos = next;
            else if (d > 0.0 && p + thumbSize < next + ratio)
                thumbPos = next + ratio - thumbSize;
            else
                thumbPos = p;
        }
        const double maxPos = 1.0 - thumbSize;
        thumbPos = thumbPos < 0.0 ? 0.0 : (thumbPos > maxPos ? maxPos : thumbPos);
    }
    if (writeToView) {
        if (CErrorList* err = writeScrolledView("offset-x", "offset-y", offset))
            return ZEM_ERROR(err, fullName);
        if (CUIParam* param = slotParam(0))
            param->setNormalizedValue(0, offset, 0.0, 0.0, 0.0, -1);
    }
    layoutPieces();
    invalidateWithView();
    return nullptr;
}

// The mode says which point stays fixed: below 0 the start of the range (end grip), 0 its centre
// (wheel, zoom, sync), above 0 its end (start grip). The thumb takes the range's place and size
// when that is large enough, and otherwise keeps the minimum size around it.
CErrorList* CScrollerBar::setRatio(double value, int32_t mode, bool writeToView)
{
    // A bar without length has no usable minimum thumb size, so the ratio is left alone until
    // there is one.
    if (!scrolledView || getBarLength() < 0.1)
        return nullptr;
    const double minSize = getMinThumbSize();
    const double minRatio = getMinRatio();
    double r = value < minRatio ? minRatio : (value > 1.0 ? 1.0 : value);
    // Not a number stays where it was.
    if (r != r)
        return nullptr;
    const double old = ratio;
    double d = r - old;
    if (!(std::fabs(d) > kDoubleEpsilon))
        return nullptr;
    if (mode < 0) {
        // The start is fixed, so the range can only grow up to the end of the content: at offset
        // 0.7 a ratio of 0.5 is cut to 0.3.
        if (r > 1.0 - offset)
            r = 1.0 - offset;
        const bool grew = r > old;
        ratio = r;
        if (r > minSize) {
            thumbSize = r;
            thumbPos = offset;
        } else {
            // The thumb stays where it is at minimum size, and is pushed forward only when a
            // growing range would stick out at its end.
            thumbSize = minSize;
            if (grew && thumbPos < offset + r - minSize)
                thumbPos = offset + r - minSize;
        }
    } else if (mode == 0) {
        // The new ratio must be stored before setOffset is called, because setOffset clamps with
        // it.
        ratio = r;
        // Half of the change goes to each side. From offset 0.4 and ratio 0.2 to ratio 0.3, d is
        // 0.1 and the target 0.35, so the centre stays at 0.5. Near the end of the content the
        // range is set against the end instead.
        const double target = offset <= 1.01 - r ? offset - d / 2.0 : 1.0 - r;
        if (CErrorList* err = setOffset(target, writeToView, false))
            return ZEM_ERROR(err, fullName);
        if (minSize <= ratio) {
            thumbSize = ratio;
            thumbPos = offset;
        } else {
            thumbSize = minSize;
            double p = offset + (ratio - minSize) / 2.0;
            const double maxPos = 1.0 - minSize;
            thumbPos = p < 0.0 ? 0.0 : (p > maxPos ? maxPos : p);
        }
    } else {
        // The end is fixed, so growth is limited by the room before the start. Offset 0.1 and
        // ratio 0.3 with a request for 0.5 give d = 0.2, cut to 0.1: ratio 0.4, offset 0, end
        // still 0.4.
        if (offset - d < 0.0)
            d = offset;
        r = old + d;
        const double oldPos = thumbPos, oldSize = thumbSize;
        double newSize, newPos;
        if (r > minSize) {
            newSize = r;
            newPos = 1.0 - r < offset - d ? 1.0 - r : offset - d;
        } else {
            // Below the minimum the thumb's own end is kept, except when a growing range reaches
            // neither its start nor its end. The offset compared here is the one before the move,
            // so this has to be worked out ahead of setOffset.
            newSize = minSize;
            if (r <= old || oldPos <= offset || oldPos + oldSize <= r + offset)
                newPos = oldPos + oldSize - minSize;
            else
                newPos = offset;
        }
        ratio = r;
        if (CErrorList* err = setOffset(offset - d, writeToView, false))
            return ZEM_ERROR(err, fullName);
        thumbSize = newSize;
        thumbPos = newPos;
    }
    if (writeToView) {
        if (CErrorList* err = writeScrolledView("ratio-x", "ratio-y", ratio))
            return ZEM_ERROR(err, fullName);
        if (CUIParam* param = slotParam(1))
            param->setNormalizedValue(0, ratio, 0.0, 0.0, 0.0, -1);
    }
    // A bar with nothing to scroll hides its parent. Shortly after creation the state is set
    // immediately. This point is reached only after a real change of the ratio.
    if (!isResizeable)
        if (CErrorList* err = showParent(std::fabs(ratio - 1.0) > kDoubleEpsilon, interfaceNow() - creationTime < 1.0))
            return ZEM_ERROR(err, fullName);
    // Needed even though setOffset may have laid out already: at that time thumbPos and thumbSize
    // were still the old ones.
    layoutPieces();
    invalidateWithView();
    return nullptr;
}

// Takes the view's range over. Both setters are called with writeToView false, so reading the view
// never writes to it or to the parameters.
CErrorList* CScrollerBar::syncFromScrolledView()
{
    if (!scrolledView)
        return nullptr;
    double viewOffset, viewRatio;
    readScrolledView(viewOffset, viewRatio);
    // The offset is set on both sides of the ratio. With an old ratio of 0.8 and a view at offset
    // 0.7, ratio 0.2, this call stops at 0.2, the ratio change recentres to 0.5, and the last call
    // reaches 0.7.
    if (CErrorList* err = setOffset(viewOffset, false, true))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = setRatio(viewRatio, 0, false))
        return ZEM_ERROR(err, fullName);
    // The first call may have been clamped by the old ratio.
    if (CErrorList* err = setOffset(viewOffset, false, true))
        return ZEM_ERROR(err, fullName);
    layoutPieces();
    return nullptr;
}

CErrorList* CScrollerBar::showParent(bool shown, bool immediately)
{
    // The wish is recorded before the parent view is tested, so it is kept even when there is no
    // view to set the state on yet.
    parentShown = shown ? 1 : 0;
    parentShownImmediately = immediately;
    if (!viewParent)
        return nullptr;
    const CString state("shown");
    CErrorList* err = shown ? viewParent->setStates(state, immediately) : viewParent->unsetStates(state, immediately);
    if (err)
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Turns the thumb's fractions into pixels, once for the area slots that are painted and once for
// hitRects, which the mouse methods test. It must run after every change of offset, ratio, thumb
// or bar size, or the drawing and the hit test fall behind the model.
void CScrollerBar::layoutPieces()
{
    const double len = getBarLength();
    if (len < 0.1)
        return;
    const double w = totalRect.width, h = totalRect.height;
    double e1w, e1, e2w, e2, g3w = 0.0, g3 = 0.0, g4w = 0.0, g4 = 0.0;
    getImageSize(pieceEndCap, true, e1w, e1);
    getImageSize(pieceStartCap, true, e2w, e2);
    if (!isVertical) {
        e1 = e1w;
        e2 = e2w;
    }
    if (isResizeable) {
        getImageSize(pieceEndGrip, true, g3w, g3);
        getImageSize(pieceStartGrip, true, g4w, g4);
        if (!isVertical) {
            g3 = g3w;
            g4 = g4w;
        }
    }
    const double s = len * thumbPos;
    const double l = len * thumbSize;
    // Caps and body start from the rounded position, while grips and hit rectangles use the exact
    // one.
    const double rs = roundToInt(s);
    // Along the axis: start and length; across: the whole bar.
    auto place = [&](double start, double length) {
        return isVertical ? LayoutRect{0.0, start, w, length} : LayoutRect{start, 0.0, length, h};
    };
    // The strip shows the true offset and ratio, not the enlarged thumb. It takes the middle fifth
    // of the bar's breadth: 0.4 free, 0.2 strip, 0.4 free.
    if (isShowRealRange && realRangeSlot >= 0) {
        const LayoutRect strip = isVertical ? LayoutRect{0.4 * w, offset * len, 0.2 * w, ratio * len}
                                            : LayoutRect{offset * len, 0.4 * h, ratio * len, 0.2 * h};
        setAreaSlotRect(realRangeSlot, strip);
    }
    setAreaSlotRect(partSlots[pieceStartCap], place(rs, e2));
    // The body fills what the caps leave. With a length of 200, thumbPos 0.25, thumbSize 0.5 and
    // caps of 6, the thumb runs from 50 to 150 and the body from 56 to 144.
    setAreaSlotRect(partSlots[pieceBody], place(rs + e2, l - e2 - e1));
    setAreaSlotRect(partSlots[pieceEndCap], place(rs + l - e1, e1));
    setAreaSlotRect(partSlots[pieceStartGrip], place(s, g4));
    setAreaSlotRect(partSlots[pieceEndGrip], place(s + l - g3, g3));
    auto hit = [&](double start, double length) {
        const LayoutRect r = place(start, length);
        return Rect{r.x, r.y, r.width, r.height};
    };
    // Without grips g3 and g4 are 0, so the body's hit rectangle is the whole thumb.
    hitRects[partBody] = hit(s + g4, l - g4 - g3);
    hitRects[partEndGrip] = isResizeable ? hit(s + l - g3, g3) : Rect{0, 0, 0, 0};
    hitRects[partStartGrip] = isResizeable ? hit(s, g4) : Rect{0, 0, 0, 0};
    for (int32_t i = 0; i < kPieceCount; ++i)
        getAlignedImageCoords(i, true, isVertical ? 0 : -1, isVertical ? -1 : 0, partSlots[i],
                              partImageCoords[i].x, partImageCoords[i].y);
}

// Swaps between two remembered ranges. The current one is saved in the active entry first, so
// changes made since the last swap come back with the next.
CErrorList* CScrollerBar::switchSnapshot()
{
    if (!isSnapshotsEnabled || !scrolledView)
        return nullptr;
    double viewOffset, viewRatio;
    readScrolledView(viewOffset, viewRatio);
    snapshots[snapshotIndex] = Snapshot{viewOffset, viewRatio};
    // The index only takes the values 0 and 1, so this flips it to the other entry.
    snapshotIndex = 1 - snapshotIndex;
    if (CErrorList* err = writeScrolledView("offset-x", "offset-y", snapshots[snapshotIndex].offset))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = writeScrolledView("ratio-x", "ratio-y", snapshots[snapshotIndex].ratio))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = scrolledView->updateScrollers())
        return ZEM_ERROR(err, fullName);
    hoverPart = partNone;
    invalidate();
    return nullptr;
}

// Carries parameter values to the view and then to the bar. Both parameters are needed, since the
// range is written as a pair.
CErrorList* CScrollerBar::updateRegisteredUIParam(const CUIParamUpdateRecord& record)
{
    if (record.count != 0 || !scrolledView)
        return nullptr;
    CUIParam* offsetParam = slotParam(0);
    CUIParam* ratioParam = slotParam(1);
    if (!offsetParam || !ratioParam)
        return nullptr;
    const double o = offsetParam->getNormalizedValue(0).values[0];
    const double r = ratioParam->getNormalizedValue(0).values[0];
    if (CErrorList* err = writeScrolledView("ratio-x", "ratio-y", r))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = writeScrolledView("offset-x", "offset-y", o))
        return ZEM_ERROR(err, fullName);
    // The bar takes the values back from the view instead of using o and r directly, so it goes
    // through the same clamping as any other sync.
    if (CErrorList* err = syncFromScrolledView())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// ---- Painting ------------------------------------------------------------------------

void CScrollerBar::selectColorState(const char* name)
{
    if (drawData)
        drawData->selectColorState(CString(name));
}

void CScrollerBar::paint()
{
    selectColorState(hoverPart == partBody ? "Hilite" : "");
    drawImage(pieceBody, true, partImageCoords[pieceBody].x, partImageCoords[pieceBody].y, partSlots[pieceBody], 1.0,
              !isVertical, isVertical);
    // The caps are drawn in the colour state chosen for the body, as no other is selected in
    // between; the grips below select their own.
    for (int32_t piece : {int32_t(pieceEndCap), int32_t(pieceStartCap)})
        drawImage(piece, true, partImageCoords[piece].x, partImageCoords[piece].y, partSlots[piece], 1.0, false,
                  false);
    if (isResizeable) {
        selectColorState(hoverPart == partEndGrip ? "Hover" : "");
        drawImage(pieceEndGrip, true, partImageCoords[pieceEndGrip].x, partImageCoords[pieceEndGrip].y,
                  partSlots[pieceEndGrip], 1.0, false, false);
        selectColorState(hoverPart == partStartGrip ? "Hover" : "");
        drawImage(pieceStartGrip, true, partImageCoords[pieceStartGrip].x, partImageCoords[pieceStartGrip].y,
                  partSlots[pieceStartGrip], 1.0, false, false);
    }
    // Comes last so that the real range lies over the thumb pieces.
    if (isShowRealRange && realRangeSlot >= 0)
        highlightAreaSlot(realRangeSlot);
}

// ---- Input ------------------------------------------------------------------------------

CErrorList* CScrollerBar::startPartDrag(double x, double y, bool right, bool pan, bool allowPaging)
{
    for (int32_t i = 0; i < kPartCount; ++i) {
        // Panning takes hold of the body wherever the cursor is; otherwise the part under the
        // cursor counts.
        const bool hit = (pan && i == partBody) || (!pan && hitRects[i].contains(x, y));
        // A part that is already held is not started again, which matters because onMouseMove can
        // call this on every move.
        if (!hit || i == dragPart)
            continue;
        dragPart = i;
        // The cursor stays visible only for a plain left drag of a thumb at its true size. An
        // enlarged thumb moves at half speed, so it would not stay under the cursor. In a popup
        // drag the cursor is never hidden.
        bool hide = pan || right || i != partBody || thumbSize > ratio;
        if (isPopupDrag) {
            dragHidesCursor = false;
            hide = false;
        } else {
            dragHidesCursor = hide;
        }
        if (CErrorList* err = drag.startDrag(this, nullptr, isVertical, hide, false))
            return ZEM_ERROR(err, fullName);
        if (!isResizeable) {
            const double len = getBarLength();
            // The travel left in each direction, in pixels. With offset 0.2, ratio 0.5 and length
            // 300 it runs from -60 to 90.
            drag.setAxisRange(-offset * len, (1.0 - ratio - offset) * len);
        }
    }
    // A press beside the thumb scrolls by pages. The test on dragPart works because the loop above
    // has set it if a part was hit.
    if (allowPaging && dragPart == partNone && !right) {
        const Rect& body = hitRects[partBody];
        const bool before = isVertical ? y < body.y : x < body.x;
        CEventParams params;
        // onScrollStart multiplies by 0.1, so the factor 10 makes the step exactly one visible
        // range: ratio 0.25 gives delta 2.5 and a step of 0.25.
        params.param(CString("delta")).setDouble((before ? -1.0 : 1.0) * ratio * 10.0);
        if (CErrorList* err = callMethodWithParams(CString("scroll-start"), params))
            return ZEM_ERROR(err, fullName);
    }
    return nullptr;
}

CErrorList* CScrollerBar::onMousePress(CEventParams* params)
{
    if (CErrorList* err = runEventCommands("mouse-press", params))
        return ZEM_ERROR(err, fullName);
    if (!scrolledView)
        return nullptr;
    const bool pan = paramBool(params, "is-pan");
    // A double click is used up by the swap and starts no drag or paging.
    if (paramBool(params, "is-double-click") && !pan && isSnapshotsEnabled) {
        if (CErrorList* err = switchSnapshot())
            return ZEM_ERROR(err, fullName);
        return nullptr;
    }
    if (CErrorList* err = startPartDrag(paramDouble(params, "x"), paramDouble(params, "y"), false, pan, true))
        return ZEM_ERROR(err, fullName);
    if (pan) {
        hoverPart = partBody;
        invalidate();
    }
    return nullptr;
}

CErrorList* CScrollerBar::onMousePressR(CEventParams* params)
{
    if (CErrorList* err = runEventCommands("mouse-press-r", params))
        return ZEM_ERROR(err, fullName);
    const bool pan = paramBool(params, "is-pan");
    // A right press never pages, because startPartDrag tests for it besides allowPaging.
    if (CErrorList* err = startPartDrag(paramDouble(params, "x"), paramDouble(params, "y"), true, pan, true))
        return ZEM_ERROR(err, fullName);
    if (pan) {
        hoverPart = partBody;
        invalidate();
    }
    return nullptr;
}

CErrorList* CScrollerBar::onMouseMove(CEventParams* params)
{
    if (CErrorList* err = runEventCommands("mouse-move", params))
        return ZEM_ERROR(err, fullName);
    const double len = getBarLength();
    if (len < 0.1)
        return nullptr;
    const double x = paramDouble(params, "x"), y = paramDouble(params, "y");
    const bool pan = paramBool(params, "is-pan");
    const int button = params ? params->getInt(CString("button"), 0) : 0;
    // In a popup window a move with the left button held is enough to take hold of a part, without
    // a press on the bar. Paging is off, so moving beside the thumb does not scroll.
    if (button == kButtonLeft && viewRoot && viewRoot->getBoolAttr("is-popup-window", false)) {
        isPopupDrag = true;
        if (CErrorList* err = startPartDrag(x, y, false, pan, false))
            return ZEM_ERROR(err, fullName);
    }
    if (dragPart != partNone) {
        drag.updateDrag(paramBool(params, "is-shift"));
        if (dragHidesCursor && (x < 0.0 || y < 0.0 || x > totalRect.width || y > totalRect.height))
            drag.recenterCursor();
        // Pixels become a fraction of the bar: 30 of 300 is 0.1. The length test at the top keeps
        // this division away from zero.
        const double d = (isVertical ? drag.delta.y : drag.delta.x) / len;
        CErrorList* err = nullptr;
        // The start grip passes ratio - d because moving it forward shortens the range. A right
        // drag changes the ratio around the centre, with the direction reversed on a vertical bar;
        // on a bar that is not resizeable it scrolls like a left drag.
        if (dragPart == partEndGrip)
            err = setRatio(ratio + d, -1, true);
        else if (dragPart == partStartGrip)
            err = setRatio(ratio - d, 1, true);
        else if (isResizeable && button == kButtonRight)
            err = setRatio(ratio + (isVertical ? -d : d), 0, true);
        else
            err = setOffset(offset + d, true, true);
        if (err)
            return ZEM_ERROR(err, fullName);
        return nullptr;
    }
    int32_t hovered = partNone;
    if (!pan)
        for (int32_t i = 0; i < kPartCount; ++i)
            if (hitRects[i].contains(x, y))
                hovered = i;
    // While no part is under the cursor each move repaints, even if nothing has changed.
    if (hovered != hoverPart || hovered == partNone) {
        hoverPart = hovered;
        invalidate();
    }
    return nullptr;
}

CErrorList* CScrollerBar::onMouseRelease(CEventParams* params)
{
    if (CErrorList* err = runEventCommands("mouse-release", params))
        return ZEM_ERROR(err, fullName);
    CHIDInfo* hid = getMousePos();
    // A hidden cursor is put back on the part that was dragged. This has to come before dragPart
    // is cleared, since it selects the rectangle.
    if (hid && !hid->isCursorVisible && dragPart != partNone) {
        const Rect& r = hitRects[dragPart];
        drag.centerCursorInRect(CDragRect{r.x, r.y, r.width, r.height});
    }
    dragPart = partNone;
    if (paramBool(params, "is-pan")) {
        hoverPart = partNone;
        invalidate();
    }
    drag.stopDrag();
    // Called whether or not a part was held, because a press beside the thumb starts the timer
    // scrolling without a drag.
    if (CErrorList* err = callMethod(CString("scroll-stop")))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CScrollerBar::onMouseReleaseR(CEventParams* params)
{
    if (CErrorList* err = runEventCommands("mouse-release-r", params))
        return ZEM_ERROR(err, fullName);
    if (dragPart != partNone) {
        if (!paramBool(params, "is-pan")) {
            const Rect& r = hitRects[dragPart];
            drag.centerCursorInRect(CDragRect{r.x, r.y, r.width, r.height});
        } else {
            hoverPart = partNone;
            invalidate();
        }
        dragPart = partNone;
        drag.stopDrag();
    }
    return nullptr;
}

CErrorList* CScrollerBar::onMouseExit()
{
    if (hoverPart >= 0) {
        hoverPart = partNone;
        invalidate();
    }
    // Leaving the bar ends a popup drag; an ordinary drag goes on until the button is released.
    if (isPopupDrag) {
        drag.stopDrag();
        dragPart = partNone;
        if (scrolledView)
            scrolledView->invalidate();
    }
    return nullptr;
}

CErrorList* CScrollerBar::onMouseWheel(CEventParams* params)
{
    // The wheel must not move the range while a drag is changing it.
    if (dragPart != partNone)
        return nullptr;
    if (hoverPart >= 0) {
        hoverPart = partNone;
        invalidate();
    }
    const double delta = paramDouble(params, "delta");
    // One unit of delta is a tenth of the content: it lowers the offset by 0.1, or on a resizeable
    // bar raises the ratio by 0.1 around the centre.
    const double s = delta * 0.1;
    // A list scrolls by whole rows.
    const double target = scrolledView && scrolledView->isTextView()
                              ? static_cast<CTextView*>(scrolledView)->wheelScrollOffset(offset, delta)
                              : offset - s;
    CErrorList* err = isResizeable ? setRatio(ratio + s, 0, true) : setOffset(target, true, true);
    if (err)
        return ZEM_ERROR(err, fullName);
    // The thumb may have moved under a resting cursor, so the move handling runs to find the
    // hovered part again.
    if (CErrorList* moved = onMouseMove(params))
        return ZEM_ERROR(moved, fullName);
    return nullptr;
}

// ---- Methods -------------------------------------------------------------------------------

CErrorList* CScrollerBar::onChangeRatioBy(CEventParams* params)
{
    if (!isResizeable)
        return nullptr;
    if (CErrorList* err = setRatio(ratio + paramDouble(params, "delta"), 0, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CScrollerBar::onScroll(CEventParams* params)
{
    if (CErrorList* err = setOffset(paramDouble(params, "offset"), true, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CScrollerBar::onScrollBy(CEventParams* params)
{
    // The delta is a fraction of the content as it stands, not scaled by 0.1 as in onScrollStart.
    if (CErrorList* err = setOffset(offset + paramDouble(params, "delta"), true, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CScrollerBar::onScrollStart(CEventParams* params)
{
    scrollStep = paramDouble(params, "delta") * 0.1;
    // The first step is made at once and not on the first tick. ticksToSkip is set only
    // afterwards, as otherwise this call would just count it down.
    if (CErrorList* err = onScrollTimer())
        return ZEM_ERROR(err, fullName);
    // Four ticks pass without effect, so the repeat begins with the fifth: a short press gives a
    // single step.
    ticksToSkip = 4;
    if (scrollTimer)
        listenObject(scrollTimer->getFullName(), CString("tick"), CString("scroll-timer"));
    return nullptr;
}

CErrorList* CScrollerBar::onScrollStop()
{
    if (scrollTimer)
        unlistenObject(scrollTimer->getFullName(), CString("tick"));
    // Clearing the count lets the next onScrollStart make its immediate step.
    ticksToSkip = 0;
    return nullptr;
}

CErrorList* CScrollerBar::onScrollTimer()
{
    if (ticksToSkip > 0) {
        --ticksToSkip;
        return nullptr;
    }
    // Repeats until onScrollStop. At either end setOffset clamps and finds no change, so further
    // ticks cost nothing.
    if (CErrorList* err = setOffset(offset + scrollStep, true, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CScrollerBar::onSwitchSnapshot()
{
    if (CErrorList* err = switchSnapshot())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CScrollerBar::onUpdateScroller()
{
    // During a drag the bar leads and the view follows, so updates reported by the view are
    // ignored until the part is released.
    if (dragPart != partNone)
        return nullptr;
    if (CErrorList* err = syncFromScrolledView())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}
