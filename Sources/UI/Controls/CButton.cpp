/*
 * Implements a push button that can also act as a switch, as one choice among several, as the face
 * of an item list or as a picture. Mouse events go through press and release, which run the
 * event's commands and then change the "pushed" state. The active state lives in isActive,
 * mirrored by the "is-active" attribute and optionally tied to an activity parameter: setActive
 * writes towards the parameter, updateUIParam brings its changes back. Item list and title feed
 * updateValueFlags, whose flags also help decide in attrIsDisabled whether the button is disabled.
 */
#include "UI/Controls/CButton.h"

#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "Core/CMath.h"
#include "Core/CSharedAttribute.h"
#include "Core/CStringArray.h"
#include "UI/Controls/CPicture.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CDynList.h"
#include "UI/Params/CDynListValueList.h"
#include "UI/View/SaveFailure.h"

#include <algorithm>
#include <cmath>

namespace zem {

namespace {

// Makes a plain function out of a member function, which is the form the class info stores, and
// adds the object's full name to an error on its way out. The cast is unchecked, so these handlers
// may be registered only for CButton and types derived from it.
template <CErrorList* (CButton::*Method)()>
CErrorList* buttonHandler(CObject* object)
{
    CErrorList* err = (static_cast<CButton*>(object)->*Method)();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

template <CErrorList* (CButton::*Method)(CEventParams*)>
CErrorList* buttonParamsHandler(CObject* object, CEventParams* params)
{
    CErrorList* err = (static_cast<CButton*>(object)->*Method)(params);
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

}  // namespace

void CButton::registerScheme(CClassInfo* info)
{
    CView::registerScheme(info);
    info->addAttrHandler("image-set-index", buttonHandler<&CButton::attrImageSetIndex>);
    info->addAttrHandler("is-active", buttonHandler<&CButton::attrIsActive>);
    info->addAttrHandler("is-temp-pushed", buttonHandler<&CButton::attrIsTempPushed>);
    info->addAttrHandler("is-item-list-empty", buttonHandler<&CButton::attrIsItemListEmpty>);
    info->addAttrHandler("selected-item", buttonHandler<&CButton::attrSelectedItem>);
    info->addAttrHandler("title", buttonHandler<&CButton::attrTitle>);
    info->addMethodHandler("popup-toggle-check-press", buttonParamsHandler<&CButton::onPopupToggleCheckPress>);
    info->addMethodHandlerNoParams("popup-toggle-check-release", buttonHandler<&CButton::onPopupToggleCheckRelease>);
    info->addMethodHandlerNoParams("item-list-updated", buttonHandler<&CButton::onItemListUpdated>);
    info->addMethodHandlerNoParams("shared-attr-toggle", buttonHandler<&CButton::onSharedAttrToggle>);
}

// ---- Life ---------------------------------------------------------------------

CErrorList* CButton::init()
{
    if (CErrorList* err = CFrame::init())
        return ZEM_ERROR(err, fullName);
    isPicture = getBoolAttr("is-picture", false);
    if (isPicture) {
        picAlignH = CPicture::alignmentOf(getStringAttrCopy("pic-alignment-h", emptyString), "right");
        picAlignV = CPicture::alignmentOf(getStringAttrCopy("pic-alignment-v", emptyString), "bottom");
    }
    isInverse = getBoolAttr("is-inverse", false);
    isRightClickAllowed = getBoolAttr("is-right-click-allowed", false);
    isUndoDisabled = getBoolAttr("is-undo-disabled", false);
    // Optional: most buttons are plain switches and do not carry it.
    const CAttrValue* choice = findAttribute("activity-value");
    // A value of 0 or more makes the button one choice of the activity parameter; -1 makes it a
    // plain on/off switch. Lower numbers are raised to -1, so -5 also means a switch.
    activityValue = choice ? std::max(-1, choice->getInt(-1)) : -1;
    CDynListObject* list = nullptr;
    // Names "item-list-updated", the method registered above, which leads back to
    // updateValueFlags.
    CErrorList* bindError = bindDynamicList(*this, list, "item-list", "item-list-updated", false);
    itemList = list;
    if (bindError)
        return ZEM_ERROR(bindError, fullName);
    if (CErrorList* err = findObjectByAttr(sharedAttribute, "shared-attribute", false))
        return ZEM_ERROR(err, fullName);
    // Runs last because it counts the items of the list bound above.
    if (CErrorList* err = updateValueFlags())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// ---- Item list -------------------------------------------------------------------

int32_t CButton::getItemCount()
{
    // -1 stands for "no list" and differs from 0, an empty list. Callers that only compare with an
    // upper limit must test itemList as well.
    if (!itemList)
        return -1;
    CStringArray items;
    itemList->getItems(0, items);
    return items.getCount();
}

CErrorList* CButton::updateValueFlags()
{
    const int32_t count = getItemCount();
    // A list with 0 or 1 items offers nothing to choose, so few is true; with 2 items it is false.
    // Without a list the count is -1 and few stays false, so ordinary buttons are not treated as
    // empty.
    const bool few = count >= 0 && count <= 1;
    const CString title = getStringAttrCopy("title", emptyString);
    const bool undefined = title == "---" || title == "?";
    if (CErrorList* err = setIntAttr("is-value-undefined", (few || undefined) ? 1 : 0, true))
        return ZEM_ERROR(err, fullName);
    // This attribute has its own handler, attrIsItemListEmpty, which works out the disabled state
    // again.
    if (CErrorList* err = setIntAttr("is-item-list-empty", few ? 1 : 0, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CButton::onItemListUpdated()
{
    return updateValueFlags();
}

CErrorList* CButton::attrSelectedItem()
{
    return updateValueFlags();
}

CErrorList* CButton::attrTitle()
{
    return updateValueFlags();
}

CErrorList* CButton::onPopupToggleCheckPress(CEventParams* params)
{
    // Lists of up to two items get no popup; onPopupToggleCheckRelease steps through them instead.
    // The test of itemList keeps a button without a list, whose count is -1, on the popup path.
    if (itemList && getItemCount() <= 2)
        return nullptr;
    // The call below needs a real parameter set, so a null params becomes an empty one.
    CEventParams passed;
    if (params)
        passed = *params;
    if (CErrorList* err = callMethodWithParams("popup-toggle", passed))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CButton::onPopupToggleCheckRelease()
{
    if (!itemList)
        return nullptr;
    const int32_t count = getItemCount();
    // The counterpart of the limit in onPopupToggleCheckPress: both must use the same number, or a
    // list would get both a popup and a step, or neither.
    if (count > 2)
        return nullptr;
    const int32_t selected = getIntAttr("selected-item", 0);
    // Steps to the next item and wraps to 0. With two items, selected 0 gives 1, and selected 1
    // gives 0 because 2 is not below the count.
    const int32_t next = selected + 1 < count ? selected + 1 : 0;
    CEventParams params;
    // Reports the new index through "popup-result", the method name a popup's choice would use, so
    // the selection is not written here.
    params.param("index").setInt(next);
    if (CErrorList* err = callMethodWithParams("popup-result", params))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CButton::onPopupToggle(CEventParams* params)
{
    if (CErrorList* err = CView::onPopupToggle(params))
        return ZEM_ERROR(err, fullName);
    // A toggle that closed the popup leaves the rest to "popup-closed".
    if (getPopupPath().isEmpty() || !findObject(getPopupPath()))
        return nullptr;
    if (CErrorList* err = setIntAttr("is-active", 1, true))
        return ZEM_ERROR(err, fullName);
    // Ends the press while the popup is open. When the popup was opened by a command run from
    // press, that method sees the cleared flag and does not set "pushed" again.
    isPressed = false;
    if (CErrorList* err = unsetStates("pushed", false))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = onPushedChanged(false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CButton::onPopupClosed(CEventParams* params)
{
    if (CErrorList* err = CView::onPopupClosed(params))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = setIntAttr("is-active", 0, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// ---- Shared attribute --------------------------------------------------------------

CErrorList* CButton::onSharedAttrToggle()
{
    if (!sharedAttribute)
        return nullptr;
    // The shared object names, in its "attribute", which of its own attributes holds the value.
    // The opposite of that value is saved as the text "true" or "false".
    const CString name = sharedAttribute->getStringAttrCopy("attribute", emptyString);
    const bool value = sharedAttribute->getBoolAttr(name, false);
    // A failed save is passed to tellSaveFailure and not returned, so the caller sees success
    // either way.
    if (CErrorList* err = sharedAttribute->saveValue(CString(value ? "false" : "true")))
        tellSaveFailure(this, ZEM_ERROR(err, fullName));
    return nullptr;
}

// ---- Mouse -----------------------------------------------------------------------

CErrorList* CButton::press(const char* event, CEventParams* params)
{
    // Must be set before the commands run: onPopupToggle may clear it during the call, and setting
    // it afterwards would undo that.
    isPressed = true;
    if (CErrorList* err = runEventCommands(event, params))
        return ZEM_ERROR(err, fullName);
    // A command may have opened a popup, which clears the press.
    if (!isPressed)
        return nullptr;
    if (CErrorList* err = setStates("pushed", false))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = onPushedChanged(true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CButton::release(const char* event, CEventParams* params)
{
    // Cleared before the commands run, so a command that causes onMouseEnter or onMouseExit finds
    // the button no longer held. The "pushed" state is removed even if the press had already
    // ended, which lets the cancel handlers share this path.
    isPressed = false;
    if (CErrorList* err = runEventCommands(event, params))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = unsetStates("pushed", false))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = onPushedChanged(false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CButton::onMousePress(CEventParams* params)
{
    return press("mouse-press", nullptr);
}

CErrorList* CButton::onMousePressR(CEventParams* params)
{
    // Without "is-right-click-allowed" the right button runs no commands and changes no state;
    // release and cancel make the same test.
    return isRightClickAllowed ? press("mouse-press-r", nullptr) : nullptr;
}

CErrorList* CButton::onMouseRelease(CEventParams* params)
{
    return release("mouse-release", nullptr);
}

CErrorList* CButton::onMouseReleaseR(CEventParams* params)
{
    return isRightClickAllowed ? release("mouse-release-r", nullptr) : nullptr;
}

CErrorList* CButton::onMouseCancel()
{
    return release("mouse-cancel", nullptr);
}

CErrorList* CButton::onMouseCancelR()
{
    return isRightClickAllowed ? release("mouse-cancel-r", nullptr) : nullptr;
}

CErrorList* CButton::onMouseEnter()
{
    if (isDisabledRecursive())
        return nullptr;
    // The button is still held after the pointer left and came back, so the "pushed" look that
    // onMouseExit took away is restored.
    if (isPressed) {
        if (CErrorList* err = setStates("hover pushed", false))
            return ZEM_ERROR(err, fullName);
        if (CErrorList* err = onPushedChanged(true))
            return ZEM_ERROR(err, fullName);
    } else if (CErrorList* err = setStates("hover", false)) {
        return ZEM_ERROR(err, fullName);
    }
    if (CErrorList* err = runEventCommands("mouse-enter", nullptr))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CButton::onMouseExit()
{
    if (isDisabledRecursive())
        return nullptr;
    // Only the look is dropped here. isPressed stays true until release, cancel or a popup clears
    // it, so that returning with the button held shows it pushed again.
    if (isPressed) {
        if (CErrorList* err = unsetStates("hover pushed", false))
            return ZEM_ERROR(err, fullName);
        if (CErrorList* err = onPushedChanged(false))
            return ZEM_ERROR(err, fullName);
    } else if (CErrorList* err = unsetStates("hover", false)) {
        return ZEM_ERROR(err, fullName);
    }
    if (CErrorList* err = runEventCommands("mouse-exit", nullptr))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Called after the "pushed" state was set or unset, and does nothing here. The same value can come
// twice in a row: press, exit and release give true, false, false.
CErrorList* CButton::onPushedChanged(bool)
{
    return nullptr;
}

// ---- Active, disabled and temporary push ---------------------------------------------

CErrorList* CButton::attrIsActive()
{
    if (CErrorList* err = setActive(getBoolAttr("is-active", false), true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// With write true the change is passed on to the activity parameter; with write false it came from
// there and only the button's own state follows.
CErrorList* CButton::setActive(bool active, bool write)
{
    if (active == isActive)
        return nullptr;
    // The refusal leaves isActive true and puts the attribute back to 1. It applies only with
    // write true, so a change of the parameter itself can still switch the choice off.
    if (activityParam && write && activityValue >= 0 && !active) {
        // A choice is left only by choosing another one.
        if (CErrorList* err = setIntAttr("is-active", 1, false))
            return ZEM_ERROR(err, fullName);
        return nullptr;
    }
    // Set before the parameter is written: should that write lead back into updateUIParam, the
    // states already agree and it stops there.
    isActive = active;
    if (activityParam && write) {
        // A choice writes its own number, for example 3 for an "activity-value" of 3; a switch
        // writes 1.0 or 0.0.
        const double value = activityValue >= 0 ? double(activityValue) : active ? 1.0 : 0.0;
        if (!isUndoDisabled)
            activityParam->beginChange();
        activityParam->setValue(0, value, 0.0, 0.0, 0.0);
        if (!isUndoDisabled)
            activityParam->endChange();
    }
    // "is-inverse" flips only the look: an active inverse button loses the "active" state, while
    // isActive and the parameter's value are not inverted.
    CErrorList* err = active != isInverse ? setStates("active", false) : unsetStates("active", false);
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

CErrorList* CButton::attrIsDisabled()
{
    bool disabled = false;
    // Any one of three reasons disables the button: an inactive activity parameter, "is-disabled",
    // or an item list with fewer than two items. The state is worked out afresh from all three, so
    // when one reason ends the others still hold.
    if (activityParam && !activityParam->updateActive())
        disabled = true;
    else if (getBoolAttr("is-disabled", false))
        disabled = true;
    else
        disabled = getBoolAttr("is-item-list-empty", false);
    if (CErrorList* err = setDisabled(disabled))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CButton::attrIsItemListEmpty()
{
    return attrIsDisabled();
}

CErrorList* CButton::attrIsTempPushed()
{
    const bool pushed = getBoolAttr("is-temp-pushed", false);
    // Kept apart from isPressed, so a temporary push neither starts nor ends a mouse press.
    if (pushed == isTempPushed)
        return nullptr;
    isTempPushed = pushed;
    CErrorList* err = pushed ? setStates("temp-pushed", false) : unsetStates("temp-pushed", false);
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

// ---- Activity parameter ----------------------------------------------------------------

void CButton::uiParamAdded(CUIParam* param)
{
    // Only the parameter with this name drives the active state; others added to the button are
    // ignored here and in updateUIParam.
    if (param && param->getStringAttrCopy("name", emptyString) == CString("ui-param-activity"))
        activityParam = param;
}

void CButton::uiParamActivated(CUIParam* param)
{
    // This callback returns nothing, so an error can only be logged.
    logError(attrIsDisabled());
}

void CButton::uiParamDeactivated(CUIParam* param)
{
    logError(attrIsDisabled());
}

CErrorList* CButton::updateUIParam(CUIParam* param, int, int)
{
    if (!param || param != activityParam)
        return nullptr;
    const double value = roundHalfAway(param->getValue(0).values[0]);
    // The value is rounded first, so the comparison with a whole number is exact. For an
    // activityValue of 2, a parameter at 1.6 rounds to 2 and makes the button active; for a
    // switch, 0.4 rounds to 0 and leaves it off.
    const bool active = activityValue >= 0 ? value == double(activityValue) : value != 0.0;
    if (active == isActive)
        return nullptr;
    // Shown, not written back: the change came from the parameter.
    if (CErrorList* err = setIntAttr("is-active", active ? 1 : 0, false))
        return ZEM_ERROR(err, fullName);
    // Passing write as false avoids setting the parameter again and skips the rule that a choice
    // cannot be switched off. That is how the old choice goes out when another one is taken.
    if (CErrorList* err = setActive(active, false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// ---- Drawing ------------------------------------------------------------------------

CErrorList* CButton::attrImageSetIndex()
{
    pictureIndex = getIntAttr("image-set-index", 0);
    if (isPicture)
        invalidate();
    return nullptr;
}

void CButton::paint()
{
    // A picture button draws its image in place of everything CFrame would paint, at the position
    // handleViewAreaUpdate worked out.
    if (isPicture)
        drawImage(pictureIndex, true, picturePos.x, picturePos.y, totalSlotIndex, 1.0, false, false);
    else
        CFrame::paint();
}

bool CButton::isDrawable()
{
    // A picture makes the button drawable even where the frame alone would have nothing to show.
    return isPicture || CFrame::isDrawable();
}

CErrorList* CButton::handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip)
{
    // The base takes over the new area first; the alignment below is given no rectangle and relies
    // on what the object already holds.
    if (CErrorList* err = CFrame::handleViewAreaUpdate(total, clip))
        return ZEM_ERROR(err, fullName);
    if (isPicture)
        getAlignedImageCoords(pictureIndex, true, picAlignH, picAlignV, totalSlotIndex, picturePos.x, picturePos.y);
    return nullptr;
}

CErrorList* CButton::updateCompactSize()
{
    if (!isPicture)
        return nullptr;
    double width = 0.0, height = 0.0;
    getImageSize(pictureIndex, true, width, height);
    // The image size is converted with unscaleUI before it is stored. Buttons without a picture
    // keep their compact size attributes untouched.
    if (CErrorList* err = setDoubleAttr("compact-width", unscaleUI(width), true))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = setDoubleAttr("compact-height", unscaleUI(height), true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

}  // namespace zem
