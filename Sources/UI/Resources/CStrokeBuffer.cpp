/*
 * Draws anti-aliased polylines in two passes. drawPolyline sizes the coverage buffer,
 * stampSegments clips each segment and stamps brush masks along it, and compositeStroke blends the
 * merged coverage into the pixels. The calls must come in that order: stamping relies on the
 * stride and size classes set by ensureSize, and compositing reads the spans left by stamping.
 * Between the passes a row keeps one span from first up to but not including end; bytes outside it
 * are stale and must not be read.
 */
#include "UI/Resources/CStrokeBuffer.h"

#include "Core/CMath.h"
#include "Core/CString.h"
#include "UI/Resources/CBrush.h"
#include "UI/Resources/CColor.h"
#include "UI/Resources/CLinearBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zem {

namespace {

// Number of binary digits, at least 1.
int32_t bitLength(int32_t v)
{
    // The result n makes 1 << n strictly larger than v: 800 gives 10 (1024), and 1024 gives 11
    // (2048).
    int32_t n = 1;
    while (n < 31 && (v >> n) != 0)
        ++n;
    return n;
}

// One pixel in the fixed-point format of the stamp positions, 4194304.
constexpr double kOne = double(int64_t(1) << CStrokeBuffer::kFractionBits);

}  // namespace

void CStrokeBuffer::ensureSize(int32_t width, int32_t height)
{
    const int32_t wb = bitLength(width), hb = bitLength(height);
    if (rows.getData() && wb == widthBits && hb == heightBits)
        return;
    widthBits = wb;
    heightBits = hb;
    // A row is two int32 span ends followed by one byte per column, so a bitmap width of 800 gives
    // 1024 + 16 + 8 = 1048 bytes.
    rowStride = (1 << wb) + 2 * kMargin + 8;
    rows.allocate(rowStride * ((1 << hb) + 2 * kMargin));
    for (int32_t r = 0; r < (1 << hb) + 2 * kMargin; ++r)
        rowFirst(r) = -1;
}

// Merges one mask row into the row's span by taking the larger coverage. A gap between mask and
// span is zeroed, because the bytes there may be left from an earlier stroke: with a span of 20 to
// 28 and an 8-wide mask at 32, columns 28 to 31 become 0 and the span ends at 40.
void CStrokeBuffer::mergeRow(int32_t r, int32_t c, const uint8_t* m)
{
    int32_t& first = rowFirst(r);
    int32_t& end = rowEnd(r);
    uint8_t* cov = rowCoverage(r);
    const int32_t s = maskSize;
    if (first < 0) {
        first = c;
        end = c + s;
        memcpy(cov + c, m, size_t(s));
    } else if (c < first) {
        const int32_t oldFirst = first;
        first = c;
        // Only the columns left of the old span are copied, the rest is merged: for a span
        // starting at 20 and an 8-wide mask at 15, five are copied and three merged.
        const int32_t copied = std::min(s, oldFirst - c);
        memcpy(cov + c, m, size_t(copied));
        if (c + s < oldFirst)
            memset(cov + c + s, 0, size_t(oldFirst - c - s));
        for (int32_t i = copied; i < s; ++i)
            cov[c + i] = std::max(cov[c + i], m[i]);
        if (c + s > end) {
            // Only masks of another size could reach past the span's end.
            end = c + s;
        }
    } else if (end < c + s) {
        int32_t i = 0;
        if (c < end) {
            for (; c + i < end; ++i)
                cov[c + i] = std::max(cov[c + i], m[i]);
        } else {
            memset(cov + end, 0, size_t(c - end));
        }
        memcpy(cov + c + i, m + i, size_t(s - i));
        end = c + s;
    } else {
        for (int32_t i = 0; i < s; ++i)
            cov[c + i] = std::max(cov[c + i], m[i]);
    }
}

void CStrokeBuffer::stamp(int64_t x, int64_t y, int64_t dx, int64_t dy, int64_t k)
{
    // The clipped geometry keeps every mask inside the buffer; the check
    // only guards against rounding at the very edge.
    const int64_t lastColumn = (int64_t(1) << widthBits) + 2 * kMargin - maskSize;
    const int64_t lastRow = (int64_t(1) << heightBits) + 2 * kMargin - maskSize;
    for (; k > 0; --k, x += dx, y += dy) {
        // The shift leaves subPixelBits of fraction. With 2 bits, x = 10.75 becomes 43, which is
        // column 10 and sub-pixel phase 3; the two phases together select the mask.
        const int64_t sx = x >> fixedShift, sy = y >> fixedShift;
        const int64_t c64 = sx >> subPixelBits, r64 = sy >> subPixelBits;
        if (c64 < 0 || r64 < 0 || c64 > lastColumn || r64 > lastRow)
            continue;
        const int32_t c = int32_t(c64), r = int32_t(r64);
        const int32_t index = int32_t(sx & subPixelMask) + (int32_t(sy & subPixelMask) << subPixelBits);
        const uint8_t* mask = masks + intptr_t(index) * maskArea;
        for (int32_t i = 0; i < maskSize; ++i)
            mergeRow(r + i, c, mask + intptr_t(i) * maskSize);
    }
}

void CStrokeBuffer::stampSegments(const CPointD* points, int32_t count, int32_t ox, int32_t oy,
                                  const CBrush& brush, const CIntRect& clip)
{
    step = brush.width / 3.0;
    masks = brush.getMasks();
    maskSize = brush.size;
    maskArea = maskSize * maskSize;
    subPixelBits = brush.subPixelBits;
    subPixelMask = (1 << subPixelBits) - 1;
    fixedShift = kFractionBits - subPixelBits;
    // Moves a point into buffer coordinates and from the brush's centre to the mask's top-left
    // corner.
    const double shiftX = ox + kMargin - brush.centre, shiftY = oy + kMargin - brush.centre;
    // The bounds apply to that corner, so a mask may hang over the clip edges by up to kMargin.
    // For a clip at x 0 with width 100 and a 10-pixel mask, corners run from column 0 to 106; the
    // last mask ends at 116, 8 past the clip's edge at 108.
    boundLeft = clip.x + 0.00001;
    boundTop = clip.y + 0.00001;
    boundRight = clip.x + clip.width - maskSize + 2 * kMargin - 0.00001;
    boundBottom = clip.y + clip.height - maskSize + 2 * kMargin - 0.00001;
    const int32_t rowCount = (1 << heightBits) + 2 * kMargin;
    // Cleared before the early return below, so that a brush without masks composites nothing
    // instead of the previous stroke.
    for (int32_t r = 0; r < rowCount; ++r)
        rowFirst(r) = -1;
    if (!masks || maskSize <= 0)
        return;
    for (int32_t i = 0; i + 1 < count; ++i) {
        double x0 = points[i].x + shiftX, y0 = points[i].y + shiftY;
        double x1 = points[i + 1].x + shiftX, y1 = points[i + 1].y + shiftY;
        if (!clipSegment(x0, y0, x1, y1, boundLeft, boundTop, boundRight, boundBottom))
            continue;
        const double length = std::hypot(x1 - x0, y1 - y0);
        // More than one stamp per 1/64 pixel adds nothing; this also bounds
        // the count for a brush of width 0.
        const double most = std::floor(length * 64.0) + 1.0;
        double n = step > 0 ? std::floor(length / step) : most;
        if (!(n <= most))
            n = most;
        const int64_t sdx = int64_t(roundHalfAway((x1 - x0) * kOne / (n + 1)));
        const int64_t sdy = int64_t(roundHalfAway((y1 - y0) * kOne / (n + 1)));
        stamp(int64_t(std::floor(x0 * kOne)), int64_t(std::floor(y0 * kOne)), sdx, sdy, int64_t(n));
        stamp(int64_t(std::floor(x1 * kOne)), int64_t(std::floor(y1 * kOne)), 0, 0, 1);
    }
}

void CStrokeBuffer::compositeStroke(CLinearBitmap& bitmap, const CIntRect& clip, const CColor& color,
                                    int32_t level, double opacity)
{
    // Opacity as 15-bit fixed point, where 32768 is opaque and 0.5 gives 16384.
    int32_t a = roundToInt(color.opacity * opacity * 32768.0);
    if (a <= 0)
        return;
    const uint8_t k = uint8_t(level);  // levels outside 0..255 are not the callers'
    const uint32_t nb = color.blue[k], ng = color.green[k], nr = color.red[k];
    for (int32_t y = clip.y; y < clip.y + clip.height; ++y) {
        const int32_t r = y + kMargin;
        const int32_t first = rowFirst(r);
        if (first < 0)
            continue;
        // Spans can reach into the margin, so they are cut to the clip rectangle; cov is shifted
        // by the same margin to be indexed by bitmap column.
        const int32_t from = std::max(first - kMargin, clip.x);
        const int32_t to = std::min(rowEnd(r) - kMargin, clip.x + clip.width);
        const uint8_t* cov = rowCoverage(r) + kMargin;
        uint8_t* p = bitmap.pixelAt(from, y);
        for (int32_t x = from; x < to; ++x, p += 4) {
            const uint32_t v = cov[x];
            if (v == 0)
                continue;
            if (a >= 32768) {
                // nb - p[0] may wrap, but the sum wraps back to the exact value: 200 blended
                // towards 100 at coverage 128 gives (51200 - 12800) >> 8 = 150.
                p[0] = uint8_t((p[0] * 256u + v * (nb - p[0])) >> 8);
                p[1] = uint8_t((p[1] * 256u + v * (ng - p[1])) >> 8);
                p[2] = uint8_t((p[2] * 256u + v * (nr - p[2])) >> 8);
            } else {
                // At most 255 * 32767, which is below 2^23, so the weighted sums still fit in 32
                // bits.
                const uint32_t w = v * uint32_t(a);
                p[0] = uint8_t((p[0] * 8388608u + w * (nb - p[0])) >> 23);
                p[1] = uint8_t((p[1] * 8388608u + w * (ng - p[1])) >> 23);
                p[2] = uint8_t((p[2] * 8388608u + w * (nr - p[2])) >> 23);
            }
        }
    }
}

void CLinearBitmap::drawPolyline(const CPointD* points, int32_t count, int32_t ox, int32_t oy, const CBrush& brush,
                                 const CIntRect& clipRect, const CColor& color, int32_t level, double opacity)
{
    // Cutting to the bitmap's bounds keeps the rows and columns used below inside both the buffer
    // and the pixels.
    const CIntRect clip = clipRect.intersect(bounds());
    if (clip.isEmpty() || count < 2 || !pixels)
        return;
    if (!strokeBuffer)
        strokeBuffer = new CStrokeBuffer();
    strokeBuffer->ensureSize(width, height);
    strokeBuffer->stampSegments(points, count, ox, oy, brush, clip);
    strokeBuffer->compositeStroke(*this, clip, color, level, opacity);
}

}  // namespace zem
