#include "Core/CMemPool.h"

#include "Core/StaticOrder.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace zem {

namespace {

// One size class. Blocks are `stride` bytes apart; the byte before each block
// holds the class index, which is how memFree finds the class.
struct CMemPoolClass {
    CRITICAL_SECTION lock;  // held only while a batch is carved
    int maximumBatch;
    int stride;
    uint8_t classByte;
    SLIST_HEADER head;      // aligned by its own declaration
    volatile int currentBatch;
    void* chunkChain;       // newest chunk; each chunk's first word links to the older one
};

// Set when the pool is destroyed, and the chunks it had then, linked through
// their first words; constant-initialised, so both outlive the pool.
std::atomic<bool> poolClosed{false};
void* retiredChunks = nullptr;

// Constructed before any other static of the foundation and destroyed after
// all of them: every static may allocate in its constructor and free in its
// destructor. What runs after it (in the DLL: the runtime release at detach,
// which hands thread-specific values to their destructors) still allocates
// and frees (see refill and memFree); its blocks may still be freed then, so
// the chunks stay until memPoolRelease.
class CMemPool {
public:
    CMemPool()
    {
        for (int i = 0; i < kMemClassCount; ++i) {
            CMemPoolClass& c = classes[i];
            InitializeCriticalSectionAndSpinCount(&c.lock, 4000);
            InitializeSListHead(&c.head);
            c.chunkChain = nullptr;
            c.classByte = uint8_t(i);
            c.currentBatch = 1;
            const int capacity = kMemClassStep * (i + 1);
            c.stride = capacity + kMemBlockAlign;
            // Big blocks stop at smaller batches (2048 bytes and up).
            c.maximumBatch = capacity >= 2048 ? 64 : 128;
        }
    }

    ~CMemPool()
    {
        poolClosed.store(true, std::memory_order_release);
        for (int i = kMemClassCount - 1; i >= 0; --i) {
            CMemPoolClass& c = classes[i];
            void* chunk = c.chunkChain;
            while (chunk) {
                void* older = *static_cast<void**>(chunk);
                *static_cast<void**>(chunk) = retiredChunks;
                retiredChunks = chunk;
                chunk = older;
            }
            c.chunkChain = nullptr;
            InitializeSListHead(&c.head);
            DeleteCriticalSection(&c.lock);
        }
    }

    CMemPoolClass classes[kMemClassCount];
};

CMemPool pool ZEM_STATIC_ORDER(kStaticMemPool);

inline uint8_t* firstBlockOfChunk(void* chunk)
{
    uintptr_t p = reinterpret_cast<uintptr_t>(chunk) + sizeof(void*) + 2;
    p = (p + kMemBlockAlign - 1) & ~uintptr_t(kMemBlockAlign - 1);
    return reinterpret_cast<uint8_t*>(p);
}

void* allocLarge(uint32_t size);

void* refill(CMemPoolClass& c)
{
    // Once the pool is gone its lists stay empty and every request is served
    // by the C heap, tagged large so that memFree gives it back there.
    if (poolClosed.load(std::memory_order_acquire))
        return allocLarge(uint32_t(c.stride - kMemBlockAlign));

    // Busy-wait for the lock, but take any block another thread pushes meanwhile.
    while (!TryEnterCriticalSection(&c.lock)) {
        if (void* block = InterlockedPopEntrySList(&c.head))
            return block;
    }

    const int batch = c.currentBatch;
    void* chunk = malloc(size_t(batch) * size_t(c.stride) + kMemChunkOverhead);
    if (!chunk) {
        LeaveCriticalSection(&c.lock);
        abort();  // the C heap is exhausted; nothing sensible is left to do
    }
    *static_cast<void**>(chunk) = c.chunkChain;
    c.chunkChain = chunk;

    uint8_t* first = firstBlockOfChunk(chunk);
    first[-1] = c.classByte;
    for (int k = 1; k < batch; ++k) {
        uint8_t* block = first + size_t(k) * size_t(c.stride);
        block[-1] = c.classByte;
        InterlockedPushEntrySList(&c.head, reinterpret_cast<PSLIST_ENTRY>(block));
    }
    if (batch < c.maximumBatch)
        c.currentBatch = batch * 2;

    LeaveCriticalSection(&c.lock);
    return first;
}

void* allocLarge(uint32_t size)
{
    // On 32-bit Windows a size within the header of 4 GB would wrap to a tiny
    // block; no heap can grant it anyway.
    if (size_t(size) > SIZE_MAX - size_t(kMemLargeOverhead))
        abort();
    uint8_t* buf = static_cast<uint8_t*>(malloc(size_t(size) + kMemLargeOverhead));
    if (!buf)
        abort();
    for (int i = 0; i < 8; ++i)
        buf[i] = uint8_t(i);
    uintptr_t offset = memLargePayloadOffset(reinterpret_cast<uintptr_t>(buf));
    uint8_t* payload = buf + offset;
    payload[-6] = uint8_t(offset - 6);
    memcpy(payload - 5, &size, 4);
    payload[-1] = kMemLargeTag;
    return payload;
}

inline uint8_t* largeHeapAddress(uint8_t* payload)
{
    return payload - 6 - payload[-6];
}

}  // namespace

void* memAlloc(uint32_t size)
{
    const uint32_t i = memClassIndex(size);
    if (i >= uint32_t(kMemClassCount))
        return allocLarge(size);
    CMemPoolClass& c = pool.classes[i];
    if (void* block = InterlockedPopEntrySList(&c.head))
        return block;
    return refill(c);
}

void memFree(void* block)
{
    if (!block)
        return;
    uint8_t* p = static_cast<uint8_t*>(block);
    const uint8_t tag = p[-1];
    if (tag == kMemLargeTag)
        free(largeHeapAddress(p));
    // A small block freed after the pool is gone went with its chunk.
    else if (!poolClosed.load(std::memory_order_relaxed))
        InterlockedPushEntrySList(&pool.classes[tag].head, static_cast<PSLIST_ENTRY>(block));
}

void* memRealloc(void* block, uint32_t size)
{
    if (!block)
        return memAlloc(size);
    uint8_t* p = static_cast<uint8_t*>(block);
    const uint8_t tag = p[-1];
    uint32_t oldCapacity;
    if (tag == kMemLargeTag)
        memcpy(&oldCapacity, p - 5, 4);
    else
        oldCapacity = uint32_t(kMemClassStep) * (tag + 1u);
    void* fresh = memAlloc(size);
    memcpy(fresh, block, oldCapacity < size ? oldCapacity : size);
    memFree(block);
    return fresh;
}

void memPoolRelease()
{
    if (!poolClosed.load(std::memory_order_acquire))
        return;
    while (void* chunk = retiredChunks) {
        retiredChunks = *static_cast<void**>(chunk);
        free(chunk);
    }
}

CMemClassStats memClassStats(int classIndex)
{
    CMemPoolClass& c = pool.classes[classIndex];
    EnterCriticalSection(&c.lock);
    CMemClassStats s{c.currentBatch, c.maximumBatch, c.stride, 0};
    for (void* chunk = c.chunkChain; chunk; chunk = *static_cast<void**>(chunk))
        ++s.chunkCount;
    LeaveCriticalSection(&c.lock);
    return s;
}

}  // namespace zem
