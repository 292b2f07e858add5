// preview OUT_DIR RESOURCE_DIR
//
// Pictures of the compiled resources, read back through the graphics
// library's readers and drawn with its own bitmap code, as the editor would
// draw them: each palette as a labelled swatch grid, each font's sample text
// at the three scales, the knob's frames, the button frames and icons, the
// panel frames, and the brushes enlarged.

#include "GfxTool.h"
#include "PngWriter.h"

#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "UI/Resources/CBrush.h"
#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CColor.h"
#include "UI/Resources/CFont.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CImageSet.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CPalette.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace zem {
namespace gfxc {

namespace {

// The knob, button and frame sheets have heights computed for five palettes; another name here
// needs those changed too. "Default" must stay first, because the enlarged buttons are cut from
// the top row.
const char* const kPalettes[] = {"Default", "Military", "Red", "Blue", "Green"};
// previewFonts reserves its height for ten names at three scales.
const char* const kFonts[] = {"base",       "base_b", "micro",   "micro_b", "micro-sm",
                              "micro-sm_b", "small",  "small_b", "title",   "title_b"};

// The compiled files, kept in memory: layers read from them point into them.
class Resources {
public:
    explicit Resources(const std::string& dir) : dir(dir) {}

    // T needs a default constructor and a read() that takes the memory reader and returns an error
    // chain. The result can point into the bytes held here, so this object must outlive every set
    // it loads.
    template <class T>
    std::unique_ptr<T> load(const std::string& name, double scale)
    {
        // A file is read from disk on first use and only parsed again for further scales. Entries
        // of a std::map do not move when others are added, so sets loaded earlier keep valid
        // bytes.
        std::vector<uint8_t>& bytes = files[name];
        if (bytes.empty())
            bytes = readFile(dir + "/" + name);
        // Must precede the read, because the reader keeps the variant of the scale in force at
        // that moment. The setting is global and stays in force after the return.
        setInterfaceScale(scale);
        std::unique_ptr<T> set(new T());
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        check(set->read(reader), dir + "/" + name);
        return set;
    }

private:
    std::string dir;
    std::map<std::string, std::vector<uint8_t>> files;
};

// Decodes sequences of one to three bytes. For the bytes 0xC3 0x89 the first gives 3 and the
// second 9, so the code is 3 * 64 + 9 = 201.
std::vector<int> codesOf(const std::string& utf8)
{
    std::vector<int> codes;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        const int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : 3;
        int code = n == 1 ? b : n == 2 ? (b & 0x1f) : (b & 0x0f);
        // The bound on the index keeps a sequence cut off at the end of the text from reading past
        // it.
        for (int k = 1; k < n && i + size_t(k) < utf8.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3f);
        codes.push_back(code);
        i += size_t(n);
    }
    return codes;
}

// Text as the text engine draws it: each glyph's layer at the pen on the
// baseline, the pen moved by its advance. Returns the pen's end.
int drawText(CLinearBitmap& bitmap, const CFont& font, int x, int baseline, const std::string& text,
             const CColor& color)
{
    for (int code : codesOf(text)) {
        // Control codes, and characters without a glyph or layer, are skipped and leave the pen
        // where it is.
        const CImage* glyph = code >= 32 ? font.getImage(code) : nullptr;
        if (!glyph || glyph->layers.getCount() == 0)
            continue;
        const CImageLayer& layer = *glyph->layers[0];
        bitmap.drawLayer(layer, x, baseline, bitmap.bounds(), color, 1.0);
        x += int(layer.advance);
    }
    return x;
}

// An opaque colour for the sheets' own use; drawn at shade 255 it shows the given value itself.
CColor grey(int value)
{
    CColor c;
    c.buildRamp(value, value, value, 0.5, 1.0, 0.0);
    return c;
}

// Throws if the bitmap cannot be sized, and otherwise paints it all, so callers start from a known
// background.
void newBitmap(CLinearBitmap& bitmap, int w, int h, const CColor& background)
{
    check(bitmap.resize(w, h), "preview bitmap");
    bitmap.fillRect(bitmap.bounds(), background, 255, 1.0);
}

// Draws a colour as a small ramp (shades 0 to 255) and its shade 255 over a
// checkerboard, so that its opacity shows.
void drawSwatch(CLinearBitmap& bitmap, const CColor& color, int x, int y, int h)
{
    // Static, so the two ramps are built once and shared by all swatches.
    static const CColor light = grey(190), dark = grey(110);
    // Forty columns span all shades: column 0 is shade 0, column 20 shade 130 and column 39 shade
    // 255.
    for (int i = 0; i < 40; ++i)
        bitmap.fillRect(CIntRect{x + i, y, 1, h}, color, i * 255 / 39, 1.0);
    // Four squares across make 24 pixels. The last row is cut to the height left: a swatch 16 high
    // has rows of 6, 6 and 4.
    for (int cy = 0; cy * 6 < h; ++cy)
        for (int cx = 0; cx < 4; ++cx)
            bitmap.fillRect(CIntRect{x + 42 + cx * 6, y + cy * 6, 6, std::min(6, h - cy * 6)},
                            (cx + cy) % 2 ? light : dark, 255, 1.0);
    bitmap.fillRect(CIntRect{x + 42, y, 24, h}, color, 255, 1.0);
}

// The sequences as bars of their steps, then every colour name in a row
// with its state variants.
void previewPalette(Resources& res, const std::string& out, const std::string& name)
{
    std::unique_ptr<CPalette> palette = res.load<CPalette>("Palettes/" + name + ".pal", 1.0);
    std::unique_ptr<CFont> font = res.load<CFont>("Fonts/base.fnt", 1.0);
    std::unique_ptr<CFont> small = res.load<CFont>("Fonts/micro.fnt", 1.0);
    std::unique_ptr<CFont> title = res.load<CFont>("Fonts/title_b.fnt", 1.0);

    // Plain names grouped by their base (the text before the first "_"),
    // the bare name first.
    std::map<std::string, std::vector<std::pair<std::string, const CColor*>>> rows;
    for (const auto& entry : palette->colors) {
        const std::string key = entry.key().narrowedCopy().text();
        // Names with a bar are the steps of sequences, which are shown as bars instead.
        if (key.find('|') != std::string::npos)
            continue;
        // Cuts at the first underscore only: "ButtonText_Hover" goes to the row "ButtonText" as
        // "Hover". Without an underscore the whole name is the row's key.
        const size_t cut = key.find('_');
        const std::string state = cut == std::string::npos ? "" : key.substr(cut + 1);
        auto& variants = rows[key.substr(0, cut)];
        // The bare name goes to the front whenever it turns up; the others keep the order of the
        // palette. The colours stay the palette's and are only pointed to.
        variants.insert(state.empty() ? variants.begin() : variants.end(), {state, entry.value()});
    }
    const int nameW = 260, cellW = 150, rowH = 22, top = 44;
    const int seqTop = top, seqRows = palette->sequences.getCount();
    // The colour rows start below the bars: three sequences give 44 + 3 * 22 + 16 = 126.
    const int plainTop = seqTop + seqRows * rowH + 16;
    CLinearBitmap bitmap;
    const CColor background = grey(40), label = grey(225), note = grey(150);
    // The width leaves room for eight cells in a row, the bare name and seven states; further ones
    // would fall outside the picture.
    newBitmap(bitmap, nameW + 8 * cellW + 20, plainTop + int(rows.size()) * rowH + 10, background);
    drawText(bitmap, *title, 10, 28, "Palette \"" + name + "\": " + std::to_string(palette->colors.getCount()) +
                                         " colours, " + std::to_string(palette->sequences.getCount()) + " sequences",
             label);
    int y = seqTop;
    for (const auto& sequence : palette->sequences) {
        const std::string seq = sequence.key().narrowedCopy().text();
        drawText(bitmap, *font, 10, y + 15, seq + " (" + std::to_string(sequence.value()) + ")", label);
        const int steps = sequence.value(), width = 8 * cellW - 10;
        for (int k = 0; k < steps; ++k) {
            // The palette command stores steps 0 to count - 1 under this form of name, which is
            // exactly what the loop asks for.
            const CColor* c = palette->findColor(CString((seq + "|" + std::to_string(k)).c_str()), 0.0);
            // Both edges are computed from k rather than by adding up a width, so no gap builds
            // up. Four steps over 1190 pixels end at 297, 595, 892 and 1190.
            const int x0 = nameW + k * width / steps, x1 = nameW + (k + 1) * width / steps;
            bitmap.fillRect(CIntRect{x0, y + 3, x1 - x0, rowH - 6}, *c, 255, 1.0);
        }
        y += rowH;
    }
    y = plainTop;
    for (const auto& row : rows) {
        drawText(bitmap, *font, 10, y + 15, row.first, label);
        int x = nameW;
        for (const auto& variant : row.second) {
            drawSwatch(bitmap, *variant.second, x, y + 3, rowH - 6);
            char opacity[16] = "";
            // Only colours that are not fully opaque show a number; for the others the text stays
            // empty.
            if (variant.second->opacity != 1.0)
                std::snprintf(opacity, sizeof opacity, " %.2g", variant.second->opacity);
            drawText(bitmap, *small, x + 70, y + 15, (variant.first.empty() ? "-" : variant.first) + opacity, note);
            x += cellW;
        }
        y += rowH;
    }
    writePng(bitmap, out + "/palette-" + name + ".png");
}

void previewFonts(Resources& res, const std::string& out)
{
    const char* sample = "Tidewell 0123456789 +-12.5 dB ms Hz %  ÀÉÎÕÜ äöüß çñ æøå œ ±°µ ΔΩπφ «¿¡»";
    std::unique_ptr<CFont> caption = res.load<CFont>("Fonts/base_b.fnt", 1.0);
    CLinearBitmap bitmap;
    const CColor background = grey(44), text = grey(228), note = grey(150);
    // The height is an allowance of 30 pixels a line and must not be less than the final baseline,
    // because the copy at the end reads that many rows. Larger fonts or more names need more.
    newBitmap(bitmap, 1150, 40 + 10 * 3 * 30, background);
    int baseline = 28;
    for (const char* name : kFonts) {
        for (double scale : kScales) {
            std::unique_ptr<CFont> font = res.load<CFont>("Fonts/" + std::string(name) + ".fnt", scale);
            // The font's ascent and descent are taken as sizes at scale 1, so they are scaled
            // here, each rounded by itself.
            const int line = int(std::lround(font->ascent * scale) + std::lround(font->descent * scale));
            char label[64];
            std::snprintf(label, sizeof label, "%s  %.2f", name, scale);
            drawText(bitmap, *caption, 10, baseline, label, note);
            drawText(bitmap, *font, 150, baseline, sample, text);
            // Small fonts still advance 18 + 6 = 24 pixels, which leaves room for the caption
            // drawn at scale 1 beside them.
            baseline += std::max(line, 18) + 6;
        }
        baseline += 6;
    }
    // The used height is known only now, so the sheet is copied into a bitmap of that height. Both
    // have the same width, so whole rows of four bytes a pixel can be copied.
    CLinearBitmap final;
    check(final.resize(bitmap.getWidth(), baseline), "preview");
    for (int y = 0; y < baseline; ++y)
        std::memcpy(final.pixelAt(0, y), bitmap.pixelAt(0, y), size_t(bitmap.getWidth()) * 4);
    writePng(final, out + "/fonts.png");
}

// The bitmap enlarged `factor` times, pixel by pixel, for a close look.
void writeEnlarged(const CLinearBitmap& source, int factor, const std::string& path)
{
    CLinearBitmap big;
    check(big.resize(source.getWidth() * factor, source.getHeight() * factor), "preview");
    // Integer division repeats each source pixel: at factor 3, the pixel (7, 4) comes from (2, 1).
    for (int y = 0; y < big.getHeight(); ++y)
        for (int x = 0; x < big.getWidth(); ++x)
            std::memcpy(big.pixelAt(x, y), source.pixelAt(x / factor, y / factor), 4);
    writePng(big, path);
}

// Draws an image's layers at (x, y), each in the colour of its slot.
void drawImage(CLinearBitmap& bitmap, const CImage& image, int x, int y, const CColor* const* slots)
{
    // The slot numbers stored in the layers index the array, so it needs an entry for each slot
    // the image uses: three for a knob frame, one for the label backdrop.
    for (int i = 0; i < image.layers.getCount(); ++i) {
        const CImageLayer& layer = *image.layers[i];
        bitmap.drawLayer(layer, x, y, bitmap.bounds(), *slots[layer.colorSlot], 1.0);
    }
}

void previewKnob(Resources& res, const std::string& out)
{
    std::unique_ptr<CFont> font = res.load<CFont>("Fonts/base.fnt", 1.0);
    CLinearBitmap bitmap;
    newBitmap(bitmap, 17 * 74 + 20, 60 + 5 * 80 + 5 * 130, grey(30));
    std::unique_ptr<CPalette> palette = res.load<CPalette>("Palettes/Default.pal", 1.0);
    // These references belong to the palette, which has to live until the enlarged detail at the
    // end is drawn.
    CColor& panel = *palette->findColor("Panel", 0.0);
    bitmap.fillRect(CIntRect{0, 0, bitmap.getWidth(), 40 + 5 * 80}, panel, 255, 1.0);
    const CColor& label = *palette->findColor("PanelText", 0.0);
    drawText(bitmap, *font, 10, 24, "knob.is: the 85 frames of the range \"\" at scale 1 (Knob, KnobIndicator, Custom1)",
             label);
    std::unique_ptr<CImageSet> knob = res.load<CImageSet>("Imagesets/knob.is", 1.0);
    const CColor* slots[3] = {palette->findColor("Knob", 0.0), palette->findColor("KnobIndicator", 0.0),
                              palette->findColor("Custom1", 0.0)};
    // Seventeen frames a row in five rows: frame 20 lands in column 3 of row 1, at x 232 and y
    // 120.
    for (int i = 0; i < 85; ++i)
        drawImage(bitmap, *knob->getImage(i), 10 + (i % 17) * 74, 40 + (i / 17) * 80, slots);

    // Each palette: the label backdrop and knobs at three values and scales.
    int y = 40 + 5 * 80 + 10;
    for (const char* name : kPalettes) {
        std::unique_ptr<CPalette> p = res.load<CPalette>("Palettes/" + std::string(name) + ".pal", 1.0);
        // Each band begins 10 pixels above y, so the first one starts at 440, right where the
        // panel area above ends.
        bitmap.fillRect(CIntRect{0, y - 10, bitmap.getWidth(), 130}, *p->findColor("Panel", 0.0), 255, 1.0);
        drawText(bitmap, *font, 10, y + 8, name, *p->findColor("PanelText", 0.0));
        int x = 100;
        const char* swatch[] = {"Custom1", "Custom2", "Custom3", "Custom4", "Custom5"};
        for (double scale : kScales) {
            std::unique_ptr<CImageSet> set = res.load<CImageSet>("Imagesets/knob.is", scale);
            for (int k = 0; k < 5; ++k) {
                const CColor* s[3] = {p->findColor("Knob", 0.0), p->findColor("KnobIndicator", 0.0),
                                      p->findColor(swatch[k], 0.0)};
                // Steps of 21 over 85 frames give frames 0, 21, 42, 63 and 84, that is the values
                // 0, 0.25, 0.5, 0.75 and 1.
                const CImage* frame = set->getImage(set->ranges.find(CString("")).value().first + k * 21);
                // Only the middle knob gets the backdrop, and it is drawn first so that the knob
                // lies over it.
                if (k == 2) {
                    const CColor* back[1] = {p->findColor("KnobLabels", 0.0)};
                    drawImage(bitmap, *set->getImage(set->ranges.find(CString("LabelBG")).value().first), x, y, back);
                }
                drawImage(bitmap, *frame, x, y, s);
                // The spacing follows the scale: 59, 74 and 93 pixels.
                x += int(std::lround(74 * scale));
            }
            x += 20;
        }
        y += 130;
    }
    writePng(bitmap, out + "/knob.png");

    // A close look at five frames at scale 1.25 with the label backdrop.
    std::unique_ptr<CImageSet> large = res.load<CImageSet>("Imagesets/knob.is", 1.25);
    CLinearBitmap detail;
    newBitmap(detail, 5 * 90 + 10, 100, panel);
    const CColor* back[1] = {palette->findColor("KnobLabels", 0.0)};
    // Takes the backdrop by its number instead of the range "LabelBG", so the number must agree
    // with the "image" given in the knob's source.
    drawImage(detail, *large->getImage(100), 5 + 2 * 90, 4, back);
    for (int k = 0; k < 5; ++k)
        drawImage(detail, *large->getImage(k * 21), 5 + k * 90, 4, slots);
    writeEnlarged(detail, 3, out + "/knob-detail.png");
}

// A frame laid out as the frame view does it: corners, tiled edges, the
// centre filled at the fill level of the bottom-right corner.
void drawFrame(CLinearBitmap& bitmap, const CImageSet& set, int first, int x, int y, int w, int h,
               const CColor& color)
{
    // The eight images follow each other in a fixed order: bottom, left, right and top edge, then
    // the bottom-left, bottom-right, top-left and top-right corner.
    const CImageLayer* piece[8];
    for (int i = 0; i < 8; ++i)
        piece[i] = set.getImage(first + i)->layers[0];
    // The corners alone set the thickness of the borders; the edges and the centre take what is
    // left between them.
    const int left = piece[6]->width, right = piece[7]->width, top = piece[6]->height, bottom = piece[4]->height;
    bitmap.fillRect(CIntRect{x + left, y + top, w - left - right, h - top - bottom}, color, piece[5]->fillLevel, 1.0);
    // Keeps the pieces inside the frame even where it is smaller than its corners.
    const CIntRect clip{x, y, w, h};
    // The edges advance by one pixel, so each edge image is repeated at every position between the
    // corners.
    for (int i = x + left; i < x + w - right; ++i) {
        bitmap.drawLayer(*piece[3], i, y, clip, color, 1.0);
        bitmap.drawLayer(*piece[0], i, y + h - bottom, clip, color, 1.0);
    }
    for (int j = y + top; j < y + h - bottom; ++j) {
        bitmap.drawLayer(*piece[1], x, j, clip, color, 1.0);
        bitmap.drawLayer(*piece[2], x + w - right, j, clip, color, 1.0);
    }
    bitmap.drawLayer(*piece[6], x, y, clip, color, 1.0);
    bitmap.drawLayer(*piece[7], x + w - right, y, clip, color, 1.0);
    bitmap.drawLayer(*piece[4], x, y + h - bottom, clip, color, 1.0);
    bitmap.drawLayer(*piece[5], x + w - right, y + h - bottom, clip, color, 1.0);
}

void previewButtons(Resources& res, const std::string& out)
{
    CLinearBitmap bitmap;
    newBitmap(bitmap, 1320, 5 * 200, grey(30));
    int y = 0;
    int largeX = 0;  // where the scale 1.25 column starts
    for (const char* name : kPalettes) {
        std::unique_ptr<CPalette> p = res.load<CPalette>("Palettes/" + std::string(name) + ".pal", 1.0);
        bitmap.fillRect(CIntRect{0, y, bitmap.getWidth(), 200}, *p->findColor("Panel", 0.0), 255, 1.0);
        std::unique_ptr<CFont> caption = res.load<CFont>("Fonts/base.fnt", 1.0);
        drawText(bitmap, *caption, 10, y + 20, name, *p->findColor("PanelText", 0.0));
        int x = 100;
        for (double scale : kScales) {
            // Overwritten for each column, so it ends as the start of the last one. That position
            // is the same in every row, since the images and sizes do not depend on the palette.
            largeX = x;
            std::unique_ptr<CImageSet> set = res.load<CImageSet>("Imagesets/button.is", scale);
            std::unique_ptr<CFont> font = res.load<CFont>("Fonts/base.fnt", scale);
            // Each look pairs a frame range with its colours. The first two share the default
            // frames and differ in colour only.
            const struct {
                const char* range;
                const char* color;
                const char* text;
                const char* title;
            } looks[] = {{"", "Button", "ButtonText", "Preset"},
                         {"", "Button_Hover", "ButtonText_Hover", "Hover"},
                         {"Active", "Button_Active", "ButtonText_Active", "Active"},
                         {"Pushed", "Button", "ButtonText", "Pushed"}};
            int by = y + 8;
            // The button grows with the scale: 56 by 18, 70 by 22 and 88 by 28 pixels.
            const int w = int(std::lround(70 * scale)), h = int(std::lround(22 * scale));
            for (const auto& look : looks) {
                drawFrame(bitmap, *set, set->ranges.find(CString(look.range)).value().first, x, by, w, h,
                          *p->findColor(look.color, 0.0));
                // The pushed button's text moves one pixel right and down, at every scale.
                const int pushed = std::string(look.range) == "Pushed" ? 1 : 0;
                // Measures the text by drawing it far above the bitmap, where nothing shows: the
                // pen starts at 0, so its end is the width.
                int tw = drawText(bitmap, *font, 0, -1000, look.title, *p->findColor(look.text, 0.0));
                // Half of the remaining width goes to the left. Vertically, a height of 0.7 of the
                // ascent is centred and the baseline put at its foot.
                drawText(bitmap, *font, x + (w - tw) / 2 + pushed,
                         by + (h + int(std::lround(font->ascent * scale * 0.7))) / 2 + pushed, look.title,
                         *p->findColor(look.text, 0.0));
                by += h + 8;
            }
            // The icons and the rule, in the action colour.
            int ix = x;
            const CColor& action = *p->findColor("PanelText", 0.0);
            for (const auto& range : set->ranges) {
                const CImageRange& r = range.value();
                // Frames have ranges of several images, so a range of one image is taken for an
                // icon. "HR" also has one image but is drawn separately below.
                if (r.first != r.last || range.key() == "HR")
                    continue;
                const CImageLayer& layer = *set->getImage(r.first)->layers[0];
                bitmap.drawLayer(layer, ix, by, bitmap.bounds(), action, 1.0);
                ix += layer.width + int(std::lround(6 * scale));
            }
            const CImageLayer& rule = *set->getImage(set->ranges.find(CString("HR")).value().first)->layers[0];
            // The clip limits the rule to the width of the icons just drawn, so it has to come
            // after them, when ix is final.
            const CIntRect clip{x, 0, ix - x, bitmap.getHeight()};
            bitmap.drawLayer(rule, x - 4, by + int(std::lround(16 * scale)), clip, *p->findColor("Action", 0.0), 1.0);
            // The next column starts 30 pixels after the wider of the buttons and the icons.
            x = std::max(x + w, ix) + 30;
        }
        y += 200;
    }
    writePng(bitmap, out + "/buttons.png");
    // A close look at the Default scheme's buttons and icons at scale 1.25.
    CLinearBitmap detail;
    // The cut starts 5 pixels left of the column, and the width is limited so that the row copies
    // stay within the bitmap.
    const int detailW = std::min(420, bitmap.getWidth() - (largeX - 5));
    check(detail.resize(detailW, 196), "preview");
    // Rows 1 to 196 lie in the first band of 200, which belongs to the first palette.
    for (int y = 0; y < 196; ++y)
        std::memcpy(detail.pixelAt(0, y), bitmap.pixelAt(largeX - 5, y + 1), size_t(detailW) * 4);
    writeEnlarged(detail, 3, out + "/buttons-detail.png");
}

// The panel frames in each scheme, in the colours the main window gives
// them, on the window's background: a panel holding a field, and a notice
// badge, at each scale.
void previewFrames(Resources& res, const std::string& out)
{
    CLinearBitmap bitmap;
    newBitmap(bitmap, 900, 5 * 160, grey(30));
    std::unique_ptr<CFont> caption = res.load<CFont>("Fonts/base.fnt", 1.0);
    int y = 0;
    for (const char* name : kPalettes) {
        std::unique_ptr<CPalette> p = res.load<CPalette>("Palettes/" + std::string(name) + ".pal", 1.0);
        int x = 100;
        for (double scale : kScales) {
            std::unique_ptr<CImageSet> set = res.load<CImageSet>("Imagesets/frame.is", scale);
            auto first = [&](const char* range) { return set->ranges.find(CString(range)).value().first; };
            auto px = [scale](int v) { return int(std::lround(v * scale)); };
            // True for the first column only. The background needs a loaded frame set, so it is
            // drawn inside this loop, yet once for each palette and before anything that lies on
            // it.
            if (x == 100) {
                drawFrame(bitmap, *set, first(""), 0, y, bitmap.getWidth(), 160, *p->findColor("Background", 0.0));
                drawText(bitmap, *caption, 10, y + 20, name, *p->findColor("PanelText", 0.0));
            }
            drawFrame(bitmap, *set, first(""), x, y + 8, px(240), px(16), *p->findColor("WindowTitle", 0.0));
            drawFrame(bitmap, *set, first(""), x, y + 8 + px(16), px(240), 1, *p->findColor("Action", 0.0));
            // The panel comes before the well and the line on it. At scale 1.25 it ends at y +
            // 124, and the badge below runs from y + 129 to y + 147, within the band of 160.
            drawFrame(bitmap, *set, first("Panel"), x, y + 16 + px(16), px(240), px(70), *p->findColor("Panel", 0.0));
            drawFrame(bitmap, *set, first("Well"), x + px(8), y + 16 + px(24), px(168), px(20),
                      *p->findColor("Background", 0.0));
            drawFrame(bitmap, *set, first(""), x + px(8), y + 16 + px(52), px(224), 1, *p->findColor("Border", 0.0));
            drawFrame(bitmap, *set, first("Badge"), x + px(8), y + 16 + px(90), px(64), px(14),
                      *p->findColor("ActionError", 0.0));
            // The columns start at 100, 312 and 572, and the last ends at 872 of the 900 pixels.
            x += px(240) + 20;
        }
        y += 160;
    }
    writePng(bitmap, out + "/frames.png");
}

// Each brush's mask at sub-pixel offset (0, 0), enlarged, and a curve
// stroked with it.
void previewBrushes(Resources& res, const std::string& out)
{
    constexpr int zoom = 14;
    CLinearBitmap bitmap;
    // Allows for three brushes at each of three scales, 110 pixels each; the 40 covers the margin
    // and the gap after each scale. More brushes need a wider sheet.
    newBitmap(bitmap, 3 * 3 * 110 + 40, 250, grey(36));
    std::unique_ptr<CFont> font = res.load<CFont>("Fonts/base.fnt", 1.0);
    const CColor white = grey(240), note = grey(170);
    int x = 10;
    for (double scale : kScales) {
        std::unique_ptr<CBrushSet> set = res.load<CBrushSet>("Brushes/brushes.bs", scale);
        for (int b = 0; b < set->brushes.getCount(); ++b) {
            const CBrush& brush = *set->brushes[b];
            char label[48];
            std::snprintf(label, sizeof label, "%.2f @ %.2f", brush.width, scale);
            drawText(bitmap, *font, x, 20, label, note);
            // The bytes are read as rows of brush.size values from the start of the masks, and
            // each value is shown as a grey.
            const uint8_t* mask = brush.getMasks();
            for (int j = 0; j < brush.size; ++j)
                for (int i = 0; i < brush.size; ++i) {
                    const CColor g = grey(mask[j * brush.size + i]);
                    // The squares are one pixel smaller than their spacing, which leaves a grid
                    // between them. Seven mask pixels take 98 of the column's 110.
                    bitmap.fillRect(CIntRect{x + i * zoom, 30 + j * zoom, zoom - 1, zoom - 1}, g, 255, 1.0);
                }
            // The curve spans about 94 pixels and so stays in its column; its height runs from 170
            // to 230, below the masks.
            CPointD points[40];
            for (int i = 0; i < 40; ++i)
                points[i] = CPointD{x + 2 + i * 2.4, 200 + 30 * std::sin(i * 0.25)};
            bitmap.drawPolyline(points, 40, 0, 0, brush, bitmap.bounds(), white, 255, 1.0);
            x += 110;
        }
        x += 10;
    }
    writePng(bitmap, out + "/brushes.png");
}

}  // namespace

// The one Resources object serves all the previews, so each file is read from disk once. The
// output directory comes first in the arguments and the resources second.
int runPreview(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        throw ToolError("usage: preview OUT_DIR RESOURCE_DIR");
    Resources res(args[1]);
    for (const char* name : kPalettes)
        previewPalette(res, args[0], name);
    previewFonts(res, args[0]);
    previewKnob(res, args[0]);
    previewButtons(res, args[0]);
    previewFrames(res, args[0]);
    previewBrushes(res, args[0]);
    return 0;
}

}  // namespace gfxc
}  // namespace zem
