// Anti-aliased polylines against a reference that stamps the same masks into
// a dense coverage image merged by maximum.

#include "Core/CMath.h"
#include "UI/Resources/CStrokeBuffer.h"

#include "BrushTestSupport.h"

#include <algorithm>
#include <random>

using namespace zem;
using namespace zemtest;

namespace {

// Dense coverage of the bitmap plus an 8-pixel margin.
struct Coverage {
    // w and h stand before v because members are initialised in this order and v's size is
    // computed from them. A 40 x 30 bitmap gives 56 x 46 cells.
    int w, h;
    std::vector<uint8_t> v;
    Coverage(int width, int height) : w(width + 16), h(height + 16), v(size_t(w) * size_t(h)) {}
    // Takes shifted coordinates without a range check: bitmap pixel (0, 0) is cell (8, 8).
    uint8_t& at(int x, int y) { return v[size_t(y) * size_t(w) + size_t(x)]; }
};

void stampDense(Coverage& cov, const CBrush& b, int64_t x, int64_t y)
{
    // Positions have 22 fraction bits; dropping 18 leaves sixteenths of a pixel. Column 10.25
    // becomes 164: 164 >> 4 is cell 10 and 164 & 15 is offset 4. The two offsets pick one of 256
    // masks, so the brush must have 4 sub-pixel bits.
    const int64_t sx = x >> 18, sy = y >> 18;
    const int c = int(sx >> 4), r = int(sy >> 4);
    const uint8_t* mask = b.getMasks() + ((sx & 15) + ((sy & 15) << 4)) * b.size * b.size;
    // The larger value wins, so overlapping stamps of one polyline don't add up and the order of
    // stamping doesn't matter.
    for (int j = 0; j < b.size; ++j)
        for (int i = 0; i < b.size; ++i)
            cov.at(c + i, r + j) = std::max(cov.at(c + i, r + j), mask[j * b.size + i]);
}

// The stamping rule: n = floor(L / (width / 3)) stamps from the start at
// steps of 1 / (n + 1), then one at the end.
Coverage referenceCoverage(const std::vector<CPointD>& pts, int ox, int oy, const CBrush& b, const CIntRect& clip,
                           int width, int height)
{
    Coverage cov(width, height);
    const double one = 4194304.0;
    // These limits hold for a stamp's top-left corner in shifted coordinates and let it reach 8
    // pixels past the clip on each side. With a clip from 0 to 40 and a mask of 5, corners run
    // from cell 0 to 50 and the last covered cell is 54 of 0 to 55, so stampDense stays within the
    // image.
    const double left = clip.x + 0.00001, top = clip.y + 0.00001;
    const double right = clip.x + clip.width - b.size + 16 - 0.00001;
    const double bottom = clip.y + clip.height - b.size + 16 - 0.00001;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        // Subtracting the centre turns a point of the line into the corner of the mask that is
        // centred on it.
        double x0 = pts[i].x + ox + 8 - b.centre, y0 = pts[i].y + oy + 8 - b.centre;
        double x1 = pts[i + 1].x + ox + 8 - b.centre, y1 = pts[i + 1].y + oy + 8 - b.centre;
        if (!clipSegment(x0, y0, x1, y1, left, top, right, bottom))
            continue;
        // The length is that of the clipped segment, so clipping also moves the stamps. A length
        // of 10 at width 2.96 gives floor(10.14) = 10 stamps, spaced an eleventh of the segment
        // apart. The width must be above zero here.
        const double n = std::floor(std::hypot(x1 - x0, y1 - y0) / (b.width / 3));
        // The step is rounded once and then added repeatedly, so its error grows along the
        // segment. That is why the end stamp is computed from the end point itself.
        const double dx = roundHalfAway((x1 - x0) * one / (n + 1)), dy = roundHalfAway((y1 - y0) * one / (n + 1));
        int64_t fx = int64_t(std::floor(x0 * one)), fy = int64_t(std::floor(y0 * one));
        for (int k = 0; k < int(n); ++k, fx += int64_t(dx), fy += int64_t(dy))
            stampDense(cov, b, fx, fy);
        stampDense(cov, b, int64_t(std::floor(x1 * one)), int64_t(std::floor(y1 * one)));
    }
    return cov;
}

uint8_t composite(uint8_t c, uint8_t fresh, uint32_t v, int32_t a)
{
    if (v == 0)
        return c;
    // The divisor is 256 while coverage ends at 255, so full coverage falls just short of the new
    // colour: 0 towards 200 gives 255 * 200 >> 8 = 199.
    if (a >= 32768)
        return uint8_t((c * 256 + int(v) * (fresh - c)) >> 8);
    // Coverage has 8 bits and the weight 15, hence the shift by 23. At half weight, 0 towards 200
    // with full coverage gives 99.
    const int64_t w = int64_t(v) * a;
    return uint8_t((int64_t(c) * 8388608 + w * (fresh - c)) >> 23);
}

class Polyline : public ::testing::Test {
protected:
    void SetUp() override
    {
        keptBrush(thin, 1.48);
        keptBrush(thick, 2.96);
    }
    CBrush thin, thick;
    CColor color = testColor();
};

}  // namespace

TEST_F(Polyline, MatchesTheDenseReference)
{
    std::mt19937 rng(1234);
    // The range goes past the 40 columns on both sides, and 0.7 of it past the 30 rows, so many
    // segments need clipping.
    std::uniform_real_distribution<double> coord(-6.0, 46.0);
    int drawn = 0;
    for (int round = 0; round < 200; ++round) {
        CLinearBitmap b;
        ASSERT_EQ(takeChain(b.resize(40, 30)), "");
        fillPattern(b, uint32_t(round));
        const Bytes before = pixelsOf(b);
        const int count = 1 + int(rng() % 6);
        std::vector<CPointD> pts;
        for (int i = 0; i < count; ++i)
            pts.push_back({coord(rng), coord(rng) * 0.7});
        // The clip stays inside the bitmap: its right edge is at most 9 + 30 = 39 and its bottom
        // edge at most 7 + 22 = 29.
        const CIntRect clip{int(rng() % 10), int(rng() % 8), 20 + int(rng() % 11), 15 + int(rng() % 8)};
        const int ox = int(rng() % 5) - 2, oy = int(rng() % 5) - 2;
        const CBrush& brush = round % 2 ? thick : thin;
        // Every third round has full weight and takes the 8-bit branch of composite; the others
        // take the 23-bit one.
        const double opacity = round % 3 == 0 ? 1.0 : 0.37;
        const int level = int(rng() % 256);
        b.drawPolyline(pts.data(), count, ox, oy, brush, clip, color, level, opacity);

        Coverage cov = referenceCoverage(pts, ox, oy, brush, clip, 40, 30);
        // Rounds to the nearest 1/32768: 0.37 gives 12124.
        const int32_t a = int32_t(std::floor(opacity * 32768 + 0.5));
        const uint8_t fresh[3] = {color.blue[level], color.green[level], color.red[level]};
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool in = x >= clip.x && x < clip.x + clip.width && y >= clip.y && y < clip.y + clip.height;
                const uint32_t v = in ? cov.at(x + 8, y + 8) : 0;
                for (int k = 0; k < 4; ++k) {
                    const uint8_t old = before[size_t(y) * 160 + size_t(x) * 4 + size_t(k)];
                    // The fourth byte of a pixel must keep its old value whatever is drawn.
                    const uint8_t want = k < 3 ? composite(old, fresh[k], v, a) : old;
                    drawn += want != old;
                    ASSERT_EQ(b.pixelAt(x, y)[k], want) << "round " << round << " at " << x << "," << y;
                }
            }
    }
    // Counts the bytes the reference expects to change. Without it, a reference that covers
    // nothing would agree with a drawing that does nothing.
    EXPECT_GT(drawn, 10000);
}

TEST_F(Polyline, OnePointDrawsNothingAndAShortSegmentOneStamp)
{
    CLinearBitmap b;
    ASSERT_EQ(takeChain(b.resize(20, 20)), "");
    fillPattern(b);
    const Bytes before = pixelsOf(b);
    const CPointD one[1] = {{10.3, 10.6}};
    b.drawPolyline(one, 1, 0, 0, thick, b.bounds(), color, 200, 1.0);
    EXPECT_EQ(pixelsOf(b), before);

    // Shorter than width / 3: only the end stamp, which is the mask of the
    // end point's sub-pixel offset placed at its pixel.
    memset(b.getPixels(), 0, size_t(b.getStride()) * 20);
    // The length is about 0.35 and a third of the width about 0.99, so n is 0 and the start point
    // gets no stamp.
    const CPointD shortSeg[2] = {{10.25, 10.5}, {10.5, 10.75}};
    b.drawPolyline(shortSeg, 2, 0, 0, thick, b.bounds(), color, 255, 1.0);
    const double ex = 10.5 + 8 - thick.centre, ey = 10.75 + 8 - thick.centre;
    const int64_t sx = int64_t(std::floor(ex * 4194304)) >> 18, sy = int64_t(std::floor(ey * 4194304)) >> 18;
    const uint8_t* mask = thick.getMasks() + ((sx & 15) + ((sy & 15) << 4)) * thick.size * thick.size;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // Turns a bitmap pixel into a place in the mask: the corner's cell is subtracted and
            // the margin of 8, included in ex and ey, is added back. Places outside the mask count
            // as no coverage.
            const int i = x - int(sx >> 4) + 8, j = y - int(sy >> 4) + 8;
            const uint32_t v = i >= 0 && j >= 0 && i < thick.size && j < thick.size ? mask[j * thick.size + i] : 0;
            EXPECT_EQ(b.pixelAt(x, y)[2], composite(0, color.red[255], v, 32768)) << x << "," << y;
        }
}

TEST_F(Polyline, CrossingSegmentsKeepOneUniformOpacity)
{
    CLinearBitmap b;
    ASSERT_EQ(takeChain(b.resize(30, 30)), "");
    memset(b.getPixels(), 0, size_t(b.getStride()) * 30);
    // Three segments: across, a diagonal joining them, and up. The first and last cross in pixel
    // (15, 15), while (8, 15) and (15, 8) lie on one stroke each. Blending segment by segment at
    // 0.5 would leave about three quarters of the colour at the crossing.
    const CPointD cross[4] = {{3.5, 15.5}, {26.5, 15.5}, {15.5, 26.5}, {15.5, 3.5}};
    b.drawPolyline(cross, 4, 0, 0, thick, b.bounds(), color, 255, 0.5);
    // Full coverage at weight 0.5: the same value on the plain stroke and
    // where the strokes cross.
    const uint8_t full = composite(0, color.red[255], 255, 16384);
    EXPECT_EQ(b.pixelAt(15, 15)[2], full);
    EXPECT_EQ(b.pixelAt(8, 15)[2], full);
    EXPECT_EQ(b.pixelAt(15, 8)[2], full);
}

TEST_F(Polyline, FullWeightUsesTheEightBitPath)
{
    CLinearBitmap b;
    ASSERT_EQ(takeChain(b.resize(20, 20)), "");
    memset(b.getPixels(), 10, size_t(b.getStride()) * 20);
    const CPointD line[2] = {{2.5, 10.5}, {17.5, 10.5}};
    CColor white;
    // 768 bytes are three ramps of 256, so this relies on the three ramps lying next to each
    // other, starting with red.
    memset(white.red, 255, 768);
    b.drawPolyline(line, 2, 0, 0, thick, b.bounds(), white, 255, 1.0);
    // c + 255 x (new - c) / 256, rounded down: not the new colour itself.
    EXPECT_EQ(b.pixelAt(10, 10)[0], 10 + (255 * (255 - 10)) / 256);
    // The colour byte above comes to 10 + 244 = 254, while the fourth byte keeps the 10 it was
    // filled with.
    EXPECT_EQ(b.pixelAt(10, 10)[3], 10);
}

TEST_F(Polyline, NothingChangesOutsideTheClipRectangle)
{
    CLinearBitmap b;
    ASSERT_EQ(takeChain(b.resize(30, 20)), "");
    fillPattern(b);
    const Bytes before = pixelsOf(b);
    const CIntRect clip{5, 4, 12, 9};
    // The line runs exactly along the clip's top and right edges, so about half of each stroke
    // would fall outside it.
    const CPointD edge[3] = {{5.0, 4.0}, {17.0, 4.0}, {17.0, 13.0}};
    b.drawPolyline(edge, 3, 0, 0, thick, clip, color, 100, 1.0);
    int inside = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool same = memcmp(b.pixelAt(x, y), before.data() + size_t(y) * 120 + size_t(x) * 4, 4) == 0;
            // The clip's edges in plain numbers: 5 + 12 = 17 and 4 + 9 = 13. They change together
            // with the rectangle above.
            const bool in = x >= 5 && x < 17 && y >= 4 && y < 13;
            if (!in) {
                ASSERT_TRUE(same) << x << "," << y;
            }
            inside += !same;
        }
    EXPECT_GT(inside, 0);
}

TEST_F(Polyline, TheStrokeBufferFollowsPowerOfTwoSizeClasses)
{
    CLinearBitmap b;
    ASSERT_EQ(takeChain(b.resize(400, 10)), "");
    const CPointD line[2] = {{1.5, 1.5}, {5.5, 5.5}};
    b.drawPolyline(line, 2, 0, 0, thin, b.bounds(), color, 1, 1.0);
    CStrokeBuffer* buffer = b.getStrokeBuffer();
    ASSERT_NE(buffer, nullptr);
    // 400 rounds up to 512 and 10 to 16. A width of 500 then fits without growth, 600 needs 1024,
    // and going back to 512 keeps 1024: the buffer object stays and its width doesn't shrink.
    EXPECT_EQ(buffer->getBufferWidth(), 512);
    EXPECT_EQ(buffer->getBufferHeight(), 16);
    ASSERT_EQ(takeChain(b.resize(500, 10)), "");
    b.drawPolyline(line, 2, 0, 0, thin, b.bounds(), color, 1, 1.0);
    EXPECT_EQ(b.getStrokeBuffer(), buffer);
    EXPECT_EQ(buffer->getBufferWidth(), 512);
    ASSERT_EQ(takeChain(b.resize(600, 10)), "");
    b.drawPolyline(line, 2, 0, 0, thin, b.bounds(), color, 1, 1.0);
    EXPECT_EQ(buffer->getBufferWidth(), 1024);
    ASSERT_EQ(takeChain(b.resize(512, 10)), "");
    b.drawPolyline(line, 2, 0, 0, thin, b.bounds(), color, 1, 1.0);
    EXPECT_EQ(buffer->getBufferWidth(), 1024);
}

TEST_F(Polyline, AZeroWidthBrushStopsAfterAFiniteNumberOfStamps)
{
    CBrush zero;
    // A third of this width is 0, so spacing stamps by it would divide by zero. The dense
    // reference can't serve here; the test asks that drawing ends and that whatever it leaves lies
    // near the line.
    keptBrush(zero, 0.0);
    CLinearBitmap b;
    ASSERT_EQ(takeChain(b.resize(50, 50)), "");
    memset(b.getPixels(), 0, size_t(b.getStride()) * 50);
    const CPointD line[2] = {{2.0, 2.0}, {45.0, 40.0}};
    b.drawPolyline(line, 2, 0, 0, zero, b.bounds(), color, 255, 1.0);
    // Whatever a disc of diameter 0 covers stays beside the line.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            if (b.pixelAt(x, y)[2] != 0) {
                // The line's height at column x, with slope (40 - 2) / (45 - 2): column 45 gives
                // row 40. Three rows are allowed either way.
                EXPECT_NEAR(double(y), 2.0 + (x - 2.0) * 38.0 / 43.0, 3.0) << x;
            }
}

TEST_F(Polyline, AClipReachingOutsideTheBitmapIsCutToIt)
{
    const CPointD line[3] = {{-40.0, 5.0}, {15.0, 12.0}, {70.0, -30.0}};
    CLinearBitmap wide, exact;
    ASSERT_EQ(takeChain(wide.resize(30, 20)), "");
    fillPattern(wide);
    exact.copyFrom(wide);
    wide.drawPolyline(line, 3, 0, 0, thick, CIntRect{-50, -50, 500, 500}, color, 90, 0.6);
    exact.drawPolyline(line, 3, 0, 0, thick, exact.bounds(), color, 90, 0.6);
    EXPECT_EQ(pixelsOf(wide), pixelsOf(exact));
    // Drawn on top of the polylines. Both bitmaps are equal up to here, so a difference now comes
    // from the hairlines.
    wide.drawHairlines(line, 3, 0, 0, CIntRect{-50, -50, 500, 500}, color, 9, 1.0);
    exact.drawHairlines(line, 3, 0, 0, exact.bounds(), color, 9, 1.0);
    EXPECT_EQ(pixelsOf(wide), pixelsOf(exact));
}

TEST_F(Polyline, StampPositionsHoldFarFromTheOrigin)
{
    // 22 fraction bits leave 9 integer bits in 32 bits; a 1000-pixel-wide
    // window needs more.
    const std::vector<CPointD> pts = {{700.3, 10.2}, {990.7, 22.9}, {640.0, 30.0}};
    CLinearBitmap b;
    ASSERT_EQ(takeChain(b.resize(1000, 40)), "");
    memset(b.getPixels(), 0, size_t(b.getStride()) * 40);
    b.drawPolyline(pts.data(), 3, 0, 0, thick, b.bounds(), color, 255, 1.0);
    Coverage cov = referenceCoverage(pts, 0, 0, thick, b.bounds(), 1000, 40);
    int covered = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 1000; ++x) {
            const uint32_t v = cov.at(x + 8, y + 8);
            covered += v > 0;
            ASSERT_EQ(b.pixelAt(x, y)[2], composite(0, color.red[255], v, 32768)) << x << "," << y;
        }
    EXPECT_GT(covered, 600);
}

TEST_F(Polyline, LevelsOutsideTheRampWrapWithinTheColourRecord)
{
    // Each level and the shade it must act as, modulo 256: 296 - 256 = 40, 511 - 256 = 255, -1 +
    // 256 = 255 and -216 + 256 = 40.
    const struct {
        int32_t level, shade;
    } cases[] = {{296, 40}, {511, 255}, {-1, 255}, {-216, 40}};
    const CPointD line[3] = {{3.5, 4.5}, {25.0, 9.5}, {8.0, 17.0}};
    for (const auto& c : cases)
        for (double opacity : {1.0, 0.6}) {
            CLinearBitmap wrapped, direct;
            ASSERT_EQ(takeChain(wrapped.resize(30, 20)), "");
            fillPattern(wrapped);
            direct.copyFrom(wrapped);
            wrapped.drawPolyline(line, 3, 0, 0, thick, wrapped.bounds(), color, c.level, opacity);
            direct.drawPolyline(line, 3, 0, 0, thick, direct.bounds(), color, c.shade, opacity);
            EXPECT_EQ(pixelsOf(wrapped), pixelsOf(direct)) << "level " << c.level << " opacity " << opacity;
        }
}
