#pragma once
// The file dialog service: one process-wide object that shows the system's
// file and folder dialogs for the editor's objects. A caller never waits:
// createDialog gives the request a hidden window of the service's own class
// (prefix + "FileDialog") and posts it a message; the dialog runs later from
// the user-interface thread's message loop, and the chosen names reach the
// requester as an event sent in its name ("path", "filename", "extension",
// or "filecount", "filename1", "extension1", ... for multiple selection).
//
// The requester is remembered by its tree's notify-server id and its full
// name, never by pointer: a requester that closed while its dialog was open
// receives nothing, and the user who chose a name is told that nothing was
// done with it. While a dialog is open the windows of its
// requester's tree take no input (isDialogOpenFor), as under any window
// open over them.
//
// Threads: every entry runs on the user-interface thread. The one lock
// guards the request table and the next id; it is never held while a dialog
// is open (the dialog's modal loop may open a nested dialog). Rank 28
// (LockRank::FileDialog), a leaf: nothing ranked is taken under it.
//
// The class is registered by the application's start on the loading thread;
// deinit (and the static destructor at unload) destroys the windows of
// requests still queued and unregisters the class.

#include "Core/CErrorList.h"
#include "Core/CLock.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <cstdint>

namespace zem {

class CObject;

// The private message posted to a request's window; lParam is the request id.
constexpr UINT kFileDialogMessage = 0x1403;

enum CFileDialogMode : int32_t {
    kFileDialogOpen = 0,
    kFileDialogSave = 1,
    kFileDialogFolder = 2,
};

struct CFileDialogRequest {
    HWND window = nullptr;  // null: no such request
    CString startPath;      // "" or "." lets the dialog choose
    CString defaultName;
    CString extension;                 // without the dot
    CMap<CString, CString> filters;    // extension -> description
    bool isMultiSelect = false;
    int32_t mode = kFileDialogOpen;
    uint32_t notifyServerId = 0;
    CString targetName;
    CString eventName;
    bool isOpen = false;  // its dialog is on the screen
};

// The system calls the service makes; tests put answers of their own in
// their place (the real dialogs are modal and block).
struct CFileDialogSystem {
    BOOL(WINAPI* getOpenFileName)(OPENFILENAMEW* record);
    BOOL(WINAPI* getSaveFileName)(OPENFILENAMEW* record);
    PIDLIST_ABSOLUTE(WINAPI* browseForFolder)(BROWSEINFOW* record);
    BOOL(WINAPI* getPathFromIDList)(PCIDLIST_ABSOLUTE list, LPWSTR path);
    // A warning for the user, owned by the request's window.
    void (*tellUser)(HWND owner, const CString& text);
};

class CFileDialog {
public:
    // Buffer sizes in 16-bit characters, the terminating NUL included.
    static constexpr int kFilterChars = 2048;
    static constexpr int kNameChars = 520;
    static constexpr int kFolderChars = MAX_PATH;

    CFileDialog();
    // Tears down what deinit does.
    ~CFileDialog();
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // Registers the window class prefix + "FileDialog" (16-bit); null on
    // success, else "Unable to register window class (error %1).".
    [[nodiscard]] CErrorList* init(const CString& prefix);
    // Drops every queued request: its window is destroyed when this thread
    // owns it, else handed the default window procedure so that nothing
    // calls into an unloaded module. Then unregisters the class. May run
    // again; it then does nothing.
    void deinit();

    bool isRegistered() const { return registered; }
    // The class name as the system takes it ("" before init).
    const wchar_t* getClassName() const;

    // Queues a dialog for `target` (which must belong to a tree with a
    // notify server); `owner` only places the hidden window. Returns once
    // the request is posted; when the window cannot be made or the post
    // fails, nothing stays queued.
    [[nodiscard]] CErrorList* createDialog(HWND owner, CObject* target, const CString& eventName, int32_t mode,
                                           const CString& startPath, const CString& defaultName,
                                           const CString& extension, const CString& filterText, bool isMultiSelect);
    // Runs the dialog of one request and sends its result; an unknown id
    // does nothing. An invalid mode drops the request and returns
    // "Invalid file dialog mode.".
    [[nodiscard]] CErrorList* handleEvent(int32_t requestId);
    // Sends the result event for the dialog's names (nothing for none) and
    // removes the request. Names chosen for a requester that no longer
    // listens are reported to the user instead, in a box titled with the
    // product's name: "Nothing was done with "%1": the window that asked
    // for it has closed.".
    void sendResult(int32_t requestId, const CStringArray& names);
    // A copy of the request, or one with a null window.
    CFileDialogRequest getRequest(int32_t requestId);
    // Destroys the request's window and erases it.
    void removeRequest(int32_t requestId);
    int32_t getRequestCount();
    // Whether a dialog asked for by the tree of that notify server is open;
    // with 0, whether any dialog is open.
    bool isDialogOpenFor(uint32_t notifyServerId);

    // The filter text for the dialog record: "description (*.ext)\0*.ext\0"
    // per entry in the order of the extensions, then one more NUL; entries
    // that do not fit in kFilterChars are left out. The result's length
    // counts every unit, the NULs included.
    static CString buildFilterText(const CMap<CString, CString>& filters);
    // A proposed file name without the characters no file name may hold.
    static CString cleanFileName(const CString& name);

    // Replaces the system calls; null restores the real ones.
    static void setSystem(const CFileDialogSystem* system);

    // The process's one file dialog service.
    static CFileDialog& get();

private:
    CErrorList* runFileDialog(const CFileDialogRequest& request, CStringArray& names);
    CErrorList* runFolderDialog(int32_t requestId, const CFileDialogRequest& request, CStringArray& names);
    void setOpen(int32_t requestId, bool isOpen);

    // Fields, in this order; the record's class name points into className.
    WNDCLASSW windowClass;
    CString className;
    bool registered = false;
    CMap<int32_t, CFileDialogRequest> requests;
    int32_t nextRequestId = 1;
    CCriticalSection lock{LockRank::FileDialog, "file dialog requests"};  // guards requests and nextRequestId
};

// The procedure of the service's hidden request windows.
LRESULT CALLBACK fileDialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace zem
