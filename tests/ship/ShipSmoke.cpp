// The shipped 32-bit DLL under 32-bit Wine: it loads, starts (its window
// classes appear under its handle), finishes and gives back what a load
// takes, many times in one process, as a plug-in scanner would load it.
// A plain program (the test build's GoogleTest is 64-bit): it prints one
// line per check and "N passed, M failed" last; the exit code is the number
// of failures. "--loads N" sets how many loads follow the first (300): under
// an emulated 32-bit Wine each load costs many times its native time, and a
// load that keeps a TLS index, handle or heap block shows after a few loads
// as after many. Last, a host calls instances' records after their close,
// and after as many new instances as loads were opened and used meanwhile.

#include "ClosedRecord.h"
#include "EditorCycle.h"
#include "PluginDll.h"
#include "ProcessUse.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    (ok ? passed : failed) += 1;
}

bool isRegistered(HMODULE module, const wchar_t* name)
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    return GetClassInfoExW(module, name, &info) != 0;
}

constexpr DWORD kProbeCode = 0xE0C0FFEE;

// Lets the probe's raise return.
LONG CALLBACK continueProbe(EXCEPTION_POINTERS* pointers)
{
    return pointers->ExceptionRecord->ExceptionCode == kProbeCode ? EXCEPTION_CONTINUE_EXECUTION
                                                                  : EXCEPTION_CONTINUE_SEARCH;
}

// The i686 runtime leaves one small block per load (a mutex of the threads
// runtime made for the unwinder); the rest must come back.
constexpr int64_t kHeapSlack = 32 * 1024;
constexpr int64_t kKeptPerLoad = 48;

zem::vst::VstIntPtr ZEM_VST_CALL editorHost(zem::vst::AEffect*, zem::vst::VstInt32 opcode, zem::vst::VstInt32,
                                            zem::vst::VstIntPtr, void*, float)
{
    return opcode == zem::vst::kHostVersion ? zem::vst::kVstVersion : 0;
}

// The editor of one instance opened and closed `cycles` times in a window of
// ours: while it cannot open, each open must be refused and give back what
// it built.
void checkEditor(const std::wstring& path, int cycles)
{
    using namespace zem::vst;
    HMODULE module = LoadLibraryW(path.c_str());
    auto entry = module ? reinterpret_cast<PluginEntry>(reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")))
                        : nullptr;
    AEffect* effect = entry ? entry(&editorHost) : nullptr;
    check(effect && (effect->flags & kEffectFlagHasEditor), "an instance with an editor starts");
    if (effect) {
        zemtest::HostWindow host;
        const bool opens = zemtest::dispatch(effect, kEffectEditOpen, 0, 0, host.get()) != 0;
        zemtest::dispatch(effect, kEffectEditClose);
        const zemtest::CycleReport report = zemtest::cycleEditor(effect, host.get(), cycles, 2);
        const std::string change = zemtest::compareUse(report.before, report.after);
        std::printf("editor %s; %s\n", opens ? "opens" : "refuses to open",
                    change.empty() ? "nothing kept" : change.c_str());
        if (opens)
            check(report.firstFault.empty(),
                  ("the editor opens and closes " + std::to_string(cycles) + " times in the host's window").c_str());
        else
            check(report.firstFault == "cycle 0: open refused" && host.childCount() == 0,
                  "each open is refused and leaves no window");
        check(report.strayTimers == 0 && change.empty(), "the editor's windows, GDI objects, timers and heap are back");
        zemtest::dispatch(effect, kEffectClose);
    }
    if (module)
        FreeLibrary(module);
}

// A host calling instances' records after their close, whatever state their
// editor was in, and after `instances` new ones opened and used meanwhile
// (the first with its editor open): the neutral answers, no new instance
// changed, and no crash caught on the way.
void checkClosedRecords(const std::wstring& path, int instances)
{
    zemtest::PluginLogFile log("ship-smoke-closed-record.log");
    HMODULE module = LoadLibraryW(path.c_str());
    auto entry = module ? reinterpret_cast<zem::vst::PluginEntry>(
                              reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")))
                        : nullptr;
    const std::string faults = entry ? zemtest::closeAndCallRecords(entry, &editorHost) : "no entry point\n";
    std::printf("%s", faults.c_str());
    check(faults.empty(), "every entry of a closed instance's record gives the neutral answer");
    const std::string kept =
        entry ? zemtest::openManyAfterAClose(entry, &editorHost, instances, instances) : "no entry point\n";
    std::printf("%s", kept.c_str());
    check(kept.empty(), ("a closed instance's record reaches none of " + std::to_string(instances) +
                         " new instances opened after it")
                            .c_str());
    if (module)
        FreeLibrary(module);
    const std::string crashes = log.crashLines();
    std::printf("%s", crashes.c_str());
    check(crashes.empty(), "no crash is caught in a closed instance's entries");
}

constexpr int kDefaultLoads = 300;
constexpr int kMaxLoads = 100000;

// The load count from "--loads N", else the default; 0 for a bad command line.
int loadCount(int argc, char** argv)
{
    if (argc == 1)
        return kDefaultLoads;
    if (argc != 3 || std::strcmp(argv[1], "--loads") != 0)
        return 0;
    char* end = nullptr;
    const long n = std::strtol(argv[2], &end, 10);
    return *argv[2] && *end == '\0' && n >= 1 && n <= kMaxLoads ? int(n) : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int loads = loadCount(argc, argv);
    if (loads == 0) {
        std::fprintf(stderr, "usage: ship-smoke [--loads N], N from 1 to %d\n", kMaxLoads);
        return 2;
    }
    SetEnvironmentVariableW(L"TIDEWELL_NO_ERROR_WINDOW", L"1");
    check(sizeof(void*) == 4, "a 32-bit process");
    const std::wstring path = zemtest::pluginDllPath();

    // The first load starts the application once before the baseline, so
    // that what Wine itself keeps on a first load is not counted.
    HMODULE first = LoadLibraryW(path.c_str());
    check(first != nullptr, "Tidewell.dll loads");
    if (!first) {
        std::printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }
    check(isRegistered(first, L"QuorvaneTidewellUIWindow") && isRegistered(first, L"QuorvaneTidewellBridge") &&
              isRegistered(first, L"QuorvaneTidewellTimer"),
          "the start registers its window classes");
    check(FreeLibrary(first) != 0, "Tidewell.dll is freed");
    check(!isRegistered(first, L"QuorvaneTidewellUIWindow"), "the finish unregisters them");

    const zemtest::ProcessUse before = zemtest::processUse();
    bool allLoaded = true;
    for (int i = 0; i < loads && allLoaded; ++i) {
        HMODULE module = LoadLibraryW(path.c_str());
        allLoaded = module && isRegistered(module, L"QuorvaneTidewellBridge") && FreeLibrary(module);
    }
    char what[64];
    std::snprintf(what, sizeof what, "%d more loads start and finish", loads);
    check(allLoaded, what);
    const zemtest::ProcessUse after = zemtest::processUse();
    std::printf("before %lld B heap, %d TLS indexes, %d handles; after %lld B, %d, %d\n",
                static_cast<long long>(before.heapBytes), before.freeTlsIndexes, before.handles,
                static_cast<long long>(after.heapBytes), after.freeTlsIndexes, after.handles);
    check(after.freeTlsIndexes == before.freeTlsIndexes, "no TLS index is kept");
    check(after.handles == before.handles, "no handle is kept");
    check(after.heapBytes - before.heapBytes <= kHeapSlack + kKeptPerLoad * loads, "heap back at its baseline");

    // Exceptions thrown and caught inside a DLL linked as the plug-in is.
    HMODULE alone = LoadLibraryW(zemtest::dllBesideTest(L"RuntimeUser.dll").c_str());
    check(alone != nullptr && FreeLibrary(alone) != 0,
          "a DLL linked as the plug-in throws and catches at its attach");
    // A host built with mingw has the shared unwinder loaded; exceptions
    // thrown and caught inside a DLL of ours must still be caught there.
    HMODULE foreign = LoadLibraryW(zemtest::dllBesideTest(L"libgcc_s_dw2-1.dll").c_str());
    check(foreign != nullptr, "the shared unwinder DLL loads");
    HMODULE user = LoadLibraryW(zemtest::dllBesideTest(L"RuntimeUser.dll").c_str());
    check(user != nullptr, "a DLL linked as the plug-in loads beside it");
    if (user) {
        using Exercise = int (*)();
        auto exercise = reinterpret_cast<Exercise>(reinterpret_cast<void*>(GetProcAddress(user, "runtimeUserExercise")));
        // Its attach made the first call on this thread (and threw and
        // caught there already): this second call answers 4.
        check(exercise && exercise() == 4, "an exception thrown in it is caught in it");
        // Hardware faults in its code come back to the guarded entry.
        using Crashes = int (*)(char*, int);
        auto crashes = reinterpret_cast<Crashes>(reinterpret_cast<void*>(GetProcAddress(user, "runtimeUserCrashes")));
        char line[256] = {};
        check(crashes && crashes(line, sizeof line) == 4, "faults in it return to their guard as crashes");
        check(std::strstr(line, "Crash in the fixture's entry: ") == line &&
                  std::strstr(line, " at RuntimeUser.dll+0x") != nullptr,
              "the crash is logged with the DLL's name");
        std::printf("last crash: %s\n", line);
        check(FreeLibrary(user) != 0, "it is freed");
        // Its crash handler went with it: a raise now reaches only live ones.
        void* probe = AddVectoredExceptionHandler(0, continueProbe);
        RaiseException(kProbeCode, 0, 0, nullptr);
        RemoveVectoredExceptionHandler(probe);
        check(probe != nullptr, "no handler is left in freed code");
    }
    if (foreign)
        FreeLibrary(foreign);

    // One editor open for every six loads: 50 of the native run's 300.
    checkEditor(path, std::max(1, loads / 6));
    // As many instances as loads: 300, or 30 emulated.
    checkClosedRecords(path, loads);

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed;
}
