// Editing keys, the edit primitives and the edit undo history.

#include "TextTestSupport.h"

using namespace zem;
using namespace zemtest;

namespace {

using TextEditing = TextEngineTest;
using TextUndo = TextEngineTest;

std::string repeat(const char* piece, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

}  // namespace

// Keys work on stored characters, mark-up included: after typing "[B]" a backspace removes just
// the "]". The word keys stop at word edges: from 9 in "hello world" Ctrl+Backspace deletes "wor"
// back to 6, and from 3 Ctrl+Delete deletes "lo" but leaves the blank. A wide character shows as
// '?' in the compared text.
TEST_F(TextEditing, KeysEditTheStoredText)
{
    struct Case {
        const char* what;
        std::vector<std::string> start;
        int paragraph, charIndex;
        std::vector<int> keys;  // negative: with Ctrl
        std::vector<std::string> result;
        int caretParagraph, caretChar;
    } cases[] = {
        {"typing", {"ac"}, 0, 1, {'b'}, {"abc"}, 0, 2},
        {"a wide character", {"ac"}, 0, 1, {0x416}, {"a?c"}, 0, 2},
        {"backspace", {"abc"}, 0, 2, {kKeyBackspace}, {"ac"}, 0, 1},
        {"delete", {"abc"}, 0, 1, {kKeyDelete}, {"ac"}, 0, 1},
        {"backspace joins paragraphs", {"ab", "cd"}, 1, 0, {kKeyBackspace}, {"abcd"}, 0, 2},
        {"delete joins paragraphs", {"ab", "cd"}, 0, 2, {kKeyDelete}, {"abcd"}, 0, 2},
        {"backspace at the text start", {"ab"}, 0, 0, {kKeyBackspace}, {"ab"}, 0, 0},
        {"delete at the text end", {"ab"}, 0, 2, {kKeyDelete}, {"ab"}, 0, 2},
        {"enter splits", {"abcd"}, 0, 2, {kKeyEnter}, {"ab", "cd"}, 1, 0},
        {"ctrl enter breaks the line", {"abcd"}, 0, 2, {-kKeyEnter}, {"ab\ncd"}, 0, 3},
        {"ctrl tab inserts four blanks", {"ab"}, 0, 1, {-kKeyTab}, {"a    b"}, 0, 5},
        {"tab alone is the view's", {"ab"}, 0, 1, {kKeyTab}, {"ab"}, 0, 1},
        {"ctrl backspace deletes a word", {"hello world"}, 0, 9, {-kKeyBackspace}, {"hello ld"}, 0, 6},
        {"ctrl delete deletes a word", {"hello world"}, 0, 3, {-kKeyDelete}, {"hel world"}, 0, 3},
        {"a typed tag, then its bracket deleted", {"x"}, 0, 0, {'[', 'B', ']', kKeyBackspace}, {"[Bx"}, 0, 2},
        {"insert and unknown commands do nothing", {"ab"}, 0, 1, {kKeyInsert, 0x7F1A, 0x7F11}, {"ab"}, 0, 1},
        {"a negative code is no key", {"ab"}, 0, 1, {-1, -200}, {"ab"}, 0, 1},
    };
    for (const Case& c : cases) {
        setTexts(c.start);
        caretAt(c.paragraph, c.charIndex);
        for (int code : c.keys) {
            // Reset for each key, so that a request to leave can be pinned to the key that made
            // it. None of these keys may ask for it, not even a plain Tab, which the engine leaves
            // unhandled.
            bool leave = false;
            // -1 and -200 stand for themselves; other negatives mean Ctrl.
            if (code == -1 || code == -200)
                engine.handleKey(code, false, false, leave);
            else
                engine.handleKey(code < 0 ? -code : code, code < 0, false, leave);
            EXPECT_FALSE(leave) << c.what;
        }
        EXPECT_EQ(texts(), c.result) << c.what;
        EXPECT_EQ(caretParagraph(), c.caretParagraph) << c.what;
        EXPECT_EQ(engine.caret.charIndex, c.caretChar) << c.what;
    }
}

// Shift+Down twice keeps the column, so the selection runs from 2 in "first" to 2 in "third". The
// X replaces all of it, "second" included, and joins "fi" with "ird".
TEST_F(TextEditing, TypingReplacesTheSelection)
{
    setTexts({"first", "second", "third"});
    caretAt(0, 2);
    key(kKeyDown, false, true);
    key(kKeyDown, false, true);
    key('X');
    EXPECT_EQ(texts(), (std::vector<std::string>{"fiXird"}));
    EXPECT_EQ(engine.caret.charIndex, 3);
    EXPECT_TRUE(engine.isSelectionEmpty());
    // Enter over a selection deletes it first.
    key(kKeyLeft, false, true);
    // Shift+Left from behind the X has selected it, so the X goes and the split falls at 2.
    key(kKeyEnter);
    EXPECT_EQ(texts(), (std::vector<std::string>{"fi", "ird"}));
}

TEST_F(TextEditing, TheLengthLimitSwallowsWhatDoesNotFit)
{
    // The text already fills the limit, so typed characters, the blanks of Ctrl+Tab and a paste
    // are dropped whole. Nothing stored is pushed out to make room.
    engine.maxParagraphLength = 8;
    setTexts({"abcdefgh"});
    caretAt(0, 8);
    type("xy");
    key(kKeyTab, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"abcdefgh"}));
    clipboard.content = "zz";
    key(kKeyPaste, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"abcdefgh"}));

    setTexts({"abcdef"});
    caretAt(0, 3);
    // Two places are free, so two of the four blanks go in and the caret moves from 3 to 5. "def"
    // behind it stays whole.
    key(kKeyTab, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"abc  def"}));
    EXPECT_EQ(engine.caret.charIndex, 5);

    // A join beyond the limit loses the end.
    setTexts({"abcde", "fghij"});
    caretAt(1, 0);
    // The joined text would have ten characters, of which the first eight are kept. Unlike typing,
    // a join does lose stored text. The caret stands at the joint, 5.
    key(kKeyBackspace);
    EXPECT_EQ(texts(), (std::vector<std::string>{"abcdefgh"}));
    EXPECT_EQ(engine.caret.charIndex, 5);
}

TEST_F(TextEditing, RefusedKeysChangeNothing)
{
    // Accepted characters: letters refused, selection kept; commands still work.
    engine.setAcceptChars("0123456789");
    setTexts({"12", "34"});
    caretAt(0, 1);
    // Selects the "2" of "12". A refused character must not delete it, while the accepted 7 then
    // replaces it and gives "17".
    key(kKeyRight, false, true);
    key('a');
    key(-1);
    EXPECT_EQ(texts(), (std::vector<std::string>{"12", "34"}));
    EXPECT_FALSE(engine.isSelectionEmpty());
    key('7');
    EXPECT_EQ(texts(), (std::vector<std::string>{"17", "34"}));
    // Enter is a command and passes the character filter. At the end of "17" it opens an empty
    // paragraph.
    key(kKeyEnter);
    EXPECT_EQ(texts(), (std::vector<std::string>{"17", "", "34"}));
    struct AcceptCase {
        int code;
        bool accepted;
    } accepts[] = {{'0', true}, {'9', true}, {'a', false}, {':', false}, {-1, false}, {0x416, false}, {10, false}};
    // The colon follows '9' directly in the character order and so tests the upper edge of the
    // accepted range. Code 10, the line feed, is refused as a character although Enter still
    // splits.
    for (const AcceptCase& c : accepts)
        EXPECT_EQ(engine.acceptsChar(c.code), c.accepted) << c.code;
    engine.setAcceptChars("");
    EXPECT_TRUE(engine.acceptsChar(0x416));

    // Read-only: no key at all, moves and copy included.
    renew();
    engine.isReadOnly = true;
    setTexts({"abc"});
    caretAt(0, 1);
    // A move, a selection, a copy, a character and a deletion, the second and third with Ctrl. The
    // casts give the braced list one element type, which the range loop needs to deduce it.
    for (int code : {int(kKeyRight), int(kKeySelectAll), int(kKeyCopy), int('x'), int(kKeyBackspace)})
        key(code, code == kKeySelectAll || code == kKeyCopy);
    EXPECT_EQ(engine.caret.charIndex, 1);
    EXPECT_TRUE(engine.isSelectionEmpty());
    EXPECT_EQ(clipboard.writes, 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"abc"}));
    // Even the refused backspace leaves no snapshot, whereas an editable text takes one for a
    // backspace that changes nothing.
    EXPECT_EQ(engine.getUndoCount(), 0);
}

TEST_F(TextEditing, EscapeCancelsAndAsksToLeave)
{
    setTexts({"abcd"});
    caretAt(0, 1);
    key(kKeyRight, false, true);
    bool leave = false;
    // Escape drops the selection but leaves the text as it is. The wish to leave comes back
    // through the reference argument, and isCancelled stays set until startEditing clears it.
    engine.handleKey(kKeyEscape, false, false, leave);
    EXPECT_TRUE(leave);
    EXPECT_TRUE(engine.isCancelled);
    EXPECT_TRUE(engine.isSelectionEmpty());
    EXPECT_EQ(texts(), (std::vector<std::string>{"abcd"}));
    engine.startEditing(false, false);
    EXPECT_FALSE(engine.isCancelled);
}

// A snapshot is taken when a blank is typed, before it goes in. Undoing "abc def" therefore gives
// "abc", with neither the blank nor "def", while "abc" alone has no snapshot to return to.
TEST_F(TextUndo, SnapshotsComeBeforeBlanksAndEdits)
{
    struct Case {
        const char* what;
        const char* typed;
        int undos;
        const char* result;
    } cases[] = {
        {"a first word has nothing before it", "abc", 1, "abc"},
        {"a blank and the word after it go together", "abc def", 1, "abc"},
        {"two words back", "ab cd ef", 2, "ab"},
        {"undo at the start of the history does nothing", "ab cd", 5, "ab"},
    };
    for (const Case& c : cases) {
        // Each case needs an empty history, or the surplus undos would walk into the states of the
        // case before.
        renew();
        setTexts({""});
        caretAt(0, 0);
        type(c.typed);
        for (int i = 0; i < c.undos; ++i)
            key(kKeyUndo, true);
        EXPECT_EQ(texts(), (std::vector<std::string>{c.result})) << c.what;
    }
}

TEST_F(TextUndo, UndoAndRedoWalkTheHistoryBothWays)
{
    setTexts({""});
    caretAt(0, 0);
    type("w x y");  // snapshots before " x" and " y"
    EXPECT_EQ(engine.getUndoCount(), 2);
    // The snapshots hold "w" and "w x", but the newest text "w x y" is in neither. The first undo
    // has to keep it as well, or the redos could not reach it again. The fifth key finds nothing
    // ahead and changes nothing.
    const char* expected[] = {"w x", "w", "w x", "w x y", "w x y"};
    const int keys[] = {kKeyUndo, kKeyUndo, kKeyRedo, kKeyRedo, kKeyRedo};
    for (int i = 0; i < 5; ++i) {
        key(keys[i], true);
        EXPECT_EQ(texts(), (std::vector<std::string>{expected[i]})) << "step " << i;
    }
    // Back and forth again: the same states.
    key(kKeyUndo, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"w x"}));
    key(kKeyRedo, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"w x y"}));

    // A new edit after an undo drops the states ahead.
    key(kKeyUndo, true);
    // The second undo reaches "w". Typing " z" there takes a new snapshot of "w" and drops "w x"
    // and "w x y", so redo has nowhere to go and undo returns to "w".
    key(kKeyUndo, true);
    type(" z");
    EXPECT_EQ(texts(), (std::vector<std::string>{"w z"}));
    key(kKeyRedo, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"w z"}));
    key(kKeyUndo, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"w"}));

    // So does a typed character that takes no snapshot of its own.
    renew();
    setTexts({""});
    caretAt(0, 0);
    type("a b");
    key(kKeyUndo, true);
    // After the undo the text is "a". The "c" is no blank and takes no snapshot, yet it must still
    // drop "a b", or redo would overwrite "ac".
    type("c");
    key(kKeyRedo, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"ac"}));
}

// The snapshot is taken before the edit finds that there is nothing to delete. Backspace at the
// start, Delete at the end and a cut without a selection so add one each, and an undo over them
// shows the same text.
TEST_F(TextUndo, EditsThatChangeNothingStillTakeASnapshot)
{
    setTexts({"ab"});
    caretAt(0, 0);
    key(kKeyBackspace);
    EXPECT_EQ(engine.getUndoCount(), 1);
    caretAt(0, 2);
    key(kKeyDelete);
    key(kKeyCut, true);  // nothing selected
    EXPECT_EQ(engine.getUndoCount(), 3);
    EXPECT_EQ(clipboard.writes, 0);
    key(kKeyUndo, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"ab"}));
}

TEST_F(TextUndo, TheCaretComesBackToItsLine)
{
    setTexts({"ab", "cd", "ef"});
    caretAt(2, 1);
    key(kKeyEnter);  // snapshot with the caret on the third line
    // Moves the caret away, so that the position checked after the undo can only come from the
    // snapshot.
    caretAt(0, 0);
    key(kKeyUndo, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"ab", "cd", "ef"}));
    EXPECT_EQ(caretParagraph(), 2);
    EXPECT_EQ(engine.caret.charIndex, 1);
    // One character in from the left, at ten units a character.
    EXPECT_EQ(engine.caret.x, 10.0);
    EXPECT_TRUE(engine.isSelectionEmpty());
    EXPECT_GT(owner.wholeRepaints, 0);

    // Restored into fewer lines (the box grew since), the caret has no line.
    renew();
    engine.setWrapped(true);
    // At this width the text breaks into "ab", "cd" and "ef", which puts character 7 on the third
    // line.
    engine.setExtent(45.0);
    setTexts({"ab cd ef"});
    caretAt(0, 7);
    key(kKeyBackspace);  // snapshot with the caret on the third line
    engine.setExtent(200.0);
    engine.undo();
    EXPECT_EQ(texts(), (std::vector<std::string>{"ab cd ef"}));
    // The wider box holds the text on one line, so the third line of the snapshot no longer
    // exists. A lineY of -1 marks a caret without a line, and typing is ignored in that state.
    EXPECT_EQ(engine.caret.lineY, -1.0);
    key('x');
    EXPECT_EQ(texts(), (std::vector<std::string>{"ab cd ef"}));
}

TEST_F(TextUndo, TheHistoryIsCapped)
{
    setTexts({""});
    caretAt(0, 0);
    // Each round types a blank and so takes a snapshot, more than the history keeps. The oldest
    // are dropped.
    for (int i = 0; i < 150; ++i)
        type(" a");
    EXPECT_EQ(engine.getUndoCount(), CTextWrapper::kMaxUndoSnapshots);
    // More undos than there are states, so the walk stops at the oldest one left. It holds 51
    // pairs: from there to the full 150 are 100 states, the text before the first undo among them.
    for (int i = 0; i < 200; ++i)
        key(kKeyUndo, true);
    EXPECT_LE(engine.getUndoCount(), CTextWrapper::kMaxUndoSnapshots);
    EXPECT_EQ(texts(), (std::vector<std::string>{repeat(" a", 51)}));
    // Likewise past the newest state. The full text must survive the cap, although the undos had
    // to store it in a full history.
    for (int i = 0; i < 200; ++i)
        key(kKeyRedo, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{repeat(" a", 150)}));
}
