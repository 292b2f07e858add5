/*
 * Checks the software bitmap's fills, blends, copies and hairlines byte by byte. The fixture's 12
 * x 9 bitmap is filled with a pattern and a copy of its bytes is kept, so a test can tell both
 * what an operation changed and what it left alone. Many expectations repeat the integer
 * arithmetic of the operation in the test, rounding included, so a change in how a blend rounds
 * will fail here. Tests that run several cases usually draw into a fresh bitmap, which keeps one
 * case from disturbing the next.
 */
#include "UI/Resources/CLinearBitmap.h"

#include "GfxTestSupport.h"

#include <cmath>
#include <set>
#include <utility>

using namespace zem;
using namespace zemtest;

namespace {

class LinearBitmap : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(takeChain(bitmap.resize(12, 9)), "");
        fillPattern(bitmap);
        before = pixelsOf(bitmap);
    }
    // The 48 is the row length of a bitmap 12 pixels wide, 12 x 4 bytes, so this helper fits just
    // the 12 x 9 snapshots. The byte index runs blue, green, red, alpha.
    uint8_t at(const Bytes& b, int x, int y, int byte) const { return b[size_t(y) * 48 + size_t(x) * 4 + byte]; }
    bool inside(const CIntRect& r, int x, int y) const
    {
        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    }

    CLinearBitmap bitmap;
    Bytes before;
    CColor color = testColor();
};

}  // namespace

TEST_F(LinearBitmap, ResizeSetsStrideAndEmptiesOnZero)
{
    EXPECT_EQ(bitmap.getStride(), 48);
    EXPECT_EQ(takeChain(bitmap.resize(0, 5)), "");
    EXPECT_EQ(bitmap.getPixels(), nullptr);
    EXPECT_EQ(bitmap.getWidth(), 0);
    EXPECT_EQ(bitmap.getHeight(), 0);
    EXPECT_EQ(bitmap.getStride(), 0);
    EXPECT_NE(takeChain(bitmap.resize(-1, 5)), "");
}

TEST_F(LinearBitmap, FillWritesRampBytesOrBlendsAndKeepsAlpha)
{
    struct Case {
        double colorOpacity, opacity;
    } cases[] = {{1.0, 1.0}, {0.5, 0.6}, {1.0, 0.0}, {0.25, 1.0}};
    for (const Case& c : cases) {
        CLinearBitmap b;
        ASSERT_EQ(takeChain(b.resize(12, 9)), "");
        fillPattern(b);
        const Bytes old = pixelsOf(b);
        CColor tint = testColor(c.colorOpacity);
        const CIntRect r{2, 3, 5, 4};
        b.fillRect(r, tint, 40, c.opacity);
        const Bytes now = pixelsOf(b);
        // The two opacities are multiplied and rounded to a weight from 0 to 255: 0.25 x 1.0 gives
        // 63.75, rounded to 64.
        const int a = int(std::floor(c.colorOpacity * c.opacity * 255 + 0.5));
        const int fresh[3] = {tint.blue[40], tint.green[40], tint.red[40]};
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x)
                for (int k = 0; k < 4; ++k) {
                    int want = at(old, x, y, k);
                    // A weight of 255 has to write the colour directly, since the blend divides by
                    // 256: going from 0 to 255 it would stop at 65025 >> 8 = 254. With weight 64,
                    // a byte of 100 moves towards 200 as (25600 + 6400) >> 8 = 125. Weight 0 and
                    // the alpha byte leave the old value.
                    if (inside(r, x, y) && k < 3 && a > 0)
                        want = a == 255 ? fresh[k] : (want * 256 + a * (fresh[k] - want)) >> 8;
                    ASSERT_EQ(at(now, x, y, k), want) << x << "," << y << " byte " << k << " a " << a;
                }
    }
}

TEST_F(LinearBitmap, RectanglesReachingOutsideAreClampedToTheBitmap)
{
    const CIntRect outside{-5, -3, 100, 100};
    bitmap.fillRect(outside, color, 10, 1.0);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(bitmap.pixelAt(x, y)[2], color.red[10]);
    // The rectangle is cut to the 2 x 2 pixels in the lower right corner. The old alpha byte still
    // serves as reference because the fill above doesn't touch alpha.
    bitmap.xorRect(CIntRect{10, 7, 50, 50}, 1, 2, 3, 4);
    EXPECT_EQ(bitmap.pixelAt(11, 8)[3], uint8_t(at(before, 11, 8, 3) ^ 1));
    CLinearBitmap other;
    ASSERT_EQ(takeChain(other.resize(12, 9)), "");
    fillPattern(other, 7);
    // The blend reaches the lower right corner and the copy, cut to columns and rows 0 to 4, the
    // upper left. The two pixels checked are the last ones inside each of these areas.
    bitmap.blendRect(other, 1.0, CIntRect{8, 6, 40, 40});
    bitmap.copyRect(other, CIntRect{-20, -20, 25, 25});
    EXPECT_EQ(bitmap.pixelAt(4, 4)[0], other.pixelAt(4, 4)[0]);
    EXPECT_EQ(bitmap.pixelAt(11, 8)[1], other.pixelAt(11, 8)[1]);
}

TEST_F(LinearBitmap, BlendCrossFadesEveryByteOfTheRectangle)
{
    CLinearBitmap source;
    ASSERT_EQ(takeChain(source.resize(12, 9)), "");
    fillPattern(source, 5);
    const Bytes src = pixelsOf(source);
    for (double opacity : {1.0, 0.0, 0.3, 0.75}) {
        CLinearBitmap b;
        ASSERT_EQ(takeChain(b.resize(12, 9)), "");
        b.copyFrom(bitmap);
        const CIntRect r{1, 1, 10, 6};
        b.blendRect(source, opacity, r);
        // The opacity becomes a 16-bit fraction: 0.75 gives 49152, and 1.0 gives 65536, which
        // reproduces the source exactly.
        const int64_t k = int64_t(std::floor(opacity * 65536 + 0.5));
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x)
                for (int i = 0; i < 4; ++i) {
                    int64_t c = at(before, x, y, i);
                    // Adding 32768 rounds to nearest before the shift. At 0.75, a byte of 100
                    // moves towards 200 and becomes 175. Alpha is blended like the colours, unlike
                    // in a fill.
                    if (inside(r, x, y))
                        c = (c * 65536 + k * (at(src, x, y, i) - c) + 32768) >> 16;
                    ASSERT_EQ(b.pixelAt(x, y)[i], c) << opacity;
                }
    }
    CLinearBitmap small;
    ASSERT_EQ(takeChain(small.resize(3, 3)), "");
    fillPattern(small, 9);
    // A source of another size is ignored, even where the rectangle would fit both bitmaps. The
    // snapshot is still valid here because the loop above worked on copies.
    bitmap.blendRect(small, 1.0, CIntRect{0, 0, 3, 3});
    bitmap.blendBitmap(small, 1.0);
    EXPECT_EQ(pixelsOf(bitmap), before);
    bitmap.blendBitmap(source, 1.0);
    EXPECT_EQ(pixelsOf(bitmap), src);
}

TEST_F(LinearBitmap, FadeStepLowersBytesInTwoBands)
{
    // The values sit on the edges of the bands: above 150 a byte loses 4, from 81 to 150 it loses
    // 70, and from 80 down it stays. So 151 becomes 147, and 81 drops to 11, not to 80.
    const std::pair<int, int> cases[] = {{255, 251}, {151, 147}, {150, 80}, {81, 11}, {80, 80}, {0, 0}};
    CLinearBitmap b;
    ASSERT_EQ(takeChain(b.resize(6, 1)), "");
    for (int i = 0; i < 6; ++i)
        memset(b.pixelAt(i, 0), cases[i].first, 4);
    b.fadeStep();
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(b.pixelAt(i, 0)[k], cases[i].second) << cases[i].first;
}

TEST_F(LinearBitmap, CopiesResizeToTheSourceFirst)
{
    CLinearBitmap target;
    target.copyRect(bitmap, CIntRect{2, 2, 3, 3});
    EXPECT_EQ(target.getWidth(), 12);
    EXPECT_EQ(target.getHeight(), 9);
    // The rectangle starts at column 2 and is 3 pixels wide, so 12 bytes per row are compared.
    // Pixels outside it aren't checked, as the newly sized target had no content of its own.
    for (int y = 2; y < 5; ++y)
        EXPECT_EQ(memcmp(target.pixelAt(2, y), bitmap.pixelAt(2, y), 12), 0);
    CLinearBitmap whole;
    ASSERT_EQ(takeChain(whole.resize(2, 2)), "");
    whole.copyFrom(bitmap);
    EXPECT_EQ(pixelsOf(whole), before);
}

TEST_F(LinearBitmap, XorFlipsTheMaskedBitsOfEveryByte)
{
    // The masks are passed as alpha, red, green, blue, while the bytes lie in memory as blue,
    // green, red, alpha, so the last argument belongs to byte 0.
    bitmap.xorRect(CIntRect{3, 2, 4, 3}, 0x40, 0xFF, 0x0F, 0x01);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool in = x >= 3 && x < 7 && y >= 2 && y < 5;
            EXPECT_EQ(bitmap.pixelAt(x, y)[0], at(before, x, y, 0) ^ (in ? 0x01 : 0));
            EXPECT_EQ(bitmap.pixelAt(x, y)[1], at(before, x, y, 1) ^ (in ? 0x0F : 0));
            EXPECT_EQ(bitmap.pixelAt(x, y)[2], at(before, x, y, 2) ^ (in ? 0xFF : 0));
            EXPECT_EQ(bitmap.pixelAt(x, y)[3], at(before, x, y, 3) ^ (in ? 0x40 : 0));
        }
}

namespace {

// The pixels a hairline drawing changed.
std::set<std::pair<int, int>> changed(const CLinearBitmap& b, const Bytes& before)
{
    // The snapshot must come from a bitmap of the same size, since its rows are found with this
    // bitmap's stride. A pixel redrawn with the bytes it already had doesn't count as changed.
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < b.getHeight(); ++y)
        for (int x = 0; x < b.getWidth(); ++x)
            if (memcmp(b.pixelAt(x, y), before.data() + size_t(y) * b.getStride() + size_t(x) * 4, 4) != 0)
                out.insert({x, y});
    return out;
}

}  // namespace

TEST_F(LinearBitmap, HairlinesFollowBresenhamAndStopShortOfTheEnd)
{
    // Coordinates are cut to whole pixels first, so (0.5, 0.5) to (5.5, 2.5) runs from (0, 0)
    // towards (5, 2). The ideal row at column 2 is 0.8 and at column 4 it is 1.6, which round to
    // rows 1 and 2 as listed.
    struct Case {
        CPointD a, b;
        std::set<std::pair<int, int>> pixels;
    } cases[] = {
        // x-major, the end pixel (5, 2) left for the next segment.
        {{0.5, 0.5}, {5.5, 2.5}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        // y-major going up and left.
        {{3.2, 6.9}, {1.1, 2.0}, {{3, 6}, {2, 5}, {2, 4}, {1, 3}}},
        // Ending on the last column: the end pixel is drawn.
        {{7.5, 4.5}, {11.5, 4.5}, {{7, 4}, {8, 4}, {9, 4}, {10, 4}, {11, 4}}},
        // Ending on the first row (y-major): drawn too.
        {{2.5, 3.5}, {2.5, 0.2}, {{2, 3}, {2, 2}, {2, 1}, {2, 0}}},
        // A single point.
        {{4.5, 4.5}, {4.7, 4.9}, {{4, 4}}},
    };
    for (const Case& c : cases) {
        CLinearBitmap b;
        ASSERT_EQ(takeChain(b.resize(12, 9)), "");
        fillPattern(b);
        const Bytes old = pixelsOf(b);
        const CPointD pts[2] = {c.a, c.b};
        b.drawHairlines(pts, 2, 0, 0, b.bounds(), color, 100, 1.0);
        EXPECT_EQ(changed(b, old), c.pixels) << c.a.x << "," << c.a.y;
        for (const auto& p : c.pixels) {
            EXPECT_EQ(b.pixelAt(p.first, p.second)[0], color.blue[100]);
            EXPECT_EQ(b.pixelAt(p.first, p.second)[3], old[size_t(p.second) * 48 + size_t(p.first) * 4 + 3]);
        }
    }
}

TEST_F(LinearBitmap, BlendedHairlineTouchesTheSharedVertexOnce)
{
    // Opacity 0.5 blends each drawn pixel once; a pixel drawn twice would
    // show a second blend.
    memset(bitmap.getPixels(), 0, size_t(bitmap.getStride()) * 9);
    // The first segment stops short of the corner (6, 1) and the second starts on it, so the
    // corner is blended a single time.
    const CPointD pts[3] = {{1.5, 1.5}, {6.5, 1.5}, {6.5, 7.5}};
    bitmap.drawHairlines(pts, 3, 0, 0, bitmap.bounds(), color, 255, 0.5);
    const int a = 4194304;  // 0.5 x 2^23
    // The weight has 23 fractional bits, and the background term is 0 because the bitmap was
    // cleared. For a ramp byte of 255 one blend gives 127, while a second one would raise it to
    // 191.
    const uint8_t once = uint8_t((0u * 8388608u + uint32_t(a) * color.red[255]) >> 23);
    EXPECT_EQ(bitmap.pixelAt(6, 1)[2], once);
    EXPECT_EQ(bitmap.pixelAt(3, 1)[2], once);
    EXPECT_EQ(bitmap.pixelAt(6, 6)[2], once);
    EXPECT_EQ(bitmap.pixelAt(6, 7)[2], 0);  // the last end stops short
}

TEST_F(LinearBitmap, HairlinesAreCutToTheClipRectangle)
{
    const CIntRect clip{3, 2, 5, 4};
    // Both ends lie in rows 7 and 8, below the clip's last row 5, so nothing may be drawn.
    const CPointD outside[2] = {{0.5, 7.5}, {11.5, 8.5}};
    bitmap.drawHairlines(outside, 2, 0, 0, clip, color, 10, 1.0);
    EXPECT_EQ(pixelsOf(bitmap), before);

    const CPointD across[2] = {{-10.0, 3.5}, {30.0, 3.5}};
    bitmap.drawHairlines(across, 2, 0, 0, clip, color, 10, 1.0);
    // The clip covers columns 3 to 7, so the long line is first expected to fill these five pixels
    // of row 3.
    std::set<std::pair<int, int>> want;
    for (int x = 3; x < 8; ++x)
        want.insert({x, 3});
    // The cut end lies on the inset boundary, inside the clip; 7 is not the
    // bitmap's last column, so the end pixel is left out.
    want.erase({7, 3});
    EXPECT_EQ(changed(bitmap, before), want);

    // Offsets move the points before clipping.
    CLinearBitmap b;
    ASSERT_EQ(takeChain(b.resize(12, 9)), "");
    fillPattern(b);
    const Bytes old = pixelsOf(b);
    // The offset (4, 1) moves the line to run from (4, 1) to (4, 4), and its end pixel is left
    // out, which leaves rows 1 to 3.
    const CPointD moved[2] = {{0.5, 0.5}, {0.5, 3.5}};
    b.drawHairlines(moved, 2, 4, 1, b.bounds(), color, 10, 1.0);
    EXPECT_EQ(changed(b, old), (std::set<std::pair<int, int>>{{4, 1}, {4, 2}, {4, 3}}));
}

TEST_F(LinearBitmap, HairlineLevelOutsideTheRampIsWhite)
{
    // Level 300 lies past the 256 entries of the ramp, and a hairline then uses 255 for blue,
    // green and red.
    const CPointD pts[2] = {{0.5, 0.5}, {3.5, 0.5}};
    bitmap.drawHairlines(pts, 2, 0, 0, bitmap.bounds(), color, 300, 1.0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(bitmap.pixelAt(1, 0)[k], 255);
    // Points that are no numbers, or so far out that clipping overflows, draw nothing.
    const Bytes drawn = pixelsOf(bitmap);
    const CPointD bad[6] = {{NAN, 0.5}, {3.5, INFINITY}, {-1e300, 0.0}, {1e300, 1e300}, {-1e308, -1e308},
                            {1e308, 4.0}};
    bitmap.drawHairlines(bad, 6, 0, 0, bitmap.bounds(), color, 10, 1.0);
    EXPECT_EQ(pixelsOf(bitmap), drawn);
}

TEST_F(LinearBitmap, FillLevelsOutsideTheRampWrapWithinTheColourRecord)
{
    // A fill treats such levels differently from a hairline: they wrap by 256, so 296 - 256 = 40
    // and -216 + 256 = 40, while 511 and -1 both arrive at 255.
    const struct {
        int32_t level, shade;
    } cases[] = {{296, 40}, {511, 255}, {-1, 255}, {-216, 40}};
    const CIntRect r{2, 3, 5, 4};
    for (const auto& c : cases)
        for (double opacity : {1.0, 0.5}) {
            CLinearBitmap wrapped, direct;
            ASSERT_EQ(takeChain(wrapped.resize(12, 9)), "");
            fillPattern(wrapped);
            // Both bitmaps start from the same bytes, so after the two fills a difference can come
            // only from the level.
            direct.copyFrom(wrapped);
            wrapped.fillRect(r, color, c.level, opacity);
            direct.fillRect(r, color, c.shade, opacity);
            EXPECT_EQ(pixelsOf(wrapped), pixelsOf(direct)) << "level " << c.level << " opacity " << opacity;
        }
}
