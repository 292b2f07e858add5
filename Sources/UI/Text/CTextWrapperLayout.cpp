// The mark-up of one paragraph and its breaking into lines.

#include "UI/Text/CTextWrapper.h"

#include "UI/Resources/CFont.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CImageSetObject.h"

namespace zem {

namespace {

// The working state of one paragraph's layout.
struct LineBuilder {
    CTextWrapper& engine;
    CTextParagraph& para;
    int32_t index;
    // The width left between the two insets.
    double avail;

    LineBuilder(CTextWrapper& engine, CTextParagraph& para, int32_t index, double avail)
        : engine(engine), para(para), index(index), avail(avail)
    {
    }

    CArray<CTextGlyph, 1> glyphs;
    // Sum of the widths of the glyphs gathered so far, and so the place of the next one.
    double penX = 0.0;
    double lineHeight = 0.0;
    double baselineShift = 0.0;
    double rightEdge = 0.0;
    bool isRuleLine = false;
    // Blanks seen on this line, used to share out the spare width when justifying.
    int32_t blankCount = 0;
    int32_t lastBlank = -1;
    // Height, shift and right edge as they were just before the last blank. A wrapped line ends
    // there and takes these values.
    double blankHeight = 0.0;
    double blankShift = 0.0;
    double blankRight = 0.0;
    int32_t firstChar = 0;

    // Cuts an unwrapped line too wide for the box to the glyphs that fit
    // before "..." and ends it with the dots; false when it fits (or the
    // font has no dot).
    bool ellipsize()
    {
        CFont* font = engine.fonts[CTextWrapper::kFontRegular];
        CImage* dot = font ? font->getImage('.') : nullptr;
        if (!engine.isEllipsized || engine.isEditing || engine.isWrapped || avail < 1.0 || penX <= avail || !dot || dot->layers.getCount() == 0)
            return false;
        const double dotWidth = dot->layers[0]->advance;
        int32_t n = glyphs.getCount();
        double kept = penX;
        // Glyphs are dropped until three dots fit, and blanks before the dots go too. With avail
        // 50, dots 4 wide and ten glyphs of 8, four glyphs stay: 32 + 12 = 44.
        while (n > 0 && (kept + 3.0 * dotWidth > avail || glyphs[n - 1].isBlank))
            kept -= glyphs[--n].width;
        // All three dots carry the character index of the first glyph cut.
        const int32_t cutAt = n < glyphs.getCount() ? glyphs[n].charIndex : 0;
        glyphs.setCount(n);
        CTextGlyph g;
        g.image = dot;
        g.width = dotWidth;
        g.charIndex = cutAt;
        g.baseline = engine.ascent;
        for (int k = 0; k < 3; ++k)
            glyphs.append(g);
        penX = kept + 3.0 * dotWidth;
        return true;
    }

    void finishLine(bool wrapped, int32_t nextFirstChar)
    {
        CTextLine* line = new CTextLine();
        // The paragraph keeps the width its whole text needs.
        const double natural = wrapped ? blankRight : penX;
        // ellipsize() shortens penX, so the natural width is read before this call and the line's
        // own width after it.
        const bool cut = !wrapped && ellipsize();
        const double width = wrapped ? blankRight : penX;
        line->glyphs.setCount(glyphs.getCount());
        for (int32_t i = 0; i < glyphs.getCount(); ++i)
            line->glyphs[i] = glyphs[i];
        // A tall image behind the last blank has already raised lineHeight, but it moves to the
        // next line, so a wrapped line takes the values saved at the blank.
        line->height = wrapped ? blankHeight : lineHeight;
        line->baselineShift = wrapped ? blankShift : baselineShift;
        line->width = width;
        line->paragraph = index;
        line->firstChar = firstChar;
        // A cut line starts at the left inset whatever the alignment.
        if (cut) {
            line->x = engine.insetLeft;
        } else if (engine.isEditing && !wrapped && !isRuleLine && width > avail) {
            // While editing, a line too wide for the box is slid left by editShift instead of
            // being aligned.
            line->x = engine.insetLeft - engine.editShift;
        } else if (!isRuleLine) {
            switch (engine.alignment) {
            case 1:
                line->x = engine.insetLeft;
                break;
            case 2:
                line->x = engine.boxWidth - 2.0 - engine.insetRight - width;
                break;
            case 3:
                line->x = engine.insetLeft;
                // Only wrapped lines are stretched; the last line of a paragraph keeps its natural
                // gaps. With avail 200, width 180 and 4 blanks, each gap grows by 5.
                if (wrapped && blankCount > 0)
                    line->justifyGap = (avail - width) / blankCount;
                break;
            default:
                line->x = (engine.boxWidth - width) * 0.5;
                break;
            }
        }
        if (natural > para.width)
            para.width = natural;
        para.lines.append(line);
        // The builder is reused for the next line, so the per-line state starts afresh here.
        glyphs.setCount(0);
        penX = 0.0;
        rightEdge = 0.0;
        baselineShift = 0.0;
        blankCount = 0;
        lineHeight = engine.ascent + engine.descent;
        isRuleLine = false;
        firstChar = nextFirstChar;
    }
};

bool isStyleTag(const CString& name, const char* on, const char* off, bool& flag)
{
    // Returns true when the name is one of the pair, after switching the flag. Any other name
    // leaves the flag alone, so the caller can chain the tests.
    if (name == on) {
        flag = true;
        return true;
    }
    if (name == off) {
        flag = false;
        return true;
    }
    return false;
}

}  // namespace

void CTextWrapper::layoutParagraph(int32_t index)
{
    if (index < 0 || index >= paragraphs.getCount())
        return;
    CTextParagraph& para = *paragraphs[index];
    para.colorNames.clear();
    // Unmapping needs the line objects, so it comes before they are deleted.
    unmapLines(para);
    para.deleteLines();
    para.width = 0.0;
    markPositionsDirty(index);

    const double avail = boxWidth - insetLeft - insetRight;
    // A wrapped paragraph without room gets no lines at all. Code that walks the lines has to
    // allow for that, as restoreAt() does.
    if (isWrapped && avail < 1.0)
        return;
    // The active paragraph is laid out with its prefix in front, so the character indexes of its
    // lines and glyphs count the prefix as well.
    const CString text = index == activeParagraph ? activePrefix + para.text : para.text;
    const bool isRule = text == kRuleText;

    LineBuilder b(*this, para, index, avail);
    // A rule paragraph starts at height 0, which lets the image alone decide its height.
    b.lineHeight = isRule ? 0.0 : ascent + descent;
    const int32_t n = text.getLength();
    // Empty text still gets one line of normal height.
    if (n == 0) {
        b.finishLine(false, 0);
        return;
    }

    bool bold = false, italic = false, color1 = false, color2 = false, superscript = false;
    // The loop runs one step past the end, where a line feed is assumed, so the last line is
    // closed by the same path. Text ending in a line feed gets an empty line after it.
    for (int32_t i = 0; i <= n;) {
        const unsigned c = i < n ? text.charAt(i) : 10u;
        int32_t next = i + 1;
        bool lineFeed = c == 10u;
        bool isImage = false;
        CImage* image = nullptr;
        double raise = 0.0;
        int32_t colorName = -1;
        double imageWidth = 0.0;

        // Saved before the blank is placed, so that a line broken here does not include it.
        if (c == 32u) {
            b.lastBlank = i;
            b.blankHeight = b.lineHeight;
            b.blankShift = b.baselineShift;
            b.blankRight = b.rightEdge;
            ++b.blankCount;
        }
        bool isTag = false;
        if (c == '[') {
            // A bracket without a partner, or with an unknown name inside, is no tag and is drawn
            // as ordinary text.
            const int32_t close = text.find(']', i + 1);
            if (close > i) {
                const CString name = text.mid(i + 1, close - i - 1);
                if (isStyleTag(name, "B", "/B", bold) || isStyleTag(name, "I", "/I", italic) ||
                    isStyleTag(name, "C1", "/C1", color1) || isStyleTag(name, "C2", "/C2", color2) ||
                    isStyleTag(name, "SUP", "/SUP", superscript)) {
                    isTag = true;
                } else if (name == "BR") {
                    isTag = true;
                    lineFeed = true;
                } else if (name.matchWildcard("IMG=*")) {
                    // "[IMG=icons#star:red]" gives the set "icons", the image "star" and the
                    // colour "red". If the image is not found, the tag stays visible as text.
                    CStringArray pieces;
                    name.mid(4).split(pieces, ':', true);
                    CStringArray path;
                    if (pieces.getCount() > 0)
                        pieces.get(0).split(path, '#', true);
                    const CString setPath = path.getCount() > 0 ? path.get(0) : emptyString;
                    const CString imageName = path.getCount() > 1 ? path.get(1) : emptyString;
                    image = findSharedImage(setPath, imageName, true);
                    if (image) {
                        isTag = true;
                        isImage = true;
                        const CString colour = pieces.getCount() > 1 ? pieces.get(1) : emptyString;
                        if (!colour.isEmpty()) {
                            // Glyphs store an index into colorNames, and a repeated colour shares
                            // one entry. The count serves as the mark for not found and becomes
                            // the index of the new entry.
                            colorName = para.colorNames.getCount();
                            for (int32_t k = 0; k < para.colorNames.getCount(); ++k)
                                if (para.colorNames.get(k) == colour) {
                                    colorName = k;
                                    break;
                                }
                            if (colorName == para.colorNames.getCount())
                                para.colorNames.append(colour);
                        }
                        CImageLayer* layer = image->layers.getCount() > 0 ? image->layers[0] : nullptr;
                        const double h = layer ? layer->height : 0.0;
                        // Centres the image on the middle of the capitals. With capHeight 10 and h
                        // 20 it reaches 15 above the baseline and 5 below.
                        raise = -(capHeight + h) / 2.0;
                        if (h > b.lineHeight) {
                            b.lineHeight = h;
                            // The baseline moves down so that the image's top meets the top of the
                            // line: with ascent 12 the example above gives a shift of 3.
                            b.baselineShift = (capHeight + h) / 2.0 - ascent;
                        }
                        const bool rule = setPath == "is.button" && imageName == "HR";
                        if (rule)
                            b.isRuleLine = true;
                        // An image without layers is used up as a tag but adds no glyph. A rule
                        // has width 0, so it does not push a line over the limit.
                        if (!layer)
                            image = nullptr;
                        else
                            imageWidth = rule ? 0.0 : layer->width;
                    }
                }
                if (isTag)
                    next = close + 1;
            }
        }

        if (lineFeed) {
            b.finishLine(false, next);
            i = next;
            continue;
        }
        if (!isTag && c >= 32u) {
            // Superscript has one font, which takes precedence over bold and italic.
            const int font = superscript ? kFontSuperscript
                             : bold      ? (italic ? kFontBoldItalic : kFontBold)
                             : italic    ? kFontItalic
                                         : kFontRegular;
            CImage* glyph = fonts[font] ? fonts[font]->getImage(int32_t(c)) : nullptr;
            // A character the font cannot draw shows as "?" instead of
            // vanishing from the text.
            if ((!glyph || glyph->layers.getCount() == 0) && fonts[font])
                glyph = fonts[font]->getImage('?');
            if (glyph && glyph->layers.getCount() > 0) {
                image = glyph;
                imageWidth = glyph->layers[0]->advance;
                if (superscript)
                    raise = -capHeight / 2.0;
            }
        }
        if (!image || (isTag && !isImage)) {
            i = next;
            continue;
        }

        if (isWrapped && b.penX + imageWidth > avail) {
            int32_t k = -1;
            // A blank that overflows is itself the break and all glyphs before it stay. Otherwise
            // the line is cut at its last blank. The search stops at 1, so a break never leaves an
            // empty line, and a word with no blank before it runs past the edge.
            if (c == 32u && !isImage && b.glyphs.getCount() > 0) {
                k = b.glyphs.getCount();
            } else {
                for (int32_t j = b.glyphs.getCount() - 1; j >= 1; --j)
                    if (b.glyphs[j].isBlank) {
                        k = j;
                        break;
                    }
            }
            if (k >= 1) {
                b.glyphs.setCount(k);
                // The blank at the break is no gap inside the line, so it must not take a share
                // when justifying.
                --b.blankCount;
                // Reading resumes behind the blank, and the characters after it are laid out
                // again. If the "d" of "ab cd" overflows, the line keeps "ab" and the next starts
                // at index 3 with "cd".
                const int32_t resume = b.lastBlank + 1;
                b.finishLine(true, resume);
                i = resume;
                continue;
            }
        }
        CTextGlyph g;
        g.color = color2 ? 2 : (color1 ? 1 : 0);
        g.image = image;
        g.colorName = isImage ? colorName : -1;
        g.width = imageWidth;
        g.isChar = !isImage;
        g.isBlank = c == 32u && !isImage;
        // An image takes the index of its opening bracket.
        g.charIndex = i;
        g.baseline = ascent + raise;
        b.glyphs.append(g);
        b.rightEdge = b.penX + 1.0 + imageWidth;
        b.penX += imageWidth;
        i = next;
    }
}

}  // namespace zem
