/*
 * Runs the native window behind a root view: it is created once the content is ready, rendered by
 * a timer that sleeps while there is nothing to do, and closed or detached at the end. init finds
 * the root view, the sector map and the shared data, initChilds finds the timers, and
 * "content-ready" then creates, renders and places the window. Queued sector or layout work and
 * new "render" listeners wake the timer; a pass that leaves no work puts it to sleep. Two counters
 * shared between the windows tell interfaceNow when it has to read the clock itself.
 */
#include "UI/Window/CWindow.h"

#include "Audio/Link/CLinkWake.h"
#include "Core/CApplicationData.h"
#include "Core/CCallOut.h"
#include "Core/CEventParams.h"
#include "Core/CGlobalSettings.h"
#include "Core/CMath.h"
#include "Core/CSystem.h"
#include "Core/CTimer.h"
#include "Core/WideText.h"
#include "UI/CWindowClasses.h"
#include "UI/View/CSectorMap.h"
#include "UI/View/CWindowView.h"
#include "UI/View/SaveFailure.h"
#include "UI/Window/CKeyboardHook.h"
#include "UI/Window/CWindowSharedData.h"

#include <cmath>

namespace zem {

double interfaceTime = 0.0;
bool ignoreNextMouseMove = false;

namespace {

// Windows whose render timer runs now: while any does, its passes keep the
// interface time current. Windows with a native window: while there are some
// and none is awake, the interface time stands still.
int32_t awakeRenderTimers = 0;
int32_t createdWindows = 0;

uint64_t systemTicks()
{
    return GetTickCount64();
}

#if defined(__i386__)
// GetMonitorInfoA recognises the record by its cbSize: two rectangles of 16 bytes and two fields
// of 4 make 40.
static_assert(sizeof(MONITORINFO) == 40, "the monitor record of GetMonitorInfoA");
#endif

}  // namespace

// A replacement has to count in milliseconds, as interfaceNow divides by 1000.
uint64_t (*interfaceTickSource)() = systemTicks;

// The time in seconds: a tick of 2500 gives 2.5. The clock is read here just when windows exist
// and all their render timers sleep; otherwise the stored time is returned unchanged.
double interfaceNow()
{
    if (awakeRenderTimers == 0 && createdWindows > 0)
        interfaceTime = double(interfaceTickSource()) / 1000.0;
    return interfaceTime;
}

// These names are how events reach the object: the timers' "tick" events are routed to
// "auto-click-timer", "deactivate-timer" and "render-timer", and a deferred close posts
// "close-window". A name changed here has to change at those calls too.
void CWindow::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addAttrHandler("x", attrHandler<CWindow, &CWindow::attrXY>);
    info->addAttrHandler("y", attrHandler<CWindow, &CWindow::attrXY>);
    info->addMethodHandlerNoParams("close-app", methodHandlerNoParams<CWindow, &CWindow::onCloseApp>);
    info->addMethodHandlerNoParams("close-window", methodHandlerNoParams<CWindow, &CWindow::onCloseWindow>);
    info->addMethodHandlerNoParams("constrain-window", methodHandlerNoParams<CWindow, &CWindow::onConstrainWindow>);
    info->addMethodHandlerNoParams("content-ready", methodHandlerNoParams<CWindow, &CWindow::onContentReady>);
    info->addMethodHandler("paint", methodHandler<CWindow, &CWindow::onPaint>);
    info->addMethodHandler("mouse-button", methodHandler<CWindow, &CWindow::onMouseButton>);
    info->addMethodHandler("mouse-move", methodHandler<CWindow, &CWindow::onMouseMove>);
    info->addMethodHandler("mouse-wheel", methodHandler<CWindow, &CWindow::onMouseWheel>);
    info->addMethodHandlerNoParams("mouse-exit", methodHandlerNoParams<CWindow, &CWindow::onMouseExit>);
    info->addMethodHandlerNoParams("mouse-button-reset",
                                   methodHandlerNoParams<CWindow, &CWindow::onMouseButtonReset>);
    info->addMethodHandlerNoParams("auto-click-timer", methodHandlerNoParams<CWindow, &CWindow::onAutoClickTimer>);
    info->addMethodHandlerNoParams("reset-auto-click", methodHandlerNoParams<CWindow, &CWindow::onResetAutoClick>);
    info->addMethodHandler("key-press", methodHandler<CWindow, &CWindow::onKeyPress>);
    info->addMethodHandler("key-release", methodHandler<CWindow, &CWindow::onKeyRelease>);
    info->addMethodHandler("change-key-focus", methodHandler<CWindow, &CWindow::onChangeKeyFocus>);
    info->addMethodHandlerNoParams("focus-lost", methodHandlerNoParams<CWindow, &CWindow::onFocusLost>);
    info->addMethodHandlerNoParams("activate-window", methodHandlerNoParams<CWindow, &CWindow::onActivateWindow>);
    info->addMethodHandlerNoParams("deactivate-window",
                                   methodHandlerNoParams<CWindow, &CWindow::onDeactivateWindow>);
    info->addMethodHandlerNoParams("deactivate-timer", methodHandlerNoParams<CWindow, &CWindow::onDeactivateTimer>);
    info->addMethodHandler("popup-changed", methodHandler<CWindow, &CWindow::onPopupChanged>);
    info->addMethodHandlerNoParams("popup-close", methodHandlerNoParams<CWindow, &CWindow::onPopupClose>);
    info->addMethodHandler("block-window", methodHandler<CWindow, &CWindow::onBlockWindow>);
    info->addMethodHandlerNoParams("unblock-window", methodHandlerNoParams<CWindow, &CWindow::onUnblockWindow>);
    info->addMethodHandlerNoParams("render-timer", methodHandlerNoParams<CWindow, &CWindow::onRenderTimer>);
    info->addMethodHandler("update-window-bounds", methodHandler<CWindow, &CWindow::onUpdateWindowBounds>);
    info->addMethodHandlerNoParams("update-window-origin",
                                   methodHandlerNoParams<CWindow, &CWindow::onUpdateWindowOrigin>);
}

// ---- Set-up -------------------------------------------------------------------

CErrorList* CWindow::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    renderFrame = 0;
    if (CErrorList* err = findObjectChecked(globalSettings, "ui.global-settings"))
        return ZEM_ERROR(err, getFullName());
    isPluginVst = getBoolAttr("is-plugin-vst", false);
    isBoundsPending = false;
    topLevelHandle = nullptr;
    isTrackingLeave = false;
    handle = nullptr;
    isMainWindow = getBoolAttr("is-main-window", false);

    rootObject = getParent();
    rootView = dynamic_cast<CWindowView*>(rootObject);
    // The pointer is cleared because onCloseWindow takes a non-null rootObject as a usable root
    // and would release this parent.
    if (!rootView) {
        rootObject = nullptr;
        return ZEM_ERROR(nullptr, getFullName(), "@zemstr_CWindow_init_NoRootView Unable to find root view.");
    }
    // The root carries the window's name so that findParentWindow, run by a window opened from a
    // view of this one, can find it.
    if (CErrorList* err = rootObject->setAttribute("window", getFullName(), true))
        return ZEM_ERROR(err, getFullName());
    constrainY = rootObject->getDoubleAttr("constrain-y", 0.0);
    sectorMap = rootView->getSectorMap();
    if (!sectorMap)
        return ZEM_ERROR(nullptr, getFullName(), "@zemstr_CWindow_init_NoSectorMap Unable to find sector map.");
    // From here on the sector map, the layout and the event server hold a pointer to this object;
    // deinit takes each of them back.
    sectorMap->workListener = this;
    rootView->setLayoutWorkListener(this);
    watchedServer = getNotifyServer();
    if (watchedServer)
        watchedServer->watchListeners(this, getFullName(), "render");
    uniqueName = rootObject->getStringAttr("unique-name");

    if (CErrorList* err = findObjectChecked(sharedData, "ui.window-shared-data"))
        return ZEM_ERROR(err, getFullName());
    // The registration is undone in detach, not in deinit.
    sharedData->registerWindow(this);

    uint32_t threadId = 0;
    CObjectEventBridge* bridge = nullptr;
    // The bridge has to belong to the calling thread; one that serves another thread fails the
    // set-up just as a missing one does.
    if (!findEventBridge(threadId, bridge) || threadId != GetCurrentThreadId())
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CWindow_init_NoEventBridge Unable to locate a suitable event bridge.");

    if (CErrorList* err = setIntAttr("x", rootObject->getIntAttr("window-x", 0), false))
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = setIntAttr("y", rootObject->getIntAttr("window-y", 0), false))
        return ZEM_ERROR(err, getFullName());
    isHelperWindow = rootObject->getBoolAttr("is-helper-window", false);
    isPopupWindow = rootObject->getBoolAttr("is-popup-window", false);
    if (isPopupWindow)
        sharedData->setPopup(findObject(rootObject->getStringAttr("opener")), this);
    return nullptr;
}

CErrorList* CWindow::initAttributes()
{
    if (CErrorList* err = CObject::initAttributes())
        return ZEM_ERROR(err, getFullName());
    if (isMainWindow)
        sharedData->setMainWindow(this);
    return nullptr;
}

CErrorList* CWindow::initChilds()
{
    if (CErrorList* err = CObject::initChilds())
        return ZEM_ERROR(err, getFullName());
    // Without a timeout the auto-click timer stays null and createWindow does not listen to it.
    // The deactivate timer is looked up for popups alone, while the render timer is required for
    // every window.
    if (rootObject->getDoubleAttr("auto-click-timeout", 0.0) > 0)
        if (CErrorList* err = findObjectChecked(autoClickTimer, ".auto-click-timer"))
            return ZEM_ERROR(err, getFullName());
    if (isPopupWindow)
        if (CErrorList* err = findObjectChecked(deactivateTimer, ".deactivate-timer"))
            return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = findObjectChecked(renderTimer, ".render-timer"))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

void CWindow::deinit()
{
    // Sleeping comes first: it still needs the render timer's name to stop listening.
    sleepRender();
    if (watchedServer) {
        watchedServer->watchListeners(nullptr, getFullName(), "render");
        watchedServer = nullptr;
    }
    // Another listener may have taken the place since; it is left alone.
    if (sectorMap && sectorMap->workListener == this)
        sectorMap->workListener = nullptr;
    if (rootView)
        rootView->setLayoutWorkListener(nullptr);
    CObject::deinit();
}

// The steps also run when createWindow made no window yet: without a top-level handle
// GetWindowRect fails and constrainToMonitor returns without an error.
CErrorList* CWindow::onContentReady()
{
    if (CErrorList* err = createWindow())
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = render())
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = constrainToMonitor())
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::createWindow()
{
    // Being called too early or with a size below 1 is no error: no window is made and a later
    // call may create it.
    if (state < 3)
        return nullptr;
    double width = 0, height = 0;
    getWindowSize(width, height);
    if (width < 1.0 || height < 1.0)
        return nullptr;
    // A repeated call does not create a second window; it applies the current bounds to the
    // existing one.
    if (isCreated) {
        if (CErrorList* err = applyBounds(false))
            return ZEM_ERROR(err, getFullName());
        return nullptr;
    }
    // A helper popup (an on-screen keyboard) serves the view that has the
    // key focus; taking the focus away would end the edit it was opened for.
    if (isPopupWindow && !isHelperWindow)
        if (CErrorList* err = sharedData->setKeyFocus(nullptr, nullptr, false))
            return ZEM_ERROR(err, getFullName());
    // Aligning comes before the position is read for CreateWindowExW, and the sector map gets the
    // same size as the window before the first render.
    if (CErrorList* err = alignWindow())
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = sectorMap->resize(rootView, width, height))
        return ZEM_ERROR(err, getFullName());

    const bool isTaskbar = getBoolAttr("is-taskbar", false);
    const CString title = getStringAttrCopy("title", CString());
    if (!findAttribute("title"))
        (void)getStringAttr("title");  // the standard line for a missing title

    isChildOfHost = false;
    HWND parentHandle = nullptr;
    DWORD style = WS_POPUP | WS_CLIPSIBLINGS;
    // Inside a host the window becomes a child of the host's window. A main window without a host
    // stays a WS_POPUP without a parent and becomes its own top level further down.
    if (isMainWindow) {
        HWND host = root ? static_cast<HWND>(root->getPointerAttr("ParentWindow", nullptr)) : nullptr;
        if (host) {
            topLevelHandle = host;
            parentHandle = host;
            isChildOfHost = true;
            style = WS_CHILD | WS_CLIPSIBLINGS;
        }
    } else {
        topLevelHandle = nullptr;
        // For a WS_POPUP window the parent handle names its owner, above which Windows keeps it.
        // When the parent is embedded in a host, its topLevelHandle is the host's window, so that
        // one becomes the owner.
        CWindow* parentWindow = findParentWindow();
        if (!parentWindow)
            return ZEM_ERROR(nullptr, getFullName(),
                             "@zemstr_CWindow_createWindow_NoParentWindow Unable to locate parent window.");
        parentHandle = parentWindow->topLevelHandle;
    }
    // WS_EX_TOOLWINDOW keeps a window out of the taskbar, so it is left off just for a window that
    // asks for a taskbar button and is not a child.
    const DWORD exStyle = isTaskbar && !isChildOfHost ? 0 : WS_EX_TOOLWINDOW;
    // A child's coordinates count from its parent's client area, so 0, 0 fills the host's window
    // from its corner; otherwise x and y are screen coordinates.
    const int left = isChildOfHost ? 0 : roundToInt(x);
    const int top = isChildOfHost ? 0 : roundToInt(y);
    handle = CreateWindowExW(exStyle, CWindowClass::get().getWindowClassName(), nullptr, style, left, top,
                             roundToInt(width), roundToInt(height), parentHandle, nullptr, CSystem::getOwnModule(),
                             nullptr);
    if (!handle)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CWindow_createWindow_CreateError Unable to create window (error %1).",
                         systemErrorText(GetLastError()));
    if (CErrorList* err = updateActualPosition()) {
        // Not linked to the object yet: nothing else would ever destroy it.
        DestroyWindow(handle);
        handle = nullptr;
        return ZEM_ERROR(err, getFullName());
    }
    if (!topLevelHandle)
        topLevelHandle = handle;
    // A child of the host is made at the current bounds and never applies
    // bounds in a pass: a flag left set would keep the render timer awake.
    if (isChildOfHost)
        isBoundsPending = false;
    CString wideTitle = widened(title);
    SetWindowTextW(handle, wideTitle.isEmpty() ? L"" : wideChars(wideTitle));
    // The link is made after the steps that can fail. Messages that Windows sends during
    // CreateWindowExW arrive while this field is still 0, so the window procedure cannot find the
    // object for them.
    SetWindowLongPtrA(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // SW_SHOW activates the window, SW_SHOWNA shows it without taking the activation. An embedded
    // main window therefore leaves the host's active window as it is.
    ShowWindow(handle, (isMainWindow && !isChildOfHost) || isPopupWindow ? SW_SHOW : SW_SHOWNA);
    if (autoClickTimer)
        listenObject(autoClickTimer->getFullName(), "tick", "auto-click-timer");
    if (deactivateTimer)
        listenObject(deactivateTimer->getFullName(), "tick", "deactivate-timer");
    // Both lines have to precede wakeRender: it refuses a window that is not created, and the
    // interface time is refreshed only when the count is above zero.
    isCreated = true;
    ++createdWindows;
    wakeRender();
    return nullptr;
}

// Climbs from this window's root view to the object it hangs under, from there to that view's own
// root, and reads the window's name from it. Any missing link gives null, as for a root with no
// view above it.
CWindow* CWindow::findParentWindow()
{
    if (!rootView)
        return nullptr;
    CObject* top = dynamic_cast<CObject*>(rootView->getRootView());
    CWindowView* under = top ? dynamic_cast<CWindowView*>(top->getParent()) : nullptr;
    CObject* underRoot = under ? dynamic_cast<CObject*>(under->getRootView()) : nullptr;
    if (!underRoot)
        return nullptr;
    return dynamic_cast<CWindow*>(findObject(underRoot->getStringAttr("window")));
}

CErrorList* CWindow::constrainToMonitor()
{
    // The host places an embedded window, so it is not moved here.
    if (isChildOfHost)
        return nullptr;
    RECT r;
    if (!GetWindowRect(topLevelHandle, &r))
        return nullptr;
    HMONITOR monitor = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(MONITORINFO);
    if (!monitor || !GetMonitorInfoA(monitor, &info))
        return nullptr;
    // The corrections below are added to x and y, so these have to match the real window first.
    if (CErrorList* err = updateActualPosition())
        return ZEM_ERROR(err, getFullName());
    const RECT& work = info.rcWork;
    double nx = x, ny = y;
    // With a work area from 0 to 1920 and a window from 1800 to 2100, the right edge is 180 too
    // far and x goes from 1800 to 1620.
    if (r.left < work.left)
        nx += work.left - r.left;
    if (r.top < work.top)
        ny += work.top - r.top;
    if (r.right > work.right)
        nx -= r.right - work.right;
    if (r.bottom > work.bottom)
        ny -= r.bottom - work.bottom;
    // A window larger than the work area cannot fit; this keeps its left and top edges visible. A
    // width of 2000 at 0 would give x -80 on a 1920 wide area, and this makes it 0 again.
    nx = std::fmax(double(work.left), nx);
    ny = std::fmax(double(work.top), ny);
    if (nx != x)
        if (CErrorList* err = setDoubleAttr("x", nx, true))
            return ZEM_ERROR(err, getFullName());
    if (ny != y)
        if (CErrorList* err = setDoubleAttr("y", ny, true))
            return ZEM_ERROR(err, getFullName());
    return nullptr;
}

// ---- Closing ------------------------------------------------------------------

int CWindow::destroyNativeWindow()
{
    // Closing and detaching both come here; the test makes the second call do nothing, so
    // createdWindows falls once per window. The result is 0 without a window, else that of
    // DestroyWindow.
    if (!isCreated)
        return 0;
    int result = 1;
    if (handle) {
        // The hook goes before the window, or it would send keys to a handle that no longer
        // exists. A hook on another window stays.
        if (!isHelperWindow)
            CKeyboardHook::get().release(handle);
        result = DestroyWindow(handle);
        handle = nullptr;
    }
    isCreated = false;
    --createdWindows;
    sleepRender();
    return result;
}

CErrorList* CWindow::onCloseWindow()
{
    // A message being dispatched may have led here, and destroying the window now would pull it
    // from under the running pump. The call posts itself again and the pump ends after the current
    // message.
    if (isPumping) {
        isStopRequested = true;
        CEventParams params;
        postMethodCall(getFullName(), "close-window", params);
        return nullptr;
    }
    if (isPopupWindow && sharedData) {
        // A popup that is no longer the recorded one (its own popup came and
        // went) still tells its opener; the record stays with the other.
        const bool isRecorded = sharedData->getPopupWindow() == this;
        CObject* opener = isRecorded ? sharedData->getPopupOpener()
                                     : findObject(rootObject->getStringAttrCopy("opener", CString()));
        // The opener hears of the closing while the popup's window and its record still exist.
        if (opener)
            if (CErrorList* err = opener->callMethod("popup-closed"))
                return ZEM_ERROR(err, getFullName());
        if (isRecorded) {
            // A popup opened from another popup (a confirmation over the
            // preset manager) gives the record back to that one. A helper
            // (an on-screen keyboard) does not: the press that closes it may
            // land on the outer popup's opener, whose toggle must close it.
            CWindow* outer = isHelperWindow ? nullptr : findParentWindow();
            if (outer && outer->isPopupWindow && outer->isCreated && outer->rootObject)
                sharedData->setPopup(findObject(outer->rootObject->getStringAttrCopy("opener", CString())), outer);
            else
                sharedData->setPopup(nullptr, nullptr);
        }
    }
    // The root is this object's parent and this object may go with it, so the release comes last
    // and no member is used afterwards.
    destroyNativeWindow();
    if (rootObject)
        rootObject->releaseBridged();
    return nullptr;
}

CErrorList* CWindow::onCloseApp()
{
    // The request goes to the main window's root, whichever window received it. An embedded main
    // window is not closed this way: its host decides about it.
    CWindow* main = sharedData ? sharedData->getMainWindow() : nullptr;
    if (!main || main->isChildOfHost || !main->rootObject)
        return nullptr;
    if (CErrorList* err = main->rootObject->callMethod("close-window"))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

void CWindow::detach()
{
    if (sharedData)
        sharedData->unregisterWindow(this);
    // Covers a window taken down without "close-window"; after a normal close this does nothing.
    destroyNativeWindow();
    CObject::detach();
}

// Returns 0 once a close was requested, which tells the caller to stop, and 1 otherwise. A nested
// call returns 1 without taking messages.
int CWindow::pumpMessages(int limit)
{
    if (isStopRequested)
        return 0;
    if (isPumping || limit <= 0)
        return 1;
    MSG msg;
    CCallOutLoop loop("the window's message pump");
    // The null window handle takes the messages of every window of this thread, not just of this
    // one.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The flag covers just the translation and dispatch of one message, the time in which
        // onCloseWindow has to defer.
        isPumping = true;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        isPumping = false;
        // Messages still waiting stay in the queue.
        if (isStopRequested)
            return 0;
    }
    return 1;
}

// ---- Render timer -------------------------------------------------------------

CErrorList* CWindow::onRenderTimer()
{
    // The engine's messages a lost or failed wake-up left waiting.
    CLinkWake::serveThread(false);
    // The built-in refresh may have been switched on since the timer was woken; onEditorIdle
    // renders from then on.
    if (!rendersOnTimer()) {
        sleepRender();
        return nullptr;
    }
    retryStoreWrites();
    if (CErrorList* err = render())
        return ZEM_ERROR(err, getFullName());
    // Asked after the pass, so work that rendering itself queued keeps the timer running. A failed
    // render returns before this and is tried again at the next tick.
    if (!hasRenderWork())
        sleepRender();
    return nullptr;
}

void CWindow::onEditorIdle()
{
    retryStoreWrites();
    CLinkWake::serveThread(false);
    // There is no caller to hand an error to, so a failed render goes to the log.
    if (!rendersOnTimer())
        logError(render());
    else if (!isRenderAwake && hasRenderWork())
        wakeRender();  // the built-in refresh was switched off meanwhile
}

void CWindow::retryStoreWrites()
{
    // The pending writes are not tied to one window, so the main window alone retries them; other
    // windows would repeat the same attempts.
    if (!isMainWindow || !CApplicationData::hasPendingWrites())
        return;
    // A write given up is told as any setting that could not be saved.
    if (CErrorList* givenUp = retryPendingStoreWrites())
        tellSaveFailure(dynamic_cast<CObject*>(rootView), ZEM_ERROR(givenUp, getFullName()));
}

// The timer is left out in one case: the main window of a VST plug-in with the built-in refresh
// switched on. Popups render on their timer even then, and so does a window whose settings are
// missing.
bool CWindow::rendersOnTimer() const
{
    return !(isPluginVst && isMainWindow && globalSettings && globalSettings->builtinRefresh);
}

// Decides whether the timer may sleep. A new kind of work has to be tested here and also has to
// call wakeRender when it arises, or it waits until something else wakes the window.
bool CWindow::hasRenderWork() const
{
    if (isBoundsPending || sectorMap->dirtySectors.getCount() > 0 || sectorMap->renderedSectors.getCount() > 0 ||
        rootView->hasLayoutWork())
        return true;
    // The main window's timer tries the stores' pending writes.
    if (isMainWindow && CApplicationData::hasPendingWrites())
        return true;
    // Without an event server nobody can be told to wake it: keep ticking.
    return !watchedServer || watchedServer->hasListeners(getFullName(), "render");
}

// May be called at any time and repeatedly: a window already awake is left as it is, so it counts
// once in awakeRenderTimers.
void CWindow::wakeRender()
{
    if (isRenderAwake || !isCreated || !renderTimer || !rendersOnTimer())
        return;
    // The interface time has stood still while every window slept.
    interfaceNow();
    // The count rises after interfaceNow has run, because that reads the clock only while the
    // count is zero.
    isRenderAwake = true;
    ++awakeRenderTimers;
    listenObject(renderTimer->getFullName(), "tick", "render-timer");
}

void CWindow::sleepRender()
{
    if (!isRenderAwake)
        return;
    // An awake window has a render timer, since wakeRender refuses without one, so the name below
    // can be read without a test.
    isRenderAwake = false;
    --awakeRenderTimers;
    unlistenObject(renderTimer->getFullName(), "tick");
}

void CWindow::listenersChanged(const CString&, bool hasListeners)
{
    // Losing the last listener needs no action: the next timer pass finds no work and goes to
    // sleep.
    if (hasListeners)
        wakeRender();
}

// Called for work queued in the sector map or the layout, both of which got this object as their
// listener in init.
void CWindow::renderWorkQueued()
{
    wakeRender();
}

}  // namespace zem
