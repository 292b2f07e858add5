/*
 * Handles the mouse, key, focus and window-blocking events of a view. Most mouse events run the
 * commands the view holds under the event's name, and entering or leaving also switches the
 * "hover" state; key, focus and wheel events succeed here without effect. Blocking works through
 * the root view, which holds the veil and the count of blocks, while its "window" attribute leads
 * to the window object that is told about each change.
 */
#include "UI/View/CViewBaseCtlEvents.h"

#include "Core/CEventParams.h"

namespace zem {

namespace {

// A view without a root stands in as its own. A root that is not a CViewBaseCtlEvents gives null,
// which is why callers test the result.
CViewBaseCtlEvents* rootOf(CViewBaseCtlEvents* view)
{
    CViewBasePlacement* root = view->getRootView();
    return root ? dynamic_cast<CViewBaseCtlEvents*>(root) : view;
}

}  // namespace

CErrorList* CViewBaseCtlEvents::init()
{
    if (CErrorList* err = CViewBaseState::init())
        return ZEM_ERROR(err, fullName);
    // The flags are copies, read once the base init has succeeded; a missing attribute counts as
    // false.
    isClickThrough = getBoolAttr("is-click-through", false);
    isFocusable = getBoolAttr("is-focusable", false);
    isIntercepting = getBoolAttr("is-intercepting", false);
    isInterceptingAllowChilds = getBoolAttr("is-intercepting-allow-childs", false);
    return nullptr;
}

void CViewBaseCtlEvents::registerScheme(CClassInfo* info)
{
    using T = CViewBaseCtlEvents;
    CViewBaseState::registerScheme(info);
    info->addAttrHandler("is-click-through", attrHandler<T, &T::attrIsClickThrough>);
    info->addMethodHandler("block-window", methodHandler<T, &T::onBlockWindow>);
    info->addMethodHandlerNoParams("blur", methodHandlerNoParams<T, &T::onBlur>);
    info->addMethodHandler("focus", methodHandler<T, &T::onFocus>);
    info->addMethodHandler("key-press", methodHandler<T, &T::onKeyPress>);
    info->addMethodHandler("key-release", methodHandler<T, &T::onKeyRelease>);
    info->addMethodHandlerNoParams("mouse-cancel", methodHandlerNoParams<T, &T::onMouseCancel>);
    info->addMethodHandlerNoParams("mouse-cancel-r", methodHandlerNoParams<T, &T::onMouseCancelR>);
    info->addMethodHandlerNoParams("mouse-enter", methodHandlerNoParams<T, &T::onMouseEnter>);
    info->addMethodHandlerNoParams("mouse-exit", methodHandlerNoParams<T, &T::onMouseExit>);
    info->addMethodHandlerNoParams("mouse-top-exit", methodHandlerNoParams<T, &T::onMouseTopExit>);
    info->addMethodHandler("mouse-move", methodHandler<T, &T::onMouseMove>);
    info->addMethodHandler("mouse-press", methodHandler<T, &T::onMousePress>);
    info->addMethodHandler("mouse-press-r", methodHandler<T, &T::onMousePressR>);
    info->addMethodHandler("mouse-release", methodHandler<T, &T::onMouseRelease>);
    info->addMethodHandler("mouse-release-r", methodHandler<T, &T::onMouseReleaseR>);
    info->addMethodHandler("mouse-wheel", methodHandler<T, &T::onMouseWheel>);
    info->addMethodHandlerNoParams("unblock-window", methodHandlerNoParams<T, &T::onUnblockWindow>);
}

// Adds the view's full name to a failure, so the handlers below can return the result as it is.
CErrorList* CViewBaseCtlEvents::runEventCommands(const char* event, CEventParams* params)
{
    if (CErrorList* err = runCommands(event, params))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Refreshes the copy made in init; registerScheme ties this handler to the attribute.
CErrorList* CViewBaseCtlEvents::attrIsClickThrough()
{
    isClickThrough = getBoolAttr("is-click-through", false);
    return nullptr;
}

CErrorList* CViewBaseCtlEvents::onBlur()
{
    return nullptr;
}

CErrorList* CViewBaseCtlEvents::onFocus(CEventParams*)
{
    return nullptr;
}

CErrorList* CViewBaseCtlEvents::onKeyPress(CEventParams*)
{
    return nullptr;
}

CErrorList* CViewBaseCtlEvents::onKeyRelease(CEventParams*)
{
    return nullptr;
}

CErrorList* CViewBaseCtlEvents::onMouseCancel()
{
    return runEventCommands("mouse-cancel", nullptr);
}

CErrorList* CViewBaseCtlEvents::onMouseCancelR()
{
    return runEventCommands("mouse-cancel-r", nullptr);
}

// The commands run before "hover" is set, and if they fail the state is left as it was.
CErrorList* CViewBaseCtlEvents::onMouseEnter()
{
    if (CErrorList* err = runEventCommands("mouse-enter", nullptr))
        return err;
    if (CErrorList* err = setStates("hover", false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Mirrors onMouseEnter: failing commands return early, so "hover" is not removed.
CErrorList* CViewBaseCtlEvents::onMouseExit()
{
    if (CErrorList* err = runEventCommands("mouse-exit", nullptr))
        return err;
    if (CErrorList* err = unsetStates("hover", false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CViewBaseCtlEvents::onMouseTopExit()
{
    return nullptr;
}

CErrorList* CViewBaseCtlEvents::onMouseMove(CEventParams* params)
{
    return runEventCommands("mouse-move", params);
}

CErrorList* CViewBaseCtlEvents::onMousePress(CEventParams* params)
{
    return runEventCommands("mouse-press", params);
}

CErrorList* CViewBaseCtlEvents::onMousePressR(CEventParams* params)
{
    return runEventCommands("mouse-press-r", params);
}

CErrorList* CViewBaseCtlEvents::onMouseRelease(CEventParams* params)
{
    return runEventCommands("mouse-release", params);
}

CErrorList* CViewBaseCtlEvents::onMouseReleaseR(CEventParams* params)
{
    return runEventCommands("mouse-release-r", params);
}

CErrorList* CViewBaseCtlEvents::onMouseWheel(CEventParams*)
{
    return nullptr;
}

// Looks the window up anew on each call. The name comes from the root view but is resolved from
// this view; an empty name gives null.
CObject* CViewBaseCtlEvents::findViewWindow()
{
    CViewBaseCtlEvents* root = rootOf(this);
    if (!root)
        return nullptr;
    const CString& name = root->getStringAttr("window");
    return name.isEmpty() ? nullptr : findObject(name);
}

// A view without a window has no focus to give up, so that case counts as success.
CErrorList* CViewBaseCtlEvents::dropFocus()
{
    CObject* window = findViewWindow();
    if (!window)
        return nullptr;
    if (CErrorList* err = window->callMethod("focus-lost"))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Veils the root view first, which needs no window, and then informs the window if there is one.
// "mouse-exit" goes out before "block-window", and the latter is sent only when the blocking
// view's window can be found.
CErrorList* CViewBaseCtlEvents::onBlockWindow(CEventParams* params)
{
    CViewBaseCtlEvents* root = rootOf(this);
    if (!root)
        return nullptr;
    // A second modal window over the same root view keeps the one veil and
    // counts; the veil goes with the last unblock.
    if (!root->findChild("window-blocker")) {
        CObject* blocker = nullptr;
        if (CErrorList* err = root->createChild(blocker, "ui:window-blocker", "window-blocker", true, nullptr, nullptr))
            return ZEM_ERROR(err, fullName);
        // Reached only once the veil exists, so a failed creation is not counted. Two blocks take
        // the count from 0 to 2; the first unblock leaves 1 and the veil, the second reaches 0 and
        // releases it.
        root->blockCount = 0;
    }
    ++root->blockCount;
    CObject* window = findViewWindow();
    if (!window)
        return nullptr;
    if (CErrorList* err = window->callMethod("mouse-exit"))
        return ZEM_ERROR(err, fullName);
    // Null parameters are allowed and read as an empty path; the veil and the count then stand,
    // but no blocking window is named.
    const CString blockedByPath = params ? params->getString("blocked-by") : CString();
    CObject* blockingRoot = blockedByPath.isEmpty() ? nullptr : findObject(blockedByPath);
    if (!blockingRoot)
        return nullptr;
    const CString& blockingName = blockingRoot->getStringAttr("window");
    CObject* blockingWindow = blockingName.isEmpty() ? nullptr : findObject(blockingName);
    if (!blockingWindow)
        return nullptr;
    CEventParams out;
    // The incoming "blocked-by" is the path of a view whose "window" attribute is read; the
    // outgoing one is the full name of that window.
    out.param("blocked-by").setString(blockingWindow->getFullName());
    if (CErrorList* err = window->callMethodWithParams("block-window", out))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Takes back one block on the root view, then passes the unblock to the window. The window gets
// this call for each unblock, even while other blocks keep the veil in place.
CErrorList* CViewBaseCtlEvents::onUnblockWindow()
{
    CViewBaseCtlEvents* root = rootOf(this);
    if (root) {
        // The test keeps an unblock without a matching block from driving the count below 0, which
        // would make the next blocks miscount.
        if (root->blockCount > 0)
            --root->blockCount;
        // At 0 the veil may already be gone, so the lookup result is tested before the release.
        if (root->blockCount == 0)
            if (CObject* blocker = root->findObject(".window-blocker"))
                blocker->releaseBridged();
    }
    CObject* window = findViewWindow();
    if (!window)
        return nullptr;
    if (CErrorList* err = window->callMethod("unblock-window"))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

}  // namespace zem
