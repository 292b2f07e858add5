/*
 * Manages a buffer of four-byte pixels and fills, blends, fades, copies, inverts and draws
 * hairlines in it. Rectangle operations first cut the caller's rectangle to the bitmap, and their
 * loops then address pixels without further checks. Fills and hairlines take their colour from the
 * per-level tables of CColor and keep the alpha byte, whereas blends, fades and copies treat all
 * four bytes alike. Copies adopt the source's size; blends do nothing when the sizes differ.
 */
#include "UI/Resources/CLinearBitmap.h"

#include "Core/CErrorList.h"
#include "Core/CMath.h"
#include "Core/CString.h"
#include "UI/Resources/CColor.h"
#include "UI/Resources/CStrokeBuffer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zem {

namespace {

// A pixel as one little-endian word (blue lowest, alpha highest), read and
// written through the byte buffer.
typedef uint32_t __attribute__((may_alias)) PixelWord;

}  // namespace

CIntRect CIntRect::intersect(const CIntRect& other) const
{
    // Edges are computed in 64 bits because x + width can pass the 32-bit range. Spans 5 to 15 and
    // 12 to 32 meet in 12 to 15, width 3; without overlap both sizes stay 0.
    const int64_t left = x > other.x ? x : other.x;
    const int64_t top = y > other.y ? y : other.y;
    const int64_t right = std::min(int64_t(x) + width, int64_t(other.x) + other.width);
    const int64_t bottom = std::min(int64_t(y) + height, int64_t(other.y) + other.height);
    CIntRect r{int32_t(left), int32_t(top), 0, 0};
    if (right > left && bottom > top) {
        r.width = int32_t(right - left);
        r.height = int32_t(bottom - top);
    }
    return r;
}

CLinearBitmap::~CLinearBitmap()
{
    if (pixels)
        memFree(pixels);
    freeStrokeBuffer();
}

void CLinearBitmap::freeStrokeBuffer()
{
    delete strokeBuffer;
    // Nulled so that a second call, or the destructor afterwards, deletes nothing twice.
    strokeBuffer = nullptr;
}

CErrorList* CLinearBitmap::resize(int32_t newWidth, int32_t newHeight)
{
    // An unchanged size keeps the pixels. Any other valid size discards them, and the new buffer
    // is not filled here.
    if (newWidth == width && newHeight == height)
        return nullptr;
    // Keeps the byte count within int32, dividing so that the test itself cannot overflow: at
    // height 10000 the widest bitmap is 53687. A refused size leaves the bitmap as it was.
    if (newWidth < 0 || newHeight < 0 || (newHeight > 0 && newWidth > INT32_MAX / 4 / newHeight))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CLinearBitmap_resize_InvalidSize Invalid bitmap size %1 x %2.",
                         CString::fromInt(newWidth), CString::fromInt(newHeight));
    if (pixels)
        memFree(pixels);
    pixels = nullptr;
    if (newWidth == 0 || newHeight == 0) {
        // A size with one zero side is stored as 0 x 0, so a bitmap without pixels has one form.
        width = height = stride = 0;
        return nullptr;
    }
    width = newWidth;
    height = newHeight;
    stride = newWidth * 4;
    pixels = static_cast<uint8_t*>(memAlloc(uint32_t(stride) * uint32_t(height)));
    return nullptr;
}

void CLinearBitmap::fillRect(const CIntRect& rect, const CColor& color, int32_t level, double opacity)
{
    const CIntRect r = rect.intersect(bounds());
    int32_t a = roundToInt(color.opacity * opacity * 255.0);
    a = a < 0 ? 0 : (a > 255 ? 255 : a);
    if (a == 0 || r.isEmpty())
        return;
    const uint8_t k = uint8_t(level);  // levels outside 0..255 are not the callers'
    const int nb = color.blue[k], ng = color.green[k], nr = color.red[k];
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        uint8_t* p = pixelAt(r.x, y);
        // Full weight needs its own path: the blend below divides by 256, so 255 over 0 would give
        // 65025 >> 8 = 254.
        if (a == 255) {
            // Four pixels at a time, keeping each alpha byte.
            const uint32_t rgb = uint32_t(nb) | uint32_t(ng) << 8 | uint32_t(nr) << 16;
            const __m128i keep = _mm_set1_epi32(int(0xFF000000u)), put = _mm_set1_epi32(int(rgb));
            int32_t i = 0;
            // A width of 37 takes two rounds of 16, one of 4 and one single pixel. Loads and
            // stores are unaligned because r.x may start anywhere in a row. Inside this loop a is
            // a pixel vector and hides the opacity a.
            for (; i + 16 <= r.width; i += 16) {
                __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
                const __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1);
                const __m128i c = _mm_loadu_si128(q + 2), d = _mm_loadu_si128(q + 3);
                _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(a, keep), put));
                _mm_storeu_si128(q + 1, _mm_or_si128(_mm_and_si128(b, keep), put));
                _mm_storeu_si128(q + 2, _mm_or_si128(_mm_and_si128(c, keep), put));
                _mm_storeu_si128(q + 3, _mm_or_si128(_mm_and_si128(d, keep), put));
            }
            for (; i + 4 <= r.width; i += 4) {
                __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
                _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(q), keep), put));
            }
            PixelWord* w = reinterpret_cast<PixelWord*>(p);
            for (; i < r.width; ++i)
                w[i] = (w[i] & 0xFF000000u) | rgb;
        } else {
            for (int32_t i = 0; i < r.width; ++i, p += 4) {
                p[0] = uint8_t((p[0] * 256 + a * (nb - p[0])) >> 8);
                p[1] = uint8_t((p[1] * 256 + a * (ng - p[1])) >> 8);
                p[2] = uint8_t((p[2] * 256 + a * (nr - p[2])) >> 8);
            }
        }
    }
}

void CLinearBitmap::blendBytes(const CLinearBitmap& source, double opacity, const CIntRect& rect)
{
    if (source.width != width || source.height != height)
        return;
    const CIntRect r = rect.intersect(bounds());
    if (r.isEmpty())
        return;
    // 16-bit fixed point with half added for rounding: k = 0 keeps d and k = 65536 gives exactly
    // s. At opacity 0.5, d = 10 and s = 21 give 1048576 >> 16 = 16.
    int32_t k = roundToInt(opacity * 65536.0);
    k = k < 0 ? 0 : (k > 65536 ? 65536 : k);
    const int32_t bytes = r.width * 4;
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        uint8_t* d = pixelAt(r.x, y);
        const uint8_t* s = source.pixelAt(r.x, y);
        for (int32_t i = 0; i < bytes; ++i)
            d[i] = uint8_t((d[i] * 65536 + k * (s[i] - d[i]) + 32768) >> 16);
    }
}

void CLinearBitmap::blendRect(const CLinearBitmap& source, double opacity, const CIntRect& rect)
{
    blendBytes(source, opacity, rect);
}

void CLinearBitmap::blendBitmap(const CLinearBitmap& source, double opacity)
{
    blendBytes(source, opacity, bounds());
}

void CLinearBitmap::fadeStep()
{
    const size_t n = size_t(stride) * size_t(height);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = pixels[i];
        // Bytes above 150 sink slowly, then drop once by 70 to at most 80, where they stay: 152
        // becomes 148, then 78. Alpha bytes fade by the same rule.
        if (c > 150)
            pixels[i] = uint8_t(c - 4);
        else if (c > 80)
            pixels[i] = uint8_t(c - 70);
    }
}

// Expects r to be clipped already and both bitmaps to have the same size.
void CLinearBitmap::copyRows(const CLinearBitmap& source, const CIntRect& r)
{
    for (int32_t y = r.y; y < r.y + r.height; ++y)
        memcpy(pixelAt(r.x, y), source.pixelAt(r.x, y), size_t(r.width) * 4);
}

void CLinearBitmap::copyRect(const CLinearBitmap& source, const CIntRect& rect)
{
    if (source.width != width || source.height != height) {
        // After a change of size only the rectangle receives source pixels. If resizing fails, the
        // error is deleted here and the bitmap is left unchanged.
        if (CErrorList* err = resize(source.width, source.height)) {
            delete err;
            return;
        }
    }
    const CIntRect r = rect.intersect(bounds());
    if (!r.isEmpty())
        copyRows(source, r);
}

void CLinearBitmap::copyFrom(const CLinearBitmap& source)
{
    if (source.width != width || source.height != height) {
        if (CErrorList* err = resize(source.width, source.height)) {
            delete err;
            return;
        }
    }
    // An empty source leaves no buffer, and memcpy must not be given null.
    if (!pixels)
        return;
    if (stride == source.stride)
        memcpy(pixels, source.pixels, size_t(stride) * size_t(height));
    else
        copyRows(source, bounds());
}

void CLinearBitmap::xorRect(const CIntRect& rect, uint8_t alphaMask, uint8_t redMask, uint8_t greenMask,
                            uint8_t blueMask)
{
    // Applying the same masks to the same rectangle again restores the pixels. An empty
    // intersection has zero height, so the loop does not run.
    const CIntRect r = rect.intersect(bounds());
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        uint8_t* p = pixelAt(r.x, y);
        for (int32_t i = 0; i < r.width; ++i, p += 4) {
            p[0] ^= blueMask;
            p[1] ^= greenMask;
            p[2] ^= redMask;
            p[3] ^= alphaMask;
        }
    }
}

namespace {

// Cohen-Sutherland outcode bits.
constexpr int kLeft = 8, kRight = 4, kTop = 2, kBottom = 1;

struct ClipBounds {
    double left, top, right, bottom;
};

// Zero means inside; a point exactly on a bound counts as inside, which lets an end moved onto a
// bound settle.
int outcode(double x, double y, const ClipBounds& b)
{
    int code = 0;
    if (x < b.left)
        code |= kLeft;
    else if (x > b.right)
        code |= kRight;
    if (y < b.top)
        code |= kTop;
    else if (y > b.bottom)
        code |= kBottom;
    return code;
}

}  // namespace

// Shortens the segment to the part inside the bounds by changing the caller's coordinates, which
// may already have moved when it returns false. With a box from 0 to 100, (-10, 0) to (10, 20)
// becomes (0, 10) to (10, 20).
bool clipSegment(double& x0, double& y0, double& x1, double& y1, double left, double top, double right,
                 double bottom)
{
    // NaN fails every comparison in outcode and would pass as inside.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return false;
    const ClipBounds b{left, top, right, bottom};
    int c0 = outcode(x0, y0, b), c1 = outcode(x1, y1, b);
    // Each move puts one end on a boundary for good, so four moves per end
    // always settle a finite segment.
    for (int guard = 0; guard < 16 && (c0 | c1); ++guard) {
        // Both ends lie beyond the same side, so nothing is visible. Past this test the divisor
        // below is not zero, since the ends differ along the axis being cut.
        if (c0 & c1)
            return false;
        const bool first = c0 != 0;
        double& x = first ? x0 : x1;
        double& y = first ? y0 : y1;
        const int code = first ? c0 : c1;
        const double dx = x1 - x0, dy = y1 - y0;
        if (code & kLeft) {
            y += (b.left - x) * dy / dx;
            x = b.left;
        } else if (code & kRight) {
            y += (b.right - x) * dy / dx;
            x = b.right;
        } else if (code & kTop) {
            x += (b.top - y) * dx / dy;
            y = b.top;
        } else {
            x += (b.bottom - y) * dx / dy;
            y = b.bottom;
        }
        (first ? c0 : c1) = outcode(x, y, b);
    }
    // Huge coordinates can overflow while moving; such a segment is dropped.
    return (c0 | c1) == 0 && std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
}

void CLinearBitmap::drawHairlines(const CPointD* points, int32_t count, int32_t ox, int32_t oy,
                                  const CIntRect& clipRect, const CColor& color, int32_t level, double opacity)
{
    const CIntRect clip = clipRect.intersect(bounds());
    if (clip.isEmpty() || count < 2)
        return;
    // The inset makes floor land on a pixel of the clip: with a right edge at 100, a clipped end
    // is 99.99999 and falls in column 99, not 100.
    const double left = clip.x + 0.00001, top = clip.y + 0.00001;
    const double right = clip.x + clip.width - 0.00001, bottom = clip.y + clip.height - 0.00001;
    uint32_t nb = 255, ng = 255, nr = 255;
    // A level outside 0 to 255 draws white.
    if (level >= 0 && level <= 255) {
        nb = color.blue[level];
        ng = color.green[level];
        nr = color.red[level];
    }
    // The weight has 23 fraction bits and comes from the opacity argument alone; the colour's own
    // opacity is not read here.
    int32_t a = roundToInt(opacity * 8388608.0);
    if (a < 0)
        a = 0;
    const bool opaque = a >= 8388608;
    const uint32_t wa = uint32_t(a);

    // Does no bounds check: it relies on coordinates that lie between the ends of a clipped
    // segment.
    auto plot = [&](int32_t x, int32_t y) {
        uint8_t* p = pixelAt(x, y);
        if (opaque) {
            p[0] = uint8_t(nb);
            p[1] = uint8_t(ng);
            p[2] = uint8_t(nr);
        } else {
            // c x (2^23 - a) + new x a, shifted; the sum is never negative, so
            // the wrap of the unsigned difference cancels out.
            p[0] = uint8_t((p[0] * 8388608u + wa * (nb - p[0])) >> 23);
            p[1] = uint8_t((p[1] * 8388608u + wa * (ng - p[1])) >> 23);
            p[2] = uint8_t((p[2] * 8388608u + wa * (nr - p[2])) >> 23);
        }
    };

    for (int32_t i = 0; i + 1 < count; ++i) {
        double x0 = points[i].x + ox, y0 = points[i].y + oy;
        double x1 = points[i + 1].x + ox, y1 = points[i + 1].y + oy;
        if (!clipSegment(x0, y0, x1, y1, left, top, right, bottom))
            continue;
        int32_t px = int32_t(std::floor(x0)), py = int32_t(std::floor(y0));
        const int32_t ex = int32_t(std::floor(x1)), ey = int32_t(std::floor(y1));
        const int32_t adx = ex > px ? ex - px : px - ex, ady = ey > py ? ey - py : py - ey;
        const int32_t sx = ex > px ? 1 : -1, sy = ey > py ? 1 : -1;
        // The start is plotted and the end normally left to the next segment, so a joint is not
        // blended twice. A segment within one pixel plots just this one.
        plot(px, py);
        if (adx > ady) {
            // Bresenham along x: e decides when y steps. From (2, 3) to (7, 5), e starts at -1 and
            // the pixels are (2, 3), (3, 3), (4, 4), (5, 4) and (6, 5).
            int32_t e = 2 * ady - adx;
            // An end in the bitmap's first or last column is plotted as well, so the line reaches
            // the border.
            const bool withEnd = ex == 0 || ex == width - 1;
            for (int32_t step = 1; step < adx + (withEnd ? 1 : 0); ++step) {
                px += sx;
                if (e >= 0) {
                    py += sy;
                    e += 2 * ady - 2 * adx;
                } else {
                    e += 2 * ady;
                }
                plot(px, py);
            }
        } else {
            // The same walk along y. Exact diagonals come here too: e then stays at adx, and x
            // steps every time.
            int32_t e = 2 * adx - ady;
            const bool withEnd = ey == 0 || ey == height - 1;
            for (int32_t step = 1; step < ady + (withEnd ? 1 : 0); ++step) {
                py += sy;
                if (e >= 0) {
                    px += sx;
                    e += 2 * adx - 2 * ady;
                } else {
                    e += 2 * adx;
                }
                plot(px, py);
            }
        }
    }
}

}  // namespace zem
