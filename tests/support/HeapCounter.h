#pragma once
// Counts, on one watched thread, the calls that reach the C heap (malloc,
// calloc, realloc, free) and the allocations asked of the small-object
// allocator (memAlloc, memRealloc), for tests of paths that must not
// allocate after warm-up. Works in test programs linked with
// zem_test_heap_count, which wraps those functions at link time.
//
//     zemtest::HeapWatch watch;   // watches the calling thread
//     runAudioPath();
//     EXPECT_EQ(watch.heapCalls(), 0);
//     EXPECT_EQ(watch.poolAllocations(), 0);

#include <cstdint>

namespace zemtest {

// Starts counting calls made on the calling thread; only one watch at a time.
void startHeapWatch();
void stopHeapWatch();
int64_t watchedHeapCalls();
int64_t watchedPoolAllocations();

class HeapWatch {
public:
    HeapWatch() { startHeapWatch(); }
    ~HeapWatch() { stopHeapWatch(); }
    HeapWatch(const HeapWatch&) = delete;
    HeapWatch& operator=(const HeapWatch&) = delete;

    int64_t heapCalls() const { return watchedHeapCalls(); }
    int64_t poolAllocations() const { return watchedPoolAllocations(); }
};

}  // namespace zemtest
