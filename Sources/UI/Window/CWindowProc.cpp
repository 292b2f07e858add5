#include "UI/Window/CWindowProc.h"

#include "Core/CCallOut.h"
#include "Core/CEventParams.h"
#include "Core/CMath.h"
#include "UI/View/CSectorMap.h"
#include "UI/Window/CKeyboardHook.h"
#include "UI/Window/CWindow.h"
#include "UI/Window/CWindowSharedData.h"

#include <windowsx.h>

namespace zem {

bool focusOnClick = true;

namespace {

#if defined(__i386__)
static_assert(sizeof(TRACKMOUSEEVENT) == 16, "the leave-tracking record");
#endif

struct KeyRow {
    WPARAM virtualKey;
    uint16_t code;
};

const KeyRow keyTable[] = {
    {VK_INSERT, 0x7F02}, {VK_DELETE, 0x7F03}, {VK_HOME, 0x7F07},    {VK_END, 0x7F08},   {VK_PRIOR, 0x7F09},
    {VK_NEXT, 0x7F0A},   {VK_LEFT, 0x7F0B},   {VK_RIGHT, 0x7F0C},   {VK_UP, 0x7F0D},    {VK_DOWN, 0x7F0E},
    {VK_MENU, 0x7F11},   {VK_CONTROL, 0x7F12}, {VK_SHIFT, 0x7F13}, {0, 0},
};

int highBit(int virtualKey)
{
    return (GetKeyState(virtualKey) & 0x8000) ? 1 : 0;
}

void setInt(CEventParams& params, const char* name, int value)
{
    params.param(name).setInt(value);
}

// "x", "y", the buttons and the modifiers of a mouse message; the position
// as the message carries it plus (dx, dy).
void setMouseParams(CEventParams& params, LPARAM lParam, WPARAM keys, int dx, int dy)
{
    setInt(params, "x", GET_X_LPARAM(lParam) + dx);
    setInt(params, "y", GET_Y_LPARAM(lParam) + dy);
    setInt(params, "is-button-l", (keys & MK_LBUTTON) ? 1 : 0);
    setInt(params, "is-button-r", (keys & MK_RBUTTON) ? 1 : 0);
    setInt(params, "is-alt", highBit(VK_MENU));
    setInt(params, "is-ctrl", (keys & MK_CONTROL) ? 1 : 0);
    setInt(params, "is-shift", (keys & MK_SHIFT) ? 1 : 0);
}

// Whether focus moving to `target` comes from the interface's own helper
// window, which takes the focus for a moment without the editor losing it.
// A system dialog of this thread (a file dialog a popup's button opened)
// takes the activation while it runs: the popup stays open to take its result.
bool isActivationToOwnDialog(LPARAM target)
{
    const HWND window = reinterpret_cast<HWND>(target);
    wchar_t name[8] = {};
    return window && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId() &&
           GetClassNameW(window, name, 8) && lstrcmpW(name, L"#32770") == 0;
}

bool isFocusToHelper(CWindow* window, WPARAM target)
{
    CWindowSharedData* shared = window->getSharedData();
    if (!shared)
        return false;
    CWindow* clicked = shared->getLastClickedWindow();
    if (clicked && clicked->getIsHelperWindow())
        return true;
    for (int i = 0; i < shared->getWindowCount(); ++i) {
        CWindow* w = shared->getWindow(i);
        if (w && w->getTopLevelHandle() == reinterpret_cast<HWND>(target))
            return w->getIsHelperWindow();
    }
    return false;
}

CErrorList* paint(HWND hwnd, WPARAM wParam, CWindow* window)
{
    RECT update{0, 0, 0, 0};
    if (!GetUpdateRect(hwnd, &update, FALSE))
        return nullptr;
    PAINTSTRUCT ps;
    HDC dc = reinterpret_cast<HDC>(wParam);
    const bool ownPaint = dc == nullptr;
    if (ownPaint) {
        dc = BeginPaint(hwnd, &ps);
        if (!dc)
            return nullptr;
    }
    SetWindowOrgEx(dc, 0, 0, nullptr);
    double width = 0, height = 0;
    window->getWindowSize(width, height);
    IntersectClipRect(dc, 0, 0, roundToInt(width), roundToInt(height));
    window->paintDC = dc;
    CEventParams params;
    setInt(params, "x", update.left);
    setInt(params, "y", update.top);
    setInt(params, "width", update.right - update.left);
    setInt(params, "height", update.bottom - update.top);
    CErrorList* err = window->callMethodWithParams("paint", params);
    window->paintDC = nullptr;
    if (ownPaint)
        EndPaint(hwnd, &ps);
    return err;
}

CErrorList* keys(bool isDown, WPARAM wParam, LPARAM lParam, CWindow* window)
{
    WCHAR buffer[8];
    int count = 1;
    if (wParam == VK_PACKET) {
        // A character sent as a Unicode packet (on-screen keyboards, input
        // methods) names no key: its unit is the key data's high word, which
        // then holds no up flag either. A packet goes down and up in turn.
        static bool isPacketDown = false;
        isDown = isDown && !isPacketDown;
        isPacketDown = isDown;
        buffer[0] = WCHAR(HIWORD(lParam));
    } else {
        BYTE state[256];
        GetKeyboardState(state);
        count = ToUnicode(UINT(wParam), 0, state, buffer, 8, 0);
    }
    if (count < 0)
        return nullptr;
    if (count == 0) {
        const uint16_t code = CWindowProc::translateKey(wParam);
        if (!code)
            return nullptr;
        buffer[0] = code;
        count = 1;
    }
    const int isAlt = highBit(VK_MENU);
    const int isCtrl = highBit(VK_CONTROL);
    const int isShift = highBit(VK_SHIFT);
    const char* method = isDown ? "key-press" : "key-release";
    for (int i = 0; i < count && i < 8; ++i) {
        CEventParams params;
        setInt(params, "is-alt", isAlt);
        setInt(params, "is-ctrl", isCtrl);
        setInt(params, "is-shift", isShift);
        setInt(params, "keycode", CWindowProc::keyCodeOf(buffer[i], isCtrl != 0));
        if (CErrorList* err = window->callMethodWithParams(method, params))
            return err;
    }
    return nullptr;
}

}  // namespace

uint16_t CWindowProc::translateKey(WPARAM virtualKey)
{
    for (const KeyRow* row = keyTable; row->virtualKey; ++row)
        if (row->virtualKey == virtualKey)
            return row->code;
    return 0;
}

uint16_t CWindowProc::keyCodeOf(uint16_t unit, bool isCtrl)
{
    switch (unit) {
    case 8:
        return 0x7F04;
    case 9:
        return 0x7F05;
    case 13:
        return 0x7F06;
    case 27:
        return 0x7F01;
    default:
        return isCtrl && unit >= 1 && unit <= 26 ? uint16_t(unit + 0x40) : unit;
    }
}

CErrorList* CWindowProc::processMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, CWindow* window,
                                        LRESULT& result)
{
    CErrorList* err = nullptr;
    switch (message) {
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE && isActivationToOwnDialog(lParam))
            break;
        err = window->callMethod(LOWORD(wParam) == WA_INACTIVE ? "deactivate-window" : "activate-window");
        break;
    case WM_KILLFOCUS:
        if (!isFocusToHelper(window, wParam))
            err = window->callMethod("focus-lost");
        break;
    case WM_PAINT:
        err = paint(hwnd, wParam, window);
        break;
    case WM_CLOSE:
        err = window->callMethod("close-app");
        break;
    case WM_ACTIVATEAPP:
        // A click outside every window while a loop of ours runs (a file
        // dialog the popup opened, its question, a message box) leaves the
        // popup to take the loop's result.
        if (wParam == 0 && window->getSharedData() && !CCallOutLoop::isRunningHere())
            if (CWindow* popup = window->getSharedData()->getPopupWindow())
                err = popup->callMethod("close-window");
        break;
    case WM_MOUSEMOVE: {
        if (!window->isTrackingLeave) {
            window->isTrackingLeave = true;
            TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
            TrackMouseEvent(&track);
        }
        RECT r{0, 0, 0, 0};
        GetWindowRect(hwnd, &r);
        CEventParams params;
        setMouseParams(params, lParam, wParam, r.left, r.top);
        err = window->callMethodWithParams("mouse-move", params);
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK: {
        const int kind = int(message - WM_LBUTTONDOWN) % 3;  // down, up, double click
        const int button = message <= WM_LBUTTONDBLCLK ? 'L' : message <= WM_RBUTTONDBLCLK ? 'R' : 'M';
        RECT r{0, 0, 0, 0};
        GetWindowRect(hwnd, &r);
        CEventParams params;
        setMouseParams(params, lParam, wParam, r.left, r.top);
        setInt(params, "button", button);
        setInt(params, "is-button-down", kind != 1 ? 1 : 0);
        setInt(params, "is-double-click", kind == 2 ? 1 : 0);
        // A blocked window takes no focus: it would come up over its modal
        // window.
        if (kind != 1 && focusOnClick && !window->isInputBlocked())
            SetFocus(window->getHandle());
        err = window->callMethodWithParams("mouse-button", params);
        break;
    }
    case WM_MOUSEWHEEL: {
        CEventParams params;
        setInt(params, "delta", GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? 1 : -1);
        setMouseParams(params, lParam, LOWORD(wParam), 0, 0);
        err = window->callMethodWithParams("mouse-wheel", params);
        break;
    }
    case WM_MOUSELEAVE:
        window->isTrackingLeave = false;
        err = window->callMethod("mouse-exit");
        break;
    case kKeyDownMessage:
    case kKeyUpMessage:
        err = keys(message == kKeyDownMessage, wParam, lParam, window);
        break;
    // Without the hook (no view holds the key focus) the keys of the active
    // window arrive as the system sends them: a popup or a confirmation
    // answers them itself.
    case WM_KEYDOWN:
    case WM_KEYUP:
        err = keys(message == WM_KEYDOWN, wParam, lParam, window);
        break;
    default:
        result = DefWindowProcW(hwnd, message, wParam, lParam);
        return nullptr;
    }
    return err ? ZEM_ERROR(err) : nullptr;
}

}  // namespace zem
