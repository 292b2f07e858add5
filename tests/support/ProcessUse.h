#pragma once
// What a process holds that a module could leave behind when it is freed:
// busy heap bytes (every heap, the C runtime's included), free TLS indexes
// and open handles. Taken before and after a run to show it gave back what
// it took. Taking it allocates nothing on the heaps it counts. Apart: the
// process's threads, whose set allocates.

#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <ostream>
#include <set>

namespace zemtest {

struct ProcessUse {
    int64_t heapBytes = 0;
    int freeTlsIndexes = 0;
    int handles = 0;
};

inline std::ostream& operator<<(std::ostream& out, const ProcessUse& use)
{
    return out << "{heap " << use.heapBytes << " B, free TLS indexes " << use.freeTlsIndexes << ", handles "
               << use.handles << "}";
}

// Busy bytes in every heap of the process.
inline int64_t busyHeapBytes()
{
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    int64_t total = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        HeapLock(heaps[i]);
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                total += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return total;
}

// TLS indexes still to be had (1,088 at most): takes them all, then gives
// them back.
inline int freeTlsIndexCount()
{
    static DWORD taken[1100];
    int count = 0;
    DWORD index;
    while (count < 1100 && (index = TlsAlloc()) != TLS_OUT_OF_INDEXES)
        taken[count++] = index;
    for (int i = 0; i < count; ++i)
        TlsFree(taken[i]);
    return count;
}

// Open handles of the process. Wine answers GetProcessHandleCount with 0, so
// the handle values are tried one by one; a process of the tests stays far
// below the range tried.
inline int openHandleCount()
{
    int count = 0;
    for (uintptr_t value = 4; value < 0x10000; value += 4) {
        DWORD flags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++count;
    }
    return count;
}

// The ids of the process's threads.
inline std::set<DWORD> processThreadIds()
{
    std::set<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    THREADENTRY32 thread{};
    thread.dwSize = sizeof thread;
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread))
        if (thread.th32OwnerProcessID == GetCurrentProcessId())
            ids.insert(thread.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}

inline ProcessUse processUse()
{
    ProcessUse use;
    use.freeTlsIndexes = freeTlsIndexCount();
    use.handles = openHandleCount();
    use.heapBytes = busyHeapBytes();
    return use;
}

}  // namespace zemtest
