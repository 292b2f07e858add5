// The editor's graphics as the build compiles and embeds them: every
// resource loads by its embedded name at each interface scale, with the
// names, counts, metrics and looks the rest of the editor relies on.

#include "Core/CErrorList.h"
#include "Core/CObject.h"
#include "Core/CResource.h"
#include "FileTestFolder.h"
#include "UI/Resources/CBrush.h"
#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CColor.h"
#include "UI/Resources/CFont.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CImageSet.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CPalette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

// Kept in rising order: the font test expects each scale to give a wider "M" than the one before.
const double kScales[] = {0.8, 1.0, 1.25};
const char* const kPalettes[] = {"Default", "Military", "Red", "Blue", "Green"};

// The interface scale for one test.
class ScaleScope {
public:
    // The scale is a global, so it is set before a resource is loaded and put back by the
    // destructor, which also runs when an ASSERT leaves the test early. Declared before the sets
    // in a loop, it outlives them.
    explicit ScaleScope(double scale) : kept(uiScale) { uiScale = scale; }
    ~ScaleScope() { uiScale = kept; }

private:
    double kept;
};

// The embedded blocks, entered once for the whole run.
class ResourceEnvironment : public ::testing::Environment {
public:
    // The test framework runs this before the first test and owns the object, so nothing here
    // deletes it. Without the map, no embedded name would be found.
    void SetUp() override { initResourceMap(); }
};
::testing::Environment* const resourceEnvironment = ::testing::AddGlobalTestEnvironment(new ResourceEnvironment);

// Loads the set by its embedded name; the load must succeed.
template <class T>
std::unique_ptr<T> load(const std::string& name)
{
    std::unique_ptr<T> set(new T());
    // Asked separately so that a name missing from the build can be told from a resource that
    // fails to read. Neither check stops the function: the caller gets an object, perhaps an
    // unfilled one, and not null.
    EXPECT_NE(findResource(CString(name.c_str())), nullptr) << name;
    EXPECT_EQ(takeChain(set->load(CString(name.c_str()))), "") << name;
    return set;
}

bool insideResource(const std::string& name, const void* p)
{
    const CResource* r = findResource(CString(name.c_str()));
    const uint8_t* b = static_cast<const uint8_t*>(p);
    // The end is exclusive, and an unknown name gives false. The tests use this to show that a
    // loaded object points into the embedded bytes instead of holding a copy.
    return r && b >= r->data && b < r->data + r->size;
}

// The palette's colour names as the views build them: each base name with
// the state variants of its group.
std::set<std::string> expectedPlainNames()
{
    // Each entry pairs base names with the state suffixes that all of them have. A new colour
    // belongs in the group with its exact states, and the total checked in the palette test
    // changes with it.
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> groups = {
        {{"Action", "ActionAlt", "ActionAltText", "ActionError", "ActionErrorText", "ActionText", "Background", "Badge",
          "BadgeText",
          "BackgroundText", "Border", "ButtonAB", "ButtonABText", "ButtonABTextInactive", "Bypass", "CSPointOff",
          "CSPointUnderlay", "CSReadouts", "CSReadoutsGrey", "CSReadoutsGreyText", "CSReadoutsText", "CSSegment",
          "CSSegmentUnderlay", "CSSelectBG", "CSSelectLine", "CSSliderBar", "CSSliderBarPit", "CSSliderBarUnderlay",
          "Custom10", "Custom11", "Custom12", "Custom13", "Default", "Disabled", "DisabledText", "GraphLines",
          "GraphSummaryAltLines", "GraphSummaryLines", "GraphWeightedLines", "HIDIcon", "HIDIcon[2]",
          "HoveredParagraph", "Indicator", "Knob", "KnobCaption", "KnobIndicator", "KnobLabels", "KnobLabelsText",
          "KnobText", "LevelMeter", "LevelMeterBGLines", "LevelMeterGraph", "LevelMeterGraph2", "LevelMeterPeak",
          "LevelMeterPeakRed", "LevelMeterThreshold", "LevelMeterWaveform", "LevelMeterWaveform2", "Line", "Panel",
          "PanelGradient", "PanelText", "PanelTexture", "ScrollerBarNeutralBG", "ScrollerButton", "Selection",
          "SelectionText", "SpectrumGroup", "SpectrumMain", "WindowBlocker", "WindowTitle", "WindowTitleText"},
         {"Hover"}},
        {{"AlarmText", "BypassText", "ButtonUnderlayText", "Checkbox", "CheckboxTick"}, {"Hover", "Active", "ActiveHover"}},
        {{"ButtonText"}, {"Hover", "Active", "ActiveHover", "Error", "ErrorHover"}},
        {{"Button"}, {"Hover", "Active", "ActiveHover", "ActiveHoverHover", "Error", "ErrorHover"}},
        {{"ButtonUnderlay"}, {"Hover", "Active", "ActiveHover", "ActiveHoverHover"}},
        {{"ComplexButton", "ComplexButtonText"},
         {"Hover", "Active", "ActiveHover", "ActiveError", "ActiveErrorHover", "Error", "ErrorHover"}},
        {{"ScrollerBar", "ScrollerBarEdge", "ScrollerBarNeutral", "ScrollerBarNeutralEdge"},
         {"Hover", "Hilite", "HiliteHover"}},
        {{"ButtonABIndicator"}, {"Hover", "HoverHover"}},
    };
    std::set<std::string> names;
    // The bare name counts as well as its states: "Knob" with {"Hover"} gives "Knob" and
    // "Knob_Hover".
    auto add = [&](const std::string& base, const std::vector<std::string>& states) {
        names.insert(base);
        for (const std::string& s : states)
            names.insert(base + "_" + s);
    };
    for (const auto& group : groups)
        for (const std::string& base : group.first)
            add(base, group.second);
    // Five schemes, four parts and four names each make 80, from "PalIconBlue" to
    // "PalIconRedText_ActiveHover".
    for (const char* scheme : {"Blue", "Default", "Green", "Military", "Red"})
        for (const char* part : {"", "Inner", "Outer", "Text"})
            add(std::string("PalIcon") + scheme + part, {"Hover", "Active", "ActiveHover"});
    // Nine numbers, two parts and six names each make 108. Custom10 to Custom13 stand in the first
    // group instead, as they have only the hover state.
    for (int i = 1; i <= 9; ++i)
        for (const char* part : {"", "Text"})
            add("Custom" + std::to_string(i) + part, {"Hover", "Active", "ActiveHover", "Error", "ErrorHover"});
    return names;
}

// Name and number of steps. The steps are colours of their own, named "Alarm|0" to "Alarm|31";
// together these sequences have 6 x 32 + 2 x 64 = 320.
const std::map<std::string, int> kSequences = {
    {"Alarm", 32},         {"Alarm_Active", 32},           {"Alarm_ActiveHover", 32},
    {"Alarm_Hover", 32},   {"Bypass_Active", 32},          {"Bypass_ActiveHover", 32},
    {"LevelMeterZoneGradient", 64}, {"LevelMeterZoneGradient_Hover", 64},
};

}  // namespace

TEST(EmbeddedGraphics, PalettesHoldEveryNameAndSequence)
{
    const std::set<std::string> plain = expectedPlainNames();
    // Checks the list itself first, so that a slip in the groups shows up here and not as a long
    // difference between name sets.
    ASSERT_EQ(plain.size(), 405u);
    for (double scale : kScales) {
        ScaleScope scope(scale);
        for (const char* name : kPalettes) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(scale));
            const std::string resource = std::string("../../../Gfx/Palettes/") + name + ".pal";
            // A missing name counts as size 0, so the check fails instead of following a null
            // pointer.
            ASSERT_EQ(findResource(CString(resource.c_str())) ? findResource(CString(resource.c_str()))->size : 0,
                      579350);
            std::unique_ptr<CPalette> palette = load<CPalette>(resource);
            // 405 plain names and 320 sequence steps.
            ASSERT_EQ(palette->colors.getCount(), 725);
            std::set<std::string> names;
            int opaque = 0;
            for (const auto& e : palette->colors) {
                const std::string key = str(e.key());
                names.insert(key);
                const double opacity = e.value()->opacity;
                // The comparison is exact, so an opacity that had passed through a float, such as
                // 0.7, would fail. The 26 colours that aren't opaque must have one of the six
                // listed values.
                if (opacity == 1.0)
                    ++opaque;
                else
                    EXPECT_TRUE(opacity == 0.0 || opacity == 0.25 || opacity == 0.5 || opacity == 0.7 ||
                                opacity == 0.75 || opacity == 0.8)
                        << key << " " << opacity;
            }
            EXPECT_EQ(opaque, 699);
            // Comparing whole sets catches a surplus name as well as a missing one, which the
            // count of 725 alone would not.
            std::set<std::string> expected = plain;
            for (const auto& s : kSequences)
                for (int k = 0; k < s.second; ++k)
                    expected.insert(s.first + "|" + std::to_string(k));
            EXPECT_EQ(names, expected);

            // Copied into an ordered map so that the comparison doesn't depend on the order in
            // which the palette holds its sequences.
            std::map<std::string, int> sequences;
            for (const auto& e : palette->sequences)
                sequences[str(e.key())] = e.value();
            EXPECT_EQ(sequences, kSequences);
            // The fallback is the palette's own "Default", and sequence
            // positions reach their steps.
            EXPECT_EQ(0, memcmp(palette->getFallback(), palette->colors.find(CString("Default")).value(),
                                sizeof(CColor)));
            // Position 1.0 must land on the last of 32 steps, number 31, and not one past it.
            // Pointers are compared, so the palette has to hand out its own colour; the fallback
            // above is compared by content.
            EXPECT_EQ(palette->findColor("Alarm", 1.0), palette->colors.find(CString("Alarm|31")).value());
        }
    }
}

// Colours are ramps from black to their base colour, and the schemes differ.
TEST(EmbeddedGraphics, PaletteColoursAreRampsAndSchemesDiffer)
{
    std::unique_ptr<CPalette> base = load<CPalette>("../../../Gfx/Palettes/Default.pal");
    for (const auto& e : base->colors) {
        const CColor& c = *e.value();
        SCOPED_TRACE(str(e.key()));
        const int top = c.red[255] + c.green[255] + c.blue[255];
        // For whole numbers, "greater than the sum less one" means "at least the sum", so a colour
        // that is black throughout its ramp passes.
        EXPECT_GT(top, c.red[0] + c.green[0] + c.blue[0] - 1);
        // The ramp is sampled at its start, middle and end, and by the sum of the channels, so a
        // single channel may fall as long as the others make up for it.
        EXPECT_GE(c.red[128] + c.green[128] + c.blue[128], c.red[0] + c.green[0] + c.blue[0]);
        EXPECT_LE(c.red[128] + c.green[128] + c.blue[128], top);
    }
    // Text stands out from the panel it is drawn on.
    auto luma = [](const CColor* c) { return 0.3 * c->red[255] + 0.59 * c->green[255] + 0.11 * c->blue[255]; };
    for (const char* name : kPalettes) {
        SCOPED_TRACE(name);
        std::unique_ptr<CPalette> p = load<CPalette>(std::string("../../../Gfx/Palettes/") + name + ".pal");
        // The weights add up to 1, so the differences are on the scale 0 to 255. Panel text must
        // be lighter than its panel.
        EXPECT_GT(luma(p->findColor("PanelText", 0.0)) - luma(p->findColor("Panel", 0.0)), 120.0);
        // On a lit button the order is reversed: the face is light and the label dark.
        EXPECT_GT(luma(p->findColor("Button_Active", 0.0)) - luma(p->findColor("ButtonText_Active", 0.0)), 80.0);
        // Default is the palette compared with, so it would equal itself.
        if (std::string(name) != "Default") {
            EXPECT_NE(0, memcmp(p->findColor("Panel", 0.0), base->findColor("Panel", 0.0), sizeof(CColor)));
        }
    }
}

// Labels on lit buttons and the digits under the knobs keep a WCAG contrast
// of at least 4.5:1 with what they are drawn on, in every palette: a text at
// its full shade on a button's face at the shade the button frames fill it
// with (button.xml) or on the plain panel.
TEST(EmbeddedGraphics, LitLabelsAndDigitsContrastInEveryPalette)
{
    const int kButtonFace = 214, kFull = 255;
    auto luminance = [](const CColor* c, int shade) {
        // Undoes the sRGB curve, since contrast is defined on linear light: near black it is a
        // straight line, above that a power. The result runs from 0 to 1.
        auto linear = [](int v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c->red[shade]) + 0.7152 * linear(c->green[shade]) + 0.0722 * linear(c->blue[shade]);
    };
    const struct {
        const char* text;
        const char* ground;
        int groundShade;
    } pairs[] = {
        {"ButtonText_Active", "Button_Active", kButtonFace},
        {"ButtonText_Active", "Button_ActiveHover", kButtonFace},
        {"ButtonText", "Button", kButtonFace},
        {"KnobText", "Panel", kFull},
        {"PanelText", "Panel", kFull},
    };
    for (const char* name : kPalettes) {
        std::unique_ptr<CPalette> p = load<CPalette>(std::string("../../../Gfx/Palettes/") + name + ".pal");
        for (const auto& pair : pairs) {
            SCOPED_TRACE(std::string(name) + ": " + pair.text + " on " + pair.ground);
            const double a = luminance(p->findColor(pair.text, 0.0), kFull);
            const double b = luminance(p->findColor(pair.ground, 0.0), pair.groundShade);
            // The lighter one goes on top, so the order of text and ground doesn't matter. White
            // on black gives 1.05 / 0.05 = 21; a ground of luminance 0.1 needs a text of at least
            // 0.625.
            EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 4.5);
        }
    }
}

TEST(EmbeddedGraphics, BrushesAtEveryScale)
{
    // Widths before scaling. The brush keeps this number at each scale, and only its mask size and
    // centre follow the scale.
    const double widths[] = {0.0, 1.48, 2.96};
    for (double scale : kScales) {
        ScaleScope scope(scale);
        SCOPED_TRACE(scale);
        std::unique_ptr<CBrushSet> set = load<CBrushSet>("../../../Gfx/Brushes/brushes.bs");
        ASSERT_EQ(set->brushes.getCount(), 3);
        for (int i = 0; i < 3; ++i) {
            const CBrush& brush = *set->brushes[i];
            EXPECT_EQ(brush.width, widths[i]);
            EXPECT_EQ(brush.subPixelBits, 4);
            // The scaled width plus two pixels, rounded up: 2.96 at 1.25 gives ceil(5.7) = 6 with
            // the centre at 2.35, and the width 0 still gives a mask of 2.
            EXPECT_EQ(brush.size, int32_t(std::ceil(widths[i] * scale + 2.0)));
            EXPECT_DOUBLE_EQ(brush.centre, widths[i] * scale / 2.0 + 0.5);
            EXPECT_TRUE(insideResource("../../../Gfx/Brushes/brushes.bs", brush.resourceMasks));
        }
        // Of 0, 1.48 and 2.96, the second is nearest to 1.0, at a distance of 0.48.
        EXPECT_EQ(set->findNearest(1.0), set->brushes[1]);
        // The wide brush covers its centre fully at the offset (0, 0).
        const CBrush& wide = *set->brushes[2];
        // The mask for the offset (0, 0) comes first in the block, so no offset is added. At scale
        // 1.25 the centre 2.35 falls in cell 2, which is byte 2 * 6 + 2 = 14.
        const int c = int(wide.centre);
        EXPECT_GT(wide.getMasks()[c * wide.size + c], 200);
    }
}

TEST(EmbeddedGraphics, FontsHoldTheirCharactersAndMetrics)
{
    // These metrics are the same at each scale, unlike the glyph layers; the checks below multiply
    // them by the scale before comparing.
    const struct {
        const char* file;
        int ascent, descent, gap;
    } fonts[] = {
        {"base", 14, 3, 3},     {"base_b", 14, 3, 3},     {"micro", 14, 3, 2},  {"micro_b", 14, 3, 2},
        {"micro-sm", 11, 3, 2}, {"micro-sm_b", 11, 3, 2}, {"small", 10, 3, 3},  {"small_b", 10, 3, 3},
        {"title", 16, 5, 4},    {"title_b", 17, 5, 5},
    };
    // A font seen for the first time reads as 0, which any real advance exceeds. The map lives
    // outside the scale loop so that each scale is compared with the previous one.
    std::map<std::string, double> lastAdvance;  // of "M", per font: rendered anew at each scale
    for (double scale : kScales) {
        ScaleScope scope(scale);
        for (const auto& f : fonts) {
            SCOPED_TRACE(std::string(f.file) + " at " + std::to_string(scale));
            const std::string name = std::string("../../../Gfx/Fonts/") + f.file + ".fnt";
            std::unique_ptr<CFont> font = load<CFont>(name);
            EXPECT_EQ(font->ascent, f.ascent);
            EXPECT_EQ(font->descent, f.descent);
            EXPECT_EQ(font->superscriptGap, f.gap);
            EXPECT_EQ(font->ranges.getCount(), 0);
            // The list reaches to the highest code, 966, plus one. Most places are empty, so
            // glyphs are counted separately.
            ASSERT_EQ(font->getImageCount(), 967);
            int glyphs = 0;
            for (int code = 0; code < font->getImageCount(); ++code) {
                const CImage* glyph = font->getImage(code);
                if (!glyph)
                    continue;
                ++glyphs;
                ASSERT_EQ(glyph->layers.getCount(), 1) << code;
                const CImageLayer& layer = *glyph->layers[0];
                EXPECT_EQ(layer.bytesPerPixel, 1) << code;
                EXPECT_EQ(layer.colorSlot, 0) << code;
                // Advances are whole pixels at each scale.
                EXPECT_EQ(layer.advance, std::floor(layer.advance)) << code;
                EXPECT_GT(layer.advance, 0.0) << code;
                // The space, code 32, may have no height.
                if (code > 32) {
                    EXPECT_GT(layer.height, 0) << code;
                }
                // Glyphs stay within the line: nothing above ascent + a pixel
                // of accent room, nothing below the descent.
                EXPECT_GE(layer.y0, -int(std::lround(f.ascent * scale)) - 2) << code;
                // y0 is measured from the baseline and is negative above it. For "base" at 1.25,
                // ascent 14 becomes 18 and descent 3 becomes 4, so a glyph may start at -20 at the
                // highest and end at 5 at the lowest.
                EXPECT_LE(layer.y0 + layer.height, int(std::lround(f.descent * scale)) + 1) << code;
                // A glyph without pixels may have no block, so there is no address to check.
                if (layer.getBlockSize() > 0) {
                    EXPECT_TRUE(insideResource(name, layer.getBlock())) << code;
                }
            }
            EXPECT_EQ(glyphs, 188);
            for (int code = 32; code <= 126; ++code)
                EXPECT_NE(font->getImage(code), nullptr) << code;
            // Two ways to have no image: 31 is an empty place within the list, and 967 is past its
            // end. Both must answer null, so callers can ask for any code from text.
            EXPECT_EQ(font->getImage(31), nullptr);
            EXPECT_EQ(font->getImage(967), nullptr);
            ASSERT_NE(font->getImage(966), nullptr);
            const double advance = font->getImage('M')->layers[0]->advance;
            EXPECT_GT(advance, lastAdvance[f.file]);
            lastAdvance[f.file] = advance;
            // A space moves the pen but covers no pixels, so one of its sides is 0.
            const CImageLayer& blank = *font->getImage(32)->layers[0];
            EXPECT_GT(blank.advance, 0.0);
            EXPECT_TRUE(blank.width == 0 || blank.height == 0);
        }
    }
}

namespace {

// The level a layer shows at its pixel (x, y): drawn with a grey ramp whose
// shade k is (k, k, k) onto black.
int levelAt(const CImageLayer& layer, int x, int y)
{
    // The grey ramp makes a shade readable from any colour byte. A pixel that is partly
    // transparent reads darker than its shade, because it is mixed with the black below.
    CColor ramp;
    for (int k = 0; k < 256; ++k)
        ramp.red[k] = ramp.green[k] = ramp.blue[k] = uint8_t(k);
    CLinearBitmap bitmap;
    // One pixel larger than the layer, so that even a layer without pixels gives a bitmap to draw
    // on and read from.
    EXPECT_EQ(takeChain(bitmap.resize(layer.width + 1, layer.height + 1)), "");
    CColor black;
    bitmap.fillRect(bitmap.bounds(), black, 0, 1.0);
    // Drawing at the negated offsets puts the layer's top-left pixel at (0, 0), so x and y count
    // from the layer's own corner. Each call draws the whole layer to read one pixel.
    bitmap.drawLayer(layer, -layer.x0, -layer.y0, bitmap.bounds(), ramp, 1.0);
    return bitmap.pixelAt(x, y)[0];
}

}  // namespace

TEST(EmbeddedGraphics, KnobFramesAndLabelBackdrop)
{
    for (double scale : kScales) {
        ScaleScope scope(scale);
        SCOPED_TRACE(scale);
        std::unique_ptr<CImageSet> set = load<CImageSet>("../../../Gfx/Imagesets/knob.is");
        // Frames 0 to 84 and the label backdrop at 100 make 86 images in 101 places; 85 to 99 are
        // empty.
        ASSERT_EQ(set->getImageCount(), 101);
        int images = 0;
        for (int i = 0; i < set->getImageCount(); ++i)
            images += set->getImage(i) != nullptr;
        EXPECT_EQ(images, 86);
        ASSERT_EQ(set->ranges.getCount(), 2);
        EXPECT_EQ(set->ranges.find(CString("")).value().first, 0);
        EXPECT_EQ(set->ranges.find(CString("")).value().last, 84);
        EXPECT_EQ(set->ranges.find(CString("LabelBG")).value().first, 100);
        EXPECT_EQ(set->ranges.find(CString("LabelBG")).value().last, 100);
        // Halves round away from zero: at 1.25, 70 x 74 becomes 88 x 93, and at 0.8 it becomes 56
        // x 59.
        const int w = int(std::lround(70 * scale)), h = int(std::lround(74 * scale));
        for (int i = 0; i <= 84; ++i) {
            const CImage& frame = *set->getImage(i);
            ASSERT_EQ(frame.layers.getCount(), 3) << i;
            for (int k = 0; k < 3; ++k) {
                const CImageLayer& layer = *frame.layers[k];
                // The position in the list is also the colour slot, so each of the three layers
                // can be tinted on its own.
                EXPECT_EQ(layer.colorSlot, k);
                EXPECT_EQ(layer.bytesPerPixel, 2);
                EXPECT_EQ(layer.nominalWidth, w);
                EXPECT_EQ(layer.nominalHeight, h);
                EXPECT_TRUE(insideResource("../../../Gfx/Imagesets/knob.is", layer.getBlock()));
            }
        }
        // The pointer turns: it is left of the centre at the start, above
        // it half way and right of it at the end; the value arc grows.
        auto pointerX = [&](int frame) {
            const CImageLayer& layer = *set->getImage(frame)->layers[1];
            // The average column weighted by brightness: level 50 in column 10 and level 150 in
            // column 14 give 13. Columns count from the layer's left edge, and a layer with no ink
            // gives -1 to avoid dividing by zero.
            double sum = 0, weight = 0;
            for (int y = 0; y < layer.height; ++y)
                for (int x = 0; x < layer.width; ++x) {
                    const int l = levelAt(layer, x, y);
                    sum += l * x;
                    weight += l;
                }
            return weight > 0 ? sum / weight : -1.0;
        };
        // Half of the 70-pixel frame. The distances asked for scale with it: at 1.25 the first
        // pointer must lie left of 43.75 - 5 = 38.75.
        const double centre = 35 * scale;
        EXPECT_LT(pointerX(0), centre - 4 * scale);
        EXPECT_NEAR(pointerX(42), centre, 2.0);
        EXPECT_GT(pointerX(84), centre + 4 * scale);
        // The layer keeps its full height although nothing is drawn: at scale 1, 74 rows give 2 +
        // 4 * 74 = 298 bytes.
        EXPECT_EQ(set->getImage(0)->layers[2]->getBlockSize(), 2 + 4 * h);  // no arc at 0: every row empty
        // A longer arc has more pixels to store, so the block's size stands in for the length of
        // the arc.
        EXPECT_GT(set->getImage(84)->layers[2]->getBlockSize(), set->getImage(42)->layers[2]->getBlockSize());
        ASSERT_EQ(set->getImage(100)->layers.getCount(), 1);
        EXPECT_EQ(set->getImage(100)->layers[0]->colorSlot, 0);
    }
}

TEST(EmbeddedGraphics, ButtonFramesIconsAndRanges)
{
    // These 18 single images and the four frames of eight make the 50 images and 22 ranges checked
    // below.
    const char* const singles[] = {"HR",    "DynListArrow", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
                                   "Check", "Cross",        "Plus",    "Minus",     "Menu",      "Gear",
                                   "Save",  "Open",         "Copy",    "Reset",     "Info",      "Warning"};
    for (double scale : kScales) {
        ScaleScope scope(scale);
        SCOPED_TRACE(scale);
        std::unique_ptr<CImageSet> set = load<CImageSet>("../../../Gfx/Imagesets/button.is");
        ASSERT_EQ(set->getImageCount(), 50);
        for (int i = 0; i < 50; ++i) {
            ASSERT_NE(set->getImage(i), nullptr);
            ASSERT_EQ(set->getImage(i)->layers.getCount(), 1);
            EXPECT_EQ(set->getImage(i)->layers[0]->bytesPerPixel, 2);
        }
        EXPECT_EQ(set->ranges.getCount(), 22);
        for (const char* name : singles) {
            auto r = set->ranges.find(CString(name));
            ASSERT_TRUE(r) << name;
            EXPECT_EQ(r.value().first, r.value().last) << name;
        }
        for (const char* name : {"", "Active", "Pushed", "B"}) {
            SCOPED_TRACE(name);
            auto r = set->ranges.find(CString(name));
            ASSERT_TRUE(r);
            // Both ends of a range belong to it, so a difference of 7 means eight pieces. A frame
            // takes its pieces by their distance from the first, so their order matters.
            ASSERT_EQ(r.value().last - r.value().first, 7);
            const int first = r.value().first;
            auto piece = [&](int i) -> const CImageLayer& { return *set->getImage(first + i)->layers[0]; };
            // Corners square, edges one pixel along the frame.
            const int c = piece(6).width;
            EXPECT_GE(c, 4);
            for (int i : {4, 5, 6, 7}) {
                EXPECT_EQ(piece(i).width, c);
                EXPECT_EQ(piece(i).height, c);
            }
            // Pieces 0 and 3 are one pixel wide, 1 and 2 one pixel high.
            EXPECT_EQ(piece(0).width, 1);
            EXPECT_EQ(piece(3).width, 1);
            EXPECT_EQ(piece(1).height, 1);
            EXPECT_EQ(piece(2).height, 1);
            // The centre's flat fill is the face at the bottom-right
            // corner's top-left pixel, and lighter than the outline.
            const CImageLayer& corner = piece(5);
            // The middle of a button is filled with this level and has no image of its own, so any
            // difference from the corner's face would show as a seam.
            EXPECT_EQ(corner.fillLevel, levelAt(corner, 0, 0));
            // Reads the corner's last column at half height, where the outline runs; the face must
            // be more than 40 levels lighter.
            EXPECT_GT(corner.fillLevel, levelAt(corner, c - 1, c / 2) + 40);
        }
        // The list arrow is what text views draw at items with a sub-list.
        const CImageLayer& arrow = *set->getImage(set->ranges.find(CString("DynListArrow")).value().first)->layers[0];
        EXPECT_GT(arrow.width, 0);
        EXPECT_GT(arrow.height, 0);
    }
}

// The settings windows' shapes (icons, check boxes, pictures, slider tracks,
// ruler ticks): each icon and each gap place of the source is an image of
// one or more layers, all read in place from the embedded block (the
// surface's ten icons stand after its gaps of 100 and 95 places).
TEST(EmbeddedGraphics, SettingsShapesAtEveryScale)
{
    // The count covers places that hold an image, not the length of the list. For "csurface" it is
    // 100 + 95 gap places and 10 icons = 205.
    const struct {
        const char* name;
        int images;
    } sets[] = {{"palicon", 1}, {"checkbox", 1}, {"screenshots", 1}, {"csurface", 205}, {"ruler", 24}};
    for (const auto& s : sets) {
        const std::string name = std::string("../../../Gfx/Imagesets/") + s.name + ".is";
        for (double scale : kScales) {
            ScaleScope scope(scale);
            SCOPED_TRACE(name + " at " + std::to_string(scale));
            std::unique_ptr<CImageSet> set = load<CImageSet>(name);
            int images = 0;
            for (int i = 0; i < set->getImageCount(); ++i) {
                const CImage* image = set->getImage(i);
                if (!image)
                    continue;
                ++images;
                ASSERT_GT(image->layers.getCount(), 0) << i;
                for (int k = 0; k < image->layers.getCount(); ++k)
                    EXPECT_TRUE(insideResource(name, image->layers[k]->getBlock())) << i;
            }
            EXPECT_EQ(images, s.images);
        }
    }
}

// The undo-history buttons: undo, select and redo as images 0, 1 and 2,
// each its own range; undo's arrowhead points left, redo's right.
TEST(EmbeddedGraphics, HistoryButtons)
{
    for (double scale : kScales) {
        ScaleScope scope(scale);
        SCOPED_TRACE(scale);
        std::unique_ptr<CImageSet> set = load<CImageSet>("../../../Gfx/Imagesets/history.is");
        ASSERT_EQ(set->getImageCount(), 3);
        const char* const names[] = {"Undo", "Select", "Redo"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(names[i]);
            auto r = set->ranges.find(CString(names[i]));
            ASSERT_TRUE(r);
            EXPECT_EQ(r.value().first, i);
            EXPECT_EQ(r.value().last, i);
            ASSERT_EQ(set->getImage(i)->layers.getCount(), 1);
            const CImageLayer& layer = *set->getImage(i)->layers[0];
            // 22 x 20 rounded to whole pixels: 18 x 16 at 0.8 and 28 x 25 at 1.25.
            EXPECT_EQ(layer.width, int(std::lround(22 * scale)));
            EXPECT_EQ(layer.height, int(std::lround(20 * scale)));
        }
        // The arrowheads' tips, a pixel inside: ink on one side, only the
        // faint plate on the other.
        const int y = int(5.5 * scale), left = int(5 * scale), right = int(17 * scale);
        const CImageLayer& undo = *set->getImage(0)->layers[0];
        const CImageLayer& redo = *set->getImage(2)->layers[0];
        // Both images are read at the same two points with opposite results expected, so swapped
        // or unmirrored pictures fail.
        EXPECT_GT(levelAt(undo, left, y), 200);
        EXPECT_LT(levelAt(undo, right, y), 100);
        EXPECT_GT(levelAt(redo, right, y), 200);
        EXPECT_LT(levelAt(redo, left, y), 100);
    }
}

// The panel frames: eight pieces per range, tinted by the view's colour. A
// frame view without borders fills with the bottom-right corner's face, so
// the default range must fill with the full colour; the bordered looks
// keep their outline darker than their face.
TEST(EmbeddedGraphics, PanelFrames)
{
    struct Case {
        const char* range;
        int face;      // the fill level of the centre
        bool outlined; // an outline at least 40 levels below the face
    };
    const Case cases[] = {{"", 255, false}, {"Panel", 236, true}, {"Well", 255, true}, {"Badge", 240, true}};
    for (double scale : kScales) {
        ScaleScope scope(scale);
        SCOPED_TRACE(scale);
        std::unique_ptr<CImageSet> set = load<CImageSet>("../../../Gfx/Imagesets/frame.is");
        // Four ranges of eight pieces.
        ASSERT_EQ(set->getImageCount(), 32);
        EXPECT_EQ(set->ranges.getCount(), 4);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.range);
            auto r = set->ranges.find(CString(c.range));
            ASSERT_TRUE(r);
            ASSERT_EQ(r.value().last - r.value().first, 7);
            const int first = r.value().first;
            auto piece = [&](int i) -> const CImageLayer& { return *set->getImage(first + i)->layers[0]; };
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(set->getImage(first + i)->layers[0]->colorSlot, 0) << i;
            // The size of one corner is the measure for all four, so a corner that isn't square or
            // differs from the others fails.
            const int corner = piece(6).width;
            EXPECT_GE(corner, 2);
            for (int i : {4, 5, 6, 7}) {
                EXPECT_EQ(piece(i).width, corner) << i;
                EXPECT_EQ(piece(i).height, corner) << i;
            }
            EXPECT_EQ(piece(0).width, 1);
            EXPECT_EQ(piece(3).width, 1);
            EXPECT_EQ(piece(1).height, 1);
            EXPECT_EQ(piece(2).height, 1);
            const CImageLayer& fill = piece(5);
            EXPECT_EQ(fill.fillLevel, levelAt(fill, 0, 0));
            // One level either way is allowed for rounding when the pictures are rendered: 236
            // accepts 235 to 237. The comparison with the drawn pixel above allows none.
            EXPECT_NEAR(fill.fillLevel, c.face, 1);
            const int outline = levelAt(fill, corner - 1, corner / 2);
            // With a face of 236 the outline may be at most 195. The default range has no outline,
            // so nothing is asked of its edge.
            if (c.outlined)
                EXPECT_LT(outline + 40, fill.fillLevel);
        }
    }
}
