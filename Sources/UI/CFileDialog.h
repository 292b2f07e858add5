#pragma once
// The file dialog service: one process-wide object that shows the system's
// file and folder dialogs for the editor's objects. Each request gets a
// hidden window of the service's own class (prefix + "FileDialog"), and its
// dialog runs later from the user-interface thread's message loop.
//
// The class is registered by the application's start on the loading thread
// and unregistered by the static destructor at unload.

#include "Core/CErrorList.h"
#include "Core/CLock.h"
#include "Core/CString.h"

#include <windows.h>

namespace zem {

class CFileDialog {
public:
    CFileDialog();
    // Unregisters the class when it is registered.
    ~CFileDialog();
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // Registers the window class prefix + "FileDialog" (16-bit); null on
    // success, else "Unable to register window class (error %1).".
    [[nodiscard]] CErrorList* init(const CString& prefix);
    // Unregisters the class if registered; may run again, it then does nothing.
    void deinit();

    bool isRegistered() const { return registered; }
    // The class name as the system takes it ("" before init).
    const wchar_t* getClassName() const;

    // The process's one file dialog service.
    static CFileDialog& get();

private:
    // Fields, in this order; the record's class name points into className.
    WNDCLASSW windowClass;
    CString className;
    bool registered = false;
    CCriticalSection lock;  // guards the pending requests
};

// The procedure of the service's hidden request windows.
LRESULT CALLBACK fileDialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace zem
