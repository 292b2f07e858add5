/*
 * Cuts a requested rectangle down to its parent slot and splits what is left into a table of
 * sector-local pixel rectangles. setRect stores the request and runs update, which rebuilds
 * everything derived from it; sectorEntry then only reads the table. Nothing here tells child
 * slots that their parent moved, so after a parent changes, each child needs its own update, the
 * parent's first.
 */
#include "UI/View/CViewAreaSlot.h"

#include "Core/CMath.h"

#include <algorithm>
#include <cmath>

namespace zem {

void CViewAreaSlot::setRect(const LayoutRect& rect)
{
    requested = rect;
    update();
}

void CViewAreaSlot::update()
{
    clipped = requested;
    if (parent && !clipped.isEmpty()) {
        const LayoutRect& p = parent->clipped;
        if (p.isEmpty()) {
            clipped = LayoutRect{0, 0, 0, 0};
        } else {
            const double pr = p.x + p.width, pb = p.y + p.height;
            // Clamping each edge keeps the width from going negative: with a parent spanning 0 to
            // 200, a request from 300 to 350 becomes 200 to 200, width 0.
            const double left = std::min(std::max(clipped.x, p.x), pr);
            const double top = std::min(std::max(clipped.y, p.y), pb);
            const double right = std::min(std::max(clipped.x + clipped.width, p.x), pr);
            const double bottom = std::min(std::max(clipped.y + clipped.height, p.y), pb);
            clipped = LayoutRect{left, top, right - left, bottom - top};
        }
    }
    if (clipped.isEmpty()) {
        // Clearing columns is enough, because sectorEntry tests it before it touches the rows or
        // the old table.
        columns = 0;
        return;
    }
    // Edges are rounded, not sizes, so two rectangles that share an edge also share the pixel
    // edge.
    const int32_t ix = roundToInt(clipped.x), iy = roundToInt(clipped.y);
    const int32_t ix2 = roundToInt(clipped.x + clipped.width), iy2 = roundToInt(clipped.y + clipped.height);
    firstColumn = std::max(ix, 0) >> kSectorShift;
    firstRow = std::max(iy, 0) >> kSectorShift;
    // The exclusive right and bottom edges are shifted as they are: an edge on
    // a sector boundary adds a column or row of zero width or height.
    columns = (std::max(ix2, 0) >> kSectorShift) - firstColumn + 1;
    rows = (std::max(iy2, 0) >> kSectorShift) - firstRow + 1;
    sectors.resize(columns * rows);
    // A thin rectangle can be non-empty and still round to zero pixels; its entries then have a
    // zero side, which sectorEntry reports as null.
    const bool degenerate = ix2 == ix || iy2 == iy;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t cellTop = (firstRow + r) << kSectorShift;
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t cellLeft = (firstColumn + c) << kSectorShift;
            CIntRect& entry = sectors[r * columns + c];
            if (degenerate) {
                entry = CIntRect{ix - cellLeft, iy - cellTop, ix2 - ix, iy2 - iy};
                continue;
            }
            const int32_t cellRight = cellLeft + kSectorSize, cellBottom = cellTop + kSectorSize;
            // Pixels 100 to 300 span columns 0 to 2, with local parts 100 to 128, 0 to 128 and 0
            // to 44.
            const int32_t left = std::min(std::max(ix, cellLeft), cellRight);
            const int32_t top = std::min(std::max(iy, cellTop), cellBottom);
            const int32_t right = std::min(std::max(ix2, cellLeft), cellRight);
            const int32_t bottom = std::min(std::max(iy2, cellTop), cellBottom);
            entry = CIntRect{left - cellLeft, top - cellTop, right - left, bottom - top};
        }
    }
}

const CIntRect* CViewAreaSlot::sectorEntry(int32_t column, int32_t row) const
{
    if (columns == 0 || column < firstColumn || column >= firstColumn + columns || row < firstRow ||
        row >= firstRow + rows)
        return nullptr;
    const CIntRect& entry = sectors[(column - firstColumn) + columns * (row - firstRow)];
    return entry.width == 0 || entry.height == 0 ? nullptr : &entry;
}

}  // namespace zem
