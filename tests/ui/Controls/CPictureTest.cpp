// Pictures and gradient overlays in a view tree: alignment, cropping and
// tiling of image 0 of the range, the compact size, and the generated
// gradient strip with its rebuild rule.

#include "UI/Classes/UIClassRows.h"
#include "UI/Controls/CGradient.h"
#include "UI/Controls/CPicture.h"

#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/View/CSectorMap.h"

#include "ControlTestSupport.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using zem::CGradient;
using zem::CPicture;
using zem::CView;
using zemtest::Attrs;

namespace {

// Image 0 is 10 x 4 (slot 0, the view's colour), range "Wide" is image 1,
// 40 x 20, range "Small" image 2, 3 x 2.
class PictureTest : public zemtest::ControlTest {
protected:
    // The order of the addImage calls fixes the image indices 0, 1 and 2 that the ranges below
    // refer to. Each range starts and ends on the same index, so it holds a single image. Adding
    // an image before the others would shift every expected size and drawn row in the tests below.
    void SetUp() override
    {
        ControlTest::SetUp();
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:picture", "ui:overlay-gradient"});
        auto* set = new zem::CImageSet();
        zemtest::addImage(*set, {zemtest::solidLayer(10, 4)});
        zemtest::addImage(*set, {zemtest::solidLayer(40, 20)});
        zemtest::addImage(*set, {zemtest::solidLayer(3, 2)});
        set->ranges.findOrInsert(zem::CString("Wide")) = zem::CImageRange{1, 1};
        set->ranges.findOrInsert(zem::CString("Small")) = zem::CImageRange{2, 2};
        giveImages(set);
    }
    void TearDown() override
    {
        // The scale is a global that several tests raise to 1.25. It is put back here so that a
        // test which stops early at an ASSERT can't leave its scale to the next one.
        zem::uiScale = 1.0;
        ControlTest::TearDown();
    }
    // Gives every attribute these tests rely on a value, so that a missing one never falls back to
    // its default unnoticed. Entries in extra replace the ones of the same name. The "crop" value
    // has to be "0", since an empty text would already turn cropping on.
    CPicture* picture(CView* parent, const char* w, const char* h, const Attrs& extra = {})
    {
        Attrs all = {{"placement", "left"},     {"width", w},           {"height", h},        {"image-set", "/is"},
                     {"color", "Tint"},          {"pic-alignment-h", ""}, {"pic-alignment-v", ""}, {"crop", "0"},
                     {"is-tiling-x", "false"},   {"is-tiling-y", "false"}};
        all = zemtest::withOverrides(all, extra);
        return view<CPicture>(parent, "pic", all, "ui:picture");
    }
    // Renders the root's first sector over a black bitmap; the tint's
    // level where the view drew, 0 elsewhere.
    static std::vector<std::string> render(CView* root, zem::CView* v, int w, int h)
    {
        // The sector map is sized before the drawing because renderSector is asked for sector 0 of
        // it.
        EXPECT_EQ(zemtest::takeChain(root->getSectorMap()->resize(root, 128, 128)), "");
        zem::CLinearBitmap target;
        EXPECT_EQ(zemtest::takeChain(target.resize(128, 128)), "");
        // The bitmap is cleared by hand, so a pixel the view leaves alone reads as 0 and comes out
        // as a dot.
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                for (int k = 0; k < 4; ++k)
                    target.pixelAt(x, y)[k] = 0;
        // A view that says it isn't drawable is skipped and yields rows of dots only. A picture
        // with an empty slot therefore passes whether it refuses to draw or draws nothing.
        if (v->isDrawable())
            v->renderSector(&target, 0, zem::CIntRect{0, 0, 128, 128});
        // The rows are read from the view's own corner, so the expected pictures don't depend on
        // where the layout placed the view.
        const int vx = int(v->getTotalRect().x), vy = int(v->getTotalRect().y);
        std::vector<std::string> rows;
        for (int y = 0; y < h; ++y) {
            std::string row;
            // Only the exact tint level counts as drawn. A pixel blended partly with the black
            // would read as a dot, which suits the solid test images but not a gradient.
            for (int x = 0; x < w; ++x)
                row += target.pixelAt(vx + x, vy + y)[0] == kTint ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }
};

// The second argument is the word that means the far edge and gives 1, "center" gives 0 on either
// axis, and all else gives -1. So "right" is 1 for the horizontal axis but -1 for the vertical
// one, where the far word is "bottom".
TEST(PictureAlignment, WordsAreExactAndCaseSensitive)
{
    struct Case {
        const char* text;
        int32_t h;
        int32_t v;
    } cases[] = {
        {"center", 0, 0}, {"right", 1, -1}, {"bottom", -1, 1}, {"left", -1, -1}, {"top", -1, -1},
        {"", -1, -1},     {"Right", -1, -1}, {"Center", -1, -1}, {"middle", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CPicture::alignmentOf(zem::CString(c.text), "right"), c.h) << c.text;
        EXPECT_EQ(CPicture::alignmentOf(zem::CString(c.text), "bottom"), c.v) << c.text;
    }
}

// The position is slot start plus free space, halved when centred. With the 10 x 4 image, a width
// of 125 cropped by L100 leaves 25 pixels, 15 of them free, so the image starts at 100 + 7.5. A
// negative inset widens the slot: 12 with L-13 is again 25 pixels, now from -13. Right and bottom
// in a 30 x 10 view give 30 - 10 = 20 and 10 - 4 = 6. "Right" is not a known word and stays at 0.
TEST_F(PictureTest, TheImageIsAlignedInsideItsSlotRoundedAwayFromZero)
{
    struct Case {
        const char* width;
        const char* crop;
        const char* alignH;
        const char* alignV;
        int x;  // relative to the view
        int y;
    } cases[] = {
        // A 25-pixel slot at x = 100: 107.5 becomes 108.
        {"125", "L100", "center", "", 108, 0},
        // A 25-pixel slot at x = -13: -5.5 becomes -6.
        {"12", "L-13", "center", "", -6, 0},
        {"30", "0", "right", "bottom", 20, 6},
        {"30", "0", "Right", "center", 0, 3},
        // Larger than its slot and right-aligned: left of the slot.
        {"6", "0", "right", "top", -4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " " + c.crop + " " + c.alignH + " " + c.alignV);
        CView* root = openRoot();
        CPicture* p = picture(root, c.width, "10",
                              {{"crop", c.crop}, {"pic-alignment-h", c.alignH}, {"pic-alignment-v", c.alignV}});
        ASSERT_EQ(finish(root), "");
        // The image position is absolute, so the view's corner is taken off before comparing with
        // the table.
        EXPECT_EQ(p->getImagePos().x - int(p->getTotalRect().x), c.x);
        EXPECT_EQ(p->getImagePos().y - int(p->getTotalRect().y), c.y);
        root->release();
    }
}

TEST_F(PictureTest, CropTurnsOnForAnyTextButZeroAndIsScaled)
{
    struct Case {
        const char* crop;
        double scale;
        bool cropped;
        double left, top, right, bottom;
    } cases[] = {
        {"0", 1.0, false, 0, 0, 0, 0},     {"", 1.0, true, 0, 0, 0, 0},      {"0.0", 1.0, true, 0, 0, 0, 0},
        {"TB2", 1.0, true, 0, 2, 0, 2},    {"TB2", 1.25, true, 0, 2.5, 0, 2.5}, {"L3 R1.5", 1.25, true, 3.75, 0, 1.875, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.crop + "' at " + std::to_string(c.scale));
        // The scale is set before the tree is opened, so that the attributes are read and laid out
        // under it.
        zem::uiScale = c.scale;
        CView* root = openRoot();
        CPicture* p = picture(root, "30", "10", {{"crop", c.crop}});
        ASSERT_EQ(finish(root), "");
        EXPECT_EQ(p->getIsCropped(), c.cropped);
        EXPECT_DOUBLE_EQ(p->getCropLeft(), c.left);
        EXPECT_DOUBLE_EQ(p->getCropTop(), c.top);
        EXPECT_DOUBLE_EQ(p->getCropRight(), c.right);
        EXPECT_DOUBLE_EQ(p->getCropBottom(), c.bottom);
        // An uncropped picture draws into the slot of the whole view. Once cropping is on, it has
        // a slot of its own, even when all four insets are zero.
        EXPECT_EQ(p->getDrawSlot() == p->totalSlotIndex, !c.cropped);
        if (c.cropped) {
            // The extra slot asks for the view's rectangle moved in by the left and top insets and
            // made smaller by both insets of each axis.
            const zem::LayoutRect& r = p->areaSlots[p->getDrawSlot()]->requested;
            EXPECT_DOUBLE_EQ(r.x - p->getTotalRect().x, c.left);
            EXPECT_DOUBLE_EQ(r.y - p->getTotalRect().y, c.top);
            EXPECT_DOUBLE_EQ(r.width, p->getTotalRect().width - c.left - c.right);
            EXPECT_DOUBLE_EQ(r.height, p->getTotalRect().height - c.top - c.bottom);
        }
        root->release();
    }
}

// The attributes are passed straight to view() because picture() would fill in the ones this test
// leaves out. A missing "crop" leaves cropping off, unlike an empty one, which turns it on.
TEST_F(PictureTest, MissingAttributesAreLoggedAndTakeTheirDefaults)
{
    CView* root = openRoot();
    auto* p = view<CPicture>(root, "pic", {{"placement", "left"}, {"width", "30"}, {"height", "10"},
                                            {"image-set", "/is"}}, "ui:picture");
    ASSERT_NE(p, nullptr);
    // A log line ends in the full name of the view that lacked the attribute, so the counts below
    // concern this picture alone.
    const std::string ctx = " // " + zemtest::str(p->getFullName());
    EXPECT_EQ(log.count("attr not found: pic-alignment-h (string)" + ctx), 1);
    EXPECT_EQ(log.count("attr not found: pic-alignment-v (string)" + ctx), 1);
    EXPECT_EQ(log.count("attr not found: is-tiling-x (bool)" + ctx), 1);
    EXPECT_EQ(log.count("attr not found: is-tiling-y (bool)" + ctx), 1);
    EXPECT_EQ(p->getAlignH(), -1);
    EXPECT_FALSE(p->getIsCropped());
    EXPECT_FALSE(p->getIsTilingX());
    ASSERT_EQ(finish(root), "");
}

// The compact size is the image size divided by the UI scale: 40 x 20 at 1.25 gives 32 x 16. The
// layout multiplies it by the scale again, 32 * 1.25 = 40, so the image is shown at its own pixel
// size.
TEST_F(PictureTest, TheCompactSizeIsTheImagesInLayoutUnits)
{
    struct Case {
        const char* range;
        double scale;
        double width, height;
    } cases[] = {
        {"Wide", 1.25, 32, 16},
        {"Wide", 1.0, 40, 20},
        {"", 1.0, 10, 4},
        {"Nothing", 1.0, 10, 4},  // a range the set lacks counts from image 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.range) + " at " + std::to_string(c.scale));
        zem::uiScale = c.scale;
        CView* root = openRoot();
        CPicture* p = picture(root, "compact", "compact", {{"image-set-range", c.range}, {"crop", "TB2"}});
        ASSERT_EQ(finish(root), "");
        // The fallback of -1 can't be a real size, so a compact attribute that was never written
        // fails here.
        EXPECT_DOUBLE_EQ(p->getDoubleAttr("compact-width", -1), c.width);
        EXPECT_DOUBLE_EQ(p->getDoubleAttr("compact-height", -1), c.height);
        // The crop insets play no part; the layout gives the view the size.
        EXPECT_DOUBLE_EQ(p->getTotalRect().width, c.width * c.scale);
        root->release();
    }
    zem::uiScale = 1.0;
    CView* root = openRoot();
    // Without an image set the compact size is still written, as zero.
    CPicture* bare = picture(root, "compact", "compact", {{"image-set", ""}});
    ASSERT_EQ(finish(root), "");
    EXPECT_DOUBLE_EQ(bare->getDoubleAttr("compact-width", -1), 0);
    EXPECT_DOUBLE_EQ(bare->getDoubleAttr("compact-height", -1), 0);
}

// "Small" is 3 x 2 in a 10 x 4 view. Right-aligned it starts at column 7, and its copies at 4, 1
// and -2, the last one cut off at the slot's edge. Bottom-aligned it starts at row 2, with a copy
// at row 0. "L2 T1" leaves columns 2 to 9 and rows 1 to 3, and with no tiling in y the last of
// those rows stays empty. "L8 R8" takes 16 from a width of 10.
TEST_F(PictureTest, PaintsAlignedTiledAndClippedToItsSlot)
{
    struct Case {
        const char* name;
        Attrs attrs;
        std::vector<std::string> rows;
    } cases[] = {
        {"right, untiled", {{"image-set-range", "Small"}, {"pic-alignment-h", "right"}},
         {".......###", ".......###", "..........", ".........."}},
        // Copies also go left of the aligned one until the slot is covered.
        {"right, tiled in x", {{"image-set-range", "Small"}, {"pic-alignment-h", "right"}, {"is-tiling-x", "true"}},
         {"##########", "##########", "..........", ".........."}},
        {"bottom, tiled in both",
         {{"image-set-range", "Small"}, {"pic-alignment-v", "bottom"}, {"is-tiling-x", "true"},
          {"is-tiling-y", "true"}},
         {"##########", "##########", "##########", "##########"}},
        {"cropped", {{"image-set-range", "Small"}, {"crop", "L2 T1"}, {"is-tiling-x", "true"}},
         {"..........", "..########", "..########", ".........."}},
        // Insets larger than the view: an empty slot, nothing drawn.
        {"over-cropped", {{"image-set-range", "Small"}, {"crop", "L8 R8"}, {"is-tiling-x", "true"}},
         {"..........", "..........", "..........", ".........."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The root is as large as the bitmap, so the whole view lies inside the one sector that
        // render() draws.
        CView* root = openRoot({{"width", "128"}, {"height", "128"}});
        CPicture* p = picture(root, "10", "4", c.attrs);
        ASSERT_EQ(finish(root), "");
        EXPECT_EQ(render(root, p, 10, 4), c.rows);
        root->release();
    }
}

// The full alpha sits at row n = (h + 1) / 2 in whole numbers, so at row 3 for a height of 5 and
// row 5 for 9. Row i up to n holds 255 * i / n rounded down, and a later row takes the value of
// row 2n - i. For height 9, row 8 mirrors row 2: 255 * 2 / 5 = 102.
TEST(GradientRows, AlphaRisesToTheMiddleRowAndFallsBack)
{
    struct Case {
        int32_t h;
        std::vector<int> alphas;
    } cases[] = {
        {1, {0}},
        {2, {0, 255}},
        {3, {0, 127, 255}},
        {4, {0, 127, 255, 127}},
        {5, {0, 85, 170, 255, 170}},
        {8, {0, 63, 127, 191, 255, 191, 127, 63}},
        {9, {0, 51, 102, 153, 204, 255, 204, 153, 102}},
    };
    for (const Case& c : cases) {
        // The buffer starts out as 77, a value in none of the expected lists, so a row that
        // rowAlphas leaves unwritten shows up. With zeros, a skipped first row would look right.
        std::vector<uint8_t> rows(size_t(c.h), 77);
        CGradient::rowAlphas(c.h, rows.data());
        EXPECT_EQ(std::vector<int>(rows.begin(), rows.end()), c.alphas) << c.h;
    }
    std::vector<uint8_t> tall(512);
    CGradient::rowAlphas(512, tall.data());
    EXPECT_EQ(tall[0], 0);
    EXPECT_EQ(tall[256], 255);
    EXPECT_EQ(tall[511], 0);  // (1 * step) >> 24 for n = 256
}

// Halves round up, and the result stays within 0 and 512. The bound has to apply before the
// conversion to an integer, because converting infinity, NaN or 1e300 to int32_t is undefined in
// C++. NaN counts as 0.
TEST(GradientRows, TheBuiltHeightIsRoundedAndBounded)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double height;
        int32_t built;
    } cases[] = {{100.4, 100}, {100.5, 101}, {1.0, 1},   {0.4, 0},   {700.0, 512}, {512.0, 512},
                 {-5.0, 0},    {nan, 0},     {inf, 512}, {-inf, 0},  {1e300, 512}};
    for (const Case& c : cases)
        EXPECT_EQ(CGradient::builtHeightFor(c.height), c.built) << c.height;
}

class GradientTest : public PictureTest {
protected:
    // The view is 40 wide while the strip is 32, so only tiling in x can fill it. The "image-set"
    // is given on purpose, to show that the gradient doesn't use it.
    CGradient* gradient(CView* parent, const char* h)
    {
        return view<CGradient>(parent, "gradient",
                               {{"placement", "left"}, {"width", "40"}, {"height", h}, {"color", "Tint"},
                                {"image-set", "/is"}, {"pic-alignment-h", "left"}, {"pic-alignment-v", "top"},
                                {"crop", "0"}, {"is-tiling-x", "true"}, {"is-tiling-y", "true"}},
                               "ui:overlay-gradient");
    }
};

TEST_F(GradientTest, BuildsAStripAsTallAsTheViewAndKeepsItsOwnSet)
{
    CView* root = openRoot({{"width", "128"}, {"height", "128"}});
    CGradient* g = gradient(root, "9");
    ASSERT_EQ(finish(root), "");
    ASSERT_NE(g->getGradientImageSet(), nullptr);
    EXPECT_EQ(g->imageSet, g->getGradientImageSet()) << "\"image-set\" has no effect";
    EXPECT_EQ(g->getGradientImageSet()->getImageCount(), 1);
    EXPECT_EQ(g->getBuiltHeight(), 9);
    EXPECT_EQ(g->getGradientLayer()->width, 32);
    EXPECT_EQ(g->getGradientLayer()->height, 9);
    EXPECT_EQ(g->getGradientLayer()->bytesPerPixel, 2);
    EXPECT_EQ(g->getGradientLayer()->colorSlot, 0);
    // Setting the attribute again after the layout must not swap the shared set in either, or the
    // gradient would paint an ordinary image.
    ASSERT_EQ(set(g, "image-set", "/is"), "");
    EXPECT_EQ(g->imageSet, g->getGradientImageSet());

    // Painted over black in the tint: transparent at the top, the full tint
    // at the middle row, in between elsewhere, across the whole width.
    ASSERT_EQ(zemtest::takeChain(root->getSectorMap()->resize(root, 128, 128)), "");
    zem::CLinearBitmap target;
    ASSERT_EQ(zemtest::takeChain(target.resize(128, 128)), "");
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            for (int k = 0; k < 4; ++k)
                target.pixelAt(x, y)[k] = 0;
    ASSERT_TRUE(g->isDrawable());
    g->renderSector(&target, 0, zem::CIntRect{0, 0, 128, 128});
    const int gx = int(g->getTotalRect().x), gy = int(g->getTotalRect().y);
    // Columns 31 and 32 lie on both sides of the seam between two copies of the strip, and 0 and
    // 39 are the view's outer columns.
    for (int x : {0, 31, 32, 39}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(target.pixelAt(gx + x, gy + 0)[0], 0);
        EXPECT_EQ(target.pixelAt(gx + x, gy + 5)[0], kTint);
        // For nine rows the alpha is 102 at row 2 and 153 at row 7, about 0.4 and 0.6 of the tint.
        // The bounds leave room for rounding in the blend, and row 7 has to come out brighter than
        // row 2.
        const int mid = target.pixelAt(gx + x, gy + 2)[0];
        EXPECT_GT(mid, 60);
        EXPECT_LT(mid, 100);
        EXPECT_GT(target.pixelAt(gx + x, gy + 7)[0], mid);
    }
}

// The new height is compared with the height last built, not with the last one laid out. After 100
// is built, 101 and then 99 are each one pixel away and keep the strip, although they differ from
// each other by two; 102 rebuilds it. After 700 the built height is the bound of 512, so 511 is
// again one pixel away.
TEST_F(GradientTest, RebuildsOnlyWhenTheHeightMovesByTwoPixels)
{
    CView* root = openRoot({{"height", "800"}});
    CGradient* g = gradient(root, "1");
    ASSERT_EQ(finish(root), "");
    // builtHeightFor(1.0) is 1, but that is only one pixel from the initial 0 and so falls under
    // the rebuild rule.
    EXPECT_EQ(g->getBuiltHeight(), 0) << "one pixel: nothing built";
    EXPECT_EQ(g->getGradientLayer()->height, 0);
    struct Step {
        const char* height;
        int32_t built;
    } steps[] = {{"100", 100}, {"101", 100}, {"99", 100}, {"102", 102}, {"700", 512},
                 {"511", 512}, {"100.5", 101}, {"0", 0}, {"3", 3}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.height);
        ASSERT_EQ(set(g, "height", s.height), "");
        // The strip follows the laid-out height, so the layout has to run before the built height
        // is checked.
        ASSERT_EQ(relayout(root), "");
        EXPECT_EQ(g->getBuiltHeight(), s.built);
        EXPECT_EQ(g->getGradientLayer()->height, s.built);
    }
}

TEST_F(GradientTest, InitAgainReplacesTheSet)
{
    CView* root = openRoot();
    CGradient* g = gradient(root, "50");
    ASSERT_EQ(finish(root), "");
    EXPECT_EQ(g->getBuiltHeight(), 50);
    // A second init starts with an empty layer, and the built height has to go back to 0 with it.
    // If it stayed at 50, the next layout at that height would see no change and leave the strip
    // empty. The view's image set pointer must move to the new set as well.
    ASSERT_EQ(zemtest::takeChain(g->init()), "");
    EXPECT_EQ(g->getBuiltHeight(), 0);
    EXPECT_EQ(g->imageSet, g->getGradientImageSet());
    EXPECT_EQ(g->getGradientLayer()->height, 0);
}

}  // namespace
