/*
 * Checks how an image layer turns pictures into run-length blocks, stores them in records with one
 * variant per scale, and draws them. encodePixels either keeps its block as the layer's current
 * one or, with its last argument true, files it in the variants map that is written to the record.
 * Reading picks one variant, checks its block and refers to it in place or copies it. Drawing is
 * compared with a plain per-pixel rule applied to the source pictures, so encoder and drawing code
 * are tested together.
 */
#include "UI/Resources/CImageLayer.h"

#include "LayerTestSupport.h"

using namespace zem;
using namespace zemtest;

namespace {

// One row of a 32-bit picture from alphas and levels.
Bytes row32(const std::vector<std::pair<uint8_t, uint8_t>>& levelAlpha)
{
    // The level fills all three colour bytes, so whichever of them the encoder takes for 1 or 2
    // bytes per pixel, the expected value is the same.
    Bytes px;
    for (const auto& p : levelAlpha) {
        px.push_back(p.first);
        px.push_back(p.first);
        px.push_back(p.first);
        px.push_back(p.second);
    }
    return px;
}

Bytes keptBlock(const CImageLayer& layer)
{
    // Copies the block, so that the result can still be compared after the layer is read again or
    // destroyed.
    return Bytes(layer.getBlock(), layer.getBlock() + layer.getBlockSize());
}

Bytes encodeRows(const Bytes& px, int w, int h, int bpp)
{
    CImageLayer layer;
    EXPECT_EQ(takeChain(layer.encodePixels(1.0, 0, px.data(), w, h, 32, 0, 0, 0, 0, 0.0, bpp, false)), "");
    return keptBlock(layer);
}

}  // namespace

TEST(ImageLayerEncoding, RowsBecomeRunsWithShortAndLongHeaders)
{
    // Row 0 transparent; row 1 forty opaque pixels; row 2 thirty-one opaque.
    const int w = 40;
    // Alpha 3 makes row 0 fully transparent; such a row has no runs and gets the offset 0.
    Bytes px;
    Bytes r0 = row32(std::vector<std::pair<uint8_t, uint8_t>>(40, {9, 3}));
    std::vector<std::pair<uint8_t, uint8_t>> r1, r2;
    for (int i = 0; i < 40; ++i)
        r1.push_back({uint8_t(i + 1), 255});
    for (int i = 0; i < 40; ++i)
        r2.push_back({uint8_t(100 + i), uint8_t(i < 31 ? 249 : 0)});
    px = r0;
    Bytes b1 = row32(r1), b2 = row32(r2);
    px.insert(px.end(), b1.begin(), b1.end());
    px.insert(px.end(), b2.begin(), b2.end());

    ByteWriter want;
    // The row count and three offsets take 2 + 3 x 4 = 14 bytes, where row 1 starts. Its two
    // header bytes and 40 levels put row 2 at 56.
    want.u16(3).i32(0).i32(14).i32(14 + 2 + 40);
    // A header is length << 3 with the type in the low two bits and 4 marking a second byte, low
    // byte first. Forty opaque pixels give 40 << 3 | 4 | 2 = 0x146. The 31 pixels of the next row
    // still fit the five length bits of a single byte: 31 << 3 | 2 = 0xFA.
    want.u8(0x46).u8(0x01);
    for (int i = 0; i < 40; ++i)
        want.u8(uint8_t(i + 1));
    want.u8(0xFA);
    for (int i = 0; i < 31; ++i)
        want.u8(uint8_t(100 + i));
    want.u8(uint8_t(9 << 3));  // the nine transparent pixels after them
    EXPECT_EQ(encodeRows(px, w, 3, 2), want.bytes);
}

TEST(ImageLayerEncoding, AlphaThresholdsChooseTheRunType)
{
    const Bytes px = row32({{50, 3}, {51, 4}, {52, 248}, {53, 249}});
    ByteWriter want;
    want.u16(1).i32(6);
    want.u8(1 << 3 | 0);                            // alpha 3: transparent
    want.u8(2 << 3 | 1).u8(51).u8(4).u8(52).u8(248);  // 4 and 248: translucent
    want.u8(1 << 3 | 2).u8(53);                     // 249: opaque
    EXPECT_EQ(encodeRows(px, 4, 1, 2), want.bytes);

    // bpp 1 keeps only the alpha of translucent pixels; bpp 4 all bytes.
    ByteWriter one;
    // Opaque runs at 1 byte per pixel consist of the header alone. At 4 they store three bytes a
    // pixel, without the alpha.
    one.u16(1).i32(6).u8(1 << 3).u8(2 << 3 | 1).u8(4).u8(248).u8(1 << 3 | 2);
    EXPECT_EQ(encodeRows(px, 4, 1, 1), one.bytes);
    ByteWriter four;
    four.u16(1).i32(6).u8(1 << 3).u8(2 << 3 | 1).raw({51, 51, 51, 4, 52, 52, 52, 248}).u8(1 << 3 | 2).raw({53, 53, 53});
    EXPECT_EQ(encodeRows(px, 4, 1, 4), four.bytes);
}

TEST(ImageLayerEncoding, LongRowsSplitAt8191Pixels)
{
    // One pixel more than the 13 length bits of a long header can hold, so a second run of length
    // 1 must follow.
    const int w = 8192;
    Bytes px(size_t(w) * 4, 255);
    const Bytes block = encodeRows(px, w, 1, 1);
    // 8191 = 0xFFF8 | 2 | 4 with the length in the upper bits.
    const uint32_t longRun = 8191u << 3 | 4 | 2;
    // The long header is 0xFFFE, written as FE FF. The pixels are opaque at 1 byte per pixel, so
    // no data bytes come between the two headers.
    ByteWriter want;
    want.u16(1).i32(6).u8(uint8_t(longRun)).u8(uint8_t(longRun >> 8)).u8(1 << 3 | 2);
    EXPECT_EQ(block, want.bytes);
}

TEST(ImageLayerEncoding, RefusesWhatTheBlockCannotHold)
{
    CImageLayer layer;
    Bytes px(4);
    // The row count is stored in 16 bits, so 65536 rows cannot be written. The buffer holds a
    // single pixel, which means the height must be refused before any pixels are read.
    EXPECT_NE(takeChain(layer.encodePixels(1.0, 0, px.data(), 1, 65536, 32, 0, 0, 0, 0, 0, 2, false)), "");
    EXPECT_NE(takeChain(layer.encodePixels(1.0, 0, px.data(), 1, 1, 16, 0, 0, 0, 0, 0, 2, false)), "");
    EXPECT_NE(takeChain(layer.encodePixels(1.0, 0, px.data(), 1, 1, 32, 0, 0, 0, 0, 0, 3, false)), "");
    // None of the refused calls may leave a partial block behind.
    EXPECT_EQ(layer.getBlock(), nullptr);
}

TEST(ImageLayerEncoding, TwentyFourBitSourcesAreOpaque)
{
    const Bytes px = {10, 20, 30, 40, 50, 60};
    CImageLayer layer;
    // The arguments 3 and 5 are added to the picture's 2 x 1 size to give the nominal 5 x 6, and
    // the advance 6.6 is rounded to 7.
    ASSERT_EQ(takeChain(layer.encodePixels(1.0, 2, px.data(), 2, 1, 24, -1, -4, 3, 5, 6.6, 4, false)), "");
    ByteWriter want;
    want.u16(1).i32(6).u8(2 << 3 | 2).raw({10, 20, 30, 40, 50, 60});
    EXPECT_EQ(keptBlock(layer), want.bytes);
    EXPECT_EQ(layer.colorSlot, 2);
    EXPECT_EQ(layer.nominalWidth, 5);
    EXPECT_EQ(layer.nominalHeight, 6);
    EXPECT_EQ(layer.advance, 7.0);
    EXPECT_EQ(layer.x0, -1);
    EXPECT_EQ(layer.y0, -4);
}

namespace {

// A layer with variants at 0.8, 1.0 and 1.25 of sizes 4, 5 and 6.
Bytes threeScaleRecord(std::vector<Bytes>* blocks = nullptr)
{
    CImageLayer layer;
    std::mt19937 rng(7);
    int size = 4;
    // Encoded out of order on purpose of the record check: the variants must still be written by
    // rising scale.
    for (double scale : {1.25, 0.8, 1.0}) {
        size = scale == 0.8 ? 4 : (scale == 1.0 ? 5 : 6);
        const Bytes px = randomPicture(size, size, rng, true);
        // Each size gives different offsets, nominal sizes and advances, so a field taken from the
        // wrong variant shows up. The true at the end keeps all three in the variants map instead
        // of replacing one another.
        EXPECT_EQ(takeChain(layer.encodePixels(scale, 1, px.data(), size, size, 32, -size, 1 - size, 2, 3,
                                               size * 1.5, 2, true)),
                  "");
    }
    if (blocks)
        for (double scale : {0.8, 1.0, 1.25}) {
            const CByteBuffer& b = layer.variants.findOrInsert(scale).block;
            blocks->push_back(Bytes(b.getData(), b.getData() + b.getSize()));
        }
    return bytesOf(layer);
}

}  // namespace

TEST(ImageLayerRecord, KeepsTheVariantNearestTheInterfaceScale)
{
    std::vector<Bytes> blocks;
    const Bytes record = threeScaleRecord(&blocks);
    // The nearest scale wins and a tie goes to the smaller one: 1.125 is midway between 1.0 and
    // 1.25 and keeps 1.0. Scales outside the range take the nearest end.
    struct Case {
        double uiScale;
        int kept;  // index into 0.8, 1.0, 1.25
    } cases[] = {{0.9, 0}, {1.0, 1}, {1.1, 1}, {1.125, 1}, {1.2, 2}, {5.0, 2}, {0.1, 0}};
    for (const Case& c : cases) {
        ScaleScope scope(c.uiScale);
        CImageLayer layer;
        CMemoryReader reader(record.data(), int32_t(record.size()));
        ASSERT_EQ(takeChain(layer.read(reader)), "");
        const int size = 4 + c.kept;
        EXPECT_EQ(layer.width, size) << c.uiScale;
        EXPECT_EQ(layer.height, size);
        EXPECT_EQ(layer.x0, -size);
        EXPECT_EQ(layer.y0, 1 - size);
        EXPECT_EQ(layer.nominalWidth, size + 2);
        EXPECT_EQ(layer.nominalHeight, size + 3);
        // The advance is rounded half up: size 5 gives 7.5, stored as 8.
        EXPECT_EQ(layer.advance, std::floor(size * 1.5 + 0.5));
        EXPECT_EQ(layer.colorSlot, 1);
        EXPECT_EQ(layer.bytesPerPixel, 2);
        EXPECT_EQ(keptBlock(layer), blocks[size_t(c.kept)]);
        // The layer points into the record here, so the record must live as long as the layer
        // does.
        EXPECT_TRUE(layer.isInPlace());
        EXPECT_GE(layer.getBlock(), record.data());
        EXPECT_LT(layer.getBlock(), record.data() + record.size());
        EXPECT_EQ(layer.variants.getCount(), 0);
    }
}

TEST(ImageLayerRecord, WritesTheRecordLayoutAndReadsCopiesFromStreams)
{
    std::vector<Bytes> blocks;
    const Bytes record = threeScaleRecord(&blocks);
    ByteWriter want;
    // Colour slot, bytes per pixel and variant count, then all scales ahead of the variant bodies.
    want.i32(1).i32(2).i32(3).f64(0.8).f64(1.0).f64(1.25);
    for (int i = 0; i < 3; ++i) {
        const int size = 4 + i;
        want.i32(size + 2).i32(size + 3).f64(std::floor(size * 1.5 + 0.5)).i32(-size).i32(1 - size).i32(size).i32(size);
        want.i32(int32_t(blocks[size_t(i)].size())).raw(blocks[size_t(i)]);
    }
    EXPECT_EQ(record, want.bytes);

    CImageLayer layer;
    CopyingReader reader(record);
    ASSERT_EQ(takeChain(layer.read(reader)), "");
    EXPECT_FALSE(layer.isInPlace());
    EXPECT_EQ(keptBlock(layer), blocks[1]);
    // The stream has to be read through the unused 1.25 variant as well; otherwise whatever
    // follows the layer would be read from the wrong place.
    EXPECT_EQ(reader.position, record.size());
    // A read layer has no variant map: written back it holds no variant.
    EXPECT_EQ(bytesOf(layer), ByteWriter().i32(1).i32(2).i32(0).bytes);
}

TEST(ImageLayerRecord, ARecordWithoutVariantsGivesALayerWithoutPixels)
{
    const Bytes record = ByteWriter().i32(3).i32(1).i32(0).bytes;
    CImageLayer layer;
    CMemoryReader reader(record.data(), int32_t(record.size()));
    ASSERT_EQ(takeChain(layer.read(reader)), "");
    EXPECT_EQ(layer.getBlock(), nullptr);
    EXPECT_EQ(layer.fillLevel, 255);
    CLinearBitmap b;
    ASSERT_EQ(takeChain(b.resize(4, 4)), "");
    fillPattern(b);
    const Bytes before = pixelsOf(b);
    // With no block to walk, drawing must return without touching a pixel.
    b.drawLayer(layer, 0, 0, b.bounds(), testColor(), 1.0);
    EXPECT_EQ(pixelsOf(b), before);
}

TEST(ImageLayerRecord, DamagedBlocksAreRefusedAndChangeNothing)
{
    // One 3 x 2 bpp-2 variant: row 0 "opaque 2, transparent 1", row 1 empty.
    ByteWriter block;
    // Byte positions used by the cases below: 0 row count, 2 offset of row 0, 6 offset of row 1,
    // 10 the opaque header, 11 and 12 its levels, 13 the transparent header. That makes 14 bytes
    // in all.
    block.u16(2).i32(10).i32(0).u8(2 << 3 | 2).u8(7).u8(8).u8(1 << 3);
    auto record = [](const Bytes& blk, int32_t w, int32_t h, int32_t bpp = 2, int32_t count = 1) {
        ByteWriter r;
        r.i32(0).i32(bpp).i32(count).f64(1.0);
        r.i32(w).i32(h).f64(0).i32(0).i32(0).i32(w).i32(h).i32(int32_t(blk.size())).raw(blk);
        return r.bytes;
    };
    CImageLayer layer;
    const Bytes good = record(block.bytes, 3, 2);
    {
        CMemoryReader reader(good.data(), int32_t(good.size()));
        ASSERT_EQ(takeChain(layer.read(reader)), "");
    }
    const Bytes kept = keptBlock(layer);

    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Overwrites bytes of a copy of the block and wraps it in an otherwise correct record, so the
    // block check alone has to find the damage.
    auto patched = [&](size_t at, std::initializer_list<uint8_t> values) {
        Bytes b = block.bytes;
        size_t i = at;
        for (uint8_t v : values)
            b[i++] = v;
        return record(b, 3, 2);
    };
    const Case cases[] = {
        {"row count other than the height", patched(0, {3})},
        {"offset beyond the block", patched(2, {40})},
        {"offset into the row table", patched(2, {4})},
        {"run longer than the row", patched(10, {4 << 3 | 2})},
        {"runs shorter than the row", patched(13, {0})},
        {"type 3", patched(10, {2 << 3 | 3})},
        {"run bytes past the end", record(Bytes(block.bytes.begin(), block.bytes.end() - 2), 3, 2)},
        {"negative width", record(block.bytes, -3, 2)},
        {"bpp 3", record(block.bytes, 3, 2, 3)},
        {"negative variant count", record(block.bytes, 3, 2, 2, -1)},
        {"block length beyond the record", [&] {
             Bytes b = good;
             b[56] = 0xFF;
             return b;
         }()},
        {"truncated record", Bytes(good.begin(), good.end() - 1)},
    };
    // The layer still holds the good block from before the loop. Both ways of reading are tried,
    // since one refers to the block in place and the other copies it, and neither may replace
    // anything before its checks have passed.
    for (const Case& c : cases) {
        CMemoryReader reader(c.bytes.data(), int32_t(c.bytes.size()));
        EXPECT_NE(takeChain(layer.read(reader)), "") << c.what;
        EXPECT_EQ(keptBlock(layer), kept) << c.what;
        EXPECT_EQ(layer.width, 3) << c.what;
        CopyingReader copying(c.bytes);
        EXPECT_NE(takeChain(layer.read(copying)), "") << c.what;
        EXPECT_EQ(keptBlock(layer), kept) << c.what;
    }
    // Zero-length runs and spare bytes after the rows are fine.
    ByteWriter spare;
    // A zero-length run adds nothing to the row, whose lengths still sum to 0 + 2 + 1 = 3. The row
    // is complete at that width, so the two bytes after it are not taken as runs.
    spare.u16(2).i32(10).i32(0).u8(0 << 3 | 2).u8(2 << 3 | 2).u8(7).u8(8).u8(1 << 3).u8(0xEE).u8(0xEE);
    const Bytes withSpare = record(spare.bytes, 3, 2);
    CMemoryReader reader(withSpare.data(), int32_t(withSpare.size()));
    EXPECT_EQ(takeChain(layer.read(reader)), "");
}

TEST(ImageLayerFill, TheFillLevelIsReadTwoBytesPastTheFirstDrawnHeader)
{
    struct Case {
        std::vector<std::pair<uint8_t, uint8_t>> row0;
        int want;
    } cases[] = {
        // A one-byte header: the byte two past it is the second level.
        {{{10, 255}, {20, 255}, {30, 255}}, 20},
        // A translucent run: level, alpha, next level.
        {{{10, 100}, {20, 100}}, 100},
    };
    for (const Case& c : cases) {
        const Bytes px = row32(c.row0);
        CImageLayer layer;
        ASSERT_EQ(takeChain(layer.encodePixels(1.0, 0, px.data(), int(c.row0.size()), 1, 32, 0, 0, 0, 0, 0, 2, false)),
                  "");
        EXPECT_EQ(layer.fillLevel, 128);  // the encoder leaves it
        // Encoding does not set the level, so it has to be worked out by this call afterwards. For
        // the first case the run bytes are header, 10, 20, 30, and two past the header is 20.
        layer.updateFillLevel();
        EXPECT_EQ(layer.fillLevel, c.want);
    }
    // A long header: the byte two past its start is the first level.
    std::vector<std::pair<uint8_t, uint8_t>> wide(40, {77, 255});
    // A different second level makes sure that the 77 expected below comes from the first pixel:
    // the long header fills two bytes, so the level right after it is two past the start.
    wide[1].first = 78;
    const Bytes px = row32(wide);
    CImageLayer layer;
    ASSERT_EQ(takeChain(layer.encodePixels(1.0, 0, px.data(), 40, 1, 32, 0, 0, 0, 0, 0, 2, false)), "");
    layer.updateFillLevel();
    EXPECT_EQ(layer.fillLevel, 77);
    CImageLayer empty;
    // An empty picture is encoded without an error but has no drawn run, which gives the fallback
    // level 255.
    ASSERT_EQ(takeChain(empty.encodePixels(1.0, 0, px.data(), 0, 0, 32, 0, 0, 0, 0, 0, 2, false)), "");
    empty.updateFillLevel();
    EXPECT_EQ(empty.fillLevel, 255);
}

TEST(ImageLayerDrawing, MatchesTheRuleAppliedToTheSourcePixels)
{
    // The fixed seed makes a failing round repeatable from its number.
    std::mt19937 rng(99);
    // 0.996 and 0.9961 lie on either side of the switch between the two blending paths; 0.0 and
    // 1.7 cover the ends and an opacity above 1.
    const double opacities[] = {1.0, 0.996, 0.9961, 0.5, 0.0, 1.7};
    int drawn = 0;
    for (int round = 0; round < 300; ++round) {
        // Widths up to 50 need both short and long headers and can exceed the 40-pixel bitmap.
        const int w = 1 + int(rng() % 50), h = 1 + int(rng() % 12);
        const int bpp = round % 3 == 0 ? 1 : (round % 3 == 1 ? 2 : 4);
        const Bytes px = randomPicture(w, h, rng);
        CImageLayer layer;
        const int x0 = int(rng() % 9) - 4, y0 = int(rng() % 9) - 4;
        ASSERT_EQ(takeChain(layer.encodePixels(1.0, 0, px.data(), w, h, 32, x0, y0, 0, 0, 0, bpp, false)), "");
        CLinearBitmap b, ref;
        ASSERT_EQ(takeChain(b.resize(40, 16)), "");
        fillPattern(b, uint32_t(round));
        // Copied after the pattern is filled in, so both bitmaps start from the same background.
        ref.copyFrom(b);
        // The clip can start left of or above the bitmap, reach past it or be empty. drawLayer
        // gets it as it is and must limit it to the bitmap itself, while the reference gets the
        // intersection.
        const CIntRect clip{int(rng() % 12) - 2, int(rng() % 6) - 1, int(rng() % 40), int(rng() % 16)};
        const int x = int(rng() % 30) - 8, y = int(rng() % 12) - 3;
        const CColor tint = testColor(round % 4 == 0 ? 0.5 : 1.0);
        const double opacity = opacities[round % 6];
        b.drawLayer(layer, x, y, clip, tint, opacity);
        // The reference works from the source picture and needs the layer's own offset added to
        // the position, as well as the bytes per pixel, which decide how much of the colour
        // survived encoding.
        referenceDraw(ref, px, w, h, bpp, x + x0, y + y0, clip.intersect(ref.bounds()), tint, opacity);
        ASSERT_EQ(pixelsOf(b), pixelsOf(ref)) << "round " << round;
        drawn += pixelsOf(b) != pixelsOf(ref) ? 0 : 1;
    }
    EXPECT_EQ(drawn, 300);
}

TEST(ImageLayerDrawing, OpacityWeightsChooseThePath)
{
    // One translucent pixel (alpha 128) over black: 0.996 blends by
    // 23-bit weights, 0.9961 takes the 8-bit path.
    const Bytes px = row32({{255, 128}});
    CImageLayer layer;
    ASSERT_EQ(takeChain(layer.encodePixels(1.0, 0, px.data(), 1, 1, 32, 0, 0, 0, 0, 0, 1, false)), "");
    CColor white;
    // 768 bytes cover the red, green and blue tables, which must lie one after another.
    memset(white.red, 255, 768);
    struct Case {
        double opacity;
        int want;
    } cases[] = {{0.996, int((255u * 128u * 32636u) >> 23)}, {0.9961, (255 * 128) >> 8}, {1.0, (255 * 128) >> 8}};
    for (const Case& c : cases) {
        CLinearBitmap b;
        ASSERT_EQ(takeChain(b.resize(1, 1)), "");
        memset(b.getPixels(), 0, 4);
        b.drawLayer(layer, 0, 0, b.bounds(), white, c.opacity);
        EXPECT_EQ(b.pixelAt(0, 0)[0], c.want) << c.opacity;
    }
}

TEST(ImageLayerDrawing, ClipCutsARunAndFullColourIgnoresTheTint)
{
    std::vector<std::pair<uint8_t, uint8_t>> row(10, {200, 255});
    Bytes px;
    for (int i = 0; i < 10; ++i) {
        px.push_back(uint8_t(i));
        px.push_back(uint8_t(10 + i));
        px.push_back(uint8_t(20 + i));
        px.push_back(255);
    }
    CImageLayer layer;
    ASSERT_EQ(takeChain(layer.encodePixels(1.0, 0, px.data(), 10, 1, 32, 0, 0, 0, 0, 0, 4, false)), "");
    // The second pass draws with quite different tint tables and must give the same pixels,
    // because 4-byte layers carry their own colours.
    for (int tintSeed : {0, 1}) {
        CLinearBitmap b;
        ASSERT_EQ(takeChain(b.resize(12, 1)), "");
        memset(b.getPixels(), 0x55, 48);
        CColor tint = testColor();
        if (tintSeed)
            memset(tint.red, 3, 768);
        // The layer starts at column 1 and the clip covers columns 4 to 6, so drawing begins
        // inside the run, at source pixel 3, and ends before the run does.
        b.drawLayer(layer, 1, 0, CIntRect{4, 0, 3, 1}, tint, 1.0);
        for (int x = 0; x < 12; ++x) {
            const bool in = x >= 4 && x < 7;
            EXPECT_EQ(b.pixelAt(x, 0)[0], in ? x - 1 : 0x55) << x;
            EXPECT_EQ(b.pixelAt(x, 0)[2], in ? 20 + x - 1 : 0x55) << x;
            // The bitmap's fourth byte is left alone even where opaque pixels are drawn.
            EXPECT_EQ(b.pixelAt(x, 0)[3], 0x55);
        }
    }
}
