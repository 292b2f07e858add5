#pragma once
// The few operating-system services the rest of the system calls directly,
// the fatal error report and the clipboard. All static; no lock of their own,
// callable from any thread (the message boxes and the fatal error window run a
// modal loop on the calling thread).
//
// Paths read from the system come back with '/' as the separator. Texts handed
// to the system go as UTF-16: an 8-bit string is widened byte by byte.

#include "Core/CArray.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace zem {

class CErrorList;

// One result of CSystem::collectFiles; owned (and deleted) by the caller.
struct CFileEntry {
    CString path;  // the searched folder, ending in '/', then the name
    CString name;  // as the file system spells it
    bool isFolder = false;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }
};

using CFileEntryList = CArray<CFileEntry*, 8>;

class CSystem {
public:
    // The DLL's own file path and its folder (ending in '/'); empty until
    // initModulePath has run.
    static CString modulePath;
    static CString moduleFolder;

    // Posts `message` to the window's queue with wParam 0 and lParam =
    // `parameter`. The way work crosses to the user-interface thread.
    [[nodiscard]] static CErrorList* sendEvent(HWND window, UINT message, LPARAM parameter);

    // Modal message boxes owned by the active window; they block the caller.
    static bool askYesNo(const CString& caption, const CString& text);
    static void showMessage(const CString& caption, const CString& text, bool isWarning);

    // Appends the files of `folder` (and, when recursive, of its sub-folders,
    // depth first, a folder's own entry before its content when
    // includeFolders) to `list`. A flat search never lists folders. On a
    // failure the entries found so far stay in the list.
    [[nodiscard]] static CErrorList* collectFiles(const CString& folder, bool recursive, bool includeFolders, CFileEntryList& list);

    // Creates every missing folder of the path from the left; '/' and '\'
    // both separate. True when all of them exist afterwards.
    static bool createDirectories(const CString& path);
    // An empty path counts as existing. Leaves the current directory alone.
    static bool directoryExists(const CString& path);
    // Without a trailing separator (a drive root comes back as "C:"); empty
    // when it cannot be read.
    static CString getCurrentDirectory();
    // Empty for an empty name or when the system cannot make the path.
    static CString getFullPath(const CString& name);

    // Sets modulePath and moduleFolder from the module this code is linked
    // into; leaves them as they were when the name cannot be read whole.
    static void initModulePath();

    // The fatal error report: logs the chain, deletes it (the caller's pointer
    // is reset to null) and shows its lines in the fatal error window, which
    // blocks the calling thread until the user closes it. With the
    // environment variable TIDEWELL_NO_ERROR_WINDOW=1 (read once, at the first
    // report) the chain is only logged and deleted.
    static void showError(CErrorList*& chain);

    // The window procedure of the fatal error window.
    static LRESULT CALLBACK errorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Whether showError only logs. Starts from the environment variable; the
    // tests switch it to reach both paths.
    static bool isErrorWindowSuppressed();
    static void setErrorWindowSuppressed(bool suppressed);

    // The handle of the module this code is linked into (the plug-in DLL, or
    // the test program); it does not depend on the DLL entry having run.
    static HMODULE getOwnModule();
};

// Text on the system clipboard, always as CF_UNICODETEXT. For the
// user-interface thread.
class CClipboard {
public:
    // Replaces the clipboard's content; does nothing when the clipboard
    // cannot be opened.
    static void setText(const CString& text);
    // The clipboard's text up to its first 0 (16-bit), an empty 8-bit string
    // when it holds none; `out` is emptied first.
    static void getText(CString& out);
};

}  // namespace zem
