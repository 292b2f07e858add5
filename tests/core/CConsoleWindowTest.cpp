#include "Core/CConsoleWindow.h"
#include "Core/Log.h"

#include "FileTestFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zem;
using zemtest::str;

namespace {

// Waits for the console's thread to make its window (a fault fails the test
// after a generous while instead of hanging it).
HWND waitForWindow(CConsoleWindow& console)
{
    for (int i = 0; i < 4000; ++i) {
        if (HWND window = console.getWindow())
            return window;
        Sleep(5);
    }
    return nullptr;
}

// Asked from the test's thread: the console's thread answers while it waits.
std::string windowText(HWND window)
{
    const int n = GetWindowTextLengthA(window);
    std::string text(size_t(n) + 1, '\0');
    GetWindowTextA(window, &text[0], n + 1);
    text.resize(size_t(n));
    return text;
}

std::vector<std::string> shownLines(HWND window)
{
    const std::string text = windowText(window);
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    EXPECT_EQ(at, text.size()) << "text ends in CR LF";
    // The text ends with one more CR LF: an empty last line.
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
        EXPECT_EQ(lines.back(), "");
        lines.pop_back();
    }
    return lines;
}

std::string numbered(int i)
{
    return "line " + std::to_string(i);
}

class CConsoleWindowTest : public ::testing::Test {
protected:
    void start()
    {
        ASSERT_EQ(console.runThread(false), nullptr);
        window = waitForWindow(console);
        ASSERT_NE(window, nullptr);
    }
    void print(const std::string& line) { console.printLine(CString(line.c_str())); }

    CConsoleWindow console{700};
    HWND window = nullptr;
};

TEST_F(CConsoleWindowTest, TheWindowIsAReadOnlyEditOnTheConsoleThread)
{
    start();
    EXPECT_EQ(str(console.getName()), "console");
    char className[16] = {};
    GetClassNameA(window, className, 16);
    EXPECT_STREQ(className, "Edit");
    EXPECT_EQ(windowText(window), "Log Console");
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), console.getThreadId());
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    // The edit control trades WS_BORDER for a border of its own.
    const LONG_PTR wanted = WS_POPUP | WS_DLGFRAME | WS_SYSMENU | ES_READONLY | ES_MULTILINE | WS_VSCROLL | WS_HSCROLL;
    EXPECT_EQ(style & wanted, wanted);
    RECT frame;
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    EXPECT_EQ(frame.right, 700);
    EXPECT_EQ(frame.bottom, 950);

    LOGFONTA font = {};
    HFONT handle = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
    ASSERT_NE(handle, nullptr);
    GetObjectA(handle, sizeof font, &font);
    EXPECT_STREQ(font.lfFaceName, "Verdana");
    EXPECT_EQ(font.lfHeight, -12);
}

TEST_F(CConsoleWindowTest, LinesPrintedBeforeTheWindowAppearWithTheNextOne)
{
    print("early 1");
    print("early 2");
    start();
    EXPECT_EQ(windowText(window), "Log Console");
    print("late");
    EXPECT_EQ(windowText(window), "early 1\r\nearly 2\r\nlate\r\n\r\n");
    // The caret stands before the last character, in view.
    DWORD from = 0, to = 0;
    SendMessageA(window, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    const DWORD last = DWORD(windowText(window).size() - 1);
    EXPECT_EQ(from, last);
    EXPECT_EQ(to, last);
}

TEST_F(CConsoleWindowTest, KeepsTheMostRecentLines)
{
    // Printed before the window exists, so that only the last two lines are
    // sent to it.
    for (int i = 1; i < CConsoleWindow::kMaxLines; ++i)
        print(numbered(i));
    start();
    print(numbered(250));
    std::vector<std::string> lines = shownLines(window);
    ASSERT_EQ(lines.size(), 250u);
    EXPECT_EQ(lines.front(), "line 1");

    print(numbered(251));
    lines = shownLines(window);
    ASSERT_EQ(lines.size(), 250u);
    EXPECT_EQ(lines.front(), "line 2");
    EXPECT_EQ(lines.back(), "line 251");
}

TEST_F(CConsoleWindowTest, StopClosesTheWindowAndARestartShowsEverything)
{
    start();
    print("before");
    console.stop();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(console.getWindow(), nullptr);
    print("while stopped");  // kept, not sent anywhere

    start();
    print("after");
    EXPECT_EQ(shownLines(window), (std::vector<std::string>{"before", "while stopped", "after"}));
}

TEST_F(CConsoleWindowTest, ServesTheLogAsItsConsole)
{
    start();
    CConsole* previous = getLogConsole();
    setLogConsole(&console);
    logFormatted(CString("root.child"), "value %d", 5);
    setLogConsole(previous);
    EXPECT_EQ(shownLines(window), (std::vector<std::string>{"value 5 // root.child"}));
}

TEST_F(CConsoleWindowTest, PrintersOnManyThreadsAndAStopInTheirMidst)
{
    start();
    std::atomic<bool> quit{false};
    std::atomic<int> printed{0};
    std::vector<std::thread> printers;
    for (int t = 0; t < 4; ++t)
        printers.emplace_back([&, t] {
            for (int i = 0; !quit.load(); ++i) {
                print("printer " + std::to_string(t) + " line " + std::to_string(i));
                ++printed;
            }
        });
    while (printed.load() < 20)
        Sleep(1);
    // A printer sends to the window meanwhile: the console's thread must
    // still get to its end.
    console.stop();
    EXPECT_FALSE(IsWindow(window));
    quit = true;
    for (std::thread& printer : printers)
        printer.join();

    start();
    print("last");
    const std::vector<std::string> lines = shownLines(window);
    EXPECT_EQ(lines.size(), size_t(std::min(CConsoleWindow::kMaxLines, printed.load() + 1)));
    EXPECT_EQ(lines.back(), "last");
}

// While the console's window takes one printer's text, a second printer on
// another thread prints; the window's procedure waits for that print,
// running its thread's messages meanwhile.
struct NestedPrint {
    CConsoleWindow* console = nullptr;
    WNDPROC editProc = nullptr;
    bool started = false;
    std::atomic<bool> returned{false};
    bool returnedWhileShown = false;
    std::thread printer;
};
NestedPrint nested;

LRESULT CALLBACK printWhileShown(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETTEXT && !nested.started) {
        nested.started = true;
        nested.printer = std::thread([] {
            nested.console->printLine(CString("second"));
            nested.returned = true;
        });
        // A bound only for a printer that never returns.
        const DWORD start = GetTickCount();
        while (!nested.returned && GetTickCount() - start < 10000) {
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        nested.returnedWhileShown = nested.returned;
    }
    return CallWindowProcA(nested.editProc, window, message, wParam, lParam);
}

TEST_F(CConsoleWindowTest, APrinterDoesNotWaitWhileTheWindowTakesAnothersText)
{
    start();
    nested.console = &console;
    nested.editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&printWhileShown)));
    ASSERT_NE(nested.editProc, nullptr);
    print("first");
    ASSERT_TRUE(nested.started);
    nested.printer.join();
    EXPECT_TRUE(nested.returnedWhileShown);
    // The first printer shows the second's line too.
    EXPECT_EQ(shownLines(window), (std::vector<std::string>{"first", "second"}));
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(nested.editProc));
}

TEST(CConsoleWindow, DestroyingARunningConsoleStopsIt)
{
    auto console = std::make_unique<CConsoleWindow>(400);
    ASSERT_EQ(console->runThread(false), nullptr);
    HWND window = waitForWindow(*console);
    ASSERT_NE(window, nullptr);
    HANDLE thread = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), console->getThreadHandle(), GetCurrentProcess(), &thread, 0,
                                FALSE, DUPLICATE_SAME_ACCESS));
    setLogConsole(console.get());

    console.reset();
    EXPECT_EQ(WaitForSingleObject(thread, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_FALSE(IsWindow(window));
    // No longer the log's console either.
    EXPECT_EQ(getLogConsole(), nullptr);
    CloseHandle(thread);
}

}  // namespace
