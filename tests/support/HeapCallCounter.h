/*
 * Link-time wrappers add to a shared tally for each heap call made while a flag is on, and a scope
 * object turns the flag on and reads the tally as a difference. A call to a wrapped symbol lands
 * in its __wrap_ function, which updates the tally and then passes the arguments on to the __real_
 * one. Releases are not counted, so the result tells how often memory was asked for, not what is
 * still held.
 */
#pragma once
// Counts heap calls made while a counter is on: memAlloc, memRealloc and the
// C heap's malloc, calloc and realloc. The test program links with
// -Wl,--wrap for those symbols (heapCallWrapOptions in tests/CMakeLists.txt)
// and expands ZEMTEST_HEAP_CALL_HOOKS() in exactly one of its files.
// Calls inside the allocator's own file (memRealloc's inner memAlloc) are
// not seen separately; the outer call is.

#include <cstddef>
#include <cstdint>

namespace zemtest {

// Inline statics give the program one copy, so a scope in one file and the hooks expanded in
// another work on the same flag and tally. The flag names no thread: while it is on, calls from
// any thread count.
struct HeapCalls {
    static inline bool counting = false;
    // Runs on from scope to scope without a reset; only differences between two readings mean
    // anything.
    static inline int64_t calls = 0;
};

// Counts the heap calls of its lifetime.
class HeapCallScope {
public:
    // The flag is a plain bool, not a depth, so scopes must not overlap: the end of an inner one
    // would stop the count for the outer one too.
    HeapCallScope() : before(HeapCalls::calls) { HeapCalls::counting = true; }
    ~HeapCallScope() { HeapCalls::counting = false; }
    // Can be read repeatedly while the scope lives. With a tally of 7 at the start and three calls
    // since, it gives 10 - 7 = 3.
    int64_t count() const { return HeapCalls::calls - before; }

private:
    int64_t before;
};

}  // namespace zemtest

// Adding the bool adds 1 or 0, and it happens before the real call, so a failed allocation counts
// as well. The long names are the mangled forms of zem::memAlloc(unsigned int) and
// zem::memRealloc(void*, unsigned int); a changed signature changes the symbol, and both these
// names and the link options must follow.
#define ZEMTEST_HEAP_CALL_HOOKS()                                                                 \
    extern "C" void* __real_malloc(size_t);                                                       \
    extern "C" void* __real_calloc(size_t, size_t);                                               \
    extern "C" void* __real_realloc(void*, size_t);                                               \
    extern "C" void* __real__ZN3zem8memAllocEj(uint32_t);                                         \
    extern "C" void* __real__ZN3zem10memReallocEPvj(void*, uint32_t);                             \
    extern "C" void* __wrap_malloc(size_t n)                                                      \
    {                                                                                             \
        zemtest::HeapCalls::calls += zemtest::HeapCalls::counting;                                \
        return __real_malloc(n);                                                                  \
    }                                                                                             \
    extern "C" void* __wrap_calloc(size_t n, size_t s)                                            \
    {                                                                                             \
        zemtest::HeapCalls::calls += zemtest::HeapCalls::counting;                                \
        return __real_calloc(n, s);                                                               \
    }                                                                                             \
    extern "C" void* __wrap_realloc(void* p, size_t n)                                            \
    {                                                                                             \
        zemtest::HeapCalls::calls += zemtest::HeapCalls::counting;                                \
        return __real_realloc(p, n);                                                              \
    }                                                                                             \
    extern "C" void* __wrap__ZN3zem8memAllocEj(uint32_t n)                                        \
    {                                                                                             \
        zemtest::HeapCalls::calls += zemtest::HeapCalls::counting;                                \
        return __real__ZN3zem8memAllocEj(n);                                                      \
    }                                                                                             \
    extern "C" void* __wrap__ZN3zem10memReallocEPvj(void* p, uint32_t n)                          \
    {                                                                                             \
        zemtest::HeapCalls::calls += zemtest::HeapCalls::counting;                                \
        return __real__ZN3zem10memReallocEPvj(p, n);                                              \
    }
