// The wrapped heap entry points (see HeapCounter.h). The counters must not
// allocate themselves: no thread_local (its emulation allocates), only the
// thread id from the thread's own block.

#include "HeapCounter.h"

#include <malloc.h>
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

std::atomic<DWORD> watchedThread{0};
std::atomic<int64_t> heapCalls{0};
std::atomic<int64_t> poolAllocations{0};
std::atomic<int64_t> poolCalls{0};
std::atomic<int64_t> lockEntries{0};
// Watched sections the watched thread holds now, and the heap and pool
// calls it made meanwhile.
std::atomic<int> lockDepth{0};
std::atomic<int64_t> callsUnderLock{0};
constexpr int kLockWatchCount = 16;
std::atomic<const void*> watchedLocks[kLockWatchCount];
std::atomic<int64_t> heapBytes{0};
std::atomic<int64_t> poolBytes{0};
std::atomic<int64_t> peakBytes{0};

inline bool watched()
{
    const DWORD id = watchedThread.load(std::memory_order_relaxed);
    return id != 0 && id == GetCurrentThreadId();
}

inline void countUnderLock()
{
    if (lockDepth.load(std::memory_order_relaxed) > 0)
        callsUnderLock.fetch_add(1, std::memory_order_relaxed);
}

inline void countHeap()
{
    if (watched()) {
        heapCalls.fetch_add(1, std::memory_order_relaxed);
        countUnderLock();
    }
}

inline void countPool()
{
    if (watched()) {
        poolAllocations.fetch_add(1, std::memory_order_relaxed);
        poolCalls.fetch_add(1, std::memory_order_relaxed);
        countUnderLock();
    }
}

inline bool isWatchedLock(const void* section)
{
    for (const auto& w : watchedLocks)
        if (w.load(std::memory_order_relaxed) == section)
            return true;
    return false;
}

inline void countLock(const void* section)
{
    if (watched() && isWatchedLock(section)) {
        lockEntries.fetch_add(1, std::memory_order_relaxed);
        lockDepth.fetch_add(1, std::memory_order_relaxed);
    }
}

inline void countUnlock(const void* section)
{
    if (watched() && isWatchedLock(section) && lockDepth.load(std::memory_order_relaxed) > 0)
        lockDepth.fetch_sub(1, std::memory_order_relaxed);
}

// Adds to one of the two byte counts of the watched thread and keeps the
// peak of their sum.
inline void addBytes(std::atomic<int64_t>& count, int64_t delta)
{
    count.fetch_add(delta, std::memory_order_relaxed);
    const int64_t now = heapBytes.load(std::memory_order_relaxed) + poolBytes.load(std::memory_order_relaxed);
    if (now > peakBytes.load(std::memory_order_relaxed))
        peakBytes.store(now, std::memory_order_relaxed);
}

inline int64_t heapSize(void* p)
{
    return p ? int64_t(_msize(p)) : 0;
}

// The capacity the allocator gives a block: its class's for a small one
// (the class index in the byte before it), the size in its header for a
// large one (tag 255).
inline int64_t poolCapacity(void* block)
{
    if (!block)
        return 0;
    const uint8_t* p = static_cast<const uint8_t*>(block);
    if (p[-1] == 255) {
        uint32_t size;
        memcpy(&size, p - 5, 4);
        return size;
    }
    return 16 * (int64_t(p[-1]) + 1);
}

}  // namespace

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t n, size_t size);
void* __real_realloc(void* p, size_t size);
void __real_free(void* p);
void* __real__ZN3zem8memAllocEj(uint32_t size);
void __real__ZN3zem7memFreeEPv(void* block);
void* __real__ZN3zem10memReallocEPvj(void* p, uint32_t size);

void* __wrap_malloc(size_t size)
{
    countHeap();
    void* p = __real_malloc(size);
    if (watched())
        addBytes(heapBytes, heapSize(p));
    return p;
}
void* __wrap_calloc(size_t n, size_t size)
{
    countHeap();
    void* p = __real_calloc(n, size);
    if (watched())
        addBytes(heapBytes, heapSize(p));
    return p;
}
void* __wrap_realloc(void* p, size_t size)
{
    countHeap();
    const bool counted = watched();
    const int64_t before = counted ? heapSize(p) : 0;
    void* q = __real_realloc(p, size);
    // A failed growth keeps the old block; a null result of size 0 freed it.
    if (counted && (q || size == 0))
        addBytes(heapBytes, heapSize(q) - before);
    return q;
}
void __wrap_free(void* p)
{
    if (p) {
        countHeap();
        if (watched())
            heapBytes.fetch_sub(heapSize(p), std::memory_order_relaxed);
    }
    __real_free(p);
}
void* __wrap__ZN3zem8memAllocEj(uint32_t size)
{
    countPool();
    void* block = __real__ZN3zem8memAllocEj(size);
    if (watched())
        addBytes(poolBytes, poolCapacity(block));
    return block;
}
void __wrap__ZN3zem7memFreeEPv(void* block)
{
    if (block && watched()) {
        poolCalls.fetch_add(1, std::memory_order_relaxed);
        countUnderLock();
        poolBytes.fetch_sub(poolCapacity(block), std::memory_order_relaxed);
    }
    __real__ZN3zem7memFreeEPv(block);
}
void* __wrap__ZN3zem10memReallocEPvj(void* p, uint32_t size)
{
    countPool();
    const bool counted = watched();
    const int64_t before = counted ? poolCapacity(p) : 0;
    void* block = __real__ZN3zem10memReallocEPvj(p, size);
    if (counted)
        addBytes(poolBytes, poolCapacity(block) - before);
    return block;
}

// The import's address slot is what callers go through: its stand-in counts,
// then calls the real entry.
extern void* __real___imp_EnterCriticalSection;
static void WINAPI countingEnterCriticalSection(CRITICAL_SECTION* section)
{
    countLock(section);
    reinterpret_cast<void(WINAPI*)(CRITICAL_SECTION*)>(__real___imp_EnterCriticalSection)(section);
}
void* __wrap___imp_EnterCriticalSection = reinterpret_cast<void*>(&countingEnterCriticalSection);
extern void* __real___imp_LeaveCriticalSection;
static void WINAPI countingLeaveCriticalSection(CRITICAL_SECTION* section)
{
    countUnlock(section);
    reinterpret_cast<void(WINAPI*)(CRITICAL_SECTION*)>(__real___imp_LeaveCriticalSection)(section);
}
void* __wrap___imp_LeaveCriticalSection = reinterpret_cast<void*>(&countingLeaveCriticalSection);
}

namespace zemtest {

void startHeapWatch()
{
    heapCalls = 0;
    poolAllocations = 0;
    poolCalls = 0;
    lockEntries = 0;
    lockDepth = 0;
    callsUnderLock = 0;
    heapBytes = 0;
    poolBytes = 0;
    peakBytes = 0;
    watchedThread = GetCurrentThreadId();
}

void stopHeapWatch()
{
    watchedThread = 0;
}

int64_t watchedHeapCalls()
{
    return heapCalls.load();
}

int64_t watchedPoolAllocations()
{
    return poolAllocations.load();
}

int64_t watchedPoolCalls()
{
    return poolCalls.load();
}

void watchLock(const void* section)
{
    for (auto& w : watchedLocks) {
        const void* empty = nullptr;
        if (w.compare_exchange_strong(empty, section))
            return;
    }
}

void clearWatchedLocks()
{
    for (auto& w : watchedLocks)
        w = nullptr;
}

int64_t watchedLockEntries()
{
    return lockEntries.load();
}

int64_t watchedCallsUnderLock()
{
    return callsUnderLock.load();
}

int64_t watchedHeapBytes()
{
    return heapBytes.load();
}

int64_t watchedPoolBytes()
{
    return poolBytes.load();
}

int64_t watchedPeakBytes()
{
    return peakBytes.load();
}

}  // namespace zemtest
