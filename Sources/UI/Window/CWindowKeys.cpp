// CWindow's keys and focus: maps key codes, routes keys to the focused view
// or the window's default buttons, and follows activation, popups and
// blocking. User-interface thread only.

#include "UI/Window/CWindow.h"

#include "Core/CCallOut.h"
#include "Core/CEventParams.h"
#include "UI/CFileDialog.h"
#include "UI/View/CWindowView.h"
#include "UI/Window/CKeyboardHook.h"
#include "UI/Window/CWindowSharedData.h"
#include "UI/Window/WindowEventHelpers.h"

namespace zem {

namespace {

constexpr int kKeyEscape = 0x7F01;
constexpr int kKeyInsert = 0x7F02;
constexpr int kKeyEnter = 0x7F06;
constexpr int kKeySelectAll = 0x7F14;
constexpr int kKeyCut = 0x7F15;
constexpr int kKeyCopy = 0x7F16;
constexpr int kKeyPaste = 0x7F17;
constexpr int kKeyUndo = 0x7F18;
constexpr int kKeyRedo = 0x7F19;

}  // namespace

int CWindow::mapKeyCode(int keycode, bool isCtrl, bool isShift)
{
    int code = keycode;
    if (isCtrl) {
        const int letter = code >= 'a' && code <= 'z' ? code - 0x20 : code;
        switch (letter) {
        case 'A': code = kKeySelectAll; break;
        case 'C': code = kKeyCopy; break;
        case 'V': code = kKeyPaste; break;
        case 'X': code = kKeyCut; break;
        case 'Y': code = kKeyRedo; break;
        case 'Z': code = kKeyUndo; break;
        default: code = keycode == kKeyInsert ? kKeyCopy : 0; break;
        }
    }
    if (isShift) {
        if (code == kKeyInsert)
            code = kKeyPaste;
        else if (code == kKeyUndo)
            code = kKeyRedo;
    }
    return code == 0x7F0F || code == 0x7F10 ? 0 : code;
}

CErrorList* CWindow::routeKey(CEventParams* params, bool isPress)
{
    const bool alt = params->getBool("is-alt", false);
    const bool ctrl = params->getBool("is-ctrl", false);
    const bool shift = params->getBool("is-shift", false);
    const int code = mapKeyCode(params->getInt("keycode", 0), ctrl, shift);
    if (code == 0)
        return nullptr;
    CWindowView* focus = sharedData->getKeyFocusView();
    if (!focus || focus->isDisabledRecursive())
        return nullptr;
    CEventParams out;
    setFlag(out, "is-alt", alt);
    setFlag(out, "is-ctrl", ctrl);
    setFlag(out, "is-shift", shift);
    out.param("keycode").setInt(code);
    return objectOf(focus)->callMethodWithParams(isPress ? "key-press" : "key-release", out);
}

CErrorList* CWindow::onKeyPress(CEventParams* params)
{
    sharedData->getHIDInfo().setModifiersFromEventParams(*params);
    if (isInputBlocked()) {
        // The keys stay where the user clicked last, often a window under a
        // modal one: Escape still closes that one. A file dialog is closed
        // only by its own keys: its requester stays open under it.
        if (isUnderFileDialog())
            return nullptr;
        const int code = mapKeyCode(params->getInt("keycode", 0), params->getBool("is-ctrl", false),
                                    params->getBool("is-shift", false));
        CErrorList* err = code == kKeyEscape ? answerEscapeOfWindows() : nullptr;
        return err ? ZEM_ERROR(err, getFullName()) : nullptr;
    }
    // A focused view takes every key first: an edit's Escape cancels the
    // edit, not the popup around it.
    CWindowView* focus = sharedData->getKeyFocusView();
    CErrorList* err = focus && !focus->isDisabledRecursive()
                          ? routeKey(params, true)
                          : answerPopupKey(mapKeyCode(params->getInt("keycode", 0),
                                                      params->getBool("is-ctrl", false),
                                                      params->getBool("is-shift", false)));
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CWindow::answerPopupKey(int code)
{
    CWindow* popup = sharedData->getPopupWindow();
    if (!popup || !popup->rootObject)
        return code == kKeyEscape ? answerEscapeOfWindows() : nullptr;
    if (code == kKeyEscape)
        return onPopupClose();
    if (code != kKeyEnter)
        return nullptr;
    return clickRootButton(popup->rootObject, "default-button");
}

CErrorList* CWindow::answerEscapeOfWindows()
{
    // The newest window in front of the others that closes by Escape.
    for (int i = sharedData->getWindowCount() - 1; i >= 0; --i) {
        CWindow* window = sharedData->getWindow(i);
        if (window && window->rootObject && window->rootObject->findAttribute("cancel-button"))
            return clickRootButton(window->rootObject, "cancel-button");
    }
    return nullptr;
}

CErrorList* CWindow::clickRootButton(CObject* root, const char* attr)
{
    const CString name = root->findAttribute(attr) ? root->getStringAttrCopy(attr, CString()) : CString();
    if (name.isEmpty())
        return nullptr;
    CString path(".");
    path.append(name);
    CObject* target = root->findObject(path);
    CWindowView* button = target ? dynamic_cast<CWindowView*>(target) : nullptr;
    if (!button || button->isDisabledRecursive())
        return nullptr;
    // A click in its middle: the button's own press and release commands.
    CEventParams at;
    at.param("x").setDouble(button->getTotalRect().width / 2);
    at.param("y").setDouble(button->getTotalRect().height / 2);
    if (CErrorList* err = target->callMethodWithParams("mouse-press", at))
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = target->callMethodWithParams("mouse-release", at))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onKeyRelease(CEventParams* params)
{
    sharedData->getHIDInfo().setModifiersFromEventParams(*params);
    if (isInputBlocked())
        return nullptr;
    if (CErrorList* err = routeKey(params, false))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onChangeKeyFocus(CEventParams* params)
{
    const CString path = params->getString("key-focus-view");
    CObject* target = path.isEmpty() ? nullptr : findObject(path);
    CWindowView* view = target ? dynamic_cast<CWindowView*>(target) : nullptr;
    const bool isTab = params->getBool("is-tab", false);
    if (CErrorList* err = sharedData->setKeyFocus(this, view, isTab))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onFocusLost()
{
    // A helper window never holds the key focus (presses in it leave the
    // focus where it is), so its own loss of the system focus keeps it too.
    if (!isHelperWindow && interfaceNow() > keyFocusHoldUntil)
        if (CErrorList* err = sharedData->setKeyFocus(nullptr, nullptr, false))
            return ZEM_ERROR(err, getFullName());
    if (sharedData->getPopupRootView())
        return nullptr;
    if (CKeyboardHook::get().isActive())
        return nullptr;
    if (CErrorList* err = callMethod("mouse-button-reset"))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onActivateWindow()
{
    CWindowView* popupRoot = sharedData->getPopupRootView();
    CWindow* popup = sharedData->getPopupWindow();
    if (popupRoot && popup && rootObject && rootObject->isSameOrInside(objectOf(popupRoot)->getFullName()))
        if (CErrorList* err = popup->setIntAttr("popup-deactivated", 0, true))
            return ZEM_ERROR(ZEM_ERROR(err, popup->getFullName()), getFullName());
    return nullptr;
}

CErrorList* CWindow::onDeactivateWindow()
{
    // Inside a loop of ours the popup that started it stays for its result
    // (see WM_ACTIVATEAPP in CWindowProc).
    if (sharedData->getPopupWindow() == this && !CCallOutLoop::isRunningHere())
        if (CErrorList* err = setIntAttr("popup-deactivated", 1, true))
            return ZEM_ERROR(ZEM_ERROR(err, getFullName()), getFullName());
    return nullptr;
}

CErrorList* CWindow::onDeactivateTimer()
{
    if (!getBoolAttr("popup-deactivated", false))
        return nullptr;
    if (CErrorList* err = callMethod("close-window"))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onPopupChanged(CEventParams* params)
{
    const CString openerPath = params->getString("opener");
    const CString popupPath = params->getString("popup");
    CObject* opener = openerPath.isEmpty() ? nullptr : findObject(openerPath);
    CObject* popupObject = popupPath.isEmpty() ? nullptr : findObject(popupPath);
    CWindow* popup = nullptr;
    if (popupObject) {
        const CString& windowName = popupObject->getStringAttr("window");
        CObject* window = windowName.isEmpty() ? nullptr : findObject(windowName);
        popup = window ? dynamic_cast<CWindow*>(window) : nullptr;
    }
    sharedData->setPopup(opener, popup);
    return nullptr;
}

CErrorList* CWindow::onPopupClose()
{
    if (CWindow* popup = sharedData->getPopupWindow())
        if (CErrorList* err = popup->callMethod("close-window"))
            return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onBlockWindow(CEventParams* params)
{
    ++blockCount;
    isBlocked = true;
    // A confirmation over the preset manager blocks the manager; the main
    // window under both must not take its clicks either.
    const CString blockedBy = params ? params->getString("blocked-by") : CString();
    CObject* modal = blockedBy.isEmpty() ? nullptr : findObject(blockedBy);
    if (sharedData && modal)
        sharedData->addModalWindow(dynamic_cast<CWindow*>(modal));
    return nullptr;
}

bool CWindow::isInputBlocked()
{
    return isBlocked || (sharedData && sharedData->isShutOutByModal(this)) || isUnderFileDialog();
}

bool CWindow::isUnderFileDialog()
{
    return CFileDialog::get().isDialogOpenFor(getNotifyServerId());
}

CErrorList* CWindow::onUnblockWindow()
{
    if (blockCount > 0)
        --blockCount;
    isBlocked = blockCount > 0;
    return nullptr;
}

}  // namespace zem
