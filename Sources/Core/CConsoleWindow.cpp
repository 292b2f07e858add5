#include "Core/CConsoleWindow.h"
#include "Core/WideText.h"

#include "Core/CErrorList.h"
#include "Core/CSystem.h"

#include <cstring>

namespace zem {

CConsoleWindow::CConsoleWindow(int windowWidth) : CThread(CString("console")), width(windowWidth) {}

CConsoleWindow::~CConsoleWindow()
{
    if (getLogConsole() == this)
        setLogConsole(nullptr);
    stop();
}

HWND CConsoleWindow::getWindow()
{
    return window.load();
}

void CConsoleWindow::printLine(const CString& line)
{
    {
        CLock held(lock);
        lines.append(line);
        if (lines.getCount() > kMaxLines) {
            delete lines[0];
            lines.removeAt(0);
        }
        stale = true;
        // The thread showing the lines now shows this one after its own.
        if (showing)
            return;
        showing = true;
    }
    // The text goes to the window's thread without the lock: no printer waits
    // for that thread, and each round shows what was printed meanwhile.
    for (;;) {
        HWND target = nullptr;
        CString text8;
        {
            CLock held(lock);
            target = window.load();
            if (!stale || !target) {
                showing = false;
                return;
            }
            stale = false;
            CString text;
            for (int i = 0; i < lines.getCount(); ++i) {
                text.append(lines.get(i));
                text.appendText("\r\n");
            }
            text.appendText("\r\n");
            text8 = text.narrowedCopy();
        }
        SetWindowTextA(target, text8.text());
        const WPARAM end = WPARAM(text8.getLength() - 1);
        SendMessageA(target, EM_SETSEL, end, LPARAM(end));
        SendMessageA(target, EM_SCROLLCARET, 0, 0);
    }
}

CErrorList* CConsoleWindow::execute()
{
    HWND created;
    HFONT font = nullptr;
    {
        CLock held(lock);
        created = CreateWindowExA(WS_EX_TOPMOST, "EDIT", "Log Console",
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                                      WS_MAXIMIZEBOX | WS_VSCROLL | WS_HSCROLL | ES_READONLY | ES_AUTOHSCROLL |
                                      ES_AUTOVSCROLL | ES_MULTILINE,
                                  0, 0, width, kHeight, nullptr, nullptr, CSystem::getOwnModule(), nullptr);
        if (!created) {
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CConsoleWindow_execute_CreateWindowEx Error %1 creating console window.",
                             systemErrorText(GetLastError()));
        }
        LOGFONTA logFont = {};
        logFont.lfHeight = -12;
        strcpy(logFont.lfFaceName, "Verdana");
        font = CreateFontIndirectA(&logFont);
        SendMessageA(created, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        ShowWindow(created, SW_SHOWNOACTIVATE);
        window.store(created);
    }

    while (waitUpdateWithMessages()) {
    }

    // Forget the handle before the window goes, so that no later printLine
    // sends to it; a send that read the old handle fails once the window is
    // gone.
    window.store(nullptr);

    DestroyWindow(created);
    DeleteObject(font);
    return nullptr;
}

}  // namespace zem
