#include "UI/Window/CKeyboardHook.h"

#include "Core/CEntryGuard.h"
#include "Core/CLock.h"
#include "Core/CSystem.h"
#include "UI/CFileDialog.h"
#include "UI/UIStaticOrder.h"

namespace zem {

namespace {

CKeyboardHook keyboardHook ZEM_STATIC_ORDER(kStaticKeyboardHook);

}  // namespace

CKeyboardHook::CKeyboardHook() = default;

CKeyboardHook::~CKeyboardHook()
{
    // A hook left installed would call into the unloaded module and find its
    // lock gone.
    CLock hold(lock);
    releaseLocked();
}

void CKeyboardHook::releaseLocked()
{
    hookedWindow = nullptr;
    if (hookHandle) {
        UnhookWindowsHookEx(hookHandle);
        hookHandle = nullptr;
    }
}

CKeyboardHook& CKeyboardHook::get()
{
    return keyboardHook;
}

void CKeyboardHook::attach(HWND window)
{
    CLock hold(lock);
    if (hookedWindow)
        releaseLocked();
    hookedWindow = window;
    hookHandle = SetWindowsHookExA(WH_KEYBOARD, hookProc, CSystem::getOwnModule(), GetCurrentThreadId());
}

void CKeyboardHook::release(HWND window)
{
    CLock hold(lock);
    if (window == hookedWindow)
        releaseLocked();
}

bool CKeyboardHook::isActive()
{
    CLock hold(lock);
    return hookHandle != nullptr;
}

HWND CKeyboardHook::getHookedWindow()
{
    CLock hold(lock);
    return hookedWindow;
}

HHOOK CKeyboardHook::getHookHandle()
{
    CLock hold(lock);
    return hookHandle;
}

LRESULT CALLBACK CKeyboardHook::hookProc(int code, WPARAM wParam, LPARAM lParam)
{
    return guardEntry("the keyboard hook", LRESULT(0),
                      [&]() -> LRESULT { return keyboardHook.onKey(code, wParam, lParam); });
}

LRESULT CKeyboardHook::onKey(int code, WPARAM wParam, LPARAM lParam)
{
    // A file dialog runs on this thread: the keys typed into it are its own.
    const bool isForDialog = code == HC_ACTION && CFileDialog::get().isDialogOpenFor(0);
    HHOOK next;
    HWND window;
    {
        CLock hold(lock);
        next = hookHandle;
        window = hookedWindow;
    }
    // Only a key being taken from the queue: a peek (HC_NOREMOVE) would send
    // the same key twice, and negative codes belong to the chain. The window
    // is of this thread: nothing else can destroy it before the send.
    if (code == HC_ACTION && window && !isForDialog) {
        const UINT message = (lParam & 0x80000000) ? kKeyUpMessage : kKeyDownMessage;
        SendMessageA(window, message, wParam, lParam);
        return 1;
    }
    return CallNextHookEx(next, code, wParam, lParam);
}

}  // namespace zem
