// The text view's input: mouse, keys, focus, the on-screen keyboard, the
// clipboard methods, the in-place edit box and Tab through a tab group.

#include "UI/Text/CTextView.h"

#include "Core/CEventParams.h"
#include "Core/CGlobalSettings.h"
#include "Core/CTimer.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/CDynList.h"
#include "UI/Text/CVirtualKeyboard.h"
#include "UI/Window/CWindow.h"

namespace zem {

namespace {

// Interval of the timer that handleRelease starts on a click on the selected paragraph; the edit
// box is requested only when it ticks.
constexpr double kEditBoxDelay = 0.5;
// Added to the interface time in onFocus: how long the window is asked to hold the key focus once
// an on-screen keyboard is pending.
constexpr double kFocusGuard = 0.2;
// Added to the view's own z-index for its edit box: a view at 5 gets a box at 10005.
constexpr int32_t kEditBoxZIndexStep = 10000;

// Leading and trailing blanks, tabs and line ends go.
CString trimLineSpace(const CString& text)
{
    auto isSpace = [](unsigned c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // For "  ab\n" first stops at 2 and last at 3, so mid(2, 2) gives "ab". Text of blanks only
    // drives first past last, and empty text starts with last at -1; both return an empty string.
    int first = 0;
    int last = text.getLength() - 1;
    while (first <= last && isSpace(text.charAt(first)))
        ++first;
    while (last >= first && isSpace(text.charAt(last)))
        --last;
    return last < first ? CString() : text.mid(first, last - first + 1);
}

}  // namespace

CWindow* CTextView::findTextWindow()
{
    // The cast also gives null for a window object of another class, so callers test the result
    // before using it.
    return dynamic_cast<CWindow*>(findViewWindow());
}

// ---- Mouse --------------------------------------------------------------------------------

CErrorList* CTextView::onMousePress(CEventParams* params)
{
    const bool isDouble = params->getBool("is-double-click", false);
    if (wrapper->isReadOnly) {
        // A read-only view configured for it opens its edit box over paragraph 0 on the press
        // itself. This only requests the box, or asks the rename target; createEditBox does the
        // work later.
        if ((!isDouble && isEditboxOnSingleclick) || (isDouble && isEditboxOnDblclick)) {
            if (CErrorList* err = requestEditBox(0, true))
                return ZEM_ERROR(err, fullName);
        } else if (isDouble) {
            // The release ending this double-click would otherwise start the edit box timer in
            // handleRelease when isEditboxOnClick is set.
            isSkipNextRelease = true;
            if (CErrorList* err = sendEvent("paragraph-dbl-clicked", false))
                return ZEM_ERROR(err, fullName);
        }
    }
    wrapper->placeCaretAt(params->getDouble("x", 0.0), params->getDouble("y", 0.0), isDouble);
    if (CErrorList* err = runCommands("mouse-press", params))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

void CTextView::dropEditBoxTimer()
{
    if (!editBoxTimer)
        return;
    // The listener is keyed by the timer's full name, so it has to be removed while the timer
    // still exists. Nulling the pointer afterwards makes repeated calls harmless, which the
    // callers rely on.
    unlistenObject(editBoxTimer->getFullName(), "tick");
    editBoxTimer->releaseBridged();
    editBoxTimer = nullptr;
}

CErrorList* CTextView::handleRelease(CEventParams* params)
{
    const double x = params->getDouble("x", 0.0);
    const double y = params->getDouble("y", 0.0);
    // A release on an unavailable paragraph ends here: no selection, no result, and no
    // "mouse-release" commands.
    if (wrapper->isUnavailableAt(x, y))
        return nullptr;
    const int32_t before = wrapper->selectedParagraph;
    wrapper->selectParagraphAt(x, y);
    const int32_t after = wrapper->selectedParagraph;
    const int32_t hover = wrapper->currentParagraph();
    // True only for a click on the paragraph that was selected already. With 2 selected, a release
    // on 2 gives before == after == 2 and counts; a release on 3 gives 2 and 3 and is a new
    // selection. The hover test excludes releases that hit no paragraph while the selection merely
    // stayed as it was.
    const bool onSelected =
        before == after && after != -1 && hover != -1 && !wrapper->getParagraph(hover).isUnavailable;
    // A new selection is announced first, then may open a sub-list, and only then is delivered to
    // the result target. The index in `after` was taken before the event, so the target gets the
    // clicked paragraph even if a listener moves the selection.
    if (before != after) {
        if (CErrorList* err = sendEvent("selected-paragraph-changed", false))
            return ZEM_ERROR(err, fullName);
        const CString targetName = getStringAttrCopy("result-target", CString());
        CObject* target = targetName.isEmpty() ? nullptr : findObject(targetName);
        bool opened = false;
        if (CErrorList* err = openSubListPopup(after, opened))
            return ZEM_ERROR(err, fullName);
        // An item that opened a sub-list is no final choice, so nothing is delivered for it.
        if (!opened && target) {
            const CString indexAttr = getStringAttrCopy("result-target-index-attr", CString());
            if (!indexAttr.isEmpty())
                if (CErrorList* err = target->setIntAttrChecked(indexAttr, after, true))
                    return ZEM_ERROR(err, fullName);
            const CString redirectAttr = getStringAttrCopy("result-target-redirect-attr", CString());
            if (!redirectAttr.isEmpty()) {
                // The target's attribute holds the name of a further object, and that object
                // receives "popup-result". An empty or unknown name drops the result without an
                // error.
                const CString redirectName = target->getStringAttrCopy(redirectAttr, CString());
                CObject* redirect = redirectName.isEmpty() ? nullptr : findObject(redirectName);
                if (redirect) {
                    CEventParams result;
                    // Items of a dynamic list bring their own parameters along; they go in before
                    // the fixed "list-id", "index" and "text" below.
                    if (textSource) {
                        CMap<CString, CString> extra;
                        if (CErrorList* err = textSource->getItemParams(dynListId, after, extra))
                            return ZEM_ERROR(err, fullName);
                        for (auto it = extra.begin(); it; ++it)
                            result.param(it.key()).setString(it.value());
                    }
                    result.param("list-id").setInt(textSource ? dynListId : -1);
                    result.param("index").setInt(after);
                    // The stored item text is preferred; an index outside itemTexts falls back to
                    // what the paragraph displays.
                    result.param("text").setString(after >= 0 && after < itemTexts.getCount()
                                                       ? itemTexts.get(after)
                                                       : wrapper->getParagraph(after).text);
                    if (CErrorList* err = redirect->callMethodWithParams("popup-result", result))
                        return ZEM_ERROR(err, fullName);
                }
            }
        }
    }
    // An item that opens a sub-list keeps its popup list open.
    const bool hasSubList = textSource && textSource->getChildListId(dynListId, after) != -1;
    // Needs onSelected, so the click that makes a selection leaves the window open and a second
    // click on the same paragraph closes it.
    if (onSelected && !hasSubList && getBoolAttr("is-selected-paragraph-click-cancels", false))
        if (CErrorList* err = callMethod("close-window"))
            return ZEM_ERROR(err, fullName);
    // Each release that gets this far discards the running timer, so at most one exists and
    // createChild below never overwrites a live pointer. A further click therefore restarts the
    // wait.
    dropEditBoxTimer();
    // The flag swallows exactly one release. It is set by a double-click and by a closing edit
    // box, whose closing click must not start the next one.
    if (isSkipNextRelease) {
        isSkipNextRelease = false;
    } else if (onSelected && isEditboxOnClick) {
        // The timer is a child object whose "tick" calls this view's "editbox-timer" method, which
        // leads to onEditboxTimer.
        CAttrMap attrs;
        attrs.findOrInsert("interval").setDouble(kEditBoxDelay);
        if (CErrorList* err = createChild(editBoxTimer, "core:timer", "editbox-timer", false, &attrs, nullptr))
            return ZEM_ERROR(err, fullName);
        listenObject(editBoxTimer->getFullName(), "tick", "editbox-timer");
    }
    if (CErrorList* err = runCommands("mouse-release", params))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CTextView::onMouseRelease(CEventParams* params)
{
    if (CErrorList* err = handleRelease(params))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CTextView::onMouseReleaseR(CEventParams* params)
{
    // Goes through the virtual onMouseRelease, so a selecting right click does all a left one
    // does, "mouse-release" commands included, before its own commands run.
    if (getBoolAttr("is-right-click-selects", false))
        if (CErrorList* err = onMouseRelease(params))
            return ZEM_ERROR(err, fullName);
    if (CErrorList* err = runCommands("mouse-release-r", params))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CTextView::onMouseMove(CEventParams* params)
{
    const int32_t before = wrapper->currentParagraph();
    wrapper->trackPointer(params->getDouble("x", 0.0), params->getDouble("y", 0.0),
                          params->getBool("is-button-l", false));
    // The window's auto-click is reset only when the pointer reaches another paragraph; moving
    // about within one leaves it alone.
    if (wrapper->currentParagraph() != before)
        if (CObject* window = findViewWindow())
            if (CErrorList* err = window->callMethod("reset-auto-click"))
                return ZEM_ERROR(err, fullName);
    if (CErrorList* err = runCommands("mouse-move", params))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CTextView::onMouseEnter()
{
    if (CErrorList* err = setStates("hover", false))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = runCommands("mouse-enter", nullptr))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CTextView::onMouseExit()
{
    if (CErrorList* err = unsetStates("hover", false))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = runCommands("mouse-exit", nullptr))
        return ZEM_ERROR(err, fullName);
    // A position of -1, -1 lies outside the text, so the engine drops its hover row.
    wrapper->trackPointer(-1.0, -1.0, false);
    return nullptr;
}

CErrorList* CTextView::onMouseTopExit()
{
    wrapper->trackPointer(-1.0, -1.0, false);
    return nullptr;
}

CErrorList* CTextView::onMouseWheel(CEventParams* params)
{
    if (!isScrollable || getState() < 3)
        return nullptr;
    if (CErrorList* err = scrollWithWheel(*params))
        return ZEM_ERROR(err, fullName);
    // Scrolling moves the rows under a pointer that stands still. The layout is brought up to date
    // first, so that the hit test below finds the row now under the pointer.
    if (CErrorList* err = updateLayout())
        return ZEM_ERROR(err, fullName);
    CHIDPoint p;
    getLocalMousePos(p, false);
    // The upper bounds are exclusive: a view 100 wide accepts x from 0 to just below 100. Outside
    // the view the hover row is left as it is.
    if (p.x >= 0.0 && p.x < totalRect.width && p.y >= 0.0 && p.y < totalRect.height)
        wrapper->trackPointer(p.x, p.y, false);
    return nullptr;
}

CErrorList* CTextView::onAutoClick(CEventParams* params)
{
    // Unlike handleRelease, this sends no "selected-paragraph-changed" and delivers no result; it
    // selects, and a changed selection may switch the sub-list popup.
    const int32_t before = wrapper->selectedParagraph;
    wrapper->selectParagraphAt(params->getDouble("x", 0.0), params->getDouble("y", 0.0));
    bool opened = false;
    if (wrapper->selectedParagraph != before)
        if (CErrorList* err = openSubListPopup(wrapper->selectedParagraph, opened))
            return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CTextView::openSubListPopup(int32_t paragraph, bool& opened)
{
    // Only dynamic lists have sub-lists; a list of values never opens one.
    opened = false;
    if (!textSource)
        return nullptr;
    // Called without parameters this closes the popup that is open. It comes before the child test
    // so that moving to an item without a child list still removes the previous item's popup.
    if (CErrorList* err = callMethod("popup-toggle"))
        return ZEM_ERROR(err, fullName);
    if (textSource->getChildListId(dynListId, wrapper->selectedParagraph) == -1)
        return nullptr;
    opened = true;
    CEventParams params;
    params.param("popup-tag").setString("ui:window-app-popup-list");
    params.param("is-popup-window").setInt(0);
    params.param("is-same-width").setInt(0);
    params.param("original-opener").setString("{original-opener}");
    // The child list is identified by its parent: this list's id together with the item's index.
    params.param("popup-dynamic-list-parent-id").setInt(dynListId);
    params.param("popup-dynamic-list-parent-item").setInt(paragraph);
    params.param("popup-inner-border").setString("LR6");
    params.param("popup-result-target-redirect-attr").setString("original-opener");
    params.param("popup-text-alignment").setString("left");
    params.param("shift-x").setInt(-5);
    // The paragraph's top is already scaled while the shift is given unscaled: a top of 60 at a
    // uiScale of 1.5 becomes 40.
    params.param("shift-y").setDouble(wrapper->getParagraph(paragraph).top / uiScale);
    params.param("window-alignment").setString("right");
    if (CErrorList* err = callMethodWithParams("popup-toggle", params))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// ---- Keys ----------------------------------------------------------------------------------

CErrorList* CTextView::onKeyPress(CEventParams* params)
{
    const bool ctrl = params->getBool("is-ctrl", false);
    const bool shift = params->getBool("is-shift", false);
    const int32_t code = params->getInt("keycode", 0);
    // Enter gives up the key focus, and the blur that follows takes over the text. Returning here
    // keeps the key from the engine, which would otherwise handle it as typing.
    if (isAcceptEnter && code == kKeyEnter) {
        if (CErrorList* err = setKeyFocus(CString(), false))
            return ZEM_ERROR(err, fullName);
        return nullptr;
    }
    // Tab walks the group and Shift+Tab walks it backwards; Ctrl+Tab is passed on to the engine.
    if (code == kKeyTab && !ctrl) {
        if (CErrorList* err = moveTabFocus(shift))
            return ZEM_ERROR(err, fullName);
        return nullptr;
    }
    bool leave = false;
    wrapper->handleKey(code, ctrl, shift, leave);
    if (code == kKeyPaste)
        CViewBasePlacement::invalidate();
    // The key may have changed the text, so the published size, the scroll ratio and the caret are
    // renewed before the focus can go.
    if (CErrorList* err = updateCompactSize())
        return ZEM_ERROR(err, fullName);
    if (leave) {
        // onFocus may have asked the window to hold the key focus for a moment. A time of 0.0 is
        // already past, so the hold ends and dropFocus can take effect.
        if (CWindow* window = findTextWindow())
            window->setKeyFocusHoldUntil(0.0);
        if (CErrorList* err = dropFocus())
            return ZEM_ERROR(err, fullName);
    }
    return nullptr;
}

CErrorList* CTextView::onCursorTimer()
{
    wrapper->blinkCaret();
    return nullptr;
}

CErrorList* CTextView::onCopy()
{
    wrapper->selectAll(false);
    wrapper->copy();
    wrapper->collapseSelection(true);
    return nullptr;
}

CErrorList* CTextView::onPaste()
{
    // The text needs a paragraph to paste into; one more than that would
    // come back as a stray empty paragraph when the paste is undone.
    if (wrapper->getParagraphCount() == 0)
        wrapper->appendParagraph(CString());
    // Emptying the text first is what makes this a replacement; paste alone would add to what is
    // there.
    wrapper->selectAll(false);
    wrapper->deleteSelection(true);
    wrapper->paste();
    if (CErrorList* err = onTextChanged())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CTextView::onVirtualKeyboardPress(CEventParams* params)
{
    const CString key = params->getString("key");
    if (key.isEmpty())
        return nullptr;
    const CString capsPath = params->getString("caps-button");
    CObject* caps = capsPath.isEmpty() ? nullptr : findObject(capsPath);
    // Holds the state before the press. When the caps key itself was pressed, both the attribute
    // and the displayed key case below are set to its opposite.
    const bool isCapsOn = caps && caps->getBoolAttr("is-active", false);
    int32_t code = 0;
    switch (CVirtualKeyboard::mapKey(key, caps != nullptr, isCapsOn, code)) {
    case CVirtualKeyboard::kNothing:
        return nullptr;
    case CVirtualKeyboard::kToggleCaps:
        if (CErrorList* err = caps->setIntAttr("is-active", isCapsOn ? 0 : 1, true))
            return ZEM_ERROR(err, fullName);
        if (CErrorList* err = CVirtualKeyboard::showCase(caps, !isCapsOn))
            return ZEM_ERROR(err, fullName);
        return nullptr;
    case CVirtualKeyboard::kKeyPress:
        break;
    }
    // The mapped key takes the same "key-press" route as a real one, so Enter, Tab and the size
    // update behave alike. Shift stays 0 because mapKey was already given the caps state.
    CEventParams press;
    press.param("is-ctrl").setInt(0);
    press.param("is-shift").setInt(0);
    press.param("keycode").setInt(code);
    if (CErrorList* err = callMethodWithParams("key-press", press))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// ---- Focus ---------------------------------------------------------------------------------

CErrorList* CTextView::onFocus(CEventParams* params)
{
    hasFocus = true;
    // Kept so that onBlur can put the text back when editing is cancelled. Only paragraph 0 is
    // remembered, which is also the one onBlur reports.
    focusText = wrapper->getParagraph(0).text;
    // The caret blinks by this tick; onBlur removes the listener again, so an unfocused view is
    // not called.
    if (viewRoot)
        listenObject(viewRoot->expandPath(".window-renderer.cursor-timer"), "tick", "cursor-timer");
    if (CErrorList* err = updateLayout())
        return ZEM_ERROR(err, fullName);
    // Arriving by Tab selects the whole text. createEditBox passes the same flag, so the text in a
    // fresh edit box is selected and typing replaces it.
    const bool selectAll = isSelectAllOnFocus || params->getBool("is-tab", false);
    wrapper->startEditing(selectAll, isSelectAllOnFocus);
    if (isVirtualKeyboardAllowed && globalSettings && globalSettings->showVirtualKeyboard) {
        // The keyboard is only marked as pending here and a report is requested for it. The hold
        // keeps the focus in this view meanwhile.
        isVirtualKeyboardPending = true;
        if (CWindow* window = findTextWindow())
            window->setKeyFocusHoldUntil(interfaceNow() + kFocusGuard);
        requestReport();
    }
    if (CErrorList* err = runCommands("focus", nullptr))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CTextView::onBlur()
{
    // The same condition as in onFocus, so the popup is toggled only where a keyboard may have
    // been opened.
    if (isVirtualKeyboardAllowed && globalSettings && globalSettings->showVirtualKeyboard)
        if (CErrorList* err = callMethod("popup-toggle"))
            return ZEM_ERROR(err, fullName);
    hasFocus = false;
    wrapper->stopEditing();
    if (viewRoot)
        unlistenObject(viewRoot->expandPath(".window-renderer.cursor-timer"), "tick");
    // Copied before the "blur" commands run, so nothing they do to the engine can change whether
    // this edit counts as cancelled.
    const bool cancelled = wrapper->isCancelled;
    if (CErrorList* err = runCommands("blur", nullptr))
        return ZEM_ERROR(err, fullName);
    // A cancelled edit restores the text through "title" and does not call onTextChanged;
    // otherwise the typed text is kept and announced.
    if (cancelled) {
        if (CErrorList* err = setAttribute("title", focusText, true))
            return ZEM_ERROR(err, fullName);
    } else if (CErrorList* err = onTextChanged()) {
        return ZEM_ERROR(err, fullName);
    }
    // Sent after a cancelled edit too, because the owner of an edit box closes it on this event.
    // The text is read after the restore, so a cancelled edit reports the old one.
    CEventParams result;
    result.param("text").setString(wrapper->getParagraph(0).text);
    result.param("is-cancelled").setInt(cancelled ? 1 : 0);
    if (CErrorList* err = sendEventWithParams("editbox-text-changed", result, false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CTextView::setKeyFocus(const CString& path, bool isTab)
{
    CObject* window = findViewWindow();
    // A view without a window has no focus to move; that is not an error.
    if (!window)
        return nullptr;
    CEventParams params;
    params.param("key-focus-view").setString(path);
    params.param("is-tab").setInt(isTab ? 1 : 0);
    if (CErrorList* err = window->callMethodWithParams("change-key-focus", params))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// ---- Edit box -------------------------------------------------------------------------------

CErrorList* CTextView::requestEditBox(int32_t paragraph, bool check)
{
    const CString event = check ? getStringAttrCopy("editbox-can-rename-event", CString()) : CString();
    // With a check event configured, the decision belongs to the target and this call schedules
    // nothing itself, not even when the target cannot be found. Calling with `check` false skips
    // this step and schedules the box directly.
    if (!event.isEmpty()) {
        const CString targetName = getStringAttrCopy("editbox-can-rename-target", CString());
        CObject* target = targetName.isEmpty() ? nullptr : findObject(targetName);
        if (!target)
            return nullptr;
        if (CErrorList* err = target->callMethod(event))
            return ZEM_ERROR(err, fullName);
        return nullptr;
    }
    // A value of -1 is stored as it is and resolved in createEditBox, so the box opens over
    // whatever paragraph is selected by then.
    editBoxRequestParagraph = paragraph;
    isEditBoxPending = true;
    requestReport();
    return nullptr;
}

CErrorList* CTextView::createEditBox()
{
    // Leaves at most one box open. It also resets editParagraph to -1, so the new paragraph has to
    // be set after it.
    closeEditBox();
    editParagraph = editBoxRequestParagraph >= 0 ? editBoxRequestParagraph : wrapper->selectedParagraph;
    const CTextParagraph& para = wrapper->getParagraph(editParagraph);
    CAttrMap attrs;
    auto put = [&](const char* name, const CString& value) { attrs.findOrInsert(name).setString(value); };
    put("accept-chars", getStringAttrCopy("accept-chars", CString()));
    const CString keyboard = getStringAttrCopy("virtual-keyboard-tag", CString());
    put("virtual-keyboard-tag", keyboard.isEmpty() ? CString("ui:virtual-keyboard") : keyboard);
    attrs.findOrInsert("max-paragraph-length").setInt(maxParagraphLength);
    put("placement", getStringAttrCopy("editbox-placement", "match"));
    put("placement-match", fullName);
    put("readout-placement", getStringAttrCopy("editbox-readout-placement", "match"));
    put("readout-placement-match", fullName);
    put("tab-group", getStringAttrCopy("tab-group", CString()));
    put("text-alignment", getStringAttrCopy("text-alignment", "center"));
    // Lets moveTabFocus continue from this view's place in the tab group while the focus is in the
    // edit box.
    put("temp-editbox-owner", fullName);
    // The text as it stands: a brace in it starts no value reference.
    CString title = para.text.isEmpty() ? CString(" ") : para.text;
    // For example, a{b is passed as a\{b. An empty paragraph is passed as one blank, which
    // onEditboxTextChanged trims away again, so leaving it untouched still counts as empty.
    title.replaceAll("{", "\\{");
    put("title", title);
    attrs.findOrInsert("z-index").setInt(zIndex + kEditBoxZIndexStep);
    // A full box covers the whole view; a compact one takes its own size and is moved onto the
    // paragraph by its outer border.
    const bool isFull = getBoolAttr("is-editbox-full", true);
    put("width", isFull ? "100%" : "compact");
    put("height", isFull ? "100%" : "compact");
    if (!isFull) {
        // Both borders go through the border syntax, which scales them: the
        // area's inner left is already scaled, so it is unscaled here as the
        // paragraph's top is.
        const double innerLeft = area ? double(area->getCellValue(cellInnerLeft)) : 0.0;
        CString border("L");
        border.append(CString::fromDouble(innerLeft / uiScale, 4));
        border.appendText(" T");
        border.append(CString::fromDouble(para.top / uiScale, 4));
        put("outer-border", border);
        const CString inner = getStringAttrCopy("editbox-inner-border", CString());
        if (!inner.isEmpty())
            put("inner-border", inner);
    }
    CObject* box = nullptr;
    if (CErrorList* err = createChild(box, "ui:editbox-popup", "temp-editbox", true, &attrs, nullptr))
        return ZEM_ERROR(err, fullName);
    // The box is remembered by its path rather than by pointer, so closeEditBox can look it up
    // again and cope with one that is already gone.
    editBoxPath = box->getFullName();
    CString readout = editBoxPath;
    readout.appendText(".readout");
    // Listening starts before the focus moves, so no report from the read-out is missed.
    listenObject(readout, "editbox-text-changed", "editbox-text-changed");
    if (CErrorList* err = setKeyFocus(readout, true))
        return ZEM_ERROR(err, fullName);
    wrapper->trackPointer(-1.0, -1.0, false);
    CViewBasePlacement::invalidate();
    return nullptr;
}

void CTextView::closeEditBox()
{
    // The listener is removed before the box is released. The path and editParagraph are cleared
    // even when no box is found, since endEditBox takes a non-empty path to mean an open box.
    if (!editBoxPath.isEmpty())
        if (CObject* box = findObject(editBoxPath)) {
            CString readout = editBoxPath;
            readout.appendText(".readout");
            unlistenObject(readout, "editbox-text-changed");
            box->releaseBridged();
        }
    editBoxPath.clear();
    editParagraph = -1;
    CViewBasePlacement::invalidate();
}

CErrorList* CTextView::endEditBox()
{
    dropEditBoxTimer();
    isEditBoxPending = false;
    if (editBoxPath.isEmpty())
        return nullptr;
    // The box is not closed directly: losing the focus makes its read-out send
    // "editbox-text-changed", and onEditboxTextChanged then closes the box and takes the text.
    if (CErrorList* err = setKeyFocus(CString(), false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CTextView::onEditboxTimer()
{
    // Dropping the timer on its first tick makes it fire once. The -1 leaves the paragraph to be
    // chosen when the box is created.
    dropEditBoxTimer();
    if (CErrorList* err = requestEditBox(-1, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CTextView::onEditboxTextChanged(CEventParams* params)
{
    // The box is closed for a cancelled edit as well, and the release of the click that ended it
    // must not start another edit box timer.
    isSkipNextRelease = true;
    closeEditBox();
    if (params->getBool("is-cancelled", false))
        return nullptr;
    // " Name \n" is taken as "Name". If nothing remains, "editbox-empty-value" stands in; when
    // that is empty too, the paragraph becomes empty.
    CString text = trimLineSpace(params->getString("text"));
    if (text.isEmpty())
        text = trimLineSpace(getStringAttrCopy("editbox-empty-value", CString()));
    // These two modes request the box for paragraph 0 whatever is selected; otherwise it was
    // opened over the selected paragraph.
    const int32_t p = isEditboxOnDblclick || isEditboxOnSingleclick ? 0 : wrapper->selectedParagraph;
    // Both sides are compared trimmed, so a difference in outer blanks alone is no change: the
    // paragraph keeps its blanks and no event is sent.
    if (text == trimLineSpace(wrapper->getParagraph(p).text))
        return nullptr;
    wrapper->setParagraphText(p, text);
    // The new size is published before the listeners run and before the scrollers are updated,
    // since both may depend on it.
    if (CErrorList* err = updateCompactSize())
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = onTextChanged())
        return ZEM_ERROR(err, fullName);
    CViewBasePlacement::invalidate();
    if (CErrorList* err = updateScrollers())
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = sendEvent("paragraph-text-changed", false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// ---- Tab group -------------------------------------------------------------------------------

CErrorList* CTextView::moveTabFocus(bool backwards)
{
    // In an edit box the search starts from the view that opened it, because that view's name is
    // looked up in the group. Without such an owner the view itself is used.
    const CString ownerName = getStringAttrCopy("temp-editbox-owner", CString());
    CTextView* owner = ownerName.isEmpty() ? nullptr : dynamic_cast<CTextView*>(findObject(ownerName));
    if (!owner)
        owner = this;
    CView* root = owner->getViewRoot();
    CValueList* list = !owner->tabGroup.isEmpty() && root ? dynamic_cast<CValueList*>(root->findObject(owner->tabGroup))
                                                          : nullptr;
    if (!list)
        return nullptr;
    const CStringArray& members = list->getValues(false);
    const int n = members.getCount();
    // With fewer than two members there is nowhere to go, and the focus stays.
    if (n < 2)
        return nullptr;
    int at = -1;
    for (int i = 0; i < n && at < 0; ++i)
        if (members.get(i) == owner->getFullName())
            at = i;
    if (at < 0)
        return nullptr;
    // The bound ends the search when every member is passed over. Adding n keeps the backward step
    // from going negative: with n = 3 and at = 0 it gives (0 + 3 - 1) % 3 = 2, the last member.
    for (int step = 0; step < 2 * n; ++step) {
        at = backwards ? (at + n - 1) % n : (at + 1) % n;
        // A name that no longer is a text view (or never was) is passed over.
        CTextView* next = dynamic_cast<CTextView*>(findObject(members.get(at)));
        // Both the owner and this view are excluded, so Tab cannot land where it started; hidden
        // and disabled members are skipped.
        if (!next || next == owner || next == this || !next->isEffectivelyVisible() || next->isDisabledRecursive())
            continue;
        // A view edited through a box does not take the focus itself: the box is requested over
        // its paragraph 0, and createEditBox moves the focus into it.
        if (next->isEditboxOnDblclick || next->isEditboxOnSingleclick) {
            if (CErrorList* err = next->requestEditBox(0, true))
                return ZEM_ERROR(err, fullName);
        } else if (CErrorList* err = setKeyFocus(next->getFullName(), true)) {
            return ZEM_ERROR(err, fullName);
        }
        return nullptr;
    }
    return nullptr;
}

}  // namespace zem
