// The wrapped heap entry points (see HeapCounter.h). The counters must not
// allocate themselves: no thread_local (its emulation allocates), only the
// thread id from the thread's own block.

#include "HeapCounter.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace {

std::atomic<DWORD> watchedThread{0};
std::atomic<int64_t> heapCalls{0};
std::atomic<int64_t> poolAllocations{0};

inline bool watched()
{
    const DWORD id = watchedThread.load(std::memory_order_relaxed);
    return id != 0 && id == GetCurrentThreadId();
}

inline void countHeap()
{
    if (watched())
        heapCalls.fetch_add(1, std::memory_order_relaxed);
}

inline void countPool()
{
    if (watched())
        poolAllocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t n, size_t size);
void* __real_realloc(void* p, size_t size);
void __real_free(void* p);
void* __real__ZN3zem8memAllocEj(uint32_t size);
void* __real__ZN3zem10memReallocEPvj(void* p, uint32_t size);

void* __wrap_malloc(size_t size)
{
    countHeap();
    return __real_malloc(size);
}
void* __wrap_calloc(size_t n, size_t size)
{
    countHeap();
    return __real_calloc(n, size);
}
void* __wrap_realloc(void* p, size_t size)
{
    countHeap();
    return __real_realloc(p, size);
}
void __wrap_free(void* p)
{
    if (p)
        countHeap();
    __real_free(p);
}
void* __wrap__ZN3zem8memAllocEj(uint32_t size)
{
    countPool();
    return __real__ZN3zem8memAllocEj(size);
}
void* __wrap__ZN3zem10memReallocEPvj(void* p, uint32_t size)
{
    countPool();
    return __real__ZN3zem10memReallocEPvj(p, size);
}
}

namespace zemtest {

void startHeapWatch()
{
    heapCalls = 0;
    poolAllocations = 0;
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

}  // namespace zemtest
