#include "Core/CApplication.h"
#include "Core/CEntryGuard.h"
#include "Core/CErrorList.h"
#include "Core/CSystem.h"
#include "Core/Log.h"
#include "ProductSetup.h"

#include <windows.h>

// Loader entry. Runs under the loader lock: only the application start and
// finish belong here. The statics are built before attach and destroyed
// after detach by the C runtime.

namespace {

zem::CApplicationHolder* holder = nullptr;

// TIDEWELL_LOG_FILE names a log file for diagnosing a host session (the
// product logs nowhere otherwise).
void startLogFromEnvironment()
{
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("TIDEWELL_LOG_FILE", path, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        zem::setLogFilePath(path);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    // Nothing may unwind into the loader; the DLL stays loaded either way.
    zem::guardEntry("DllMain", [&] {
        switch (reason) {
        case DLL_PROCESS_ATTACH:
            zem::moduleHandle = instance;
            startLogFromEnvironment();
            holder = new zem::CApplicationHolder(zem::productSetup);
            // The DLL stays loaded after a failed start; the report says why.
            if (zem::CErrorList* err = holder->takeStartError())
                zem::CSystem::showError(err);
            break;
        case DLL_PROCESS_DETACH:
            delete holder;
            holder = nullptr;
            zem::setLogFilePath(nullptr);
            zem::moduleHandle = nullptr;
            break;
        default:
            break;
        }
    });
    return TRUE;
}
