// Host threads that existed before the plug-in was loaded end inside its
// automate call, as a host that ends a thread from inside a callback does:
// the process lives on, each thread ends with the code its callback gave,
// and the instance closes and the DLL is freed after them.
// A plain program, built by both presets (the shipped 32-bit DLL and the
// 64-bit test DLL): "--threads N" threads (8 by default) wait, the DLL
// loads, an instance opens, and each thread changes its program, which the
// plug-in tells the host through automate once the call has run; the
// host's automate ends the calling thread. "--fixture" loads
// ThreadEndFixture.dll instead, whose export runs the same kind of callback
// without any plug-in code; "--no-dll" loads nothing and the threads call
// the host's function themselves (a run under an emulator tells its own
// faults from ours so).
// It prints one line per check and "N passed, M failed" last; the exit code
// is the number of failures.

#include "PluginDll.h"

#include "VST/VstAbi.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace zem::vst;

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    std::fflush(stdout);
    (ok ? passed : failed) += 1;
}

constexpr DWORD kEndCode = 17;

// The threads that end in the host's automate: this program's own.
std::atomic<int> endedInCallback{0};
DWORD endingThreadsTls = TLS_OUT_OF_INDEXES;

VstIntPtr ZEM_VST_CALL host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    if (opcode == kHostVersion)
        return kVstVersion;
    if (opcode == kHostAutomate && TlsGetValue(endingThreadsTls) != nullptr) {
        endedInCallback.fetch_add(1);
        ExitThread(kEndCode);
    }
    return 0;
}

// What each waiting thread does once the DLL is loaded.
struct Work {
    HANDLE go = nullptr;
    AEffect* effect = nullptr;
    VstInt32 program = 0;
    void (*fixtureCall)(void (*)()) = nullptr;
    bool noDll = false;
};

void fixtureCallback()
{
    endedInCallback.fetch_add(1);
    ExitThread(kEndCode);
}

DWORD WINAPI waitThenCall(void* param)
{
    Work& work = *static_cast<Work*>(param);
    TlsSetValue(endingThreadsTls, &work);
    WaitForSingleObject(work.go, INFINITE);
    if (work.noDll)
        fixtureCallback();
    else if (work.fixtureCall)
        work.fixtureCall(&fixtureCallback);
    else if (work.effect)
        // Another thread may have set the same program just before, which
        // changes nothing: the next one then.
        for (VstInt32 k = 0; k < 2 * work.effect->numPrograms; ++k)
            work.effect->dispatcher(work.effect, kEffectSetProgram, 0, (work.program + k) % work.effect->numPrograms,
                                    nullptr, 0.0f);
    return 1;  // the callback did not end the thread
}

// Waits for each thread to end; how many ended with the callback's code.
int waitForEnds(const std::vector<HANDLE>& threads)
{
    int ended = 0;
    for (HANDLE t : threads) {
        WaitForSingleObject(t, INFINITE);
        DWORD code = 0;
        GetExitCodeThread(t, &code);
        ended += code == kEndCode ? 1 : 0;
        CloseHandle(t);
    }
    return ended;
}

struct Options {
    int threads = 8;
    bool fixture = false;
    bool noDll = false;
    const wchar_t* dll = L"Tidewell.dll";
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fixture") == 0) {
            o.fixture = true;
            o.dll = L"ThreadEndFixture.dll";
        } else if (std::strcmp(argv[i], "--no-dll") == 0) {
            o.noDll = true;
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 1000)
                return false;
            o.threads = int(n);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: thread-ends [--threads N] [--fixture | --no-dll], N from 1 to 1000\n");
        return 2;
    }
    SetEnvironmentVariableW(L"TIDEWELL_NO_ERROR_WINDOW", L"1");
    endingThreadsTls = TlsAlloc();

    // The threads exist before the load.
    std::vector<Work> work(size_t(o.threads));
    std::vector<HANDLE> threads;
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (Work& w : work) {
        w.go = go;
        threads.push_back(CreateThread(nullptr, 0, &waitThenCall, &w, 0, nullptr));
    }

    if (o.noDll) {
        for (Work& w : work)
            w.noDll = true;
        SetEvent(go);
        const int endedThere = waitForEnds(threads);
        check(endedThere == o.threads, std::to_string(endedThere) + " of " + std::to_string(o.threads) +
                                           " threads ended inside the host's own function");
        std::printf("%d passed, %d failed\n", passed, failed);
        return failed;
    }
    const std::wstring path = zemtest::dllBesideTest(o.dll);
    HMODULE module = LoadLibraryW(path.c_str());
    check(module != nullptr, "the DLL loads");
    if (!module) {
        std::printf("%d passed, %d failed\n", passed, failed);
        return failed;
    }
    AEffect* effect = nullptr;
    if (o.fixture) {
        auto call = reinterpret_cast<void (*)(void (*)())>(
            reinterpret_cast<void*>(GetProcAddress(module, "callAndLetTheHostEnd")));
        check(call != nullptr, "the fixture's export is found");
        for (Work& w : work)
            w.fixtureCall = call;
    } else {
        auto entry =
            reinterpret_cast<PluginEntry>(reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")));
        effect = entry ? entry(&host) : nullptr;
        check(effect != nullptr && effect->numPrograms > 1, "an instance with programs opens");
        if (effect) {
            effect->dispatcher(effect, kEffectOpen, 0, 0, nullptr, 0.0f);
            for (size_t i = 0; i < work.size(); ++i) {
                work[i].effect = effect;
                work[i].program = VstInt32(1 + i % size_t(effect->numPrograms - 1));
            }
        }
    }

    SetEvent(go);
    const int endedThere = waitForEnds(threads);
    check(endedThere == o.threads && endedInCallback.load() == o.threads,
          std::to_string(endedThere) + " of " + std::to_string(o.threads) +
              " threads made before the load ended inside the host's callback");

    if (effect)
        effect->dispatcher(effect, kEffectClose, 0, 0, nullptr, 0.0f);
    check(FreeLibrary(module) != 0, "the DLL is freed");
    CloseHandle(go);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed;
}
