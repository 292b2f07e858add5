#pragma once
// "ui:url-opener": an invisible object whose method "open-url" hands the
// address in its attribute "url" (read at every call) to the system shell.
// Blanks become "%20"; nothing else is escaped. Only web addresses (http://
// or https://, any letter case) are opened: anything else could start a
// program or open a file, and is logged and dropped.
//
// User-interface thread only; the shell call runs synchronously.

#include "Core/CObject.h"

#include <windows.h>

namespace zem {

class CURLOpener : public CObject {
public:
    // The shell's open call; tests put their own in its place.
    using ShellOpen = HINSTANCE(WINAPI*)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);

    CURLOpener() = default;

    static void initClassInfo(CClassInfo* info);

    // Never fails.
    [[nodiscard]] virtual CErrorList* openUrl();

    // The address as it goes to the shell: blanks escaped, 8-bit.
    static CString escapedAddress(const CString& url);
    // Whether the address is a web address.
    static bool isWebAddress(const CString& address);
    // Replaces the shell call; null restores ShellExecuteA.
    static void setShellOpen(ShellOpen open);
};

}  // namespace zem
