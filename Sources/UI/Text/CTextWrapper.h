#pragma once
// The text engine of a text view: paragraphs of mark-up text laid out into
// lines of glyphs from the view's fonts, with caret, selection, editing keys,
// an edit undo history and the clipboard exchange.
//
// Layout is lazy. Setters only record what changed (layoutDirty, the queue
// dirtyParagraphs, positionsDirty with the range of paragraphs whose
// positions moved); every reader brings the layout up to date first
// (updateLayout, directly or through getParagraph, getTextSize,
// currentParagraph). A text change lays out its own paragraph only, and line
// positions are recomputed from the first changed paragraph until the
// positions agree again with the previous layout, so typing costs the one
// paragraph and lookups by y stay logarithmic through lineMap.
//
// Line records live only until their paragraph is laid out again: what must
// outlive a layout keeps a line's y and a character index (CTextPosition).
//
// The engine calls its view through CTextWrapperOwner (repaints, area slots,
// forced reports); a null owner lays text out without any of those. It
// reaches the clipboard through CTextClipboard (the system clipboard unless
// one is set). User-interface thread only; no lock.

#include "Core/CArray.h"
#include "Core/CErrorList.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "UI/Layout/CViewAreaUpdateHandler.h"

#include <cstdint>
#include <limits>

namespace zem {

class CFont;
class CFontObject;
class CImage;

// What the engine needs of the view that owns it. The text view implements
// it; rectangles are in the view's coordinates relative to its total
// rectangle, which are the text's own coordinates.
class CTextWrapperOwner {
public:
    // Brings the view's area slots (hover and selected rows, selection,
    // caret) up to date from the engine; called before every repaint.
    virtual void updateAreaSlots() = 0;
    // Queues a rectangle for repaint.
    virtual void invalidateRect(const LayoutRect& rect) = 0;
    // Queues the whole view for repaint.
    virtual void invalidate() = 0;
    // Makes the next layout pass report the view's area even when its
    // rectangles did not change, so the view lays its text out again.
    virtual void requestReport() = 0;

protected:
    ~CTextWrapperOwner() = default;
};

// The clipboard as the engine sees it: Unicode text.
class CTextClipboard {
public:
    virtual void setText(const CString& text) = 0;
    virtual void getText(CString& out) = 0;

protected:
    ~CTextClipboard() = default;
};

// A place in the text: the top of its line as read when it was set (-1: no
// line), the character index in that line's paragraph's stored text, the
// caret x there and the x kept for vertical moves.
struct CTextPosition {
    double lineY = -1.0;
    int32_t charIndex = 0;
    double x = 0.0;
    double desiredX = 0.0;
};

struct CTextGlyph {
    int32_t color = 0;          // text colour slot 0, 1 or 2
    CImage* image = nullptr;    // not owned
    int32_t colorName = -1;     // index into the paragraph's colorNames, inline images only
    double width = 0.0;         // advance
    bool isChar = true;         // false for an inline image
    bool isBlank = false;       // U+0020
    int32_t charIndex = 0;      // in the laid-out text ("[" of an inline image)
    double baseline = 0.0;      // y of the image origin in the line, before baselineShift
};

struct CTextLine {
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    CArray<CTextGlyph, 1> glyphs;
    double height = 0.0;
    CTextLine* next = nullptr;  // following line of the whole text
    int32_t firstChar = 0;      // laid-out index of the line's first character
    int32_t paragraph = 0;
    CTextLine* prev = nullptr;
    double x = 0.0;
    double top = 0.0;
    double baselineShift = 0.0;
    double width = 0.0;
    double justifyGap = 0.0;    // added after each blank glyph
    double layoutY = -1.0;      // its key in lineMap; -1 while it has none
};

struct CTextParagraph {
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    CTextParagraph() = default;
    CTextParagraph(const CTextParagraph&) = delete;
    CTextParagraph& operator=(const CTextParagraph&) = delete;
    ~CTextParagraph() { deleteLines(); }
    void deleteLines();

    CStringArray colorNames;
    double height = 0.0;
    bool isUnavailable = false;
    CArray<CTextLine*, 8> lines;  // owned
    double top = 0.0;
    CString text;
    // Bookkeeping of the incremental positions: the unrounded y the
    // paragraph was placed at (NaN before the first placement) and its
    // widest line.
    double layoutY = std::numeric_limits<double>::quiet_NaN();
    double width = 0.0;
};

// One undo step: the caret, the index of its line and every paragraph text.
struct CTextSnapshot {
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    CTextPosition caret;
    int32_t caretLine = -1;
    CStringArray paragraphTexts;
};

// Key codes of "key-press" from 0x7F00 on.
enum TextKey : int32_t {
    kKeyCommandBase = 0x7F00,
    kKeyEscape = 0x7F01,
    kKeyInsert = 0x7F02,
    kKeyDelete = 0x7F03,
    kKeyBackspace = 0x7F04,
    kKeyTab = 0x7F05,
    kKeyEnter = 0x7F06,
    kKeyHome = 0x7F07,
    kKeyEnd = 0x7F08,
    kKeyPageUp = 0x7F09,
    kKeyPageDown = 0x7F0A,
    kKeyLeft = 0x7F0B,
    kKeyRight = 0x7F0C,
    kKeyUp = 0x7F0D,
    kKeyDown = 0x7F0E,
    kKeySelectAll = 0x7F14,
    kKeyCut = 0x7F15,
    kKeyCopy = 0x7F16,
    kKeyPaste = 0x7F17,
    kKeyUndo = 0x7F18,
    kKeyRedo = 0x7F19,
};

class CTextWrapper {
public:
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Font styles by index.
    static constexpr int kFontCount = 5;
    static constexpr int kFontBold = 0;
    static constexpr int kFontBoldItalic = 1;
    static constexpr int kFontItalic = 2;
    static constexpr int kFontRegular = 3;
    static constexpr int kFontSuperscript = 4;
    // The horizontal rule paragraph.
    static constexpr const char* kRuleText = "[IMG=is.button#HR:Action]";
    // Undo steps kept; the oldest goes first. Each copies the whole text.
    static constexpr int kMaxUndoSnapshots = 100;
    // Pasted text beyond this many code units is dropped: the longest
    // string a stored record holds.
    static constexpr int kMaxPasteLength = 61440;

    explicit CTextWrapper(CTextWrapperOwner* owner);
    ~CTextWrapper();
    CTextWrapper(const CTextWrapper&) = delete;
    CTextWrapper& operator=(const CTextWrapper&) = delete;

    // ---- Layout settings ------------------------------------------------------
    // Each ignores a change of at most 2^-52 (a NaN is a change).
    void setBounds(double left, double top, double right, double bottom);
    void setExtent(double width);
    void setBoxHeight(double height);
    void setParagraphSpacing(double spacing);  // positions only
    void setAlignment(int32_t a);              // 0 centre, 1 left, 2 right, 3 justify
    void setAlignmentV(int32_t a);             // 1 top, 0 centred in boxHeight
    void setWrapped(bool on);
    void setLayoutDirty() { layoutDirty = true; }
    // Takes the five style fonts of a font object (a missing style uses the
    // regular font) and their metrics at the interface scale. Null fails
    // with "Font object is empty." and changes nothing.
    [[nodiscard]] CErrorList* setFontObject(CFontObject* holder);
    void setActivePrefix(const CString& prefix);
    // Lays the old and new active paragraph out again and asks the view for
    // a report.
    void setActiveParagraph(int32_t index);

    // ---- Paragraph storage --------------------------------------------------
    int32_t appendParagraph(const CString& text);
    // An index outside 0..count is taken as the nearest end.
    void insertParagraph(int32_t index, const CString& text);
    // False for an index out of range, else whether the text differed.
    bool setParagraphText(int32_t index, const CString& text);
    // Stores the text: a leading "[N/A]" marks the paragraph unavailable and
    // is removed, then the text is cut to maxParagraphLength.
    void storeParagraphText(int32_t index, const CString& text);
    // An index out of range does nothing. The hover, selected and active
    // paragraph indices follow their paragraphs; the removed one's become -1.
    void removeParagraph(int32_t index);
    void clearParagraphs();
    int32_t getParagraphCount() const { return paragraphs.getCount(); }

    // ---- Reading --------------------------------------------------------------
    void updateLayout();
    // The paragraph, or an empty record for an index out of range.
    CTextParagraph& getParagraph(int32_t index);
    void getTextSize(double* width, double* height);
    int32_t currentParagraph();

    // ---- Caret, selection and navigation --------------------------------------
    CTextLine* findLineAt(double y, bool nearest);
    void setPosition(int32_t paragraph, int32_t charIndex, CTextPosition& pos, bool repaint, bool setDesiredX,
                     bool snapBack);
    void moveToX(double x, CTextLine* line, CTextPosition& pos, bool repaint, bool setDesiredX);
    CTextLine* stepLines(CTextLine* line, int32_t count);
    void normalizePosition(int32_t& paragraph, int32_t& charIndex);
    void orderRange(int32_t& p1, int32_t& c1, int32_t& p2, int32_t& c2);
    void collapseSelection(bool repaintOld);
    void extendSelection(const CTextPosition& pos);
    void updateSelectionRects();
    void invalidateSelection();
    void invalidateCaret(const CTextPosition& pos);
    void invalidateParagraphRow(int32_t paragraph);
    void selectAll(bool moveCaret);
    void placeCaretAt(double x, double y, bool isDoubleClick);
    void trackPointer(double x, double y, bool isSelecting);
    bool selectParagraph(int32_t index);
    void selectParagraphAt(double x, double y);
    bool isUnavailableAt(double x, double y);
    int32_t wordDistance(const CTextPosition& pos, int32_t direction);
    void refreshCaret();
    // While editing, slides an unwrapped line wider than the box so that
    // the caret stays inside it and no gap opens after the line's end.
    void keepCaretInBox();
    void startEditing(bool selectAll, bool rememberSelectAll);
    void stopEditing();
    void blinkCaret();
    // The selection is empty when anchor and end are the same position.
    bool isSelectionEmpty() const { return samePosition(selectionAnchor, selectionEnd); }
    static bool samePosition(const CTextPosition& a, const CTextPosition& b);
    // The paragraph of a position's line (strict lookup), -1 without one.
    int32_t paragraphOf(const CTextPosition& pos);

    // ---- Editing ------------------------------------------------------------------
    // One key; leaveRequested is set by Escape. Negative codes do nothing.
    void handleKey(int32_t code, bool isCtrl, bool isShift, bool& leaveRequested);
    bool acceptsChar(int32_t code) const;
    void setAcceptChars(const CString& chars);
    void insertChar(int32_t code, bool advance);
    void insertText(const CString& text, bool advance);
    void splitParagraph();
    void deleteRange(int32_t p1, int32_t c1, int32_t p2, int32_t c2, int32_t& p, int32_t& c);
    void deleteAtCaret(CTextPosition& pos, int32_t count);
    void deleteSelection(bool takeSnapshot);

    // ---- Edit undo ------------------------------------------------------------------
    void takeSnapshot();
    void restoreSnapshot();
    void undo();
    // Reaches the states undone since the last recorded edit.
    void redo();
    int32_t getUndoCount() const { return undoSnapshots.getCount(); }

    // ---- Clipboard --------------------------------------------------------------------
    // The selected stored text: CR LF between paragraphs; line feeds inside
    // paragraphs as "[BR]" when several paragraphs are copied.
    void copy();
    // Inserts the clipboard text at the caret, splitting paragraphs at its
    // line ends; "[BR]" becomes a line feed. Other mark-up stays as it came:
    // pasted text is what typing those characters would give.
    void paste();
    // The clipboard the engine uses; null restores the system clipboard.
    void setClipboard(CTextClipboard* clipboard);

    // ---- Fields (read directly by the view's painter and handlers) ----------
    double insetLeft = 0.0;
    double insetRight = 0.0;
    double insetTop = 0.0;
    double insetBottom = 0.0;
    CMap<double, CTextLine*> lineMap;  // lines by unrounded layout y; not owned
    int32_t maxParagraphLength = 0;
    CTextWrapperOwner* owner;          // not owned; may be null
    int32_t activeParagraph = -1;
    CString activePrefix;
    double boxHeight = 0.0;
    CTextParagraph emptyParagraph;
    CFont* fonts[kFontCount] = {};     // not owned
    bool positionsDirty = false;
    bool allowNoParagraphs = false;
    bool isWrapped = false;
    // An unwrapped line wider than the box shows its start and "...", at
    // the left inset whatever the alignment.
    bool isEllipsized = false;
    // Set between startEditing and stopEditing of a text that is not
    // read-only: the text being edited is laid out whole, never cut.
    bool isEditing = false;
    // How far such a line is slid left of the left inset while editing.
    double editShift = 0.0;
    bool isKeepingCaret = false;
    double ascent = 0.0;
    double descent = 0.0;
    double capHeight = 0.0;
    bool layoutDirty = false;
    double paragraphSpacing = 0.0;
    CArray<CTextParagraph*, 8> paragraphs;  // owned
    int32_t alignment = 0;
    int32_t alignmentV = 1;
    double textHeight = 0.0;
    double textWidth = 0.0;
    // How far vertical centring moved the lines from their lineMap keys.
    double centreOffset = 0.0;
    CArray<int32_t, 8> dirtyParagraphs;
    double boxWidth = 0.0;
    CTextPosition caret;
    bool isCaretShown = false;
    bool isCaretBlinkReset = false;
    CArray<CTextSnapshot*, 8> undoSnapshots;  // owned, oldest first
    int32_t undoPosition = -1;
    int32_t hoverParagraph = -1;
    bool isCancelled = false;
    CArray<uint8_t, 32> acceptChars;
    bool isSelectAllPending = false;
    bool allowLineBreaks = true;
    bool allowParagraphBreaks = true;
    bool isParagraphHoverable = false;
    bool isParagraphSelectable = false;
    bool isReadOnly = false;
    LayoutRect selectionRects[3];
    int32_t selectedParagraph = -1;
    CTextPosition selectionAnchor;
    CTextPosition selectionEnd;

private:
    void layoutParagraph(int32_t index);
    void updatePositions();
    // Positions from this paragraph on must be recomputed; `index` and
    // those up to positionsTo changed.
    void markPositionsDirty(int32_t index);
    // Removes a paragraph's lines from lineMap (those that are mapped).
    void unmapLines(CTextParagraph& para);
    void mapLine(double y, CTextLine* line);
    void repaint(const LayoutRect& rect);
    LayoutRect caretRect(const CTextPosition& pos);
    LayoutRect rowRect(int32_t paragraph);
    // The hit of x on a line (null: no line).
    CTextPosition hitOnLine(double x, CTextLine* line);
    void setCaretFromHit(const CTextPosition& hit);
    void lineMove(int32_t n);
    void moveCaretBy(int32_t delta);
    void deleteSnapshots(int32_t from);
    void restoreAt(int32_t index);
    CTextClipboard& getClipboard();

    int32_t positionsFrom = 0;
    int32_t positionsTo = -1;
    CTextClipboard* clipboard = nullptr;
};

// Folds one font's metrics at the interface scale into running maxima;
// nothing for a null font.
void accumulateFontMetrics(const CFont* font, double* ascent, double* descent, double* capHeight);

}  // namespace zem
