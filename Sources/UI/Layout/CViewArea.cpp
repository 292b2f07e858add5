/*
 * Connects a view's area to the layout tree and turns its settings into work for the shared
 * network. Geometry settings become constants or small programs in the area's cells, while
 * placement, alignment and visibility stay in plain fields. A change to such a field queues the
 * area whose arrangement it affects, usually the parent, and a change that only alters the
 * reported rectangles queues a read-back. Nothing is arranged here: the queues are worked off by
 * the later layout pass. Construction and destruction keep the links between parents, children and
 * matched areas consistent in both directions.
 */
#include "UI/Layout/CViewArea.h"

#include "Core/CErrorList.h"
#include "Core/CObject.h"
#include "Core/Log.h"

#include <algorithm>

namespace zem {


namespace {

double clampFraction(double f)
{
    if (f < 0.0)
        return 0.0;
    if (f > 1.0)
        return 1.0;
    return f;
}

double clampLength(double v)
{
    return v < 0.0 ? 0.0 : v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

CViewArea::CViewArea(CViewAreaUpdateHandler* owner, CViewArea* parent, bool isScrollable)
    : isScrollable(isScrollable), owner(owner), parent(parent)
{
    // A root makes the network that all areas below it share. A child starts with its parent's
    // scroller flag and effective visibility; of these two, only visibility is passed down again
    // later, by updateVisibility.
    if (!parent) {
        placement = placementFull;
        rootArea = this;
        network = new CLayoutNetwork;
    } else {
        rootArea = parent->rootArea;
        network = parent->network;
        parent->children.append(this);
        network->addPendingArea(parent);
        isInScroller = parent->isInScroller;
        isVisibleEffective = parent->isVisibleEffective;
    }
    // Every slot gets a defined value first, because a plain area allocates only 23 of the 29
    // cells. Its six scroll cells stay kNoCell, which getCell may hand out.
    for (int i = 0; i < kLayoutCellCount; ++i) {
        cells[i] = kNoCell;
        cellValues[i] = nullptr;
    }
    for (int i = 0; i < cellCount(); ++i)
        cells[i] = network->allocateCell(this, &cellValues[i]);
    // minRatioX and minRatioY are still 0.0001 at this point, so both ratios start at 1.
    if (isScrollable) {
        network->setConstant(cells[cellRatioX], std::max(minRatioX, 1.0));
        network->setConstant(cells[cellRatioY], std::max(minRatioY, 1.0));
    }
}

CViewArea::~CViewArea()
{
    // The queues must lose this area before it goes, or the next pass would reach a destroyed
    // object.
    network->removeFromQueues(this);
    // Matchers copy this area's cells: they lose it, and their parents lay
    // them out again.
    for (CViewArea* matcher : matchers) {
        // Cleared directly, not through setMatchArea, which would call dropMatcher and change the
        // matchers list while this loop walks it.
        matcher->matchArea = nullptr;
        if (matcher->parent)
            network->addPendingArea(matcher->parent);
    }
    if (matchArea)
        matchArea->dropMatcher(this);
    if (parent) {
        for (int i = 0; i < parent->children.getCount(); ++i) {
            if (parent->children[i] == this) {
                parent->children.removeAt(i);
                break;
            }
        }
        network->addPendingArea(parent);
    }
    // Row cells and own cells go back while the network still exists; a root deletes the network
    // as its last step. Children use both their parent and the network in their own destructors,
    // so they have to be destroyed earlier.
    clearRows();
    for (int i = 0; i < cellCount(); ++i)
        if (cells[i] != kNoCell)
            network->freeCell(cells[i]);
    if (!parent)
        delete network;
}

void CViewArea::dropMatcher(CViewArea* matcher)
{
    // One removal is enough: setMatchArea returns early for an unchanged area, so a matcher is
    // listed once at most.
    for (int i = 0; i < matchers.getCount(); ++i) {
        if (matchers[i] == matcher) {
            matchers.removeAt(i);
            return;
        }
    }
}

// For settings that decide where this area sits among its siblings, since the parent arranges
// them. A root has no parent and queues nothing.
void CViewArea::queueParent()
{
    if (parent)
        network->addPendingArea(parent);
}

// For settings that decide how this area arranges its own children.
void CViewArea::queueSelf()
{
    network->addPendingArea(this);
}

void CViewArea::clearRows()
{
    // The rows hold the ids of these cells, so the cells are freed before the rows are forgotten.
    for (const LayoutRow& row : rows) {
        if (row.lengthCell != kNoCell)
            network->freeCell(row.lengthCell);
        if (row.thicknessCell != kNoCell)
            network->freeCell(row.thicknessCell);
    }
    rows.setCount(0);
}

void CViewArea::requestReport()
{
    isReportForced = true;
    network->addReadBackArea(this);
}

void CViewArea::requestCompactSize()
{
    network->addCompactArea(this);
}

// ---------------------------------------------------------------------------
// Placement fields

void CViewArea::setPlacement(int mode)
{
    if (!parent)
        return;
    placement = mode;
    // The flag is set before the parent is checked, so it stays on even when the mode falls back
    // to inline. Children copy it in their constructor; those created earlier do not receive it.
    if (mode >= placementScrollerH && mode <= placementScrollerP) {
        isInScroller = true;
        if (!parent->isScrollable) {
            logFormatted(emptyString, "Invalid placement %i, parent view does not support scrolling", mode);
            placement = placementInline;
        }
    }
    queueParent();
}

void CViewArea::setMatchArea(CViewArea* area)
{
    // Cell ids mean something only inside one network. A refused area is handled like null, so an
    // existing match is dropped too.
    if (area && area->network != network) {
        logLineText("Match area refused: it belongs to another window");
        area = nullptr;
    }
    if (area == matchArea)
        return;
    // The old area forgets this one before the new area lists it, so each matcher stands in one
    // list only, that of its current matchArea.
    if (matchArea)
        matchArea->dropMatcher(this);
    matchArea = area;
    if (area)
        area->matchers.append(this);
    queueParent();
}

void CViewArea::setInlineVertical(bool vertical)
{
    isInlineVertical = vertical;
    queueSelf();
}

void CViewArea::setNewInlineRow(bool newRow)
{
    isNewInlineRow = newRow;
    queueParent();
}

void CViewArea::setInlineAlignH(int align)
{
    inlineAlignH = align;
    queueSelf();
}

void CViewArea::setInlineAlignV(int align)
{
    inlineAlignV = align;
    queueSelf();
}

void CViewArea::setAlignmentH(int align)
{
    if (align == alignH)
        return;
    alignH = align;
    queueParent();
}

void CViewArea::setAlignmentV(int align)
{
    if (align == alignV)
        return;
    alignV = align;
    queueParent();
}

void CViewArea::setVisible(bool visible)
{
    // A root ignores the call and stays visible.
    if (!parent)
        return;
    isVisible = visible;
    updateVisibility();
}

void CViewArea::updateVisibility()
{
    // Children depend on this area only through the effective flag, so an unchanged result ends
    // the walk. A child hidden by its own flag stays hidden when its parent is shown again, and
    // its subtree is not visited.
    const bool effective = (parent ? parent->isVisibleEffective : true) && isVisible;
    if (effective == isVisibleEffective)
        return;
    // Stored before the loop, because each child reads its parent's effective flag.
    isVisibleEffective = effective;
    for (CViewArea* child : children)
        child->updateVisibility();
    queueParent();
}

void CViewArea::setUnclipLevel(int level)
{
    // Clipping changes the reported rectangles but no cell, so a read-back is queued and no
    // rearrangement.
    unclipLevel = level;
    isReportForced = true;
    network->addReadBackArea(this);
}

// ---------------------------------------------------------------------------
// Sizes

const CViewArea::Side CViewArea::kHorizontal = {cellWidth, cellMinWidth, cellCompactWidth, cellBandWidth, cellOuterLeft,
                                            cellOuterRight, cellInnerLeft, cellInnerRight, cellScrollerWidth, false};
// Top and bottom take the "before" and "after" roles that left and right have in kHorizontal. The
// values are matched to the fields of Side by position, so both tables must follow its order.
const CViewArea::Side CViewArea::kVertical = {cellHeight, cellMinHeight, cellCompactHeight, cellBandHeight, cellOuterTop,
                                          cellOuterBottom, cellInnerTop, cellInnerBottom, cellScrollerHeight, true};

// Builds the postfix program for one axis and gives it to the size cell or, with minimum set, to
// the minimum cell. A size program ends by taking the larger of its result and the minimum cell; a
// minimum program leaves this out, as it would read its own cell. An unknown mode changes nothing.
void CViewArea::setSize(const Side& side, int mode, double argument, bool minimum)
{
    CLayoutProgram p;
    switch (mode) {
    case sizeModeFull:
        // Band times fraction, less both outer borders. A band of 400, fraction 0.5 and borders of
        // 10 give 180, or 200 when the minimum is 200. Unlike the other modes, this size is not
        // rounded.
        p.pushCell(cells[side.band]);
        p.pushConstant(constant(float(clampFraction(argument))));
        p.multiply();
        p.pushCell(cells[side.outerBefore]);
        p.subtract();
        p.pushCell(cells[side.outerAfter]);
        p.subtract();
        if (!minimum) {
            p.pushCell(cells[side.minimum]);
            p.max();
        }
        break;
    case sizeModeBalanced:
        if (parent) {
            // The third value is the default: the band is divided by the parent's flow count, or
            // taken whole when that count is about 0. A band of 300 shared by 3 with borders of 5
            // gives 90.
            p.pushCell(cells[side.band]);
            p.pushCell(parent->cells[cellFlowCount]);
            p.pushCell(cells[side.band]);
            p.divideOrDefault();
            p.pushCell(cells[side.outerBefore]);
            p.subtract();
            p.pushCell(cells[side.outerAfter]);
            p.subtract();
            if (!minimum) {
                p.pushCell(cells[side.minimum]);
                p.max();
                p.round();
            }
        } else if (!minimum) {
            p.pushConstant(constant(0.0f));
            p.pushCell(cells[side.minimum]);
            p.max();
            p.round();
        }
        break;
    case sizeModeCompact:
        // Content plus inner borders: 120 with borders of 8 gives 136, and a scroller of 12 makes
        // it 148. Outer borders do not count here.
        p.pushCell(cells[side.compact]);
        p.pushCell(cells[side.innerBefore]);
        p.add();
        p.pushCell(cells[side.innerAfter]);
        p.add();
        // A plain area has no scroller cell to push.
        if (isScrollable) {
            p.pushCell(cells[side.scroller]);
            p.add();
        }
        if (!minimum) {
            p.pushCell(cells[side.minimum]);
            p.max();
            p.round();
        }
        break;
    case sizeModeValue:
        // A fixed minimum depends on no other cell, so a constant does and no program is built.
        if (minimum) {
            network->setConstant(cells[side.minimum], clampLength(argument));
            return;
        }
        p.pushConstant(constant(float(clampLength(argument))));
        p.pushCell(cells[side.minimum]);
        p.max();
        p.round();
        break;
    default:
        return;
    }
    // Only a size records its mode; setting a minimum leaves widthMode and heightMode as they
    // were.
    network->setProgram(cells[minimum ? side.minimum : side.size], p);
    if (!minimum)
        (side.vertical ? heightMode : widthMode) = mode;
}

// The balanced and compact variants pass 0.0 because setSize ignores the argument in those modes.
void CViewArea::setWidthFull(double fraction) { setSize(kHorizontal, sizeModeFull, fraction, false); }
void CViewArea::setHeightFull(double fraction) { setSize(kVertical, sizeModeFull, fraction, false); }
void CViewArea::setWidthBalanced() { setSize(kHorizontal, sizeModeBalanced, 0.0, false); }
void CViewArea::setHeightBalanced() { setSize(kVertical, sizeModeBalanced, 0.0, false); }
void CViewArea::setWidthCompact() { setSize(kHorizontal, sizeModeCompact, 0.0, false); }
void CViewArea::setHeightCompact() { setSize(kVertical, sizeModeCompact, 0.0, false); }
void CViewArea::setWidthValue(double length) { setSize(kHorizontal, sizeModeValue, length, false); }
void CViewArea::setHeightValue(double length) { setSize(kVertical, sizeModeValue, length, false); }
void CViewArea::setMinWidthFull(double fraction) { setSize(kHorizontal, sizeModeFull, fraction, true); }
void CViewArea::setMinHeightFull(double fraction) { setSize(kVertical, sizeModeFull, fraction, true); }
void CViewArea::setMinWidthBalanced() { setSize(kHorizontal, sizeModeBalanced, 0.0, true); }
void CViewArea::setMinHeightBalanced() { setSize(kVertical, sizeModeBalanced, 0.0, true); }
void CViewArea::setMinWidthCompact() { setSize(kHorizontal, sizeModeCompact, 0.0, true); }
void CViewArea::setMinHeightCompact() { setSize(kVertical, sizeModeCompact, 0.0, true); }
void CViewArea::setMinWidthValue(double length) { setSize(kHorizontal, sizeModeValue, length, true); }
void CViewArea::setMinHeightValue(double length) { setSize(kVertical, sizeModeValue, length, true); }

// Turning the automatic flag off marks the width as given from outside. A negative length is
// stored as 0.
void CViewArea::setCompactWidth(double length)
{
    isCompactWidthAuto = false;
    network->setConstant(cells[cellCompactWidth], clampLength(length));
}

void CViewArea::setCompactHeight(double length)
{
    isCompactHeightAuto = false;
    network->setConstant(cells[cellCompactHeight], clampLength(length));
}

// ---------------------------------------------------------------------------
// Borders, spread, scrolling

void CViewArea::setOuterBorderLeft(double value) { network->setConstant(cells[cellOuterLeft], value); }
// Size programs read the border cells, so a border can change without setSize running again. A
// negative outer border enlarges a "full" area: -10 on one side adds 10.
void CViewArea::setOuterBorderTop(double value) { network->setConstant(cells[cellOuterTop], value); }
void CViewArea::setOuterBorderRight(double value) { network->setConstant(cells[cellOuterRight], value); }
void CViewArea::setOuterBorderBottom(double value) { network->setConstant(cells[cellOuterBottom], value); }
void CViewArea::setInnerBorderLeft(double value) { network->setConstant(cells[cellInnerLeft], value); }
void CViewArea::setInnerBorderTop(double value) { network->setConstant(cells[cellInnerTop], value); }
void CViewArea::setInnerBorderRight(double value) { network->setConstant(cells[cellInnerRight], value); }
void CViewArea::setInnerBorderBottom(double value) { network->setConstant(cells[cellInnerBottom], value); }

// Spread lives in a plain array, not in cells, so no program can read it and a read-back is
// enough. The index order is bottom, left, right, top.
void CViewArea::setSpreadBottom(double value)
{
    spread[0] = float(value);
    network->addReadBackArea(this);
}

void CViewArea::setSpreadLeft(double value)
{
    spread[1] = float(value);
    network->addReadBackArea(this);
}

void CViewArea::setSpreadRight(double value)
{
    spread[2] = float(value);
    network->addReadBackArea(this);
}

void CViewArea::setSpreadTop(double value)
{
    spread[3] = float(value);
    network->addReadBackArea(this);
}

void CViewArea::setRatioX(double ratio)
{
    // On a plain area the cell id is kNoCell, so the call must stop here. The ratio has a lower
    // limit but no upper one.
    if (isScrollable)
        network->setConstant(cells[cellRatioX], std::max(ratio, minRatioX));
}

void CViewArea::setRatioY(double ratio)
{
    if (isScrollable)
        network->setConstant(cells[cellRatioY], std::max(ratio, minRatioY));
}

static double clampMinRatio(double ratio)
{
    ratio = clampFraction(ratio);
    // Keeps the minimum above zero: 0 becomes 0.0001, and 3 has already been cut to 1.
    return ratio < 0.0001 ? 0.0001 : ratio;
}

// The current ratio is not adjusted. A new minimum counts from the next setRatioX, so set the
// minimum first.
void CViewArea::setMinRatioX(double ratio) { minRatioX = clampMinRatio(ratio); }
void CViewArea::setMinRatioY(double ratio) { minRatioY = clampMinRatio(ratio); }

void CViewArea::setOffsetX(double offset)
{
    if (isScrollable)
        network->setConstant(cells[cellOffsetX], offset);
}

void CViewArea::setOffsetY(double offset)
{
    if (isScrollable)
        network->setConstant(cells[cellOffsetY], offset);
}

// This width is also added to the compact width of a scrollable area, so changing it can resize
// the area itself.
void CViewArea::setScrollerWidth(double width)
{
    if (isScrollable)
        network->setConstant(cells[cellScrollerWidth], width);
}

void CViewArea::setScrollerHeight(double height)
{
    if (isScrollable)
        network->setConstant(cells[cellScrollerHeight], height);
}

}  // namespace zem
