// Damaged resource records, made by fixed-seed mutations of good ones: every
// read either fails and leaves the set exactly as it was, or succeeds with a
// set that writes back stably and draws only inside the clip rectangle.

#include "BrushTestSupport.h"
#include "ImageSetTestSupport.h"
#include "ObjectTestSupport.h"
#include "PaletteTestSupport.h"
#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CFont.h"

#include <functional>
#include <memory>

using namespace zem;
using namespace zemtest;

namespace {

// One mutation of the record: a bit flip, an int32 overwritten with an
// extreme value, a cut, an insertion or a deletion.
Bytes mutate(const Bytes& good, std::mt19937& rng)
{
    Bytes b = good;
    // The draw below takes rng() % 11, the length of this list, so the two change together.
    static const int32_t extremes[] = {0, -1, 1, 2, 3, 0x7FFFFFFF, INT32_MIN, 65535, 65536, 100000, -100};
    switch (rng() % 5) {
    case 0: {
        const size_t at = rng() % b.size();
        // Flipping by exclusive or guarantees a changed byte: 0x41 with bit 3 chosen becomes 0x49.
        b[at] = uint8_t(b[at] ^ (1u << (rng() % 8)));
        break;
    }
    case 1: {
        // Mostly in the structure near the start, where the counts live.
        const size_t limit = rng() % 2 ? std::min<size_t>(b.size(), 96) : b.size();
        // The limit less 3 leaves room for four whole bytes: a limit of 96 gives starts 0 to 92,
        // and the last byte written is 95. The record must be longer than three bytes, or the
        // unsigned subtraction leaves no valid range.
        const size_t at = rng() % (limit - 3);
        const int32_t v = extremes[rng() % 11];
        // Low byte first, as the record stores its integers: 65536 becomes 00 00 01 00. The value
        // may equal the one already there, so a round can also load an undamaged record.
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
        break;
    }
    case 2:
        // The new length is 0 to size - 1, so at least one byte goes and the record may end up
        // empty.
        b.resize(rng() % b.size());
        break;
    case 3: {
        const size_t at = rng() % b.size();
        // The count, 1 to 8, is drawn once. b.begin() is taken anew for each byte because an
        // insertion can move the storage.
        for (unsigned i = 0, n = 1 + rng() % 8; i < n; ++i)
            b.insert(b.begin() + long(at), uint8_t(rng()));
        break;
    }
    default: {
        const size_t at = rng() % b.size();
        // Removes 1 to 8 bytes; std::min stops the range at the end of the record when fewer are
        // left.
        b.erase(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + 1 + rng() % 8)));
        break;
    }
    }
    return b;
}

// Everything a read image set holds, layer by layer.
Bytes fingerprint(const CImageSet& set)
{
    ByteWriter w;
    w.i32(set.getImageCount()).i32(set.ranges.getCount());
    for (const auto& r : set.ranges)
        w.str(str(r.key())).i32(r.value().first).i32(r.value().last);
    for (int n = 0; n < set.getImageCount(); ++n) {
        const CImage* image = set.getImage(n);
        if (!image) {
            // -1 marks an empty place, so it cannot be confused with an image of no layers, which
            // writes 0.
            w.i32(-1);
            continue;
        }
        w.i32(image->layers.getCount());
        for (const CImageLayer* l : image->layers) {
            w.i32(l->colorSlot).i32(l->bytesPerPixel).i32(l->fillLevel).i32(l->nominalWidth).i32(l->nominalHeight);
            w.f64(l->advance).i32(l->x0).i32(l->y0).i32(l->width).i32(l->height).i32(l->getBlockSize());
            if (l->getBlock())
                w.raw(Bytes(l->getBlock(), l->getBlock() + l->getBlockSize()));
        }
    }
    return w.bytes;
}

Bytes fingerprint(const CBrushSet& set)
{
    ByteWriter w;
    w.i32(set.brushes.getCount());
    for (const CBrush* b : set.brushes) {
        w.f64(b->width).i32(b->subPixelBits).i32(b->size).f64(b->centre);
        // The multiplication binds tighter than the shift: a 5 x 5 mask with 4 sub-pixel bits
        // gives 25 << 8 = 6400 bytes, one mask for each of 16 x 16 offsets.
        const int bytes = b->size * b->size << (2 * b->subPixelBits);
        if (b->getMasks())
            w.raw(Bytes(b->getMasks(), b->getMasks() + bytes));
    }
    return w.bytes;
}

// Draws with the callback into a bitmap larger than the clip and checks that
// nothing outside the clip changed.
void expectDrawingInsideClip(const std::function<void(CLinearBitmap&, const CIntRect&)>& draw, const char* what)
{
    CLinearBitmap b;
    ASSERT_EQ(takeChain(b.resize(90, 70)), "");
    fillPattern(b, 3);
    const Bytes before = pixelsOf(b);
    // Columns 20 to 69 and rows 15 to 54: a border of 20 columns and 15 rows is left on either
    // side to catch stray pixels.
    const CIntRect clip{20, 15, 50, 40};
    draw(b, clip);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x) {
            if (x >= clip.x && x < clip.x + clip.width && y >= clip.y && y < clip.y + clip.height)
                continue;
            // 360 is 90 pixels of 4 bytes, so it changes with the width given to resize. The first
            // stray pixel ends this function, but not the caller.
            ASSERT_EQ(memcmp(b.pixelAt(x, y), before.data() + size_t(y) * 360 + size_t(x) * 4, 4), 0)
                << what << " drew outside the clip at " << x << "," << y;
        }
}

void drawAllLayers(const CImageSet& set, CLinearBitmap& b, const CIntRect& clip)
{
    const CColor tint = testColor(0.7);
    for (int n = 0; n < set.getImageCount(); ++n)
        if (const CImage* image = set.getImage(n))
            for (const CImageLayer* layer : image->layers) {
                // Small image numbers start inside the clip here, and left of its edge at column
                // 20 in the second call. A font's character 65 starts at column 95, past the
                // 90-pixel bitmap, so origins off the bitmap are tried too.
                b.drawLayer(*layer, 30 + n, 25, clip, tint, 1.0);
                b.drawLayer(*layer, 15 - n, 50, clip, tint, 0.5);
            }
}

template <class Set>
struct Outcome {
    int failed = 0, loaded = 0;
};

// Loads each mutation into a set holding the good record and checks the
// outcome; returns how many failed and how many loaded.
template <class Set>
Outcome<Set> run(const Bytes& good, uint32_t seed, int rounds, const std::function<Bytes(const Set&)>& print,
                 const std::function<void(Set&, const char*)>& checkLoaded)
{
    Outcome<Set> out;
    // One generator runs through all rounds, so the results repeat from run to run, but a single
    // round can't be replayed without the draws before it.
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        // The set first takes the good record, so that a failed read has contents it could spoil.
        // An empty set would hide a half-finished read.
        Set set;
        {
            CMemoryReader reader(good.data(), int32_t(good.size()));
            EXPECT_EQ(takeChain(set.read(reader)), "");
        }
        const Bytes before = print(set);
        const Bytes bad = mutate(good, rng);
        std::string err;
        // Rounds 3, 7, 11 and so on read through the other reader class, so both ways of supplying
        // bytes meet damaged records.
        if (round % 4 == 3) {
            CopyingReader reader(bad);
            err = takeChain(set.read(reader));
        } else {
            CMemoryReader reader(bad.data(), int32_t(bad.size()));
            err = takeChain(set.read(reader));
        }
        if (!err.empty()) {
            ++out.failed;
            EXPECT_EQ(print(set), before) << "round " << round << " changed the set: " << err;
        } else {
            ++out.loaded;
            // Written and read again, the set comes back the same.
            const Bytes written = bytesOf(set);
            // The second writing is compared with the first, not with the damaged input: a record
            // that loads need not come back byte for byte, but what the set writes must be stable.
            Set again;
            CMemoryReader reader(written.data(), int32_t(written.size()));
            EXPECT_EQ(takeChain(again.read(reader)), "") << round;
            EXPECT_EQ(bytesOf(again), written) << round;
            checkLoaded(set, "round");
        }
        // Checks inside checkLoaded may only leave their own function, so the loop looks for a
        // failure here and stops instead of repeating it for the remaining rounds.
        if (::testing::Test::HasFailure())
            break;
    }
    ::testing::Test::RecordProperty("failed", out.failed);
    ::testing::Test::RecordProperty("loaded", out.loaded);
    return out;
}

constexpr int kRounds = 1500;

}  // namespace

TEST(Mutation, ImageSets)
{
    CImageSet source;
    // Places 3 and 4 stay empty in a list of six, so the good record covers missing images as well
    // as present ones.
    fillSet(source, {0, 1, 2, 5}, {{"", {0, 2}}, {"Pushed", {5, 5}}});
    const Bytes good = bytesOf(source);
    auto out = run<CImageSet>(
        good, 11, kRounds, [](const CImageSet& s) { return fingerprint(s); },
        [](CImageSet& s, const char* what) {
            expectDrawingInsideClip([&](CLinearBitmap& b, const CIntRect& clip) { drawAllLayers(s, b, clip); }, what);
        });
    // With 1500 rounds this asks for more than 500 failures and 150 loads. Without such floors the
    // test could pass while one of the two branches hardly ran.
    EXPECT_GT(out.failed, kRounds / 3);
    EXPECT_GT(out.loaded, kRounds / 10);
}

TEST(Mutation, Fonts)
{
    CFont source;
    fillSet(source, {32, 65, 66}, {});
    source.ascent = 14;
    source.descent = 3;
    source.superscriptGap = 3;
    const Bytes good = bytesOf(source);
    // The shared fingerprint covers just the image set part of a font, so the three metrics are
    // added; otherwise a failed read could change them unnoticed.
    auto print = [](const CFont& f) {
        ByteWriter w;
        w.raw(fingerprint(f)).i32(f.ascent).i32(f.descent).i32(f.superscriptGap);
        return w.bytes;
    };
    auto out = run<CFont>(good, 12, kRounds, print, [](CFont& f, const char* what) {
        expectDrawingInsideClip([&](CLinearBitmap& b, const CIntRect& clip) { drawAllLayers(f, b, clip); }, what);
    });
    EXPECT_GT(out.failed, kRounds / 3);
    EXPECT_GT(out.loaded, kRounds / 10);
}

TEST(Mutation, Palettes)
{
    // The sequence T has three steps but no colour of its own in the record, so even an undamaged
    // load must answer for names that lead nowhere.
    const Bytes good = paletteRecord({"Default", "Disabled", "S|0", "S|1", "Panel"}, {{"S", 2}, {"T", 3}});
    LogCapture quiet;
    auto out = run<CPalette>(
        good, 13, kRounds, [](const CPalette& p) { return bytesOf(const_cast<CPalette&>(p)); },
        [](CPalette& p, const char*) {
            // The damage may have renamed or dropped any of these colours; a lookup must still
            // give a colour and not null.
            for (const char* name : {"Default", "S", "T", "Panel", "missing"})
                EXPECT_NE(p.findColor(name, 0.5), nullptr);
            EXPECT_NE(p.getFallback(), nullptr);
        });
    EXPECT_GT(out.failed, kRounds / 5);
    EXPECT_GT(out.loaded, kRounds / 10);
}

TEST(Mutation, BrushSets)
{
    CBrushSet source;
    for (double width : {0.0, 1.0}) {
        CBrush* brush = new CBrush();
        fillVariants(*brush, width);
        source.brushes.append(brush);
    }
    const Bytes good = bytesOf(source);
    auto out = run<CBrushSet>(
        good, 14, kRounds, [](const CBrushSet& s) { return fingerprint(s); },
        [](CBrushSet& s, const char* what) {
            // All three points lie outside the clip while the segments cross it, so strokes are
            // cut where they enter and where they leave.
            const CPointD line[3] = {{10.0, 10.0}, {80.0, 40.0}, {30.0, 65.0}};
            for (const CBrush* brush : s.brushes)
                expectDrawingInsideClip(
                    [&](CLinearBitmap& b, const CIntRect& clip) {
                        b.drawPolyline(line, 3, 0, 0, *brush, clip, testColor(), 200, 1.0);
                    },
                    what);
        });
    EXPECT_GT(out.failed, kRounds / 5);
    EXPECT_GT(out.loaded, kRounds / 10);
}
