/*
 * Checks the pooled allocator by looking at the bytes in front of each block and at the per-class
 * statistics. Small requests are grouped into size classes with a free list each, and larger ones
 * carry a header that leads back to the heap address. The pool is shared by the whole process, so
 * the tests compare with its state at that moment instead of assuming a fresh one. The last tests
 * use blocks from several threads.
 */
#include "Core/CMemPool.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using namespace zem;

namespace {

// Reads the byte just before the payload, which holds the class index of a small block or
// kMemLargeTag.
uint8_t tagOf(void* p)
{
    return static_cast<uint8_t*>(p)[-1];
}

bool aligned(void* p)
{
    return (reinterpret_cast<uintptr_t>(p) % kMemBlockAlign) == 0;
}

}  // namespace

TEST(CMemPool, RequestSizesPickTheirClass)
{
    struct Case {
        uint32_t size;
        uint8_t tag;
    };
    const Case cases[] = {
        {0, 0}, {1, 0}, {16, 0}, {17, 1}, {32, 1}, {33, 2}, {2048, 127}, {4065, 254}, {4080, 254},
        {4081, kMemLargeTag}, {100000, kMemLargeTag},
    };
    // Classes are 16 bytes apart: 16 falls in class 0, 17 in class 1, and 4065 to 4080 in class
    // 254. From 4081 on a block counts as large, and a request of 0 still gets a block of class 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        void* p = memAlloc(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned(p));
        EXPECT_EQ(tagOf(p), c.tag);
        memset(p, 0xA5, c.size);  // the whole request is usable
        memFree(p);
    }
}

TEST(CMemPool, LargeHeaderGivesBackTheHeapAddress)
{
    struct Case {
        uintptr_t heap;
        uintptr_t payloadOffset;
    };
    // On the 32-bit build a heap address of 0x1000 puts the payload at 0x1008
    // (d = 5) and 0x1003 at 0x1010 (d = 0); the 64-bit build aligns to 16.
    const std::vector<Case> cases = sizeof(void*) == 4
        ? std::vector<Case>{{0x1000, 8}, {0x1003, 13}, {0x1002, 14}, {0x1007, 9}}
        : std::vector<Case>{{0x1000, 16}, {0x1003, 13}, {0x100A, 6}, {0x100B, 21}};
    // The payload goes to the first aligned address that leaves at least 6 bytes for the header.
    // In the 64-bit table 0x100A takes 6 and reaches 0x1010, but 0x100B would have only 5 there
    // and moves on to 0x1020, an offset of 21.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heap);
        uintptr_t offset = memLargePayloadOffset(c.heap);
        EXPECT_EQ(offset, c.payloadOffset);
        EXPECT_GE(offset, 6u);  // room for the back-offset, size and tag bytes
        EXPECT_LE(offset, uintptr_t(kMemLargeOverhead));
        EXPECT_EQ((c.heap + offset) % kMemBlockAlign, 0u);
    }

    // A real large block records its requested size and the tag.
    void* p = memAlloc(5000);
    uint32_t size;
    // The size occupies the four bytes before the tag. That address is not aligned for a uint32_t,
    // hence memcpy.
    memcpy(&size, static_cast<uint8_t*>(p) - 5, 4);
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(tagOf(p), kMemLargeTag);
    memFree(p);
}

TEST(CMemPool, FreeAndReallocOfNull)
{
    memFree(nullptr);
    void* p = memRealloc(nullptr, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tagOf(p), 2);
    memFree(p);
}

TEST(CMemPool, ReallocCopiesTheOldCapacityOrTheNewSize)
{
    struct Case {
        uint32_t from, to, copied;
    };
    // A small block copies its class capacity (not the size once asked for);
    // a large block its requested size; never more than the new size.
    const Case cases[] = {
        {5, 40, 16}, {40, 5, 5}, {5000, 100, 100}, {5000, 9000, 5000}, {100, 5000, 112}, {33, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        uint8_t* p = static_cast<uint8_t*>(memAlloc(c.from));
        // Fills the block to its real capacity, beyond the size asked for. A request of 100 is in
        // class 6 and has 7 * 16 = 112 bytes, which is what the move to 5000 must carry over.
        uint32_t capacity = c.from > kMemSmallLimit ? c.from : kMemClassStep * (memClassIndex(c.from) + 1);
        for (uint32_t i = 0; i < capacity; ++i)
            p[i] = uint8_t(i * 7 + 1);
        uint8_t* q = static_cast<uint8_t*>(memRealloc(p, c.to));
        ASSERT_NE(q, nullptr);
        EXPECT_NE(q, p);  // the block always changes
        EXPECT_EQ(tagOf(q), c.to > kMemSmallLimit ? kMemLargeTag : memClassIndex(c.to));
        for (uint32_t i = 0; i < c.copied; ++i)
            ASSERT_EQ(q[i], uint8_t(i * 7 + 1)) << "byte " << i;
        memFree(q);
    }
}

TEST(CMemPool, FreedBlockIsHandedOutNext)
{
    void* a = memAlloc(100);
    void* b = memAlloc(100);
    memFree(a);
    memFree(b);
    // The free list works last in, first out, so b, freed last, comes back before a.
    EXPECT_EQ(memAlloc(100), b);
    EXPECT_EQ(memAlloc(100), a);
    memFree(a);
    memFree(b);
}

TEST(CMemPool, RefillBatchesDoubleUpToTheClassMaximum)
{
    struct Case {
        uint32_t size;
        int maximum;
    };
    // 2032 is the largest size of class 126 and 2033 the smallest of class 127, where the maximum
    // batch drops from 128 to 64.
    const Case cases[] = {{1200, 128}, {2032, 128}, {2033, 64}, {3900, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const int cls = int(memClassIndex(c.size));
        EXPECT_EQ(memClassStats(cls).maximumBatch, c.maximum);
        EXPECT_EQ(memClassStats(cls).stride, kMemClassStep * (cls + 1) + kMemBlockAlign);

        std::vector<void*> held;
        // Allocate until a refill happens: from then on the free list holds
        // exactly the rest of that batch, whatever ran before.
        int chunks = memClassStats(cls).chunkCount;
        int batch = memClassStats(cls).currentBatch;
        // batch is read just before each allocation, so when the loop ends it holds the size of
        // the refill that the last allocation caused.
        while (memClassStats(cls).chunkCount == chunks) {
            batch = memClassStats(cls).currentBatch;
            held.push_back(memAlloc(c.size));
        }
        for (int round = 0; round < 9; ++round) {
            const CMemClassStats s = memClassStats(cls);
            EXPECT_EQ(s.currentBatch, batch < c.maximum ? batch * 2 : batch);
            // The allocation that caused the refill took one block, so batch - 1 more empty the
            // free list without a new chunk. The next one must refill.
            for (int k = 1; k < batch; ++k)
                held.push_back(memAlloc(c.size));
            EXPECT_EQ(memClassStats(cls).chunkCount, s.chunkCount) << "refilled early";
            held.push_back(memAlloc(c.size));
            EXPECT_EQ(memClassStats(cls).chunkCount, s.chunkCount + 1);
            batch = s.currentBatch;
        }
        // Nine rounds are enough from any start: even a batch of 1 reaches 128 after seven
        // doublings.
        EXPECT_EQ(batch, c.maximum);
        for (void* p : held) {
            EXPECT_EQ(tagOf(p), cls);
            EXPECT_TRUE(aligned(p));
        }
        for (void* p : held)
            memFree(p);
    }
}

TEST(CMemPool, BlocksOfOneChunkDoNotOverlap)
{
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 300; ++i) {
        uint8_t* p = static_cast<uint8_t*>(memAlloc(48));
        // The fill value repeats only after 256 blocks, so blocks allocated one after another
        // always differ.
        memset(p, i & 0xFF, 48);
        blocks.push_back(p);
    }
    for (int i = 0; i < 300; ++i) {
        for (int k = 0; k < 48; ++k)
            ASSERT_EQ(blocks[i][k], i & 0xFF);
        EXPECT_EQ(tagOf(blocks[i]), 2);
    }
    for (uint8_t* p : blocks)
        memFree(p);
}

TEST(CMemPool, BlockFreedOnOneThreadServesAnother)
{
    void* p = memAlloc(700);
    // Each thread is joined before the next begins, so the order is fixed and the block freed last
    // must be handed out, though another thread asks.
    std::thread([p] { memFree(p); }).join();
    void* q = nullptr;
    std::thread([&q] { q = memAlloc(700); }).join();
    EXPECT_EQ(q, p);
    memFree(q);
}

// Many threads allocating, writing, checking and freeing at once: a block
// handed out twice or lost would show as a changed pattern or a wrong tag.
TEST(CMemPool, ConcurrentUseLosesAndDoublesNothing)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 20000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            std::mt19937 rng(1234 + t);
            struct Held {
                uint8_t* p;
                uint32_t size;
                uint8_t fill;
            };
            std::vector<Held> held;
            for (int r = 0; r < kRounds; ++r) {
                if (held.size() < 200 && (held.empty() || rng() % 3 != 0)) {
                    // About one request in five ranges up to 5999 bytes, so large blocks mix with
                    // the pooled ones.
                    uint32_t size = rng() % 5 == 0 ? rng() % 6000 : rng() % 512;
                    uint8_t* p = static_cast<uint8_t*>(memAlloc(size));
                    uint8_t fill = uint8_t(t * 37 + r);
                    memset(p, fill, size);
                    held.push_back({p, size, fill});
                } else {
                    size_t i = rng() % held.size();
                    Held h = held[i];
                    // The last entry fills the gap, which removes an element without shifting the
                    // rest.
                    held[i] = held.back();
                    held.pop_back();
                    for (uint32_t k = 0; k < h.size; ++k) {
                        if (h.p[k] != h.fill) {
                            ++failures;
                            break;
                        }
                    }
                    memFree(h.p);
                }
            }
            for (Held& h : held)
                memFree(h.p);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);

    // Each class's free list still hands out distinct blocks.
    std::vector<void*> blocks;
    for (int i = 0; i < 2000; ++i)
        blocks.push_back(memAlloc(200));
    // After sorting, a block handed out twice would sit next to its double, where adjacent_find
    // sees it.
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(std::adjacent_find(blocks.begin(), blocks.end()), blocks.end());
    for (void* p : blocks)
        memFree(p);
}
