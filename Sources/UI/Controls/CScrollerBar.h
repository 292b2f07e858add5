#pragma once
// The scroll bar ("ui:scroller-bar"): shows and changes how far another
// view, the scrolled view, is scrolled along one axis. It keeps the offset
// (start of the visible part) and the ratio (visible fraction), both
// fractions of the scrolled content with 0 <= offset <= 1 - ratio, and a
// thumb of five image pieces (body, end cap, start cap, end grip, start
// grip) of at least 40 pixels: a thumb enlarged that way still contains the
// real range [offset, offset + ratio] and follows it at half speed.
//
// The bar's parent names the scrolled view in "scrolled-view"; the bar
// listens to its "update-scroller" and writes its "offset-x"/"ratio-x"
// ("-y" when vertical). Input: thumb and grip drags, track presses that
// page, the wheel, timed scrolling by its "scroll-timer" child (arrow
// buttons call "scroll-start" and "scroll-stop"), two snapshots of
// (offset, ratio) to switch between, and two optional UI parameters
// (".ui-param-offset", ".ui-param-ratio") that mirror both numbers.
// A bar that is not resizeable shows its parent (state "shown") exactly
// while the content does not fit.
//
// Every change ends in setOffset or setRatio, the only writers of the two
// numbers. User-interface thread only; no lock. The scrolled view is
// borrowed; the timer is a child. An active drag stops with the tracker.

#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/View/CView.h"
#include "UI/Window/CDragInfo.h"

#include <cstdint>

namespace zem {

class CClassInfo;
class CEventParams;

class CScrollerBar : public CView, public CUIParamUpdateHandler {
public:
    // Pieces, by index relative to the range.
    enum Piece { pieceBody = 0, pieceEndCap, pieceStartCap, pieceEndGrip, pieceStartGrip, kPieceCount };
    // Parts that take the mouse; -1 none.
    enum Part { partNone = -1, partBody = 0, partEndGrip = 1, partStartGrip = 2, kPartCount = 3 };
    // A thumb never gets shorter than this many pixels.
    static constexpr double kMinThumbPixels = 40.0;

    CScrollerBar() = default;
    ~CScrollerBar() override = default;

    static void registerScheme(CClassInfo* info);

    // ---- CView ------------------------------------------------------------------
    [[nodiscard]] CErrorList* init() override;
    [[nodiscard]] CErrorList* onMouseExit() override;
    [[nodiscard]] CErrorList* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMousePressR(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseRelease(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseReleaseR(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseWheel(CEventParams* params) override;
    void paint() override;
    // The base handling, then the scrolled view (found once) and the pieces.
    [[nodiscard]] CErrorList* handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip) override;

    // ---- CUIParamUpdateHandler ---------------------------------------------------
    // A whole-parameter update of both parameters moves the scrolled view.
    [[nodiscard]] CErrorList* updateRegisteredUIParam(const CUIParamUpdateRecord& record) override;

    // ---- Methods ----------------------------------------------------------------
    [[nodiscard]] virtual CErrorList* onChangeRatioBy(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onScroll(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onScrollBy(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onScrollStart(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onScrollStop();
    [[nodiscard]] virtual CErrorList* onScrollTimer();
    [[nodiscard]] virtual CErrorList* onSwitchSnapshot();
    [[nodiscard]] virtual CErrorList* onUpdateScroller();

    // ---- The model ----------------------------------------------------------------
    // The only writer of the offset: clamped to [0, 1 - ratio]; moveThumb
    // moves the thumb along; writeToView also sets the scrolled view and the
    // offset parameter. Nothing happens without a scrolled view or when the
    // value does not change.
    [[nodiscard]] CErrorList* setOffset(double value, bool writeToView, bool moveThumb);
    // The only writer of the ratio: clamped to [the view's minimum ratio, 1];
    // mode -1 moves the end edge, 0 zooms about the centre, 1 moves the start
    // edge.
    [[nodiscard]] CErrorList* setRatio(double value, int32_t mode, bool writeToView);
    // Offset and ratio from the scrolled view, not written back.
    [[nodiscard]] CErrorList* syncFromScrolledView();
    // Piece slots, the real-range strip and the hit rectangles.
    void layoutPieces();
    // Stores the view's position in the current snapshot and applies the
    // other one (with "is-snapshots-enabled").
    [[nodiscard]] CErrorList* switchSnapshot();

    // The bar's length along its axis in pixels.
    double getBarLength() const;
    // The minimum thumb as a fraction of the bar, never above 1.
    double getMinThumbSize() const;

    struct Snapshot {
        double offset;
        double ratio;
    };
    struct Rect {
        double x, y, width, height;
        bool contains(double px, double py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    };

    double getOffset() const { return offset; }
    double getRatio() const { return ratio; }
    double getThumbPos() const { return thumbPos; }
    double getThumbSize() const { return thumbSize; }
    int32_t getHoverPart() const { return hoverPart; }
    int32_t getDragPart() const { return dragPart; }
    int32_t getTicksToSkip() const { return ticksToSkip; }
    double getScrollStep() const { return scrollStep; }
    int32_t getSnapshotIndex() const { return snapshotIndex; }
    const Snapshot& getSnapshot(int32_t i) const { return snapshots[i]; }
    const Rect& getHitRect(int32_t part) const { return hitRects[part]; }
    int32_t getPartSlot(int32_t piece) const { return partSlots[piece]; }
    int32_t getRealRangeSlot() const { return realRangeSlot; }
    CView* getScrolledView() const { return scrolledView; }
    CObject* getScrollTimer() const { return scrollTimer; }
    bool getIsVertical() const { return isVertical; }
    bool getIsResizeable() const { return isResizeable; }
    bool getIsPopupDrag() const { return isPopupDrag; }
    bool getDragHidesCursor() const { return dragHidesCursor; }
    // Whether the bar last set its parent's state "shown" (1) or unset it
    // (0); -1 before either.
    int32_t getParentShown() const { return parentShown; }
    bool getParentShownImmediately() const { return parentShownImmediately; }
    CDragInfo& getDrag() { return drag; }

protected:
    // A part drag from a point of the bar, or paging from a track press.
    [[nodiscard]] CErrorList* startPartDrag(double x, double y, bool right, bool pan, bool allowPaging);
    // The view's offset and ratio along the axis (0 and 1 while its area is
    // not laid out).
    void readScrolledView(double& viewOffset, double& viewRatio) const;
    // Writes "offset-x"/"-y" or "ratio-x"/"-y" of the scrolled view.
    [[nodiscard]] CErrorList* writeScrolledView(const char* horizontal, const char* vertical, double value);
    // The view's minimum ratio along the axis.
    double getMinRatio() const;
    // State "shown" of the parent view, with or without its morph.
    [[nodiscard]] CErrorList* showParent(bool shown, bool immediately);
    // The UI parameter of a registered slot when the handler is registered
    // and active; null otherwise.
    CUIParam* slotParam(int32_t id) const;
    // Sets the drawing record's current colour state by name.
    void selectColorState(const char* name);
    void invalidateWithView();

    // Fields, in this order.
    int32_t partSlots[kPieceCount] = {0, 0, 0, 0, 0};
    struct Coords {
        int32_t x;
        int32_t y;
    };
    Coords partImageCoords[kPieceCount] = {};
    int32_t snapshotIndex = 0;
    int32_t hoverPart = partNone;
    CDragInfo drag;
    bool dragHidesCursor = false;
    bool isPopupDrag = false;
    bool isResizeable = false;
    bool isShowRealRange = false;
    bool isSnapshotsEnabled = false;
    bool isVertical = false;
    int32_t dragPart = partNone;
    Rect hitRects[kPartCount] = {};
    int32_t realRangeSlot = -1;
    CView* scrolledView = nullptr;
    double offset = 0.0;
    double ratio = 1.0;
    CObject* scrollTimer = nullptr;
    int32_t ticksToSkip = 0;
    double scrollStep = 0.0;
    Snapshot snapshots[2] = {{0.0, 1.0}, {0.0, 1.0}};
    double creationTime = 0.0;
    double thumbPos = 0.0;
    double thumbSize = 1.0;
    int32_t parentShown = -1;
    bool parentShownImmediately = false;
};

}  // namespace zem
