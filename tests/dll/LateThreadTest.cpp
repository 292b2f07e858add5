// A close that gave up waiting for another thread's code of its instance,
// in a DLL linked as the plug-in is: the host frees the DLL right after,
// while that thread still runs in it. The DLL stays loaded, and the thread
// runs its call to its end. And the plug-in itself, after a host thread
// ended inside one of its calls to the host: nothing keeps it loaded.

#include "ClosedRecord.h"
#include "PluginDll.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

namespace {

std::atomic<DWORD> endingThread{0};

// Ends the thread `endingThread` inside the first call it makes to the host.
zem::vst::VstIntPtr ZEM_VST_CALL endingHost(zem::vst::AEffect*, zem::vst::VstInt32 opcode, zem::vst::VstInt32,
                                            zem::vst::VstIntPtr, void* ptr, float)
{
    if (GetCurrentThreadId() == endingThread)
        ExitThread(5);
    zem::vst::VstIntPtr identity = 0;
    return zemtest::answerHostIdentity(opcode, ptr, identity) ? identity : 0;
}

}  // namespace

// A host thread that ends inside one of the plug-in's calls to the host (a
// host that ends its audio thread from its callback): the close takes the
// thread for one that has ended, not for one still inside the host, and the
// last FreeLibrary unloads the plug-in.
TEST(DllLateThread, AThreadThatEndedInsideTheHostKeepsNeitherTheInstanceNorTheDll)
{
    using namespace zem::vst;
    EXPECT_EXIT(
        {
            SetEnvironmentVariableW(L"TIDEWELL_NO_ERROR_WINDOW", L"1");
            HMODULE module = LoadLibraryW(zemtest::pluginDllPath().c_str());
            auto entry = module ? reinterpret_cast<PluginEntry>(
                                      reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")))
                                : nullptr;
            AEffect* effect = entry ? entry(&endingHost) : nullptr;
            if (!effect) {
                std::fprintf(stderr, "no plug-in or no instance\n");
                std::exit(1);
            }
            zemtest::dispatch(effect, kEffectSetSampleRate, 0, 0, nullptr, 48000.0f);
            zemtest::dispatch(effect, kEffectSetBlockSize, 0, 64);
            zemtest::dispatch(effect, kEffectMainsChanged, 0, 1);
            HANDLE audio = CreateThread(
                nullptr, 0,
                [](void* parameter) -> DWORD {
                    auto* record = static_cast<AEffect*>(parameter);
                    std::vector<float> in(64 * record->numInputs), out(64 * record->numOutputs);
                    std::vector<float*> ins, outs;
                    for (int c = 0; c < record->numInputs; ++c)
                        ins.push_back(&in[64 * c]);
                    for (int c = 0; c < record->numOutputs; ++c)
                        outs.push_back(&out[64 * c]);
                    endingThread = GetCurrentThreadId();
                    record->processReplacing(record, ins.data(), outs.data(), 64);
                    return 0;
                },
                effect, 0, nullptr);
            const bool endedInside = WaitForSingleObject(audio, 10000) == WAIT_OBJECT_0;
            DWORD code = 0;
            GetExitCodeThread(audio, &code);
            CloseHandle(audio);
            zemtest::dispatch(effect, kEffectMainsChanged, 0, 0);
            zemtest::dispatch(effect, kEffectClose);
            FreeLibrary(module);
            const bool loaded = GetModuleHandleW(L"Tidewell.dll") != nullptr;
            std::fprintf(stderr, "thread %s with %lu, loaded after FreeLibrary %d\n",
                         endedInside ? "ended" : "still running", code, loaded ? 1 : 0);
            std::fflush(stderr);
            std::exit(endedInside && code == 5 && !loaded ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
