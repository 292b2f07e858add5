#pragma once
// The coverage buffer of anti-aliased polylines. Brush masks are stamped
// along every segment into per-row coverage spans, merged by maximum (so
// joints and crossings do not darken), and the whole coverage is then
// composited once into the bitmap. Buffer coordinates are bitmap
// coordinates plus 8 in x and y: an 8-pixel margin lets masks hang over the
// clip rectangle's edges. The buffer is sized to the smallest powers of two
// strictly above the bitmap's width and height, so resizing a window within
// one power-of-two class reuses it.
//
// Owned by its CLinearBitmap; valid only during one drawPolyline call.
// User-interface thread only.

#include "Core/CByteBuffer.h"
#include "Core/CMemPool.h"
#include "UI/Resources/CIntRect.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CBrush;
class CColor;
class CLinearBitmap;

class CStrokeBuffer {
public:
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Stamp positions carry 22 fraction bits.
    static constexpr int kFractionBits = 22;
    static constexpr int kMargin = 8;

    // Sizes the buffer for a bitmap of that size (kept when the size class
    // is the same).
    void ensureSize(int32_t width, int32_t height);
    // Clears every row and stamps the segments of the polyline.
    void stampSegments(const CPointD* points, int32_t count, int32_t ox, int32_t oy, const CBrush& brush,
                       const CIntRect& clip);
    // Runs k masks from (x, y), advancing by (dx, dy), in 22-bit fixed point.
    void stamp(int64_t x, int64_t y, int64_t dx, int64_t dy, int64_t k);
    // Writes the coverage into the bitmap's clip rectangle.
    void compositeStroke(CLinearBitmap& bitmap, const CIntRect& clip, const CColor& color, int32_t level,
                         double opacity);

    int32_t getBufferWidth() const { return 1 << widthBits; }
    int32_t getBufferHeight() const { return 1 << heightBits; }
    // Row r of the buffer: first covered column (-1: empty), end, coverage.
    int32_t& rowFirst(int32_t r) { return *reinterpret_cast<int32_t*>(row(r)); }
    int32_t& rowEnd(int32_t r) { return *reinterpret_cast<int32_t*>(row(r) + 4); }
    uint8_t* rowCoverage(int32_t r) { return row(r) + 8; }

private:
    uint8_t* row(int32_t r) { return rows.getData() + intptr_t(r) * rowStride; }
    void mergeRow(int32_t r, int32_t c, const uint8_t* maskRow);

    // Fields, in this order.
    double boundLeft = 0, boundTop = 0, boundRight = 0, boundBottom = 0;
    const uint8_t* masks = nullptr;
    double step = 0;
    int32_t maskSize = 0;
    int32_t maskArea = 0;
    int32_t subPixelBits = 0;
    int32_t subPixelMask = 0;
    int32_t fixedShift = 0;
    int32_t widthBits = 0;
    int32_t heightBits = 0;
    CByteBuffer rows;
    int32_t rowStride = 0;
};

}  // namespace zem
