#pragma once
// The pixel surface of the editor: a 32-bit buffer, rows top-down, stride
// width x 4, bytes in memory order blue, green, red, alpha, with every raster
// primitive the editor uses. Colour primitives write blue, green and red and
// leave alpha; blends, copies, fades and XOR treat all four bytes alike.
// All per-pixel work is integer or fixed point; nothing here calls the
// operating system.
//
// Rectangles handed to the primitives are clamped to the bitmap, so a
// caller's rectangle reaching outside it cannot write outside the buffer.
//
// Used on the user-interface thread only; no lock. Pixel bytes are not
// initialised by resize.

#include "Core/CCheckedObject.h"
#include "Core/CMemPool.h"
#include "UI/Resources/CIntRect.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CBrush;
class CColor;
class CErrorList;
class CImageLayer;
class CPlotHistory;
class CStrokeBuffer;

class CLinearBitmap : public CCheckedObject {
public:
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    CLinearBitmap() = default;
    CLinearBitmap(const CLinearBitmap&) = delete;
    CLinearBitmap& operator=(const CLinearBitmap&) = delete;
    // Frees the pixels and the stroke buffer.
    ~CLinearBitmap() override;

    // Reallocates the pixels (contents undefined); a zero width or height
    // empties the bitmap. The stroke buffer is kept. Fails only for a
    // negative size or one beyond 2 GiB of pixels.
    [[nodiscard]] virtual CErrorList* resize(int32_t width, int32_t height);

    // Level k of the colour at (colour opacity x opacity) into the rectangle.
    void fillRect(const CIntRect& rect, const CColor& color, int32_t level, double opacity);
    // Cross-fades the source's rectangle into this one by opacity (1 copies);
    // nothing when the sizes differ.
    void blendRect(const CLinearBitmap& source, double opacity, const CIntRect& rect);
    void blendBitmap(const CLinearBitmap& source, double opacity);
    // Every byte above 150 loses 4, every byte from 81 to 150 loses 70.
    void fadeStep();
    // Copies the rectangle, resizing this bitmap to the source's size first;
    // nothing is copied when that resize fails.
    void copyRect(const CLinearBitmap& source, const CIntRect& rect);
    void copyFrom(const CLinearBitmap& source);
    void xorRect(const CIntRect& rect, uint8_t alphaMask, uint8_t redMask, uint8_t greenMask, uint8_t blueMask);
    // One-pixel polyline through points + (ox, oy), cut to the clip rectangle;
    // the shared vertex of two segments is drawn once.
    void drawHairlines(const CPointD* points, int32_t count, int32_t ox, int32_t oy, const CIntRect& clip,
                       const CColor& color, int32_t level, double opacity);
    // Anti-aliased thick polyline stamped with the brush (CStrokeBuffer.cpp).
    void drawPolyline(const CPointD* points, int32_t count, int32_t ox, int32_t oy, const CBrush& brush,
                      const CIntRect& clip, const CColor& color, int32_t level, double opacity);
    // One run-length image layer with its origin at (x, y) (CImageLayerDraw.cpp).
    void drawLayer(const CImageLayer& layer, int32_t x, int32_t y, const CIntRect& clip, const CColor& color,
                   double opacity);
    // A scrolling time plot whose right edge is `now` (CPlotHistory.cpp).
    // gridColor may be null; brush is needed in line mode only (null: no line).
    void drawPlot(double rectX, double rectY, double rectWidth, double rectHeight, CPlotHistory& plot, int32_t ox,
                  int32_t oy, const CIntRect& clip, const CColor& color, int32_t level, double opacity,
                  const CColor* gridColor, int32_t gridLevel, bool columns, double now, const CBrush* brush);

    uint8_t* getPixels() { return pixels; }
    const uint8_t* getPixels() const { return pixels; }
    uint8_t* pixelAt(int32_t x, int32_t y) { return pixels + intptr_t(y) * stride + intptr_t(x) * 4; }
    const uint8_t* pixelAt(int32_t x, int32_t y) const { return pixels + intptr_t(y) * stride + intptr_t(x) * 4; }
    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    int32_t getStride() const { return stride; }
    CStrokeBuffer* getStrokeBuffer() const { return strokeBuffer; }
    // The whole bitmap as a rectangle.
    CIntRect bounds() const { return CIntRect{0, 0, width, height}; }

protected:
    // Frees the stroke buffer (the destructors' last step).
    void freeStrokeBuffer();

    // Fields, in this order.
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    CStrokeBuffer* strokeBuffer = nullptr;  // owned; made by the first drawPolyline

private:
    // Copies rows of `rect` (already inside both bitmaps).
    void copyRows(const CLinearBitmap& source, const CIntRect& rect);
    void blendBytes(const CLinearBitmap& source, double opacity, const CIntRect& rect);
};

#if defined(__i386__)
static_assert(sizeof(CLinearBitmap) == 24, "vtable, pixels, width, height, stride, stroke buffer");
#endif

// Cohen-Sutherland: cuts the segment to the bounds (outcode bits 8 left,
// 4 right, 2 top, 1 bottom; the first end outside moves onto the boundary of
// its highest bit). False when nothing of it lies inside or a coordinate is
// not finite.
bool clipSegment(double& x0, double& y0, double& x1, double& y1, double left, double top, double right,
                 double bottom);

}  // namespace zem
