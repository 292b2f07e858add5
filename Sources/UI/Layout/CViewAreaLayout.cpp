// The layout pass of CViewArea: rearranging the queued areas (docking, rows
// of inline children, compact sizes, free placements), reading back the
// changed areas and reporting their rectangles.

#include "UI/Layout/CViewArea.h"

#include "Core/CErrorList.h"
#include "Core/CObject.h"
#include "Core/Log.h"

#include <initializer_list>

namespace zem {

namespace {

// Appends size + border before + border after, in that order: W(c) or H(c).
void pushOuterSize(CLayoutProgram& p, const CViewArea* c, LayoutCell size, LayoutCell before, LayoutCell after)
{
    // Each add folds the two topmost values, so exactly one value is left on top of whatever p
    // already held. Callers rely on that when they subtract the result or count values for maxOfN.
    // Size 50 with borders 2 and 3 leaves 55.
    p.pushCell(c->getCell(size));
    p.pushCell(c->getCell(before));
    p.add();
    p.pushCell(c->getCell(after));
    p.add();
}

void pushOuterWidth(CLayoutProgram& p, const CViewArea* c)
{
    pushOuterSize(p, c, cellWidth, cellOuterLeft, cellOuterRight);
}

void pushOuterHeight(CLayoutProgram& p, const CViewArea* c)
{
    pushOuterSize(p, c, cellHeight, cellOuterTop, cellOuterBottom);
}

// Tested both when rows are built and when they are placed, because a row is stored as an index
// range that may also enclose hidden or differently placed children.
bool isLayoutChild(const CViewArea* c, int placement)
{
    return c->getIsVisibleEffective() && c->getPlacement() == placement;
}

}  // namespace

// ---------------------------------------------------------------------------
// The pass

CErrorList* CViewArea::updateLayout()
{
    CErrorList* err = runPass(network);
    return err ? ZEM_ERROR(err) : nullptr;
}

// Each round rearranges the queued areas, reads back the areas whose results must be reported, and
// then lets owners refresh compact sizes. The order matters: rearranging queues the children for
// read-back, and a report or a compact update can queue new work for the next round. The pass ends
// with the first round that finds no compact list and no further read-back work.
CErrorList* CViewArea::runPass(CLayoutNetwork* network)
{
    // Reports may make views change sizes, which queues more work: the pass
    // repeats, but a view that answers every report with a new size would
    // keep it going forever.
    for (int round = 0;; ++round) {
        // Hitting the limit is logged but returned as success, so the caller cannot tell it from a
        // settled layout.
        if (round == kLayoutPassMaxRounds) {
            logFormatted(emptyString, "Layout pass stopped after %d rounds: views keep changing their sizes",
                         kLayoutPassMaxRounds);
            return nullptr;
        }
        CLayoutNetwork::WorkingList working;
        // A list taken from the network is owned here and deleted after the walk. While it is
        // walked it stays registered as a working list, so each push needs its pop before the
        // delete.
        if (CViewAreaList* pending = network->takePendingAreas()) {
            network->pushWorkingList(working, pending);
            for (int i = 0; i < pending->getCount(); ++i)
                if (CViewArea* area = (*pending)[i])
                    area->rearrange();
            network->popWorkingList(working);
            delete pending;
        }
        if (CViewAreaList* readBacks = network->takeReadBackAreas()) {
            // All flags are set before the first readBack, because reading one area consults the
            // flags of its ancestors to decide whether their rectangles are current.
            for (CViewArea* area : *readBacks)
                area->needsReadBack = true;
            network->pushWorkingList(working, readBacks);
            CErrorList* err = nullptr;
            // Walked by index with a fresh count and a null test, since a report may destroy other
            // areas of the window during the loop. The first error ends the walk.
            for (int i = 0; i < readBacks->getCount() && !err; ++i) {
                CViewArea* area = (*readBacks)[i];
                // An area may already have been read in this walk, as an ancestor or a child of an
                // earlier one; its cleared flag then prevents a second reading.
                if (area && area->needsReadBack)
                    err = area->readBack();
            }
            network->popWorkingList(working);
            delete readBacks;
            // Tested only after the list was popped and deleted, so an error leaves no stale
            // working list registered.
            if (err)
                return ZEM_ERROR(err);
            // Further read-backs go first, so compact sizes wait until the reports have stopped
            // producing new rectangles.
            if (network->hasReadBackWork())
                continue;
        }
        if (CViewAreaList* compacts = network->takeCompactAreas()) {
            network->pushWorkingList(working, compacts);
            CErrorList* err = nullptr;
            for (int i = 0; i < compacts->getCount() && !err; ++i) {
                CViewArea* area = (*compacts)[i];
                if (area && area->owner)
                    err = area->owner->updateCompactSize();
            }
            network->popWorkingList(working);
            delete compacts;
            if (err)
                return ZEM_ERROR(err);
            // Compact updates may have changed sizes, so another round is needed even if nothing
            // else was queued.
            continue;
        }
        return nullptr;
    }
}

// The order is binding. Rows come first because the compact sizes read their cells. The region
// programs then act as a shared cursor: placeDocked cuts docked children off the region, and
// placeRows continues with what is left. resetChildren has to precede the placing steps, or it
// would erase the programs they set.
void CViewArea::rearrange()
{
    buildRows();
    if (isCompactWidthAuto)
        buildCompactSize(kHorizontal);
    if (isCompactHeightAuto)
        buildCompactSize(kVertical);
    countFlowChildren();
    setRegionPrograms(true);
    resetChildren();
    placeDocked();
    placeRows();
    // Docking and rows have used up the region, so it is built afresh, this time without the inner
    // borders, for the overlay children.
    setRegionPrograms(false);
    placeFree();
}

// Rebuilds the four region programs from the area's own cells, discarding whatever earlier steps
// left in them. They are postfix: operands are pushed first, then the operation takes the topmost
// values.
void CViewArea::setRegionPrograms(bool inner)
{
    CLayoutProgram& x = regionXProgram;
    CLayoutProgram& y = regionYProgram;
    CLayoutProgram& w = regionWidthProgram;
    CLayoutProgram& h = regionHeightProgram;
    x.clear();
    y.clear();
    w.clear();
    h.clear();
    if (!isScrollable) {
        x.pushCell(cells[cellX]);
        y.pushCell(cells[cellY]);
        w.pushCell(cells[cellWidth]);
        h.pushCell(cells[cellHeight]);
    } else {
        // The scrolled content: x - offset * visible / ratio, visible / ratio.
        x.pushCell(cells[cellX]);
        // With x 10, offset 0.25, width 210, scroller width 10 and ratio 0.5, the visible width is
        // 200, so x becomes 10 - 0.25 * 200 / 0.5 = -90 and the content width 200 / 0.5 = 400.
        // readBack computes the same formula on the cell values; the two must stay in step.
        x.pushCell(cells[cellOffsetX]);
        x.pushCell(cells[cellWidth]);
        x.pushCell(cells[cellScrollerWidth]);
        x.subtract();
        x.multiply();
        x.pushCell(cells[cellRatioX]);
        x.divide();
        x.subtract();
        y.pushCell(cells[cellY]);
        y.pushCell(cells[cellOffsetY]);
        y.pushCell(cells[cellHeight]);
        y.pushCell(cells[cellScrollerHeight]);
        y.subtract();
        y.multiply();
        y.pushCell(cells[cellRatioY]);
        y.divide();
        y.subtract();
        w.pushCell(cells[cellWidth]);
        w.pushCell(cells[cellScrollerWidth]);
        w.subtract();
        w.pushCell(cells[cellRatioX]);
        w.divide();
        h.pushCell(cells[cellHeight]);
        h.pushCell(cells[cellScrollerHeight]);
        h.subtract();
        h.pushCell(cells[cellRatioY]);
        h.divide();
    }
    // The start moves in by the near border and the size loses both borders: x 0 and width 300
    // with inner borders 5 and 7 give x 5 and width 288.
    if (inner) {
        x.pushCell(cells[cellInnerLeft]);
        x.add();
        y.pushCell(cells[cellInnerTop]);
        y.add();
        w.pushCell(cells[cellInnerLeft]);
        w.subtract();
        w.pushCell(cells[cellInnerRight]);
        w.subtract();
        h.pushCell(cells[cellInnerTop]);
        h.subtract();
        h.pushCell(cells[cellInnerBottom]);
        h.subtract();
    }
    // Off the unit scale, origins on whole pixels keep edges sharp.
    if (uiScale < 0.9 || uiScale > 1.1) {
        x.round();
        y.round();
    }
}

void CViewArea::countFlowChildren()
{
    int n = 0;
    // The range test depends on the order of the placement constants: everything from
    // placementInline through placementRight counts, while the free placements handled by
    // placeFree do not.
    for (const CViewArea* c : children)
        if (c->isVisibleEffective && c->placement >= placementInline && c->placement <= placementRight)
            ++n;
    network->setConstant(cells[cellFlowCount], n);
}

// Hidden children are included: they lose their old programs too, and their read-back reports
// empty rectangles. The width and height cells are left untouched.
void CViewArea::resetChildren()
{
    for (CViewArea* c : children) {
        network->clearProgram(c->cells[cellX]);
        network->clearProgram(c->cells[cellY]);
        // Relies on the region and band cells being numbered consecutively, from cellRegionX to
        // cellBandHeight.
        for (int cell = cellRegionX; cell <= cellBandHeight; ++cell)
            network->clearProgram(c->cells[cell]);
        network->addReadBackArea(c);
    }
}

// Writes the current region into the child's cells. The band is passed separately because it can
// stay larger than the region while siblings use the region up.
void CViewArea::giveRegion(CViewArea* c, const CLayoutProgram& bandWidth, const CLayoutProgram& bandHeight)
{
    network->setProgram(c->cells[cellRegionX], regionXProgram);
    network->setProgram(c->cells[cellRegionY], regionYProgram);
    network->setProgram(c->cells[cellRegionWidth], regionWidthProgram);
    network->setProgram(c->cells[cellRegionHeight], regionHeightProgram);
    network->setProgram(c->cells[cellBandWidth], bandWidth);
    network->setProgram(c->cells[cellBandHeight], bandHeight);
}

// ---------------------------------------------------------------------------
// Docked children

void CViewArea::placeDocked()
{
    // Children are docked in list order, each one cutting its outer size off the region the next
    // one gets. The band is the region as it was when the current group began; a group is a run of
    // children with the same axis and the same size modes.
    CLayoutProgram bandWidth;
    CLayoutProgram bandHeight;
    int axis = 0;  // 0 none yet, 1 horizontal (left, right), 2 vertical (top, bottom)
    int groupWidthMode = -1;
    int groupHeightMode = -1;
    for (CViewArea* c : children) {
        const int p = c->placement;
        if (!c->isVisibleEffective || p < placementFull || p > placementRight)
            continue;
        if (p == placementFull) {
            // A full child takes the whole remaining region and cuts nothing off, so the children
            // after it start from the same region.
            bandWidth = regionWidthProgram;
            bandHeight = regionHeightProgram;
        } else {
            const int childAxis = (p == placementLeft || p == placementRight) ? 1 : 2;
            // In a region 300 wide, two left children of outer width 100 with equal modes get
            // regions of 300 and 200 but both a band of 300. A top child after them opens a new
            // group whose band is the remaining 100.
            if (childAxis != axis || c->widthMode != groupWidthMode || c->heightMode != groupHeightMode) {
                axis = childAxis;
                groupWidthMode = c->widthMode;
                groupHeightMode = c->heightMode;
                bandWidth = regionWidthProgram;
                bandHeight = regionHeightProgram;
            }
        }
        giveRegion(c, bandWidth, bandHeight);

        if (p != placementFull) {
            CLayoutProgram& x = regionXProgram;
            CLayoutProgram& y = regionYProgram;
            CLayoutProgram& w = regionWidthProgram;
            CLayoutProgram& h = regionHeightProgram;
            x.clear();
            y.clear();
            w.clear();
            h.clear();
            // The next region is written in terms of this child's region cells instead of
            // extending the old program, so programs do not grow with the number of docked
            // children. Left and top move the start and shrink the size; right and bottom only
            // shrink the size.
            x.pushCell(c->cells[cellRegionX]);
            if (p == placementLeft) {
                pushOuterWidth(x, c);
                x.add();
            }
            y.pushCell(c->cells[cellRegionY]);
            if (p == placementTop) {
                pushOuterHeight(y, c);
                y.add();
            }
            w.pushCell(c->cells[cellRegionWidth]);
            if (p == placementLeft || p == placementRight) {
                pushOuterWidth(w, c);
                w.subtract();
            }
            h.pushCell(c->cells[cellRegionHeight]);
            if (p == placementTop || p == placementBottom) {
                pushOuterHeight(h, c);
                h.subtract();
            }
        }

        // Position on each axis: round(region start + outer border before +
        // offset); a child docked at the far end sits there, one docked at
        // the near end at the start, the others by their alignment.
        for (bool vertical : {false, true}) {
            const int align = vertical ? c->alignV : c->alignH;
            CLayoutProgram pos;
            pos.pushCell(c->cells[vertical ? cellRegionY : cellRegionX]);
            pos.pushCell(c->cells[vertical ? cellOuterTop : cellOuterLeft]);
            pos.add();
            const bool farEnd = p == (vertical ? placementBottom : placementRight);
            const bool nearEnd = p == (vertical ? placementTop : placementLeft);
            // The alignment values are -1 for the near end and 0 for the centre; others act as the
            // far end. A child docked at the near end ignores its alignment on that axis.
            if (farEnd || (!nearEnd && align != -1)) {
                pos.pushCell(c->cells[vertical ? cellRegionHeight : cellRegionWidth]);
                if (vertical)
                    pushOuterHeight(pos, c);
                else
                    pushOuterWidth(pos, c);
                // Only the outer size is on top of the stack here, so it is rounded alone. Region
                // 0 to 300, child width 100.4, borders 2 and 2: the outer width 104.4 becomes 104,
                // and the child sits at 2 + (300 - 104) = 198.
                if (farEnd)
                    pos.round();
                pos.subtract();
                if (!farEnd && align == 0)
                    pos.halve();
                pos.add();
            }
            pos.round();
            network->setProgram(c->cells[vertical ? cellY : cellX], pos);
        }
    }
}

// ---------------------------------------------------------------------------
// Rows of inline children

void CViewArea::buildRows()
{
    // Groups the visible inline children into rows, each kept as the indexes of its first and last
    // child. A row is built when the next one opens, and the last row after the loop.
    clearRows();
    bool newRow = true;
    int first = -1;
    int last = -1;
    for (int i = 0; i < children.getCount(); ++i) {
        const CViewArea* c = children[i];
        // Tested before visibility, so a hidden child still breaks the row: for A, hidden B with
        // the flag, and C, the rows are A and C.
        if (c->isNewInlineRow && c->placement == placementInline)
            newRow = true;
        if (!isLayoutChild(c, placementInline))
            continue;
        if (newRow) {
            if (first >= 0)
                buildRow(first, last);
            newRow = false;
            first = i;
        }
        last = i;
    }
    // first stays -1 when no visible inline child was found, and then no row exists at all.
    if (first >= 0)
        buildRow(first, last);
}

// Gives the row two cells: its length, the sum of the children's outer sizes along the main axis,
// and its thickness, the largest outer size across it. Outer widths 54 and 32 with outer heights
// 20 and 24 give length 86 and thickness 24.
void CViewArea::buildRow(int first, int last)
{
    const bool vertical = isInlineVertical;
    CLayoutProgram length;
    CLayoutProgram thickness;
    int n = 0;
    for (int i = first; i <= last; ++i) {
        const CViewArea* c = children[i];
        if (!isLayoutChild(c, placementInline))
            continue;
        // The length adds up left to right: ((m1 + b1) + a1) + m2 ...
        const LayoutCell mainCells[3] = {vertical ? cellHeight : cellWidth, vertical ? cellOuterTop : cellOuterLeft,
                                         vertical ? cellOuterBottom : cellOuterRight};
        for (int k = 0; k < 3; ++k) {
            length.pushCell(c->getCell(mainCells[k]));
            // Every push but the very first is followed by an add, so a single running sum stays
            // on the stack.
            if (n > 0 || k > 0)
                length.add();
        }
        if (vertical)
            pushOuterWidth(thickness, c);
        else
            pushOuterHeight(thickness, c);
        ++n;
    }
    // The thickness program now holds n separate outer sizes, and maxOfN must be told exactly that
    // number. n is at least 1, because first is itself a visible inline child.
    thickness.maxOfN(constant(float(n)));
    LayoutRow row;
    row.first = first;
    row.last = last;
    row.lengthCell = network->allocateCell(this, &row.lengthValue);
    row.thicknessCell = network->allocateCell(this, &row.thicknessValue);
    rows.append(row);
    if (row.lengthCell != kNoCell)
        network->setProgram(row.lengthCell, length);
    if (row.thicknessCell != kNoCell)
        network->setProgram(row.thicknessCell, thickness);
}

// Leaves one value on the program in either case, 0 when there are no rows, so the caller can go
// on adding to it. The result tells whether rows exist.
bool CViewArea::rowsMaxLength(CLayoutProgram& program)
{
    if (rows.getCount() == 0) {
        program.pushConstant(constant(0.0f));
        return false;
    }
    for (const LayoutRow& row : rows)
        program.pushCell(row.lengthCell);
    program.maxOfN(constant(float(rows.getCount())));
    return true;
}

// Like rowsMaxLength it adds exactly one value, here the total of the row thicknesses: rows of 30
// and 50 give 80.
bool CViewArea::rowsSumThickness(CLayoutProgram& program)
{
    if (rows.getCount() == 0) {
        program.pushConstant(constant(0.0f));
        return false;
    }
    for (int i = 0; i < rows.getCount(); ++i) {
        program.pushCell(rows[i].thicknessCell);
        if (i > 0)
            program.add();
    }
    return true;
}

// Shifts the whole stack of rows across the main axis by moving the region's start; near alignment
// needs no shift. With a region height of 200 and rows of 30 and 50, 120 is left over: centred
// rows start 60 further down, far-aligned ones 120.
void CViewArea::alignRowStack()
{
    const bool vertical = isInlineVertical;
    const int align = vertical ? inlineAlignH : inlineAlignV;
    if (align != 0 && align != 1)
        return;
    CLayoutProgram leftover(vertical ? regionWidthProgram : regionHeightProgram);
    for (const LayoutRow& row : rows) {
        leftover.pushCell(row.thicknessCell);
        leftover.subtract();
    }
    if (align == 0) {
        // Rounded so that centring an odd leftover does not put the rows on half pixels.
        leftover.halve();
        leftover.round();
    }
    CLayoutProgram& start = vertical ? regionXProgram : regionYProgram;
    start.append(leftover);
    start.add();
}

void CViewArea::placeRows()
{
    if (rows.getCount() == 0)
        return;  // no inline child to place; step 8 rebuilds the region anyway
    alignRowStack();
    const bool vertical = isInlineVertical;
    // Copied before the loop, so children of later rows still get the full band although the
    // region shrinks row by row.
    const CLayoutProgram bandWidth(regionWidthProgram);
    const CLayoutProgram bandHeight(regionHeightProgram);
    const int mainAlign = vertical ? inlineAlignV : inlineAlignH;
    for (const LayoutRow& row : rows) {
        // t is where the next child begins along the main axis. In a region of width 200 at x 0, a
        // centred row of length 86 starts at (200 - 86) / 2 = 57, and a first child with left
        // border 2 lands at 59.
        CLayoutProgram t(vertical ? regionYProgram : regionXProgram);
        if (mainAlign == 0 || mainAlign == 1) {
            t.append(vertical ? regionHeightProgram : regionWidthProgram);
            t.pushCell(row.lengthCell);
            t.subtract();
            if (mainAlign == 0)
                t.halve();
            t.add();
        }
        CViewArea* lastPlaced = nullptr;
        for (int i = row.first; i <= row.last; ++i) {
            CViewArea* c = children[i];
            if (!isLayoutChild(c, placementInline))
                continue;
            giveRegion(c, bandWidth, bandHeight);
            // Along the main axis: after the previous child. Across: inside
            // the row's thickness by the child's own alignment.
            CLayoutProgram along(t);
            along.pushCell(c->cells[vertical ? cellOuterTop : cellOuterLeft]);
            along.add();
            along.round();
            CLayoutProgram across(vertical ? regionXProgram : regionYProgram);
            across.pushCell(c->cells[vertical ? cellOuterLeft : cellOuterTop]);
            across.add();
            // The child's alignment works inside the row: thickness 24 and outer height 20 leave
            // 4, of which a centred child is shifted by 2 and a far-aligned one by 4.
            const int crossAlign = vertical ? c->alignH : c->alignV;
            if (crossAlign != -1) {
                across.pushCell(row.thicknessCell);
                if (vertical)
                    pushOuterWidth(across, c);
                else
                    pushOuterHeight(across, c);
                across.subtract();
                if (crossAlign == 0)
                    across.halve();
                across.add();
            }
            across.round();
            network->setProgram(c->cells[vertical ? cellY : cellX], along);
            network->setProgram(c->cells[vertical ? cellX : cellY], across);
            // The next child starts from this one's final, already rounded position plus its size
            // and trailing border: 59 + 50 + 2 = 111. Rounding therefore cannot make neighbours
            // overlap or drift from the cells.
            t.clear();
            if (vertical)
                pushOuterSize(t, c, cellY, cellHeight, cellOuterBottom);
            else
                pushOuterSize(t, c, cellX, cellWidth, cellOuterRight);
            lastPlaced = c;
        }
        if (!lastPlaced)
            continue;
        CLayoutProgram& start = vertical ? regionXProgram : regionYProgram;
        CLayoutProgram& size = vertical ? regionWidthProgram : regionHeightProgram;
        // The row's children share one region, so the last one's cells can stand for it. After a
        // row of thickness 30, a region at y 0 with height 200 becomes y 30 with height 170.
        start.clear();
        start.pushCell(lastPlaced->cells[vertical ? cellRegionX : cellRegionY]);
        start.pushCell(row.thicknessCell);
        start.add();
        size.clear();
        size.pushCell(lastPlaced->cells[vertical ? cellRegionWidth : cellRegionHeight]);
        size.pushCell(row.thicknessCell);
        size.subtract();
    }
}

// ---------------------------------------------------------------------------
// Compact sizes

void CViewArea::buildCompactSize(const Side& side)
{
    // An area without children gets a constant 0, replacing any earlier result.
    if (children.getCount() == 0) {
        network->setConstant(cells[side.compact], 0.0);
        return;
    }
    // Rows run along the main axis and stack across it.
    const bool alongRows = side.vertical == isInlineVertical;
    CLayoutProgram p;
    // p starts as the longest row along the row direction or as the stacked thickness across it,
    // and as 0 without rows. The compact size is then the larger of p plus the children lying
    // beside the rows and the biggest child docked across.
    const bool hasRows = alongRows ? rowsMaxLength(p) : rowsSumThickness(p);
    const CViewArea* lastDocked = nullptr;
    if (!hasRows)
        for (const CViewArea* c : children)
            if (c->isVisibleEffective && c->placement >= placementFull && c->placement <= placementRight)
                lastDocked = c;
    // Side by side along this axis: full children and those docked to the
    // axis's ends; the last docked child also when there are no rows.
    const int endBefore = side.vertical ? placementTop : placementLeft;
    const int endAfter = side.vertical ? placementBottom : placementRight;
    const int acrossBefore = side.vertical ? placementLeft : placementTop;
    const int acrossAfter = side.vertical ? placementRight : placementBottom;
    for (const CViewArea* c : children) {
        if (!c->isVisibleEffective)
            continue;
        const int pl = c->placement;
        // The sum continues on the value already on the stack. Without rows, the last docked child
        // takes their place after the others: a left child of outer width 40 followed by a top
        // child of 150 gives 190.
        if (pl == placementFull || pl == endBefore || pl == endAfter || c == lastDocked) {
            p.pushCell(c->cells[side.size]);
            p.add();
            p.pushCell(c->cells[side.outerBefore]);
            p.add();
            p.pushCell(c->cells[side.outerAfter]);
            p.add();
        }
    }
    // Each child docked across the axis whose size does not follow the area.
    int n = 1;
    // Each of these is pushed as a separate value rather than added, and n, starting at 1 for the
    // sum in p, counts them for maxOfN.
    for (const CViewArea* c : children) {
        if (!c->isVisibleEffective || (c->placement != acrossBefore && c->placement != acrossAfter))
            continue;
        const int mode = side.vertical ? c->heightMode : c->widthMode;
        // A size that follows the area would make the compact size depend on itself.
        if (mode == sizeModeBalanced || mode == sizeModeFull)
            continue;
        pushOuterSize(p, c, side.size, side.outerBefore, side.outerAfter);
        ++n;
    }
    // With a longest row of 86, a left child of 40 and a top child of 150, the horizontal result
    // is max(86 + 40, 150) = 150.
    p.maxOfN(constant(float(n)));
    network->setProgram(cells[side.compact], p);
}

// ---------------------------------------------------------------------------
// Free placements

void CViewArea::placeFree()
{
    // These children do not take space from each other or from the flow. They are placed by the
    // area's box or, for the window overlay and match placements, by the root area's box.
    for (CViewArea* c : children) {
        if (!c->isVisibleEffective)
            continue;
        const int p = c->placement;
        if (p < placementOverlay || p > placementScrollerP)
            continue;
        CLayoutProgram rx, ry, rw, rh, bw, bh;
        CLayoutProgram x, y;
        const CViewArea* box = (p == placementWindowOverlay || p == placementMatch) ? rootArea : this;
        if (p == placementOverlay) {
            // Overlay children use the region programs, so in a scrollable area they move with the
            // content.
            giveRegion(c, regionWidthProgram, regionHeightProgram);
        } else {
            rx.pushCell(box->cells[cellX]);
            ry.pushCell(box->cells[cellY]);
            rw.pushCell(box->cells[cellWidth]);
            rh.pushCell(box->cells[cellHeight]);
            // Each bar's region stops short of the other bar. In a 200 x 100 area at 0, 0 with
            // strips and bars 10 thick, the horizontal bar gets width 190 and y 90, the vertical
            // one height 90 and x 190, and the corner lies at 190, 90.
            if (p == placementScrollerH) {
                rw.pushCell(cells[cellScrollerWidth]);
                rw.subtract();
            } else if (p == placementScrollerV) {
                rh.pushCell(cells[cellScrollerHeight]);
                rh.subtract();
            }
            network->setProgram(c->cells[cellRegionX], rx);
            network->setProgram(c->cells[cellRegionY], ry);
            network->setProgram(c->cells[cellRegionWidth], rw);
            network->setProgram(c->cells[cellRegionHeight], rh);
            network->setProgram(c->cells[cellBandWidth], rw);
            network->setProgram(c->cells[cellBandHeight], rh);
        }
        switch (p) {
        case placementOverlay:
        case placementWindowOverlay:
        case placementMatch:
            if (p == placementMatch) {
                if (!c->matchArea)
                    continue;  // nothing to copy: the position stays as it is
                const CViewArea* m = c->matchArea;
                // Each cell refers to the matched area's cell, so the child keeps following it
                // without being rearranged. The continue below skips the common x and y
                // assignment, which would overwrite these programs with empty ones.
                for (LayoutCell cell : {cellX, cellY, cellWidth, cellHeight}) {
                    CLayoutProgram copy;
                    copy.pushCell(m->cells[cell]);
                    network->setProgram(c->cells[cell], copy);
                }
                continue;
            }
            // Placed at the region's start plus the outer border; alignment plays no part here.
            x.pushCell(c->cells[cellRegionX]);
            x.pushCell(c->cells[cellOuterLeft]);
            x.add();
            y.pushCell(c->cells[cellRegionY]);
            y.pushCell(c->cells[cellOuterTop]);
            y.add();
            break;
        case placementScrollerH:
            // Along the bottom, left of the corner.
            x.pushCell(c->cells[cellRegionX]);
            y.pushCell(c->cells[cellRegionY]);
            y.pushCell(c->cells[cellRegionHeight]);
            y.add();
            y.pushCell(c->cells[cellHeight]);
            y.subtract();
            break;
        case placementScrollerV:
            // Along the right side, above the corner.
            x.pushCell(c->cells[cellRegionX]);
            x.pushCell(c->cells[cellRegionWidth]);
            x.add();
            x.pushCell(c->cells[cellWidth]);
            x.subtract();
            y.pushCell(c->cells[cellRegionY]);
            break;
        default:  // the corner between the two bars
            x.pushCell(c->cells[cellRegionX]);
            x.pushCell(c->cells[cellRegionWidth]);
            x.add();
            x.pushCell(c->cells[cellWidth]);
            x.subtract();
            y.pushCell(c->cells[cellRegionY]);
            y.pushCell(c->cells[cellRegionHeight]);
            y.add();
            y.pushCell(c->cells[cellHeight]);
            y.subtract();
            break;
        }
        network->setProgram(c->cells[cellX], x);
        network->setProgram(c->cells[cellY], y);
    }
}

// ---------------------------------------------------------------------------
// Read-back and report

CErrorList* CViewArea::readBack()
{
    // A hidden area reports empty rectangles without looking at its cells or its ancestors.
    if (!isVisibleEffective) {
        totalRect = LayoutRect();
        const LayoutRect zero;
        CErrorList* err = owner ? owner->handleViewAreaUpdate(zero, zero) : nullptr;
        return err ? ZEM_ERROR(err) : nullptr;
    }
    const double x = *cellValues[cellX];
    const double y = *cellValues[cellY];
    double w = *cellValues[cellWidth];
    double h = *cellValues[cellHeight];
    // From here on, content is the whole area including what is scrolled out of view, while x, y,
    // w and h describe only the visible part, without the scroller strips.
    LayoutRect content{x, y, w, h};
    if (isScrollable) {
        w -= *cellValues[cellScrollerWidth];
        h -= *cellValues[cellScrollerHeight];
        const double ratioX = *cellValues[cellRatioX];
        const double ratioY = *cellValues[cellRatioY];
        content.x = x - *cellValues[cellOffsetX] * w / ratioX;
        content.y = y - *cellValues[cellOffsetY] * h / ratioY;
        content.width = w / ratioX;
        content.height = h / ratioY;
    }
    const double spreadBottom = spread[0];
    const double spreadLeft = spread[1];
    const double spreadRight = spread[2];
    const double spreadTop = spread[3];
    auto widen = [&](LayoutRect& r) {
        // An empty rectangle must stay empty; widening it would make a spread visible around
        // nothing.
        if (r.isEmpty())
            return;
        r.x -= spreadLeft;
        r.y -= spreadTop;
        r.width += spreadLeft + spreadRight;
        r.height += spreadTop + spreadBottom;
    };
    LayoutRect clip{x, y, w, h};
    widen(clip);
    LayoutRect total = content;
    widen(total);
    // At level -1 only the root's clip applies; otherwise the chain of ancestors is followed, and
    // reading a stale ancestor on the way can fail.
    if (unclipLevel == -1) {
        intersectRect(clip, rootArea->clipRect);
    } else if (CErrorList* err = clipToAncestors(clip, unclipLevel)) {
        return ZEM_ERROR(err);
    }
    // Unchanged rectangles end the work here, without a report or a visit to the children, unless
    // a report was forced.
    if (!rectsDiffer(total, totalRect) && !rectsDiffer(clip, clipRect) && !isReportForced) {
        needsReadBack = false;
        return nullptr;
    }
    // Must be evaluated before clipRect is overwritten below, or the children would not be
    // visited.
    const bool clipChanged = rectsDiffer(clip, clipRect);
    totalRect = total;
    clipRect = clip;
    // Cleared before the owner is called, so a report forced during the call is not lost.
    isReportForced = false;
    if (owner) {
        if (CErrorList* err = owner->handleViewAreaUpdate(total, clip))
            return ZEM_ERROR(err);
    }
    network->addDirtyArea(this);
    // Cleared before the children are read, so that their climb through clipToAncestors uses the
    // rectangles just stored instead of reading this area again.
    needsReadBack = false;
    // The children's clips follow this one even where their own cells did
    // not change (a parent that grew or shrank around them): read them again,
    // and theirs in turn as far as the clips change.
    if (clipChanged) {
        for (int i = 0; i < children.getCount(); ++i) {
            CViewArea* child = children[i];
            if (!child->isVisibleEffective)
                continue;
            if (CErrorList* err = child->readBack())
                return ZEM_ERROR(err);
        }
    }
    return nullptr;
}

// Walks up the parents and cuts r by each one's rectangles. level is the number of ancestors to
// pass over first: at 1 the direct parent does not clip but the grandparent and those above it do.
CErrorList* CViewArea::clipToAncestors(LayoutRect& r, int level)
{
    const CViewArea* a = this;
    for (;;) {
        // A window overlay anywhere on the chain is bounded by the root only, so the ancestors
        // above it are not consulted.
        if (a->placement == placementWindowOverlay) {
            intersectRect(r, rootArea->clipRect);
            return nullptr;
        }
        CViewArea* p = a->parent;
        if (!p)
            return nullptr;
        // The parent's rectangles are valid only after its own read-back. That call may read the
        // starting area as one of its children; the outer reading then normally finds its
        // rectangles unchanged and does not report twice.
        if (p->needsReadBack) {
            if (CErrorList* err = p->readBack())
                return ZEM_ERROR(err);
        }
        if (!p->isVisibleEffective) {
            // Inside a hidden parent nothing shows, unless the level still passes that parent
            // over.
            if (level < 1)
                r = LayoutRect();
            return nullptr;
        }
        if (level < 1) {
            LayoutRect inner = p->totalRect;
            // Overlay children may cover the parent's inner borders; the others are cut to the
            // content inside them.
            if (a->placement != placementOverlay) {
                const double left = *p->cellValues[cellInnerLeft];
                const double top = *p->cellValues[cellInnerTop];
                inner.x += left;
                inner.y += top;
                inner.width -= left + *p->cellValues[cellInnerRight];
                inner.height -= top + *p->cellValues[cellInnerBottom];
            }
            // The parent's clip already leaves out the scroller strips: an area 210 wide with a
            // strip of 10 has a clip 200 wide, and a bar at 200 would vanish without the widening.
            // Bars also skip the cut by inner, because they do not belong to the scrolled content.
            LayoutRect outer = p->clipRect;
            if (a->isInScroller && p->isScrollable) {
                // A scroll bar may use the strips its parent keeps free for it.
                outer.width += *p->cellValues[cellScrollerWidth];
                outer.height += *p->cellValues[cellScrollerHeight];
            } else {
                intersectRect(r, inner);
            }
            intersectRect(r, outer);
        }
        // The next step judges the parent by its own placement and scroller flag, not by those of
        // the starting area.
        a = p;
        --level;
    }
}

}  // namespace zem
