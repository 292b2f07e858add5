/*
 * Registers the views of a window in a grid of square sectors, so that redrawing and point lookup
 * touch just the sectors a rectangle or point falls in. resize builds the grid and fills new
 * sectors through addView, while moveView and removeView keep the lists in step with changing clip
 * rectangles. Rectangles become sector ranges in getSectorRange, and changes pile up in a sector's
 * dirtyRect and isBackgroundValid and in the map's dirtySectors. Callers must pass the clip
 * rectangle under which a view was entered, and its z-index must still be the same, because the
 * lists are searched by both.
 */
#include "UI/View/CSectorMap.h"

#include "Core/CMath.h"
#include "Core/CObject.h"

#include <cmath>

namespace zem {

// ---- CSector ----------------------------------------------------------------

CErrorList* CSector::initBitmaps()
{
    CErrorList* err = output.resize(kSectorSize, kSectorSize);
    if (!err)
        err = background.resize(kSectorSize, kSectorSize);
    return err ? ZEM_ERROR(err) : nullptr;
}

CErrorList* (*sectorBitmapSetUp)(CSector* sector) = [](CSector* sector) { return sector->initBitmaps(); };

void CSector::mergeDirty(const LayoutRect& rect)
{
    // The empty case comes first because an empty rectangle still has a position: merging with 0,
    // 0, 0, 0 would stretch the box to the window's origin.
    if (dirtyRect.isEmpty()) {
        dirtyRect = rect;
        return;
    }
    if (rect.isEmpty())
        return;
    // The merge compares edges, not sizes: 10, 10, 20, 20 with 50, 0, 10, 5 gives the edges 10, 0,
    // 60, 30 and so the rectangle 10, 0, 50, 30.
    const double left = std::fmin(dirtyRect.x, rect.x);
    const double top = std::fmin(dirtyRect.y, rect.y);
    const double right = std::fmax(dirtyRect.x + dirtyRect.width, rect.x + rect.width);
    const double bottom = std::fmax(dirtyRect.y + dirtyRect.height, rect.y + rect.height);
    dirtyRect = LayoutRect{left, top, right - left, bottom - top};
}

CArray<CWindowView*, 8>& CSector::listFor(CWindowView* view)
{
    return viewsByZIndex.findOrInsert(view->getZIndex());
}

bool CSector::removeFromList(CArray<CWindowView*, 8>& list, CWindowView* view)
{
    for (int i = 0; i < list.getCount(); ++i) {
        if (list[i] == view) {
            list.removeAt(i);
            return true;
        }
    }
    return false;
}

// ---- CSectorMap -------------------------------------------------------------

namespace {

bool contains(const CArray<CWindowView*, 8>& list, CWindowView* view)
{
    for (CWindowView* v : list)
        if (v == view)
            return true;
    return false;
}

bool inRange(int32_t column, int32_t row, int32_t c0, int32_t c1, int32_t r0, int32_t r1)
{
    // Both ends are inclusive, so the empty range 0 to -1 holds no sector.
    return column >= c0 && column <= c1 && row >= r0 && row <= r1;
}

}  // namespace

CSectorMap::~CSectorMap()
{
    for (CSector* sector : sectors)
        delete sector;
}

// Lists an index once, however often its sector changes. The listener hears just the step from an
// empty list to one entry, and after the append, so it finds the work already queued; it is told
// again after the list has been emptied.
void CSectorMap::addDirty(int32_t index)
{
    for (int32_t i : dirtySectors)
        if (i == index)
            return;
    dirtySectors.append(index);
    if (dirtySectors.getCount() == 1 && workListener)
        workListener->renderWorkQueued();
}

void CSectorMap::remapIndexes(CArray<int32_t, 8>& indexes, int32_t newColumns, int32_t newRows) const
{
    // An empty grid has no columns to divide by, and no index into it can mean anything.
    if (columns == 0) {
        indexes.setCount(0);
        return;
    }
    int32_t kept = 0;
    // Compacts in place: kept cannot overtake i. With 4 old columns, index 6 is column 2, row 1;
    // in 5 columns it becomes 1 * 5 + 2 = 7, and in 2 columns it is dropped.
    for (int32_t i = 0; i < indexes.getCount(); ++i) {
        const int32_t column = indexes[i] % columns;
        const int32_t row = indexes[i] / columns;
        if (column < newColumns && row < newRows)
            indexes[kept++] = row * newColumns + column;
    }
    indexes.setCount(kept);
}

void CSectorMap::getSectorRange(const LayoutRect& rect, int32_t& firstColumn, int32_t& lastColumn, int32_t& firstRow,
                                int32_t& lastRow) const
{
    if (rect.isEmpty() || columns == 0 || rows == 0) {
        firstColumn = 0;
        lastColumn = -1;
        firstRow = 0;
        lastRow = -1;
        return;
    }
    // The far edge is taken one pixel back because it is exclusive: x 0 with width 128 ends at
    // pixel 127 and stays in column 0, while width 129 reaches pixel 128 and column 1.
    int32_t values[4] = {roundToInt(rect.x), roundToInt((rect.x - 1) + rect.width), roundToInt(rect.y),
                         roundToInt((rect.y - 1) + rect.height)};
    for (int32_t& v : values) {
        // Negative pixels count as 0, and the lines below cap the far side. A rectangle lying
        // wholly outside the window, such as x -50 with width 20, therefore still maps to a border
        // sector.
        if (v < 0)
            v = 0;
        v >>= kSectorShift;
    }
    firstColumn = values[0] < columns ? values[0] : columns - 1;
    lastColumn = values[1] < columns ? values[1] : columns - 1;
    firstRow = values[2] < rows ? values[2] : rows - 1;
    lastRow = values[3] < rows ? values[3] : rows - 1;
}

CErrorList* CSectorMap::resize(CWindowView* rootView, double width, double height)
{
    // A width of 300 gives 300 >> 7 = 2, plus 1, so 3 columns; exactly 128 already gives 2.
    const int32_t newColumns = (roundToInt(width) >> kSectorShift) + 1;
    const int32_t newRows = (roundToInt(height) >> kSectorShift) + 1;
    if (newColumns == columns && newRows == rows)
        return nullptr;

    isResizing = true;
    // Every new sector is made before the grid changes: a bitmap that cannot
    // be had leaves the old grid whole and usable.
    CArray<CSector*, 8> grid;
    grid.resize(newColumns * newRows);
    CArray<int32_t, 8> created;
    for (int32_t index = 0; index < grid.getCount(); ++index) {
        const int32_t column = index % newColumns;
        const int32_t row = index / newColumns;
        // The old sector is shared with the new grid, not copied. On the first resize columns is
        // 0, so nothing is reused.
        if (column < columns && row < rows) {
            grid[index] = sectors[row * columns + column];
            continue;
        }
        CSector* sector = new CSector();
        if (CErrorList* err = sectorBitmapSetUp(sector)) {
            delete sector;
            // Just the sectors made in this call are deleted; the other filled slots point at
            // sectors the old grid still owns.
            for (int32_t i : created)
                delete grid[i];
            isResizing = false;
            return ZEM_ERROR(err);
        }
        grid[index] = sector;
        created.append(index);
    }

    for (int32_t index = 0; index < sectors.getCount(); ++index) {
        const int32_t column = index % columns;
        const int32_t row = index / columns;
        if (column >= newColumns || row >= newRows)
            delete sectors[index];
    }
    sectors.setCount(grid.getCount());
    for (int32_t index = 0; index < grid.getCount(); ++index) {
        sectors[index] = grid[index];
        sectors[index]->isBackgroundValid = false;
    }
    // Pending indexes follow their sectors into the new grid; those of
    // dropped sectors go.
    remapIndexes(dirtySectors, newColumns, newRows);
    remapIndexes(renderedSectors, newColumns, newRows);
    // The counts change this late because the deletion loop and remapIndexes still divide by the
    // old column count. addView below needs the new one.
    columns = newColumns;
    rows = newRows;
    // Kept sectors already have their lists, so filling them again would enter views twice.
    for (int32_t index : created) {
        addView(index % columns, index / columns, rootView);
        addDirty(index);
    }
    isResizing = false;
    return nullptr;
}

// Enters a parent before its children, so under an equal z-index the children are drawn above it.
// The children are visited even when the parent misses the sector, but a child that is not placed
// is skipped with its whole subtree. No duplicate check is made, so the sector must be fresh.
void CSectorMap::addView(int32_t column, int32_t row, CWindowView* view)
{
    if (!view)
        return;
    int32_t c0, c1, r0, r1;
    getSectorRange(view->getClipRect(), c0, c1, r0, r1);
    if (inRange(column, row, c0, c1, r0, r1))
        sectors[row * columns + column]->listFor(view).append(view);

    CObject* object = dynamic_cast<CObject*>(view);
    if (!object)
        return;
    for (int i = 0; i < object->getChildCount(); ++i) {
        CWindowView* child = dynamic_cast<CWindowView*>(object->getChild(i));
        if (child && child->isPlaced())
            addView(column, row, child);
    }
}

void CSectorMap::moveView(CWindowView* view, const LayoutRect& oldClip, const LayoutRect& newClip)
{
    int32_t o0, o1, or0, or1, n0, n1, nr0, nr1;
    getSectorRange(oldClip, o0, o1, or0, or1);
    getSectorRange(newClip, n0, n1, nr0, nr1);

    // The old area is marked even when the sector range stays the same, since the view may have
    // shifted inside it.
    for (int32_t c = o0; c <= o1; ++c)
        for (int32_t r = or0; r <= or1; ++r) {
            const int32_t index = r * columns + c;
            sectors[index]->mergeDirty(oldClip);
            addDirty(index);
        }
    if (o0 == n0 && o1 == n1 && or0 == nr0 && or1 == nr1)
        return;

    for (int32_t c = n0; c <= n1; ++c)
        for (int32_t r = nr0; r <= nr1; ++r) {
            // Sectors in both ranges are left alone, so the view keeps its place in their drawing
            // order. Moving from columns 0-1 to 1-2 enters column 2 and leaves column 0.
            if (inRange(c, r, o0, o1, or0, or1))
                continue;
            CArray<CWindowView*, 8>& list = sectors[r * columns + c]->listFor(view);
            // A resize may have entered the view here already. A second entry would outlive the
            // view, because removal takes out one occurrence.
            if (!contains(list, view))
                list.append(view);
        }

    for (int32_t c = o0; c <= o1; ++c)
        for (int32_t r = or0; r <= or1; ++r) {
            if (inRange(c, r, n0, n1, nr0, nr1))
                continue;
            const int32_t index = r * columns + c;
            CSector* sector = sectors[index];
            auto it = sector->viewsByZIndex.find(view->getZIndex());
            if (!it)
                continue;
            // This must be asked before the view leaves the list, as isInBackground finds it by
            // walking that list.
            if (isInBackground(index, view))
                sector->isBackgroundValid = false;
            else
                sector->mergeDirty(oldClip);
            addDirty(index);
            sector->removeFromList(it.value(), view);
        }
}

void CSectorMap::removeView(CWindowView* view, const LayoutRect& clip)
{
    int32_t c0, c1, r0, r1;
    getSectorRange(clip, c0, c1, r0, r1);
    for (int32_t c = c0; c <= c1; ++c)
        for (int32_t r = r0; r <= r1; ++r) {
            const int32_t index = r * columns + c;
            CSector* sector = sectors[index];
            auto it = sector->viewsByZIndex.find(view->getZIndex());
            if (!it)
                continue;
            // As in moveView, the background test has to precede the removal. A background view
            // costs the sector its saved image, another view just adds its rectangle.
            if (isInBackground(index, view))
                sector->isBackgroundValid = false;
            else
                sector->mergeDirty(clip);
            addDirty(index);
            sector->removeFromList(it.value(), view);
        }
}

void CSectorMap::markDirty(const LayoutRect& rect, CWindowView* view)
{
    if (rect.isEmpty())
        return;
    int32_t c0, c1, r0, r1;
    getSectorRange(rect, c0, c1, r0, r1);
    for (int32_t c = c0; c <= c1; ++c)
        for (int32_t r = r0; r <= r1; ++r) {
            const int32_t index = r * columns + c;
            if (isInBackground(index, view))
                sectors[index]->isBackgroundValid = false;
            sectors[index]->mergeDirty(rect);
            addDirty(index);
        }
}

void CSectorMap::invalidateBackground(const LayoutRect& rect)
{
    int32_t c0, c1, r0, r1;
    getSectorRange(rect, c0, c1, r0, r1);
    for (int32_t c = c0; c <= c1; ++c)
        for (int32_t r = r0; r <= r1; ++r) {
            const int32_t index = r * columns + c;
            sectors[index]->isBackgroundValid = false;
            addDirty(index);
        }
}

bool CSectorMap::isInBackground(int32_t index, CWindowView* view) const
{
    if (!view || view->isDynamic() || index < 0 || index >= sectors.getCount())
        return false;
    // Walks in drawing order and stops at the first visible dynamic view. With static A at z 0,
    // dynamic B at z 1 and static C at z 2, A is background and C is not. A hidden view is passed
    // over, so asking for one gives false.
    for (const auto& entry : sectors[index]->viewsByZIndex)
        for (CWindowView* v : entry.value()) {
            if (!v->isEffectivelyVisible())
                continue;
            if (v->isDynamic())
                return false;
            if (v == view)
                return true;
        }
    return false;
}

CWindowView* CSectorMap::getViewAt(double x, double y, bool forHint) const
{
    const int32_t ix = roundToInt(x);
    const int32_t iy = roundToInt(y);
    // An empty map has 0 columns and leaves here, before sectors is indexed.
    if (ix < 0 || iy < 0 || (ix >> kSectorShift) >= columns || (iy >> kSectorShift) >= rows)
        return nullptr;
    const CSector* sector = sectors[(iy >> kSectorShift) * columns + (ix >> kSectorShift)];

    // The map walks forwards only: take the lists in ascending order, then
    // search them from the top.
    CArray<const CArray<CWindowView*, 8>*, 8> lists;
    for (const auto& entry : sector->viewsByZIndex)
        lists.append(&entry.value());
    CWindowView* hit = nullptr;
    for (int l = lists.getCount() - 1; l >= 0 && !hit; --l) {
        const CArray<CWindowView*, 8>& list = *lists[l];
        for (int i = list.getCount() - 1; i >= 0; --i) {
            CWindowView* v = list[i];
            if (!v->isEffectivelyVisible() || v->isDecorative())
                continue;
            const LayoutRect& clip = v->getClipRect();
            // The far edges are exclusive, so adjoining views do not both claim a point: x 0 with
            // width 50 holds 49.9 but not 50.
            if (clip.x <= x && x < clip.x + clip.width && clip.y <= y && y < clip.y + clip.height) {
                hit = v;
                break;
            }
        }
    }
    if (!hit)
        return nullptr;
    if (forHint) {
        // The search climbs the parents of the hit view and does not try other views lying beneath
        // the point.
        while (hit && hit->getHint().isEmpty())
            hit = hit->getParentView();
        if (!hit)
            return nullptr;
    }
    CWindowView* redirect = hit->getRedirectView();
    return redirect ? redirect : hit;
}

}  // namespace zem
