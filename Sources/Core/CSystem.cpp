/*
 * Wraps the Windows services the program uses: message boxes, folder walks and creation, paths,
 * error reporting and the clipboard. Text is widened before it goes to the wide-character calls,
 * and the paths obtained from the current directory, full path and module queries come back with
 * forward slashes. The module path and its folder are shared static strings that stay empty until
 * initModulePath has filled them. Error reports pass through a process-wide atomic switch that
 * decides whether a window follows the log entry.
 */
#include "Core/CSystem.h"

#include "Core/CCallOut.h"
#include "Core/CErrorList.h"
#include "Core/CErrorWindow.h"
#include "Core/Log.h"
#include "Core/StaticOrder.h"
#include "Core/WideText.h"

#include <atomic>
#include <cstring>
#include <cwchar>

namespace zem {

CString CSystem::modulePath ZEM_STATIC_ORDER(kStaticSystemStrings);
CString CSystem::moduleFolder ZEM_STATIC_ORDER(kStaticSystemStrings);

namespace {

bool isSeparator(unsigned c)
{
    return c == '/' || c == '\\';
}

// -1: not read yet; 0: the window is shown; 1: showError only logs.
std::atomic<int> errorWindowSuppressed{-1};

// Buffer size in UTF-16 units for full paths and the module path; results that do not fit are
// discarded, not cut.
constexpr int kPathUnits = 512;

}  // namespace

// Finds the module that contains this code from the address of a static inside it. In a DLL,
// asking for the null module name would give the host's executable instead. The reference count is
// left alone, so the handle must not be freed.
HMODULE CSystem::getOwnModule()
{
    static const char anchor = 0;
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&anchor), &module);
    return module;
}

// Posts the message and returns without waiting for the window to handle it; success means only
// that it was queued.
CErrorList* CSystem::sendEvent(HWND window, UINT message, LPARAM parameter)
{
    if (PostMessageA(window, message, 0, parameter))
        return nullptr;
    // Read at once, since later calls may overwrite the thread's last error.
    const DWORD code = GetLastError();
    return ZEM_ERROR(nullptr, emptyString, "@zemstr_CSystem_sendEvent_PostMessage Post message error %1.",
                     systemErrorText(code));
}

bool CSystem::askYesNo(const CString& caption, const CString& text)
{
    // Held in locals so that the text stays alive while the box is open.
    const CString wideText = widened(text);
    const CString wideCaption = widened(caption);
    CCallOutLoop loop("MessageBoxW");
    // The box belongs to the calling thread's active window, or to none if there is no such
    // window. A box that could not be shown returns 0 and so counts as a "no".
    return MessageBoxW(GetActiveWindow(), wideChars(wideText), wideChars(wideCaption),
                       MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) == IDYES;
}

void CSystem::showMessage(const CString& caption, const CString& text, bool isWarning)
{
    const CString wideText = widened(text);
    const CString wideCaption = widened(caption);
    CCallOutLoop loop("MessageBoxW");
    MessageBoxW(GetActiveWindow(), wideChars(wideText), wideChars(wideCaption),
                MB_OK | MB_TOPMOST | (isWarning ? MB_ICONWARNING : MB_ICONINFORMATION));
}

// Walks the folder depth first and appends to the list, each folder entry coming before its
// contents. Entries collected before an error stay in the list.
CErrorList* CSystem::collectFiles(const CString& folderPath, bool recursive, bool includeFolders,
                                  CFileEntryList& list)
{
    // Only '/' counts as the end of the folder: a path ending in '\' gets one too.
    CString folder(folderPath);
    // An empty path becomes "/", the root of the current drive.
    if (folder.isEmpty() || folder.charAt(folder.getLength() - 1) != '/')
        folder.appendChar('/');

    CString pattern = widened(folder);
    pattern.appendText("*.*");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wideChars(pattern), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_NO_MORE_FILES)
            return nullptr;
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CSystem_collectFiles_FindFirstError Error %1 while collecting files list in '%2' path.",
                         systemErrorText(code), folder);
    }

    // The first entry is already in found, so the test comes at the end of the loop.
    do {
        const CString name = wideString(found.cFileName, wcslen(found.cFileName));
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            CFileEntry* entry = new CFileEntry;
            entry->path = folder + name;
            entry->name = name;
            entry->isFolder = false;
            list.append(entry);
            continue;
        }
        // Following "." or ".." would recurse without end. Without recursive, folders are skipped
        // altogether, so includeFolders has an effect only in a recursive walk.
        if (name == "." || name == ".." || !recursive)
            continue;
        CString subFolder = folder + name;
        if (includeFolders) {
            CFileEntry* entry = new CFileEntry;
            entry->path = subFolder;
            entry->name = name;
            entry->isFolder = true;
            list.append(entry);
        }
        subFolder.appendChar('/');
        if (CErrorList* error = collectFiles(subFolder, true, includeFolders, list)) {
            // The search handle of each level stays open during the recursion and must be closed
            // on this early way out too.
            FindClose(search);
            return ZEM_ERROR(error);
        }
    } while (FindNextFileW(search, &found));

    // Taken before FindClose, which could change it. The loop also ends on a real failure, and
    // only this code tells the two apart.
    const DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CSystem_collectFiles_FindNextError Error %1 while collecting files list in '%2' path.",
                         systemErrorText(code), folder);
    return nullptr;
}

// Tests the growing prefix after each component and creates what is missing: "C:/x/y" tests "C:",
// "C:/x" and "C:/x/y". Folders made before a failure remain.
bool CSystem::createDirectories(const CString& path)
{
    const int n = path.getLength();
    if (n == 0)
        return false;

    CString prefix;
    int i = 0;
    // A network path (\\server\share\...): the server and the share are no
    // folders to test or make. Without this the prefix would start with a
    // single '/' and the walk would make folders at the root of the current
    // drive.
    int fixedComponents = 0;
    if (n >= 2 && isSeparator(path.charAt(0)) && isSeparator(path.charAt(1))) {
        prefix = "//";
        i = 2;
        while (i < n && isSeparator(path.charAt(i)))
            ++i;
        fixedComponents = 2;
    }

    // The separator that ends a component and at most one more are kept; a
    // leading run becomes one '/'.
    bool runStarted = false;
    while (i < n) {
        if (isSeparator(path.charAt(i))) {
            if (!runStarted)
                prefix.appendChar('/');
            runStarted = true;
            ++i;
            continue;
        }
        int end = i;
        while (end < n && !isSeparator(path.charAt(end)))
            ++end;
        prefix.append(path.mid(i, end - i));
        // For "\\srv\share\a" the counter lets "srv" and "share" pass untested, and
        // "//srv/share/a" is the first prefix looked at.
        if (fixedComponents > 0) {
            --fixedComponents;
        } else if (!directoryExists(prefix)) {
            const CString wide = widened(prefix);
            if (!CreateDirectoryW(wideChars(wide), nullptr))
                return false;
        }
        prefix.appendChar('/');
        runStarted = false;
        // Skips the separator that ended the component; it has just been written as '/'.
        i = end + 1;
    }
    return true;
}

bool CSystem::directoryExists(const CString& path)
{
    // An empty path stands for the current directory.
    if (path.isEmpty())
        return true;
    // Asks for the attributes instead of trying the path as the current
    // directory: the current directory is process-wide, and the host's other
    // threads must never see it change.
    CString wide = widened(path);
    toForwardSlashes(wide);
    const DWORD attributes = GetFileAttributesW(wideChars(wide));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

CString CSystem::getCurrentDirectory()
{
    CString dir;
    dir.toWide();
    DWORD n = GetCurrentDirectoryW(MAX_PATH, static_cast<wchar_t*>(dir.setLength(MAX_PATH, false)));
    // On success the result excludes the terminator, so it is below the buffer size; otherwise it
    // is the required size including it.
    if (n >= MAX_PATH) {
        // Too long for the first buffer: n is the size it needs.
        const DWORD size = n;
        n = GetCurrentDirectoryW(size, static_cast<wchar_t*>(dir.setLength(int(size), false)));
        // The directory can change between the two calls and outgrow the new buffer; that is
        // treated as a failure.
        if (n >= size)
            n = 0;
    }
    if (n == 0)
        return CString();
    dir.setLength(int(n), true);
    toForwardSlashes(dir);
    // Drops a trailing slash, so a drive root comes back as "C:" and not "C:/".
    if (dir.charAt(int(n) - 1) == '/')
        dir.setLength(int(n) - 1, true);
    return dir;
}

// Resolves the name against the current directory without requiring that it exists. Failure and a
// result of 512 units or more both give an empty string.
CString CSystem::getFullPath(const CString& name)
{
    if (name.isEmpty())
        return CString();
    const CString wideName = widened(name);
    CString full;
    full.toWide();
    wchar_t* buffer = static_cast<wchar_t*>(full.setLength(kPathUnits, false));
    const DWORD n = GetFullPathNameW(wideChars(wideName), kPathUnits, buffer, nullptr);
    if (n == 0 || n >= DWORD(kPathUnits))
        return CString();
    full.setLength(int(n), true);
    toForwardSlashes(full);
    return full;
}

void CSystem::initModulePath()
{
    CString path;
    path.toWide();
    wchar_t* buffer = static_cast<wchar_t*>(path.setLength(kPathUnits, false));
    const DWORD n = GetModuleFileNameW(getOwnModule(), buffer, kPathUnits);
    // A name that fills the whole buffer has been cut.
    if (n > 0 && n < DWORD(kPathUnits)) {
        path.setLength(int(n), true);
        toForwardSlashes(path);
        modulePath = path;
    }
    const int slash = modulePath.reverseFind('/');
    // The slash is kept, so a file name can be appended directly: "C:/app/bin/x.dll" has its last
    // slash at 10 and gives the 11 units "C:/app/bin/".
    if (!modulePath.isEmpty() && slash >= 0)
        moduleFolder = modulePath.mid(0, slash + 1);
}

bool CSystem::isErrorWindowSuppressed()
{
    int state = errorWindowSuppressed.load();
    if (state < 0) {
        wchar_t value[8] = {};
        const DWORD n = GetEnvironmentVariableW(L"TIDEWELL_NO_ERROR_WINDOW", value, 8);
        // Unset, empty, starting with '0' or 8 characters and longer all mean that the window is
        // shown; any other value, such as "1", suppresses it.
        state = n > 0 && n < 8 && value[0] != L'0' ? 1 : 0;
        // A failed exchange stores the current state in this variable, which is how the other
        // thread's choice is picked up.
        int unknown = -1;
        // A switch made by setErrorWindowSuppressed in the meantime wins.
        if (!errorWindowSuppressed.compare_exchange_strong(unknown, state))
            state = unknown;
    }
    return state == 1;
}

void CSystem::setErrorWindowSuppressed(bool suppressed)
{
    // Once this has run the state is no longer -1, so the environment is not consulted any more.
    errorWindowSuppressed.store(suppressed ? 1 : 0);
}

// Takes over the chain: it is logged, copied into the text, deleted and set to null, whether or
// not a window is shown.
void CSystem::showError(CErrorList*& chain)
{
    CString details;
    if (chain) {
        chain->log();
        for (int i = 0; i < chain->getLineCount(); ++i) {
            details.append(chain->getLine(i));
            details.appendText("\r\n");
        }
        delete chain;
        chain = nullptr;
    } else {
        details = "<no details>";
        // With the window suppressed this line is the report's only trace.
        if (isErrorWindowSuppressed())
            logLine(details);
    }
    if (isErrorWindowSuppressed())
        return;
    showErrorWindow(kErrorWindowTitle, kErrorWindowNotice, details);
}

void CClipboard::setText(const CString& text)
{
    // Fails while another window holds the clipboard open; the text is then dropped without a
    // report.
    if (!OpenClipboard(nullptr))
        return;
    EmptyClipboard();
    const int n = text.getLength();
    // The clipboard requires movable memory; the extra unit is for the terminating 0.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, SIZE_T(n + 1) * sizeof(wchar_t));
    if (!block) {
        CloseClipboard();
        return;
    }
    if (wchar_t* units = static_cast<wchar_t*>(GlobalLock(block))) {
        // Reading by unit works for both widths and stores 8-bit text as UTF-16.
        for (int i = 0; i < n; ++i)
            units[i] = wchar_t(text.charAt(i));
        units[n] = 0;
        GlobalUnlock(block);
        // The clipboard owns the block only when it took it.
        if (!SetClipboardData(CF_UNICODETEXT, block))
            GlobalFree(block);
    } else {
        GlobalFree(block);
    }
    CloseClipboard();
}

void CClipboard::getText(CString& out)
{
    // Emptied first, so a clipboard that cannot be opened leaves no old text in out.
    out.setLength(0, false);
    if (!OpenClipboard(nullptr))
        return;
    // The handle still belongs to the clipboard: it is unlocked but not freed, and its text must
    // be copied before the clipboard is closed.
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const wchar_t* units = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
    if (units) {
        // Another program's block need not hold a 0: never read past its end.
        const size_t limit = GlobalSize(data) / sizeof(wchar_t);
        out = wideString(units, wcsnlen(units, limit));
        GlobalUnlock(data);
    } else {
        out = "";
    }
    CloseClipboard();
}

}  // namespace zem
