// Keys, edit primitives, edit undo and the clipboard exchange.

#include "UI/Text/CTextWrapper.h"

#include <algorithm>

namespace zem {

// ---- Keys ----------------------------------------------------------------------------

bool CTextWrapper::acceptsChar(int32_t code) const
{
    // An empty table means no filter is set, so every code passes.
    if (acceptChars.getCount() == 0)
        return true;
    // The range is tested before the index, so a code past the highest accepted one is refused
    // rather than read beyond the table.
    return code >= 0 && code < acceptChars.getCount() && acceptChars[code] == 1;
}

void CTextWrapper::setAcceptChars(const CString& chars)
{
    if (chars.isEmpty()) {
        acceptChars.setCount(0);
        return;
    }
    // The table is indexed by code unit and sized by the highest one. For "09" the highest is 57,
    // so it gets 58 entries, with 1 at 48 and 57 and 0 elsewhere.
    unsigned highest = 0;
    for (int i = 0; i < chars.getLength(); ++i)
        if (chars.charAt(i) > highest)
            highest = chars.charAt(i);
    acceptChars.setCount(int(highest) + 1);
    for (uint8_t& entry : acceptChars)
        entry = 0;
    for (int i = 0; i < chars.getLength(); ++i)
        acceptChars[int(chars.charAt(i))] = 1;
}

void CTextWrapper::handleKey(int32_t code, bool isCtrl, bool isShift, bool& leaveRequested)
{
    isCaretShown = true;
    isCaretBlinkReset = true;
    leaveRequested = false;
    // A negative code is no key: it must never reach the text as 0xFFFF.
    if (isReadOnly || code < 0)
        return;
    // Only text codes pass through the filter. Command codes skip it, so Backspace or Enter work
    // whatever characters are accepted.
    if (code < kKeyCommandBase && !acceptsChar(code))
        return;
    if (!findLineAt(caret.lineY, false))
        return;
    // Undo and redo leave before the selection is touched, because restoreAt() sets the caret and
    // both selection ends itself.
    if (code == kKeyRedo) {
        redo();
        return;
    }
    if (code == kKeyUndo) {
        undo();
        return;
    }
    // An empty selection may still sit where the caret used to be. Both ends are moved to the
    // caret, so the steps below start from the place of the edit.
    if (isSelectionEmpty()) {
        invalidateSelection();
        selectionAnchor = caret;
        selectionEnd = caret;
        updateSelectionRects();
        invalidateSelection();
    }
    if (code < kKeyCommandBase) {
        // A space starts a new undo step, so typing is undone roughly word by word: after "ab cd"
        // the step taken at the space holds "ab". Other characters take no snapshot and only drop
        // the states that redo could have reached.
        if (code == 32)
            takeSnapshot();
        else if (undoPosition < undoSnapshots.getCount() - 1)
            deleteSnapshots(undoPosition + 1);  // the undone states are no longer ahead of this text
        deleteSelection(false);
        insertChar(code, true);
        collapseSelection(true);
        return;
    }
    bool isMove = false;
    switch (code) {
    case kKeyEscape:
        isCancelled = true;
        leaveRequested = true;
        collapseSelection(true);
        break;
    case kKeyDelete:
    case kKeyBackspace: {
        const int32_t direction = code == kKeyDelete ? 1 : -1;
        // Taken before the text changes, and deleteSelection() below gets false, so one key press
        // makes one undo step.
        takeSnapshot();
        // The count is signed: 1 removes the character after the caret, -1 the one before it. With
        // Ctrl it is the distance to a word boundary in the same direction.
        if (isSelectionEmpty())
            deleteAtCaret(caret, isCtrl ? wordDistance(caret, direction) : direction);
        else
            deleteSelection(false);
        break;
    }
    case kKeyTab:
        if (isCtrl) {
            deleteSelection(true);
            insertText("    ", true);
            collapseSelection(true);
        }
        break;
    case kKeyEnter:
        // Ctrl+Enter puts a line feed inside the paragraph, plain Enter starts a new paragraph,
        // and each has its own permission.
        if (isCtrl ? !allowLineBreaks : !allowParagraphBreaks)
            break;
        deleteSelection(true);
        if (isCtrl)
            insertChar(10, true);
        else
            splitParagraph();
        collapseSelection(true);
        break;
    case kKeyHome:
    case kKeyEnd: {
        CTextLine* line = findLineAt(caret.lineY, false);
        if (isCtrl)
            line = stepLines(line, code == kKeyHome ? -0x7FFFFFFF : 0x7FFFFFFF);
        // A line slid past the box's edges while editing has its ends there.
        const double start = line ? std::min(0.0, line->x) : 0.0;
        // In a box 100 wide, a line at x -30 that is 150 wide gives -30 for Home and 120 for End.
        // A line inside the box gives 0 and 100.
        const double end = line ? std::max(boxWidth, line->x + line->width) : boxWidth;
        moveToX(code == kKeyHome ? start : end, line, caret, true, true);
        isMove = true;
        break;
    }
    case kKeyPageUp:
        lineMove(-10);
        isMove = true;
        break;
    case kKeyPageDown:
        lineMove(10);
        isMove = true;
        break;
    case kKeyUp:
        lineMove(-1);
        isMove = true;
        break;
    case kKeyDown:
        lineMove(1);
        isMove = true;
        break;
    case kKeyLeft:
    case kKeyRight: {
        const int32_t direction = code == kKeyLeft ? -1 : 1;
        moveCaretBy(isCtrl ? wordDistance(caret, direction) : direction);
        isMove = true;
        break;
    }
    case kKeySelectAll:
        selectAll(true);
        break;
    case kKeyCut:
        // The copy has to come first, since the deletion collapses the selection it reads.
        copy();
        deleteSelection(true);
        break;
    case kKeyCopy:
        copy();
        break;
    case kKeyPaste:
        // This call also takes the snapshot for the paste, as paste() takes none itself. Replacing
        // a selection is thus undone in one step.
        deleteSelection(true);
        paste();
        if (owner)
            owner->invalidate();
        break;
    default:
        break;
    }
    if (isMove) {
        if (isShift)
            extendSelection(caret);
        else
            collapseSelection(true);
    }
}

// ---- Edit primitives --------------------------------------------------------------

void CTextWrapper::insertChar(int32_t code, bool advance)
{
    const int32_t p = paragraphOf(caret);
    if (p < 0)
        return;
    const int32_t c = caret.charIndex;
    CString text = paragraphs[p]->text;
    // A full paragraph refuses the character. A limit below 1 means no limit.
    if (maxParagraphLength >= 1 && text.getLength() >= maxParagraphLength)
        return;
    CString unit;
    unit.appendWideChar(code);
    text.replaceRange(c, 0, unit);
    // The row is invalidated before and after the change, because the old and the new text may
    // cover different areas.
    invalidateParagraphRow(p);
    setParagraphText(p, text);
    invalidateParagraphRow(p);
    setPosition(p, advance ? c + 1 : c, caret, true, true, false);
}

void CTextWrapper::insertText(const CString& inserted, bool advance)
{
    const int32_t p = paragraphOf(caret);
    if (p < 0)
        return;
    const int32_t c = caret.charIndex;
    CString text = paragraphs[p]->text;
    // With a limit of 10 and 7 characters present, 3 more fit and a longer insertion is cut to its
    // first 3. The large constant stands for no limit.
    const int32_t room = (maxParagraphLength > 0 ? maxParagraphLength : 999999999) - text.getLength();
    if (room < 1)
        return;
    const int32_t n = inserted.getLength() < room ? inserted.getLength() : room;
    text.replaceRange(c, 0, inserted.mid(0, n));
    invalidateParagraphRow(p);
    setParagraphText(p, text);
    invalidateParagraphRow(p);
    setPosition(p, advance ? c + n : c, caret, true, true, false);
}

void CTextWrapper::splitParagraph()
{
    const int32_t p = paragraphOf(caret);
    if (p < 0)
        return;
    const int32_t c = caret.charIndex;
    // A copy of the whole text is needed because both paragraphs are overwritten below. "abcd"
    // split at 2 leaves "ab" and "cd", with the caret at the start of "cd".
    const CString text = paragraphs[p]->text;
    invalidateParagraphRow(p);
    insertParagraph(p, emptyString);
    setParagraphText(p, text.mid(0, c));
    setParagraphText(p + 1, text.mid(c));
    invalidateParagraphRow(p);
    invalidateParagraphRow(p + 1);
    setPosition(p + 1, 0, caret, true, true, false);
}

void CTextWrapper::deleteRange(int32_t p1, int32_t c1, int32_t p2, int32_t c2, int32_t& p, int32_t& c)
{
    // The ends may come in either order. After this call p1, c1 is the earlier one, which is also
    // the position handed back in p and c.
    orderRange(p1, c1, p2, c2);
    p = p1;
    c = c1;
    if (paragraphs.getCount() == 0)
        return;
    // Both remainders are read before any paragraph is removed. Deleting from index 1 of "abc" to
    // index 2 of a following "def" joins "a" and "f" into one paragraph.
    const CString head = paragraphs[p1]->text.mid(0, c1);
    const CString tail = paragraphs[p2]->text.mid(c2);
    invalidateCaret(caret);
    invalidateParagraphRow(p1);
    // Going backwards keeps the indexes of the paragraphs still to be removed valid.
    for (int32_t i = p2; i > p1; --i) {
        invalidateParagraphRow(i);
        removeParagraph(i);
    }
    setParagraphText(p1, head + tail);
    invalidateParagraphRow(p1);
}

void CTextWrapper::deleteAtCaret(CTextPosition& pos, int32_t count)
{
    const int32_t paragraph = paragraphOf(pos);
    if (paragraph < 0 || count == 0)
        return;
    int32_t p = 0, c = 0;
    deleteRange(paragraph, pos.charIndex, paragraph, pos.charIndex + count, p, c);
    setPosition(p, c, pos, true, true, false);
    collapseSelection(true);
}

void CTextWrapper::deleteSelection(bool take)
{
    // The snapshot is taken even when nothing is selected. Enter, Ctrl+Tab and paste rely on this
    // for their undo step.
    if (take)
        takeSnapshot();
    invalidateSelection();
    const int32_t pa = paragraphOf(selectionAnchor);
    const int32_t pe = paragraphOf(selectionEnd);
    if (pa >= 0 && pe >= 0 && !isSelectionEmpty()) {
        int32_t p = 0, c = 0;
        deleteRange(pa, selectionAnchor.charIndex, pe, selectionEnd.charIndex, p, c);
        setPosition(p, c, caret, true, true, false);
    }
    // Both ends go to the caret whether or not text was removed, so the selection is empty on
    // return.
    selectionAnchor = caret;
    selectionEnd = caret;
    updateSelectionRects();
    invalidateSelection();
}

// ---- Edit undo ----------------------------------------------------------------------

void CTextWrapper::deleteSnapshots(int32_t from)
{
    // The array owns its snapshots, so each is deleted before the count is cut and its pointer
    // lost.
    for (int32_t i = undoSnapshots.getCount() - 1; i >= from; --i)
        delete undoSnapshots[i];
    if (from < undoSnapshots.getCount())
        undoSnapshots.setCount(from < 0 ? 0 : from);
}

void CTextWrapper::takeSnapshot()
{
    // The caret and its line are recorded before updateLayout() can replace the lines. The line is
    // stored as its count from the top, or -1 for none, because lineY may not hold after a new
    // layout.
    const CTextPosition recorded = caret;
    int32_t lineIndex = -1;
    if (CTextLine* line = findLineAt(caret.lineY, false)) {
        lineIndex = 0;
        for (CTextLine* before = line->prev; before; before = before->prev)
            ++lineIndex;
    }
    updateLayout();
    // The step after undoPosition becomes the current one and later ones are dropped. With 4
    // snapshots and undoPosition 1, index 3 is deleted and index 2 is overwritten with the present
    // text.
    ++undoPosition;
    deleteSnapshots(undoPosition + 1);
    if (undoSnapshots.getCount() < undoPosition + 1)
        undoSnapshots.append(new CTextSnapshot());
    CTextSnapshot& snapshot = *undoSnapshots[undoPosition];
    snapshot.caret = recorded;
    snapshot.caretLine = lineIndex;
    snapshot.paragraphTexts.clear();
    for (const CTextParagraph* para : paragraphs)
        snapshot.paragraphTexts.append(para->text);
    // At the cap the oldest step goes, and undoPosition moves down with the indexes.
    if (undoSnapshots.getCount() > kMaxUndoSnapshots) {
        delete undoSnapshots[0];
        undoSnapshots.removeAt(0);
        --undoPosition;
    }
}

void CTextWrapper::restoreAt(int32_t index)
{
    const CTextSnapshot& snapshot = *undoSnapshots[index];
    clearParagraphs();
    for (int32_t i = 0; i < snapshot.paragraphTexts.getCount(); ++i)
        appendParagraph(snapshot.paragraphTexts.get(i));
    // The lines must exist before the caret's line can be found by counting.
    updateLayout();
    caret = snapshot.caret;
    CTextLine* line = nullptr;
    // A paragraph may have no lines, so the count starts at the first one that has some and
    // follows the next links across paragraphs.
    for (CTextParagraph* para : paragraphs)
        if (para->lines.getCount() > 0) {
            line = para->lines[0];
            break;
        }
    if (snapshot.caretLine < 0)
        line = nullptr;
    for (int32_t i = 0; i < snapshot.caretLine && line; ++i)
        line = line->next;
    caret.lineY = line ? line->top : -1.0;
    selectionAnchor = caret;
    selectionEnd = caret;
    updateSelectionRects();
    invalidateSelection();
    if (owner)
        owner->invalidate();
}

void CTextWrapper::restoreSnapshot()
{
    restoreAt(undoPosition);
}

void CTextWrapper::undo()
{
    if (undoPosition < 0)
        return;
    // With snapshots 0 and 1 and undoPosition 1, the present text is saved as 2, state 1 is
    // restored and undoPosition becomes 0. A redo then restores 2.
    if (undoPosition == undoSnapshots.getCount() - 1) {
        // Keep the text as it is now, so that redo can come back to it.
        const int32_t position = undoPosition;
        const int32_t before = undoSnapshots.getCount();
        takeSnapshot();
        // The cap may have dropped the oldest step, moving every index down.
        undoPosition = position - (before + 1 - undoSnapshots.getCount());
    }
    restoreAt(undoPosition);
    --undoPosition;
}

void CTextWrapper::redo()
{
    // After an undo the state on show is undoPosition + 1, so the one to redo is at undoPosition +
    // 2 and must exist.
    if (undoPosition + 2 > undoSnapshots.getCount() - 1)
        return;
    ++undoPosition;
    restoreAt(undoPosition + 1);
}

// ---- Clipboard ------------------------------------------------------------------------

void CTextWrapper::copy()
{
    int32_t p1 = paragraphOf(selectionAnchor);
    int32_t p2 = paragraphOf(selectionEnd);
    if (p1 < 0 || p2 < 0 || isSelectionEmpty())
        return;
    int32_t c1 = selectionAnchor.charIndex;
    int32_t c2 = selectionEnd.charIndex;
    orderRange(p1, c1, p2, c2);
    CString out;
    if (p1 == p2) {
        const CString& text = paragraphs[p1]->text;
        const int32_t end = c2 < text.getLength() ? c2 : text.getLength();
        out = text.mid(c1, end - c1);
    } else {
        for (int32_t p = p1; p <= p2; ++p) {
            CString text = paragraphs[p]->text;
            if (p == p2)
                text = text.mid(0, c2 < text.getLength() ? c2 : text.getLength());
            if (p == p1)
                text = text.mid(c1);
            // Line feeds inside a paragraph are written as "[BR]", which keeps them apart from the
            // "\r\n" between paragraphs. paste() turns them back.
            text.replaceAll("\n", "[BR]");
            out.append(text);
            if (p != p2)
                out.appendText("\r\n");
        }
    }
    getClipboard().setText(out);
}

void CTextWrapper::paste()
{
    CString text;
    getClipboard().getText(text);
    if (text.getLength() > kMaxPasteLength)
        text = text.mid(0, kMaxPasteLength);
    // The filter applies to line feeds too: a set without code 10 joins the pasted lines into one.
    if (acceptChars.getCount() > 0) {
        CString kept;
        for (int i = 0; i < text.getLength(); ++i)
            if (acceptsChar(int32_t(text.charAt(i))))
                kept.appendWideChar(int(text.charAt(i)));
        text = kept;
    }
    CStringArray pieces;
    // Each line feed separates two paragraphs. "a\r\nb" splits into "a\r" and "b", and the
    // carriage return is removed from each piece below.
    text.split(pieces, 10, true);
    for (int32_t i = 0; i < pieces.getCount(); ++i) {
        CString piece = pieces.get(i);
        piece.replaceAll("\r", "");
        piece.replaceAll("[BR]", "\n");
        // The caret advances past the piece, so the split that follows falls right behind it. The
        // last piece is not split off and joins the text that stood after the caret.
        insertText(piece, true);
        if (i < pieces.getCount() - 1)
            splitParagraph();
    }
    collapseSelection(true);
}

}  // namespace zem
