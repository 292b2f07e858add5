#pragma once
// The grid of 128 x 128 pixel sectors of one window. Per sector: the views
// that cover it grouped by z-index (drawing order: ascending z-index, then
// entry order), the rectangle waiting to be redrawn, the rendered output (a
// bitmap with its own device context, copied to the screen by the paint
// handler) and the saved image of its background views (the visible
// non-dynamic views below the first visible dynamic one).
//
// Owned by a root view; the window under it borrows it. User-interface
// thread only, no lock. The map never owns views. Rectangles are window
// pixels; a rectangle narrower or lower than 0.00001 covers no sector.

#include "Core/CArray.h"
#include "Core/CErrorList.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CLinearBitmapDC.h"
#include "UI/View/CWindowView.h"

#include <cstdint>

namespace zem {

constexpr int32_t kSectorSize = 128;
constexpr int32_t kSectorShift = 7;

class CSector;
// How resize sizes a new sector's bitmaps (CSector::initBitmaps; tests
// replace it to make one fail).
extern CErrorList* (*sectorBitmapSetUp)(CSector* sector);

class CSector {
public:
    CSector() = default;
    // Sizes both bitmaps to 128 x 128.
    [[nodiscard]] CErrorList* initBitmaps();
    CSector(const CSector&) = delete;
    CSector& operator=(const CSector&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Merges rect into dirtyRect: a copy when dirtyRect is empty, else the
    // bounding box of both; an empty rect changes nothing then.
    void mergeDirty(const LayoutRect& rect);
    // The view's list under its z-index, created empty when missing.
    CArray<CWindowView*, 8>& listFor(CWindowView* view);
    // Removes the first occurrence; false when the view was not listed.
    bool removeFromList(CArray<CWindowView*, 8>& list, CWindowView* view);

    // Fields, in this order.
    CLinearBitmapDC output;
    LayoutRect dirtyRect{0, 0, 0, 0};
    bool isBackgroundValid = false;
    CLinearBitmap background;
    CMap<int32_t, CArray<CWindowView*, 8>> viewsByZIndex;
    CArray<CWindowView*, 8> renderList;
};

class CSectorMap {
public:
    // No sectors: every range is empty, getViewAt finds nothing.
    CSectorMap() = default;
    // Deletes every sector with its bitmaps.
    ~CSectorMap();
    CSectorMap(const CSectorMap&) = delete;
    CSectorMap& operator=(const CSectorMap&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // (nearest(width) >> 7) + 1 columns, likewise rows. Same counts: nothing.
    // Sectors still inside the grid are kept with their lists; new ones are
    // filled from the root view's tree and listed dirty. Every sector loses
    // its background. A failing bitmap leaves the old grid in place.
    [[nodiscard]] CErrorList* resize(CWindowView* rootView, double width, double height);
    // Enters the view in sector (column, row) when its clip rectangle covers
    // it, then its placed child views, recursively.
    void addView(int32_t column, int32_t row, CWindowView* view);
    // The view's clip rectangle changed: the old rectangle is marked dirty,
    // the view enters the newly covered sectors and leaves the others.
    void moveView(CWindowView* view, const LayoutRect& oldClip, const LayoutRect& newClip);
    // The view leaves every sector of clip.
    void removeView(CWindowView* view, const LayoutRect& clip);
    // The sectors of rect need redrawing inside rect, on behalf of view.
    void markDirty(const LayoutRect& rect, CWindowView* view);
    // The sectors of rect lose their backgrounds and are listed dirty.
    void invalidateBackground(const LayoutRect& rect);
    // Whether the view is one of the sector's background views.
    bool isInBackground(int32_t index, CWindowView* view) const;
    // First and last column and row; empty: 0, -1, 0, -1.
    void getSectorRange(const LayoutRect& rect, int32_t& firstColumn, int32_t& lastColumn, int32_t& firstRow,
                        int32_t& lastRow) const;
    // The view at a window point: the top-most visible, non-decorative view
    // whose clip rectangle holds the point; with forHint the nearest view
    // from there upwards that has a hint; then its redirect, one step.
    CWindowView* getViewAt(double x, double y, bool forHint) const;

    int32_t getColumns() const { return columns; }
    int32_t getRows() const { return rows; }
    int32_t getSectorCount() const { return sectors.getCount(); }
    CSector* getSector(int32_t index) const { return sectors[index]; }

    // Fields, in this order.
    CArray<int32_t, 8> renderedSectors;
    bool isResizing = false;
    int32_t columns = 0;
    int32_t rows = 0;
    CArray<CSector*, 8> sectors;
    CArray<int32_t, 8> dirtySectors;
    // Told when the first sector is listed dirty (null: nobody); borrowed.
    CRenderWorkListener* workListener = nullptr;

private:
    void addDirty(int32_t index);
    // Old-grid indexes to the indexes of the same sectors in the new grid.
    void remapIndexes(CArray<int32_t, 8>& indexes, int32_t newColumns, int32_t newRows) const;
};

}  // namespace zem
