#pragma once
// Finding this process's own top-level window of a class. FindWindow looks
// across the whole desktop, where the other test programs running at the
// same time may show windows of the same class.

#include <windows.h>

#include <cstring>

namespace zemtest {

inline HWND findOwnWindow(const char* windowClass)
{
    struct Search {
        const char* windowClass;
        HWND found;
    } search{windowClass, nullptr};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            char name[256];
            if (process != GetCurrentProcessId() || !GetClassNameA(window, name, sizeof name) ||
                std::strcmp(name, s->windowClass) != 0)
                return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace zemtest
