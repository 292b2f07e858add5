// View drawing on bare bitmaps: the render decision (skips, opacity layer,
// look cross-fade), the slot clip of a sector, images (lookup, ranges,
// tiling, alignment, colours), fills, the debug inversion, point runs cut to
// the sector, and the brush choice. Expected pixels come from the bitmaps'
// own rules applied to the rectangles computed here.

#include "UI/View/CViewCanvas.h"

#include "UI/Resources/CPlotHistory.h"
#include "UI/Resources/CViewDrawData.h"

#include "LineRecorder.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using zem::CIntRect;
using zem::CLinearBitmap;
using zem::LayoutRect;
using zem::CString;
using zem::CViewCanvas;
using zemtest::blendByte;
using zemtest::pixelsOf;

namespace {

// The levels are distinct, so a single byte of a drawn pixel tells which palette colour was used.
constexpr uint8_t kDefault = 10, kDisabled = 20, kDisabledText = 30, kPanel = 100, kHover = 200, kInk = 50;

// Stands in for a concrete view: render calls paint() once per look it draws, and the counters and
// the hook let a test see how often and in which context that happened.
class TestCanvas : public CViewCanvas {
public:
    void paint() override
    {
        ++paints;
        // The range name is copied during the call because render changes it between the two looks
        // of a morph; afterwards only the last one would be visible.
        ranges.push_back(zemtest::str(currentRangeName));
        // Calling an empty std::function throws, and several tests render without a hook.
        if (onPaint)
            onPaint();
    }
    int paints = 0;
    std::vector<std::string> ranges;
    // The hooks capture test locals by reference, so a loop whose locals are renewed must assign a
    // new hook in each round.
    std::function<void()> onPaint;
};

// A canvas with its clip and total slots, a drawing record on a flat palette
// and the three scratch layers; sector 1 of a three-column map.
class CanvasFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        zemtest::loadFlatPalette(palette, {{"Default", kDefault},
                                           {"Disabled", kDisabled},
                                           {"DisabledText", kDisabledText},
                                           {"Panel", kPanel},
                                           {"Panel_Hover", kHover},
                                           {"PanelInk", kInk}});
        // Slot 0 is expected to show kPanel, or kHover in the hover state. Slot 1 is expected to
        // show kInk, the palette's "PanelInk", which joins the root's colour name with "Ink".
        data.setColorName("Panel");
        data.setColorNameAt(1, "Ink");
        data.rootColors = &data;
        data.palette = &palette;
        canvas.drawData = &data;
        // The order fixes the indices: the first slot is number 0, the clip slot, and the second
        // is number 1, the total slot. The tests use both numbers literally.
        canvas.addAreaSlot();
        canvas.totalSlotIndex = canvas.addAreaSlot();
        canvas.opacityLayer = &opacity;
        canvas.morphLayer1 = &morph1;
        canvas.morphLayer2 = &morph2;
        // The sector size must match the 128 x 128 target and the literal 128 and 512 in
        // enterSector, localPart and expected.
        canvas.sectorWidth = canvas.sectorHeight = 128;
        canvas.imageSet = &images;
        setSlots({10, 20, 300, 100});
        zemtest::fillPattern(target, 128, 128);
    }
    // Writes to the slots directly, because setAreaSlotAbsRect ignores indices 0 and 1.
    void setSlots(const LayoutRect& r)
    {
        canvas.areaSlots[0]->setRect(r);
        canvas.areaSlots[1]->setRect(r);
    }
    CViewCanvas::RenderInput input(double opacityValue = 1.0) const
    {
        CViewCanvas::RenderInput in{};
        // The area size only feeds the decision whether to draw. It is independent of the slots,
        // which stay 300 x 100 here, so a test can make the view tiny without changing the
        // expected rectangle.
        in.areaWidth = in.areaHeight = 50;
        in.opacity = opacityValue;
        in.paintOpacity = 1.0;
        in.columns = 3;
        // The looks are passed as pointers to fixture strings. The range names "cur" and "tgt"
        // differ so that TestCanvas::ranges shows which look was painted.
        in.current = {&plain, &currentRange};
        in.target = {&hover, &targetRange};
        return in;
    }
    // Sets up the drawing context of sector `index` as render does, for
    // calling the operations directly.
    void enterSector(int32_t index, const CIntRect& clip = {0, 0, 128, 128})
    {
        canvas.targetBitmap = &target;
        // The map is taken as three columns wide: index 4 gives column 1, row 1 and origin (128,
        // 128). paintOpacity is not touched, so a test that changes it must put it back itself.
        canvas.sectorColumn = index % 3;
        canvas.sectorRow = index / 3;
        canvas.sectorOriginX = canvas.sectorColumn * 128;
        canvas.sectorOriginY = canvas.sectorRow * 128;
        canvas.sectorClip = clip;
    }
    // The part of a window rectangle inside sector (column, row) and its
    // clip, sector-local.
    static CIntRect localPart(int l, int t, int r, int b, int column, int row, const CIntRect& clip)
    {
        // The arguments r and b are exclusive edges, not sizes, so the slot {10, 20, 300, 100} is
        // passed as 10, 20, 310, 120. In sector (1, 0) with clip {5, 30, 100, 50}, left is
        // max(-118, 5) = 5 and right is min(182, 105) = 105; top is 30 and bottom is min(120, 80)
        // = 80.
        const int ox = column * 128, oy = row * 128;
        const int left = std::max(l - ox, clip.x), top = std::max(t - oy, clip.y);
        const int right = std::min(r - ox, clip.x + clip.width), bottom = std::min(b - oy, clip.y + clip.height);
        // Without the clamp a rectangle beside the clip would get a negative size; with 0 it
        // simply contains no pixel.
        return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
    }
    static bool inside(const CIntRect& r, int x, int y)
    {
        // Right and bottom edges are exclusive, so a rectangle of zero width or height matches
        // nothing.
        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    }
    // The pattern with f applied to each colour byte (blue, green, red) inside r.
    std::vector<uint8_t> expected(const std::vector<uint8_t>& before, const CIntRect& r,
                                  const std::function<uint8_t(uint8_t, int)>& f) const
    {
        // A row takes 128 * 4 = 512 bytes. The function is also called for byte 3, the alpha, so a
        // caller that expects alpha to stay must return it unchanged when k is 3.
        std::vector<uint8_t> out = before;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                if (inside(r, x, y))
                    for (int k = 0; k < 4; ++k)
                        out[size_t(y) * 512 + size_t(x) * 4 + k] = f(out[size_t(y) * 512 + size_t(x) * 4 + k], k);
        return out;
    }

    zem::CPalette palette;
    zem::CViewDrawData data;
    zem::CImageSet images;
    CLinearBitmap target, opacity, morph1, morph2;
    TestCanvas canvas;
    CString plain, hover{"Hover"}, currentRange{"cur"}, targetRange{"tgt"};
};

TEST_F(CanvasFixture, RenderSkipsTinyOrTransparentViewsAndCompositesTranslucentOnes)
{
    struct Case {
        double width, height, opacity;
        bool drawn, throughLayer;
    };
    // The pairs bracket the limits of render. A side of 0.1 is skipped and 0.11 is drawn; opacity
    // 0.0005 is skipped and 0.001 is drawn. From 0.999 upwards the view is painted straight onto
    // the target, while 0.998 still goes through the opacity layer.
    const Case cases[] = {
        {0.1, 50, 1.0, false, false},    {50, 0.1, 1.0, false, false},   {0.11, 50, 1.0, true, false},
        {50, 50, 0.0005, false, false},  {50, 50, 0.001, true, true},    {50, 50, 0.9995, true, false},
        {50, 50, 0.998, true, true},     {50, 50, 0.25, true, true},     {50, 50, 0.999, true, false},
    };
    const CIntRect clip{5, 30, 100, 50};
    for (const Case& c : cases) {
        zemtest::fillPattern(target, 128, 128);
        // The layer is emptied before each case, so a width other than 0 afterwards proves that
        // render used it in this case and not in an earlier one.
        zem::CErrorList* ignored = opacity.resize(0, 0);
        ASSERT_EQ(ignored, nullptr);
        canvas.paints = 0;
        canvas.onPaint = [&] { canvas.fillAreaSlot(canvas.totalSlotIndex, data.getColor(0), 255); };
        const std::vector<uint8_t> before = pixelsOf(target);
        CViewCanvas::RenderInput in = input(c.opacity);
        in.areaWidth = c.width;
        in.areaHeight = c.height;
        canvas.render(&target, 1, clip, in);
        EXPECT_EQ(canvas.paints, c.drawn ? 1 : 0) << c.width << " " << c.opacity;
        // The layer must also stay empty for skipped and for opaque views, which keeps the extra
        // copy and blend away from the plain path.
        EXPECT_EQ(opacity.getWidth() != 0, c.throughLayer) << c.width << " " << c.opacity;
        if (!c.drawn) {
            EXPECT_EQ(pixelsOf(target), before) << c.width << " " << c.opacity;
            continue;
        }
        const CIntRect part = localPart(10, 20, 310, 120, 1, 0, clip);
        const double w = c.opacity;
        const bool layered = c.throughLayer;
        // Painted directly, the fill replaces the colour bytes by 100. Through the layer at
        // opacity 0.25, a background byte of 20 moves a quarter of the way to 100, to about 40.
        EXPECT_EQ(pixelsOf(target), expected(before, part, [&](uint8_t b, int k) {
                      if (k == 3)  // fills leave alpha; the layer blend carries it back unchanged
                          return b;
                      return layered ? blendByte(b, kPanel, w) : kPanel;
                  }))
            << c.width << " " << c.opacity;
    }
}

TEST_F(CanvasFixture, RenderSetsTheSectorContextFromTheIndex)
{
    struct Case {
        int32_t index, columns, column, row;
    };
    // The column is the remainder and the row the quotient of index by columns: index 5 in a
    // two-column map gives 5 % 2 = 1 and 5 / 2 = 2, hence origin (128, 256).
    const Case cases[] = {{0, 3, 0, 0}, {4, 3, 1, 1}, {8, 3, 2, 2}, {5, 2, 1, 2}};
    for (const Case& c : cases) {
        CViewCanvas::RenderInput in = input();
        in.columns = c.columns;
        in.paintOpacity = 0.4;
        canvas.render(&target, c.index, {1, 2, 3, 4}, in);
        EXPECT_EQ(canvas.sectorColumn, c.column) << c.index;
        EXPECT_EQ(canvas.sectorRow, c.row) << c.index;
        EXPECT_EQ(canvas.sectorOriginX, c.column * 128) << c.index;
        EXPECT_EQ(canvas.sectorOriginY, c.row * 128) << c.index;
        EXPECT_EQ(canvas.sectorClip.width, 3);
        EXPECT_EQ(canvas.paintOpacity, 0.4);
        EXPECT_EQ(canvas.targetBitmap, &target);
    }
}

TEST_F(CanvasFixture, MorphCrossFadesTheTwoLooks)
{
    struct Case {
        double position;
        int paints;
        std::vector<std::string> ranges;
    };
    // A look is painted only if its weight is above 0.01. At 0.005 the target look is left out and
    // at 0.995 the current one, while 0.011 is just enough for both. The order in ranges shows
    // that the current look comes first.
    const Case cases[] = {
        {0.005, 1, {"cur"}},       {0.5, 2, {"cur", "tgt"}}, {0.995, 1, {"tgt"}},
        {0.0, 1, {"cur"}},         {1.0, 1, {"tgt"}},        {0.011, 2, {"cur", "tgt"}},
    };
    const CIntRect clip{0, 0, 128, 128};
    for (const Case& c : cases) {
        zemtest::fillPattern(target, 128, 128);
        canvas.paints = 0;
        canvas.ranges.clear();
        std::vector<int> states;
        canvas.onPaint = [&] {
            // The state of the drawing record is sampled while painting, since it tells which
            // look's colours are active: 0 for the current look and 1 for the target.
            states.push_back(data.state);
            canvas.fillAreaSlot(canvas.totalSlotIndex, data.getColor(0), 255);
        };
        const std::vector<uint8_t> before = pixelsOf(target);
        CViewCanvas::RenderInput in = input();
        in.morphing = true;
        in.morphPosition = c.position;
        canvas.render(&target, 1, clip, in);
        EXPECT_EQ(canvas.paints, c.paints) << c.position;
        EXPECT_EQ(canvas.ranges, c.ranges) << c.position;
        // Each look is painted over its own copy of the background, so render redirects
        // targetBitmap during a morph and has to restore it at the end.
        EXPECT_EQ(canvas.targetBitmap, &target) << c.position;
        const double p = c.position;
        const CIntRect part = localPart(10, 20, 310, 120, 1, 0, clip);
        // With both looks painted at 0.5 the result is about 150, halfway between 100 and 200,
        // whatever the background was. A look that was left out contributes the bare background
        // instead, so at 0.005 the panel colour moves half a percent towards the old pixel.
        EXPECT_EQ(pixelsOf(target), expected(before, part, [&](uint8_t b, int k) {
                      // Each look over its own copy of the background, then mixed.
                      const uint8_t first = k != 3 && 1.0 - p > 0.01 ? kPanel : b;
                      const uint8_t second = k != 3 && p > 0.01 ? kHover : b;
                      return blendByte(first, second, p);
                  }))
            << c.position;
        // Outside the slot the cross-fade leaves the pixels as they were.
        EXPECT_EQ(target.pixelAt(127, 127)[0], before[127 * 512 + 127 * 4]);
        if (c.paints == 2) {
            EXPECT_EQ(states.front(), 0) << c.position;
            EXPECT_EQ(states.back(), 1) << c.position;
        }
    }
}

TEST_F(CanvasFixture, TranslucentMorphCompositesBothStages)
{
    zemtest::fillPattern(target, 128, 128);
    canvas.onPaint = [&] { canvas.fillAreaSlot(canvas.totalSlotIndex, data.getColor(0), 255); };
    const std::vector<uint8_t> before = pixelsOf(target);
    CViewCanvas::RenderInput in = input(0.5);
    in.morphing = true;
    in.morphPosition = 0.5;
    const CIntRect clip{0, 0, 128, 128};
    canvas.render(&target, 1, clip, in);
    const CIntRect part = localPart(10, 20, 310, 120, 1, 0, clip);
    // The looks are mixed first and the result is then laid over the target: 100 and 200 give 150,
    // and a background byte of 50 then ends at about 100. Applying the opacity to each look
    // separately would not be the same calculation.
    EXPECT_EQ(pixelsOf(target), expected(before, part, [&](uint8_t b, int k) {
                  if (k == 3)
                      return b;
                  const uint8_t layer = blendByte(kPanel, kHover, 0.5);
                  return blendByte(b, layer, 0.5);
              }));
}

TEST_F(CanvasFixture, SharedDrawingRecordKeepsItsState)
{
    // A shared record must not learn the target's state name or switch to it, even with both looks
    // painted. The count of 1 and the state 0 are what SetUp left; in the unshared morph test the
    // state does change to 1.
    canvas.isDrawDataShared = true;
    CViewCanvas::RenderInput in = input();
    in.morphing = true;
    in.morphPosition = 0.5;
    canvas.render(&target, 1, {0, 0, 128, 128}, in);
    EXPECT_EQ(data.stateNames.getCount(), 1);
    EXPECT_EQ(data.state, 0);
}

TEST_F(CanvasFixture, DebugInversionTwiceRestoresThePixels)
{
    // No paint hook is set, so the inversion is the only thing that changes pixels.
    canvas.isDebugInvertArea = true;
    const std::vector<uint8_t> before = pixelsOf(target);
    const CIntRect clip{0, 0, 128, 128};
    canvas.render(&target, 1, clip, input());
    const CIntRect part = localPart(10, 20, 310, 120, 1, 0, clip);
    // Blue is flipped by 0x40 only and the other three bytes, alpha included, by 0xFF. XOR undoes
    // itself, which the second render relies on: a blue byte 0x12 becomes 0x52 and then 0x12
    // again.
    const uint8_t masks[4] = {0x40, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(pixelsOf(target), expected(before, part, [&](uint8_t b, int k) { return uint8_t(b ^ masks[k]); }));
    canvas.render(&target, 1, clip, input());
    EXPECT_EQ(pixelsOf(target), before);
}

TEST_F(CanvasFixture, SlotClipInTheCurrentSector)
{
    struct Case {
        const char* name;
        LayoutRect slot;
        int32_t index;
        CIntRect sectorClip;
        bool draws;
        CIntRect clip;
    };
    // A slot from 200 to 300 reaches 300 - 256 = 44 pixels into column 2. One that ends at exactly
    // 256 has a table entry of width 0 there, and slotClip reports nothing to draw. A true result
    // does not promise pixels, though: a sector clip that ends at row 10 above a slot starting at
    // row 20 gives true with height 0.
    const Case cases[] = {
        {"inside", {10, 20, 300, 100}, 1, {0, 0, 128, 128}, true, {0, 20, 128, 100}},
        {"cut by the sector clip", {10, 20, 300, 100}, 1, {5, 30, 100, 50}, true, {5, 30, 100, 50}},
        {"sector clip beside the slot", {10, 20, 300, 100}, 1, {0, 0, 128, 10}, true, {0, 10, 128, 0}},
        {"empty sector clip", {10, 20, 300, 100}, 1, {0, 0, 0, 128}, false, {}},
        {"sector left of the slot", {200, 20, 50, 50}, 0, {0, 0, 128, 128}, false, {}},
        {"sector below the slot", {10, 20, 50, 50}, 3, {0, 0, 128, 128}, false, {}},
        {"zero-width column on the boundary", {200, 0, 56, 10}, 2, {0, 0, 128, 128}, false, {}},
        {"last partial column", {200, 0, 100, 10}, 2, {0, 0, 128, 128}, true, {0, 0, 44, 10}},
    };
    for (const Case& c : cases) {
        setSlots(c.slot);
        enterSector(c.index, c.sectorClip);
        // Starts with impossible values, so a call that returns true without writing the clip
        // fails the comparison. For a false result the output is not checked.
        CIntRect clip{-1, -1, -1, -1};
        EXPECT_EQ(canvas.slotClip(1, clip), c.draws) << c.name;
        if (c.draws) {
            EXPECT_EQ(clip.x, c.clip.x) << c.name;
            EXPECT_EQ(clip.y, c.clip.y) << c.name;
            EXPECT_EQ(clip.width, c.clip.width) << c.name;
            EXPECT_EQ(clip.height, c.clip.height) << c.name;
        }
    }
    enterSector(1);
    CIntRect clip;
    // Only slots 0 and 1 exist, so both indices are out of range and must be refused instead of
    // used to index the array.
    EXPECT_FALSE(canvas.slotClip(7, clip));
    EXPECT_FALSE(canvas.slotClip(-1, clip));
}

TEST_F(CanvasFixture, AddedSlotsFollowTheClipSlotAndIgnoreTheFixedOnes)
{
    // SetUp has already added slots 0 and 1, so the next index is 2.
    const int32_t added = canvas.addAreaSlot();
    EXPECT_EQ(added, 2);
    EXPECT_EQ(canvas.areaSlots[2]->parent, canvas.areaSlots[0]);
    EXPECT_EQ(canvas.areaSlots[0]->parent, nullptr);
    // The request runs from 0 to 500 and the clip slot from 10 to 310, which leaves x 10 and width
    // 300.
    canvas.setAreaSlotAbsRect(added, {0, 0, 500, 50});
    EXPECT_DOUBLE_EQ(canvas.areaSlots[2]->clipped.x, 10);
    EXPECT_DOUBLE_EQ(canvas.areaSlots[2]->clipped.width, 300);
    // Slots 0 and 1 belong to the view itself: setting them through this call, or resetting slot
    // 1, has no effect, and their requested width stays 300. Only the added slot reacts to the
    // reset and loses its columns.
    canvas.setAreaSlotAbsRect(1, {0, 0, 1, 1});
    canvas.setAreaSlotAbsRect(0, {0, 0, 1, 1});
    EXPECT_DOUBLE_EQ(canvas.areaSlots[1]->requested.width, 300);
    EXPECT_DOUBLE_EQ(canvas.areaSlots[0]->requested.width, 300);
    canvas.resetAreaSlot(1);
    EXPECT_DOUBLE_EQ(canvas.areaSlots[1]->requested.width, 300);
    canvas.resetAreaSlot(added);
    EXPECT_EQ(canvas.areaSlots[2]->columns, 0);
    // A ninth slot grows the array past its inline entries.
    for (int i = 0; i < 6; ++i)
        canvas.addAreaSlot();
    EXPECT_EQ(canvas.areaSlots.getCount(), 9);
    EXPECT_FALSE(canvas.areaSlots.isInline());
}

// A 30 x 10 tile whose only covered column is 20.
TEST_F(CanvasFixture, TilingStartsAtTheLastTileBeforeTheSector)
{
    zemtest::addImage(images, {zemtest::makeLayer(30, 10, 0, [](int32_t x, int32_t) { return x == 20; })});
    // The slot is wider than the three sectors, so the sector alone limits the tiles and no column
    // is lost to the slot's edge.
    setSlots({0, 0, 512, 128});
    struct Case {
        int32_t x;
        bool tileX;
        std::vector<int> columns;  // covered sector-local columns of row 5
    };
    // The covered column of a tile lies at x + 20, repeated every 30 pixels. From -100 this gives
    // -80 + 7 * 30 = 130, which is column 2 of the sector starting at 128. From 200 it gives 220 -
    // 3 * 30 = 130, so tiles also extend to the left of x. Without tiling, 133 + 20 = 153 gives
    // column 25, and -80 lies outside the sector.
    const Case cases[] = {
        {-100, true, {2, 32, 62, 92, 122}},
        {200, true, {2, 32, 62, 92, 122}},
        {110, true, {2, 32, 62, 92, 122}},
        {108, true, {0, 30, 60, 90, 120}},
        {133, false, {25}},
        {-100, false, {}},
    };
    for (const Case& c : cases) {
        zem::CErrorList* err = target.resize(128, 128);
        ASSERT_EQ(err, nullptr);
        // The bitmap is zeroed instead of patterned, so a byte equal to kPanel can only come from
        // the image.
        memset(target.getPixels(), 0, 128 * 512);
        enterSector(1);
        canvas.drawImage(0, false, c.x, 0, 1, 1.0, c.tileX, false);
        std::vector<int> columns;
        // Row 5 is within the image's rows 0 to 9, as the image is drawn at y 0 and the sector
        // starts at row 0.
        for (int x = 0; x < 128; ++x)
            if (target.pixelAt(x, 5)[0] == kPanel)
                columns.push_back(x);
        EXPECT_EQ(columns, c.columns) << c.x;
        // Without vertical tiling only the image's ten rows are drawn.
        EXPECT_EQ(target.pixelAt(c.columns.empty() ? 0 : c.columns[0], 10)[0], 0) << c.x;
    }
}

TEST_F(CanvasFixture, TilingBothWaysCoversTheSector)
{
    zemtest::addImage(images, {zemtest::makeLayer(30, 10, 0, [](int32_t x, int32_t y) { return x == 0 && y == 0; })});
    setSlots({0, 0, 512, 512});
    zem::CErrorList* err = target.resize(128, 128);
    ASSERT_EQ(err, nullptr);
    memset(target.getPixels(), 0, 128 * 512);
    enterSector(4);  // origin (128, 128)
    // The dots lie at columns 157, 187, 217 and 247 and at rows 137 to 247 in steps of 10. Row 127
    // is just outside the sector, which leaves 4 * 12 = 48 dots.
    canvas.drawImage(0, false, 7, -3, 1, 1.0, true, true);
    int dots = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            if (target.pixelAt(x, y)[0] == kPanel) {
                ++dots;
                // Adding the sector origin turns the local pixel into a window coordinate, and
                // subtracting the image position must then leave a multiple of the tile size.
                // Local column 29 gives 29 + 128 - 7 = 150 = 5 * 30.
                EXPECT_EQ((x + 128 - 7) % 30, 0) << x << "," << y;
                EXPECT_EQ((y + 128 + 3) % 10, 0) << x << "," << y;
            }
    EXPECT_EQ(dots, 4 * 12);  // columns 7 + 30k in [128, 256), rows -3 + 10k in [128, 256)
}

TEST_F(CanvasFixture, ImageLookupByIndexAndRange)
{
    // Each image has its own width, 10 to 14, so the width returned identifies the image that was
    // found.
    for (int k = 0; k < 5; ++k)
        zemtest::addImage(images, {zemtest::solidLayer(10 + k, 4)});
    zemtest::addImage(images, {});  // an image without layers
    images.ranges.findOrInsert("R").first = 2;
    struct Case {
        const char* name;
        int32_t index;
        bool relative;
        const char* current;
        const char* range;
        double width;  // 0: no image
        const char* logged;
    };
    // Range R starts at image 2, so relative index 1 finds image 3 with width 13. The look's range
    // is tried before the view's own. If the look's range is missing, the lookup does not go on to
    // the view's: it logs the name and uses the index as it stands, giving image 1 with width 11.
    // Index 3 in R lands on image 5, which has no layers and so counts as no image.
    const Case cases[] = {
        {"first", 0, false, "", "", 10, nullptr},
        {"last", 4, false, "", "", 14, nullptr},
        {"below", -1, false, "", "", 0, nullptr},
        {"count", 6, false, "", "", 0, nullptr},
        {"no layers", 5, false, "", "", 0, nullptr},
        {"view range", 1, true, "", "R", 13, nullptr},
        {"look range wins", 1, true, "R", "Missing", 13, nullptr},
        {"missing range", 1, true, "Missing", "R", 11, "Range not found <Missing>"},
        {"default range absent", 1, true, "", "", 11, nullptr},
        {"range past the end", 3, true, "", "R", 0, nullptr},
        {"not relative ignores ranges", 1, false, "R", "R", 11, nullptr},
    };
    for (const Case& c : cases) {
        canvas.currentRangeName = c.current;
        canvas.rangeName = c.range;
        zemtest::CLineRecorder log;
        // The start value -1 shows whether the call wrote its outputs, since a missing image must
        // give 0 and not leave them alone.
        double w = -1, h = -1;
        canvas.getImageSize(c.index, c.relative, w, h);
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.width > 0 ? 4 : 0) << c.name;
        const std::vector<std::string> lines = log.taken();
        if (c.logged) {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_EQ(lines[0], c.logged) << c.name;
        } else {
            EXPECT_TRUE(lines.empty()) << c.name;
        }
    }
    // Drawing an index outside the images leaves the bitmap alone.
    enterSector(0);
    const std::vector<uint8_t> before = pixelsOf(target);
    canvas.drawImage(-1, false, 10, 20, 1, 1.0, false, false);
    // Tiling is switched on here as well, because the tile loop would have no usable step for an
    // image that does not exist.
    canvas.drawImage(6, false, 10, 20, 1, 1.0, true, true);
    EXPECT_EQ(pixelsOf(target), before);
    canvas.imageSet = nullptr;
    double w = -1, h = -1;
    canvas.getImageSize(0, false, w, h);
    EXPECT_EQ(w, 0);
}

TEST_F(CanvasFixture, ColoursOfImagesFillsAndText)
{
    zemtest::addImage(images, {zemtest::solidLayer(4, 4, 0)});
    zemtest::addImage(images, {zemtest::solidLayer(4, 4, 1)});  // a slot the record lacks
    // The test owns this layer. It is drawn in several cases and deleted at the end, so the canvas
    // may only borrow it.
    zem::CImageLayer* text = zemtest::solidLayer(4, 4, 0);
    struct Case {
        const char* name;
        bool disabled;
        std::function<void()> draw;
        uint8_t colour;
        const char* logged;
    };
    // The calls are stored and run later, after the disabled flag of their case is set. In a
    // disabled view the colour passed in does not count: the last argument of drawLayer selects
    // DisabledText (30) when true and Disabled (20) when false.
    const Case cases[] = {
        {"image slot", false, [&] { canvas.drawImage(0, false, 20, 30, 1, 1.0, false, false); }, kPanel, nullptr},
        {"disabled image", true, [&] { canvas.drawImage(0, false, 20, 30, 1, 1.0, false, false); }, kDisabled,
         nullptr},
        {"wrong slot", false, [&] { canvas.drawImage(1, false, 20, 30, 1, 1.0, false, false); }, kDefault,
         "WRONG SLOT INDEX 1"},
        {"layer", false, [&] { canvas.drawLayer(text, 20, 30, 1, data.getColor(1), 1.0, true); }, kInk, nullptr},
        {"disabled text", true, [&] { canvas.drawLayer(text, 20, 30, 1, data.getColor(1), 1.0, true); },
         kDisabledText, nullptr},
        {"disabled layer", true, [&] { canvas.drawLayer(text, 20, 30, 1, data.getColor(1), 1.0, false); },
         kDisabled, nullptr},
        {"fill", false, [&] { canvas.fillAreaSlot(1, data.getColor(1), 255); }, kInk, nullptr},
        {"disabled fill", true, [&] { canvas.fillAreaSlot(1, data.getColor(1), 255); }, kDisabled, nullptr},
    };
    for (const Case& c : cases) {
        zemtest::fillPattern(target, 128, 128);
        enterSector(0);
        canvas.isDrawnDisabled = c.disabled;
        zemtest::CLineRecorder log;
        c.draw();
        // In sector 0 window and bitmap coordinates are equal. Pixel (21, 31) lies in the 4 x 4
        // image at (20, 30) and also in the slot, so the same pixel serves images, layers and
        // fills.
        EXPECT_EQ(target.pixelAt(21, 31)[0], c.colour) << c.name;
        EXPECT_EQ(target.pixelAt(21, 31)[2], c.colour) << c.name;
        const std::vector<std::string> lines = log.taken();
        EXPECT_EQ(lines.size(), c.logged ? 1u : 0u) << c.name;
        if (c.logged && !lines.empty()) {
            EXPECT_EQ(lines[0], c.logged) << c.name;
        }
    }
    delete text;
}

TEST_F(CanvasFixture, DrawOpacityScalesEveryPrimitive)
{
    zemtest::fillPattern(target, 128, 128);
    const std::vector<uint8_t> before = pixelsOf(target);
    canvas.onPaint = [&] { canvas.fillAreaSlot(canvas.totalSlotIndex, data.getColor(0), 255); };
    CViewCanvas::RenderInput in = input();
    // The view's own opacity stays 1, so no layer is involved and the factor must reach the fill
    // itself.
    in.paintOpacity = 0.5;
    canvas.render(&target, 0, {0, 0, 128, 128}, in);
    const CIntRect part = localPart(10, 20, 310, 120, 0, 0, {0, 0, 128, 128});
    EXPECT_EQ(pixelsOf(target), expected(before, part, [&](uint8_t b, int k) {
                  // Half opacity has weight 128 of 256: a byte of 20 becomes 20 + ((128 * 80) >>
                  // 8) = 60. The shift rounds down for negative differences too, so 101 becomes
                  // 100.
                  return k == 3 ? b : uint8_t(b + ((128 * (int(kPanel) - b)) >> 8));
              }));
}

TEST_F(CanvasFixture, ImageLayerQueryAndAlignment)
{
    zemtest::addImage(images, {zemtest::solidLayer(10, 6, 1)});
    const zem::CColor* colour = nullptr;
    int32_t level = -1;
    canvas.getImageLayer(0, false, colour, level);
    // Compares pointers: the query hands out the record's own colour object for the layer's slot,
    // not a copy.
    EXPECT_EQ(colour, data.getColor(1));
    EXPECT_EQ(level, images.images[0]->layers[0]->fillLevel);
    // There is no image 3. Both outputs still hold the values of the call before, so this also
    // proves that they are cleared.
    canvas.getImageLayer(3, false, colour, level);
    EXPECT_EQ(colour, nullptr);
    EXPECT_EQ(level, 0);

    const int32_t slot = canvas.addAreaSlot();
    canvas.setAreaSlotAbsRect(slot, {5, 7, 21, 16});
    struct Case {
        int32_t alignH, alignV, x, y;
    };
    // Alignment 0 centres: 5 + (21 - 10) / 2 = 10.5 becomes 11, and 7 + (16 - 6) / 2 = 12.
    // Alignment 1 goes to the far edge: 5 + 21 - 10 = 16 and 7 + 16 - 6 = 17. The values 2 and -1
    // both give the near edge.
    const Case cases[] = {{0, 0, 11, 12}, {1, 1, 16, 17}, {2, -1, 5, 7}, {0, 1, 11, 17}};
    for (const Case& c : cases) {
        int32_t x = -99, y = -99;
        canvas.getAlignedImageCoords(0, false, c.alignH, c.alignV, slot, x, y);
        EXPECT_EQ(x, c.x) << c.alignH << "," << c.alignV;
        EXPECT_EQ(y, c.y) << c.alignH << "," << c.alignV;
    }
    int32_t x = -99, y = -99;
    // Without an image there is no size to align, and the coordinates keep the caller's values,
    // unlike getImageSize, which writes zeros.
    canvas.getAlignedImageCoords(4, false, 0, 0, slot, x, y);
    EXPECT_EQ(x, -99);
    EXPECT_EQ(y, -99);
    zemtest::CLineRecorder log;
    // Asking for the clip slot is logged but still answered: 10 + (300 - 10) / 2 = 155.
    canvas.getAlignedImageCoords(0, false, 0, 0, 0, x, y);
    EXPECT_EQ(log.taken(), std::vector<std::string>{"getAlignedImageCoords CLIP 0"});
    EXPECT_EQ(x, 10 + 145);  // the clip slot (10, 20, 300, 100), centred
}

TEST(CViewCanvasBrush, NearestRadiusToOneWins)
{
    struct Case {
        std::vector<double> widths;
        int chosen;  // -1: none
    };
    // Between equal distances the earlier brush wins: 1.25 and 0.75 are both 0.25 away from 1, and
    // index 1 is chosen. A brush as far off as 100000 is not taken even when it is the only one,
    // so a set with brushes can still give null.
    const Case cases[] = {
        {{0.5, 1.25, 0.75}, 1}, {{1.5, 0.5}, 0}, {{}, -1}, {{2.0, 1.0, 1.0}, 1}, {{100000.0}, -1}, {{3.0}, 0},
    };
    for (const Case& c : cases) {
        zem::CBrushSet set;
        zemtest::addBrushes(set, c.widths);
        const zem::CBrush* chosen = CViewCanvas::chooseBrush(&set);
        EXPECT_EQ(chosen, c.chosen < 0 ? nullptr : set.brushes[c.chosen]) << c.widths.size();
    }
    EXPECT_EQ(CViewCanvas::chooseBrush(nullptr), nullptr);
}

// A column-ordered run cut to the sector draws exactly what the whole run
// draws there.
TEST_F(CanvasFixture, ColumnOrderedRunsAreCutWithoutChangingThePixels)
{
    // The slot covers the three sectors, so what is cut off depends on the sector and its clip
    // only.
    setSlots({0, 0, 384, 128});
    struct Case {
        double firstX;
        int count;
        int32_t index;
        CIntRect clip;
    };
    // Sector 1 covers x 128 to 256. The runs cross both of its edges, start or end inside it, or
    // miss it: 300 starts to the right, and -400 with 300 points ends at -101. In the last case
    // only the first point, at 255.5, is still in the sector.
    const Case cases[] = {
        {-50.5, 500, 1, {0, 0, 128, 128}}, {0, 384, 1, {20, 0, 30, 128}},     {130, 10, 1, {0, 0, 128, 128}},
        {300, 50, 1, {0, 0, 128, 128}},    {-400, 300, 1, {0, 0, 128, 128}},  {-3, 200, 0, {0, 0, 128, 128}},
        {0.5, 384, 2, {0, 0, 128, 128}},   {100.5, 100, 1, {10, 0, 50, 128}}, {255.5, 3, 1, {0, 0, 128, 128}},
    };
    for (const Case& c : cases) {
        std::vector<zem::CPointD> run;
        for (int i = 0; i < c.count; ++i)
            run.push_back({c.firstX + i, 64 + 50 * std::sin(i * 0.1)});
        zem::CColor colour;
        memset(colour.red, 90, 768);
        zemtest::fillPattern(target, 128, 128);
        enterSector(c.index, c.clip);
        // The last argument promises that x never falls along the run, which allows the canvas to
        // skip points by position. The runs here step by 1 and keep that promise.
        canvas.drawHairlines(run.data(), int32_t(run.size()), &colour, 255, 1.0, true);
        CLinearBitmap reference;
        zemtest::fillPattern(reference, 128, 128);
        CIntRect clip;
        // The reference receives the whole run, with the sector origin as a negative offset. If
        // the slot has no part in the sector it stays the bare pattern, which the canvas must then
        // match as well.
        if (canvas.slotClip(1, clip))
            reference.drawHairlines(run.data(), int32_t(run.size()), -canvas.sectorOriginX, -canvas.sectorOriginY,
                                    clip, colour, 255, 1.0);
        EXPECT_EQ(pixelsOf(target), pixelsOf(reference)) << c.firstX << " " << c.count;
    }
}

TEST_F(CanvasFixture, ColumnOrderedPolylinesAreCutWithoutChangingThePixels)
{
    setSlots({0, 0, 384, 128});
    struct Case {
        double width, firstX;
        int count;
        int32_t index;
        CIntRect clip;
    };
    // The wider brushes matter here: a segment whose points lie just outside the sector can still
    // colour pixels inside it, so cutting exactly at the sector edge would lose them.
    const Case cases[] = {
        {3.0, -50.5, 500, 1, {0, 0, 128, 128}}, {3.0, 0, 384, 1, {20, 0, 30, 128}},
        {6.0, 0.5, 384, 1, {0, 0, 128, 128}},   {6.0, 100.5, 100, 1, {10, 0, 50, 128}},
        {1.0, 255.5, 5, 1, {0, 0, 128, 128}},   {9.0, -3, 200, 0, {0, 0, 128, 128}},
    };
    for (const Case& c : cases) {
        zem::CBrush brush;
        zemtest::Bytes record;
        zemtest::readyBrush(brush, c.width, record);
        canvas.brush = &brush;
        std::vector<zem::CPointD> run;
        for (int i = 0; i < c.count; ++i)
            run.push_back({c.firstX + i, 64 + 50 * std::sin(i * 0.1)});
        zem::CColor colour;
        memset(colour.red, 90, 768);
        zemtest::fillPattern(target, 128, 128);
        enterSector(c.index, c.clip);
        canvas.drawPolyline(run.data(), int32_t(run.size()), 1.0, &colour, 255, true);
        CLinearBitmap reference;
        zemtest::fillPattern(reference, 128, 128);
        CIntRect clip;
        if (canvas.slotClip(1, clip))
            reference.drawPolyline(run.data(), int32_t(run.size()), -canvas.sectorOriginX, -canvas.sectorOriginY,
                                   brush, clip, colour, 255, 1.0);
        // Makes sure the reference differs from the untouched pattern. Otherwise the comparison
        // below would also pass when neither call had drawn anything.
        EXPECT_NE(pixelsOf(reference), [] {
            CLinearBitmap b;
            zemtest::fillPattern(b, 128, 128);
            return pixelsOf(b);
        }()) << "the run reaches the sector";
        EXPECT_EQ(pixelsOf(target), pixelsOf(reference)) << c.width << " " << c.firstX << " " << c.count;
        // The brush is local to this round, so the pointer must not stay in the canvas after it.
        canvas.brush = nullptr;
    }
}

// A plot of a few samples, drawn by the view in its total area of a sector
// and by the primitive with the same offsets and clip.
TEST_F(CanvasFixture, PlotsDrawInTheTotalAreaWithTheBrush)
{
    // Appends the newest sample first: time falls from 10.0 to 9.05 in steps of 0.05, while a
    // rises from 0.3 to 0.68 and b falls from 0.5 to 0.12.
    auto fill = [](zem::CPlotHistory& plot) {
        for (int i = 0; i < 20; ++i) {
            zem::CPlotSample sample{};
            sample.time = 10.0 - i * 0.05;
            sample.a.header[0] = 1;
            sample.a.value = 0.3 + 0.02 * i;
            sample.b.header[0] = 1;
            sample.b.value = 0.5 - 0.02 * i;
            plot.samples.append(sample);
        }
    };
    zem::CColor colour;
    memset(colour.red, 90, 768);
    zem::CBrush brush;
    zemtest::Bytes record;
    zemtest::readyBrush(brush, 2.0, record);
    setSlots({100, 10, 200, 100});
    for (bool columns : {false, true}) {
        // Two equal histories, one per drawing path, so nothing that one path might leave in its
        // history can influence the other.
        zem::CPlotHistory viewPlot, directPlot;
        fill(viewPlot);
        fill(directPlot);
        zemtest::fillPattern(target, 128, 128);
        const std::vector<uint8_t> before = pixelsOf(target);
        // The clip height of 100 is smaller than the sector on purpose. The slot spans rows 10 to
        // 110, so the plot is cut to {0, 10, 128, 90} in this sector.
        enterSector(1, {0, 0, 128, 100});
        canvas.brush = nullptr;
        canvas.drawPlot(100, 10, 200, 100, viewPlot, &colour, 255, nullptr, 0, columns, 10.0);
        EXPECT_EQ(pixelsOf(target), before) << "no brush, no plot";
        canvas.brush = &brush;
        canvas.paintOpacity = 0.75;
        canvas.drawPlot(100, 10, 200, 100, viewPlot, &colour, 255, nullptr, 0, columns, 10.0);
        CLinearBitmap reference;
        zemtest::fillPattern(reference, 128, 128);
        CIntRect clip;
        ASSERT_TRUE(canvas.slotClip(1, clip));
        // The canvas has to derive what is passed explicitly here: the offset -128, 0 of sector 1,
        // the slot's clip, its paintOpacity of 0.75 and its brush.
        reference.drawPlot(100, 10, 200, 100, directPlot, -128, 0, clip, colour, 255, 0.75, nullptr, 0, columns, 10.0,
                           &brush);
        EXPECT_NE(pixelsOf(reference), before) << columns;
        EXPECT_EQ(pixelsOf(target), pixelsOf(reference)) << columns;
        canvas.brush = nullptr;
        // Restored by hand because enterSector does not set it, and the next round would start
        // with 0.75.
        canvas.paintOpacity = 1.0;
    }
}

TEST_F(CanvasFixture, PointRunsNeedABrushAndPoints)
{
    enterSector(0);
    const std::vector<uint8_t> before = pixelsOf(target);
    // Both points lie inside the slot and the sector, so a call that drew anything would change
    // the bitmap.
    const zem::CPointD run[2] = {{10, 30}, {100, 40}};
    canvas.drawPolyline(run, 2, 1.0, data.getColor(0), 255, false);  // no brush
    zem::CBrush brush;
    brush.width = 1.0;
    canvas.brush = &brush;
    // With a brush set, the count of 0 is now the only reason not to draw. Hairlines are checked
    // for the empty run only, as they use no brush.
    canvas.drawPolyline(run, 0, 1.0, data.getColor(0), 255, false);
    canvas.drawHairlines(run, 0, data.getColor(0), 255, 1.0, false);
    EXPECT_EQ(pixelsOf(target), before);
    canvas.brush = nullptr;
}

}  // namespace
