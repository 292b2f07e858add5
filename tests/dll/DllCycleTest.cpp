// Loads and frees a DLL as a plug-in scanner does, thousands of times in one
// process, and checks that the process survives and that every load gives
// back what it took: heap blocks, TLS indexes and handles. One index kept per
// load ends the process after about 1,088 loads; a few kilobytes kept per
// load add up to megabytes in a host that scans often. Two DLLs: the plug-in,
// and a small one linked as the plug-in is that uses guarded statics,
// thread_local and exceptions on every thread that calls it.

#include "PluginDll.h"
#include "ProcessUse.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

using namespace zemtest;

namespace {

constexpr int kThreads = 4;
// Room for the heaps' own bookkeeping; a leak of 16 bytes a load exceeds it.
constexpr int64_t kHeapSlack = 32 * 1024;

struct CycledDll {
    const char* name;
    const wchar_t* file;
    // Loads in sequence, and in all on the four threads.
    int cycles;
    // An export taking nothing and returning at least 3, called after each
    // load; null for none.
    const char* exercise;
    // Heap bytes a load may keep for good, with the reason below.
    int64_t keptPerLoad;
};

const CycledDll kDlls[] = {
    {"Plugin", L"Tidewell.dll", 2000, nullptr, 0},
    // The threads runtime makes the mutexes of the emulated thread_local and
    // of the static guards when they are first locked, and nothing destroys
    // them: two blocks of 24 bytes a load. No index, no handle. More loads
    // than a process has TLS indexes.
    {"RuntimeUser", L"RuntimeUser.dll", 1200, "runtimeUserExercise", 48},
};

void PrintTo(const CycledDll& dll, std::ostream* out)
{
    *out << dll.name;
}

// Counts the times the loader really maps and unmaps one DLL (a load of a
// module already loaded only counts a reference), and the unmaps that ran on
// another thread than the map before them.
struct LoaderCounts {
    std::wstring file;
    std::atomic<int> maps{0};
    std::atomic<int> unmaps{0};
    std::atomic<int> crossed{0};
    std::atomic<DWORD> mapThread{0};
};

// The loader's notification interface (ntdll, Vista and later).
struct LoaderNoticeData {
    ULONG flags;
    const UNICODE_STRING* fullName;
    const UNICODE_STRING* baseName;
    void* base;
    ULONG size;
};
using LoaderNoticeFunction = void(CALLBACK*)(ULONG reason, const LoaderNoticeData* data, void* context);
using RegisterNotice = LONG(NTAPI*)(ULONG flags, LoaderNoticeFunction function, void* context, void** cookie);
using UnregisterNotice = LONG(NTAPI*)(void* cookie);
constexpr ULONG kNoticeLoaded = 1;

void CALLBACK onLoaderNotice(ULONG reason, const LoaderNoticeData* data, void* context)
{
    auto* counts = static_cast<LoaderCounts*>(context);
    const std::wstring base(data->baseName->Buffer, data->baseName->Length / sizeof(wchar_t));
    if (_wcsicmp(base.c_str(), counts->file.c_str()) != 0)
        return;
    if (reason == kNoticeLoaded) {
        counts->maps.fetch_add(1);
        counts->mapThread.store(GetCurrentThreadId());
    } else {
        counts->unmaps.fetch_add(1);
        if (counts->mapThread.load() != GetCurrentThreadId())
            counts->crossed.fetch_add(1);
    }
}

// Registers the counts with the loader for a scope.
class LoaderWatch {
public:
    explicit LoaderWatch(LoaderCounts& counts)
    {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        auto reg = reinterpret_cast<RegisterNotice>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrRegisterDllNotification")));
        unregister = reinterpret_cast<UnregisterNotice>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnregisterDllNotification")));
        if (reg && unregister && reg(0, onLoaderNotice, &counts, &cookie) != 0)
            cookie = nullptr;
    }
    ~LoaderWatch()
    {
        if (cookie)
            unregister(cookie);
    }
    LoaderWatch(const LoaderWatch&) = delete;
    LoaderWatch& operator=(const LoaderWatch&) = delete;

    bool active() const { return cookie != nullptr; }

private:
    UnregisterNotice unregister = nullptr;
    void* cookie = nullptr;
};

// Loads the DLL, calls its exercise and frees it, `cycles` times; the first
// failure ends the run and is returned as text, empty when all succeeded.
std::string cycle(const CycledDll& dll, const std::wstring& path, int cycles)
{
    for (int i = 0; i < cycles; ++i) {
        HMODULE module = LoadLibraryW(path.c_str());
        if (!module)
            return "load " + std::to_string(i) + " failed, error " + std::to_string(GetLastError());
        if (dll.exercise) {
            auto exercise = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(module, dll.exercise)));
            const int answer = exercise ? exercise() : 0;
            if (answer < 3) {
                FreeLibrary(module);
                return "exercise " + std::to_string(i) + " answered " + std::to_string(answer);
            }
        }
        if (!FreeLibrary(module))
            return "free " + std::to_string(i) + " failed, error " + std::to_string(GetLastError());
    }
    return std::string();
}

// One thread's share of the cycles.
struct CycleJob {
    const CycledDll* dll;
    const std::wstring* path;
    int cycles;
    std::string failure;
};

DWORD WINAPI runCycleJob(void* context)
{
    CycleJob* job = static_cast<CycleJob*>(context);
    job->failure = cycle(*job->dll, *job->path, job->cycles);
    return 0;
}

class DllCycle : public ::testing::TestWithParam<CycledDll> {
protected:
    void SetUp() override
    {
        SetEnvironmentVariableW(L"TIDEWELL_NO_ERROR_WINDOW", L"1");
        counts.file = dll.file;
        ASSERT_EQ(GetModuleHandleW(dll.file), nullptr) << "loaded already";
        // What the first loads of a process set up for good (the window
        // system, the loader's caches, the test's own threads) is part of
        // the baseline.
        ASSERT_EQ(cycle(dll, path, 3), "");
        runThreads(1);
        processUse();
        baseline = processUse();
    }

    // Runs `cycles` cycles on each of kThreads threads at once; the failures
    // are collected per thread. Plain Windows threads: the C++ runtime's
    // threads would make handles of their own (a contended mutex keeps an
    // event for good).
    std::vector<std::string> runThreads(int cycles)
    {
        std::vector<CycleJob> jobs(kThreads, CycleJob{&dll, &path, cycles, std::string()});
        std::vector<HANDLE> threads;
        for (CycleJob& job : jobs) {
            if (HANDLE thread = CreateThread(nullptr, 0, runCycleJob, &job, 0, nullptr))
                threads.push_back(thread);
            else
                job.failure = "no thread, error " + std::to_string(GetLastError());
        }
        WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, INFINITE);
        for (HANDLE thread : threads)
            CloseHandle(thread);
        std::vector<std::string> failures;
        for (const CycleJob& job : jobs)
            failures.push_back(job.failure);
        return failures;
    }

    // The process gave back everything the loads took.
    void expectBackAtBaseline()
    {
        EXPECT_EQ(GetModuleHandleW(dll.file), nullptr) << "the DLL is still loaded";
        EXPECT_EQ(counts.maps.load(), counts.unmaps.load());
        const ProcessUse now = processUse();
        SCOPED_TRACE(::testing::Message() << "baseline " << baseline << ", now " << now << ", "
                                          << counts.maps.load() << " maps");
        EXPECT_EQ(now.freeTlsIndexes, baseline.freeTlsIndexes);
        EXPECT_EQ(now.handles, baseline.handles);
        EXPECT_LE(now.heapBytes - baseline.heapBytes, kHeapSlack + dll.keptPerLoad * counts.maps.load());
    }

    const CycledDll& dll = GetParam();
    const std::wstring path = dllBesideTest(dll.file);
    LoaderCounts counts;
    ProcessUse baseline;
};

}  // namespace

TEST_P(DllCycle, SurvivesThousandsOfLoadsAndGivesBackWhatEachTook)
{
    LoaderWatch watch(counts);
    ASSERT_TRUE(watch.active());
    // In steps, so that indexes kept by each load fail here before the
    // process runs out of them and ends.
    // Each step says so as it ends (flushed: a run ended for its time still
    // shows how far it came).
    constexpr int kStep = 200;
    for (int done = 0; done < dll.cycles; done += kStep) {
        ASSERT_EQ(cycle(dll, path, kStep), "") << "after " << done << " loads";
        ASSERT_EQ(freeTlsIndexCount(), baseline.freeTlsIndexes) << "after " << done + kStep << " loads";
        std::printf("%s: %d of %d loads\n", dll.name, done + kStep, dll.cycles);
        std::fflush(stdout);
    }
    EXPECT_EQ(counts.maps.load(), dll.cycles);
    expectBackAtBaseline();
}

TEST_P(DllCycle, FourThreadsLoadingAndFreeingAtOnceLeaveNothingBehind)
{
    // Attach and detach run on whichever thread takes the first reference
    // and lets go of the last; other loads only count references. Both
    // cases are covered, and a detach on another thread than its attach,
    // which must also free what the attaching thread's values hold.
    LoaderWatch watch(counts);
    ASSERT_TRUE(watch.active());
    const std::vector<std::string> failures = runThreads(dll.cycles / kThreads);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
    EXPECT_GT(counts.maps.load(), 1);
    std::printf("%s, four threads: %d of %d loads mapped the DLL, %d unmapped it on another thread\n", dll.name,
                counts.maps.load(), dll.cycles, counts.crossed.load());
    expectBackAtBaseline();
}

INSTANTIATE_TEST_SUITE_P(Dlls, DllCycle, ::testing::ValuesIn(kDlls),
                         [](const ::testing::TestParamInfo<CycledDll>& info) { return std::string(info.param.name); });
