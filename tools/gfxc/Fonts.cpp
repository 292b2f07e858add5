// font FONTS.xml NAME OUT.fnt
//
// One bitmap font: every character of the source's set rendered by FreeType
// from the font's face at each interface scale (size x scale, light
// hinting, grey coverage), stored as a one-byte-per-pixel glyph layer with
// its place from the pen position on the baseline and its whole-pixel
// advance, and the three metrics of the source.

#include "GfxTool.h"

#include "UI/Resources/CFont.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageLayer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <set>

namespace zem {
namespace gfxc {

namespace {

// UTF-8 text into code points; throws on a malformed sequence.
std::vector<int> decodeUtf8(const Source& source, const pugi::xml_node& node, const std::string& text)
{
    std::vector<int> codes;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xE2 >> 4 is 14, so three bytes. Continuation bytes in
        // lead position and four-byte leads give 0 and are refused, as is text that ends within a
        // character.
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 0;
        if (length == 0 || i + size_t(length) > text.size())
            source.fail(node, "malformed UTF-8");
        int code = length == 1 ? b : length == 2 ? (b & 0x1f) : (b & 0x0f);
        // Each further byte adds six bits: 0xC3 0xA9 starts as 3 and becomes 3 * 64 + 41 = 233.
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + size_t(k)]) & 0x3f);
        i += size_t(length);
        if (code > ' ')  // blanks and line breaks only lay the list out
            codes.push_back(code);
    }
    return codes;
}

// Gathers the characters from ranges and literal text into one ordered set; runFont relies on that
// order to find the largest code.
std::set<int> readCharacters(const Source& source, const pugi::xml_node& root)
{
    pugi::xml_node list = root.child("characters");
    if (!list)
        source.fail(root, "<fonts> needs <characters>");
    std::set<int> codes;
    for (pugi::xml_node node : list.children()) {
        if (node.type() != pugi::node_element)
            continue;
        std::vector<int> add;
        if (std::string(node.name()) == "range") {
            // Both ends are included, and a range whose end lies below its start adds nothing.
            for (int c = source.integer(node, "from"); c <= source.integer(node, "to"); ++c)
                add.push_back(c);
        } else if (std::string(node.name()) == "chars") {
            add = decodeUtf8(source, node, node.child_value());
        } else {
            source.fail(node, "expected <range> or <chars>");
        }
        for (int c : add) {
            // The code serves as the image's index in the font, hence the upper bound. A space can
            // enter through a range alone, since decodeUtf8 drops blanks.
            if (c < 32 || c > CImageSet::kMaxImageNumber)
                source.fail(node, "character " + std::to_string(c) + " cannot be a glyph");
            // insert reports whether the code was new, so overlap between a range and a text list
            // is an error too.
            if (!codes.insert(c).second)
                source.fail(node, "character " + std::to_string(c) + " listed twice");
        }
    }
    return codes;
}

// Owns the library and the one face opened from it, and releases both when runFont leaves by
// return or by exception.
class FreeType {
public:
    FreeType()
    {
        if (FT_Init_FreeType(&library))
            throw ToolError("FreeType does not start");
    }
    ~FreeType()
    {
        // The face goes first because closing the library destroys the faces that belong to it. It
        // is still null if opening was never reached.
        if (face)
            FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    void open(const std::string& path)
    {
        if (FT_New_Face(library, path.c_str(), 0, &face))
            throw ToolError(path + ": not a font FreeType reads");
    }
    FT_Face face = nullptr;

private:
    FT_Library library = nullptr;
};

}  // namespace

int runFont(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        throw ToolError("usage: font FONTS.xml NAME OUT.fnt");
    Source source;
    loadSource(source, args[0]);
    pugi::xml_node root = source.root("fonts");
    const std::set<int> codes = readCharacters(source, root);
    pugi::xml_node entry = root.find_child_by_attribute("font", "name", args[1].c_str());
    if (!entry)
        throw ToolError(source.path + ": no font \"" + args[1] + "\"");
    const double size = source.number(entry, "size");
    FreeType ft;
    ft.open(source.attr(root, "face-dir") + "/" + source.attr(entry, "face"));

    CFont font;
    font.ascent = source.integer(entry, "ascent");
    font.descent = source.integer(entry, "descent");
    font.superscriptGap = source.integer(entry, "superscript-gap");
    // The last element of the ordered set is the largest code; a set ending at 126 gives 127
    // places, so a code indexes its image directly.
    font.images.resize(*codes.rbegin() + 1);
    for (int code : codes) {
        // Index 0 is the face's missing-glyph picture, which would otherwise be rendered without
        // an error. Testing every code here stops a bad list before any rendering.
        if (FT_Get_Char_Index(ft.face, FT_ULong(code)) == 0)
            throw ToolError(source.attr(entry, "face") + " has no glyph for character " + std::to_string(code));
        CImage* image = new CImage();
        image->layers.append(new CImageLayer());
        font.images[code] = image;
    }
    for (double scale : kScales) {
        // FreeType takes sizes in 64ths of a point, and at 72 dots per inch a point is a pixel:
        // size 13 at scale 1.25 is passed as 1040, or 16.25 pixels. The size is state of the face,
        // so it must be set before the characters of this scale are loaded.
        if (FT_Set_Char_Size(ft.face, 0, FT_F26Dot6(std::lround(size * scale * 64.0)), 72, 72))
            throw ToolError("FreeType refuses the size " + std::to_string(size * scale));
        for (int code : codes) {
            if (FT_Load_Char(ft.face, FT_ULong(code), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT))
                throw ToolError("FreeType cannot render character " + std::to_string(code));
            // The face has one glyph slot that the next load overwrites, so bitmap, place and
            // advance are all used within this pass.
            const FT_GlyphSlot slot = ft.face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            // A blank such as the space has no rows and passes whatever its mode; it still gets a
            // variant, with no pixels but with its advance.
            if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows > 0)
                throw ToolError("character " + std::to_string(code) + " does not render as grey levels");
            const int w = int(bitmap.width), h = int(bitmap.rows);
            std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    uint8_t* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
                    // Colour is constant white and the coverage goes into alpha alone.
                    p[0] = p[1] = p[2] = 255;
                    // Rows are stepped by pitch, not width, because FreeType may pad them.
                    p[3] = bitmap.buffer[y * bitmap.pitch + x];
                }
            }
            // The advance is in 64ths of a pixel; adding 32 before the shift rounds to the
            // nearest: 490 becomes 522 >> 6 = 8, and 467 becomes 7.
            const double advance = double((slot->advance.x + 32) >> 6);
            // bitmap_top counts upward from the baseline while image rows run downward, hence the
            // sign: a glyph rising 9 pixels starts at -9. Each scale adds a variant to the same
            // layer.
            check(font.images[code]->layers[0]->encodePixels(scale, 0, pixels.data(), w, h, 32, slot->bitmap_left,
                                                             -slot->bitmap_top, 0, 0, advance, 1, true),
                  "encoding character " + std::to_string(code));
        }
    }
    // Writing comes after every scale is done, so a character that fails to render at a late scale
    // ends the run before any output.
    writeDataSet(font, args[2]);
    return 0;
}

}  // namespace gfxc
}  // namespace zem
