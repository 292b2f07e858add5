// The run-length decoder: draws an image layer into a bitmap, tinted by a
// colour, with opacity and clipping. Blocks were validated when the layer
// was read or encoded, so the decoder follows offsets and runs without
// further checks.

#include "UI/Resources/CColor.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CLinearBitmap.h"

#include <algorithm>
#include <cmath>

namespace zem {

namespace {

// Opacity weights of 32640 and above draw as fully opaque.
constexpr int32_t kOpaqueWeight = 32640;

// Worked out once per layer and shared by its runs; opaque selects the branches that leave out the
// multiplication by t.
struct Tint {
    const CColor* color;
    uint32_t t;  // 15-bit opacity weight
    bool opaque;
};

// Draws `count` pixels of one run starting at pixel `first` of the run.
template <int Bpp>
inline void drawRun(uint8_t* d, int type, const uint8_t* bytes, int32_t first, int32_t count, const Tint& tint)
{
    const CColor& c = *tint.color;
    const int per = type == 1 ? Bpp : Bpp - 1;
    // An opaque run at one byte per pixel stores nothing: per is 0, px stays put and no branch
    // reads it.
    const uint8_t* px = bytes + first * per;
    for (int32_t i = 0; i < count; ++i, px += per, d += 4) {
        uint32_t nb, ng, nr;
        if (Bpp == 1) {
            nb = c.blue[255];
            ng = c.green[255];
            nr = c.red[255];
        } else if (Bpp == 2) {
            nb = c.blue[px[0]];
            ng = c.green[px[0]];
            nr = c.red[px[0]];
        } else {
            nb = px[0];
            ng = px[1];
            nr = px[2];
        }
        if (type == 1) {
            const uint32_t a = px[Bpp - 1];
            if (tint.opaque) {
                // The unsigned difference may wrap, but the sum equals d x (256 - a) + n x a,
                // which is never negative, so the wrap cancels. Drawing 200 over 0 with a = 128
                // gives 25600 >> 8 = 100. The pixel's fourth byte is left alone.
                d[0] = uint8_t((d[0] * 256u + (nb - d[0]) * a) >> 8);
                d[1] = uint8_t((d[1] * 256u + (ng - d[1]) * a) >> 8);
                d[2] = uint8_t((d[2] * 256u + (nr - d[2]) * a) >> 8);
            } else {
                // Alpha has 8 bits and t has 15, hence the shift by 23. The sum stays at or below
                // 255 x 2^23, which fits 32 bits.
                const uint32_t w = a * tint.t;
                d[0] = uint8_t((d[0] * 8388608u + (nb - d[0]) * w) >> 23);
                d[1] = uint8_t((d[1] * 8388608u + (ng - d[1]) * w) >> 23);
                d[2] = uint8_t((d[2] * 8388608u + (nr - d[2]) * w) >> 23);
            }
        } else if (tint.opaque) {
            d[0] = uint8_t(nb);
            d[1] = uint8_t(ng);
            d[2] = uint8_t(nr);
        } else {
            d[0] = uint8_t((d[0] * 32768u + (nb - d[0]) * tint.t) >> 15);
            d[1] = uint8_t((d[1] * 32768u + (ng - d[1]) * tint.t) >> 15);
            d[2] = uint8_t((d[2] * 32768u + (nr - d[2]) * tint.t) >> 15);
        }
    }
}

// cols and rows are the end column and end row within the layer, not counts, so cols - skipX
// columns are drawn in each row.
template <int Bpp>
void drawRows(CLinearBitmap& bitmap, const uint8_t* block, int32_t left, int32_t top, int32_t skipX, int32_t cols,
              int32_t skipY, int32_t rows, const Tint& tint)
{
    for (int32_t row = skipY; row < rows; ++row) {
        const uint8_t* entry = block + 2 + 4 * row;
        const uint32_t offset =
            uint32_t(entry[0]) | uint32_t(entry[1]) << 8 | uint32_t(entry[2]) << 16 | uint32_t(entry[3]) << 24;
        if (offset == 0)
            continue;
        const uint8_t* p = block + offset;
        uint8_t* d = bitmap.pixelAt(left + skipX, top + row);
        int32_t skip = skipX, remaining = cols - skipX;  // columns to pass over, columns to draw
        while (remaining > 0) {
            uint32_t v = *p++;
            // An opaque run of 300 is stored as 0x66, 0x09: bit 2 of the first byte calls for the
            // second, v becomes 0x966 and v >> 3 gives 300.
            if (v & 4)
                v |= uint32_t(*p++) << 8;
            const int type = int(v & 3);
            const int32_t run = int32_t(v >> 3);
            const int32_t bytes = type == 0 ? 0 : run * (type == 1 ? Bpp : Bpp - 1);
            if (run <= skip) {
                skip -= run;
                p += bytes;
                continue;
            }
            // With skipX 8 and cols 12, a first run of 5 leaves skip at 3; a following run of 10
            // is entered at its pixel 3 and draws min(7, 4) = 4 pixels.
            const int32_t first = skip;
            const int32_t count = std::min(run - first, remaining);
            skip = 0;
            if (type != 0)
                drawRun<Bpp>(d, type, p, first, count, tint);
            d += 4 * count;
            remaining -= count;
            // The whole run is passed even when only part was drawn, because the next header
            // follows its last byte.
            p += bytes;
        }
    }
}

}  // namespace

void CLinearBitmap::drawLayer(const CImageLayer& layer, int32_t x, int32_t y, const CIntRect& clipRect,
                              const CColor& color, double opacity)
{
    const CIntRect clip = clipRect.intersect(bounds());
    const uint8_t* block = layer.getBlock();
    if (clip.isEmpty() || !block || layer.width <= 0 || layer.height <= 0)
        return;
    // 64-bit sums keep far-off positions from overflowing. With left 5, w 40 and a clip from 10 to
    // 30, skipX is 5 and cols is 40 - 15 = 25, so layer columns 5 to 24 land on pixels 10 to 29.
    const int64_t left = int64_t(x) + layer.x0, top = int64_t(y) + layer.y0;
    const int64_t w = layer.width, h = layer.height;
    const int64_t skipX = left < clip.x ? clip.x - left : 0;
    if (skipX >= w)
        return;
    const int64_t cols = w - std::max<int64_t>(0, left + w - (int64_t(clip.x) + clip.width));
    if (cols <= 0)
        return;
    const int64_t skipY = top < clip.y ? clip.y - top : 0;
    if (skipY >= h)
        return;
    const int64_t rows = h - std::max<int64_t>(0, top + h - (int64_t(clip.y) + clip.height));
    if (rows <= 0)
        return;
    // The comparisons also turn a negative or NaN product into weight 0, which rewrites each pixel
    // with its own value.
    const double weight = std::floor(color.opacity * opacity * 32768.0);
    const int32_t t = weight >= 32768.0 ? 32768 : (weight > 0 ? int32_t(weight) : 0);
    const Tint tint{&color, uint32_t(t), t >= kOpaqueWeight};
    // Every drawn column and row lies inside the clip, which lies inside
    // the bitmap.
    switch (layer.bytesPerPixel) {
    case 1:
        drawRows<1>(*this, block, int32_t(left), int32_t(top), int32_t(skipX), int32_t(cols), int32_t(skipY),
                    int32_t(rows), tint);
        break;
    case 2:
        drawRows<2>(*this, block, int32_t(left), int32_t(top), int32_t(skipX), int32_t(cols), int32_t(skipY),
                    int32_t(rows), tint);
        break;
    case 4:
        drawRows<4>(*this, block, int32_t(left), int32_t(top), int32_t(skipX), int32_t(cols), int32_t(skipY),
                    int32_t(rows), tint);
        break;
    default:
        break;
    }
}

}  // namespace zem
