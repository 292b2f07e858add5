#pragma once
// One drawing area of a view: the rectangle it asks for, the part of it left
// inside its parent slot, and per 128 x 128 sector of the window the part of
// that inside the sector, so drawing clips by one table lookup.
//
// Slot 0 of a view is its clip area (no parent); every later slot has slot 0
// as parent. The view owns its slots. User-interface thread only.

#include "Core/CArray.h"
#include "Core/CMemPool.h"
#include "UI/Layout/CViewAreaUpdateHandler.h"
#include "UI/Resources/CIntRect.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CViewAreaSlot {
public:
    static constexpr int32_t kSectorShift = 7;
    static constexpr int32_t kSectorSize = 1 << kSectorShift;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    CViewAreaSlot() = default;
    CViewAreaSlot(const CViewAreaSlot&) = delete;
    CViewAreaSlot& operator=(const CViewAreaSlot&) = delete;

    // Stores the requested rectangle as given and recomputes the slot.
    void setRect(const LayoutRect& rect);
    // Clipped rectangle, sector span and sector table from the requested
    // rectangle and the parent's clipped rectangle. The table's storage is
    // reused while the number of sectors does not grow.
    void update();

    // The slot's part of sector (column, row) in sector-local pixels; null
    // when the slot does not reach into that sector.
    const CIntRect* sectorEntry(int32_t column, int32_t row) const;

    // Fields, in this order.
    CViewAreaSlot* parent = nullptr;
    LayoutRect clipped = {0, 0, 0, 0};
    int32_t columns = 0;  // 0 when the clipped rectangle is empty
    int32_t rows = 0;
    int32_t firstColumn = 0;
    int32_t firstRow = 0;
    CArray<CIntRect, 2> sectors;  // row by row within the span
    LayoutRect requested = {0, 0, 0, 0};
};

}  // namespace zem
