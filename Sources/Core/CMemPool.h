#pragma once
// The process-wide small-object allocator.
//
// Requests of up to 4080 bytes come from 255 size classes of 16-byte steps,
// each a lock-free free list refilled in growing batches from the C heap;
// larger requests go to the C heap behind a small header. Any thread may
// allocate or free; an allocation or free of a small block is one interlocked
// list operation, so the audio thread may use it once a class is warm.
//
// A chunk, once taken from the C heap, is never given back while the pool is
// open: a class's free list keeps every block it ever handed out, so the
// pool is as large as the most blocks alive at once and later peaks of the
// same size reuse them (no lock, no heap call, which the audio thread relies
// on). A large window tree sets that mark the first time it is built: the
// editor's on-screen keyboard adds about 1.3 MB once (some 3,400 blocks of
// 224 bytes and fewer larger ones), and twice that when two are alive at
// once (the focus going from one read-out straight to another before the
// first keyboard's deferred release).
//
// When the pool's static is destroyed (in the DLL: at detach) it closes:
// from then on every request is served by the C heap and freed there, and
// freeing a small block taken before does nothing. Its chunks stay until
// memPoolRelease.

#include <cstddef>
#include <cstdint>

namespace zem {

// Returns a block of at least `size` bytes, aligned to kMemBlockAlign. Never null.
void* memAlloc(uint32_t size);
// Gives a block back; null is ignored.
void memFree(void* block);
// A new block for `size` bytes holding min(old capacity, size) bytes of the
// old one, which is freed. A null block behaves as memAlloc(size).
void* memRealloc(void* block, uint32_t size);

// Gives the chunks of the closed pool back to the C heap; nothing while the
// pool is open. For the DLL's last step at detach: a small block taken while
// the pool was open must not be touched afterwards, not even freed.
void memPoolRelease();

// Layout figures. Interlocked list entries need 8-byte alignment on 32-bit
// Windows and 16 on 64-bit; blocks follow that.
constexpr int kMemBlockAlign = sizeof(void*) == 4 ? 8 : 16;
constexpr int kMemClassCount = 255;
constexpr int kMemClassStep = 16;
constexpr uint32_t kMemSmallLimit = kMemClassCount * kMemClassStep;  // 4080
constexpr uint8_t kMemLargeTag = 255;
// Bytes a chunk or a large block takes beyond its blocks: the room before the
// first aligned block and the alignment slack (13 on i686).
constexpr int kMemChunkOverhead = int(sizeof(void*)) + 2 + kMemBlockAlign - 1;
constexpr int kMemLargeOverhead = 6 + kMemBlockAlign - 1;

// Class index of a request of `size` bytes; kMemClassCount or more means large.
constexpr uint32_t memClassIndex(uint32_t size)
{
    return size == 0 ? 0 : ((size + 15) >> 4) - 1;
}

// Offset of a large block's payload from the address the C heap returned.
constexpr uintptr_t memLargePayloadOffset(uintptr_t heapAddress)
{
    return ((heapAddress + 6 + kMemBlockAlign - 1) & ~uintptr_t(kMemBlockAlign - 1)) - heapAddress;
}

// Introspection for tests and benchmarks.
struct CMemClassStats {
    int currentBatch;   // blocks the next refill takes
    int maximumBatch;
    int stride;
    int chunkCount;
};
CMemClassStats memClassStats(int classIndex);

}  // namespace zem
