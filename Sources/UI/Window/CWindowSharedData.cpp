/*
 * Stores each shared window or view as a full-name string and turns it back into an object with
 * findObject and a class cast when it is asked for. Setters write the name, and an empty name
 * stands for none. Windows must be registered before the hit test can find them. Hover, status and
 * key-focus changes do more than record a name: they compare the old objects with the new, call
 * methods or set attributes on them, and return the first error wrapped with this object's full
 * name.
 */
#include "UI/Window/CWindowSharedData.h"

#include "Core/CEventParams.h"
#include "Core/CMath.h"
#include "UI/View/CSectorMap.h"
#include "UI/View/CWindowView.h"
#include "UI/Window/CKeyboardHook.h"
#include "UI/Window/CWindow.h"

#include <windows.h>

namespace zem {

CWindowSharedData::~CWindowSharedData()
{
    clearNames(windowNames);
    clearNames(hoverChain);
    clearNames(modalWindowNames);
}

void CWindowSharedData::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addAttrHandler("is-show-hints", attrHandler<CWindowSharedData, &CWindowSharedData::attrIsShowHints>);
}

CErrorList* CWindowSharedData::attrIsShowHints()
{
    isShowHints = getBoolAttr("is-show-hints", false);
    return nullptr;
}

// The arrays hold plain pointers to strings made with new, so a list owns its entries and must
// free them here or one by one. Setting the count to zero leaves the list ready for use again.
void CWindowSharedData::clearNames(CArray<CString*, 8>& names)
{
    for (CString* name : names)
        delete name;
    names.setCount(0);
}

CString CWindowSharedData::fullNameOf(CObject* object)
{
    return object ? object->getFullName() : CString();
}

CString CWindowSharedData::fullNameOf(CWindowView* view)
{
    return fullNameOf(dynamic_cast<CObject*>(view));
}

// Gives null for an empty name without a lookup, for a name that no longer leads to an object, and
// for one that now leads to something other than a window.
CWindow* CWindowSharedData::resolveWindow(const CString& name)
{
    return name.isEmpty() ? nullptr : dynamic_cast<CWindow*>(findObject(name));
}

CWindowView* CWindowSharedData::resolveView(const CString& name)
{
    return name.isEmpty() ? nullptr : dynamic_cast<CWindowView*>(findObject(name));
}

// ---- Windows ----------------------------------------------------------------

void CWindowSharedData::registerWindow(CWindow* window)
{
    windowNames.append(new CString(window->getFullName()));
}

void CWindowSharedData::unregisterWindow(CWindow* window)
{
    for (int i = 0; i < windowNames.getCount(); ++i) {
        if (*windowNames[i] == window->getFullName()) {
            delete windowNames[i];
            windowNames.removeAt(i);
            break;
        }
    }
    // The name is resolved rather than compared, so the window must still be reachable under its
    // full name while it unregisters; otherwise it is not taken for the main window and the loop
    // is not told to quit.
    if (resolveWindow(mainWindowName) != window)
        return;
    mainWindowName.clear();
    // Only a stand-alone interface owns its thread's message loop; a
    // plug-in's editor runs in the host's loop whatever its parent.
    if (!window->getIsChildOfHost() && !window->getIsPluginVst())
        PostQuitMessage(0);
}

void CWindowSharedData::setMainWindow(CWindow* window)
{
    mainWindowName = fullNameOf(window);
}

CWindow* CWindowSharedData::getMainWindow()
{
    return resolveWindow(mainWindowName);
}

CWindow* CWindowSharedData::getWindow(int index)
{
    return index >= 0 && index < windowNames.getCount() ? resolveWindow(*windowNames[index]) : nullptr;
}

CWindow* CWindowSharedData::findWindowByUniqueName(const CString& text)
{
    for (CString* name : windowNames) {
        CWindow* window = resolveWindow(*name);
        if (window && window->getUniqueName() == text)
            return window;
    }
    return nullptr;
}

// ---- Hover ------------------------------------------------------------------

CWindowView* CWindowSharedData::getHoverView()
{
    return hoverChain.getCount() ? resolveView(*hoverChain[0]) : nullptr;
}

// Works by the difference between two ancestor chains, innermost view first. Going from button A
// to button B in the same panel, the old chain A, panel, root loses panel and root as they are met
// in the new one. A is left to get "mouse-exit", B gets "mouse-enter", and panel and root get
// "mouse-top-exit" because another view is hovered above them.
CErrorList* CWindowSharedData::setHoverView(CWindowView* view)
{
    if (isDeliveringHover) {
        isHoverPending = true;
        // Only the name is kept, since the view may be gone by the time the change is replayed; it
        // then resolves to null and is replayed as no view.
        pendingHoverName = fullNameOf(view);
        return nullptr;
    }
    if (hoverChain.getCount() ? resolveView(*hoverChain[0]) == view : view == nullptr)
        return nullptr;
    isDeliveringHover = true;

    CArray<CString*, 8> chain;
    CArray<CObject*, 8> entered;
    for (CWindowView* c = view; c; c = c->getParentView()) {
        CString* name = new CString(fullNameOf(c));
        chain.append(name);
        bool stays = false;
        for (int i = 0; i < hoverChain.getCount(); ++i) {
            // A name found in both chains is taken out of the old one, so what remains there after
            // the walk is what the pointer left.
            if (*hoverChain[i] == *name) {
                delete hoverChain[i];
                hoverChain.removeAt(i);
                stays = true;
                break;
            }
        }
        if (!stays && !c->isDisabledRecursive())
            entered.append(dynamic_cast<CObject*>(c));
    }

    CArray<CObject*, 8> exited;
    for (CString* name : hoverChain) {
        CObject* object = findObject(*name);
        if (!object)
            continue;
        bool wasEntered = false;
        for (int i = 0; i < entered.getCount(); ++i) {
            if (entered[i] == object) {
                entered.removeAt(i);
                wasEntered = true;
                break;
            }
        }
        if (!wasEntered)
            exited.append(object);
    }
    // The old strings are freed and the new ones change owner: hoverChain has them now, and chain
    // must not free them. This happens before the handlers run, so getHoverView already gives the
    // new view inside them.
    clearNames(hoverChain);
    for (CString* name : chain)
        hoverChain.append(name);

    // Names are copied first: a handler may end the objects or change the
    // chain's successor.
    CErrorList* err = nullptr;
    for (CObject* object : exited)
        if ((err = object->callMethod("mouse-exit")))
            break;
    if (!err)
        for (CObject* object : entered)
            if ((err = object->callMethod("mouse-enter")))
                break;
    if (!err) {
        CArray<CString*, 8> above;
        for (int i = 1; i < hoverChain.getCount(); ++i)
            above.append(new CString(*hoverChain[i]));
        for (CString* name : above) {
            if (!err)
                if (CObject* object = findObject(*name))
                    err = object->callMethod("mouse-top-exit");
        }
        clearNames(above);
    }
    isDeliveringHover = false;
    if (err) {
        isHoverPending = false;
        return ZEM_ERROR(err, getFullName());
    }
    if (isHoverPending) {
        // Cleared before the call, since the replay may itself be interrupted and set it again.
        isHoverPending = false;
        if (CErrorList* nested = setHoverView(resolveView(pendingHoverName)))
            return ZEM_ERROR(nested, getFullName());
    }
    return nullptr;
}

// ---- Status hint ------------------------------------------------------------

CErrorList* CWindowSharedData::setStatusView(CWindowView* view)
{
    if (!isShowHints)
        return nullptr;
    if (resolveView(statusViewName) == view)
        return nullptr;
    statusViewName = fullNameOf(view);
    // The old target has to be found before statusTargetName is overwritten below, or its title
    // could not be cleared.
    CObject* old = statusTargetName.isEmpty() ? nullptr : findObject(statusTargetName);

    CObject* target = nullptr;
    CString hint;
    if (view) {
        CObject* root = dynamic_cast<CObject*>(view->getRootView());
        if (root) {
            CString path(".");
            path.append(root->getStringAttr("window-status-path"));
            target = root->findObject(path);
        }
        statusTargetName = fullNameOf(target);
        for (CWindowView* c = view; c; c = c->getParentView())
            if (!c->getHint().isEmpty()) {
                hint = c->getHint();
                break;
            }
    } else {
        // With no view the target stays the remembered one and the hint stays empty, so the title
        // is blanked and statusTargetName is kept as it is.
        target = statusTargetName.isEmpty() ? nullptr : findObject(statusTargetName);
    }
    if (old && old != target)
        if (CErrorList* err = old->setAttribute("title", CString(), true))
            return ZEM_ERROR(err, getFullName());
    if (target)
        if (CErrorList* err = target->setAttribute("title", hint, true))
            return ZEM_ERROR(err, getFullName());
    return nullptr;
}

// ---- Key focus --------------------------------------------------------------

CWindowView* CWindowSharedData::getKeyFocusView()
{
    return resolveView(keyFocusViewName);
}

CErrorList* CWindowSharedData::setKeyFocus(CWindow* window, CWindowView* view, bool isTab)
{
    if (isChangingKeyFocus)
        return nullptr;
    isChangingKeyFocus = true;
    CWindow* oldWindow = resolveWindow(keyFocusWindowName);
    CWindowView* oldView = resolveView(keyFocusViewName);
    CErrorList* err = nullptr;
    if (view != oldView) {
        // Taken before any handler runs, because "blur" could end the window this pointer refers
        // to.
        const CString windowName = fullNameOf(window);
        bool registered = false;
        for (CString* name : windowNames)
            registered = registered || *name == keyFocusWindowName;
        if (oldView && oldWindow && registered) {
            if (!oldView->isDisabledRecursive())
                err = dynamic_cast<CObject*>(oldView)->callMethod("blur");
            if (!err)
                CKeyboardHook::get().release(oldWindow->getHandle());
        }
        if (!err) {
            // Reached only if "blur" did not fail; a failed one leaves the old focus on record. A
            // view that is null, not focusable or disabled leaves no view in focus, though the
            // window name is still updated.
            keyFocusViewName.clear();
            if (view && window && view->isFocusable() && !view->isDisabledRecursive()) {
                keyFocusViewName = fullNameOf(view);
                CKeyboardHook::get().attach(window->getHandle());
                CEventParams params;
                params.param("is-tab").setInt(isTab ? 1 : 0);
                err = dynamic_cast<CObject*>(view)->callMethodWithParams("focus", params);
            }
            if (!err)
                keyFocusWindowName = windowName;
        }
    }
    isChangingKeyFocus = false;
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

// ---- Hit test ---------------------------------------------------------------

CWindowView* CWindowSharedData::findViewAtScreenPoint(double x, double y, bool forHint)
{
    const POINT point{roundToInt(x), roundToInt(y)};
    HWND native = WindowFromPoint(point);
    if (!native)
        return nullptr;
    for (CString* name : windowNames) {
        CWindow* window = resolveWindow(*name);
        // The native window must be one of the registered ones exactly: another program's window
        // lying on top, or a native child window with a handle of its own, gives no view.
        if (!window || window->getHandle() != native)
            continue;
        // The position is subtracted below, so it is brought up to date first; a failure is logged
        // and the test goes on with the position on hand. For a window at 100, 50 the screen point
        // 130, 70 becomes 30, 20.
        logError(window->updateActualPosition());
        CSectorMap* map = window->getSectorMap();
        return map ? map->getViewAt(x - window->getActualX(), y - window->getActualY(), forHint) : nullptr;
    }
    return nullptr;
}

// ---- Records ----------------------------------------------------------------

void CWindowSharedData::setLastClickedWindow(CWindow* window)
{
    lastClickedWindowName = fullNameOf(window);
}

CWindow* CWindowSharedData::getLastClickedWindow()
{
    return resolveWindow(lastClickedWindowName);
}

void CWindowSharedData::setPopup(CObject* opener, CWindow* popup)
{
    popupOpenerName = fullNameOf(opener);
    popupWindowName = fullNameOf(popup);
}

void CWindowSharedData::setPressedView(CWindowView* view)
{
    pressedViewName = fullNameOf(view);
}

CWindowView* CWindowSharedData::getPressedView()
{
    return resolveView(pressedViewName);
}

void CWindowSharedData::setInterceptingView(CWindowView* view)
{
    interceptingViewName = fullNameOf(view);
}

CWindowView* CWindowSharedData::getInterceptingView()
{
    return resolveView(interceptingViewName);
}

CWindow* CWindowSharedData::findWindowOfView(CWindowView* view)
{
    CObject* root = view && view->getRootView() ? dynamic_cast<CObject*>(view->getRootView()) : nullptr;
    return root ? resolveWindow(root->getStringAttr("window")) : nullptr;
}

void CWindowSharedData::addModalWindow(CWindow* window)
{
    if (!window)
        return;
    for (CString* name : modalWindowNames)
        if (*name == window->getFullName())
            return;
    modalWindowNames.append(new CString(window->getFullName()));
}

// One live modal window is enough to shut a window out, unless the window is that modal itself or
// its root object lies inside the modal's. A null window is shut out by any live one. The loop
// does not stop at the first hit, so that dead entries further on are dropped too.
bool CWindowSharedData::isShutOutByModal(CWindow* window)
{
    CObject* root = window ? window->getRootObject() : nullptr;
    bool isShutOut = false;
    for (int i = 0; i < modalWindowNames.getCount();) {
        CWindow* modal = resolveWindow(*modalWindowNames[i]);
        if (!modal || !modal->getIsCreated() || !modal->getRootObject()) {
            delete modalWindowNames[i];
            modalWindowNames.removeAt(i);
            continue;
        }
        if (modal != window && !(root && root->isSameOrInside(modal->getRootObject()->getFullName())))
            isShutOut = true;
        ++i;
    }
    return isShutOut;
}

CWindow* CWindowSharedData::getPopupWindow()
{
    return resolveWindow(popupWindowName);
}

CWindowView* CWindowSharedData::getPopupRootView()
{
    CWindow* popup = getPopupWindow();
    return popup ? popup->getRootView() : nullptr;
}

CObject* CWindowSharedData::getPopupOpener()
{
    return popupOpenerName.isEmpty() ? nullptr : findObject(popupOpenerName);
}

}  // namespace zem
