// Caret, selection, hover, paragraph selection and caret moves.

#include "TextTestSupport.h"

using namespace zem;
using namespace zemtest;

namespace {

using TextCaret = TextEngineTest;

}  // namespace

TEST_F(TextCaret, CharacterMovesSnapToGlyphsAndCrossParagraphs)
{
    struct Case {
        const char* what;
        int paragraph, charIndex;
        int code;
        bool ctrl;
        int toParagraph, toChar;
    } cases[] = {
        {"right into a tag goes past it", 1, 1, kKeyRight, false, 1, 5},
        {"left out of a tag goes before it", 1, 5, kKeyLeft, false, 1, 1},
        {"right at a paragraph end", 0, 11, kKeyRight, false, 1, 0},
        {"right at the text end", 2, 2, kKeyRight, false, 2, 2},
        {"left at the text start", 0, 0, kKeyLeft, false, 0, 0},
        {"left at a paragraph start", 1, 0, kKeyLeft, false, 0, 10},
        {"word right to the blank", 0, 3, kKeyRight, true, 0, 5},
        {"word right from the blank", 0, 5, kKeyRight, true, 0, 11},
        {"word left to the word start", 0, 9, kKeyLeft, true, 0, 6},
        {"word left to the paragraph start", 0, 6, kKeyLeft, true, 0, 0},
    };
    for (const Case& c : cases) {
        setTexts({"hello world", "ab[B]cd", "xy"});
        caretAt(c.paragraph, c.charIndex);
        key(c.code, c.ctrl);
        EXPECT_EQ(caretParagraph(), c.toParagraph) << c.what;
        EXPECT_EQ(engine.caret.charIndex, c.toChar) << c.what;
        EXPECT_TRUE(engine.isSelectionEmpty()) << c.what;
    }
}

TEST_F(TextCaret, LineMovesKeepTheirColumn)
{
    engine.setWrapped(true);
    engine.setExtent(75.0);
    // Lines: "aaaaaa" "bb" "cccccc" "dddddd" "eeeeee" in one paragraph.
    setTexts({"aaaaaa bb cccccc dddddd eeeeee"});
    ASSERT_EQ(engine.getParagraph(0).lines.getCount(), 5);
    struct Case {
        const char* what;
        std::vector<int> keys;
        int startChar;
        int line;  // index of the caret's line afterwards
        int charIndex;
    } cases[] = {
        {"up on the first line goes to its start", {kKeyUp}, 3, 0, 0},
        {"down on the last line goes to its end", {kKeyDown}, 27, 4, 30},
        {"through a short line and back", {kKeyDown, kKeyDown}, 4, 2, 14},
        {"page up stops at the first line", {kKeyPageUp}, 21, 0, 4},
        {"page down stops at the last line", {kKeyPageDown}, 2, 4, 26},
        {"home", {kKeyHome}, 13, 2, 10},
        {"end", {kKeyEnd}, 12, 2, 16},
    };
    for (const Case& c : cases) {
        caretAt(0, c.startChar);
        for (int code : c.keys)
            key(code);
        CTextLine* line = engine.findLineAt(engine.caret.lineY, false);
        ASSERT_NE(line, nullptr) << c.what;
        int index = 0;
        for (CTextLine* l = line->prev; l; l = l->prev)
            ++index;
        EXPECT_EQ(index, c.line) << c.what;
        EXPECT_EQ(engine.caret.charIndex, c.charIndex) << c.what;
    }
    // Ctrl with Home and End: the first and the last line.
    setTexts({"first", "second", "third"});
    caretAt(1, 3);
    key(kKeyHome, true);
    EXPECT_EQ(caretParagraph(), 0);
    EXPECT_EQ(engine.caret.charIndex, 0);
    key(kKeyEnd, true);
    EXPECT_EQ(caretParagraph(), 2);
    EXPECT_EQ(engine.caret.charIndex, 5);
}

TEST_F(TextCaret, ShiftExtendsTheSelectionAndAPlainMoveCollapsesIt)
{
    setTexts({"abcdefgh"});
    caretAt(0, 2);
    for (int i = 0; i < 3; ++i)
        key(kKeyRight, false, true);
    EXPECT_EQ(engine.selectionAnchor.charIndex, 2);
    EXPECT_EQ(engine.selectionEnd.charIndex, 5);
    EXPECT_EQ(engine.selectionRects[0].x, 20.0);
    EXPECT_EQ(engine.selectionRects[0].width, 31.0);
    key(kKeyRight);
    EXPECT_EQ(engine.caret.charIndex, 6);
    EXPECT_TRUE(engine.isSelectionEmpty());
    EXPECT_EQ(engine.selectionRects[0].width, 0.0);
}

TEST_F(TextCaret, SelectionRectanglesCoverTheLinesBetween)
{
    setTexts({"aaaa", "bbbb", "cccc", "dddd"});
    struct Case {
        const char* what;
        int p1, c1, p2, c2;
        LayoutRect r0, r1, r2;
    } cases[] = {
        {"one line", 0, 1, 0, 3, {10, 0, 21, 17}, {}, {}},
        {"backwards on one line", 0, 3, 0, 1, {10, 0, 21, 17}, {}, {}},
        {"adjacent lines", 0, 2, 1, 1, {20, 0, 180, 17}, {0, 17, 200, 0}, {0, 17, 11, 17}},
        {"lines apart, end first", 3, 2, 1, 3, {30, 17, 170, 17}, {0, 34, 200, 17}, {0, 51, 21, 17}},
    };
    for (const Case& c : cases) {
        engine.setPosition(c.p1, c.c1, engine.selectionAnchor, false, false, false);
        engine.setPosition(c.p2, c.c2, engine.selectionEnd, false, false, false);
        engine.updateSelectionRects();
        const LayoutRect expected[3] = {c.r0, c.r1, c.r2};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(engine.selectionRects[i].x, expected[i].x) << c.what << " " << i;
            EXPECT_EQ(engine.selectionRects[i].y, expected[i].y) << c.what << " " << i;
            EXPECT_EQ(engine.selectionRects[i].width, expected[i].width) << c.what << " " << i;
            EXPECT_EQ(engine.selectionRects[i].height, expected[i].height) << c.what << " " << i;
        }
    }
}

TEST_F(TextCaret, HitTestsFindCharactersAndSkipTheRule)
{
    SharedTextImages images;
    setTexts({"abcd", CTextWrapper::kRuleText, "efgh"});
    struct Case {
        double x, y;
        bool nearest;
        int paragraph;  // -1: no line
        int charIndex;
    } cases[] = {
        {14.0, 5.0, false, 0, 1},   {16.0, 5.0, false, 0, 2},  {500.0, 5.0, false, 0, 4},
        {-5.0, 5.0, false, 0, 0},   {5.0, 18.0, false, -1, 0}, {5.0, 18.0, true, -1, 0},
        // At a glyph's middle the hit goes after it.
        {25.0, 30.0, false, 2, 3},  {5.0, -3.0, false, -1, 0}, {5.0, -3.0, true, 0, 1},
        {5.0, 900.0, false, -1, 0}, {5.0, 900.0, true, 2, 1},
    };
    for (const Case& c : cases) {
        CTextLine* line = engine.findLineAt(c.y, c.nearest);
        EXPECT_EQ(line ? line->paragraph : -1, c.paragraph) << c.x << "," << c.y;
        if (line) {
            engine.moveToX(c.x, line, engine.caret, false, true);
            EXPECT_EQ(engine.caret.charIndex, c.charIndex) << c.x << "," << c.y;
        }
    }
    // A press on the rule or below an empty text leaves no caret.
    engine.placeCaretAt(5.0, 18.0, false);
    EXPECT_EQ(engine.caret.lineY, -1.0);
    engine.clearParagraphs();
    engine.allowNoParagraphs = true;
    engine.placeCaretAt(5.0, 5.0, false);
    EXPECT_EQ(engine.caret.lineY, -1.0);
    EXPECT_EQ(engine.caret.charIndex, 0);
    key('x');
    EXPECT_EQ(engine.getParagraphCount(), 0);
}

// Centred vertically, the lines are shown below their places in the line
// map; every line is still found at its shown top, inside it and nowhere
// else, so clicks and keys reach every line.
TEST_F(TextCaret, CentredLinesAreFoundWhereTheyAreShown)
{
    setTexts({"one", "two", "three"});
    engine.setBoxHeight(100.0);
    engine.setAlignmentV(0);
    engine.updateLayout();
    struct Case {
        double y;
        int paragraph;
    } cases[] = {{0.0, -1}, {24.0, -1}, {25.0, 0}, {41.0, 0}, {42.0, 1}, {58.9, 1}, {59.0, 2}, {75.9, 2}, {76.0, -1}};
    for (const Case& c : cases) {
        CTextLine* line = engine.findLineAt(c.y, false);
        EXPECT_EQ(line ? line->paragraph : -1, c.paragraph) << c.y;
    }
    engine.placeCaretAt(2.0, 50.0, false);
    EXPECT_EQ(caretParagraph(), 1);
    key(zem::kKeyDown);
    EXPECT_EQ(caretParagraph(), 2);
    key('x');
    EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two", "xthree"}));
}

// A field focused before its box has its height (an edit box opened and
// focused in one go): centring then moves every shown line, and the caret
// and the selection move with them, so the first key still replaces the
// selected text. Before the height the text sits above y 0.
TEST_F(TextCaret, PositionsFollowTheLinesWhenTheBoxHeightChanges)
{
    for (double height : {0.0, 6.0, 100.0}) {
        SCOPED_TRACE(height);
        setTexts({"0"});
        engine.setAlignmentV(0);
        engine.setBoxHeight(height);
        engine.updateLayout();
        engine.selectAll(true);
        ASSERT_EQ(caretParagraph(), 0);
        engine.setBoxHeight(height + 14.0);
        engine.updateLayout();
        EXPECT_EQ(caretParagraph(), 0);
        EXPECT_EQ(engine.paragraphOf(engine.selectionAnchor), 0);
        EXPECT_EQ(engine.paragraphOf(engine.selectionEnd), 0);
        key('7');
        EXPECT_EQ(texts(), std::vector<std::string>{"7"});
        engine.setBoxHeight(height);
        key('5');
        EXPECT_EQ(texts(), std::vector<std::string>{"75"});
    }
}

TEST_F(TextCaret, SelectAllCoversTheTextEvenWithoutACaretLine)
{
    setTexts({"ab", "cde"});
    engine.selectAll(true);
    EXPECT_EQ(caretParagraph(), 0);
    EXPECT_EQ(engine.caret.charIndex, 2);
    EXPECT_EQ(engine.selectionAnchor.charIndex, 0);
    EXPECT_EQ(engine.selectionEnd.charIndex, 3);
    EXPECT_EQ(engine.paragraphOf(engine.selectionEnd), 1);

    // Centred vertically, no line covers y 0: the caret still goes to the
    // end of the first line, so typing replaces the selection.
    engine.setBoxHeight(100.0);
    engine.setAlignmentV(0);
    engine.updateLayout();
    engine.selectAll(true);
    EXPECT_EQ(caretParagraph(), 0);
    EXPECT_EQ(engine.caret.charIndex, 2);
    EXPECT_FALSE(engine.isSelectionEmpty());
    EXPECT_EQ(engine.selectionEnd.charIndex, 3);
    key('x');
    EXPECT_EQ(texts(), std::vector<std::string>{"x"});
}

TEST_F(TextCaret, HoverAndParagraphSelection)
{
    setTexts({"one", "[N/A]two", "three"});
    engine.isParagraphHoverable = true;
    struct HoverCase {
        double x, y;
        int hover;
    } hovers[] = {{5, 5, 0}, {200, 40, 2}, {200.001, 40, -1}, {-0.5, 5, -1}, {5, 20, -1}, {5, 60, -1}};
    for (const HoverCase& c : hovers) {
        engine.trackPointer(c.x, c.y, false);
        EXPECT_EQ(engine.hoverParagraph, c.hover) << c.x << "," << c.y;
    }
    owner.clear();
    engine.trackPointer(5, 5, false);
    EXPECT_TRUE(owner.repainted(-4, 0, 208, 17));

    // Not selectable: nothing changes.
    EXPECT_FALSE(engine.selectParagraph(2));
    engine.isParagraphSelectable = true;
    struct SelectCase {
        int from, index, selected;
        bool changed;
    } selects[] = {{0, 2, 2, true}, {2, 2, 2, false}, {0, 1, 0, false}, {-1, 1, -1, false}, {2, -1, -1, true}};
    for (const SelectCase& c : selects) {
        engine.selectedParagraph = c.from;
        EXPECT_EQ(engine.selectParagraph(c.index), c.changed) << c.from << "->" << c.index;
        EXPECT_EQ(engine.selectedParagraph, c.selected) << c.from << "->" << c.index;
    }
    // The current selection unavailable itself: selecting another unavailable one clears it.
    engine.selectedParagraph = 1;
    EXPECT_TRUE(engine.selectParagraph(1));
    EXPECT_EQ(engine.selectedParagraph, -1);
    // A release over an unavailable paragraph does nothing.
    engine.selectedParagraph = 0;
    EXPECT_TRUE(engine.isUnavailableAt(0, 20));
    engine.selectParagraphAt(0, 20);
    EXPECT_EQ(engine.selectedParagraph, 0);
    engine.selectParagraphAt(0, 40);
    EXPECT_EQ(engine.selectedParagraph, 2);
}

TEST_F(TextCaret, PressDragAndPendingSelectAll)
{
    setTexts({"abcdef", "ghij"});
    engine.placeCaretAt(22.0, 5.0, false);
    EXPECT_EQ(engine.caret.charIndex, 2);
    EXPECT_EQ(engine.caret.desiredX, 20.0);
    engine.trackPointer(31.0, 20.0, true);
    EXPECT_EQ(engine.caret.charIndex, 2);  // the caret stays at the press
    EXPECT_EQ(engine.selectionEnd.charIndex, 3);
    EXPECT_EQ(engine.paragraphOf(engine.selectionEnd), 1);
    engine.placeCaretAt(0.0, 5.0, true);  // double click
    EXPECT_EQ(engine.selectionEnd.charIndex, 4);
    EXPECT_EQ(engine.selectionAnchor.charIndex, 0);

    // Focus with select-all remembered: the focusing click keeps everything
    // selected, drags do not move the end, the release ends the wait.
    engine.startEditing(true, true);
    EXPECT_TRUE(engine.isSelectAllPending);
    engine.placeCaretAt(22.0, 5.0, false);
    engine.trackPointer(5.0, 5.0, true);
    EXPECT_EQ(engine.selectionEnd.charIndex, 4);
    engine.selectParagraphAt(22.0, 5.0);
    EXPECT_FALSE(engine.isSelectAllPending);
    engine.placeCaretAt(22.0, 5.0, false);
    EXPECT_TRUE(engine.isSelectionEmpty());

    // Read-only (a title, the status line): a press moves nothing and a drag
    // across it selects nothing.
    engine.isReadOnly = true;
    engine.placeCaretAt(50.0, 5.0, false);
    EXPECT_EQ(engine.caret.charIndex, 2);
    engine.trackPointer(50.0, 20.0, true);
    EXPECT_TRUE(engine.isSelectionEmpty());
}

TEST_F(TextCaret, FocusBlinkAndRepaints)
{
    setTexts({"abc"});
    engine.startEditing(false, false);
    EXPECT_TRUE(engine.isCaretShown);
    engine.blinkCaret();  // the reset swallows one tick
    EXPECT_TRUE(engine.isCaretShown);
    engine.blinkCaret();
    EXPECT_FALSE(engine.isCaretShown);

    caretAt(0, 1);
    owner.clear();
    key(kKeyRight);
    // The old and the new caret rectangles, after the area slots.
    EXPECT_TRUE(owner.repainted(10, 0, 2, 17));
    EXPECT_TRUE(owner.repainted(20, 0, 2, 17));
    EXPECT_TRUE(engine.isCaretShown);
    EXPECT_TRUE(engine.isCaretBlinkReset);

    engine.stopEditing();
    EXPECT_EQ(engine.caret.lineY, -1.0);
    EXPECT_FALSE(engine.isCaretShown);
    key('x');
    EXPECT_EQ(texts(), (std::vector<std::string>{"abc"}));

    // A relayout keeps the caret at its character.
    caretAt(0, 2);
    engine.setBounds(10.0, 0.0, 0.0, 0.0);
    engine.updateLayout();
    engine.refreshCaret();
    EXPECT_EQ(engine.caret.x, 30.0);
    EXPECT_EQ(engine.caret.charIndex, 2);
}

// While editing, a line wider than the box (200, glyphs 10 wide) slides so
// that the caret stays inside it with no gap after the line's end; Home and
// End reach the line's own ends. Editing over, the line is cut again.
TEST_F(TextCaret, ALineWiderThanTheBoxSlidesToKeepTheCaretInIt)
{
    engine.isEllipsized = true;
    setTexts({"abcdefghijklmnopqrstuvwxyz0123456789"});
    auto line = [&] { return engine.getParagraph(0).lines[0]; };
    const int cut = line()->glyphs.getCount();
    EXPECT_LT(cut, 36);
    engine.startEditing(false, false);
    EXPECT_EQ(line()->glyphs.getCount(), 36);
    struct Step {
        const char* what;
        int code;       // a key, or -1 for the caret put at `at`
        int at;
        double lineX, caretX;
        int charIndex;
    } const steps[] = {
        {"at the end: the end on the right edge", -1, 36, -162.0, 198.0, 36},
        {"Home: the start on the left edge", kKeyHome, 0, 0.0, 0.0, 0},
        {"past the right edge: slid by what it passed", -1, 25, -52.0, 198.0, 25},
        {"inside: nothing slides", -1, 10, -52.0, 48.0, 10},
        {"past the left edge: slid back to it", -1, 3, -30.0, 0.0, 3},
        {"End: the end on the right edge", kKeyEnd, 0, -162.0, 198.0, 36},
    };
    for (const Step& s : steps) {
        if (s.code < 0)
            caretAt(0, s.at);
        else
            key(s.code);
        engine.keepCaretInBox();
        EXPECT_DOUBLE_EQ(line()->x, s.lineX) << s.what;
        EXPECT_DOUBLE_EQ(engine.caret.x, s.caretX) << s.what;
        EXPECT_EQ(engine.caret.charIndex, s.charIndex) << s.what;
    }
    engine.stopEditing();
    engine.updateLayout();
    EXPECT_EQ(line()->glyphs.getCount(), cut);
    EXPECT_DOUBLE_EQ(line()->x, 0.0);

    // A read-only text that takes the focus is only looked at: still cut.
    engine.isReadOnly = true;
    engine.startEditing(false, false);
    engine.updateLayout();
    EXPECT_EQ(line()->glyphs.getCount(), cut);
    engine.stopEditing();
    engine.isReadOnly = false;

    // A line that fits stays where its alignment puts it.
    setTexts({"short"});
    engine.startEditing(false, false);
    caretAt(0, 5);
    engine.keepCaretInBox();
    EXPECT_DOUBLE_EQ(line()->x, 0.0);
    engine.stopEditing();
}
