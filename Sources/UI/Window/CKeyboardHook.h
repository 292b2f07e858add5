#pragma once
// Takes the keyboard of the user-interface thread while one of the editor's
// windows holds the key focus, so that keys reach that window instead of the
// host: a thread keyboard hook sends each key to the window as message
// 0x1401 (going down) or 0x1402 (going up) and keeps it from the host.
// While a file dialog is open on the thread, its keys pass to it.
//
// One object for the process. Its lock guards the two handles, held for a
// copy or a change of them (rank 27, LockRank::KeyboardHook, a leaf); the
// hook procedure runs on the hooking thread and sends the key after leaving
// it, so the window procedure runs with no lock of ours held and may attach
// or release. The hook is removed before the lock goes at unload.

#include "Core/CLock.h"

#include <windows.h>

namespace zem {

constexpr UINT kKeyDownMessage = 0x1401;
constexpr UINT kKeyUpMessage = 0x1402;

class CKeyboardHook {
public:
    CKeyboardHook();
    // Removes a hook still installed, then deletes the lock.
    ~CKeyboardHook();
    CKeyboardHook(const CKeyboardHook&) = delete;
    CKeyboardHook& operator=(const CKeyboardHook&) = delete;

    // The process's hook.
    static CKeyboardHook& get();

    // Routes the calling thread's keys to the window (a hooked window is
    // released first; attaching the hooked window hooks anew).
    void attach(HWND window);
    // Stops routing when that window is the hooked one; otherwise nothing.
    void release(HWND window);
    // Whether a hook is installed.
    bool isActive();
    HWND getHookedWindow();
    HHOOK getHookHandle();

    // The WH_KEYBOARD procedure: the process's hook takes the key (no
    // exception or crash leaves it).
    static LRESULT CALLBACK hookProc(int code, WPARAM wParam, LPARAM lParam);

private:
    LRESULT onKey(int code, WPARAM wParam, LPARAM lParam);
    void releaseLocked();

    // Fields, in this order.
    CCriticalSection lock{LockRank::KeyboardHook, "keyboard hook"};
    HWND hookedWindow = nullptr;
    HHOOK hookHandle = nullptr;
};

}  // namespace zem
