#pragma once
// The text view ("ui:textview"): paragraphs of mark-up text shown through a
// text engine of its own. By its configuration it is a label (one paragraph
// from "title"), a list whose paragraphs are hovered and selected (from a
// dynamic list or value list named by "text-source", or from its definition
// children; a dynamic list's items with a child list open it as a popup
// list beside the item, "ui:window-app-popup-list"; with
// "is-active-item-only" only the dynamic list's active item), or
// an editor with caret, selection, clipboard, undo and the on-screen
// keyboard, in place or in an edit box ("ui:editbox-popup") laid over one of
// its paragraphs.
//
// The view owns its engine and feeds it its box from the layout; the
// engine calls back through CTextWrapperOwner for repaints, the six area
// slots of hover row, selected row, selection and caret, and forced
// reports. Keys reach it through the window's key focus; while focused it
// listens to its window's caret timer. Views of one "tab-group" share a
// value list under their root view, holding their full names, which Tab
// walks.
//
// No on-screen keyboard opens while a modal loop of ours (a file dialog, a
// message box: CCallOutLoop) runs on the thread.
//
// User-interface thread only; no lock. Painting only reads the engine.

#include "Core/CErrorList.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/View/CView.h"

#include <cstdint>

namespace zem {

class CClassInfo;
class CDynList;
class CEventParams;
class CImageLayer;
class CGlobalSettings;
class CTimer;
class CValueList;
class CWindow;

class CTextView : public CView, public CTextWrapperOwner {
public:
    CTextView() = default;
    ~CTextView() override;

    static void registerScheme(CClassInfo* info);

    // ---- Life -------------------------------------------------------------------
    // The view core's init, the options, the tab group, the six slots, the
    // engine, the global settings and the text colour names.
    [[nodiscard]] CErrorList* init() override;
    // The content: title, value list or definition children.
    [[nodiscard]] CErrorList* initChilds() override;
    // Leaves the tab group, then the view core's detach.
    void detach() override;
    bool isTextView() const override { return true; }

    // ---- Attribute handlers -------------------------------------------------------
    [[nodiscard]] virtual CErrorList* handleFontUpdate();
    [[nodiscard]] virtual CErrorList* handleIsParagraphHoverableUpdate();
    [[nodiscard]] virtual CErrorList* handleIsParagraphSelectableUpdate();
    [[nodiscard]] virtual CErrorList* handleIsTextWrappedUpdate();
    [[nodiscard]] virtual CErrorList* handleMaxTextHeightUpdate();
    [[nodiscard]] virtual CErrorList* handleParagraphHoverColorUpdate();
    [[nodiscard]] virtual CErrorList* handleParagraphSelectColorUpdate();
    [[nodiscard]] virtual CErrorList* handleParagraphSelectTextColorUpdate();
    [[nodiscard]] virtual CErrorList* handleParagraphSpacingUpdate();
    [[nodiscard]] virtual CErrorList* handleTextAlignmentUpdate();
    [[nodiscard]] virtual CErrorList* handleTextAlignmentVUpdate();
    [[nodiscard]] virtual CErrorList* handleTextColorUpdate();
    [[nodiscard]] virtual CErrorList* handleTextColor1Update();
    [[nodiscard]] virtual CErrorList* handleTextColor2Update();
    [[nodiscard]] virtual CErrorList* handleTitleUpdate();

    // ---- Methods ------------------------------------------------------------------
    [[nodiscard]] virtual CErrorList* onAutoClick(CEventParams* params);
    // Copies the whole text; the selection is gone afterwards.
    [[nodiscard]] virtual CErrorList* onCopy();
    [[nodiscard]] virtual CErrorList* onCursorTimer();
    [[nodiscard]] virtual CErrorList* onEditboxTextChanged(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onEditboxTimer();
    // Replaces the whole text by the clipboard's, then "text-changed".
    [[nodiscard]] virtual CErrorList* onPaste();
    [[nodiscard]] virtual CErrorList* onTextSourceUpdate();
    [[nodiscard]] virtual CErrorList* onVirtualKeyboardPress(CEventParams* params);
    // Raises "text-changed"; the read-out applies the typed value here.
    [[nodiscard]] virtual CErrorList* onTextChanged();

    // ---- Control events -------------------------------------------------------------
    [[nodiscard]] CErrorList* onBlur() override;
    [[nodiscard]] CErrorList* onFocus(CEventParams* params) override;
    [[nodiscard]] CErrorList* onKeyPress(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseEnter() override;
    // Unsets "hover" before the commands run, then clears the hover row.
    [[nodiscard]] CErrorList* onMouseExit() override;
    // Only clears the hover row.
    [[nodiscard]] CErrorList* onMouseTopExit() override;
    [[nodiscard]] CErrorList* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseRelease(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseReleaseR(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseWheel(CEventParams* params) override;

    // ---- Content, geometry, painting ------------------------------------------------
    // Refills the paragraphs from the value list named by "text-source".
    [[nodiscard]] CErrorList* loadTextSource();
    // Publishes the text's size as "compact-width" (unless wrapped) and
    // "compact-height", keeps the scroll ratio and re-places the caret.
    [[nodiscard]] CErrorList* updateCompactSize() override;
    [[nodiscard]] CErrorList* handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip) override;
    [[nodiscard]] CErrorList* updateScrollRatio();
    [[nodiscard]] CErrorList* scrollToSelectedParagraph();
    // The offset a wheel notch of `delta` (+1 back, -1 on) scrolls to from
    // `offset`: whole rows from the row at the top, so none shows cut there.
    double wheelScrollOffset(double offset, double delta);
    // Keeps the selected paragraph in view for the next second of layout
    // updates, starting with the next one.
    void revealSelection();
    void paint() override;
    // A selection of an index out of range moves it into range (-1 without
    // paragraphs); "selected-paragraph-changed" first when asked.
    [[nodiscard]] CErrorList* clampSelectedParagraph(bool raiseEvent);

    // ---- Edit box, focus, popups ------------------------------------------------------
    // Schedules the edit box over a paragraph (-1: the selected one) for the
    // next view-area update; with `check`, a rename check may decide first.
    [[nodiscard]] CErrorList* requestEditBox(int32_t paragraph, bool check);
    [[nodiscard]] CErrorList* createEditBox();
    void closeEditBox();
    // Ends the edit box: one waiting (for the double-click time or the next
    // area update) is dropped; an open one loses the key focus, which keeps
    // what was typed, as a press elsewhere does.
    [[nodiscard]] CErrorList* endEditBox();
    // Asks the view's window to move the key focus to the view at `path`
    // (empty: to none).
    [[nodiscard]] CErrorList* setKeyFocus(const CString& path, bool isTab);
    // Tab through the tab group of the view (or of the view whose edit box
    // this is); members that are no text views are passed over.
    [[nodiscard]] CErrorList* moveTabFocus(bool backwards);
    // Closes the view's open popup, then opens the popup list of the item's
    // child list when the dynamic list gives one; lists of values have none.
    [[nodiscard]] CErrorList* openSubListPopup(int32_t paragraph, bool& opened);

    // ---- CTextWrapperOwner ------------------------------------------------------------
    void updateAreaSlots() override;
    void invalidateRect(const LayoutRect& rect) override { CViewBasePlacement::invalidateRect(rect); }
    void invalidate() override { CViewBasePlacement::invalidate(); }
    void requestReport() override;

    // ---- Reading (tests, derived controls, the preset lists) ---------------------------
    CTextWrapper* getWrapper() const { return wrapper; }
    // The value list named by "text-source"; null when none.
    CValueList* getTextSourceList() const { return textSourceList; }
    const CString& getFontName() const { return fontName; }
    const CString& getTabGroup() const { return tabGroup; }
    const CString& getEditBoxPath() const { return editBoxPath; }
    bool getHasFocus() const { return hasFocus; }
    double getMaxTextHeight() const { return maxTextHeight; }
    int32_t getEditParagraph() const { return editParagraph; }
    bool getIsEditBoxPending() const { return isEditBoxPending; }
    bool getIsVirtualKeyboardPending() const { return isVirtualKeyboardPending; }
    bool getIsShowingNoItems() const { return isShowingNoItems; }
    bool getHasShownSelection() const { return hasShownSelection; }
    int32_t getCaretSlot() const { return caretSlot; }
    int32_t getSelectedSlot() const { return selectedSlot; }
    int32_t getHoverSlot() const { return hoverSlot; }
    int32_t getSelectionSlot(int32_t i) const { return selectionSlot[i]; }
    CDynList* getTextSource() const { return textSource; }
    int32_t getDynListId() const { return dynListId; }
    const CImageLayer* getDynListArrowImage() const { return dynListArrowImage; }

    // Until when (interface time) compact-size updates keep the selected
    // paragraph in view.
    double scrollToSelectionUntil = 0.0;

protected:
    // The view's window, through the root view's "window"; null when none.
    CWindow* findTextWindow();
    // Sets the name of colour `index` of the drawing record (the list the
    // record's getColor reads, not the "color-slots" image slots), growing
    // the list; always repaints.
    void setColorSlotName(int32_t index, const CString& name);
    // The colour of colour `index` in the current state (getColor: an
    // index outside is logged and gives the fallback).
    const CColor* slotColor(int32_t index);
    // The text after the last occurrence of the separator is cut off.
    CString cutAtSeparator(const CString& text) const;
    [[nodiscard]] CErrorList* joinTabGroup();
    // initChilds after the content: item count, selection, compact size.
    [[nodiscard]] CErrorList* finishInitChilds();
    // Press handling shared with derived controls.
    [[nodiscard]] CErrorList* handleRelease(CEventParams* params);
    void dropEditBoxTimer();

    // Fields, in this order.
    int32_t textAreaSlot = 0;
    CTextWrapper* wrapper = nullptr;  // owned
    int32_t caretSlot = 0;
    CString editBoxPath;
    int32_t editBoxRequestParagraph = -1;
    CTimer* editBoxTimer = nullptr;    // a child, released through the object model
    int32_t editParagraph = -1;
    CString fontName;
    CGlobalSettings* globalSettings = nullptr;
    bool hasShownSelection = false;
    int32_t hoverSlot = 0;
    bool isAcceptEnter = false;
    bool isEditboxOnClick = false;
    bool isSkipNextRelease = false;
    bool isEditboxOnDblclick = false;
    bool isEditboxOnSingleclick = false;
    bool hasFocus = false;
    bool isShowingNoItems = false;
    bool isSelectAllOnFocus = false;
    bool isTextWrapped = false;
    bool isVirtualKeyboardAllowed = false;
    double lastTextHeight = 0.0;
    int32_t maxParagraphLength = 0;
    double maxTextHeight = 0.0;
    bool isEditBoxPending = false;
    bool isVirtualKeyboardPending = false;
    CString focusText;
    int32_t selectedSlot = 0;
    int32_t selectionSlot[3] = {0, 0, 0};
    CString separatorChar;
    CString tabGroup;
    CValueList* textSourceList = nullptr;  // not owned
    CDynList* textSource = nullptr;        // not owned
    int32_t dynListParentId = -1;
    int32_t dynListParentItem = 0;
    int32_t dynListId = -1;
    CImageLayer* dynListArrowImage = nullptr;  // not owned
    CStringArray itemTexts;
    CString titleText;
};

}  // namespace zem
