// The mark-up of a paragraph and its breaking into lines.

#include "TextTestSupport.h"

using namespace zem;
using namespace zemtest;

namespace {

class TextLayout : public TextEngineTest {
protected:
    // The paragraph's lines as "firstChar:width" each.
    std::vector<std::string> lineShapes(int paragraph = 0)
    {
        std::vector<std::string> out;
        for (CTextLine* line : engine.getParagraph(paragraph).lines)
            out.push_back(std::to_string(line->firstChar) + ":" + std::to_string(int(line->width)));
        return out;
    }
    // The laid-out characters of a paragraph, '/' between lines.
    std::string glyphText(int paragraph = 0)
    {
        std::string out;
        const CTextParagraph& para = engine.getParagraph(paragraph);
        for (int l = 0; l < para.lines.getCount(); ++l) {
            if (l)
                out += '/';
            for (const CTextGlyph& g : para.lines[l]->glyphs)
                out += g.isChar ? textOf(para.text).at(size_t(g.charIndex)) : '#';
        }
        return out;
    }
    int fontOf(const CTextGlyph& g)
    {
        for (int i = 0; i < CTextWrapper::kFontCount; ++i)
            for (int c = 32; c < 127; ++c)
                if (font->fonts[i]->images[c] == g.image)
                    return i;
        return -1;
    }
};

}  // namespace

TEST_F(TextLayout, AnEmptyParagraphHasOneBlankLinePlacedByAlignment)
{
    engine.setBounds(3.0, 0.0, 5.0, 0.0);
    struct Case {
        int alignment;
        double x;
    } cases[] = {{0, 100.0}, {1, 3.0}, {2, 193.0}, {3, 3.0}};
    for (const Case& c : cases) {
        engine.setAlignment(c.alignment);
        setTexts({""});
        const CTextParagraph& para = engine.getParagraph(0);
        ASSERT_EQ(para.lines.getCount(), 1);
        EXPECT_EQ(para.lines[0]->height, 17.0);
        EXPECT_EQ(para.lines[0]->width, 0.0);
        EXPECT_EQ(para.lines[0]->glyphs.getCount(), 0);
        EXPECT_EQ(para.lines[0]->x, c.x) << c.alignment;
    }
    // Alignment of a line with glyphs: centred in the box, right before a
    // margin of 2 and the inset.
    engine.setAlignment(0);
    setTexts({"abcd"});
    EXPECT_EQ(engine.getParagraph(0).lines[0]->x, 80.0);
    engine.setAlignment(2);
    setTexts({"abcd"});
    EXPECT_EQ(engine.getParagraph(0).lines[0]->x, 153.0);
}

TEST_F(TextLayout, WrappingBreaksAtBlanksAndDropsThem)
{
    engine.setWrapped(true);
    engine.setExtent(45.0);
    struct Case {
        const char* text;
        std::vector<std::string> shapes;
        const char* glyphs;
    } cases[] = {
        {"ab cd ef", {"0:21", "3:21", "6:20"}, "ab/cd/ef"},
        // A word longer than the box overflows it.
        {"abcdefgh", {"0:80"}, "abcdefgh"},
        // A blank as the first glyph of a line is no break point.
        {" abcdef", {"0:70"}, " abcdef"},
        // Blanks before the break blank stay and count in the width.
        {"a  bcd", {"0:21", "3:30"}, "a /bcd"},
        // The overflowing glyph is itself a blank.
        {"abcd efg", {"0:41", "5:30"}, "abcd/efg"},
        // Line feeds and [BR] end lines; a trailing one adds an empty line.
        {"ab\ncd", {"0:20", "3:20"}, "ab/cd"},
        {"ab[BR]", {"0:20", "6:0"}, "ab/"},
    };
    for (const Case& c : cases) {
        setTexts({c.text});
        EXPECT_EQ(lineShapes(), c.shapes) << c.text;
        EXPECT_EQ(glyphText(), c.glyphs) << c.text;
    }
    // A box narrower than 1 gives no lines at all while wrapping.
    engine.setExtent(0.5);
    setTexts({"ab cd"});
    EXPECT_EQ(engine.getParagraph(0).lines.getCount(), 0);
    engine.setWrapped(false);
    engine.updateLayout();
    EXPECT_EQ(lineShapes(), (std::vector<std::string>{"0:50"}));
}

TEST_F(TextLayout, JustifiedLinesSpreadTheirBlanks)
{
    engine.setWrapped(true);
    engine.setAlignment(3);
    engine.setExtent(100.0);
    // 9 glyphs (90) with two blanks, then the break blank and a word that wraps.
    setTexts({"ab cd efg hij"});
    const CTextParagraph& para = engine.getParagraph(0);
    ASSERT_EQ(para.lines.getCount(), 2);
    EXPECT_EQ(para.lines[0]->width, 91.0);
    EXPECT_EQ(para.lines[0]->justifyGap, 4.5);
    EXPECT_EQ(para.lines[1]->justifyGap, 0.0);
    // A line that is not wrapped is not spread.
    setTexts({"ab cd"});
    EXPECT_EQ(engine.getParagraph(0).lines[0]->justifyGap, 0.0);
}

TEST_F(TextLayout, StylesChooseFontsAndColours)
{
    setTexts({"[I][B]a[/I]b[/B][SUP]c[B]d[/SUP]e"});
    const CTextLine& line = *engine.getParagraph(0).lines[0];
    ASSERT_EQ(line.glyphs.getCount(), 5);
    EXPECT_EQ(fontOf(line.glyphs[0]), CTextWrapper::kFontBoldItalic);
    EXPECT_EQ(fontOf(line.glyphs[1]), CTextWrapper::kFontBold);
    EXPECT_EQ(fontOf(line.glyphs[2]), CTextWrapper::kFontSuperscript);
    EXPECT_EQ(fontOf(line.glyphs[3]), CTextWrapper::kFontSuperscript);
    EXPECT_EQ(fontOf(line.glyphs[4]), CTextWrapper::kFontBold);
    EXPECT_EQ(line.glyphs[0].baseline, 14.0);
    EXPECT_EQ(line.glyphs[2].baseline, 14.0 - 5.5);
    EXPECT_EQ(line.glyphs[1].charIndex, 11);

    setTexts({"[C1][C2]a[/C2]b[/C1]c[B][B]d[/B]e"});
    const CTextLine& coloured = *engine.getParagraph(0).lines[0];
    ASSERT_EQ(coloured.glyphs.getCount(), 5);
    EXPECT_EQ(coloured.glyphs[0].color, 2);
    EXPECT_EQ(coloured.glyphs[1].color, 1);
    EXPECT_EQ(coloured.glyphs[2].color, 0);
    EXPECT_EQ(fontOf(coloured.glyphs[3]), CTextWrapper::kFontBold);
    EXPECT_EQ(fontOf(coloured.glyphs[4]), CTextWrapper::kFontRegular);  // switches, not nesting
}

TEST_F(TextLayout, WhatIsNoTagIsDrawnAsText)
{
    struct Case {
        const char* text;
        const char* glyphs;
    } cases[] = {
        {"[b]x", "[b]x"}, {"[Sup]x", "[Sup]x"}, {"a[b", "a[b"}, {"[B", "[B"},
        {"[]x", "[]x"},   {"[IMG=]x", "[IMG=]x"},  {"[IMG=no.such#A]x", "[IMG=no.such#A]x"},
        // Control characters other than the line feed give nothing.
        {"a\tb\rc", "abc"},
    };
    for (const Case& c : cases) {
        setTexts({c.text});
        EXPECT_EQ(glyphText(), c.glyphs) << c.text;
    }
    // A style without a font (and no regular one) skips its characters.
    std::unique_ptr<CFontObject> boldOnly = fakeFontObject(1u << 0);
    EXPECT_EQ(takeChain(engine.setFontObject(boldOnly.get())), "");
    setTexts({"a[B]b"});
    EXPECT_EQ(glyphText(), "b");
}

TEST_F(TextLayout, InlineImagesSetTheirLineAndShareColourNames)
{
    SharedTextImages images;
    setTexts({"a[IMG=is.icons#Tall:Action]b[IMG=is.icons#Small:Action][IMG=is.icons#Small:Caption]"});
    const CTextParagraph& para = engine.getParagraph(0);
    ASSERT_EQ(para.lines.getCount(), 1);
    const CTextLine& line = *para.lines[0];
    EXPECT_EQ(line.height, 30.0);
    EXPECT_EQ(line.baselineShift, 6.5);
    ASSERT_EQ(line.glyphs.getCount(), 5);
    EXPECT_EQ(line.glyphs[1].image, images.tall);
    EXPECT_FALSE(line.glyphs[1].isChar);
    EXPECT_EQ(line.glyphs[1].baseline, -6.5);
    EXPECT_EQ(line.glyphs[1].width, 8.0);
    EXPECT_EQ(line.glyphs[1].charIndex, 1);
    EXPECT_EQ(line.glyphs[2].charIndex, 27);
    EXPECT_EQ(line.glyphs[0].colorName, -1);
    EXPECT_EQ(line.glyphs[1].colorName, 0);
    EXPECT_EQ(line.glyphs[3].colorName, 0);
    EXPECT_EQ(line.glyphs[4].colorName, 1);
    ASSERT_EQ(para.colorNames.getCount(), 2);
    EXPECT_EQ(textOf(para.colorNames.get(0)), "Action");
    EXPECT_EQ(textOf(para.colorNames.get(1)), "Caption");
    EXPECT_EQ(line.glyphs[3].baseline, 14.0 - 8.5);  // a small image centred on the capitals

    // An image without layers is a tag that draws nothing.
    setTexts({"a[IMG=is.icons#Empty]b"});
    EXPECT_EQ(glyphText(), "ab");
}

TEST_F(TextLayout, TheRuleParagraphIsOneFlatLineAtTheLeft)
{
    SharedTextImages images;
    engine.setAlignment(0);
    setTexts({CTextWrapper::kRuleText});
    const CTextParagraph& para = engine.getParagraph(0);
    ASSERT_EQ(para.lines.getCount(), 1);
    const CTextLine& line = *para.lines[0];
    EXPECT_EQ(line.height, 4.0);
    EXPECT_EQ(line.x, 0.0);
    ASSERT_EQ(line.glyphs.getCount(), 1);
    EXPECT_EQ(line.glyphs[0].width, 0.0);
    EXPECT_EQ(line.glyphs[0].image, images.rule);
    EXPECT_EQ(line.glyphs[0].colorName, 0);
    EXPECT_EQ(textOf(para.colorNames.get(0)), "Action");
    // Inside other text the rule image keeps its line at x 0 at text height.
    setTexts({"ab[IMG=is.button#HR]"});
    EXPECT_EQ(engine.getParagraph(0).lines[0]->x, 0.0);
    EXPECT_EQ(engine.getParagraph(0).lines[0]->height, 17.0);
}

TEST_F(TextLayout, OnlyChangedParagraphsAreLaidOutAgain)
{
    setTexts({"one", "two", "three"});
    CTextLine* first = engine.getParagraph(0).lines[0];
    CTextLine* third = engine.getParagraph(2).lines[0];
    engine.setParagraphText(1, "TWO");
    engine.updateLayout();
    EXPECT_EQ(engine.getParagraph(0).lines[0], first);
    EXPECT_EQ(engine.getParagraph(2).lines[0], third);
    EXPECT_EQ(engine.getParagraph(1).lines[0]->prev, first);
    EXPECT_EQ(third->prev, engine.getParagraph(1).lines[0]);
    // Setting the same text queues nothing.
    EXPECT_FALSE(engine.setParagraphText(1, "TWO"));
    EXPECT_EQ(engine.dirtyParagraphs.getCount(), 0);
}
