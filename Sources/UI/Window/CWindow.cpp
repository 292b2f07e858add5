#include "UI/Window/CWindow.h"

#include "Core/CEventParams.h"
#include "Core/CGlobalSettings.h"
#include "Core/CMath.h"
#include "Core/CSystem.h"
#include "Core/CTimer.h"
#include "Core/WideText.h"
#include "UI/CWindowClasses.h"
#include "UI/View/CSectorMap.h"
#include "UI/View/CWindowView.h"
#include "UI/Window/CKeyboardHook.h"
#include "UI/Window/CWindowSharedData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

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

constexpr UINT kMoveSizeFlags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING;

#if defined(__i386__)
static_assert(sizeof(MONITORINFO) == 40, "the monitor record of GetMonitorInfoA");
#endif

}  // namespace

uint64_t (*interfaceTickSource)() = systemTicks;

double interfaceNow()
{
    if (awakeRenderTimers == 0 && createdWindows > 0)
        interfaceTime = double(interfaceTickSource()) / 1000.0;
    return interfaceTime;
}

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
    if (!rootView) {
        rootObject = nullptr;
        return ZEM_ERROR(nullptr, getFullName(), "@zemstr_CWindow_init_NoRootView Unable to find root view.");
    }
    if (CErrorList* err = rootObject->setAttribute("window", getFullName(), true))
        return ZEM_ERROR(err, getFullName());
    constrainY = rootObject->getDoubleAttr("constrain-y", 0.0);
    sectorMap = rootView->getSectorMap();
    if (!sectorMap)
        return ZEM_ERROR(nullptr, getFullName(), "@zemstr_CWindow_init_NoSectorMap Unable to find sector map.");
    sectorMap->workListener = this;
    rootView->setLayoutWorkListener(this);
    watchedServer = getNotifyServer();
    if (watchedServer)
        watchedServer->watchListeners(this, getFullName(), "render");
    uniqueName = rootObject->getStringAttr("unique-name");

    if (CErrorList* err = findObjectChecked(sharedData, "ui.window-shared-data"))
        return ZEM_ERROR(err, getFullName());
    sharedData->registerWindow(this);

    uint32_t threadId = 0;
    CObjectEventBridge* bridge = nullptr;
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
    sleepRender();
    if (watchedServer) {
        watchedServer->watchListeners(nullptr, getFullName(), "render");
        watchedServer = nullptr;
    }
    if (sectorMap && sectorMap->workListener == this)
        sectorMap->workListener = nullptr;
    if (rootView)
        rootView->setLayoutWorkListener(nullptr);
    CObject::deinit();
}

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
    if (state < 3)
        return nullptr;
    double width = 0, height = 0;
    getWindowSize(width, height);
    if (width < 1.0 || height < 1.0)
        return nullptr;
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
        CWindow* parentWindow = findParentWindow();
        if (!parentWindow)
            return ZEM_ERROR(nullptr, getFullName(),
                             "@zemstr_CWindow_createWindow_NoParentWindow Unable to locate parent window.");
        parentHandle = parentWindow->topLevelHandle;
    }
    const DWORD exStyle = isTaskbar && !isChildOfHost ? 0 : WS_EX_TOOLWINDOW;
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
    SetWindowLongPtrA(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(handle, (isMainWindow && !isChildOfHost) || isPopupWindow ? SW_SHOW : SW_SHOWNA);
    if (autoClickTimer)
        listenObject(autoClickTimer->getFullName(), "tick", "auto-click-timer");
    if (deactivateTimer)
        listenObject(deactivateTimer->getFullName(), "tick", "deactivate-timer");
    isCreated = true;
    ++createdWindows;
    wakeRender();
    return nullptr;
}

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
    if (CErrorList* err = updateActualPosition())
        return ZEM_ERROR(err, getFullName());
    const RECT& work = info.rcWork;
    double nx = x, ny = y;
    if (r.left < work.left)
        nx += work.left - r.left;
    if (r.top < work.top)
        ny += work.top - r.top;
    if (r.right > work.right)
        nx -= r.right - work.right;
    if (r.bottom > work.bottom)
        ny -= r.bottom - work.bottom;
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
    if (!isCreated)
        return 0;
    int result = 1;
    if (handle) {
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
    destroyNativeWindow();
    if (rootObject)
        rootObject->releaseBridged();
    return nullptr;
}

CErrorList* CWindow::onCloseApp()
{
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
    destroyNativeWindow();
    CObject::detach();
}

int CWindow::pumpMessages(int limit)
{
    if (isStopRequested)
        return 0;
    if (isPumping || limit <= 0)
        return 1;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        isPumping = true;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        isPumping = false;
        if (isStopRequested)
            return 0;
    }
    return 1;
}

// ---- Geometry -----------------------------------------------------------------

void CWindow::getWindowSize(double& width, double& height) const
{
    if (!rootView) {
        width = height = 0;
        return;
    }
    const LayoutRect& clip = rootView->getClipRect();
    width = clip.width;
    height = clip.height;
}

CErrorList* CWindow::storeDouble(const char* name, double value)
{
    if (CErrorList* err = setDoubleAttr(name, value, false))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

void CWindow::setWindowPos(bool sizeOnly)
{
    double width = 0, height = 0;
    getWindowSize(width, height);
    if (sizeOnly)
        SetWindowPos(handle, nullptr, 0, 0, roundToInt(width), roundToInt(height), kMoveSizeFlags | SWP_NOMOVE);
    else
        SetWindowPos(handle, nullptr, roundToInt(x), roundToInt(y), roundToInt(width), roundToInt(height),
                     kMoveSizeFlags);
}

CErrorList* CWindow::attrXY()
{
    x = getIntAttr("x", 0);
    y = getIntAttr("y", 0);
    if (CErrorList* err = applyBounds(true))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onUpdateWindowBounds(CEventParams* params)
{
    if (CErrorList* err = applyBounds(false))
        return ZEM_ERROR(err, getFullName());
    if (!params || !params->getBool("is-winsize", false))
        return nullptr;
    isBoundsPending = false;
    setWindowPos(isChildOfHost);
    return nullptr;
}

CErrorList* CWindow::applyBounds(bool applyNow)
{
    if (state < 3)
        return nullptr;
    double width = 0, height = 0;
    getWindowSize(width, height);
    if (width < 1 || height < 1)
        return nullptr;
    if (CErrorList* err = sectorMap->resize(rootView, width, height))
        return ZEM_ERROR(err, getFullName());
    if (isChildOfHost)
        return nullptr;
    if (isPopupWindow && constrainY >= 0)
        y = constrainY - height;
    if (rootObject->getBoolAttr("is-window-alignment-auto", false))
        if (CErrorList* err = alignWindow())
            return ZEM_ERROR(err, getFullName());
    isBoundsPending = true;
    wakeRender();
    if (applyNow) {
        isBoundsPending = false;
        setWindowPos(false);
    }
    return nullptr;
}

void CWindow::applyPendingBounds()
{
    if (!isBoundsPending)
        return;
    isBoundsPending = false;
    setWindowPos(isChildOfHost);
}

CErrorList* CWindow::alignWindow()
{
    if (std::fabs(anchorX) <= kDoubleEpsilon && std::fabs(anchorY) <= kDoubleEpsilon) {
        anchorX = x;
        anchorY = y;
    }
    double width = 0, height = 0;
    getWindowSize(width, height);
    if (width < 1 || height < 1)
        return nullptr;
    const CString alignment = rootObject->getStringAttr("window-alignment");
    static const char* const modes[] = {"bottom", "bottom-center", "bottom-local-center", "center",
                                        "center-overlay", "left", "right", "cursor"};
    bool known = false;
    for (const char* mode : modes)
        known = known || alignment == mode;
    if (!known)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CWindow_createWindow_InvalidWinAlign Invalid window alignment '%1'", alignment);

    if (alignment == "cursor") {
        const CHIDInfo& hid = sharedData->getHIDInfo();
        x = hid.position.x + 5;
        y = hid.position.y + 3;
        if (CErrorList* err = storeDouble("x", x))
            return err;
        return storeDouble("y", y);
    }
    if (!(alignment == "bottom")) {
        CWindowView* opener = dynamic_cast<CWindowView*>(findObject(rootObject->getStringAttr("opener")));
        CWindowView* openerRoot = opener ? opener->getRootView() : nullptr;
        if (opener && openerRoot) {
            const LayoutRect& o = opener->getTotalRect();
            const LayoutRect& ro = openerRoot->getTotalRect();
            const LayoutRect& r = rootView->getTotalRect();
            const bool center = alignment == "center";
            if (alignment == "bottom-center" || center) {
                x = anchorX - o.x + (ro.width - r.width) * 0.5;
                if (CErrorList* err = storeDouble("x", x))
                    return err;
            }
            if (alignment == "bottom-local-center") {
                // Centred on the opener, but kept inside the opener's window
                // where it fits: an on-screen keyboard beside a field near
                // the editor's edge stays on the editor.
                const double left = anchorX - o.x;
                x = anchorX + (o.width - r.width) * 0.5;
                x = std::max(left, std::min(x, left + ro.width - r.width));
                if (CErrorList* err = storeDouble("x", x))
                    return err;
            }
            if (center) {
                y = anchorY - o.y - o.height + (ro.height - r.height) * 0.5;
                if (CErrorList* err = storeDouble("y", y))
                    return err;
            }
            if (alignment == "center-overlay") {
                x = anchorX + (o.width - r.width) * 0.5;
                y = anchorY + (o.height - r.height) * 0.5;
                if (CErrorList* err = storeDouble("x", x))
                    return err;
                if (CErrorList* err = storeDouble("y", y))
                    return err;
            }
            if (alignment == "left") {
                x = anchorX - o.x - r.width;
                if (CErrorList* err = storeDouble("x", x))
                    return err;
            }
            if (alignment == "right") {
                x = anchorX - o.x + ro.width;
                if (CErrorList* err = storeDouble("x", x))
                    return err;
            }
            if (alignment == "left" || alignment == "right") {
                y = anchorY - o.y - o.height;
                if (CErrorList* err = storeDouble("y", y))
                    return err;
            }
        }
    }
    if (isPopupWindow && constrainY >= 0 && (alignment == "bottom" || alignment == "bottom-local-center")) {
        y = constrainY - height;
        if (CErrorList* err = storeDouble("y", y))
            return err;
    }
    if (isMainWindow && !isChildOfHost) {
        RECT desktop{0, 0, 0, 0};
        GetWindowRect(GetDesktopWindow(), &desktop);
        x = (desktop.right - roundToInt(width)) / 2;
        y = (desktop.bottom - roundToInt(height)) / 2;
        if (CErrorList* err = storeDouble("x", x))
            return err;
        if (CErrorList* err = storeDouble("y", y))
            return err;
    }
    return nullptr;
}

CErrorList* CWindow::updateActualPosition()
{
    // Without a native window there is nothing to read: the position stays.
    RECT r{0, 0, 0, 0};
    if (!handle || !GetWindowRect(handle, &r))
        return nullptr;
    x = actualX = r.left;
    y = actualY = r.top;
    if (CErrorList* err = storeDouble("actual-x", actualX))
        return err;
    if (CErrorList* err = storeDouble("actual-y", actualY))
        return err;
    if (CErrorList* err = storeDouble("x", x))
        return err;
    return storeDouble("y", y);
}

CErrorList* CWindow::onUpdateWindowOrigin()
{
    if (CErrorList* err = updateActualPosition())
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onConstrainWindow()
{
    if (CErrorList* err = constrainToMonitor())
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

// ---- Rendering ----------------------------------------------------------------

CErrorList* CWindow::onRenderTimer()
{
    if (!rendersOnTimer()) {
        sleepRender();
        return nullptr;
    }
    if (CErrorList* err = render())
        return ZEM_ERROR(err, getFullName());
    if (!hasRenderWork())
        sleepRender();
    return nullptr;
}

void CWindow::onEditorIdle()
{
    if (!rendersOnTimer())
        logError(render());
    else if (!isRenderAwake && hasRenderWork())
        wakeRender();  // the built-in refresh was switched off meanwhile
}

bool CWindow::rendersOnTimer() const
{
    return !(isPluginVst && isMainWindow && globalSettings && globalSettings->builtinRefresh);
}

bool CWindow::hasRenderWork() const
{
    if (isBoundsPending || sectorMap->dirtySectors.getCount() > 0 || sectorMap->renderedSectors.getCount() > 0 ||
        rootView->hasLayoutWork())
        return true;
    // Without an event server nobody can be told to wake it: keep ticking.
    return !watchedServer || watchedServer->hasListeners(getFullName(), "render");
}

void CWindow::wakeRender()
{
    if (isRenderAwake || !isCreated || !renderTimer || !rendersOnTimer())
        return;
    // The interface time has stood still while every window slept.
    interfaceNow();
    isRenderAwake = true;
    ++awakeRenderTimers;
    listenObject(renderTimer->getFullName(), "tick", "render-timer");
}

void CWindow::sleepRender()
{
    if (!isRenderAwake)
        return;
    isRenderAwake = false;
    --awakeRenderTimers;
    unlistenObject(renderTimer->getFullName(), "tick");
}

void CWindow::listenersChanged(const CString&, bool hasListeners)
{
    if (hasListeners)
        wakeRender();
}

void CWindow::renderWorkQueued()
{
    wakeRender();
}

CErrorList* CWindow::render()
{
    ++renderFrame;
    if (CErrorList* err = sendEvent("render", false))
        return ZEM_ERROR(err, getFullName());
    interfaceTime = double(interfaceTickSource()) / 1000.0;
    CHIDInfo& hid = sharedData->getHIDInfo();
    hid.dragPosition = hid.position;
    if (sectorMap->isResizing)
        return nullptr;
    if (sectorMap->renderedSectors.getCount() == 0)
        if (CErrorList* err = collectInvalidations())
            return ZEM_ERROR(err, getFullName());
    for (int32_t index : sectorMap->dirtySectors)
        buildRenderList(index);
    for (int32_t index : sectorMap->dirtySectors)
        renderSector(index);
    if (!isChildOfHost && isBoundsPending) {
        isBoundsPending = false;
        setWindowPos(false);
    }
    for (int32_t index : sectorMap->renderedSectors)
        invalidateSector(index);
    sectorMap->renderedSectors.setCount(0);
    sectorMap->dirtySectors.setCount(0);
    return nullptr;
}

CErrorList* CWindow::collectInvalidations()
{
    if (CErrorList* err = rootView->updateRootLayout())
        return ZEM_ERROR(err, getFullName());
    CArray<CWindowView*, 8> queue;
    rootView->takeRepaintQueue(queue);
    for (CWindowView* view : queue) {
        const LayoutRect* rects = nullptr;
        const int32_t count = view->getRepaintRects(rects);
        if (count == 0)
            sectorMap->markDirty(view->getClipRect(), view);
        for (int32_t i = 0; i < count; ++i)
            sectorMap->markDirty(rects[i], view);
        view->clearRepaint();
    }
    return nullptr;
}

void CWindow::invalidateSector(int32_t index)
{
    // Without a native window (not yet made, or closed and waiting for its
    // release) there is nothing to invalidate: a null window would mean
    // every window of the desktop.
    if (!handle || sectorMap->columns <= 0)
        return;
    const int32_t column = index % sectorMap->columns;
    const int32_t row = index / sectorMap->columns;
    const RECT r{kSectorSize * column, kSectorSize * row, kSectorSize * column + kSectorSize,
                 kSectorSize * row + kSectorSize};
    InvalidateRect(handle, &r, FALSE);
}

void CWindow::buildRenderList(int32_t index)
{
    if (index < 0 || index >= sectorMap->getSectorCount())
        return;
    CSector* sector = sectorMap->getSector(index);
    sector->renderList.setCount(0);
    for (const auto& entry : sector->viewsByZIndex)
        for (CWindowView* view : entry.value())
            if (view->isEffectivelyVisible() && view->isDrawableCached(renderFrame))
                sector->renderList.append(view);
}

void CWindow::renderSector(int32_t index)
{
    if (index < 0 || index >= sectorMap->getSectorCount())
        return;
    CSector* sector = sectorMap->getSector(index);
    if (sector->renderList.getCount() == 0)
        return;
    const int32_t column = index % sectorMap->columns;
    const int32_t row = index / sectorMap->columns;
    CIntRect rect{0, 0, kSectorSize, kSectorSize};
    bool skipping = false;
    if (sector->isBackgroundValid) {
        const int32_t x0 = int32_t(std::floor(sector->dirtyRect.x)) - kSectorSize * column;
        const int32_t y0 = int32_t(std::floor(sector->dirtyRect.y)) - kSectorSize * row;
        const int32_t w0 = int32_t(std::floor(sector->dirtyRect.width)) + 1;
        const int32_t h0 = int32_t(std::floor(sector->dirtyRect.height)) + 1;
        if (w0 == 0 || h0 == 0) {
            rect = CIntRect{x0, y0, w0, h0};
        } else {
            auto clamp = [](int32_t v) { return v < 0 ? 0 : v > kSectorSize ? kSectorSize : v; };
            const int32_t left = clamp(x0), top = clamp(y0);
            const int32_t right = clamp(x0 + w0), bottom = clamp(y0 + h0);
            rect = CIntRect{left, top, right - left, bottom - top};
        }
        sector->output.copyRect(sector->background, rect);
        skipping = true;
    }
    for (CWindowView* view : sector->renderList) {
        if (view->isDynamic()) {
            if (!sector->isBackgroundValid) {
                sector->background.copyFrom(sector->output);
                sector->isBackgroundValid = true;
            }
            skipping = false;
        } else if (skipping) {
            continue;
        }
        view->renderSector(sector, index, rect);
    }
    if (!sector->isBackgroundValid) {
        sector->background.copyFrom(sector->output);
        sector->isBackgroundValid = true;
    }
    sector->dirtyRect = LayoutRect{0, 0, 0, 0};
    sector->renderList.setCount(0);
    sectorMap->renderedSectors.append(index);
}

CErrorList* CWindow::onPaint(CEventParams* params)
{
    if (sectorMap->isResizing)
        return nullptr;
    const LayoutRect rect{params->getDouble("x", 0.0), params->getDouble("y", 0.0),
                           params->getDouble("width", 0.0), params->getDouble("height", 0.0)};
    int32_t c0, c1, r0, r1;
    sectorMap->getSectorRange(rect, c0, c1, r0, r1);
    for (int32_t c = c0; c <= c1; ++c)
        for (int32_t r = r0; r <= r1; ++r) {
            if (c < 0 || c >= sectorMap->columns || r < 0 || r >= sectorMap->rows)
                continue;
            sectorMap->getSector(r * sectorMap->columns + c)->output.blitTo(paintDC, kSectorSize * c, kSectorSize * r);
        }
    return nullptr;
}

// ---- Mouse input ----------------------------------------------------------------

namespace {

CObject* objectOf(CWindowView* view)
{
    return view ? dynamic_cast<CObject*>(view) : nullptr;
}

// a is b or one of its descendants.
bool liesInside(CWindowView* a, CObject* b)
{
    CObject* object = objectOf(a);
    return object && b && object->isSameOrInside(b->getFullName());
}

bool liesInside(CWindowView* a, CWindowView* b)
{
    return liesInside(a, objectOf(b));
}

bool liesStrictlyInside(CWindowView* a, CWindowView* b)
{
    CObject* object = objectOf(a);
    return object && b && object->isInside(objectOf(b)->getFullName());
}

// A bool attribute that is false when the object does not have it.
bool optionalBool(CObject* object, const char* name)
{
    return object->findAttribute(name) && object->getBoolAttr(name, false);
}

void setFlag(CEventParams& params, const char* name, bool value)
{
    params.param(name).setInt(value ? 1 : 0);
}

}  // namespace

void CWindow::getActualPosition(double& ax, double& ay)
{
    logError(updateActualPosition());
    ax = actualX;
    ay = actualY;
}

CErrorList* CWindow::onMouseButton(CEventParams* params)
{
    CHIDInfo& hid = sharedData->getHIDInfo();
    hid.setFromEventParams(*params);
    const int button = params->getInt("button", 0);
    const bool isPress = params->getBool("is-button-down", false);
    if (CErrorList* err = updateActualPosition())
        return ZEM_ERROR(err, getFullName());
    const double px = params->getDouble("x", 0.0);
    const double py = params->getDouble("y", 0.0);

    // One button holds the capture; a press of that button again means its
    // release was lost.
    if (isPress) {
        if (sharedData->getCapturedButton() == button) {
            sharedData->setCapturedButton('?');
            ReleaseCapture();
        }
        if (sharedData->getCapturedButton() != '?')
            return nullptr;
        isReleaseSwallowed = false;
        sharedData->setCapturedButton(button);
        if (handle)
            SetCapture(handle);
    } else {
        if (sharedData->getCapturedButton() != button) {
            if (sharedData->getCapturedButton() == '?')
                sharedData->setInterceptingView(nullptr);
            return nullptr;
        }
        sharedData->setCapturedButton('?');
        ReleaseCapture();
        if (isReleaseSwallowed) {
            isReleaseSwallowed = false;
            return nullptr;
        }
    }

    CWindowView* v = sharedData->findViewAtScreenPoint(px, py, false);
    CWindowView* intercepting = sharedData->getInterceptingView();
    CWindowView* pressed = sharedData->getPressedView();
    CObject* opener = sharedData->getPopupOpener();
    CWindowView* popupRoot = sharedData->getPopupRootView();
    const bool hasPopup = popupRoot && opener;

    if (intercepting) {
        if (!(intercepting->isInterceptingAllowChilds() && (!v || liesInside(v, intercepting))))
            v = intercepting;
        if (!isPress)
            sharedData->setInterceptingView(nullptr);
    } else {
        while (v && v->isClickThrough())
            v = v->getParentView();
    }
    if (isPress && !v) {
        if (popupRoot)
            if (CErrorList* err = objectOf(popupRoot)->callMethod("close-window"))
                return ZEM_ERROR(err, getFullName());
        return nullptr;
    }

    if (!isPress) {
        if (pressed && v != pressed) {
            const bool dragIntoPopup = objectOf(pressed) == opener && popupRoot && liesInside(v, popupRoot);
            if (!pressed->isDisabledRecursive() && !dragIntoPopup)
                if (CErrorList* err = objectOf(pressed)->callMethod(button == 'L' ? "mouse-cancel" : "mouse-cancel-r"))
                    return ZEM_ERROR(err, getFullName());
        }
        sharedData->setPressedView(nullptr);
        // The release of a drop-down gesture on its opener leaves the popup open.
        if (hasPopup && v && objectOf(v) == opener && !optionalBool(opener, "is-drop-down-behavior-disabled"))
            return nullptr;
    }
    if (!v)
        return nullptr;

    if (isPress) {
        // A press on a window a modal window blocks leaves that window open.
        if (CWindow* target = sharedData->findWindowOfView(v); target && target->isBlocked)
            return nullptr;
        if (hasPopup && !liesInside(v, popupRoot)) {
            if (CErrorList* err = objectOf(popupRoot)->callMethod("close-window"))
                return ZEM_ERROR(err, getFullName());
            // A click on the opener of the popup it closed only closes it: with
            // the popup gone, the opener's toggle would open it again.
            if (!sharedData->getPopupOpener() && liesInside(v, opener) &&
                !optionalBool(opener, "is-drop-down-behavior-disabled")) {
                isReleaseSwallowed = true;
                return nullptr;
            }
        }
    } else {
        if (!popupRoot && pressed && v != pressed && liesStrictlyInside(v, pressed)) {
            CObject* vRoot = objectOf(v->getRootView());
            CObject* pRoot = objectOf(pressed->getRootView());
            if (vRoot && pRoot && vRoot->getStringAttrCopy("window", CString()) ==
                                      pRoot->getStringAttrCopy("window", CString()))
                v = pressed;
        }
        const bool deliver = (pressed && v == pressed) ||
                             (hasPopup && pressed && liesInside(pressed, opener) && liesInside(v, popupRoot));
        if (!deliver)
            return nullptr;
    }

    CWindow* window = sharedData->findWindowOfView(v);
    if (!window || window->isBlocked)
        return nullptr;
    double ax = 0, ay = 0;
    window->getActualPosition(ax, ay);
    CEventParams out;
    out.param("x").setDouble(px - ax - v->getTotalRect().x);
    out.param("y").setDouble(py - ay - v->getTotalRect().y);

    if (isPress) {
        sharedData->setPressedView(v);
        if (button == 'L' || (button == 'R' && !v->isTextView())) {
            if (!isHelperWindow)
                if (CErrorList* err = sharedData->setKeyFocus(this, v, false))
                    return ZEM_ERROR(err, getFullName());
            sharedData->setLastClickedWindow(this);
        }
        if (v->isIntercepting())
            sharedData->setInterceptingView(v);
        for (const char* name : {"is-alt", "is-ctrl", "is-shift", "is-double-click"})
            out.param(name) = params->param(name);
    }

    const char* event = button == 'L' ? (isPress ? "mouse-press" : "mouse-release")
                                      : (isPress ? "mouse-press-r" : "mouse-release-r");
    if (v->isDisabledRecursive())
        return nullptr;
    if (CErrorList* err = objectOf(v)->callMethodWithParams(event, out))
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = v->updateViewLayout())
        return ZEM_ERROR(err, getFullName());
    CWindowView* hover = sharedData->findViewAtScreenPoint(hid.position.x, hid.position.y, false);
    if (hover != v)
        if (CErrorList* err = sharedData->setHoverView(hover))
            return ZEM_ERROR(err, getFullName());
    CWindowView* status = sharedData->findViewAtScreenPoint(px, py, true);
    if (status != v)
        if (CErrorList* err = sharedData->setStatusView(status))
            return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onMouseMove(CEventParams* params)
{
    if (ignoreNextMouseMove) {
        ignoreNextMouseMove = false;
        return nullptr;
    }
    sharedData->getHIDInfo().setFromEventParams(*params);
    if (CErrorList* err = updateActualPosition())
        return ZEM_ERROR(err, getFullName());
    const double px = params->getDouble("x", 0.0);
    const double py = params->getDouble("y", 0.0);

    CWindowView* intercepting = sharedData->getInterceptingView();
    CWindowView* v = sharedData->findViewAtScreenPoint(px, py, false);
    CWindowView* status = sharedData->findViewAtScreenPoint(px, py, true);
    if (intercepting) {
        const bool keep = intercepting->isInterceptingAllowChilds() && (!v || liesInside(v, intercepting));
        if (!keep) {
            v = intercepting;
            status = intercepting;
        }
    } else if (sharedData->getCapturedButton() != '?') {
        // A held button's moves belong to the view it pressed, so a drag
        // neither selects nor lights the views it passes over. A drag from a
        // drop-down's opener into its popup still reaches the popup's items.
        CWindowView* pressed = sharedData->getPressedView();
        CObject* opener = sharedData->getPopupOpener();
        CWindowView* popupRoot = sharedData->getPopupRootView();
        const bool intoPopup = pressed && opener && popupRoot && v && liesInside(pressed, opener) &&
                               liesInside(v, popupRoot);
        if (pressed && !intoPopup) {
            v = pressed;
            status = pressed;
        }
    }
    if (!v) {
        if (CErrorList* err = onMouseExit())
            return ZEM_ERROR(err, getFullName());
        return nullptr;
    }
    while (v->isDecorative()) {
        v = v->getParentView();
        if (!v)
            return nullptr;
    }
    CWindow* window = sharedData->findWindowOfView(v);
    if (!window || window->isBlocked)
        return nullptr;

    CWindow* popup = sharedData->getPopupWindow();
    CObject* opener = sharedData->getPopupOpener();
    const bool hoverFirst = popup && opener && popup != window && !liesInside(v, opener);
    if (hoverFirst) {
        if (CErrorList* err = sharedData->setHoverView(v))
            return ZEM_ERROR(err, getFullName());
        if (CErrorList* err = sharedData->setStatusView(status))
            return ZEM_ERROR(err, getFullName());
    }
    if (!v->isDisabledRecursive()) {
        if (CErrorList* err = window->updateActualPosition())
            return ZEM_ERROR(err, getFullName());
        CEventParams out;
        out.param("button").setInt(sharedData->getCapturedButton());
        for (const char* name : {"is-button-l", "is-button-r", "is-alt", "is-ctrl", "is-shift"})
            out.param(name) = params->param(name);
        out.param("x").setDouble(px - window->actualX - v->getTotalRect().x);
        out.param("y").setDouble(py - window->actualY - v->getTotalRect().y);
        const int delta = params->getInt("delta", 0);
        const char* event = "mouse-move";
        if (delta != 0) {
            out.param("delta").setInt(delta < 0 ? -1 : 1);
            event = "mouse-wheel";
        }
        if (CErrorList* err = objectOf(v)->callMethodWithParams(event, out))
            return ZEM_ERROR(err, getFullName());
    }
    if (CErrorList* err = sharedData->setHoverView(v))
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = sharedData->setStatusView(status))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onMouseWheel(CEventParams* params)
{
    return onMouseMove(params);
}

CErrorList* CWindow::onMouseExit()
{
    if (isBlocked)
        return nullptr;
    if (CErrorList* err = sharedData->setHoverView(nullptr))
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = sharedData->setStatusView(nullptr))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onMouseButtonReset()
{
    return nullptr;
}

CErrorList* CWindow::onAutoClickTimer()
{
    const double timeout = rootObject->getDoubleAttr("auto-click-timeout", 0.0);
    const double now = interfaceNow();
    if (autoClickDeadline < 1.0) {
        autoClickDeadline = now + timeout;
        return nullptr;
    }
    if (autoClickDeadline > now)
        return nullptr;
    autoClickDeadline = now + timeout;
    const CHIDInfo& hid = sharedData->getHIDInfo();
    CWindowView* v = sharedData->findViewAtScreenPoint(hid.position.x, hid.position.y, false);
    while (v && v->isClickThrough())
        v = v->getParentView();
    if (!v || v->isDisabledRecursive() || sharedData->findWindowOfView(v) != this)
        return nullptr;
    double ax = 0, ay = 0;
    getActualPosition(ax, ay);
    CEventParams out;
    out.param("x").setDouble(hid.position.x - ax - v->getTotalRect().x);
    out.param("y").setDouble(hid.position.y - ay - v->getTotalRect().y);
    if (CErrorList* err = objectOf(v)->callMethodWithParams("auto-click", out))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onResetAutoClick()
{
    autoClickDeadline = interfaceNow() + rootObject->getDoubleAttr("auto-click-timeout", 0.0);
    return nullptr;
}

int CWindow::onEditorWheel(bool isNegative)
{
    CHIDInfo& hid = sharedData->getHIDInfo();
    hid.update(false, false);
    CEventParams params;
    params.param("delta").setInt(isNegative ? -1 : 1);
    params.param("x").setDouble(hid.position.x);
    params.param("y").setDouble(hid.position.y);
    setFlag(params, "is-button-l", hid.isButtonL);
    setFlag(params, "is-button-r", hid.isButtonR);
    setFlag(params, "is-alt", hid.isAlt);
    setFlag(params, "is-ctrl", hid.isCtrl);
    setFlag(params, "is-shift", hid.isShift);
    logError(callMethodWithParams("mouse-wheel", params));
    return 1;
}

// ---- Keyboard and focus -----------------------------------------------------------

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
    if (isBlocked) {
        // The keys stay where the user clicked last, often this window
        // under a modal one: Escape still closes that one.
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
    if (isBlocked)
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
    if (sharedData->getPopupWindow() == this)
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

CErrorList* CWindow::onBlockWindow(CEventParams*)
{
    ++blockCount;
    isBlocked = true;
    return nullptr;
}

CErrorList* CWindow::onUnblockWindow()
{
    if (blockCount > 0)
        --blockCount;
    isBlocked = blockCount > 0;
    return nullptr;
}

}  // namespace zem
