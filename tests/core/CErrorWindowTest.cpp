/*
 * Drives the error window for real: creates it, inspects its controls, closes it and checks the
 * window class and quit message it leaves behind. Showing the window blocks in a message loop, so
 * watchWhile starts a timer whose callback runs inside that loop, records the texts and then
 * closes the window or posts a quit. The callback reaches its data through the global watch
 * pointer, so one watch can run at a time. Tests with CSystem::showError also set the suppression
 * switch and put it back.
 */
#include "Core/CErrorList.h"
#include "Core/CErrorWindow.h"
#include "Core/CSystem.h"

#include "LineRecorder.h"
#include "OwnWindows.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace zem;
using zemtest::CLineRecorder;
using zemtest::findOwnWindow;

namespace {

std::string windowText(HWND window)
{
    const int n = GetWindowTextLengthW(window);
    // The extra element is for the terminator that GetWindowTextW writes; the resize below removes
    // it again.
    std::wstring wide(size_t(n) + 1, L'\0');
    GetWindowTextW(window, &wide[0], n + 1);
    wide.resize(size_t(n));
    std::string out;
    // Keeps the low byte of each character, enough for the test texts: U+00E9 comes back as the
    // byte E9.
    for (wchar_t c : wide)
        out += char(c);
    return out;
}

std::string className(HWND window)
{
    char name[64] = {};
    GetClassNameA(window, name, 64);
    return name;
}

// The child of the given class, or null.
HWND childOf(HWND parent, const char* childClass)
{
    // Looks at direct children only; the null second argument starts the search at the first one.
    return FindWindowExA(parent, nullptr, childClass, nullptr);
}

LOGFONTA fontOf(HWND window)
{
    LOGFONTA font = {};
    HFONT handle = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
    // Without a font handle the test is marked failed but goes on, and the caller gets the zeroed
    // structure.
    EXPECT_NE(handle, nullptr);
    if (handle)
        GetObjectA(handle, sizeof font, &font);
    return font;
}

bool classRegistered()
{
    // Window classes are registered per module, so the lookup names the module that owns this one.
    WNDCLASSA info;
    return GetClassInfoA(CSystem::getOwnModule(), kErrorWindowClass, &info) != 0;
}

// Switches the fatal error window on for a test and back afterwards.
class ErrorWindowShown {
public:
    // Remembers the earlier setting, so a test that ends early through a failed ASSERT still
    // restores it.
    ErrorWindowShown() : was(CSystem::isErrorWindowSuppressed()) { CSystem::setErrorWindowSuppressed(false); }
    ~ErrorWindowShown() { CSystem::setErrorWindowSuppressed(was); }

private:
    bool was;
};

// What a timer saw of this thread's error window while its loop ran, and
// what it did then (closed it, or posted a quit of its own).
struct WindowSeen {
    bool found = false;
    std::string title;
    std::string notice;
    std::string details;
};

struct Watch {
    WindowSeen seen;
    std::function<void(HWND)> act;
};
// A timer callback receives no pointer of the caller's own, so watchWhile leaves its Watch here
// for the duration of one call.
Watch* watch = nullptr;

void CALLBACK watchErrorWindow(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND window = findOwnWindow(kErrorWindowClass);
    // Until this thread's window exists the timer is left running and the next tick looks again. A
    // window of another thread is ignored, as the test watches its own loop.
    if (!window || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId())
        return;
    // Stopped before acting, so the window is recorded and acted on once.
    KillTimer(nullptr, timer);
    watch->seen.found = true;
    watch->seen.title = windowText(window);
    watch->seen.notice = windowText(childOf(window, "Static"));
    watch->seen.details = windowText(childOf(window, "Edit"));
    watch->act(window);
}

// Runs `show` (which shows the window on this thread); a timer inspects the
// window and then closes it the way the user does.
WindowSeen watchWhile(const std::function<void()>& show,
                      const std::function<void(HWND)>& act = [](HWND w) { PostMessageA(w, WM_CLOSE, 0, 0); })
{
    Watch w;
    w.act = act;
    // Set before the timer starts, since the callback dereferences it without a check.
    watch = &w;
    // With no window given, the system picks the timer's number, and that number is needed to stop
    // it. Ticks arrive while show() dispatches messages on this thread.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, watchErrorWindow);
    show();
    // Needed when no window appeared, because then the callback has not stopped the timer itself.
    KillTimer(nullptr, timer);
    watch = nullptr;
    return w.seen;
}

// A quit message left in this thread's queue: its code, or -1 for none.
int takeQuit()
{
    MSG message;
    // Removes the message as well as reporting it, so a quit cannot leak into the message loop of
    // a later test.
    if (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        return int(message.wParam);
    return -1;
}

TEST(CErrorWindow, CreateBuildsTheWindowTheControlsAndTheClass)
{
    CErrorWindow errorWindow;
    ASSERT_TRUE(errorWindow.create(CString("Title \xE9"), CString("The notice."), CString("one\r\ntwo\r\n")));
    HWND window = errorWindow.getWindow();
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(className(window), "ErrorWindowClass");
    EXPECT_EQ(windowText(window), "Title \xE9");
    EXPECT_TRUE(IsWindowVisible(window));
    const LONG_PTR exStyle = GetWindowLongPtrA(window, GWL_EXSTYLE);
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    EXPECT_TRUE(exStyle & WS_EX_DLGMODALFRAME);
    const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    // Compares the whole mask because WS_CAPTION consists of two bits; a plain non-zero test would
    // pass with one of them.
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
              WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);

    RECT work;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    RECT frame;
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.right - frame.left, 600);
    EXPECT_EQ(frame.bottom - frame.top, 600);
    // Centred from the work area's edges: a right edge of 1920 gives left 660, and a bottom edge
    // of 1040 gives top 220.
    EXPECT_EQ(frame.left, (work.right - 600) / 2);
    EXPECT_EQ(frame.top, (work.bottom - 600) / 2);

    EXPECT_EQ(GetClassLongPtrA(window, GCL_STYLE), LONG_PTR(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS));
    EXPECT_EQ(GetClassLongPtrA(window, GCLP_HBRBACKGROUND), LONG_PTR(COLOR_MENU + 1));

    RECT client;
    GetClientRect(window, &client);
    const int w = client.right, h = client.bottom;
    struct Control {
        const char* className;
        std::string text;
        RECT expected;
    };
    // The notice takes the upper third and the details the rest, each inset by 10. For a client
    // area of 584 by 561 the notice spans 10 to 177 vertically, the details 197 to 551, and both
    // span 10 to 574 horizontally.
    const std::vector<Control> controls = {
        {"Static", "The notice.", {10, 10, 10 + w - 20, 10 + h / 3 - 20}},
        {"Edit", "one\r\ntwo\r\n", {10, h / 3 + 10, 10 + w - 20, h / 3 + 10 + h - h / 3 - 20}},
    };
    for (const Control& c : controls) {
        HWND control = childOf(window, c.className);
        ASSERT_NE(control, nullptr) << c.className;
        EXPECT_EQ(windowText(control), c.text);
        EXPECT_TRUE(IsWindowVisible(control));
        RECT place;
        GetWindowRect(control, &place);
        // Treats the rectangle as two points, turning both corners from screen into client
        // coordinates.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        EXPECT_EQ(place.left, c.expected.left) << c.className;
        EXPECT_EQ(place.top, c.expected.top) << c.className;
        EXPECT_EQ(place.right, c.expected.right) << c.className;
        EXPECT_EQ(place.bottom, c.expected.bottom) << c.className;
        const LOGFONTA font = fontOf(control);
        EXPECT_STREQ(font.lfFaceName, "Verdana");
        // A negative height asks Windows for the character height rather than the cell height.
        EXPECT_EQ(font.lfHeight, -12);
    }
    const LONG_PTR editStyle = GetWindowLongPtrA(childOf(window, "Edit"), GWL_STYLE);
    EXPECT_EQ(editStyle & (ES_READONLY | ES_MULTILINE | WS_VSCROLL | WS_HSCROLL),
              ES_READONLY | ES_MULTILINE | WS_VSCROLL | WS_HSCROLL);

    EXPECT_TRUE(classRegistered());
    errorWindow.destroy();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(classRegistered());
}

TEST(CErrorWindow, CloseEndsTheLoopButLeavesTheWindow)
{
    CErrorWindow errorWindow;
    ASSERT_TRUE(errorWindow.create(CString("t"), CString("n"), CString("d")));
    HWND window = errorWindow.getWindow();
    // SendMessageA returns after the window has handled the close, so the quit is already pending
    // when takeQuit looks.
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(takeQuit(), 0);
}

TEST(CErrorWindow, ShowErrorWindowReturnsWhenTheUserClosesIt)
{
    const WindowSeen seen = watchWhile([] { showErrorWindow(CString("T"), CString("N"), CString("D")); });
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, "T");
    EXPECT_EQ(seen.notice, "N");
    EXPECT_EQ(seen.details, "D");
    EXPECT_EQ(findOwnWindow(kErrorWindowClass), nullptr);
    EXPECT_FALSE(classRegistered());
    // The window's own quit is consumed by its loop.
    EXPECT_EQ(takeQuit(), -1);
}

TEST(CErrorWindow, AQuitFromElsewhereIsHandedOn)
{
    // The callback leaves the window open and posts a quit with code 7. The loop ends on it, but
    // the code must be back in the queue afterwards for an outer loop to see.
    const WindowSeen seen =
        watchWhile([] { showErrorWindow(CString("T"), CString("N"), CString("D")); }, [](HWND) { PostQuitMessage(7); });
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(findOwnWindow(kErrorWindowClass), nullptr);
    EXPECT_EQ(takeQuit(), 7);
}

TEST(CErrorWindow, TwoThreadsShareTheClass)
{
    HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool firstMade = false;
    // The window is created and destroyed on this thread, as Windows requires; the destructor runs
    // once release is signalled.
    std::thread first([&] {
        CErrorWindow errorWindow;
        firstMade = errorWindow.create(CString("first"), CString("n"), CString("d"));
        SetEvent(created);
        WaitForSingleObject(release, INFINITE);
    });
    WaitForSingleObject(created, INFINITE);
    ASSERT_TRUE(firstMade);
    {
        CErrorWindow second;
        EXPECT_TRUE(second.create(CString("second"), CString("n"), CString("d")));
        EXPECT_NE(second.getWindow(), nullptr);
    }
    // The first window still stands; its close unregisters the class.
    EXPECT_TRUE(classRegistered());
    SetEvent(release);
    // Joined before the class is checked, because the first window is gone only when its thread
    // has finished.
    first.join();
    EXPECT_FALSE(classRegistered());
    CloseHandle(created);
    CloseHandle(release);
}

TEST(CErrorWindow, ShowErrorShowsTheChainLinesOrNoDetails)
{
    ErrorWindowShown shown;
    CLineRecorder recorder;

    CErrorList* chain = ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_run_Key Went wrong: %1.", CString("disk"));
    // Copied now because showError sets the chain pointer to null, after which the line can't be
    // read.
    const std::string trace = [&] {
        CString line = chain->getLine(1).narrowedCopy();
        return std::string(line.text(), size_t(line.getLength()));
    }();
    WindowSeen seen = watchWhile([&] { CSystem::showError(chain); });
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(chain, nullptr);
    EXPECT_EQ(seen.title, "Quorvane Application Message");
    EXPECT_EQ(seen.notice, kErrorWindowNotice);
    // Each chain line ends in a carriage return and newline, the line break that a multiline edit
    // control shows.
    EXPECT_EQ(seen.details, "Went wrong: disk.\r\n" + trace + "\r\n");
    EXPECT_EQ(recorder.taken(), (std::vector<std::string>{"Went wrong: disk.", trace}));

    CErrorList* none = nullptr;
    seen = watchWhile([&] { CSystem::showError(none); });
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.details, "<no details>");
}

TEST(CErrorWindow, SuppressedShowErrorOnlyLogs)
{
    const bool was = CSystem::isErrorWindowSuppressed();
    CSystem::setErrorWindowSuppressed(true);
    CLineRecorder recorder;

    CErrorList* chain = ZEM_ERROR(nullptr, emptyString, "Went wrong.");
    // Should a window appear after all, the watcher closes it.
    WindowSeen seen = watchWhile([&] { CSystem::showError(chain); });
    // The window must not appear, yet the chain is still consumed and its lines still reach the
    // log.
    EXPECT_FALSE(seen.found);
    EXPECT_EQ(chain, nullptr);
    ASSERT_EQ(recorder.taken().size(), 2u);
    EXPECT_EQ(recorder.taken()[0], "Went wrong.");

    CErrorList* none = nullptr;
    seen = watchWhile([&] { CSystem::showError(none); });
    EXPECT_FALSE(seen.found);
    EXPECT_EQ(recorder.taken().back(), "<no details>");
    CSystem::setErrorWindowSuppressed(was);
}

}  // namespace
