#pragma once
// The two window classes of the process: the class of every editor window
// (prefix + "UIWindow") and the class of the hidden event-bridge windows
// (prefix + "Bridge"). Registered once at DLL attach, on the loading thread,
// and unregistered at unload; windows of either class are made only in
// between.

#include "Core/CErrorList.h"
#include "Core/CString.h"

#include <windows.h>

namespace zem {

class CWindowClass {
public:
    // Both names empty, nothing registered.
    constexpr CWindowClass() : windowClass{}, bridgeClass{} {}
    // Unregisters what is still registered.
    ~CWindowClass() { deinit(); }
    CWindowClass(const CWindowClass&) = delete;
    CWindowClass& operator=(const CWindowClass&) = delete;

    // The window class, then the bridge class; null on success. After a
    // failure of the bridge class the window class stays registered until
    // deinit.
    [[nodiscard]] CErrorList* init(const CString& prefix);
    // Unregisters each registered class and empties its name. May be called
    // again (also by the destructor): a class already gone is left alone, one
    // that still has windows stays registered and is tried again.
    void deinit();

    // The registered names as the system takes them ("" before init).
    const wchar_t* getWindowClassName() const;
    const wchar_t* getBridgeClassName() const;
    bool isWindowRegistered() const { return isWindowClassRegistered; }
    bool isBridgeRegistered() const { return isBridgeClassRegistered; }

    // The process's one window-class object.
    static CWindowClass& get();

private:
    // Fields, in this order; each record's class name points into its name.
    WNDCLASSEXW windowClass;
    WNDCLASSW bridgeClass;
    bool isBridgeClassRegistered = false;
    bool isWindowClassRegistered = false;
    CString bridgeClassName;
    CString windowClassName;
};

// The procedure of the editor windows: the window object stored in the
// window's user data receives each message as a method call (CWindowProc);
// errors are logged, never returned to the system. Runs under the system's
// floating-point settings whatever the host left in the word.
LRESULT CALLBACK uiWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The procedure of the hidden bridge windows: message 0x1400 delivers the
// stored call of the number in lParam; an error is logged. Runs under the
// system's floating-point settings whatever the host left in the word.
LRESULT CALLBACK bridgeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace zem
