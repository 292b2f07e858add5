// Caret, selection, hover and paragraph selection, hit tests and caret moves.

#include "UI/Text/CTextWrapper.h"

#include "Core/CMath.h"

#include <algorithm>
#include <cmath>

namespace zem {

namespace {

}  // namespace

// desiredX is left out, so a different column kept for vertical moves does not make positions
// differ. The line does count: the end of a wrapped line and the start of the next can share a
// character index and still be two positions.
bool CTextWrapper::samePosition(const CTextPosition& a, const CTextPosition& b)
{
    return std::fabs(a.lineY - b.lineY) <= kDoubleEpsilon && a.charIndex == b.charIndex && std::fabs(a.x - b.x) <= kDoubleEpsilon;
}

// Finds a line through lineMap, whose keys are unrounded and uncentred, while y is a shown
// coordinate. With nearest, a y above the text gives the first line, one below it the last, and
// one in the spacing between paragraphs the line above. Callers must handle null in both modes.
CTextLine* CTextWrapper::findLineAt(double y, bool nearest)
{
    CTextLine* line = nullptr;
    updateLayout();
    // The first line is shown at the rounded centring offset: above 0 when
    // the box is lower than the text.
    if (y < roundHalfAway(centreOffset)) {
        if (!nearest)
            return nullptr;
        auto first = lineMap.begin();
        line = first ? first.value() : nullptr;
    } else {
        // The map holds the tops before vertical centring; y is a shown top.
        auto it = lineMap.findFloor(y - centreOffset);
        // Rounding can let y pass the test above and still fall below the first key. With an
        // offset of 10.4, y = 10 is not below 10, yet 10 - 10.4 = -0.4 lies before a first key of
        // 0, so the first line is taken.
        if (!it)
            it = lineMap.begin();
        if (!it)
            return nullptr;
        line = it.value();
        // Rounding the shown tops can move y across a neighbour's key: the
        // line shown at y may be the one before or after the one found.
        if (line->top > y && line->prev && y < line->prev->top + line->prev->height) {
            line = line->prev;
        } else if (!(y < line->top + line->height)) {
            // y is at or past the bottom of the line found. A following line with key 20.4 may be
            // shown at 20; y = 20 then finds the line before it, and the shown top decides for the
            // following one.
            auto next = it;
            ++next;
            if (next && next.value()->top <= y)
                line = next.value();
        }
        // The top belongs to the line and the bottom does not, so lines that touch never both
        // claim a y. A strict lookup in the spacing between paragraphs ends here.
        if (!nearest && !(line->top <= y && y < line->top + line->height))
            return nullptr;
    }
    // The horizontal rule takes no caret, hover or selection, so its line is reported as no line
    // even to a nearest lookup.
    if (line && paragraphs[line->paragraph]->text == kRuleText)
        return nullptr;
    return line;
}

int32_t CTextWrapper::paragraphOf(const CTextPosition& pos)
{
    CTextLine* line = findLineAt(pos.lineY, false);
    return line ? line->paragraph : -1;
}

// Walks the glyphs until one has its middle to the right of x, so the left half of a glyph puts
// the caret before it and the right half after it. With glyphs 10 wide from 0, x = 4 gives index 0
// at 0, and x = 6 gives index 1 at 10. Without a line the result keeps lineY at -1.
CTextPosition CTextWrapper::hitOnLine(double x, CTextLine* line)
{
    CTextPosition hit;
    if (!line)
        return hit;
    double run = line->x;
    const int32_t n = line->glyphs.getCount();
    int32_t j = 0;
    while (j < n) {
        const CTextGlyph& g = line->glyphs[j];
        if (run + g.width / 2.0 > x)
            break;
        run += g.width;
        ++j;
        // Stops before justifyGap is added: a hit in the right half of a blank puts the caret at
        // the blank's own edge, not beyond the stretched gap.
        if (x < run)
            break;
        if (g.isBlank)
            run += line->justifyGap;
    }
    // A line without glyphs still has a place for the caret, its first character. Past the last
    // glyph, the index is one more than that glyph's, and lineY keeps the caret on this line even
    // if the index also starts the next one.
    if (n == 0)
        hit.charIndex = line->firstChar;
    else if (j < n)
        hit.charIndex = line->glyphs[j].charIndex;
    else
        hit.charIndex = line->glyphs[n - 1].charIndex + 1;
    // A line slid left while editing keeps its true positions: the caret
    // put before the box's edge is what slides it back.
    hit.x = run < 0.0 && !isEditing ? 0.0 : run;
    hit.lineY = line->top;
    // Left for the caller to settle: setCaretFromHit takes the hit's x, while lineMove keeps the
    // column the caret already had.
    hit.desiredX = 0.0;
    return hit;
}

// Treats the text as one run in which a paragraph end counts as one character, so callers can add
// a signed distance to an index and let this carry it over. With "abc" and "de", (0, 5) becomes
// (1, 1) and (1, -1) becomes (0, 3). Positions beyond either end of the text stop at that end.
void CTextWrapper::normalizePosition(int32_t& paragraph, int32_t& charIndex)
{
    const int32_t count = paragraphs.getCount();
    if (count == 0) {
        paragraph = 0;
        charIndex = 0;
        return;
    }
    if (paragraph < 0)
        paragraph = 0;
    if (paragraph >= count)
        paragraph = count - 1;
    while (charIndex < 0) {
        if (paragraph == 0) {
            charIndex = 0;
            break;
        }
        --paragraph;
        charIndex += paragraphs[paragraph]->text.getLength() + 1;
    }
    while (charIndex > paragraphs[paragraph]->text.getLength()) {
        const int32_t length = paragraphs[paragraph]->text.getLength();
        if (paragraph == count - 1) {
            charIndex = length;
            break;
        }
        charIndex -= length + 1;
        ++paragraph;
    }
}

// Both ends are normalized before the comparison, since an index that runs over into another
// paragraph would otherwise sort wrongly.
void CTextWrapper::orderRange(int32_t& p1, int32_t& c1, int32_t& p2, int32_t& c2)
{
    normalizePosition(p1, c1);
    normalizePosition(p2, c2);
    if (p2 < p1 || (p2 == p1 && c2 < c1)) {
        const int32_t p = p1, c = c1;
        p1 = p2;
        c1 = c2;
        p2 = p;
        c2 = c;
    }
}

// Puts pos on a glyph boundary near the character index. Forward, it takes the first glyph at or
// after c; with snapBack, the last one at or before c. This lets the caret step over an inline
// image as a unit: if the image glyph has index 4 and the next glyph 20, moving right from 4 asks
// for 5 and gets 20, and moving left from 20 asks for 19 and gets 4.
void CTextWrapper::setPosition(int32_t paragraph, int32_t c, CTextPosition& pos, bool repaintIt, bool setDesiredX,
                               bool snapBack)
{
    updateLayout();
    normalizePosition(paragraph, c);
    // The old caret place has to be queued before pos is overwritten; the call at the end queues
    // the new one.
    if (repaintIt)
        invalidateCaret(pos);
    CTextParagraph& para = getParagraph(paragraph);
    CTextLine* lineOfHit = nullptr;
    CTextLine* lastWalked = nullptr;
    double x = 0.0;
    bool hit = false;
    const int32_t lineCount = para.lines.getCount();
    int32_t last = -1;
    // Lines starting after c cannot hold it. For a paragraph without lines this stays -1, the loop
    // below does not run, and pos ends up on no line.
    for (int32_t i = 0; i < lineCount && para.lines[i]->firstChar <= c; ++i)
        last = i;
    for (int32_t i = snapBack ? last : 0; i >= 0 && i <= last && !hit; ++i) {
        CTextLine* line = para.lines[i];
        lastWalked = line;
        double run = line->x;
        const int32_t n = line->glyphs.getCount();
        int32_t found = -1;
        if (snapBack) {
            for (int32_t j = 0; j < n; ++j)
                if (line->glyphs[j].charIndex <= c)
                    found = j;
            if (found < 0 && n > 0)
                found = 0;
        } else {
            for (int32_t j = 0; j < n && found < 0; ++j)
                if (line->glyphs[j].charIndex >= c)
                    found = j;
        }
        // Without a matching glyph the whole line is summed, which leaves x at its right end.
        const int32_t stop = found >= 0 ? found : n;
        for (int32_t j = 0; j < stop; ++j) {
            run += line->glyphs[j].width;
            if (line->glyphs[j].isBlank)
                run += line->justifyGap;
        }
        x = run;
        if (found >= 0) {
            hit = true;
            lineOfHit = line;
            c = line->glyphs[found].charIndex;
        }
    }
    // When no glyph matched, as for an index at the end of the text, the caret goes to the end of
    // the last line walked and keeps c as its index.
    CTextLine* line = lineOfHit ? lineOfHit : lastWalked;
    pos.lineY = line ? line->top : -1.0;
    pos.charIndex = c;
    pos.x = line ? x : 0.0;
    if (setDesiredX)
        pos.desiredX = pos.x;
    if (repaintIt)
        invalidateCaret(pos);
}

void CTextWrapper::moveToX(double x, CTextLine* line, CTextPosition& pos, bool repaintIt, bool setDesiredX)
{
    if (repaintIt)
        invalidateCaret(pos);
    if (!line) {
        // Just the line is cleared; the character index and x keep their old values.
        pos.lineY = -1.0;
    } else {
        const CTextPosition hit = hitOnLine(x, line);
        pos.lineY = hit.lineY;
        pos.charIndex = hit.charIndex;
        pos.x = hit.x;
        if (setDesiredX)
            pos.desiredX = hit.x;
    }
    if (repaintIt)
        invalidateCaret(pos);
}

// Stops at the first or last line when count runs past it, so a line passed in gives a line back.
CTextLine* CTextWrapper::stepLines(CTextLine* line, int32_t count)
{
    while (line && count > 0 && line->next) {
        line = line->next;
        --count;
    }
    while (line && count < 0 && line->prev) {
        line = line->prev;
        ++count;
    }
    return line;
}

// ---- Repaints ---------------------------------------------------------------------

LayoutRect CTextWrapper::caretRect(const CTextPosition& pos)
{
    LayoutRect rect;
    if (CTextLine* line = findLineAt(pos.lineY, false)) {
        rect.x = pos.x;
        rect.y = line->top;
        // keepCaretInBox keeps the same width free at the right edge of the box.
        rect.width = 2.0;
        rect.height = line->height;
    }
    return rect;
}

// The row reaches 4 units beyond the box on both sides. An index of -1 is allowed, because
// getParagraph then supplies the empty record; hover and selection changes rely on that.
LayoutRect CTextWrapper::rowRect(int32_t paragraph)
{
    const CTextParagraph& para = getParagraph(paragraph);
    LayoutRect rect;
    rect.x = -4.0;
    rect.y = para.top;
    rect.width = boxWidth + 8.0;
    rect.height = para.height;
    return rect;
}

void CTextWrapper::invalidateCaret(const CTextPosition& pos)
{
    if (!owner)
        return;
    const LayoutRect rect = caretRect(pos);
    // A position on no line leaves the rectangle empty, and nothing is queued.
    if (rect.width > 0.0)
        repaint(rect);
}

void CTextWrapper::invalidateParagraphRow(int32_t paragraph)
{
    if (owner)
        repaint(rowRect(paragraph));
}

void CTextWrapper::invalidateSelection()
{
    if (!owner)
        return;
    for (const LayoutRect& rect : selectionRects)
        repaint(rect);
}

// ---- Selection ----------------------------------------------------------------------

void CTextWrapper::collapseSelection(bool repaintOld)
{
    // The old rectangles must be queued now, as updateSelectionRects overwrites them.
    if (repaintOld)
        invalidateSelection();
    selectionAnchor = caret;
    selectionEnd = caret;
    updateSelectionRects();
    invalidateSelection();
}

void CTextWrapper::extendSelection(const CTextPosition& pos)
{
    // Queued before and after the change, so that a shrinking selection clears what it leaves and
    // a growing one paints what it gains.
    invalidateSelection();
    selectionEnd = pos;
    updateSelectionRects();
    invalidateSelection();
}

// Covers the selection with up to three rectangles: the first line from the start to the box's
// edge, the full-width block between, and the last line up to the end. In a box 200 wide, from x
// 30 on a line at 0 of height 20 to x 50 on a line at 60, they are (30, 0, 170, 20), (0, 20, 200,
// 40) and (0, 60, 51, 20).
void CTextWrapper::updateSelectionRects()
{
    for (LayoutRect& rect : selectionRects)
        rect = LayoutRect();
    CTextLine* anchorLine = findLineAt(selectionAnchor.lineY, false);
    CTextLine* endLine = findLineAt(selectionEnd.lineY, false);
    // The rectangles were cleared first, so an end that lies on no line shows no selection.
    if (!anchorLine || !endLine || isSelectionEmpty())
        return;
    // The anchor stays where the selection began, so a backward selection has its end first in the
    // text and is swapped for drawing.
    const bool endFirst = endLine->paragraph < anchorLine->paragraph ||
                          (endLine->paragraph == anchorLine->paragraph &&
                           selectionEnd.charIndex < selectionAnchor.charIndex);
    const CTextLine* la = endFirst ? endLine : anchorLine;
    const CTextLine* lb = endFirst ? anchorLine : endLine;
    const double xa = endFirst ? selectionEnd.x : selectionAnchor.x;
    const double xb = endFirst ? selectionAnchor.x : selectionEnd.x;
    if (la == lb) {
        selectionRects[0] = {xa, la->top, xb + 1.0 - xa, la->height};
        return;
    }
    selectionRects[0] = {xa, la->top, boxWidth - xa, la->height};
    selectionRects[2] = {0.0, lb->top, xb + 1.0, lb->height};
    const double gapTop = la->top + la->height;
    if (lb->top - gapTop >= 0.0)
        selectionRects[1] = {0.0, gapTop, boxWidth, lb->top - gapTop};
}

void CTextWrapper::setCaretFromHit(const CTextPosition& hit)
{
    invalidateCaret(caret);
    caret = hit;
    caret.desiredX = hit.x;
    invalidateCaret(caret);
}

void CTextWrapper::selectAll(bool moveCaret)
{
    if (moveCaret) {
        // The first line of the text, wherever centring or the inset put it:
        // a strict lookup at y 0 finds none below a top margin and would
        // leave the caret on no line, where it takes no more keys.
        const CTextPosition hit = hitOnLine(9999.0, findLineAt(0.0, true));
        if (!samePosition(hit, caret)) {
            setCaretFromHit(hit);
            collapseSelection(true);
        }
    }
    // The selection is set apart from the caret: with moveCaret the caret goes to the end of the
    // first line, while the selection runs over the whole text.
    invalidateSelection();
    updateLayout();
    if (paragraphs.getCount() == 0) {
        selectionAnchor = CTextPosition();
        selectionEnd = CTextPosition();
    } else {
        const int32_t last = paragraphs.getCount() - 1;
        setPosition(0, 0, selectionAnchor, false, false, false);
        setPosition(last, paragraphs[last]->text.getLength(), selectionEnd, false, false, false);
    }
    updateSelectionRects();
    invalidateSelection();
}

void CTextWrapper::placeCaretAt(double x, double y, bool isDoubleClick)
{
    if (isUnavailableAt(x, y))
        return;
    if (!isReadOnly) {
        if (isDoubleClick) {
            selectAll(true);
        } else {
            setCaretFromHit(hitOnLine(x, findLineAt(y, true)));
            collapseSelection(true);
        }
    }
    // While this flag is set, a click selects everything again instead of leaving the caret where
    // it fell. The flag stays set here; selectParagraphAt clears it.
    if (isSelectAllPending)
        selectAll(true);
}

void CTextWrapper::trackPointer(double x, double y, bool isSelecting)
{
    CTextLine* line = findLineAt(y, false);
    if (x < 0.0 || x > boxWidth)
        line = nullptr;
    if (isParagraphHoverable) {
        int32_t hover = line ? line->paragraph : -1;
        if (hover >= 0 && paragraphs[hover]->isUnavailable)
            hover = -1;
        // Rows are queued just when the hover changes, so pointer moves within a paragraph cost no
        // repaint. Either index may be -1.
        if (hover != hoverParagraph) {
            invalidateParagraphRow(hoverParagraph);
            hoverParagraph = hover;
            invalidateParagraphRow(hover);
        }
    }
    // Text that cannot be edited (titles, the status line) is not selected
    // by a drag.
    if (isSelecting && !isReadOnly && !isSelectAllPending) {
        // The nearest line is used here, unlike for hover, so a drag above or below the text keeps
        // extending the selection.
        const CTextPosition hit = hitOnLine(x, findLineAt(y, true));
        // A hit on no line has lineY -1 and leaves the selection as it was.
        if (hit.lineY > -0.1) {
            invalidateSelection();
            selectionEnd.lineY = hit.lineY;
            selectionEnd.charIndex = hit.charIndex;
            selectionEnd.x = hit.x;
            updateSelectionRects();
            invalidateSelection();
        }
    }
}

bool CTextWrapper::selectParagraph(int32_t index)
{
    // An unavailable paragraph cannot be chosen: the present selection is kept, or dropped to -1
    // if it has become unavailable itself. An index of -1 clears the selection.
    if (getParagraph(index).isUnavailable)
        index = getParagraph(selectedParagraph).isUnavailable ? -1 : selectedParagraph;
    if (!isParagraphSelectable || index == selectedParagraph)
        return false;
    invalidateParagraphRow(selectedParagraph);
    selectedParagraph = index;
    invalidateParagraphRow(index);
    return true;
}

void CTextWrapper::selectParagraphAt(double x, double y)
{
    if (isUnavailableAt(x, y))
        return;
    CTextLine* line = findLineAt(y, true);
    selectParagraph(line ? line->paragraph : -1);
    if (isSelectAllPending) {
        isSelectAllPending = false;
        selectAll(true);
    }
}

// x is ignored and the nearest line counts, so the spacing below an unavailable paragraph belongs
// to it as well.
bool CTextWrapper::isUnavailableAt(double, double y)
{
    CTextLine* line = findLineAt(y, true);
    return line && paragraphs[line->paragraph]->isUnavailable;
}

// Returns a signed character count for moving or deleting by a word. In "ab cd", going right from
// 0 gives 2, up to the blank, and from 2 gives 3, to the end; going left from 5 gives -2, just
// after the blank. The scan crosses paragraph ends, and the count may run past the text, so it has
// to be normalized when applied.
int32_t CTextWrapper::wordDistance(const CTextPosition& pos, int32_t direction)
{
    int32_t p = paragraphOf(pos);
    if (direction == 0 || p < 0)
        return 0;
    // Going left, the character just before the caret is skipped, so a caret right after a blank
    // moves on to the previous word.
    int32_t c = direction < 0 ? pos.charIndex - 1 : pos.charIndex;
    int32_t sum = 0;
    for (;;) {
        sum += direction;
        c += direction;
        normalizePosition(p, c);
        const CString& text = paragraphs[p]->text;
        if (direction < 0) {
            if (c <= 0)
                return sum - 1;
        } else if (c >= text.getLength() - 1) {
            return sum + 1;
        }
        if (text.charAt(c) == 32u)
            return sum;
    }
}

// Computes the caret's x anew from its character index, for use when widths or positions have
// changed. It needs the stored lineY to still fall on a line of the caret's paragraph.
void CTextWrapper::refreshCaret()
{
    CTextLine* line = findLineAt(caret.lineY, false);
    if (!line)
        return;
    const int32_t paragraph = line->paragraph;
    invalidateCaret(caret);
    setPosition(paragraph, caret.charIndex, caret, true, true, false);
    invalidateCaret(caret);
}

// ---- Caret moves ------------------------------------------------------------------------

void CTextWrapper::moveCaretBy(int32_t delta)
{
    const int32_t paragraph = paragraphOf(caret);
    if (paragraph < 0)
        return;
    // The snap follows the direction of the move; a move left that snapped forward would return to
    // the glyph it came from when stepping over an inline image.
    setPosition(paragraph, caret.charIndex + delta, caret, true, true, delta < 0);
    isCaretShown = true;
}

// Up from the first line goes to its start and down from the last to its end. Other moves aim at
// desiredX and leave it unchanged, so the caret regains its column after passing through a short
// line.
void CTextWrapper::lineMove(int32_t n)
{
    CTextLine* line = findLineAt(caret.lineY, false);
    if (!line)
        return;
    if ((n < 0 && !line->prev) || (n > 0 && !line->next)) {
        moveToX(n < 0 ? 0.0 : boxWidth, line, caret, true, true);
        return;
    }
    CTextLine* target = stepLines(line, n);
    invalidateCaret(caret);
    const CTextPosition hit = hitOnLine(caret.desiredX, target);
    caret.lineY = target->top;
    caret.charIndex = hit.charIndex;
    caret.x = hit.x;
    invalidateCaret(caret);
}

// ---- Focus and blink --------------------------------------------------------------------

void CTextWrapper::keepCaretInBox()
{
    // isKeepingCaret stops the layout done below from entering this method again.
    if (!isEditing || isWrapped || isKeepingCaret)
        return;
    CTextLine* line = findLineAt(caret.lineY, false);
    if (!line)
        return;
    const double left = insetLeft;
    const double right = boxWidth - 2.0 - insetRight;
    // A line that fits the box needs no slide, so any earlier one is taken back.
    double shift = 0.0;
    if (line->width > boxWidth - insetLeft - insetRight) {
        shift = editShift;
        if (caret.x < left)
            shift -= left - caret.x;
        else if (caret.x > right)
            shift += caret.x - right;
        const double end = line->x + line->width - (shift - editShift);
        // After deletions the line may end short of the edge. If a line slid by 52 is now 110
        // wide, it ends at 58, so 40 is taken off and the shift becomes 12.
        if (end < right)
            shift -= right - end;
        shift = std::max(0.0, shift);
    }
    if (std::fabs(shift - editShift) < 0.5)
        return;
    isKeepingCaret = true;
    const int32_t paragraph = line->paragraph;
    auto paragraphAt = [this](const CTextPosition& pos) {
        const CTextLine* at = findLineAt(pos.lineY, false);
        return at ? at->paragraph : -1;
    };
    // Both paragraphs are looked up before the new layout, while the stored line positions still
    // match the lines.
    const int32_t anchorParagraph = paragraphAt(selectionAnchor);
    const int32_t endParagraph = paragraphAt(selectionEnd);
    editShift = shift;
    layoutDirty = true;
    updateLayout();
    setPosition(paragraph, caret.charIndex, caret, false, true, false);
    if (anchorParagraph >= 0)
        setPosition(anchorParagraph, selectionAnchor.charIndex, selectionAnchor, false, false, false);
    if (endParagraph >= 0)
        setPosition(endParagraph, selectionEnd.charIndex, selectionEnd, false, false, false);
    updateSelectionRects();
    invalidateParagraphRow(paragraph);
    isKeepingCaret = false;
}

void CTextWrapper::startEditing(bool selectAllText, bool rememberSelectAll)
{
    // A cut line's glyphs do not map to its text: lay it out whole first.
    // A read-only text is only looked at, and keeps its layout.
    const bool wasCut = !isEditing && !isReadOnly && isEllipsized;
    // Set before the layout below, which depends on it to leave the line uncut.
    isEditing = !isReadOnly;
    editShift = 0.0;
    if (wasCut) {
        layoutDirty = true;
        updateLayout();
    }
    isCaretShown = true;
    isCaretBlinkReset = true;
    isCancelled = false;
    invalidateCaret(caret);
    if (selectAllText && !isReadOnly) {
        isSelectAllPending = rememberSelectAll;
        selectAll(true);
    }
}

void CTextWrapper::stopEditing()
{
    // Tested before the two fields are reset: an ellipsized or slid line has to be laid out again
    // for display.
    if (isEditing && (isEllipsized || editShift != 0.0))
        layoutDirty = true;
    isEditing = false;
    editShift = 0.0;
    isCaretShown = false;
    isCaretBlinkReset = false;
    // Queued while the caret still has its line; the reset that follows puts it on none, and
    // collapsing then empties the selection.
    invalidateCaret(caret);
    caret = CTextPosition();
    collapseSelection(true);
}

void CTextWrapper::blinkCaret()
{
    // Skips one toggle, so a caret just shown stays visible through the next tick.
    if (isCaretBlinkReset) {
        isCaretBlinkReset = false;
        return;
    }
    isCaretShown = !isCaretShown;
    invalidateCaret(caret);
}

}  // namespace zem
