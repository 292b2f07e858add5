#pragma once
// The log console: shows the most recent log lines in a read-only edit window
// that lives on a thread of its own ("console"). printLine may be called from
// any thread; it holds the console's lock only while it changes or copies the
// lines, never while it sends the text to the window. One printer at a time
// sends, again until the window shows every line printed meanwhile.

#include "Core/CLock.h"
#include "Core/CStringArray.h"
#include "Core/CThread.h"
#include "Core/Log.h"

#include <windows.h>

#include <atomic>

namespace zem {

class CConsoleWindow : public CConsole, public CThread {
public:
    static constexpr int kMaxLines = 250;
    static constexpr int kHeight = 950;

    // Starts nothing: runThread opens the window on the console's thread.
    explicit CConsoleWindow(int width);
    // Stops a running console first: its thread works on this object.
    ~CConsoleWindow() override;

    // Keeps the line (the oldest goes beyond kMaxLines) and shows all of them.
    // Lines printed before the window exists appear with the first line
    // printed after it.
    void printLine(const CString& line) override;

    // The thread body: makes the window and keeps it alive until stop.
    [[nodiscard]] CErrorList* execute() override;

    // The edit window; null while the console's thread has none.
    HWND getWindow();

private:
    // Set under the lock by the console's thread; cleared by it without the
    // lock when the window goes (see execute).
    std::atomic<HWND> window{nullptr};
    int width;
    CCriticalSection lock;  // the lines, the two flags, and the window handle while it lives
    CStringArray lines;
    bool stale = false;    // lines printed since the window last got them
    bool showing = false;  // a printer is sending the lines to the window
};

}  // namespace zem
