/*
 * Builds a row of buttons and keeps one of them active, taking the titles from an optional list
 * object or, without one, a plain count from an attribute. Setup reads the separator, finds and
 * listens to the list, builds the row and then applies the configured index; a later
 * "values-changed" from the list builds the row again. Each button carries its index in a
 * parameter child, and its commands send that index back to this object by event name, where a
 * release becomes a selection. The active index outlives a rebuild as long as the key part of the
 * entry at that index stays the same.
 */
#include "UI/Controls/CSelector.h"

#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "Core/CStringArray.h"
#include "UI/Params/CValueList.h"

namespace zem {

namespace {

constexpr const char* kCommandTemplate = "ui:view-command";
constexpr const char* kParamsTemplate = "ui:run-event-params";

// Turns a member function into the plain function the class info stores, one instance per method.
// The cast is unchecked, so register these only for CSelector or classes derived from it. An error
// gets the object's full name added on its way up.
template <CErrorList* (CSelector::*Method)()>
CErrorList* selectorHandler(CObject* object)
{
    CErrorList* err = (static_cast<CSelector*>(object)->*Method)();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

template <CErrorList* (CSelector::*Method)(CEventParams*)>
CErrorList* selectorParamsHandler(CObject* object, CEventParams* params)
{
    CErrorList* err = (static_cast<CSelector*>(object)->*Method)(params);
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

// The commands every button gets, in this order: name, event, method.
struct ButtonCommand {
    const char* name;
    const char* onEvent;
    const char* runEvent;
};
// Each event name in the last column needs a handler of the same name in registerScheme, since the
// commands find their method by that string alone.
constexpr ButtonCommand kCommands[] = {
    {"cmd-release", "mouse-release", "button-released"},     {"cmd-cancel", "mouse-cancel-r", "button-cancelled-r"},
    {"cmd-press-r", "mouse-press-r", "button-pressed-r"},    {"cmd-release-r", "mouse-release-r", "button-released-r"},
    {"cmd-enter", "mouse-enter", "button-enter"},           {"cmd-exit", "mouse-exit", "button-exit"},
};

}  // namespace

void CSelector::registerScheme(CClassInfo* info)
{
    CView::registerScheme(info);
    info->addAttrHandler("active-button", selectorHandler<&CSelector::attrActiveButton>);
    info->addMethodHandler("button-released", selectorParamsHandler<&CSelector::onButtonReleased>);
    info->addMethodHandler("button-enter", selectorParamsHandler<&CSelector::onButtonEnter>);
    info->addMethodHandler("button-exit", selectorParamsHandler<&CSelector::onButtonExit>);
    info->addMethodHandler("button-cancelled-r", selectorParamsHandler<&CSelector::onButtonCancelledR>);
    info->addMethodHandler("button-pressed-r", selectorParamsHandler<&CSelector::onButtonPressedR>);
    info->addMethodHandler("button-released-r", selectorParamsHandler<&CSelector::onButtonReleasedR>);
    info->addMethodHandlerNoParams("rebuild-buttons", selectorHandler<&CSelector::onRebuildButtons>);
}

// Gives the part before the last separator. With separator "#", "A#B#7" gives "A#B"; an entry
// without the separator is its own title.
CString CSelector::titleOf(const CString& entry, const CString& separator)
{
    if (separator.isEmpty())
        return entry;
    const int at = entry.reverseFindString(separator);
    return at < 0 ? entry : entry.mid(0, at);
}

// Gives the part after the last separator, so "A#B#7" with "#" gives "7". An entry without the
// separator serves whole as its key, so any change of its text then counts as a changed key.
CString CSelector::keyOf(const CString& entry, const CString& separator)
{
    if (separator.isEmpty())
        return entry;
    const int at = entry.reverseFindString(separator);
    return at < 0 ? entry : entry.mid(at + separator.getLength());
}

// ---- Building the row ------------------------------------------------------------

CErrorList* CSelector::initSelector()
{
    if (CErrorList* err = CView::initChilds())
        return ZEM_ERROR(err, fullName);
    // Must be read before rebuildButtons, which splits the entries with it.
    separator = getStringAttrCopy("separator-char", emptyString);
    if (CErrorList* err = findObjectByAttr(titleList, "button-title-list", false))
        return ZEM_ERROR(err, fullName);
    // The list is optional; without it the row is built from "button-count" alone.
    if (titleList)
        listenObject(titleList->getFullName(), "values-changed", "rebuild-buttons");
    if (CErrorList* err = rebuildButtons())
        return ZEM_ERROR(err, fullName);
    // Comes after the rebuild because the index can only be applied to buttons that exist.
    if (CErrorList* err = attrActiveButton())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CSelector::rebuildButtons()
{
    // Taken before the old buttons are released, because the entry is stored only on the button.
    // The loop doubles as a range check: an active index outside the row leaves the title empty,
    // which skips the key comparison at the end.
    CString rememberedTitle;
    for (int32_t i = 0; i < buttons.getCount(); ++i)
        if (i == activeButton)
            rememberedTitle = buttons[i]->getStringAttrCopy("real-title", emptyString);
    for (CObject* button : buttons)
        button->releaseBridged();
    // Drops the released pointers before anything below can fail and return early.
    buttons.setCount(0);

    int count = getIntAttr("button-count", 0);
    CStringArray titles;
    if (titleList) {
        const CStringArray& values = titleList->getValues(false);
        for (int32_t i = 0; i < values.getCount(); ++i)
            titles.append(values.get(i));
        // A list overrides "button-count", even when it is empty and the row ends up with no
        // buttons.
        count = titles.getCount();
    }

    // One map serves the whole row: the shared attributes are set once here, while "is-active",
    // "real-title" and "title" are overwritten for each button.
    CAttrMap creation;
    const CString innerBorder = getStringAttrCopy("button-inner-border", emptyString);
    if (!innerBorder.isEmpty())
        creation.findOrInsert("inner-border").setString(innerBorder);
    creation.findOrInsert("is-right-click-allowed").setInt(getBoolAttr("is-right-click-allowed", false) ? 1 : 0);
    creation.findOrInsert("placement").setCString("left");
    creation.findOrInsert("width").setString(getStringAttrCopy("button-width", emptyString));
    const CString height = getStringAttrCopy("button-height", emptyString);
    if (!height.isEmpty())
        creation.findOrInsert("height").setString(height);
    const CString color = getStringAttrCopy("button-color", emptyString);
    if (!color.isEmpty())
        creation.findOrInsert("color").setString(color);
    const CString tag = getStringAttrCopy("button-tag", emptyString);

    // Buttons enter the array only when made whole, so a failed rebuild
    // leaves no entry that refers to nothing.
    for (int j = 0; j < count; ++j) {
        creation.findOrInsert("is-active").setInt(j == activeButton ? 1 : 0);
        // "real-title" keeps the whole entry for later key comparisons, while "title" gets only
        // the part before the separator. Without a list there are no titles, so both become "?".
        if (j < titles.getCount()) {
            creation.findOrInsert("real-title").setString(titles.get(j));
            creation.findOrInsert("title").setString(titleOf(titles.get(j), separator));
        } else {
            creation.findOrInsert("real-title").setCString("?");
            creation.findOrInsert("title").setCString("?");
        }
        CObject* button = nullptr;
        // A failed creation may still have set the pointer, so it is released here. Buttons
        // finished earlier stay in the array, and the next rebuild releases them.
        if (CErrorList* err = createChild(button, tag, "button", true, &creation, nullptr)) {
            if (button)
                button->releaseBridged();
            return ZEM_ERROR(err, fullName);
        }
        // This index is what onButtonReleased reads back. It is fixed at creation, so it must
        // equal the button's position in the array.
        CAttrMap indexAttrs;
        indexAttrs.findOrInsert("index").setInt(j);
        CObject* params = nullptr;
        if (CErrorList* err = button->createChild(params, kParamsTemplate, "run-event-params", true, &indexAttrs,
                                                  nullptr)) {
            button->releaseBridged();
            return ZEM_ERROR(err, fullName);
        }
        for (const ButtonCommand& c : kCommands) {
            CAttrMap commandAttrs;
            commandAttrs.findOrInsert("on-event").setCString(c.onEvent);
            commandAttrs.findOrInsert("run-event").setCString(c.runEvent);
            commandAttrs.findOrInsert("run-event-target").setString(fullName);
            // The commands refer to the parameter child by full name, so it has to be created
            // before them.
            commandAttrs.findOrInsert("run-event-params").setString(params->getFullName());
            CObject* command = nullptr;
            if (CErrorList* err = button->createChild(command, kCommandTemplate, c.name, true, &commandAttrs, nullptr)) {
                button->releaseBridged();
                return ZEM_ERROR(err, fullName);
            }
        }
        buttons.append(button);
    }

    if (CErrorList* err = updateLayout())
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = applyActiveButton())
        return ZEM_ERROR(err, fullName);

    // Compares keys at the same index, not across the row. With "#" and index 1 active on
    // "High#b", a new "Top#b" there keeps the selection, while "Low#a" there, or a row of one
    // button, selects button 0.
    if (activeButton >= 0 && !rememberedTitle.isEmpty()) {
        // A shorter row has no button at the old index: its entry is gone,
        // which counts as a changed key.
        const bool present = activeButton < buttons.getCount();
        const CString now = present ? buttons[activeButton]->getStringAttrCopy("real-title", emptyString) : CString();
        if (!present || keyOf(now, separator) != keyOf(rememberedTitle, separator)) {
            // Cleared first because setActiveIndex ignores an index equal to the current one, so
            // going to 0 from an active 0 would otherwise look like no change.
            activeButton = kUnset;
            if (CErrorList* err = selectButton(0, true))
                return ZEM_ERROR(err, fullName);
        }
    }
    return nullptr;
}

// Stores the index and updates "is-active" on the whole row. With three buttons, index 1 gives 0,
// 1, 0; an index outside the row, such as 5, turns all of them off and leaves the active index at
// -1.
CErrorList* CSelector::setActiveIndex(int index)
{
    if (index == activeButton)
        return nullptr;
    activeButton = -1;
    for (int32_t i = 0; i < buttons.getCount(); ++i) {
        if (i == index)
            activeButton = i;
        if (CErrorList* err = buttons[i]->setIntAttr("is-active", i == index ? 1 : 0, true))
            return ZEM_ERROR(err, fullName);
    }
    return nullptr;
}

// ---- Handlers ----------------------------------------------------------------------

CErrorList* CSelector::applyActiveButton()
{
    if (CErrorList* err = selectButton(activeButton, false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Runs at setup and as the handler of the "active-button" attribute; a missing attribute selects
// button 0. It passes false, as applyActiveButton does, whereas a button release passes true.
CErrorList* CSelector::attrActiveButton()
{
    if (CErrorList* err = selectButton(getIntAttr("active-button", 0), false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CSelector::onButtonReleased(CEventParams* params)
{
    // Missing parameters or a missing "index" become -1, which matches no button.
    const int index = params ? params->getInt("index", -1) : -1;
    if (CErrorList* err = selectButton(index, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// This handler and the four after it accept their events and leave the selection alone; only a
// "button-released" event selects.
CErrorList* CSelector::onButtonEnter(CEventParams*)
{
    return nullptr;
}

CErrorList* CSelector::onButtonExit(CEventParams*)
{
    return nullptr;
}

CErrorList* CSelector::onButtonCancelledR(CEventParams*)
{
    return nullptr;
}

CErrorList* CSelector::onButtonPressedR(CEventParams*)
{
    return nullptr;
}

CErrorList* CSelector::onButtonReleasedR(CEventParams*)
{
    return nullptr;
}

// Reached by the list's "values-changed", so it can run at any time after setup and replaces all
// button objects; don't keep pointers to them across it.
CErrorList* CSelector::onRebuildButtons()
{
    if (CErrorList* err = rebuildButtons())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

}  // namespace zem
