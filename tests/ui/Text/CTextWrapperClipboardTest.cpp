// Copy, cut and paste of the text engine: the clipboard's text form, and
// once through the system clipboard.

#include "TextTestSupport.h"

#include "Core/CSystem.h"

using namespace zem;
using namespace zemtest;

namespace {

using TextClipboard = TextEngineTest;

// Selects from one paragraph's character to another's.
void select(CTextWrapper& engine, int p1, int c1, int p2, int c2)
{
    // Places the caret at the first position, collapses the selection there, then moves only
    // selectionEnd. The second position may lie before the first: the backwards case goes from 4
    // to 1 in "abcdef" and copies "bcd".
    engine.setPosition(p1, c1, engine.caret, false, true, false);
    engine.collapseSelection(false);
    engine.setPosition(p2, c2, engine.selectionEnd, false, false, false);
    engine.updateSelectionRects();
}

}  // namespace

// Inside one paragraph a copied line feed stays a line feed. Across paragraphs CR LF marks the
// paragraph ends, so the line feeds within them are written as [BR] to keep the two apart: "ab",
// "c\nd" and "ef\n" give "ab\r\nc[BR]d\r\nef[BR]".
TEST_F(TextClipboard, CopiesKeepLineBreaksInTheirForm)
{
    struct Case {
        const char* what;
        std::vector<std::string> texts;
        int p1, c1, p2, c2;
        const char* copied;
    } cases[] = {
        {"within one paragraph", {"ab\ncd"}, 0, 0, 0, 5, "ab\ncd"},
        {"backwards", {"abcdef"}, 0, 4, 0, 1, "bcd"},
        {"across paragraphs", {"xxab", "c\nd", "ef\ngh"}, 0, 2, 2, 3, "ab\r\nc[BR]d\r\nef[BR]"},
        {"mark-up travels as it is", {"a[B]b", "c"}, 0, 0, 1, 1, "a[B]b\r\nc"},
    };
    for (const Case& c : cases) {
        setTexts(c.texts);
        select(engine, c.p1, c.c1, c.p2, c.c2);
        key(kKeyCopy, true);
        EXPECT_EQ(textOf(clipboard.content), c.copied) << c.what;
    }
    // An empty selection leaves the clipboard alone.
    clipboard.content = "kept";
    // Counted as well as compared, since a copy that wrote the same text again would not show in
    // the content.
    const int writes = clipboard.writes;
    setTexts({"abc"});
    caretAt(0, 1);
    key(kKeyCopy, true);
    EXPECT_EQ(textOf(clipboard.content), "kept");
    EXPECT_EQ(clipboard.writes, writes);
}

// Pasting at 1 in "xy" puts the first piece behind "x" and the last before "y", with the caret
// between the last piece and "y". Mark-up counts by its characters: "[B]b[/B]" has eight, so the
// caret ends at 9.
TEST_F(TextClipboard, PastesSplitAtLineEnds)
{
    struct Case {
        const char* what;
        const char* clip;
        std::vector<std::string> result;
        int caretParagraph, caretChar;
    } cases[] = {
        {"a bare line feed splits", "ab\ncd", {"xab", "cdy"}, 1, 2},
        {"CR LF with [BR] inside", "ab\r\nc[BR]d\r\nef[BR]", {"xab", "c\nd", "ef\ny"}, 2, 3},
        {"LF alone drops empty lines", "a\n\nb", {"xa", "by"}, 1, 1},
        {"CR LF keeps them", "a\r\n\r\nb", {"xa", "", "by"}, 2, 1},
        {"a trailing line end adds nothing", "ab\r\n", {"xaby"}, 0, 3},
        {"nothing", "", {"xy"}, 0, 1},
        {"other mark-up stays", "[B]b[/B]", {"x[B]b[/B]y"}, 0, 9},
    };
    for (const Case& c : cases) {
        setTexts({"xy"});
        caretAt(0, 1);
        clipboard.content = c.clip;
        key(kKeyPaste, true);
        EXPECT_EQ(texts(), c.result) << c.what;
        EXPECT_EQ(caretParagraph(), c.caretParagraph) << c.what;
        EXPECT_EQ(engine.caret.charIndex, c.caretChar) << c.what;
        EXPECT_TRUE(engine.isSelectionEmpty()) << c.what;
    }
    // A multi-paragraph copy pasted into an empty text comes back whole.
    setTexts({"xxab", "c\nd", "ef\ngh"});
    // The end lies just behind the line feed of "ef\ngh", so the copy ends in [BR], which has to
    // return as a trailing line feed.
    select(engine, 0, 2, 2, 3);
    key(kKeyCopy, true);
    setTexts({""});
    caretAt(0, 0);
    key(kKeyPaste, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"ab", "c\nd", "ef\n"}));
}

TEST_F(TextClipboard, PastesAreFilteredAndLimited)
{
    // CR and LF are not among the accepted characters, so they are dropped before they can split:
    // one paragraph "1234".
    engine.setAcceptChars("0123456789");
    setTexts({""});
    caretAt(0, 0);
    clipboard.content = "12\r\n34";
    key(kKeyPaste, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"1234"}));

    // Starts over, as the digit filter would refuse the letters pasted next.
    renew();
    engine.maxParagraphLength = 4;
    setTexts({""});
    caretAt(0, 0);
    clipboard.content = "abcdef";
    key(kKeyPaste, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"abcd"}));

    // Without a length limit, a huge clipboard text is cut to what a stored
    // string may hold.
    renew();
    setTexts({""});
    caretAt(0, 0);
    // Without line ends the text stays one paragraph, so its length shows the cut directly.
    clipboard.content = CString(std::string(70000, 'a').c_str());
    key(kKeyPaste, true);
    EXPECT_EQ(engine.getParagraph(0).text.getLength(), CTextWrapper::kMaxPasteLength);
}

TEST_F(TextClipboard, CutAndPasteReplaceTheSelectionWithASnapshot)
{
    setTexts({"abcd", "efgh"});
    // Cutting "bcd" and "ef" joins what is left, "a" and "gh", under a single snapshot.
    select(engine, 0, 1, 1, 2);
    key(kKeyCut, true);
    EXPECT_EQ(textOf(clipboard.content), "bcd\r\nef");
    EXPECT_EQ(texts(), (std::vector<std::string>{"agh"}));
    EXPECT_EQ(engine.getUndoCount(), 1);
    // Selects the "g" of "agh". The paste puts "bcd" behind "a" and "ef" before "h".
    select(engine, 0, 1, 0, 2);
    owner.clear();
    key(kKeyPaste, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"abcd", "efh"}));
    EXPECT_EQ(engine.getUndoCount(), 2);
    EXPECT_EQ(owner.wholeRepaints, 1);
    // One undo takes back both the insertion and the deletion of "g", because the snapshot
    // precedes both.
    key(kKeyUndo, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"agh"}));
}

// The one exchange through the system clipboard: Unicode text both ways.
TEST_F(TextClipboard, TheSystemClipboardCarriesTheText)
{
    // With no clipboard object set, copy and paste go through CClipboard.
    engine.setClipboard(nullptr);
    CString wide("ab");
    wide.appendWideChar(0x416);
    engine.clearParagraphs();
    engine.appendParagraph(wide);
    engine.appendParagraph("cd");
    select(engine, 0, 0, 1, 2);
    key(kKeyCopy, true);
    CString read;
    CClipboard::getText(read);
    // Three characters, CR LF and two more make seven.
    ASSERT_EQ(read.getLength(), 7);
    EXPECT_EQ(read.charAt(2), 0x416u);
    EXPECT_EQ(textOf(read), "ab?\r\ncd");

    // Set from outside the engine, so the paste is checked apart from the engine's own copy.
    CString outside("x\r\ny");
    outside.appendWideChar(0x416);
    CClipboard::setText(outside);
    setTexts({""});
    caretAt(0, 0);
    key(kKeyPaste, true);
    ASSERT_EQ(engine.getParagraphCount(), 2);
    EXPECT_EQ(textOf(engine.getParagraph(0).text), "x");
    EXPECT_EQ(engine.getParagraph(1).text.charAt(1), 0x416u);
}
