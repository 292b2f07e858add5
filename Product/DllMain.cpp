#include <windows.h>

// Loader entry. Runs under the loader lock: only the application start and
// finish belong here.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
