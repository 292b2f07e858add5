/*
 * Shows text held and laid out by a CTextWrapper. Attribute handlers and loaders change the
 * wrapper or the colour names; content changes then pass through updateCompactSize, which
 * publishes the text's size and scroll ratio as attributes, and handleViewAreaUpdate feeds the
 * resulting rectangles back into the wrapper. init creates the wrapper, so it must have run before
 * the handlers that dereference it. updateAreaSlots turns paragraph indices and the caret into
 * rectangles, and paint draws rows, glyphs, selection and caret in that order.
 */
#include "UI/Text/CTextView.h"

#include "Core/CCallOut.h"
#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "Core/CGlobalSettings.h"
#include "Core/CMath.h"
#include "Core/CObject.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/CDynList.h"
#include "UI/Resources/CColor.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPalette.h"
#include "UI/Resources/CViewDrawData.h"
#include "UI/Window/CWindow.h"

#include <cmath>

namespace zem {

namespace {

constexpr double kEmptyExtent = 0.00001;
constexpr double kUnavailableOpacity = 0.33;
// Rows a wheel notch scrolls a list by, as the system's default.
constexpr int32_t kWheelRows = 3;

// Turns a member function into a plain function on CObject. The method is a template argument, so
// each instantiation is a separate function that needs no stored state. The cast relies on the
// handler being registered only for CTextView and classes derived from it. An error is wrapped
// with the object's full name, null passes through as success.
template <CErrorList* (CTextView::*Method)()>
CErrorList* textHandler(CObject* object)
{
    CErrorList* err = (static_cast<CTextView*>(object)->*Method)();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

// The same adapter for methods that receive the event's parameters.
template <CErrorList* (CTextView::*Method)(CEventParams*)>
CErrorList* textMethod(CObject* object, CEventParams* params)
{
    CErrorList* err = (static_cast<CTextView*>(object)->*Method)(params);
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

bool isEmptyRect(const LayoutRect& r)
{
    // Written as a negation so that a NaN extent counts as empty too.
    return !(r.width >= kEmptyExtent && r.height >= kEmptyExtent);
}

}  // namespace

CTextView::~CTextView()
{
    // The view owns the wrapper made in init.
    delete wrapper;
}

void CTextView::registerScheme(CClassInfo* info)
{
    CView::registerScheme(info);
    info->addAttrHandler("font-name", textHandler<&CTextView::handleFontUpdate>);
    info->addAttrHandler("is-paragraph-hoverable", textHandler<&CTextView::handleIsParagraphHoverableUpdate>);
    info->addAttrHandler("is-paragraph-selectable", textHandler<&CTextView::handleIsParagraphSelectableUpdate>);
    info->addAttrHandler("is-text-wrapped", textHandler<&CTextView::handleIsTextWrappedUpdate>);
    info->addAttrHandler("max-text-height", textHandler<&CTextView::handleMaxTextHeightUpdate>);
    info->addAttrHandler("paragraph-hover-color", textHandler<&CTextView::handleParagraphHoverColorUpdate>);
    info->addAttrHandler("paragraph-select-color", textHandler<&CTextView::handleParagraphSelectColorUpdate>);
    info->addAttrHandler("paragraph-select-text-color",
                         textHandler<&CTextView::handleParagraphSelectTextColorUpdate>);
    info->addAttrHandler("paragraph-spacing", textHandler<&CTextView::handleParagraphSpacingUpdate>);
    info->addAttrHandler("text-alignment", textHandler<&CTextView::handleTextAlignmentUpdate>);
    info->addAttrHandler("text-alignment-v", textHandler<&CTextView::handleTextAlignmentVUpdate>);
    info->addAttrHandler("text-color", textHandler<&CTextView::handleTextColorUpdate>);
    info->addAttrHandler("text-color1", textHandler<&CTextView::handleTextColor1Update>);
    info->addAttrHandler("text-color2", textHandler<&CTextView::handleTextColor2Update>);
    info->addAttrHandler("title", textHandler<&CTextView::handleTitleUpdate>);

    info->addMethodHandler("auto-click", textMethod<&CTextView::onAutoClick>);
    info->addMethodHandlerNoParams("copy", textHandler<&CTextView::onCopy>);
    info->addMethodHandlerNoParams("cursor-timer", textHandler<&CTextView::onCursorTimer>);
    info->addMethodHandler("editbox-text-changed", textMethod<&CTextView::onEditboxTextChanged>);
    info->addMethodHandlerNoParams("editbox-timer", textHandler<&CTextView::onEditboxTimer>);
    info->addMethodHandlerNoParams("paste", textHandler<&CTextView::onPaste>);
    info->addMethodHandlerNoParams("text-source-update", textHandler<&CTextView::onTextSourceUpdate>);
    info->addMethodHandler("virtual-keyboard-press", textMethod<&CTextView::onVirtualKeyboardPress>);
}

// ---- Life -------------------------------------------------------------------------

CErrorList* CTextView::init()
{
    // The base class goes first; the attributes, slots and draw data used below belong to it.
    if (CErrorList* err = CView::init())
        return ZEM_ERROR(err, fullName);
    separatorChar = getStringAttrCopy("separator-char", CString());
    textAreaSlot = totalSlotIndex;
    isAcceptEnter = getBoolAttr("is-accept-enter", false);
    isEditboxOnDblclick = getBoolAttr("is-editbox-on-dblclick", false);
    // Editing on double click takes precedence: when it is on, the two single-click options are
    // not even read.
    if (!isEditboxOnDblclick) {
        isEditboxOnSingleclick = getBoolAttr("is-editbox-on-singleclick", false);
        isEditboxOnClick = getBoolAttr("is-editbox-on-click", false);
    }
    isSelectAllOnFocus = getBoolAttr("is-select-all-on-focus", false);
    isVirtualKeyboardAllowed = getBoolAttr("is-virtual-keyboard-allowed", false);
    maxParagraphLength = getIntAttr("max-paragraph-length", 0);
    tabGroup = getStringAttrCopy("tab-group", CString());
    if (!tabGroup.isEmpty())
        if (CErrorList* err = joinTabGroup())
            return ZEM_ERROR(err, fullName);

    // updateAreaSlots gives these slots their rectangles. In paint the hover and selected rows are
    // filled below the glyphs, while the caret and the three selection slots are highlighted above
    // them.
    caretSlot = addAreaSlot();
    hoverSlot = addAreaSlot();
    selectedSlot = addAreaSlot();
    for (int32_t& slot : selectionSlot)
        slot = addAreaSlot();

    // A repeated init replaces the wrapper instead of leaking the old one.
    delete wrapper;
    wrapper = new CTextWrapper(this);
    wrapper->isReadOnly = getBoolAttr("is-read-only", false);
    wrapper->setAcceptChars(getStringAttrCopy("accept-chars", CString()));
    wrapper->setActivePrefix(getStringAttrCopy("active-paragraph-prefix", CString()));
    wrapper->allowNoParagraphs = getBoolAttr("allow-no-paragraphs", false);
    // The member and the wrapper are set together, because handleIsTextWrappedUpdate passes a
    // value on only when it differs from the member.
    isTextWrapped = getBoolAttr("is-text-wrapped", false);
    wrapper->setWrapped(isTextWrapped);
    wrapper->maxParagraphLength = maxParagraphLength;

    if (CErrorList* err = findObjectChecked(globalSettings, "ui.global-settings"))
        return ZEM_ERROR(err, fullName);

    // Colours 3 to 5 are the text colours that paint picks by glyph, and "Text" is also the
    // default in their handlers. Colours 0 to 2 are the hovered row, the selected row and the text
    // of the selected row.
    for (int32_t i = 3; i <= 5; ++i)
        drawData->setColorNameAt(i, "Text");
    return nullptr;
}

// Joins the view to a value list under the view root that is shared by all members of the tab
// group, creating the list when it is not found. tabGroup is overwritten with the list's path: the
// group "main.tabs" becomes ".tab-group-value-list-main--tabs". The dots inside the group name are
// replaced so that only the leading one remains.
CErrorList* CTextView::joinTabGroup()
{
    CString path(".tab-group-value-list-");
    CString group = tabGroup;
    group.replaceAll(".", "--");
    path.append(group);
    tabGroup = path;
    // A view without a root joins no list, and that is not an error.
    CView* root = getViewRoot();
    if (!root)
        return nullptr;
    CValueList* list = dynamic_cast<CValueList*>(root->findObject(tabGroup));
    if (!list) {
        CObject* made = nullptr;
        // The child is created under its name without the leading dot, so that the path in
        // tabGroup finds it the next time.
        if (CErrorList* err = root->createChild(made, "ui:value-list-manual", tabGroup.mid(1), true, nullptr, nullptr))
            return ZEM_ERROR(err, fullName);
        list = dynamic_cast<CValueList*>(made);
        if (!list)
            return ZEM_ERROR(nullptr, fullName,
                             "@zemstr_CTextView_init_FailTabGroupValueList Unable to create tab group value list");
    }
    // The new member is added to a copy, and the list itself changes only through setValues.
    CStringArray members(list->getValues(false));
    members.append(fullName);
    if (CErrorList* err = list->setValues(members))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Leaves the tab group and then detaches the base view. Only the first entry equal to the full
// name is dropped, which undoes one joinTabGroup; a second equal entry would stay.
void CTextView::detach()
{
    CView* root = getViewRoot();
    // By now tabGroup holds the list's path stored by joinTabGroup, not the group name from the
    // attribute.
    CValueList* list = !tabGroup.isEmpty() && root ? dynamic_cast<CValueList*>(root->findObject(tabGroup)) : nullptr;
    if (list) {
        const CStringArray& old = list->getValues(false);
        CStringArray members;
        bool removed = false;
        for (int i = 0; i < old.getCount(); ++i) {
            if (!removed && old.get(i) == fullName)
                removed = true;
            else
                members.append(old.get(i));
        }
        // Leaving cannot fail; a listener's error is nobody's to report.
        delete list->setValues(members);
    }
    CView::detach();
}

// ---- Attribute handlers -------------------------------------------------------------

CErrorList* CTextView::handleFontUpdate()
{
    const CString name = getStringAttrCopy("font-name", CString());
    // The name last applied is compared, so an unchanged font costs neither a lookup nor a new
    // layout.
    if (name == fontName)
        return nullptr;
    CFontObject* holder = dynamic_cast<CFontObject*>(findObject(name));
    if (!holder)
        return ZEM_ERROR(nullptr, fullName, "@zemstr_CTextView_handleFontUpdate_NoFont Font '%1' not found.", name);
    if (CErrorList* err = wrapper->setFontObject(holder))
        return ZEM_ERROR(err, fullName);
    // Only a name that took effect is remembered: setting it again after a
    // failed lookup must fail again, not report the old fonts as the new.
    fontName = name;
    // Other glyph metrics change the size of the text, so the published size has to follow.
    if (CErrorList* err = updateCompactSize())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CTextView::handleIsParagraphHoverableUpdate()
{
    wrapper->isParagraphHoverable = getBoolAttr("is-paragraph-hoverable", false);
    return nullptr;
}

CErrorList* CTextView::handleIsParagraphSelectableUpdate()
{
    wrapper->isParagraphSelectable = getBoolAttr("is-paragraph-selectable", false);
    return nullptr;
}

CErrorList* CTextView::handleIsTextWrappedUpdate()
{
    const bool on = getBoolAttr("is-text-wrapped", false);
    if (on != isTextWrapped) {
        isTextWrapped = on;
        wrapper->setWrapped(on);
    }
    return nullptr;
}

CErrorList* CTextView::handleMaxTextHeightUpdate()
{
    // handleViewAreaUpdate compares the text with this limit only when it is above 1; at 1 or
    // less, the default 0 included, it leaves the view's height alone.
    maxTextHeight = getDoubleAttr("max-text-height", 0.0);
    requestReport();
    return nullptr;
}

// setColorNameAt only records the name and marks the draw data dirty. The palette lookup happens
// when a colour is next asked for, so a redraw is requested here.
void CTextView::setColorSlotName(int32_t index, const CString& name)
{
    drawData->setColorNameAt(index, name);
    CViewBasePlacement::invalidate();
}

CErrorList* CTextView::handleParagraphHoverColorUpdate()
{
    setColorSlotName(0, getStringAttrCopy("paragraph-hover-color", CString()));
    return nullptr;
}

CErrorList* CTextView::handleParagraphSelectColorUpdate()
{
    setColorSlotName(1, getStringAttrCopy("paragraph-select-color", CString()));
    return nullptr;
}

CErrorList* CTextView::handleParagraphSelectTextColorUpdate()
{
    setColorSlotName(2, getStringAttrCopy("paragraph-select-text-color", CString()));
    return nullptr;
}

CErrorList* CTextView::handleTextColorUpdate()
{
    setColorSlotName(3, getStringAttrCopy("text-color", "Text"));
    return nullptr;
}

CErrorList* CTextView::handleTextColor1Update()
{
    setColorSlotName(4, getStringAttrCopy("text-color1", "Text"));
    return nullptr;
}

CErrorList* CTextView::handleTextColor2Update()
{
    setColorSlotName(5, getStringAttrCopy("text-color2", "Text"));
    return nullptr;
}

CErrorList* CTextView::handleParagraphSpacingUpdate()
{
    // The attribute is unscaled while the wrapper works in scaled units: a spacing of 4 at a scale
    // of 1.5 becomes 6.
    wrapper->setParagraphSpacing(getDoubleAttr("paragraph-spacing", 0.0) * uiScale);
    return nullptr;
}

CErrorList* CTextView::handleTextAlignmentUpdate()
{
    const CString value = getStringAttrCopy("text-alignment", "center");
    // An unknown value gives 0, the same as the default "center".
    const int32_t code = value == "left" ? 1 : value == "right" ? 2 : value == "justify" ? 3 : 0;
    if (code != wrapper->alignment) {
        wrapper->setAlignment(code);
        CViewBasePlacement::invalidate();
    }
    return nullptr;
}

CErrorList* CTextView::handleTextAlignmentVUpdate()
{
    // Only "top", the default, gives 1; every other value gives 0.
    const int32_t code = getStringAttrCopy("text-alignment-v", "top") == "top" ? 1 : 0;
    if (code != wrapper->alignmentV) {
        wrapper->setAlignmentV(code);
        CViewBasePlacement::invalidate();
    }
    return nullptr;
}

CErrorList* CTextView::handleTitleUpdate()
{
    // While the view has the focus a new title is ignored, so it cannot replace text that the user
    // is working on.
    if (hasFocus)
        return nullptr;
    // Stored text keeps its braces escaped from the value references ("\{").
    CString value = getStringAttrCopy("title", CString());
    value.replaceAll("\\{", "{");
    // The count matters as well as the text: a view with several paragraphs is reset to the single
    // title even when its first paragraph already equals it.
    if (value == wrapper->getParagraph(0).text && wrapper->getParagraphCount() <= 1)
        return nullptr;
    titleText = value;
    wrapper->clearParagraphs();
    wrapper->appendParagraph(value);
    if (CErrorList* err = updateCompactSize())
        return ZEM_ERROR(err, fullName);
    CViewBasePlacement::invalidate();
    return nullptr;
}

// ---- Content --------------------------------------------------------------------------

CString CTextView::cutAtSeparator(const CString& text) const
{
    if (separatorChar.isEmpty())
        return text;
    const int p = text.reverseFindString(separatorChar);
    return p < 0 ? text : text.mid(0, p);
}

// Picks the source of the text in a fixed order: a non-empty title wins, then a "text-source" that
// is a dynamic list, then one that is a value list, and last the values of the child objects.
// Whichever was used, finishInitChilds then applies the item limit and the initial selection.
CErrorList* CTextView::initChilds()
{
    if (CErrorList* err = CView::initChilds())
        return ZEM_ERROR(err, fullName);
    if (getStringAttrCopy("title", CString()).isEmpty()) {
        wrapper->clearParagraphs();
        const CString sourceName = getStringAttrCopy("text-source", CString());
        // The cast tells the two kinds of source apart. A value list gives null here and is looked
        // up again further down.
        textSource = sourceName.isEmpty() ? nullptr : dynamic_cast<CDynList*>(findObject(sourceName));
        if (textSource) {
            dynListParentId = getIntAttr("dynamic-list-parent-id", -1);
            dynListParentItem = getIntAttr("dynamic-list-parent-item", 0);
            // Later changes of the list arrive as "text-source-update", which loads the whole text
            // again through onTextSourceUpdate.
            if (CObject* source = findObject(sourceName))
                listenObject(source->getFullName(), "dynamic-list-updated", "text-source-update");
            // No arrow image only means no arrows.
            CImage* arrow = findSharedImage("is.button", "DynListArrow", false);
            dynListArrowImage = arrow && arrow->layers.getCount() > 0 ? arrow->layers[0] : nullptr;
            if (CErrorList* err = loadTextSource())
                return ZEM_ERROR(err, fullName);
            return finishInitChilds();
        }
        const bool forced = getBoolAttr("is-text-source-forced", false);
        if (CErrorList* err = findObjectByAttr(textSourceList, "text-source", forced))
            return ZEM_ERROR(err, fullName);
        if (textSourceList) {
            // Value lists announce changes under another event name but lead to the same reload.
            listenObject(textSourceList->getFullName(), "values-changed", "text-source-update");
            if (CErrorList* err = loadTextSource())
                return ZEM_ERROR(err, fullName);
        } else {
            CStringArray texts;
            collectChildValues(this, texts);
            for (int i = 0; i < texts.getCount(); ++i)
                wrapper->appendParagraph(texts.get(i));
            if (CErrorList* err = updateCompactSize())
                return ZEM_ERROR(err, fullName);
        }
    }
    return finishInitChilds();
}

CErrorList* CTextView::finishInitChilds()
{
    const int32_t items = getIntAttr("max-item-count", 0);
    // Spacing lies only between items, hence items - 1. Five rows of 20 with a spacing of 2 come
    // to 5 * 20 + 4 * 2 = 108, stored as 72 at a scale of 1.5. The font must be set by now, since
    // ascent and descent come from the wrapper.
    if (items > 0) {
        // The engine's metrics are scaled; "max-text-height" is compared with
        // and stored into unscaled heights, so it is kept unscaled too.
        const double height = items * (wrapper->ascent + wrapper->descent) + (items - 1) * wrapper->paragraphSpacing;
        if (CErrorList* err = setDoubleAttr("max-text-height", height / uiScale, true))
            return ZEM_ERROR(err, fullName);
    }
    // Comes after loading, when the paragraphs that the index refers to exist. The default -1
    // selects none.
    wrapper->selectParagraph(getIntAttr("selected-paragraph", -1));
    revealSelection();
    return nullptr;
}

// Opens a span of 1.0 on the interface clock during which updateCompactSize scrolls to the
// selected paragraph each time it runs. A single scroll at this point could work with sizes that
// the layout has not settled yet, so the area is also queued for another compact pass.
void CTextView::revealSelection()
{
    scrollToSelectionUntil = interfaceNow() + 1.0;
    if (area && area->getNetwork())
        area->getNetwork()->addCompactArea(area);
}

// Rebuilds all paragraphs from the current source, at start and again for each source update. It
// also sets "is-disabled" according to whether the source gave anything to show, and puts a
// placeholder text in an empty view.
CErrorList* CTextView::loadTextSource()
{
    isShowingNoItems = false;
    wrapper->clearParagraphs();
    if (textSource) {
        // Looked up on each load instead of once, so the view follows a parent item whose child
        // list has changed.
        dynListId = textSource->getChildListId(dynListParentId, dynListParentItem);
        textSource->fetchItems(dynListId, itemTexts, false);
        if (getBoolAttr("is-active-item-only", false)) {
            // A read-out of the list's choice (the current program, say):
            // the active item alone, nothing while there is none.
            const int32_t active = textSource->getActiveIndex(dynListId);
            // Without a valid active index the wrapper stays empty, which brings up the
            // placeholder below and disables the view.
            if (active >= 0 && active < itemTexts.getCount())
                wrapper->appendParagraph(cutAtSeparator(itemTexts.get(active)));
        } else {
            for (int i = 0; i < itemTexts.getCount(); ++i) {
                CString text = cutAtSeparator(itemTexts.get(i));
                // Only the displayed text is altered; itemTexts keeps the text as fetched.
                if (textSource->isItemUnavailable(dynListId, i))
                    text = CValueList::notAvailableText(text, false);
                wrapper->appendParagraph(text);
            }
            wrapper->setActiveParagraph(textSource->getActiveIndex(dynListId));
        }
    } else if (textSourceList) {
        itemTexts.clear();
        const CStringArray& values = textSourceList->getValues(false);
        for (int i = 0; i < values.getCount(); ++i)
            itemTexts.append(values.get(i));
        // An index of 0 or more shows that one value alone. Past the end an empty text is appended
        // rather than nothing, so the view does not fall back to the placeholder. The default -1
        // shows all values.
        const int32_t single = getIntAttr("text-source-single-value", -1);
        if (single >= 0)
            wrapper->appendParagraph(cutAtSeparator(single < itemTexts.getCount() ? itemTexts.get(single) : CString()));
        else
            for (int i = 0; i < itemTexts.getCount(); ++i)
                wrapper->appendParagraph(cutAtSeparator(itemTexts.get(i)));
    }
    wrapper->updateLayout();
    // Counted before the placeholder is appended; otherwise an empty source would look like one
    // with a single item and leave the view enabled.
    if (wrapper->getParagraphCount() > 0) {
        if (CErrorList* err = setIntAttr("is-disabled", 0, true))
            return ZEM_ERROR(err, fullName);
    } else {
        if (CErrorList* err = setIntAttr("is-disabled", 1, true))
            return ZEM_ERROR(err, fullName);
        wrapper->appendParagraph(getStringAttrCopy("no-items-title", "<no items>"));
        isShowingNoItems = true;
    }
    if (CErrorList* err = updateCompactSize())
        return ZEM_ERROR(err, fullName);
    // The paragraphs were replaced, so the rectangles of the hovered and selected rows have to be
    // computed again before the redraw.
    updateAreaSlots();
    CViewBasePlacement::invalidate();
    return nullptr;
}

CErrorList* CTextView::onTextSourceUpdate()
{
    if (CErrorList* err = loadTextSource())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Brings the selection into the range of the present paragraphs. With three of them, -1 becomes 0
// and 7 becomes 2; with none the result is -1.
CErrorList* CTextView::clampSelectedParagraph(bool raiseEvent)
{
    const int32_t old = wrapper->selectedParagraph;
    wrapper->updateLayout();
    const int32_t n = wrapper->getParagraphCount();
    const int32_t next = n == 0 ? -1 : old < 0 ? 0 : old < n ? old : n - 1;
    // An unchanged index still goes on when its paragraph is unavailable, so the event and the
    // selection run again for it.
    if (next == old && !wrapper->getParagraph(next).isUnavailable)
        return nullptr;
    // The event is sent before the selection is changed, and an error from it returns with the
    // selection as it was.
    if (raiseEvent)
        if (CErrorList* err = sendEvent("selected-paragraph-changed", false))
            return ZEM_ERROR(err, fullName);
    wrapper->selectParagraph(next);
    return nullptr;
}

CErrorList* CTextView::onTextChanged()
{
    if (CErrorList* err = sendEvent("text-changed", false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// ---- Geometry -------------------------------------------------------------------------

void CTextView::requestReport()
{
    if (area)
        area->requestReport();
}

// Publishes the size of the text in unscaled units as "compact-width" and "compact-height", then
// brings the scroll ratio and the caret in line with it. To be called after anything that changes
// the text or its font.
CErrorList* CTextView::updateCompactSize()
{
    if (!wrapper)
        return nullptr;
    double width = 0.0, height = 0.0;
    wrapper->getTextSize(&width, &height);
    // Wrapped text takes its width from the view, so publishing a width for it would feed the
    // layout its own result.
    if (!isTextWrapped) {
        // Editable text leaves room for the caret, which updateAreaSlots makes 2 wide, behind the
        // last character.
        if (!wrapper->isReadOnly)
            width += 2.0;
        if (CErrorList* err = setDoubleAttr("compact-width", width / uiScale, true))
            return ZEM_ERROR(err, fullName);
    }
    if (CErrorList* err = setDoubleAttr("compact-height", height / uiScale, true))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = updateScrollRatio())
        return ZEM_ERROR(err, fullName);
    wrapper->refreshCaret();
    // True only for a while after revealSelection; afterwards size changes leave the scroll
    // position to the user.
    if (scrollToSelectionUntil > interfaceTime)
        if (CErrorList* err = scrollToSelectedParagraph())
            return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CTextView::updateScrollRatio()
{
    // Until the layout has given the view a visible height there is no ratio to compute.
    if (!isScrollable || clipRect.height < 1.0)
        return nullptr;
    double width = 0.0, height = 0.0;
    wrapper->getTextSize(&width, &height);
    const double h = roundHalfAway(height);
    const double offset = getDoubleAttr("offset-y", 0.0);
    // The ratio is the visible share of the text: a clip height of 200 over a text of 800 gives
    // 0.25, and the offset may then be 0.75 at most. Text no higher than 1 counts as fully
    // visible.
    double r = h > 1.0 ? clipRect.height / h : 1.0;
    r = r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r);
    // A remainder below one percent is treated as fitting, which also takes the offset back to 0
    // in the next step.
    if (r > 0.99)
        r = 1.0;
    // Text that became shorter can leave the old offset beyond the end, so it is pulled back.
    if (offset > 1.0 - r)
        if (CErrorList* err = setDoubleAttr("offset-y", 1.0 - r, true))
            return ZEM_ERROR(err, fullName);
    if (CErrorList* err = setDoubleAttr("ratio-y", r, true))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = updateScrollers())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Sets "offset-y" so that the selected paragraph lies in the middle of the visible part, as far as
// the ends of the text allow.
CErrorList* CTextView::scrollToSelectedParagraph()
{
    const int32_t s = wrapper->selectedParagraph;
    if (s < 0 || totalRect.height < 1.0)
        return nullptr;
    wrapper->updateLayout();
    // The visible share of the text; a view that does not scroll counts as showing all of it.
    const double v = isScrollable && area ? double(area->getCellValue(cellRatioY)) : 1.0;
    double offset = 0.0;
    // A selection behind the last paragraph scrolls to the very end.
    if (s >= wrapper->getParagraphCount()) {
        offset = 1.0 - v;
    } else {
        const double top = wrapper->getParagraph(s).top;
        if (top <= 1.0)
            return nullptr;
        // Behind the last paragraph there is no next top. A value below 1 is taken as that case,
        // and the paragraph's own top is used instead.
        double bottom = wrapper->getParagraph(s + 1).top;
        if (bottom < 1.0)
            bottom = top;
        // Middle of the row less half the clip, as a share of the text height. A row from 400 to
        // 420 in a clip of 200 and a text of 1000 gives (820 - 200) * 0.5 / 1000 = 0.31, which is
        // then held between 0 and 1 - v, here 0.8.
        const double c = (top + bottom - clipRect.height) * 0.5 / wrapper->textHeight;
        offset = c < 0.0 ? 0.0 : (c < 1.0 - v ? c : 1.0 - v);
    }
    if (CErrorList* err = setDoubleAttr("offset-y", offset, true))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = updateScrollers())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Works out the offset after a wheel turn by moving whole rows, so that a paragraph starts at the
// top edge instead of being cut there.
double CTextView::wheelScrollOffset(double offset, double delta)
{
    const int32_t count = wrapper->getParagraphCount();
    const double height = totalRect.height;
    // With fewer than two paragraphs there are no rows to step by, so the offset moves by a tenth
    // for each unit of delta.
    if (count < 2 || height < 1.0)
        return offset - delta * 0.1;
    wrapper->updateLayout();
    const double first = wrapper->getParagraph(0).top;
    const double scrolled = offset * height;
    // The row at the top, whole or cut.
    int32_t row = 0;
    // The tolerance of 0.5 absorbs rounding in the stored offset, so a row scrolled exactly to the
    // top is recognised as the top row.
    while (row + 1 < count && wrapper->getParagraph(row + 1).top - first <= scrolled + 0.5)
        ++row;
    // A positive delta moves towards the start: from row 10 a delta of 1 leads to row 7 and -1 to
    // row 13, with the target kept inside the list.
    const int32_t rows = int32_t(std::lround(delta)) * kWheelRows;
    int32_t target = row - rows;
    target = target < 0 ? 0 : (target < count ? target : count - 1);
    return (wrapper->getParagraph(target).top - first) / height;
}

// Takes over new rectangles from the layout and hands them to the wrapper. A change that can alter
// the size of the text queues the area for another compact pass; the comparisons with the values
// last applied are what lets this exchange come to rest.
CErrorList* CTextView::handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip)
{
    if (CErrorList* err = CView::handleViewAreaUpdate(total, clip))
        return ZEM_ERROR(err, fullName);
    if (!wrapper || !area)
        return nullptr;
    CLayoutNetwork* network = area->getNetwork();
    wrapper->setBounds(area->getCellValue(cellInnerLeft), area->getCellValue(cellInnerTop),
                       area->getCellValue(cellInnerRight), area->getCellValue(cellInnerBottom));
    double width = 0.0, height = 0.0;
    wrapper->getTextSize(&width, &height);
    if (maxTextHeight > 1.0 && std::fabs(height - lastTextHeight) > kDoubleEpsilon) {
        lastTextHeight = height;
        const double u = height / uiScale;
        // A small overrun is shown in full instead of being cut: with a limit of 100, a text
        // height of 105 is below 108 and gives 105.3, while 110 gives 100.
        if (CErrorList* err = setDoubleAttr("height", u < maxTextHeight + 8.0 ? u + 0.3 : maxTextHeight, true))
            return ZEM_ERROR(err, fullName);
        if (network)
            network->addCompactArea(area);
    }
    // A new width can break wrapped lines elsewhere and so change the height.
    if (std::fabs(wrapper->boxWidth - total.width) > kDoubleEpsilon) {
        wrapper->setExtent(total.width);
        if (network)
            network->addCompactArea(area);
    }
    if (std::fabs(wrapper->boxHeight - total.height) > kDoubleEpsilon) {
        wrapper->setBoxHeight(total.height);
        if (network)
            network->addCompactArea(area);
    }
    // Row widths and tops depend on the extents just set, so the slots follow them.
    updateAreaSlots();
    // The edit box waits for this point because the view's rectangles are up to date here. The
    // flag is cleared first, so neither an error nor a nested update creates it twice.
    if (isEditBoxPending) {
        isEditBoxPending = false;
        if (CErrorList* err = createEditBox())
            return ZEM_ERROR(err, fullName);
    }
    // Inside a dialog of ours the keyboard would open under it, its keys out
    // of reach, and hold the thread's other editors.
    if (CCallOutLoop::isRunningHere())
        isVirtualKeyboardPending = false;
    // Cleared before the call for the same reason; a second "popup-toggle" must not follow from
    // the same request.
    if (isVirtualKeyboardPending) {
        isVirtualKeyboardPending = false;
        CString tag = getStringAttrCopy("virtual-keyboard-tag", CString());
        CEventParams params;
        params.param("popup-tag").setString(tag.isEmpty() ? CString("ui:virtual-keyboard") : tag);
        params.param("is-popup-toggle-always-create").setInt(1);
        params.param("window-alignment").setString("bottom-local-center");
        if (CErrorList* err = callMethodWithParams("popup-toggle", params))
            return ZEM_ERROR(err, fullName);
    }
    return nullptr;
}

void CTextView::updateAreaSlots()
{
    if (!wrapper)
        return;
    // Paragraph tops and the caret's line are read from the layout, so it has to be current first.
    wrapper->updateLayout();
    wrapper->keepCaretInBox();
    // After a reload the hovered index may lie beyond the paragraphs that are left.
    if (wrapper->hoverParagraph >= wrapper->getParagraphCount())
        wrapper->hoverParagraph = -1;
    const LayoutRect none = {0, 0, 0, 0};
    // A negative index means no row and gives an empty rectangle. getParagraph is called before
    // that test, so it has to accept -1.
    auto row = [&](int32_t p) {
        const CTextParagraph& para = wrapper->getParagraph(p);
        return p < 0 ? none : LayoutRect{0, para.top, totalRect.width, para.height};
    };
    const int32_t hover = wrapper->hoverParagraph;
    const int32_t selected = wrapper->selectedParagraph;
    LayoutRect caret = none;
    // The caret gets a rectangle only when a line is found at its position; its height is that of
    // the line.
    if (wrapper->isCaretShown)
        if (CTextLine* line = wrapper->findLineAt(wrapper->caret.lineY, false))
            caret = LayoutRect{wrapper->caret.x, line->top, 2.0, line->height};
    // A row that is both hovered and selected gets only the selected fill.
    setAreaSlotRect(hoverSlot, hover != selected ? row(hover) : none);
    setAreaSlotRect(selectedSlot, row(selected));
    for (int i = 0; i < 3; ++i)
        setAreaSlotRect(selectionSlot[i], wrapper->selectionRects[i]);
    setAreaSlotRect(caretSlot, caret);
    // Set once a caret or a selection has had a visible rectangle, and not reset here. Until then
    // paint leaves out the highlighting.
    if (!hasShownSelection) {
        bool shown = !isEmptyRect(caret);
        for (const LayoutRect& r : wrapper->selectionRects)
            shown = shown || !isEmptyRect(r);
        hasShownSelection = shown;
    }
}

// ---- Painting ---------------------------------------------------------------------------

const CColor* CTextView::slotColor(int32_t index)
{
    return drawData->getColor(index);
}

// Draws the part of the text that falls into the current sector: first the row fills, then the
// glyphs line by line, then the highlights.
void CTextView::paint()
{
    if (!wrapper || !drawData)
        return;
    // A row colour equal to the palette's fallback is treated as no colour, and its row is not
    // filled.
    const CColor* fallback = drawData->palette ? drawData->palette->getFallback() : nullptr;
    const CColor* selectRow = slotColor(1);
    if (wrapper->selectedParagraph != -1 && selectRow && selectRow != fallback &&
        !CViewBasePlacement::isDisabledRecursive())
        fillAreaSlot(selectedSlot, selectRow, 255);
    const CColor* hoverRow = slotColor(0);
    if (hoverRow && hoverRow != fallback)
        fillAreaSlot(hoverSlot, hoverRow, 255);

    wrapper->updateLayout();
    // left and right share the coordinates of totalRect, while top and bottom are made relative to
    // the text so that they can be compared with the tops of lines.
    const double left = sectorOriginX + sectorClip.x;
    const double right = left + sectorClip.width;
    const double top = sectorOriginY + sectorClip.y - totalRect.y;
    const double bottom = sectorOriginY + sectorClip.y + sectorClip.height - totalRect.y;
    // The floor is the last line starting at or above the sector's top, which can still reach into
    // it. When there is none, all lines start lower and drawing begins with the first.
    auto it = wrapper->lineMap.findFloor(top);
    if (!it)
        it = wrapper->lineMap.begin();
    for (; it && it.key() < bottom; ++it) {
        const CTextLine* line = it.value();
        // The paragraph being edited is left out here.
        if (line->paragraph == editParagraph)
            continue;
        const CTextParagraph& para = wrapper->getParagraph(line->paragraph);
        const double opacity = para.isUnavailable ? kUnavailableOpacity : 1.0;
        const bool isSelected = line->paragraph == wrapper->selectedParagraph;
        double x = totalRect.x + line->x;
        const double y0 = totalRect.y + line->top;
        for (int g = 0; g < line->glyphs.getCount(); ++g) {
            const CTextGlyph& glyph = line->glyphs[g];
            // A glyph that ends before the sector is not drawn but still advances x below, or the
            // rest of the line would shift.
            if (x + glyph.width >= left && glyph.image) {
                const int32_t gx = roundToInt(x);
                const int32_t gy = roundToInt(y0 + line->baselineShift + glyph.baseline);
                for (int l = 0; l < glyph.image->layers.getCount(); ++l) {
                    const CImageLayer* layer = glyph.image->layers[l];
                    const CColor* color = nullptr;
                    // Characters of the selected paragraph take colour 2. Otherwise -1 means no
                    // named colour, and glyph.color 0 to 2 selects "text-color", "text-color1" or
                    // "text-color2". A named colour comes from the paragraph's list, extended by
                    // the layer's slot unless that is 0: "Red" with slot 2 is looked up as
                    // "Red[2]".
                    if (isSelected && glyph.isChar) {
                        color = slotColor(2);
                    } else if (glyph.colorName == -1) {
                        color = slotColor(3 + glyph.color);
                    } else if (drawData->palette) {
                        CString name = glyph.colorName < para.colorNames.getCount()
                                           ? para.colorNames.get(glyph.colorName)
                                           : CString();
                        if (layer->colorSlot != 0) {
                            name.appendChar('[');
                            name.append(CString::fromInt(layer->colorSlot));
                            name.appendChar(']');
                        }
                        color = drawData->palette->findColor(name, 0.0);
                    }
                    drawLayer(layer, gx, gy, textAreaSlot, color, opacity, true);
                }
            }
            x += glyph.width;
            // In justified lines the spare width is spread over the blanks.
            if (glyph.isBlank)
                x += line->justifyGap;
            if (x > right)
                break;
        }
        // An item with a child list of its own gets the arrow, at the right edge and centred in
        // the line's height.
        if (textSource && dynListArrowImage && textSource->getChildListId(dynListId, line->paragraph) != -1) {
            const CImageLayer* arrow = dynListArrowImage;
            const int32_t ax = roundToInt(totalRect.x + totalRect.width - arrow->width);
            const int32_t ay = roundToInt(y0 + line->baselineShift + (line->height - arrow->height) * 0.5);
            drawLayer(arrow, ax, ay, textAreaSlot, slotColor(0), 1.0, true);
        }
    }
    // The selection and the caret are laid over the glyphs.
    if (hasShownSelection) {
        for (int32_t slot : selectionSlot)
            highlightAreaSlot(slot);
        highlightAreaSlot(caretSlot);
    }
}

}  // namespace zem
