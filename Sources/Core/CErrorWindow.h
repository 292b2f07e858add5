#pragma once
// The fatal error window: a fixed notice above the read-only lines of an error
// chain, shown on the calling thread, which it blocks until the user closes
// it. It runs the thread's own message loop meanwhile, so the caller's other
// windows stay alive.

#include "Core/CString.h"

#include <windows.h>

namespace zem {

extern const char* const kErrorWindowTitle;   // "<maker> Application Message"
extern const char* const kErrorWindowNotice;  // what happened and how to send the details
extern const char* const kErrorWindowClass;   // "ErrorWindowClass"

constexpr int kErrorWindowWidth = 600;
constexpr int kErrorWindowHeight = 600;

// One window of the class; the pieces of showErrorWindow, apart so that the
// window can be made and looked at without its modal loop.
class CErrorWindow {
public:
    CErrorWindow() = default;
    ~CErrorWindow() { destroy(); }
    CErrorWindow(const CErrorWindow&) = delete;
    CErrorWindow& operator=(const CErrorWindow&) = delete;

    // Registers the class (or shares it with a window already open on another
    // thread), creates the window centred in the primary work area with its
    // notice and details, and shows it. False, with nothing left behind, when
    // any step fails.
    bool create(const CString& title, const CString& notice, const CString& details);

    // Dispatches the thread's messages until the user closes the window. A
    // quit message that someone else posted also ends the loop; it is posted
    // again for the caller's own loop.
    void run();

    // Destroys the window and its font and unregisters the class (which the
    // system refuses while another thread's window of it is open).
    void destroy();

    HWND getWindow() const { return window; }

private:
    HWND window = nullptr;
    HFONT font = nullptr;
    bool registered = false;
};

// create, run and destroy; returns at once when the window cannot be made.
void showErrorWindow(const CString& title, const CString& notice, const CString& details);

}  // namespace zem
