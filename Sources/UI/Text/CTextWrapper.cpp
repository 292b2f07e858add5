/*
 * Holds a list of text paragraphs and stacks their laid-out lines from top to bottom. Edits do
 * little work themselves: settings raise layoutDirty, new text queues a paragraph index in
 * dirtyParagraphs, and insertions, removals and spacing changes widen a range of stale positions.
 * updateLayout, which the readers call first, lays out what is stale and then has updatePositions
 * assign y values, link lines into one chain and centre the block. lineMap finds a line by its
 * unrounded y and holds bare pointers, so entries must leave it before their lines are deleted.
 */
#include "UI/Text/CTextWrapper.h"

#include "Core/CMath.h"
#include "Core/CObject.h"
#include "Core/CSystem.h"
#include "UI/Resources/CFont.h"
#include "UI/Resources/CFontObject.h"

#include <climits>
#include <cmath>
#include <initializer_list>

namespace zem {

namespace {

// True when the values differ by more than 2^-52 (a NaN always differs).
bool changed(double a, double b)
{
    return !(std::fabs(a - b) <= kDoubleEpsilon);
}

// The system clipboard.
class CSystemTextClipboard final : public CTextClipboard {
public:
    void setText(const CString& text) override { CClipboard::setText(text); }
    void getText(CString& out) override { CClipboard::getText(out); }
};

CSystemTextClipboard systemClipboard;

}  // namespace

// Leaves lineMap alone, so lines still mapped have to go through unmapLines first, or the map
// would keep pointers to freed memory.
void CTextParagraph::deleteLines()
{
    for (CTextLine* line : lines)
        delete line;
    lines.setCount(0);
}

// Only ever raises the three results, so the caller zeroes them before the first font. Values are
// scaled and rounded before they are compared: at a scale of 1.5, an ascent of 10.4 gives 16 and a
// gap of 2 gives 3, which makes the cap height 13.
void accumulateFontMetrics(const CFont* font, double* ascent, double* descent, double* capHeight)
{
    if (!font)
        return;
    const double a = roundHalfAway(font->ascent * uiScale);
    const double d = roundHalfAway(font->descent * uiScale);
    const double gap = roundHalfAway(font->superscriptGap * uiScale);
    if (a > *ascent)
        *ascent = a;
    if (d > *descent)
        *descent = d;
    if (a - gap > *capHeight)
        *capHeight = a - gap;
}

CTextWrapper::CTextWrapper(CTextWrapperOwner* owner) : owner(owner) {}

CTextWrapper::~CTextWrapper()
{
    lineMap.clear();
    for (CTextParagraph* para : paragraphs)
        delete para;
    deleteSnapshots(0);
}

// ---- Layout settings ------------------------------------------------------------

void CTextWrapper::setBounds(double left, double top, double right, double bottom)
{
    if (!changed(left, insetLeft) && !changed(top, insetTop) && !changed(right, insetRight) &&
        !changed(bottom, insetBottom))
        return;
    insetLeft = left;
    insetTop = top;
    insetRight = right;
    insetBottom = bottom;
    setLayoutDirty();
}

void CTextWrapper::setExtent(double width)
{
    if (!changed(width, boxWidth))
        return;
    boxWidth = width;
    layoutDirty = true;
}

void CTextWrapper::setBoxHeight(double height)
{
    if (!changed(height, boxHeight))
        return;
    boxHeight = height;
    layoutDirty = true;
}

void CTextWrapper::setParagraphSpacing(double spacing)
{
    if (!changed(spacing, paragraphSpacing))
        return;
    paragraphSpacing = spacing;
    // Spacing does not alter the lines themselves, so restacking from paragraph 0 is enough. With
    // a first paragraph 20 high, going from 4 to 6 moves the second from 24 to 26.
    markPositionsDirty(0);
}

void CTextWrapper::setAlignment(int32_t a)
{
    if (a == alignment)
        return;
    alignment = a;
    layoutDirty = true;
}

void CTextWrapper::setAlignmentV(int32_t a)
{
    if (a == alignmentV)
        return;
    alignmentV = a;
    layoutDirty = true;
}

void CTextWrapper::setWrapped(bool on)
{
    if (on == isWrapped)
        return;
    isWrapped = on;
    layoutDirty = true;
}

CErrorList* CTextWrapper::setFontObject(CFontObject* holder)
{
    if (!holder)
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CTextWrapper_setFontObject_NoFontObject Font object is empty.");
    // The maxima restart at zero because accumulateFontMetrics cannot lower them when the new
    // fonts are smaller.
    ascent = 0.0;
    descent = 0.0;
    capHeight = 0.0;
    for (int i = 0; i < kFontCount; ++i) {
        CFont* font = holder->getFont(i);
        // A missing style borrows the regular font. If that is missing too, the slot stays null
        // and adds nothing to the metrics.
        if (!font)
            font = holder->getFont(kFontRegular);
        if (font != fonts[i]) {
            fonts[i] = font;
            layoutDirty = true;
        }
        accumulateFontMetrics(fonts[i], &ascent, &descent, &capHeight);
    }
    return nullptr;
}

void CTextWrapper::setActivePrefix(const CString& prefix)
{
    activePrefix = prefix;
    if (activeParagraph == -1)
        return;
    for (int32_t queued : dirtyParagraphs)
        if (queued == activeParagraph)
            return;
    dirtyParagraphs.append(activeParagraph);
}

void CTextWrapper::setActiveParagraph(int32_t index)
{
    if (index == activeParagraph)
        return;
    // The scan keeps switching back and forth between paragraphs from queueing the same index
    // again and again before the next layout.
    auto queueOnce = [this](int32_t value) {
        for (int32_t queued : dirtyParagraphs)
            if (queued == value)
                return;
        dirtyParagraphs.append(value);
    };
    queueOnce(activeParagraph);
    activeParagraph = index;
    queueOnce(index);
    if (owner)
        owner->requestReport();
}

// ---- Paragraph storage ----------------------------------------------------------

int32_t CTextWrapper::appendParagraph(const CString& text)
{
    const int32_t index = paragraphs.getCount();
    paragraphs.append(new CTextParagraph());
    // Queued only: its layout marks the positions.
    storeParagraphText(index, text);
    return index;
}

void CTextWrapper::insertParagraph(int32_t index, const CString& text)
{
    const int32_t count = paragraphs.getCount();
    if (index < 0)
        index = 0;
    if (index > count)
        index = count;
    paragraphs.append(nullptr);
    // Shifts from the back so that no pointer is overwritten before it is copied. With three
    // paragraphs and index 1, slot 2 moves to 3, then 1 to 2, which frees slot 1.
    for (int32_t i = count; i > index; --i)
        paragraphs[i] = paragraphs[i - 1];
    paragraphs[index] = new CTextParagraph();
    for (int32_t i = index + 1; i <= count; ++i)
        for (CTextLine* line : paragraphs[i]->lines)
            line->paragraph = i;
    // Stored indices keep naming their paragraphs.
    for (int32_t* stored : {&activeParagraph, &hoverParagraph, &selectedParagraph})
        if (*stored >= index)
            ++*stored;
    // Must run before storeParagraphText queues the new index, which would otherwise be shifted to
    // the following paragraph.
    for (int32_t& queued : dirtyParagraphs)
        if (queued >= index)
            ++queued;
    // Only the upper end needs shifting: markPositionsDirty lowers the other end to index where it
    // lies beyond.
    if (positionsTo >= index)
        ++positionsTo;
    markPositionsDirty(index);
    storeParagraphText(index, text);
}

bool CTextWrapper::setParagraphText(int32_t index, const CString& text)
{
    if (index < 0 || index >= paragraphs.getCount())
        return false;
    if (paragraphs[index]->text == text)
        return false;
    storeParagraphText(index, text);
    return true;
}

void CTextWrapper::storeParagraphText(int32_t index, const CString& text)
{
    if (index < 0 || index >= paragraphs.getCount())
        return;
    CTextParagraph& para = *paragraphs[index];
    para.isUnavailable = false;
    para.text = text;
    // "[N/A]Tea" is stored as "Tea" with isUnavailable set. The marker goes before the length
    // limit is applied, so it does not use up any of the allowed characters.
    if (text.getLength() >= 5 && text.mid(0, 5) == "[N/A]") {
        para.isUnavailable = true;
        para.text = text.mid(5);
    }
    if (maxParagraphLength > 0 && para.text.getLength() > maxParagraphLength)
        para.text = para.text.mid(0, maxParagraphLength);
    dirtyParagraphs.append(index);
}

void CTextWrapper::removeParagraph(int32_t index)
{
    const int32_t count = paragraphs.getCount();
    if (index < 0 || index >= count)
        return;
    // The map entries are looked up through the lines, so this has to happen while the lines still
    // exist.
    unmapLines(*paragraphs[index]);
    delete paragraphs[index];
    paragraphs.removeAt(index);
    for (int32_t i = index; i < count - 1; ++i)
        for (CTextLine* line : paragraphs[i]->lines)
            line->paragraph = i;
    for (int32_t* stored : {&activeParagraph, &hoverParagraph, &selectedParagraph}) {
        if (*stored == index)
            *stored = -1;
        else if (*stored > index)
            --*stored;
    }
    // Runs backwards because removeAt moves later entries down; a forward loop would skip the one
    // after each removal.
    for (int32_t i = dirtyParagraphs.getCount() - 1; i >= 0; --i) {
        if (dirtyParagraphs[i] == index)
            dirtyParagraphs.removeAt(i);
        else if (dirtyParagraphs[i] > index)
            --dirtyParagraphs[i];
    }
    if (positionsTo > index)
        --positionsTo;
    markPositionsDirty(index);
}

void CTextWrapper::clearParagraphs()
{
    lineMap.clear();
    for (CTextParagraph* para : paragraphs)
        delete para;
    paragraphs.setCount(0);
    dirtyParagraphs.setCount(0);
    markPositionsDirty(0);
    layoutDirty = true;
}

// ---- Reading ----------------------------------------------------------------------

void CTextWrapper::updateLayout()
{
    while (paragraphs.getCount() == 0 && !allowNoParagraphs)
        appendParagraph(emptyString);
    if (layoutDirty) {
        // Cleared before the pass, so a request raised while it runs survives for the next call.
        layoutDirty = false;
        lineMap.clear();
        for (CTextParagraph* para : paragraphs)
            for (CTextLine* line : para->lines)
                line->layoutY = -1.0;
        // The lines now read -1, matching the emptied map, so unmapLines passes over them instead
        // of searching.
        for (int32_t i = 0; i < paragraphs.getCount(); ++i)
            layoutParagraph(i);
        markPositionsDirty(0);
    } else {
        for (int32_t i = 0; i < dirtyParagraphs.getCount(); ++i)
            layoutParagraph(dirtyParagraphs[i]);
    }
    dirtyParagraphs.setCount(0);
    if (!positionsDirty)
        return;
    positionsDirty = false;
    updatePositions();
}

// An empty range is INT_MAX to -1, so the first mark sets both ends. Marking 5 and then 2 gives 2
// to 5.
void CTextWrapper::markPositionsDirty(int32_t index)
{
    positionsDirty = true;
    if (index < positionsFrom)
        positionsFrom = index;
    if (index > positionsTo)
        positionsTo = index;
}

void CTextWrapper::unmapLines(CTextParagraph& para)
{
    for (CTextLine* line : para.lines) {
        if (line->layoutY < 0.0)
            continue;
        auto it = lineMap.find(line->layoutY);
        // Zero-height lines can share a y, and the key may belong to another line by now; erasing
        // without this check would drop that line from the map.
        if (it && it.value() == line)
            lineMap.erase(it);
        line->layoutY = -1.0;
    }
}

void CTextWrapper::mapLine(double y, CTextLine* line)
{
    // Lines of equal y (zero height): the later one in text order holds the
    // key. An entry left by a paragraph further on that has not been placed
    // again yet is stale and is overwritten as well.
    if (!std::isfinite(y)) {
        // A NaN key would compare equal to every key and take another
        // line's entry: such a line is simply not found by y.
        line->layoutY = -1.0;
        return;
    }
    line->layoutY = y;
    lineMap.findOrInsert(y) = line;
}

void CTextWrapper::updatePositions()
{
    const int32_t count = paragraphs.getCount();
    // Removing the last of three paragraphs marks 2 while count is already 2: the loop below does
    // not run, and only the end of the chain is cut.
    int32_t start = positionsFrom < count ? positionsFrom : count;
    const int32_t changedTo = positionsTo;
    positionsFrom = INT_MAX;
    positionsTo = -1;
    if (start < 0)
        start = 0;

    double y = 0.0;
    CTextLine* prevLine = nullptr;
    if (start > 0) {
        const CTextParagraph& before = *paragraphs[start - 1];
        y = before.layoutY + before.height + paragraphSpacing;
        for (int32_t i = start - 1; i >= 0 && !prevLine; --i)
            if (paragraphs[i]->lines.getCount() > 0)
                prevLine = paragraphs[i]->lines[paragraphs[i]->lines.getCount() - 1];
    }

    bool reachedEnd = true;
    for (int32_t i = start; i < count; ++i) {
        CTextParagraph& para = *paragraphs[i];
        // Paragraphs inside the changed range may have new lines, so an equal y proves nothing
        // there. With heights of 20 and spacing 4, changing paragraph 1 without altering its
        // height brings paragraph 2 to 48 again, and the work stops. The comparison is exact; a
        // tiny difference only means more restacking.
        if (i > changedTo && para.layoutY == y) {
            // From here on everything stands where the last layout put it:
            // only the chain across the seam changes.
            CTextLine* first = nullptr;
            for (int32_t j = i; j < count && !first; ++j)
                if (paragraphs[j]->lines.getCount() > 0)
                    first = paragraphs[j]->lines[0];
            if (prevLine)
                prevLine->next = first;
            if (first)
                first->prev = prevLine;
            // Lines placed above may have taken the keys of this part's
            // zero-height lines at the seam: give them back.
            for (int32_t j = i; j < count; ++j) {
                bool past = false;
                for (CTextLine* line : paragraphs[j]->lines) {
                    if (line->layoutY != y) {
                        past = true;
                        break;
                    }
                    lineMap.findOrInsert(y) = line;
                }
                if (past)
                    break;
            }
            reachedEnd = false;
            break;
        }
        // Comes before the new y values are assigned, because each line's old layoutY is the key
        // to erase.
        unmapLines(para);
        para.layoutY = y;
        para.top = roundHalfAway(y);
        para.height = 0.0;
        for (CTextLine* line : para.lines) {
            line->prev = prevLine;
            line->top = roundHalfAway(y);
            if (prevLine)
                prevLine->next = line;
            mapLine(y, line);
            y += line->height;
            para.height += line->height;
            prevLine = line;
        }
        y += paragraphSpacing;
    }
    if (reachedEnd && prevLine)
        prevLine->next = nullptr;

    // Scans all paragraphs, since the widest one may have become narrower or been removed.
    textWidth = 0.0;
    bool anyLine = false;
    for (const CTextParagraph* para : paragraphs) {
        if (para->lines.getCount() > 0)
            anyLine = true;
        if (para->width > textWidth)
            textWidth = para->width;
    }
    if (anyLine) {
        // Leaves out the spacing after the last paragraph: three of height 20 with spacing 4 give
        // 48 + 20 = 68.
        const CTextParagraph& last = *paragraphs[count - 1];
        textHeight = last.layoutY + last.height;
    } else {
        textHeight = ascent + descent;
    }

    const double oldOffset = centreOffset;
    centreOffset = 0.0;
    if (alignmentV == 0) {
        // A box of 100 around text of 68 gives 16. Text taller than the box gives a negative
        // offset and sticks out equally at both ends.
        const double offset = (boxHeight - textHeight) * 0.5;
        centreOffset = offset;
        // Covers paragraphs that were not restacked as well, because a new text height shifts them
        // too. Tops are rebuilt from layoutY, so offsets do not pile up.
        for (CTextParagraph* para : paragraphs) {
            para->top = roundHalfAway(para->layoutY) + offset;
            for (CTextLine* line : para->lines)
                line->top = roundHalfAway(roundHalfAway(line->layoutY) + offset);
        }
    }
    // Positions hold the shown top of their line: when the centring moves
    // the lines (a new box height), the caret and the selection move along.
    if (centreOffset != oldOffset)
        for (CTextPosition* pos : {&caret, &selectionAnchor, &selectionEnd}) {
            // The first line's old top was the rounded old offset, so a smaller value lies above
            // the text and names no line.
            if (pos->lineY < roundHalfAway(oldOffset))
                continue;
            // The line's place in the map, within the old top's rounding.
            auto it = lineMap.findFloor(pos->lineY - oldOffset + 0.5);
            // If the offset goes from 16 to 26, a caret at 40 looks up 24.5, finds the line at 24
            // and moves to 50.
            if (it)
                pos->lineY = it.value()->top;
        }
}

// The reference is good until that paragraph is removed or the list is cleared. An index out of
// range yields the shared emptyParagraph.
CTextParagraph& CTextWrapper::getParagraph(int32_t index)
{
    updateLayout();
    if (index < 0 || index >= paragraphs.getCount())
        return emptyParagraph;
    return *paragraphs[index];
}

void CTextWrapper::getTextSize(double* width, double* height)
{
    updateLayout();
    *width = textWidth;
    *height = textHeight;
}

int32_t CTextWrapper::currentParagraph()
{
    updateLayout();
    // clearParagraphs leaves hoverParagraph as it was, so an index past the end is reset here, on
    // reading.
    if (hoverParagraph < paragraphs.getCount())
        return hoverParagraph;
    hoverParagraph = -1;
    return -1;
}

// ---- Repaint and clipboard --------------------------------------------------------

void CTextWrapper::repaint(const LayoutRect& rect)
{
    if (!owner)
        return;
    owner->updateAreaSlots();
    owner->invalidateRect(rect);
}

// Only the pointer is kept, so the replacement must outlive its use here. Null brings back the
// system clipboard.
void CTextWrapper::setClipboard(CTextClipboard* replacement)
{
    clipboard = replacement;
}

CTextClipboard& CTextWrapper::getClipboard()
{
    return clipboard ? *clipboard : static_cast<CTextClipboard&>(systemClipboard);
}

}  // namespace zem
