// A close that gave up waiting for another thread's code of its instance,
// in a DLL linked as the plug-in is: the host frees the DLL right after,
// while that thread still runs in it. The DLL stays loaded, and the thread
// runs its call to its end.

#include "PluginDll.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>

// In a process of its own: a DLL freed under a thread ends the process.
TEST(DllLateThread, ACloseThatGaveUpKeepsTheDllLoadedForTheThreadStillInIt)
{
    EXPECT_EXIT(
        {
            HMODULE module = LoadLibraryW(zemtest::dllBesideTest(L"LateThread.dll").c_str());
            auto close = module ? reinterpret_cast<HANDLE (*)(int*, HANDLE)>(
                                      reinterpret_cast<void*>(GetProcAddress(module, "closeUnderALateThread")))
                                : nullptr;
            if (!close) {
                std::fprintf(stderr, "no DLL or no export\n");
                std::exit(1);
            }
            int gaveUp = 0;
            HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            HANDLE thread = close(&gaveUp, release);
            FreeLibrary(module);
            const bool loaded = GetModuleHandleW(L"LateThread.dll") != nullptr;
            SetEvent(release);
            const DWORD waited = WaitForSingleObject(thread, 10000);
            DWORD code = 0;
            GetExitCodeThread(thread, &code);
            std::fprintf(stderr, "gave up %d, loaded after FreeLibrary %d, thread %s with %lu\n", gaveUp,
                         loaded ? 1 : 0, waited == WAIT_OBJECT_0 ? "ended" : "still running", code);
            std::fflush(stderr);
            std::exit(gaveUp == 1 && loaded && waited == WAIT_OBJECT_0 && code == 7 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
