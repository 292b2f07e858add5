/*
 * Builds the error window from a registered class, a top-level window and two child controls, runs
 * a message loop for it, and takes it all down again. The window procedure and run work together
 * through the window's user data and the quit message: a close by the user marks the window before
 * the loop is told to end. create must succeed before run has anything to do, and destroy copes
 * with whatever part of the window was made.
 */
#include "Core/CErrorWindow.h"

#include "Core/CCallOut.h"
#include "Core/CEntryGuard.h"
#include "Core/CSystem.h"
#include "Core/ProductIdentity.h"
#include "Core/WideText.h"

#include <cstring>

namespace zem {

const char* const kErrorWindowTitle = ZEM_MAKER_NAME " Application Message";
const char* const kErrorWindowNotice =
    "A problem occurred while running the application. If it persists, please contact " ZEM_MAKER_NAME " support.\r\n"
    "\r\n"
    "To help us find the cause, copy the details below to the clipboard: click into them, select the text "
    "and press Ctrl+Insert. Paste them into an e-mail with Shift+Insert and send it to " ZEM_MAKER_NAME ".";
const char* const kErrorWindowClass = "ErrorWindowClass";

namespace {

// Window user data once the user has closed the window.
constexpr LONG_PTR kClosedByUser = 1;

// A child control with its text, the font, shown; null when it cannot be made.
HWND createControl(HWND parent, const wchar_t* className, DWORD style, const CString& text, int x, int y, int width,
                   int height, HFONT font)
{
    const CString wide = widened(text);
    HWND control = CreateWindowExW(WS_EX_TOPMOST, className, wideChars(wide),
                                   WS_CHILD | style, x, y, width, height, parent, nullptr,
                                   CSystem::getOwnModule(), nullptr);
    if (control) {
        // No redraw is asked for, since the control is still hidden: its style carries no
        // WS_VISIBLE, and it is shown only once it has its font.
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        ShowWindow(control, SW_SHOW);
    }
    return control;
}

}  // namespace

// Handles WM_CLOSE itself and leaves the rest to DefWindowProcA. Passing WM_CLOSE on would destroy
// the window at once, and run could no longer read the mark from its user data. A body that fails
// answers 0.
LRESULT CALLBACK CSystem::errorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return guardEntry("the error window", LRESULT(0), [&]() -> LRESULT {
        if (message == WM_CLOSE) {
            // Ends the window's own loop; CErrorWindow destroys the window.
            SetWindowLongPtrA(window, GWLP_USERDATA, kClosedByUser);
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    });
}

bool CErrorWindow::create(const CString& title, const CString& notice, const CString& details)
{
    // A second create on the same object starts from nothing, so the earlier window, font and
    // class registration are not lost.
    destroy();
    HINSTANCE instance = CSystem::getOwnModule();

    WNDCLASSA windowClass = {};
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = &CSystem::errorWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // Windows takes a system colour as a class brush when it is given as the colour index plus
    // one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_MENU + 1);
    windowClass.lpszClassName = kErrorWindowClass;
    // A fatal error on a second thread while the first window is still open
    // shares the class instead of going unseen.
    if (!RegisterClassA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    // Also set when the class already existed, so that this window too tries to unregister it when
    // it closes.
    registered = true;

    RECT work;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
        destroy();
        return false;
    }

    const CString title8 = title.narrowedCopy();
    window = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kErrorWindowClass, title8.text(),
                             WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
                             (work.right - kErrorWindowWidth) / 2, (work.bottom - kErrorWindowHeight) / 2,
                             kErrorWindowWidth, kErrorWindowHeight, nullptr, nullptr, instance, nullptr);
    if (!window) {
        destroy();
        return false;
    }
    ShowWindow(window, SW_SHOWNORMAL);

    RECT client;
    GetClientRect(window, &client);
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;

    LOGFONTA logFont = {};
    // A negative height asks for a character height of 12 pixels; a positive one would be matched
    // against the cell height, which includes internal leading.
    logFont.lfHeight = -12;
    strcpy(logFont.lfFaceName, "Verdana");
    font = CreateFontIndirectA(&logFont);

    // The notice takes the upper third and the details the rest, with margins of 10. For h = 570,
    // h / 3 is 190: the notice spans 10 to 180, the details start at 200 and, 360 high, end at
    // 560.
    createControl(window, L"STATIC", 0, notice, 10, 10, w - 20, h / 3 - 20, font);
    createControl(window, L"EDIT",
                  WS_VSCROLL | WS_HSCROLL | ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_MULTILINE, details, 10,
                  h / 3 + 10, w - 20, h - h / 3 - 20, font);
    return true;
}

void CErrorWindow::run()
{
    if (!window)
        return;
    MSG message = {};
    BOOL got;
    CCallOutLoop loop("the error window's message loop");
    // The null window filter takes messages for every window of this thread. GetMessageA gives 0
    // for a quit and -1 for an error; both end the loop, but only a quit can be posted again
    // below.
    while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // The quit was not ours: hand it on to the loop that runs after this one.
    if (got == 0 && GetWindowLongPtrA(window, GWLP_USERDATA) != kClosedByUser)
        PostQuitMessage(int(message.wParam));
}

// The order matters: the controls use the font until the window is gone, and a class cannot be
// unregistered while a window of it exists. Each piece is tested and reset by itself, so a
// half-made window and a repeated call are both fine.
void CErrorWindow::destroy()
{
    if (window) {
        DestroyWindow(window);
        window = nullptr;
    }
    if (font) {
        DeleteObject(font);
        font = nullptr;
    }
    if (registered) {
        // Refused, harmlessly, while another thread's error window is open;
        // the last one to close unregisters.
        UnregisterClassA(kErrorWindowClass, CSystem::getOwnModule());
        registered = false;
    }
}

void showErrorWindow(const CString& title, const CString& notice, const CString& details)
{
    CErrorWindow errorWindow;
    if (!errorWindow.create(title, notice, details))
        return;
    errorWindow.run();
}

}  // namespace zem
