#pragma once
// A view's node in its window's layout tree. The area mirrors the view tree,
// holds the view's geometry as cells of the window's layout network, keeps
// the placement fields the layout pass reads, and gets back from the pass
// the total and clip rectangles it reports to its view.
//
// The view owns its area; an area owns neither its children nor its matched
// area; the root area (no parent) owns the network. Child areas are destroyed
// before their parent, the root last. A matched area tells its matchers when
// it goes, so a "match" child never holds a destroyed area.
//
// Setters store and queue; the layout pass (updateLayout) turns what they
// queued into programs and reports. User-interface thread only, no lock.

#include "UI/Layout/CLayoutNetwork.h"
#include "UI/Layout/CLayoutProgram.h"
#include "UI/Layout/CViewAreaUpdateHandler.h"

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

#include <cstdint>

namespace zem {

class CErrorList;

// The cells of an area, in the order they are allocated.
enum LayoutCell {
    cellX = 0,
    cellY,
    cellWidth,
    cellHeight,
    cellInnerBottom,
    cellInnerLeft,
    cellInnerRight,
    cellInnerTop,
    cellOuterBottom,
    cellOuterLeft,
    cellOuterRight,
    cellOuterTop,
    cellFlowCount,
    cellCompactWidth,
    cellCompactHeight,
    cellMinWidth,
    cellMinHeight,
    cellRegionX,
    cellRegionY,
    cellRegionWidth,
    cellRegionHeight,
    cellBandWidth,
    cellBandHeight,
    // Scrollable areas only.
    cellOffsetX,
    cellOffsetY,
    cellRatioX,
    cellRatioY,
    cellScrollerWidth,
    cellScrollerHeight,
};

constexpr int kLayoutCellCount = 29;
constexpr int kPlainLayoutCellCount = 23;

enum PlacementMode {
    placementNone = 0,
    placementInline = 1,
    placementFull = 2,
    placementTop = 3,
    placementBottom = 4,
    placementLeft = 5,
    placementRight = 6,
    placementOverlay = 7,
    placementWindowOverlay = 8,
    placementMatch = 9,
    placementScrollerH = 10,
    placementScrollerV = 11,
    placementScrollerP = 12,
};

// How "width" or "height" was given last.
enum SizeMode {
    sizeModeUnset = 0,
    sizeModeBalanced = 1,
    sizeModeCompact = 2,
    sizeModeValue = 3,
    sizeModeFull = 4,
};

// The layout pass repeats while reports queue more work, at most this often.
constexpr int kLayoutPassMaxRounds = 100;

// One row (or column) of inline children and its two cells.
struct LayoutRow {
    int first;
    int last;
    uint16_t lengthCell;
    uint16_t thicknessCell;
    float* lengthValue;
    float* thicknessValue;
};

class CViewArea : public CCheckedObject {
public:
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // A root area (no parent) creates the window's network and is placed
    // "full"; a child joins its parent's network and queues the parent.
    CViewArea(CViewAreaUpdateHandler* owner, CViewArea* parent, bool isScrollable);
    ~CViewArea() override;
    CViewArea(const CViewArea&) = delete;
    CViewArea& operator=(const CViewArea&) = delete;

    // The layout pass over the area's whole network: rearranges the pending
    // areas, reads back and reports the changed ones, asks for compact sizes,
    // and repeats while that causes more work. Returns a handler's error.
    [[nodiscard]] CErrorList* updateLayout();
    // The next pass reports the rectangles even if they did not change.
    void requestReport();
    // The next pass calls the owner's updateCompactSize.
    void requestCompactSize();
    // Frees the cells of every row and empties the rows.
    void clearRows();

    // Placement and inline flow. setPlacement does nothing on a root area;
    // a scroller mode under a parent that is not scrollable becomes
    // "inline" (logged) but keeps isInScroller.
    void setPlacement(int mode);
    // The area a "match" child copies (null for none); set it before
    // setPlacement(placementMatch). The matched area clears it when it goes.
    void setMatchArea(CViewArea* area);
    void setInlineVertical(bool vertical);
    void setNewInlineRow(bool newRow);
    void setInlineAlignH(int align);
    void setInlineAlignV(int align);
    void setAlignmentH(int align);
    void setAlignmentV(int align);

    // Visibility: own flag and the effective one (own and the parent's).
    void setVisible(bool visible);
    void updateVisibility();
    // Ancestors whose clipping the area escapes; -1: the window only.
    void setUnclipLevel(int level);

    // Sizes; lengths in window pixels, fractions 0 to 1 (both clamped).
    void setWidthFull(double fraction);
    void setHeightFull(double fraction);
    void setWidthBalanced();
    void setHeightBalanced();
    void setWidthCompact();
    void setHeightCompact();
    void setWidthValue(double length);
    void setHeightValue(double length);
    void setMinWidthFull(double fraction);
    void setMinHeightFull(double fraction);
    void setMinWidthBalanced();
    void setMinHeightBalanced();
    void setMinWidthCompact();
    void setMinHeightCompact();
    void setMinWidthValue(double length);
    void setMinHeightValue(double length);
    void setCompactWidth(double length);
    void setCompactHeight(double length);

    // Borders (constants, unclamped) and spread.
    void setOuterBorderLeft(double value);
    void setOuterBorderTop(double value);
    void setOuterBorderRight(double value);
    void setOuterBorderBottom(double value);
    void setInnerBorderLeft(double value);
    void setInnerBorderTop(double value);
    void setInnerBorderRight(double value);
    void setInnerBorderBottom(double value);
    void setSpreadLeft(double value);
    void setSpreadTop(double value);
    void setSpreadRight(double value);
    void setSpreadBottom(double value);

    // Scrolling; all but the minimum ratios act on scrollable areas only.
    void setRatioX(double ratio);
    void setRatioY(double ratio);
    void setMinRatioX(double ratio);
    void setMinRatioY(double ratio);
    void setOffsetX(double offset);
    void setOffsetY(double offset);
    void setScrollerWidth(double width);
    void setScrollerHeight(double height);

    // Reading.
    CLayoutNetwork* getNetwork() const { return network; }
    CViewArea* getParent() const { return parent; }
    CViewArea* getRootArea() const { return rootArea; }
    CViewAreaUpdateHandler* getOwner() const { return owner; }
    int getChildCount() const { return children.getCount(); }
    CViewArea* getChild(int index) const { return children[index]; }
    bool hasCell(LayoutCell cell) const { return cell < cellCount(); }
    // The cell's id for programs (kNoCell for a scroll cell of a plain area).
    uint16_t getCell(LayoutCell cell) const { return hasCell(cell) ? cells[cell] : kNoCell; }
    // The cell's value (0 for a scroll cell of a plain area).
    float getCellValue(LayoutCell cell) const { return hasCell(cell) ? *cellValues[cell] : 0.0f; }
    const LayoutRect& getTotalRect() const { return totalRect; }
    const LayoutRect& getClipRect() const { return clipRect; }
    int getPlacement() const { return placement; }
    CViewArea* getMatchArea() const { return matchArea; }
    int getMatcherCount() const { return matchers.getCount(); }
    int getAlignH() const { return alignH; }
    int getAlignV() const { return alignV; }
    int getInlineAlignH() const { return inlineAlignH; }
    int getInlineAlignV() const { return inlineAlignV; }
    bool getIsScrollable() const { return isScrollable; }
    bool getIsInlineVertical() const { return isInlineVertical; }
    bool getIsNewInlineRow() const { return isNewInlineRow; }
    bool getIsInScroller() const { return isInScroller; }
    bool getIsReportForced() const { return isReportForced; }
    bool getNeedsReadBack() const { return needsReadBack; }
    bool getIsVisible() const { return isVisible; }
    bool getIsVisibleEffective() const { return isVisibleEffective; }
    bool getIsCompactWidthAuto() const { return isCompactWidthAuto; }
    bool getIsCompactHeightAuto() const { return isCompactHeightAuto; }
    double getMinRatioX() const { return minRatioX; }
    double getMinRatioY() const { return minRatioY; }
    int getWidthMode() const { return widthMode; }
    int getHeightMode() const { return heightMode; }
    float getSpreadBottom() const { return spread[0]; }
    float getSpreadLeft() const { return spread[1]; }
    float getSpreadRight() const { return spread[2]; }
    float getSpreadTop() const { return spread[3]; }
    int getUnclipLevel() const { return unclipLevel; }
    int getRowCount() const { return rows.getCount(); }
    const LayoutRow& getRow(int index) const { return rows[index]; }

private:
    // The cells of one axis, so that each sizing rule is written once.
    struct Side {
        LayoutCell size;
        LayoutCell minimum;
        LayoutCell compact;
        LayoutCell band;
        LayoutCell outerBefore;
        LayoutCell outerAfter;
        LayoutCell innerBefore;
        LayoutCell innerAfter;
        LayoutCell scroller;
        bool vertical;
    };
    static const Side kHorizontal;
    static const Side kVertical;

    int cellCount() const { return isScrollable ? kLayoutCellCount : kPlainLayoutCellCount; }
    uint16_t constant(float value) const { return network->findOrAddConstant(value); }
    void queueParent();
    void queueSelf();

    // The pass and the rearrangement of one area.
    static CErrorList* runPass(CLayoutNetwork* network);
    void rearrange();
    void setRegionPrograms(bool inner);
    void countFlowChildren();
    void resetChildren();
    void placeDocked();
    void buildRows();
    void buildRow(int first, int last);
    bool rowsMaxLength(CLayoutProgram& program);
    bool rowsSumThickness(CLayoutProgram& program);
    void alignRowStack();
    void placeRows();
    void buildCompactSize(const Side& side);
    void placeFree();
    void giveRegion(CViewArea* child, const CLayoutProgram& bandWidth, const CLayoutProgram& bandHeight);
    void setSize(const Side& side, int mode, double argument, bool minimum);

    // Read-back and clipping.
    CErrorList* readBack();
    CErrorList* clipToAncestors(LayoutRect& r, int level);
    // Reads back the descendants clipped by the window alone.
    CErrorList* readBackWindowClipped();

    void dropMatcher(CViewArea* matcher);

    int alignH = 0;
    int alignV = 0;
    CArray<CViewArea*, 8> children;
    CLayoutProgram regionXProgram;
    CLayoutProgram regionYProgram;
    CLayoutProgram regionWidthProgram;
    CLayoutProgram regionHeightProgram;
    CLayoutNetwork* network = nullptr;
    LayoutRect clipRect;
    bool isScrollable = false;
    int inlineAlignH = 0;
    int inlineAlignV = 0;
    CArray<LayoutRow, 2> rows;
    bool isCompactWidthAuto = true;
    bool isCompactHeightAuto = true;
    bool isInlineVertical = false;
    bool isNewInlineRow = false;
    bool isInScroller = false;
    bool isReportForced = false;
    bool needsReadBack = false;
    bool isVisible = true;
    bool isVisibleEffective = true;
    CViewArea* matchArea = nullptr;
    // The "match" children that copy this area.
    CArray<CViewArea*, 2> matchers;
    double minRatioX = 0.0001;
    double minRatioY = 0.0001;
    CViewAreaUpdateHandler* owner = nullptr;
    CViewArea* parent = nullptr;
    int placement = placementNone;
    CViewArea* rootArea = nullptr;
    int widthMode = sizeModeUnset;
    int heightMode = sizeModeUnset;
    float spread[4] = {};  // bottom, left, right, top
    LayoutRect totalRect;
    int unclipLevel = 0;
    uint16_t cells[kLayoutCellCount] = {};
    float* cellValues[kLayoutCellCount] = {};
};

}  // namespace zem
