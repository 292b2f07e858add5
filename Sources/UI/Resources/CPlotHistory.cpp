/*
 * Keeps two-channel samples, newest first, and draws them as a time plot. addPoint inserts at the
 * front, trims the tail and marks the mapped points stale. drawPlot paints the optional grid
 * first, so that the data covers it, and then either strokes the points mapped by plotPointsToRect
 * or fills one-pixel columns from plotColumnRange. Sample 0 is the time reference for trimming and
 * for the grid, and nothing sorts the samples, so points must be added in time order.
 */
#include "UI/Resources/CPlotHistory.h"

#include "Core/CMath.h"
#include "UI/Resources/CColor.h"
#include "UI/Resources/CLinearBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zem {

namespace {

bool same(double a, double b)
{
    return std::fabs(a - b) <= kDoubleEpsilon;
}

}  // namespace

void CPlotHistory::addPoint(double time, const CPlotChannel& a, const CPlotChannel& b)
{
    const CPlotSample sample{time, a, b};
    const int n = samples.getCount();
    // A second point at the newest time replaces that sample, so the history does not grow.
    if (n > 0 && same(samples[0].time, time)) {
        samples[0] = sample;
    } else {
        samples.setCount(n + 1);
        memmove(static_cast<void*>(samples.at(1)), samples.at(0), sizeof(CPlotSample) * size_t(n));
        samples[0] = sample;
    }
    trim();
    forceMapping = true;
}

void CPlotHistory::trim()
{
    const int n = samples.getCount();
    if (n == 0)
        return;
    // Keeps the first sample that is too old and drops those behind it, so a line still reaches
    // the left edge. With duration 10 and times 100, 95, 89 and 85 the limit is 90: 89 stays and
    // 85 goes.
    const double oldest = samples[0].time - duration;
    for (int i = 0; i < n; ++i)
        if (samples[i].time < oldest) {
            samples.setCount(i + 1);
            return;
        }
}

void CPlotHistory::plotPointsToRect(double x, double y, double width, double height, double now)
{
    // The mapping depends on now, so a moving clock recomputes it even when no point was added.
    if (!forceMapping && same(cacheX, x) && same(cacheY, y) && same(cacheWidth, width) &&
        same(cacheHeight, height) && same(cacheTime, now))
        return;
    const int n = samples.getCount();
    mappedPoints.setCount(n);
    for (int i = 0; i < n; ++i) {
        const CPlotSample& s = samples[i];
        // A sample as old as now lands on the right edge and one a full duration old on the left.
        // With width 200 and duration 10, an age of 2.5 gives x + 150.
        mappedPoints[i].x = x + width * (1.0 - (now - s.time) / duration);
        // Only channel b is mapped, by magnitude: 0 lies on the bottom edge and 1 or -1 on the
        // top.
        mappedPoints[i].y = y + (1.0 - std::fabs(s.b.value)) * height;
    }
    forceMapping = false;
    cacheX = x;
    cacheY = y;
    cacheWidth = width;
    cacheHeight = height;
    cacheTime = now;
}

bool CPlotHistory::plotColumnRange(double a, double b, double now, double& extentA, double& extentB) const
{
    extentA = 0.0;
    extentB = 0.0;
    // a and b are ages as fractions of the duration, with a the smaller, so the column covers the
    // times from older to newer.
    const double newer = now - a * duration, older = now - b * duration;
    bool taken = false;
    // Sample 0 is not read; the first sample older than the newer edge is
    // taken whatever its age, so an empty column repeats the one before it.
    for (int i = 1; i < samples.getCount(); ++i) {
        const CPlotSample& s = samples[i];
        // The 0.0001 margin lets a sample lying on the edge between two columns count in both.
        if (!(s.time < newer + 0.0001) || (taken && !(s.time > older - 0.0001)))
            continue;
        taken = true;
        const double va = s.a.value;
        // The flags work in opposite senses: channel a keeps its sign when its flag is set,
        // channel b when its flag is clear.
        if ((va < 0 && va < extentA) || (va > 0 && va > extentA))
            extentA = s.a.flag() ? va : -va;
        const double vb = s.b.value;
        if ((vb < 0 && vb < extentB) || (vb > 0 && vb > extentB))
            extentB = s.b.flag() ? -vb : vb;
    }
    return taken;
}

void CLinearBitmap::drawPlot(double rx, double ry, double rw, double rh, CPlotHistory& plot, int32_t ox,
                             int32_t oy, const CIntRect& clipRect, const CColor& color, int32_t level,
                             double opacity, const CColor* gridColor, int32_t gridLevel, bool columns, double now,
                             const CBrush* brush)
{
    const CIntRect clip = clipRect.intersect(bounds());
    const double wFloor = std::floor(rw);
    // The negated comparison also rejects a width that is not a number, and the upper limit keeps
    // the conversion to int32 in range.
    if (!(wFloor >= 1.0) || wFloor > 1e9 || clip.isEmpty() || !std::isfinite(rx) || !std::isfinite(ry) ||
        !std::isfinite(rh))
        return;
    const int32_t W = int32_t(wFloor);
    const double t0 = plot.samples.getCount() > 0 ? plot.samples[0].time : -1.0;
    // Opacity as 16.16 fixed point: 0.5 becomes 32768, and 65536 is fully opaque.
    const int32_t a = std::min(std::max(roundToInt(color.opacity * opacity * 65536.0), 0), 65536);
    const bool inLevel = level >= 0 && level <= 255;
    const int nb = inLevel ? color.blue[level] : 255, ng = inLevel ? color.green[level] : 255,
              nr = inLevel ? color.red[level] : 255;
    const int32_t clipRight = clip.x + clip.width - 1, clipBottom = clip.y + clip.height - 1;

    if (gridColor) {
        const bool gl = gridLevel >= 0 && gridLevel <= 255;
        const uint8_t gb = gl ? gridColor->blue[gridLevel] : 255, gg = gl ? gridColor->green[gridLevel] : 255,
                      gr = gl ? gridColor->red[gridLevel] : 255;
        const double yTop = std::floor(ry + oy), yEnd = yTop + std::floor(rh);
        if (yTop <= clipBottom && yEnd >= clip.y && plot.duration > 0) {
            // Clamped to the clip while still double, so a far-off coordinate cannot overflow the
            // conversion.
            const int32_t first = int32_t(std::max<double>(yTop, clip.y));
            const int32_t last = int32_t(std::min<double>(yEnd, clipBottom));
            // Grid lines are 0.5 time units apart and tied to the newest sample, not to now. With
            // t0 = 12.3, W = 200 and duration 10, the first line is at t = 12, 6 pixels left of
            // the edge, and the next at 16. They are written opaque, whatever the opacity.
            const double g = std::floor(t0 + 0.51);
            for (double t = g;; t -= 0.5) {
                const double d = (t0 - t) * W / plot.duration;
                if (d > W)
                    break;
                const double xd = std::floor(ox + rx + rw - 1 - d);
                if (xd < clip.x)
                    break;  // columns only move left from here
                if (xd > clipRight)
                    continue;
                const int32_t x = int32_t(xd);
                for (int32_t y = first; y <= last; ++y) {
                    uint8_t* p = pixelAt(x, y);
                    p[0] = gb;
                    p[1] = gg;
                    p[2] = gr;
                }
            }
        }
    }

    if (!columns) {
        if (!brush)
            return;
        // Maps without the offset, because drawPolyline adds ox and oy itself.
        plot.plotPointsToRect(rx, ry, rw, rh, now);
        drawPolyline(plot.mappedPoints.getData(), plot.mappedPoints.getCount(), ox, oy, *brush, clip, color,
                     level, opacity);
        return;
    }

    const double rxFloor = std::floor(rx);
    const int64_t leftCol = int64_t(clip.x) - ox - int64_t(rxFloor);
    const int64_t rightCol = leftCol + clip.width - 1;
    const double xRight = std::floor(ox + rx + rw - 1);
    const double yc = ry + rh / 2 + oy;
    // Columns count from the right, 0 being the newest, and only those near the clip are visited.
    // With W = 200 and a clip matching the plot, c runs from 0 to 201; the extra columns allow for
    // fractional positions, and the test on xd drops those outside the clip.
    for (int64_t c = W - 1 - rightCol; c <= W + 1 - leftCol; ++c) {
        double ea = 0, eb = 0;
        if (!plot.plotColumnRange(double(c) / W, double(c + 1) / W, now, ea, eb))
            continue;
        const double xd = xRight - double(c);
        if (xd < clip.x || xd > clipRight)
            continue;
        // Channel a reaches up from the middle and b down, a value of 1 spanning half the height.
        // With rh = 100, yc = 50, ea = 0.5 and eb = 0.2, rows 25 to 60 are filled; two zero
        // extents still leave a single row.
        const double top = std::floor(yc - ea * rh / 2), bottom = std::floor(yc + eb * rh / 2);
        if (!(top <= clipBottom) || !(bottom >= clip.y))
            continue;
        const int32_t y0 = int32_t(std::max<double>(top, clip.y));
        const int32_t y1 = int32_t(std::min<double>(bottom, clipBottom));
        const int32_t x = int32_t(xd);
        for (int32_t y = y0; y <= y1; ++y) {
            uint8_t* p = pixelAt(x, y);
            if (a == 65536) {
                p[0] = uint8_t(nb);
                p[1] = uint8_t(ng);
                p[2] = uint8_t(nr);
            } else {
                // Adding 32768 rounds to nearest before the shift. From 100 towards 201 at a =
                // 32768 the sum is 151 x 65536, giving 151.
                p[0] = uint8_t((p[0] * 65536 + a * (nb - p[0]) + 32768) >> 16);
                p[1] = uint8_t((p[1] * 65536 + a * (ng - p[1]) + 32768) >> 16);
                p[2] = uint8_t((p[2] * 65536 + a * (nr - p[2]) + 32768) >> 16);
            }
        }
    }
}

}  // namespace zem
