/*
 * Shows the system's open, save and folder dialogs for an object and reports the user's choice as
 * an event. createDialog makes an unshown window, stores a request under a new id and sends the
 * window a message with that id. The window procedure passes the id to handleEvent, which runs the
 * dialog and gives the chosen names to sendResult; that sends the event, then removes request and
 * window. The request map is shared state, touched under the lock and read as copies, so the lock
 * is not held while a dialog runs. init must register the window class before createDialog can
 * succeed.
 */
#include "UI/CFileDialog.h"

#include "Core/CCallOut.h"
#include "Core/CEntryGuard.h"
#include "Core/CEventParams.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Core/CSystem.h"
#include "Core/ProductIdentity.h"
#include "Core/WideText.h"
#include "UI/UIStaticOrder.h"

#include <cstring>

namespace zem {

namespace {

// Built last of the process's statics, so destroyed first at unload.
CFileDialog fileDialog ZEM_STATIC_ORDER(kStaticFileDialog);

constexpr DWORD kOpenFlags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
// OFN_EXPLORER makes a multiple choice come back as NUL-separated strings, the layout that the
// loop in runFileDialog splits.
constexpr DWORD kMultiFlags = OFN_ALLOWMULTISELECT | OFN_EXPLORER;
constexpr DWORD kSaveFlags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
constexpr UINT kFolderFlags = BIF_USENEWUI;

// For example 0x4 + 0x800 + 0x1000 gives 0x1804, and multiple selection adds 0x200 and 0x80000,
// giving 0x81A04.
static_assert(kOpenFlags == 0x1804 && (kOpenFlags | kMultiFlags) == 0x81A04 && kSaveFlags == 0x802,
              "the dialogs' flags");
static_assert(kFolderFlags == 0x50, "the folder dialog's flags");
#if defined(__i386__)
// This size goes into lStructSize, by which the system tells which layout of the record it was
// given.
static_assert(sizeof(OPENFILENAMEW) == 88, "the 32-bit dialog record");
#endif

// The common dialogs' library is loaded on the first dialog, not with the
// module: a host that loads and frees the plug-in thousands of times would
// pay its attach (and what that keeps) at every load. Once loaded it stays.
using FileDialogCall = BOOL(WINAPI*)(OPENFILENAMEW*);

// A failed load leaves the handle null, so the next dialog tries again. The result is null when
// the library or the entry is missing.
FileDialogCall commonDialogEntry(const char* name)
{
    static HMODULE library = nullptr;
    if (!library)
        library = LoadLibraryW(L"comdlg32.dll");
    return library ? reinterpret_cast<FileDialogCall>(reinterpret_cast<void*>(GetProcAddress(library, name)))
                   : nullptr;
}

BOOL WINAPI systemOpenFileName(OPENFILENAMEW* record)
{
    const FileDialogCall call = commonDialogEntry("GetOpenFileNameW");
    // Without the entry the answer is FALSE, which runFileDialog treats like a cancelled dialog.
    return call ? call(record) : FALSE;
}

BOOL WINAPI systemSaveFileName(OPENFILENAMEW* record)
{
    const FileDialogCall call = commonDialogEntry("GetSaveFileNameW");
    return call ? call(record) : FALSE;
}

// Titled with the product's name: the box stands apart from the editor and
// must say whose it is.
void systemTellUser(HWND owner, const CString& text)
{
    // The widened temporaries live until the end of the full expression, so both texts stay valid
    // while the box is up.
    MessageBoxW(owner, wideChars(widened(text)), wideChars(widened(CString(kProductName))),
                MB_OK | MB_TOPMOST | MB_ICONWARNING);
}

const CFileDialogSystem realSystem = {systemOpenFileName, systemSaveFileName, SHBrowseForFolderW,
                                      SHGetPathFromIDListW, systemTellUser};
// Every dialog call goes through this pointer, so setSystem can put another table in place of the
// real one.
const CFileDialogSystem* activeSystem = &realSystem;

// Copies the 16-bit text into the buffer, cut to fit with its NUL.
void copyBounded(wchar_t* buffer, int capacity, const CString& text)
{
    const CString wide = widened(text);
    int n = wide.getLength();
    // One unit is kept for the NUL: with a capacity of 260, a text of 300 units is cut to 259 and
    // the NUL goes to index 259.
    if (n > capacity - 1)
        n = capacity - 1;
    if (n > 0)
        memcpy(buffer, wideChars(wide), size_t(n) * sizeof(wchar_t));
    buffer[n] = 0;
}

CString wideText(const char* text)
{
    CString s(text);
    s.toWide();
    return s;
}

// The text after the name's last '.'; empty without one.
CString extensionOf(const CString& name)
{
    // Expects a bare file name, as a dot in a folder part would count too. "a.tar.gz" gives "gz".
    const int dot = name.reverseFind('.');
    return dot < 0 ? wideText("") : name.mid(dot + 1);
}

// Adds the default extension to a name that has none.
void applyExtension(CString& name, CString& extension, const CString& defaultExtension)
{
    // Sets extension in every case: "take" with default "wav" becomes "take.wav" and "wav", while
    // "take.aif" stays as it is and gives "aif". With no default either, the name is unchanged and
    // extension is empty.
    extension = extensionOf(name);
    if (extension.isEmpty() && !defaultExtension.isEmpty()) {
        name.appendChar('.');
        name.append(defaultExtension);
        extension = widened(defaultExtension);
    }
}

// The common dialogs leave the process's current directory in the folder
// the user last browsed; the host's own relative paths must not follow it,
// so the directory of before comes back when the dialog ends.
class KeepCurrentDirectory {
public:
    KeepCurrentDirectory()
    {
        saved.toWide();
        // With no buffer the call returns the size including the NUL, with a large enough one the
        // length without it: for "C:\Temp" first 8, then 7, and 7 < 8 means the text is complete.
        const DWORD size = GetCurrentDirectoryW(0, nullptr);
        if (size == 0)
            return;
        const DWORD n = GetCurrentDirectoryW(size, static_cast<wchar_t*>(saved.setLength(int(size), false)));
        // n counts without the NUL; 0 or a larger need (changed meanwhile)
        // leaves nothing to restore.
        saved.setLength(n < size ? int(n) : 0, true);
    }
    ~KeepCurrentDirectory()
    {
        // Empty means the directory could not be read at the start, so the current one is left
        // alone.
        if (!saved.isEmpty())
            SetCurrentDirectoryW(wideChars(saved));
    }
    KeepCurrentDirectory(const KeepCurrentDirectory&) = delete;
    KeepCurrentDirectory& operator=(const KeepCurrentDirectory&) = delete;

private:
    CString saved;
};

// The data value is a request id, not a pointer, so the start path is looked up afresh and a
// request already removed does no harm.
int CALLBACK browseCallback(HWND window, UINT message, LPARAM, LPARAM data)
{
    // The dialog can take a selection from this message on; the other notifications need no
    // answer.
    if (message != BFFM_INITIALIZED)
        return 0;
    return guardEntry("the folder dialog callback", 0, [&]() -> int {
        CString path = systemPath(CFileDialog::get().getRequest(int32_t(data)).startPath);
        // systemPath has just turned every separator into '/', but the shell wants a selection
        // path with backslashes.
        for (int i = 0; i < path.getLength(); ++i)
            if (wideChars(path)[i] == L'/')
                wideChars(path)[i] = L'\\';
        // TRUE says that the last argument is a path text, not an item list. SendMessageW returns
        // only after the dialog has handled it, so the local string lives long enough.
        SendMessageW(window, BFFM_SETSELECTIONW, TRUE, LPARAM(wideChars(path)));
        return 0;
    });
}

}  // namespace

CFileDialog::CFileDialog() : windowClass{} {}

CFileDialog::~CFileDialog()
{
    deinit();
}

CFileDialog& CFileDialog::get()
{
    return fileDialog;
}

void CFileDialog::setSystem(const CFileDialogSystem* system)
{
    // The table is not copied: it must stay valid until another one is set. Null brings the real
    // system back.
    activeSystem = system ? system : &realSystem;
}

CErrorList* CFileDialog::init(const CString& prefix)
{
    windowClass = WNDCLASSW{};
    windowClass.lpfnWndProc = fileDialogWindowProc;
    windowClass.hInstance = CSystem::getOwnModule();
    // Kept in a member because the class record points into it, and deinit needs the same name to
    // unregister.
    className = widened(prefix);
    className.appendText("FileDialog");
    // Taken after the last append, since growing the string may move its text.
    windowClass.lpszClassName = wideChars(className);
    if (!RegisterClassW(&windowClass))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CFileDialog_init_RegClassError Unable to register window class (error %1).",
                         systemErrorText(GetLastError()));
    // Set only on success, so that deinit unregisters nothing that was never registered and
    // getClassName gives no unusable name.
    registered = true;
    return nullptr;
}

// Can run more than once: a second call finds no requests and no registered class. The destructor
// relies on this when deinit was called before.
void CFileDialog::deinit()
{
    // A window left behind would keep this module's procedure after unload.
    CArray<HWND, 8> windows;
    {
        // The handles are collected first and the windows taken down after the lock is released,
        // because destroying a window runs window procedures.
        CLock held(lock);
        for (const auto& entry : requests)
            windows.append(entry.value().window);
        requests.clear();
    }
    for (HWND window : windows) {
        // A window can be destroyed only by the thread that created it. One of another thread gets
        // the system's default procedure instead, which stays loaded when this module goes.
        if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
            DestroyWindow(window);
        else
            SetWindowLongPtrW(window, GWLP_WNDPROC, LONG_PTR(DefWindowProcW));
    }
    // Comes after the windows, because a class cannot be unregistered while a window of it exists.
    if (registered) {
        UnregisterClassW(wideChars(className), windowClass.hInstance);
        registered = false;
    }
    className.clear();
    windowClass.lpszClassName = nullptr;
}

const wchar_t* CFileDialog::getClassName() const
{
    // Without a registered class the empty name makes CreateWindowExW fail, so createDialog
    // reports an error.
    return registered ? wideChars(className) : L"";
}

// Returns a copy, which stays valid when the map changes during a dialog. An unknown id gives a
// default request; callers test its window to notice that.
CFileDialogRequest CFileDialog::getRequest(int32_t requestId)
{
    CLock held(lock);
    auto it = requests.find(requestId);
    return it ? it.value() : CFileDialogRequest();
}

int32_t CFileDialog::getRequestCount()
{
    CLock held(lock);
    return requests.getCount();
}

bool CFileDialog::isDialogOpenFor(uint32_t notifyServerId)
{
    CLock held(lock);
    // Requests still waiting for their dialog do not count. Server id 0 asks about the dialogs of
    // all servers.
    for (const auto& entry : requests)
        if (entry.value().isOpen && (notifyServerId == 0 || entry.value().notifyServerId == notifyServerId))
            return true;
    return false;
}

void CFileDialog::setOpen(int32_t requestId, bool isOpen)
{
    CLock held(lock);
    // The request may have been dropped while its dialog ran, so an unknown id is ignored.
    if (auto it = requests.find(requestId))
        it.value().isOpen = isOpen;
}

void CFileDialog::removeRequest(int32_t requestId)
{
    // The lookup takes and releases the lock itself, so the window is destroyed without it. A
    // second call for the same id finds no window and does nothing. Must run on the thread that
    // created the window.
    const HWND window = getRequest(requestId).window;
    if (!window)
        return;
    DestroyWindow(window);
    CLock held(lock);
    requests.erase(requestId);
}

CErrorList* CFileDialog::createDialog(HWND owner, CObject* target, const CString& eventName, int32_t mode,
                                      const CString& startPath, const CString& defaultName, const CString& extension,
                                      const CString& filterText, bool isMultiSelect)
{
    RECT rect{};
    // The owner serves for the position alone; without a usable one the window sits at 0, 0. It
    // has no size and is never made visible, and later acts as the owner of the dialog.
    if (!owner || !GetWindowRect(owner, &rect))
        rect = RECT{};
    const HWND window = CreateWindowExW(WS_EX_TOPMOST, getClassName(), L"", WS_POPUP, rect.left, rect.top, 0, 0,
                                        nullptr, nullptr, CSystem::getOwnModule(), nullptr);
    if (!window)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CFileDialog_createDialog_CreateWin Unable to create new window (error %1).",
                         systemErrorText(GetLastError()));

    CFileDialogRequest request;
    request.window = window;
    request.startPath = startPath;
    request.defaultName = defaultName;
    request.extension = extension;
    request.filters.findOrInsert(extension) = filterText;
    request.isMultiSelect = isMultiSelect;
    request.mode = mode;
    // The target is remembered by server id and name, not by pointer, because it may be gone when
    // the user has chosen.
    request.notifyServerId = target->getNotifyServerId();
    request.targetName = target->getFullName();
    request.eventName = eventName;

    int32_t id = 0;
    {
        // Id and entry are made under one lock, so two threads cannot get the same id. The entry
        // must exist before the message is sent, as handleEvent finds the request through it.
        CLock held(lock);
        id = nextRequestId++;
        requests.findOrInsert(id) = request;
    }
    if (CErrorList* err = CSystem::sendEvent(window, kFileDialogMessage, LPARAM(id))) {
        // Nothing will ever run this request: take its window down now.
        removeRequest(id);
        return ZEM_ERROR(err);
    }
    return nullptr;
}

CString CFileDialog::buildFilterText(const CMap<CString, CString>& filters)
{
    CString text;
    text.toWide();
    for (const auto& entry : filters) {
        // Key "wav" with value "Wave audio" gives "Wave audio (*.wav)", NUL, "*.wav", NUL: 25
        // units, and 26 with the NUL that closes the list.
        CString one = widened(entry.value());
        one.appendText(" (*.");
        one.append(entry.key());
        one.appendChar(')');
        one.appendWideChar(0);
        if (!entry.key().isEmpty()) {
            one.appendText("*.");
            one.append(entry.key());
        }
        one.appendWideChar(0);
        // Room for this entry and the closing NUL.
        if (text.getLength() + one.getLength() + 1 > kFilterChars)
            break;
        text.append(one);
    }
    // The check in the loop has counted this NUL, so the result never exceeds kFilterChars, the
    // size of the buffer runFileDialog copies it into.
    text.appendWideChar(0);
    return text;
}

CString CFileDialog::cleanFileName(const CString& name)
{
    CString clean;
    clean.toWide();
    for (int i = 0; i < name.getLength(); ++i) {
        const unsigned c = name.charAt(i);
        // Drops control characters and those Windows forbids in file names: "a/b: c?" becomes "ab
        // c". The test for c < 128 must come first, since strchr cuts its argument to a char and
        // would take 0x12F for '/' (0x2F).
        if (c < 32 || (c < 128 && strchr("\\/:*?\"<>|", int(c))))
            continue;
        clean.appendWideChar(int(c));
    }
    return clean;
}

// Leaves names empty when the dialog is cancelled or fails, which is not an error here. Otherwise
// names holds one full path or, for several files, the folder followed by the bare names.
CErrorList* CFileDialog::runFileDialog(const CFileDialogRequest& request, CStringArray& names)
{
    wchar_t filter[kFilterChars];
    const CString filterText = buildFilterText(request.filters);
    memcpy(filter, wideChars(filterText), size_t(filterText.getLength()) * sizeof(wchar_t));

    // The system counts filters from 1. Both loops walk the same map, so with keys "aif" and "wav"
    // the extension "wav" gives 2; an extension not in the map selects the first.
    int32_t filterIndex = 1;
    int32_t position = 1;
    for (const auto& entry : request.filters) {
        if (entry.key() == request.extension) {
            filterIndex = position;
            break;
        }
        ++position;
    }

    wchar_t name[kNameChars];
    copyBounded(name, kNameChars, cleanFileName(request.defaultName));
    wchar_t folder[kFolderChars];
    // "." counts as no folder: the system then picks the starting place, and the folder buffer
    // stays unset and unused.
    const bool hasFolder = !request.startPath.isEmpty() && request.startPath != ".";
    if (hasFolder)
        copyBounded(folder, kFolderChars, request.startPath);

    OPENFILENAMEW record{};
    record.lStructSize = sizeof(OPENFILENAMEW);
    record.hwndOwner = request.window;
    record.hInstance = CSystem::getOwnModule();
    record.lpstrFilter = filter;
    record.nFilterIndex = DWORD(filterIndex);
    record.lpstrFile = name;
    record.nMaxFile = kNameChars - 1;
    record.lpstrInitialDir = hasFolder ? folder : nullptr;

    if (request.mode == kFileDialogSave) {
        record.Flags = kSaveFlags;
        CCallOutLoop loop("GetSaveFileNameW");
        if (activeSystem->getSaveFileName(&record))
            names.append(wideString(name, wcsnlen(name, kNameChars)));
        return nullptr;
    }
    record.Flags = request.isMultiSelect ? kOpenFlags | kMultiFlags : kOpenFlags;
    CCallOutLoop loop("GetOpenFileNameW");
    if (!activeSystem->getOpenFileName(&record))
        return nullptr;
    if (!request.isMultiSelect) {
        names.append(wideString(name, wcsnlen(name, kNameChars)));
        return nullptr;
    }
    // NUL-separated strings up to the first empty one, inside the buffer.
    int at = 0;
    // "C:\Set", NUL, "a.wav", NUL, "b.wav", NUL, NUL is read at 0, 7 and 13 and ends at 19, giving
    // three names. A single chosen file comes back as one full path, so it gives one name.
    while (at < kNameChars && name[at] != 0) {
        const size_t n = wcsnlen(name + at, size_t(kNameChars - at));
        names.append(wideString(name + at, n));
        at += int(n) + 1;
    }
    return nullptr;
}

CErrorList* CFileDialog::runFolderDialog(int32_t requestId, const CFileDialogRequest& request, CStringArray& names)
{
    BROWSEINFOW record{};
    record.hwndOwner = request.window;
    record.ulFlags = kFolderFlags;
    record.lpfn = browseCallback;
    // browseCallback gets this id back and uses it to find the start path.
    record.lParam = LPARAM(requestId);
    CCallOutLoop loop("SHBrowseForFolderW");
    PIDLIST_ABSOLUTE list = activeSystem->browseForFolder(&record);
    if (!list)
        return nullptr;
    wchar_t path[kFolderChars];
    path[0] = 0;
    // A choice without a place in the file system has no path; names then stays empty, as after a
    // cancel.
    if (activeSystem->getPathFromIDList(list, path)) {
        path[kFolderChars - 1] = 0;
        names.append(wideString(path, wcsnlen(path, kFolderChars)));
    }
    // The caller owns the item list and must free it with the shell's allocator, whether or not a
    // path came out of it.
    IMalloc* shellMalloc = nullptr;
    if (SUCCEEDED(SHGetMalloc(&shellMalloc)) && shellMalloc) {
        shellMalloc->Free(list);
        shellMalloc->Release();
    }
    return nullptr;
}

CErrorList* CFileDialog::handleEvent(int32_t requestId)
{
    // Works on a copy, since the dialog's message loop can change the map. A message whose request
    // is already gone is ignored.
    const CFileDialogRequest request = getRequest(requestId);
    if (!request.window)
        return nullptr;
    CStringArray names;
    const KeepCurrentDirectory keep;
    CErrorList* err = nullptr;
    switch (request.mode) {
    case kFileDialogOpen:
    case kFileDialogSave:
    case kFileDialogFolder: {
        // The dialog's own loop dispatches the editor's messages; their
        // windows ask isDialogOpenFor whether to take input meanwhile. A
        // dialog that ends by an exception gives them their input back too.
        struct OpenWhileRunning {
            CFileDialog& service;
            int32_t id;
            OpenWhileRunning(CFileDialog& s, int32_t i) : service(s), id(i) { service.setOpen(id, true); }
            ~OpenWhileRunning() { service.setOpen(id, false); }
        } const opened(*this, requestId);
        // The open flag falls at the end of this block, before sendResult, so the editor's windows
        // take input again when the event arrives.
        err = request.mode == kFileDialogFolder ? runFolderDialog(requestId, request, names)
                                                : runFileDialog(request, names);
        break;
    }
    default:
        // Nothing will ever answer this request: drop it with its window.
        removeRequest(requestId);
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CFileDialog_handleEvent_InvalidMode Invalid file dialog mode.");
    }
    if (err)
        return ZEM_ERROR(err);
    sendResult(requestId, names);
    return nullptr;
}

void CFileDialog::sendResult(int32_t requestId, const CStringArray& names)
{
    // Looked up again because the request may have been dropped during the dialog; then there is
    // neither an event to send nor a window to remove.
    const CFileDialogRequest request = getRequest(requestId);
    if (!request.window)
        return;
    // A cancelled dialog has no names: the target gets no event and the request is just removed.
    if (names.getCount() > 0) {
        CString path = widened(names.get(0));
        toForwardSlashes(path);
        CEventParams params;
        // Several names mean that the first is the folder, so "C:/Set" becomes "C:/Set/" and the
        // rest are sent as filename1, extension1 and so on.
        if (names.getCount() > 1) {
            path.appendChar('/');
            int32_t count = 0;
            for (int i = 1; i < names.getCount(); ++i) {
                CString name = widened(names.get(i));
                if (name.isEmpty())
                    continue;
                CString extension;
                applyExtension(name, extension, request.extension);
                // Counted after the empty names are skipped, so the numbers run from 1 to
                // filecount without a gap.
                ++count;
                params.param(CString("filename") + CString::fromInt(count)).setString(name);
                params.param(CString("extension") + CString::fromInt(count)).setString(extension);
            }
            params.param("filecount").setInt(count);
        } else {
            CString name = wideText("");
            // "C:/Set/a.wav" has its last slash at 6 and splits into "a.wav" and "C:/Set/". A
            // chosen folder stays whole in path, with filename and extension empty.
            if (request.mode != kFileDialogFolder) {
                const int slash = path.reverseFind('/');
                name = path.mid(slash + 1);
                path = slash < 0 ? wideText("") : path.mid(0, slash + 1);
            }
            CString extension = wideText("");
            if (!name.isEmpty())
                applyExtension(name, extension, request.extension);
            // A request for several files gets the numbered parameters even for one file, so its
            // listener can always read filecount first.
            if (request.isMultiSelect) {
                params.param("filecount").setInt(1);
                params.param("filename1").setString(name);
                params.param("extension1").setString(extension);
            } else {
                params.param("filename").setString(name);
                params.param("extension").setString(extension);
            }
        }
        params.param("path").setString(path);
        if (!CNotifyServer::hasListenersById(request.notifyServerId, request.targetName, request.eventName)) {
            // What the user confirmed would vanish without a word.
            CString text = wideText("Nothing was done with \"");
            text.append(widened(names.get(0)));
            text.appendText("\": the window that asked for it has closed.");
            // A system table may leave tellUser null; then the lost choice goes unreported.
            if (activeSystem->tellUser) {
                CCallOutLoop loop("MessageBoxW");
                activeSystem->tellUser(request.window, text);
            }
        } else if (CErrorList* err = CNotifyServer::sendEventById(request.notifyServerId, request.targetName,
                                                                  request.eventName, params)) {
            // There is no caller to return this error to, so it is logged and the request is still
            // removed below.
            logError(ZEM_ERROR(err));
        }
    }
    // Comes last because the message box above uses the request's window as its owner.
    removeRequest(requestId);
}

LRESULT CALLBACK fileDialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Includes the messages the system sends while the window is being created, before any request
    // exists for it.
    if (message != kFileDialogMessage)
        return DefWindowProcW(window, message, wParam, lParam);
    // lParam holds the request id that createDialog sent. An error ends here in the log, as the
    // system could do nothing with it.
    return guardEntry("the file dialog window", LRESULT(0), [&]() -> LRESULT {
        if (CErrorList* err = CFileDialog::get().handleEvent(int32_t(lParam)))
            logError(err);
        return 0;
    });
}

}  // namespace zem
