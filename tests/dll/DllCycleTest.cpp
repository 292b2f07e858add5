// Loads and frees the plug-in as a plug-in scanner does, thousands of times
// in one process, and checks that the process survives and that every load
// gives back what it took: heap blocks, TLS indexes and handles. One index
// kept per load ends the process after about 1,088 loads; a few kilobytes
// kept per load add up to megabytes in a host that scans often.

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

constexpr int kCycles = 2000;
constexpr int kThreads = 4;
// Room for the heaps' own bookkeeping; a leak of 16 bytes a load exceeds it.
constexpr int64_t kHeapSlack = 32 * 1024;

// Counts the times the loader really maps and unmaps the plug-in (a load of a
// module already loaded only counts a reference), and the unmaps that ran on
// another thread than the map before them.
struct LoaderCounts {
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

bool isPlugin(const UNICODE_STRING* name)
{
    const std::wstring base(name->Buffer, name->Length / sizeof(wchar_t));
    return _wcsicmp(base.c_str(), L"Tidewell.dll") == 0;
}

void CALLBACK onLoaderNotice(ULONG reason, const LoaderNoticeData* data, void* context)
{
    auto* counts = static_cast<LoaderCounts*>(context);
    if (!isPlugin(data->baseName))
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

// Loads and frees the plug-in `cycles` times; the first failure ends the
// run and is returned as text, empty when every cycle succeeded.
std::string cycle(const std::wstring& path, int cycles)
{
    for (int i = 0; i < cycles; ++i) {
        HMODULE module = LoadLibraryW(path.c_str());
        if (!module)
            return "load " + std::to_string(i) + " failed, error " + std::to_string(GetLastError());
        if (!FreeLibrary(module))
            return "free " + std::to_string(i) + " failed, error " + std::to_string(GetLastError());
    }
    return std::string();
}

// One thread's share of the cycles.
struct CycleJob {
    const std::wstring* path;
    int cycles;
    std::string failure;
};

DWORD WINAPI runCycleJob(void* context)
{
    CycleJob* job = static_cast<CycleJob*>(context);
    job->failure = cycle(*job->path, job->cycles);
    return 0;
}

class DllCycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetEnvironmentVariableW(L"TIDEWELL_NO_ERROR_WINDOW", L"1");
        ASSERT_EQ(GetModuleHandleW(L"Tidewell.dll"), nullptr) << "loaded already";
        // What the first loads of a process set up for good (the window
        // system, the loader's caches, the test's own threads) is part of
        // the baseline.
        ASSERT_EQ(cycle(path, 3), "");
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
        std::vector<CycleJob> jobs(kThreads, CycleJob{&path, cycles, std::string()});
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
        EXPECT_EQ(GetModuleHandleW(L"Tidewell.dll"), nullptr) << "the DLL is still loaded";
        const ProcessUse now = processUse();
        SCOPED_TRACE(::testing::Message() << "baseline " << baseline << ", now " << now);
        EXPECT_EQ(now.freeTlsIndexes, baseline.freeTlsIndexes);
        EXPECT_EQ(now.handles, baseline.handles);
        EXPECT_LE(now.heapBytes - baseline.heapBytes, kHeapSlack);
    }

    const std::wstring path = pluginDllPath();
    ProcessUse baseline;
};

}  // namespace

TEST_F(DllCycle, SurvivesThousandsOfLoadsAndGivesBackWhatEachTook)
{
    LoaderCounts counts;
    LoaderWatch watch(counts);
    ASSERT_TRUE(watch.active());
    // In steps, so that indexes kept by each load fail here before the
    // process runs out of them and ends.
    constexpr int kStep = 250;
    for (int done = 0; done < kCycles; done += kStep) {
        ASSERT_EQ(cycle(path, kStep), "") << "after " << done << " loads";
        ASSERT_EQ(freeTlsIndexCount(), baseline.freeTlsIndexes) << "after " << done + kStep << " loads";
    }
    EXPECT_EQ(counts.maps.load(), kCycles);
    EXPECT_EQ(counts.unmaps.load(), kCycles);
    expectBackAtBaseline();
}

TEST_F(DllCycle, FourThreadsLoadingAndFreeingAtOnceLeaveNothingBehind)
{
    // Attach and detach run on whichever thread takes the first reference
    // and lets go of the last; other loads only count references. Both
    // cases are covered, and a detach on another thread than its attach.
    LoaderCounts counts;
    LoaderWatch watch(counts);
    ASSERT_TRUE(watch.active());
    const std::vector<std::string> failures = runThreads(kCycles / kThreads);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
    EXPECT_EQ(counts.maps.load(), counts.unmaps.load());
    EXPECT_GT(counts.maps.load(), 1);
    std::printf("four threads: %d of %d loads mapped the DLL, %d unmapped it on another thread\n",
                counts.maps.load(), kCycles, counts.crossed.load());
    expectBackAtBaseline();
}
