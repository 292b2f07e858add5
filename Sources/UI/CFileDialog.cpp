#include "UI/CFileDialog.h"

#include "Core/CSystem.h"
#include "UI/UIStaticOrder.h"
#include "Core/WideText.h"

namespace zem {

namespace {

// Built last of the process's statics, so destroyed first at unload.
CFileDialog fileDialog ZEM_STATIC_ORDER(kStaticFileDialog);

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

CErrorList* CFileDialog::init(const CString& prefix)
{
    windowClass = WNDCLASSW{};
    windowClass.lpfnWndProc = fileDialogWindowProc;
    windowClass.hInstance = CSystem::getOwnModule();
    className = widened(prefix);
    className.appendText("FileDialog");
    windowClass.lpszClassName = wideChars(className);
    if (!RegisterClassW(&windowClass))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CFileDialog_init_RegClassError Unable to register window class (error %1).",
                         systemErrorText(GetLastError()));
    registered = true;
    return nullptr;
}

void CFileDialog::deinit()
{
    if (registered) {
        UnregisterClassW(wideChars(className), windowClass.hInstance);
        registered = false;
    }
    className.clear();
    windowClass.lpszClassName = nullptr;
}

const wchar_t* CFileDialog::getClassName() const
{
    return registered ? wideChars(className) : L"";
}

LRESULT CALLBACK fileDialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Requests are not taken yet: every message gets the default handling.
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace zem
