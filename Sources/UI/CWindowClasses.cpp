#include "UI/CWindowClasses.h"

#include "Audio/Link/CLinkWake.h"
#include "Core/CEntryGuard.h"
#include "Core/CSystem.h"
#include "Core/CThread.h"
#include "UI/UIStaticOrder.h"
#include "Core/WideText.h"
#include "UI/CStdEventBridge.h"
#include "UI/Window/CWindow.h"
#include "UI/Window/CWindowProc.h"

namespace zem {

namespace {

// The extended class record is 48 bytes on 32-bit Windows; cbSize says so.
static_assert(sizeof(void*) != 4 || sizeof(WNDCLASSEXW) == 48, "WNDCLASSEXW layout");

CWindowClass windowClasses ZEM_STATIC_ORDER(kStaticWindowClasses);

// A 16-bit copy of prefix followed by suffix.
CString className(const CString& prefix, const char* suffix)
{
    CString name = widened(prefix);
    name.append(widened(CString(suffix)));
    return name;
}

CString errorCodeText()
{
    return systemErrorText(GetLastError());
}

}  // namespace

CWindowClass& CWindowClass::get()
{
    return windowClasses;
}

CErrorList* CWindowClass::init(const CString& prefix)
{
    const HINSTANCE module = CSystem::getOwnModule();

    windowClassName = className(prefix, "UIWindow");
    windowClass = WNDCLASSEXW{};
    windowClass.cbSize = sizeof(WNDCLASSEXW);
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = uiWindowProc;
    windowClass.hInstance = module;
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.lpszClassName = wideChars(windowClassName);
    if (!RegisterClassExW(&windowClass))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CWindowClass_init_RegClassError Unable to register window class (error %1).",
                         errorCodeText());
    isWindowClassRegistered = true;

    bridgeClassName = className(prefix, "Bridge");
    bridgeClass = WNDCLASSW{};
    bridgeClass.lpfnWndProc = bridgeWindowProc;
    bridgeClass.hInstance = module;
    bridgeClass.lpszClassName = wideChars(bridgeClassName);
    if (!RegisterClassW(&bridgeClass))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CWindowClass_init_RegBridgeClassError Unable to register bridge window class "
                         "(error %1).",
                         errorCodeText());
    isBridgeClassRegistered = true;
    return nullptr;
}

void CWindowClass::deinit()
{
    // A flag is cleared only when its class is gone, so that an explicit
    // deinit before the static destructor does not unregister twice, and a
    // class whose windows still exist is tried again later.
    const HINSTANCE module = CSystem::getOwnModule();
    if (isWindowClassRegistered && UnregisterClassW(wideChars(windowClassName), module))
        isWindowClassRegistered = false;
    if (isBridgeClassRegistered && UnregisterClassW(wideChars(bridgeClassName), module))
        isBridgeClassRegistered = false;
    if (!isWindowClassRegistered) {
        windowClass.lpszClassName = nullptr;
        windowClassName.clear();
    }
    if (!isBridgeClassRegistered) {
        bridgeClass.lpszClassName = nullptr;
        bridgeClassName.clear();
    }
}

const wchar_t* CWindowClass::getWindowClassName() const
{
    return windowClassName.isEmpty() ? L"" : wideChars(windowClassName);
}

const wchar_t* CWindowClass::getBridgeClassName() const
{
    return bridgeClassName.isEmpty() ? L"" : wideChars(bridgeClassName);
}

LRESULT CALLBACK uiWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // No background to erase: every pixel comes from a sector bitmap.
    if (message == WM_ERASEBKGND)
        return 0;
    CFloatingPointGuard guard;
    return guardEntry("the window procedure", LRESULT(0), [&]() -> LRESULT {
        auto* object = reinterpret_cast<CWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        // The class is a wide one: its default handling must take the
        // messages' texts as wide texts too.
        if (!object)
            return DefWindowProcW(window, message, wParam, lParam);
        LRESULT result = 0;
        logError(CWindowProc::processMessage(window, message, wParam, lParam, object, result));
        return result;
    });
}

LRESULT CALLBACK bridgeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CFloatingPointGuard guard;
    return guardEntry("the event bridge window", LRESULT(0), [&]() -> LRESULT {
        auto* bridge = reinterpret_cast<CUIEventBridge*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (message == kBridgeEventMessage && bridge) {
            logError(bridge->deliverEvent(int32_t(lParam)));
            return 0;
        }
        if (message == kLinkWakeMessage) {
            CLinkWake::serveThread(true);
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    });
}

}  // namespace zem
