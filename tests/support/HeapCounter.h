#pragma once
// Counts, on one watched thread, the calls that reach the C heap (malloc,
// calloc, realloc, free) and the allocations asked of the small-object
// allocator (memAlloc, memRealloc), for tests of paths that must not
// allocate after warm-up, and the bytes both hold for the thread (taken
// minus given back), for tests of paths that must leave nothing behind.
// Also counts every call of the small-object allocator (memFree as well),
// the thread's entries into critical sections named by watchLock (the
// locks another thread must be free to hold for long), and its heap and
// pool calls while it holds one of them.
// Works in test programs linked with zem_test_heap_count, which wraps those
// functions (and memFree, EnterCriticalSection, LeaveCriticalSection) at
// link time.
//
//     zemtest::HeapWatch watch;   // watches the calling thread
//     runAudioPath();
//     EXPECT_EQ(watch.heapCalls(), 0);
//     EXPECT_EQ(watch.poolAllocations(), 0);
//     EXPECT_EQ(watch.heapBytes(), 0);   // as much given back as taken

#include <cstdint>

namespace zemtest {

// Starts counting calls made on the calling thread; only one watch at a time.
void startHeapWatch();
void stopHeapWatch();
int64_t watchedHeapCalls();
int64_t watchedPoolAllocations();
// memAlloc, memRealloc and memFree of a block.
int64_t watchedPoolCalls();
// Entries of the watched thread into the sections named since the last
// clearWatchedLocks (at most 16).
void watchLock(const void* section);
void clearWatchedLocks();
int64_t watchedLockEntries();
// Heap and pool calls (memFree as well) the watched thread made while it
// held one of those sections (entered since the watch began).
int64_t watchedCallsUnderLock();
// Block sizes as the heap and the allocator report them: C heap blocks by
// their usable size, allocator blocks by their capacity. A block taken
// before the watch and given back during it counts negative.
int64_t watchedHeapBytes();
int64_t watchedPoolBytes();
// The most the two byte counts above reached together since the watch
// began (a pool block carved from a heap block counts twice at worst).
int64_t watchedPeakBytes();

class HeapWatch {
public:
    HeapWatch() { startHeapWatch(); }
    ~HeapWatch() { stopHeapWatch(); }
    HeapWatch(const HeapWatch&) = delete;
    HeapWatch& operator=(const HeapWatch&) = delete;

    int64_t heapCalls() const { return watchedHeapCalls(); }
    int64_t poolAllocations() const { return watchedPoolAllocations(); }
    int64_t poolCalls() const { return watchedPoolCalls(); }
    int64_t lockEntries() const { return watchedLockEntries(); }
    int64_t callsUnderLock() const { return watchedCallsUnderLock(); }
    int64_t heapBytes() const { return watchedHeapBytes(); }
    int64_t poolBytes() const { return watchedPoolBytes(); }
    int64_t peakBytes() const { return watchedPeakBytes(); }
};

}  // namespace zemtest
