/*
 * These tests check a history of two-channel samples, kept newest first, and the two ways a bitmap
 * draws it. They cover reducing a time slice to one extent per channel, adding and trimming
 * samples, and caching the points mapped into a rectangle. The drawing tests then compare drawPlot
 * with a reference bitmap. For columns the reference is computed pixel by pixel from
 * plotColumnRange, and for lines it is a polyline through the mapped points.
 */
#include "UI/Resources/CPlotHistory.h"

#include "BrushTestSupport.h"

#include <cmath>

using namespace zem;
using namespace zemtest;

namespace {

// Samples at times now, now - step, ... with channel values from the lists.
void fillPlot(CPlotHistory& plot, double now, double step, const std::vector<double>& a,
              const std::vector<double>& b, bool flagA = false, bool flagB = false)
{
    // Samples are appended directly, so neither trimming nor the forced mapping of addPoint takes
    // part. The second list must be at least as long as the first.
    for (size_t i = 0; i < a.size(); ++i) {
        CPlotSample s{};
        s.time = now - step * double(i);
        s.a.value = a[i];
        s.b.value = b[i];
        s.a.header[0] = flagA;
        s.b.header[0] = flagB;
        plot.samples.append(s);
    }
}

}  // namespace

// Column limits are fractions of the duration, counted back from the current time: 0.25 of 4
// seconds before 10 is 9.
TEST(PlotHistory, ColumnRangesTakeTheSamplesBetweenTheirEdges)
{
    CPlotHistory plot;
    plot.duration = 4.0;
    // The times are 10, 9.5, 9, 8.5 and 8. The 9s in the newest sample would swamp either result
    // if it were read.
    fillPlot(plot, 10.0, 0.5, {9, -0.5, 0.25, 0.75, -0.9}, {9, 0.3, -0.6, 0.2, 0.1});
    double ea = 0, eb = 0;
    // Edges 10 and 9: samples at 9.5 and 9.0 (sample 0 is not read).
    ASSERT_TRUE(plot.plotColumnRange(0.0, 0.25, 10.0, ea, eb));
    // A: -0.5 then 0.25 (-0.5 < 0 -> 0.5; 0.25 is not above 0.5).
    EXPECT_DOUBLE_EQ(ea, 0.5);
    // B: 0.3, then -0.6 < 0 and below 0.3 -> -0.6.
    EXPECT_DOUBLE_EQ(eb, -0.6);
    // A column with no sample of its own shows the sample before it.
    // Edges 8.8 and 8.72: the sample at 8.5 (A 0.75, B 0.2).
    ASSERT_TRUE(plot.plotColumnRange(0.3, 0.32, 10.0, ea, eb));
    // With its flag clear, channel A comes out negated, while channel B keeps its sign.
    EXPECT_DOUBLE_EQ(ea, -0.75);
    EXPECT_DOUBLE_EQ(eb, 0.2);
    // Flags turn the signs.
    CPlotHistory flagged;
    flagged.duration = 4.0;
    fillPlot(flagged, 10.0, 0.5, {0, 0.5}, {0, 0.5}, true, true);
    // The edges are 10 and 9.2, so only the sample at 9.5 counts. With the flags set, A keeps its
    // sign and B is negated, the reverse of the case above.
    ASSERT_TRUE(flagged.plotColumnRange(0.0, 0.2, 10.0, ea, eb));
    EXPECT_DOUBLE_EQ(ea, 0.5);
    EXPECT_DOUBLE_EQ(eb, -0.5);
    // No sample older than the newer edge: not found.
    EXPECT_FALSE(flagged.plotColumnRange(1.0, 2.0, 10.0, ea, eb));
}

// The steps build on each other, so the times in each expectation depend on all the points added
// before it.
TEST(PlotHistory, AddedPointsGoInFrontAndTheTailIsTrimmed)
{
    auto channel = [](double value, uint8_t flag) {
        CPlotChannel c{};
        c.header[0] = flag;
        c.value = value;
        return c;
    };
    auto times = [](const CPlotHistory& plot) {
        std::vector<double> t;
        for (const CPlotSample& s : plot.samples)
            t.push_back(s.time);
        return t;
    };
    CPlotHistory plot;
    plot.duration = 1.0;
    plot.addPoint(0.0, channel(0.1, 0), channel(0.2, 0));
    EXPECT_TRUE(plot.samples.isInline());
    EXPECT_EQ(plot.samples.getCapacity(), 1);
    plot.addPoint(0.5, channel(0.3, 0), channel(0.4, 0));
    // The first sample fits in the inline slot; the second one makes the array grow to room for
    // three.
    EXPECT_EQ(plot.samples.getCapacity(), 3);
    plot.addPoint(1.0, channel(0.5, 0), channel(0.6, 0));
    EXPECT_EQ(times(plot), (std::vector<double>{1.0, 0.5, 0.0}));  // nothing older than 0.0 yet

    // A time equal within 2^-52 overwrites the newest sample, flags and all.
    plot.addPoint(1.0 + std::ldexp(1.0, -53), channel(-0.7, 1), channel(0.8, 1));
    ASSERT_EQ(plot.samples.getCount(), 3);
    EXPECT_DOUBLE_EQ(plot.samples[0].a.value, -0.7);
    EXPECT_TRUE(plot.samples[0].a.flag());
    EXPECT_DOUBLE_EQ(plot.samples[0].b.value, 0.8);
    // The sample behind the newest is untouched, so the overwrite reached just the front one.
    EXPECT_DOUBLE_EQ(plot.samples[1].a.value, 0.3);

    // The first sample older than the window stays, the rest go.
    plot.addPoint(1.6, channel(0.9, 0), channel(1.0, 0));
    // The window now starts at 1.6 - 1.0 = 0.6. The sample at 0.5 is the first one older and
    // stays, and 0.0 goes. Keeping it leaves an older sample for a column that has none of its
    // own.
    EXPECT_EQ(times(plot), (std::vector<double>{1.6, 1.0, 0.5}));
    plot.addPoint(2.2, channel(0.9, 0), channel(1.0, 0));
    EXPECT_EQ(times(plot), (std::vector<double>{2.2, 1.6, 1.0}));

    // Adding forces the next mapping even for the same rectangle and time.
    plot.plotPointsToRect(0, 0, 10, 10, 2.2);
    plot.plotPointsToRect(0, 0, 10, 10, 2.2);
    // Mapping clears the flag, so the next check can only pass if addPoint sets it again.
    EXPECT_FALSE(plot.forceMapping);
    plot.addPoint(2.3, channel(0, 0), channel(0.5, 0));
    EXPECT_TRUE(plot.forceMapping);

    // Trimming alone, after the duration shrank.
    plot.duration = 0.5;
    plot.trim();
    // The window is measured from the newest sample: 2.3 - 0.5 = 1.8, so 1.6 is the one older
    // sample kept and 1.0 is dropped.
    EXPECT_EQ(times(plot), (std::vector<double>{2.3, 2.2, 1.6}));
    CPlotHistory empty;
    empty.trim();
    EXPECT_EQ(empty.samples.getCount(), 0);
}

// The newest time sits on the right edge, 10 + 100 = 110, and a sample 0.5 old in a 2 second
// window lies a quarter of the width to the left, at 85. Height uses the magnitude of channel B
// measured up from the bottom at 60: 0.5 gives 60 - 20 = 40, and -1.0 gives 20.
TEST(PlotHistory, MappingIsCachedUntilRectangleOrTimeChange)
{
    CPlotHistory plot;
    plot.duration = 2.0;
    fillPlot(plot, 5.0, 0.5, {0, 0}, {0.5, -1.0});
    plot.plotPointsToRect(10, 20, 100, 40, 5.0);
    ASSERT_EQ(plot.mappedPoints.getCount(), 2);
    EXPECT_DOUBLE_EQ(plot.mappedPoints[0].x, 110.0);
    EXPECT_DOUBLE_EQ(plot.mappedPoints[0].y, 40.0);
    EXPECT_DOUBLE_EQ(plot.mappedPoints[1].x, 85.0);
    EXPECT_DOUBLE_EQ(plot.mappedPoints[1].y, 20.0);
    // Writing to a sample directly does not mark the mapping as stale, so the old height is still
    // returned until forceMapping is set.
    plot.samples[0].b.value = 0.0;
    plot.plotPointsToRect(10, 20, 100, 40, 5.0);
    EXPECT_DOUBLE_EQ(plot.mappedPoints[0].y, 40.0);
    plot.forceMapping = true;
    plot.plotPointsToRect(10, 20, 100, 40, 5.0);
    EXPECT_DOUBLE_EQ(plot.mappedPoints[0].y, 60.0);
    plot.samples[0].b.value = 1.0;
    // Only the time differs from the previous call, and that alone is enough to map again.
    plot.plotPointsToRect(10, 20, 100, 40, 5.5);
    EXPECT_DOUBLE_EQ(plot.mappedPoints[0].y, 20.0);
}

TEST(PlotDrawing, ColumnsAndGridFollowTheirRules)
{
    CPlotHistory plot;
    plot.duration = 8.0;
    std::vector<double> a, b;
    for (int i = 0; i < 20; ++i) {
        a.push_back(0.1 * (i % 7));
        b.push_back(0.15 * (i % 5));
    }
    fillPlot(plot, 10.0, 0.5, a, b);
    const CColor curve = testColor(0.5), grid = testColor();
    for (bool withGrid : {false, true}) {
        CLinearBitmap bmp, ref;
        ASSERT_EQ(takeChain(bmp.resize(16, 12)), "");
        fillPattern(bmp);
        // Both bitmaps start from the same pattern, so blending and untouched pixels are compared
        // as well.
        ref.copyFrom(bmp);
        const CIntRect clip{1, 1, 12, 10};
        const double rx = 2.3, ry = 1.0, rw = 10.0, rh = 8.0;
        const int ox = 1, oy = 0;
        bmp.drawPlot(rx, ry, rw, rh, plot, ox, oy, clip, curve, 70, 1.0, withGrid ? &grid : nullptr, 200, true,
                     10.0, nullptr);
        // The rules, written out.
        const int W = 10;
        // The grid goes into the reference before the curve, because the curve is blended over it.
        if (withGrid) {
            // Grid lines are half a second apart, starting at floor(10.51) = 10. Each step moves d
            // by 0.5 x 10 / 8 = 0.625 pixels, and the loop ends once d passes the width.
            for (double t = std::floor(10.0 + 0.51);; t -= 0.5) {
                const double d = (10.0 - t) * W / 8.0;
                if (d > W)
                    break;
                const int x = int(std::floor(ox + rx + rw - 1 - d));
                if (x < clip.x || x >= clip.x + clip.width)
                    continue;
                for (int y = std::max(1, int(ry + oy)); y <= std::min(10, int(ry + oy + rh)); ++y) {
                    ref.pixelAt(x, y)[0] = grid.blue[200];
                    ref.pixelAt(x, y)[1] = grid.green[200];
                    ref.pixelAt(x, y)[2] = grid.red[200];
                }
            }
        }
        const int32_t wa = 32768;  // 0.5 x 65536
        // Columns run past both ends of the plot on purpose: the clip decides what is drawn, not
        // the width. Column 0 is at x = 12, and columns 10 and 11 still land inside the clip at 2
        // and 1.
        for (int c = -3; c < 14; ++c) {
            double ea, eb;
            if (!plot.plotColumnRange(double(c) / W, double(c + 1) / W, 10.0, ea, eb))
                continue;
            const int x = int(std::floor(ox + rx + rw - 1)) - c;
            if (x < clip.x || x >= clip.x + clip.width)
                continue;
            // The centre row is 1 + 4 = 5. For ea = -0.3 and eb = 0.45 the top is floor(6.2) and
            // the bottom floor(6.8), so only row 6 is painted. If the top falls below the bottom,
            // nothing is.
            const double yc = ry + rh / 2 + oy;
            const int top = std::max(clip.y, int(std::floor(yc - ea * rh / 2)));
            const int bottom = std::min(clip.y + clip.height - 1, int(std::floor(yc + eb * rh / 2)));
            for (int y = top; y <= bottom; ++y) {
                uint8_t* p = ref.pixelAt(x, y);
                // The pixel bytes are in blue, green, red order.
                const int fresh[3] = {curve.blue[70], curve.green[70], curve.red[70]};
                // Fixed-point blend with half a unit added for rounding: a byte of 101 under blue
                // 42 gives 71.5 and is stored as 72.
                for (int k = 0; k < 3; ++k)
                    p[k] = uint8_t((p[k] * 65536 + wa * (fresh[k] - p[k]) + 32768) >> 16);
            }
        }
        EXPECT_EQ(pixelsOf(bmp), pixelsOf(ref)) << withGrid;
        CLinearBitmap untouched;
        untouched.copyFrom(bmp);
        fillPattern(untouched);
        EXPECT_NE(pixelsOf(bmp), pixelsOf(untouched));  // something was drawn
    }
}

TEST(PlotDrawing, NarrowPlotsDrawNothingAndLinesUseTheBrush)
{
    CPlotHistory plot;
    plot.duration = 1.0;
    fillPlot(plot, 1.0, 0.1, {0, 0, 0, 0, 0}, {0.5, 0.6, 0.4, 0.5, 0.2});
    CLinearBitmap bmp;
    ASSERT_EQ(takeChain(bmp.resize(30, 20)), "");
    fillPattern(bmp);
    const Bytes before = pixelsOf(bmp);
    const CColor c = testColor();
    CBrush brush;
    keptBrush(brush, 1.48);
    // A width below one pixel draws nothing at all, not even the grid, whose colour is passed
    // here.
    bmp.drawPlot(0, 0, 0.9, 20, plot, 0, 0, bmp.bounds(), c, 10, 1.0, &c, 10, false, 1.0, &brush);
    EXPECT_EQ(pixelsOf(bmp), before);
    bmp.drawPlot(0, 0, 30, 20, plot, 0, 0, bmp.bounds(), c, 10, 1.0, nullptr, 0, false, 1.0, &brush);
    CLinearBitmap ref;
    ref.copyFrom(bmp);
    // The copy only supplies the size; the pixels are put back to their state before drawing so
    // that the polyline starts from the same background.
    memcpy(ref.getPixels(), before.data(), before.size());
    // Without this, the mapping left by drawPlot for the same rectangle and time could be reused
    // instead of being worked out here.
    plot.forceMapping = true;
    plot.plotPointsToRect(0, 0, 30, 20, 1.0);
    ref.drawPolyline(plot.mappedPoints.getData(), plot.mappedPoints.getCount(), 0, 0, brush, ref.bounds(), c, 10,
                     1.0);
    EXPECT_EQ(pixelsOf(bmp), pixelsOf(ref));
    EXPECT_NE(pixelsOf(bmp), before);
}
