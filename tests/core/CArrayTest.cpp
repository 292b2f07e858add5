/*
 * Checks the pointer, string and byte containers against the small-object allocator they draw
 * from: how capacity grows, when elements sit inline or in a heap block, and what is given back.
 * Most checks are tables of sizes around a storage limit, run through one loop. Heap storage is
 * recognised by the class byte in front of the block, and a release by asking the allocator for
 * the same size again. That second check relies on last-freed-first reuse, so it must follow the
 * release before anything else takes a block of that class.
 */
#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemPool.h"
#include "Core/CStringArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace zem;

namespace {

// Made-up addresses that are only compared, never dereferenced. They are distinct and never null,
// so a slot that resize has nulled cannot be mistaken for an element; pointerOf(2) is 0x1020.
void* pointerOf(int i)
{
    return reinterpret_cast<void*>(uintptr_t(0x1000 + i * 16));
}

// Class byte in front of a small-object block: the block's size class.
uint8_t tagOf(const void* p)
{
    // Reads the byte before p, so p must be the start of an allocator block. Inline storage has no
    // such byte, which is why the tests look at the tag only where they expect the heap.
    return static_cast<const uint8_t*>(p)[-1];
}

// A block freed last is the next one its class hands out: shows that `block`
// (of `size` bytes) went back to the allocator.
bool wasFreed(void* block, uint32_t size)
{
    // The size must fall in the block's own class, or the probe looks at another free list. The
    // probe is freed at once, which puts the same block back on top.
    void* again = memAlloc(size);
    memFree(again);
    return again == block;
}

struct GrowthStep {
    int appends;  // elements appended so far
    int capacity;
    bool inlineSlots;
};

// Steps hold running totals, not increments, and must ascend: going from 4 to 7 appends elements
// 4, 5 and 6. All elements are compared again after each step, so a value lost in a move shows up
// at the step that moved it.
template <int N>
void checkGrowth(const std::vector<GrowthStep>& steps)
{
    CArray<void*, N> a;
    // Inline slots do not count as capacity until the first append, so an empty array has neither
    // data nor capacity.
    EXPECT_EQ(a.getData(), nullptr);
    EXPECT_EQ(a.getCapacity(), 0);
    int appended = 0;
    for (const GrowthStep& s : steps) {
        SCOPED_TRACE(testing::Message() << "N " << N << ", " << s.appends << " appends");
        while (appended < s.appends) {
            // The returned reference must point into the storage as it is after any growth, not
            // into the slots just left.
            void*& slot = a.append(pointerOf(appended));
            EXPECT_EQ(&slot, a.at(appended));
            ++appended;
        }
        EXPECT_EQ(a.getCount(), s.appends);
        EXPECT_EQ(a.getCapacity(), s.capacity);
        EXPECT_EQ(a.isInline(), s.inlineSlots);
        if (!s.inlineSlots) {  // a heap block of exactly the capacity
            EXPECT_EQ(tagOf(a.getData()), memClassIndex(uint32_t(sizeof(void*)) * uint32_t(s.capacity)));
        }
        for (int i = 0; i < appended; ++i)
            ASSERT_EQ(a[i], pointerOf(i)) << "element " << i;
    }
}

}  // namespace

// From empty, capacity runs 1, 3, 7, 15, 31, 63. With 8 inline slots the step after 7 is 15, which
// no longer fits, so the eighth slot is never reached by appending; with 4 slots the jump is 3 to
// 7, with 2 it is 1 to 3.
TEST(CArrayTest, AppendGrowsByTwiceCapacityPlusOne)
{
    // N - 1 elements stay inline; the Nth moves all to the heap.
    checkGrowth<8>({{1, 1, true}, {2, 3, true}, {4, 7, true}, {7, 7, true}, {8, 15, false}, {15, 15, false},
                    {16, 31, false}, {40, 63, false}});
    checkGrowth<4>({{3, 3, true}, {4, 7, false}, {8, 15, false}});
    checkGrowth<2>({{1, 1, true}, {2, 3, false}});
}

TEST(CArrayTest, SetCountAndResize)
{
    CArray<int, 8> ints;
    ints.setCount(8);
    EXPECT_EQ(ints.getCount(), 8);
    // Capacity climbs the same series until the count fits: 7 is too small for 8, so it becomes
    // 15. A count of 3 is itself in the series and stays inline.
    EXPECT_EQ(ints.getCapacity(), 15);  // not 8 inline
    EXPECT_FALSE(ints.isInline());
    ints.setCount(2);  // lowering keeps the storage
    EXPECT_EQ(ints.getCount(), 2);
    EXPECT_EQ(ints.getCapacity(), 15);
    EXPECT_FALSE(ints.isInline());

    CArray<int, 8> few;
    few.setCount(3);
    EXPECT_EQ(few.getCapacity(), 3);
    EXPECT_TRUE(few.isInline());

    CArray<void*, 8> ptrs;
    for (int i = 0; i < 5; ++i)
        ptrs.append(pointerOf(i));
    ptrs.resize(3);
    EXPECT_EQ(ptrs.getCount(), 3);
    EXPECT_EQ(ptrs.getCapacity(), 7);
    // Slots 3 and 4 still lie within the capacity of 7 and held pointers before the shrink. They
    // must read null now, so resize has to clear slots it exposes again, not only newly allocated
    // ones.
    ptrs.resize(5);
    EXPECT_EQ(ptrs.getCount(), 5);
    EXPECT_EQ(ptrs[2], pointerOf(2));
    EXPECT_EQ(ptrs[3], nullptr);
    EXPECT_EQ(ptrs[4], nullptr);
    // Passes 15 and stops at 31. The move to the heap must keep elements 0 to 2 and null
    // everything from 3 up.
    ptrs.resize(20);
    EXPECT_EQ(ptrs.getCapacity(), 31);
    for (int i = 3; i < 20; ++i)
        EXPECT_EQ(ptrs[i], nullptr) << i;
    EXPECT_EQ(ptrs[1], pointerOf(1));
}

TEST(CArrayTest, AppendOfOwnElementSurvivesGrowth)
{
    // The value handed in may live in the block the growth frees.
    struct Case {
        int filled;  // count == capacity here, so the append grows
        bool heapBefore;
    };
    // These counts are full capacities from the growth series. 7 covers the move from inline slots
    // to the heap, 15 and 31 the move from one heap block to a larger one.
    const Case cases[] = {{7, false}, {15, true}, {31, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filled);
        CArray<void*, 8> a;
        for (int i = 0; i < c.filled; ++i)
            a.append(pointerOf(i + 1));
        ASSERT_EQ(a.getCapacity(), c.filled);
        ASSERT_EQ(a.isInline(), !c.heapBefore);
        a.append(a[0]);
        EXPECT_EQ(a[c.filled], pointerOf(1));
        EXPECT_EQ(a[0], pointerOf(1));
    }
}

TEST(CArrayTest, DestructorFreesTheHeapBlock)
{
    void* block;
    {
        CArray<void*, 8> a;
        for (int i = 0; i < 8; ++i)
            a.append(pointerOf(i));
        block = a.getData();
    }
    // Eight appends leave a capacity of 15, so the block is 15 pointers long. Asking for 8
    // pointers could probe a different size class.
    EXPECT_TRUE(wasFreed(block, uint32_t(sizeof(void*)) * 15u));
}

TEST(CArrayTest, BoxedAppendUsesTheRuntimeHeap)
{
    CArray<int*, 8> boxes;
    for (int v : {7, -1, 0x7FFFFFFF})
        EXPECT_EQ(*appendBoxed(boxes, v), v);
    ASSERT_EQ(boxes.getCount(), 3);
    EXPECT_EQ(*boxes[0], 7);
    EXPECT_EQ(*boxes[1], -1);
    EXPECT_NE(boxes[0], boxes[1]);
    for (int* box : boxes)
        free(box);  // the owner releases them with the C runtime
}

TEST(CStringArrayTest, AddingStrings)
{
    CStringArray a;
    EXPECT_TRUE(a.addNew()->isEmpty());
    CString wide("w");
    wide.appendWideChar(0x20AC);
    CString* copy = a.append(wide);
    EXPECT_NE(copy, &wide);
    EXPECT_TRUE(copy->isWide());
    EXPECT_TRUE(*copy == wide);
    EXPECT_TRUE(*a.appendText("text") == "text");
    EXPECT_TRUE(a.appendText(nullptr)->isEmpty());
    ASSERT_EQ(a.getCount(), 4);
    // The array stores pointers to its strings, so the address append returned still names element
    // 1 after two more appends.
    EXPECT_EQ(&a.get(1), copy);
    // Every string is a block of the small-object allocator.
    for (int i = 0; i < a.getCount(); ++i)
        EXPECT_EQ(tagOf(a[i]), memClassIndex(uint32_t(sizeof(CString)))) << i;
}

TEST(CStringArrayTest, CopyIsSizedToTheSourceCount)
{
    struct Case {
        int count;
        bool inlineSlots;
    };
    // A copy takes exactly the source's count as capacity, so 8 strings fit inline here although
    // appending 8 pointers to an array with 8 slots goes to the heap. With a count of 0 there is
    // no storage at all, hence not inline.
    const Case cases[] = {{0, false}, {3, true}, {8, true}, {9, false}, {20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        CStringArray source;
        for (int i = 0; i < c.count; ++i)
            source.appendText(std::to_string(i).c_str());
        if (c.count > 0)
            source.get(0).appendWideChar(0x100);

        CStringArray copy(source);
        ASSERT_EQ(copy.getCount(), c.count);
        EXPECT_EQ(copy.getCapacity(), c.count);
        EXPECT_EQ(copy.isInline(), c.inlineSlots);
        if (c.count > 8) {
            EXPECT_EQ(tagOf(copy.getData()), memClassIndex(uint32_t(sizeof(CString*)) * uint32_t(c.count)));
        }
        for (int i = 0; i < c.count; ++i) {
            // Equal text in different objects: the copy is deep. The array deletes the strings it
            // drops, so a shared pointer would leave the other array with a deleted string.
            EXPECT_NE(copy[i], source[i]);
            EXPECT_TRUE(copy.get(i) == source.get(i)) << i;
            EXPECT_EQ(copy.get(i).isWide(), source.get(i).isWide()) << i;
        }
        // Growing the copy keeps its strings.
        copy.appendText("more");
        EXPECT_TRUE(copy.get(c.count) == "more");
        if (c.count > 0) {
            EXPECT_TRUE(copy.get(0) == source.get(0));
        }
    }
}

TEST(CStringArrayTest, ResizeAndClearDeleteFromTheLast)
{
    CStringArray a;
    a.appendText("a");
    a.appendText("b");
    a.resize(4);
    ASSERT_EQ(a.getCount(), 4);
    for (int i = 2; i < 4; ++i) {
        EXPECT_TRUE(a.get(i).isEmpty()) << i;
        EXPECT_FALSE(a.get(i).isWide()) << i;
    }
    EXPECT_TRUE(a.get(1) == "b");

    // Deleted 3, 2, 1 in that order: the allocator hands the objects back
    // last-freed first, so new strings take the places of 1, 2, 3.
    const std::vector<CString*> before(a.begin(), a.end());
    const int capacity = a.getCapacity();
    a.resize(1);
    EXPECT_EQ(a.getCount(), 1);
    EXPECT_EQ(a.getCapacity(), capacity);
    std::vector<CString*> fresh;
    for (int i = 0; i < 3; ++i)
        fresh.push_back(new CString());
    EXPECT_EQ(fresh, (std::vector<CString*>{before[1], before[2], before[3]}));
    for (CString* s : fresh)
        delete s;

    a.appendText("x");
    a.appendText("y");
    // The addresses are taken anew because the appended strings may sit in different blocks than
    // before. Clearing deletes 2, 1, 0, so the next three strings come back in the order 0, 1, 2,
    // which is the order held here.
    const std::vector<CString*> held(a.begin(), a.end());
    a.clear();
    EXPECT_EQ(a.getCount(), 0);
    EXPECT_EQ(a.getCapacity(), capacity);
    fresh.clear();
    for (int i = 0; i < 3; ++i)
        fresh.push_back(new CString());
    EXPECT_EQ(fresh, held);
    for (CString* s : fresh)
        delete s;
}

namespace {

// The pattern starts at 1 and steps by 3, wrapping at a byte: index 85 gives 256, stored as 0.
// Neighbours differ, so both zeroed and shifted data are noticed.
void fill(uint8_t* bytes, int n)
{
    for (int i = 0; i < n; ++i)
        bytes[i] = uint8_t(i * 3 + 1);
}

void expectFilled(const uint8_t* bytes, int n)
{
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(bytes[i], uint8_t(i * 3 + 1)) << "byte " << i;
}

}  // namespace

// One buffer goes through all the rows, so each allocation also replaces the storage of the row
// before. A size of 0 still counts as inline, unlike the released buffer at the end, which has no
// data.
TEST(CByteBufferTest, AllocateUsesInlineBytesUpTo32)
{
    struct Case {
        int size;
        bool inlineBytes;
    };
    const Case cases[] = {{0, true}, {1, true}, {32, true}, {33, false}, {4000, false}, {5000, false}};
    CByteBuffer b;
    EXPECT_EQ(b.getData(), nullptr);
    EXPECT_EQ(b.getSize(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Inline bytes are part of the buffer and have no block to give back, so only heap storage
        // is remembered. Pointer and size are read before allocate changes them.
        uint8_t* old = b.isInline() ? nullptr : b.getData();
        const int oldSize = b.getSize();
        b.allocate(c.size);
        EXPECT_EQ(b.getSize(), c.size);
        EXPECT_EQ(b.isInline(), c.inlineBytes);
        if (!c.inlineBytes) {  // a block of exactly the size
            // Blocks above 4080 bytes carry the tag 255 in place of a size class, so 5000 expects
            // 255 while 4000 expects its class.
            EXPECT_EQ(tagOf(b.getData()), c.size > 4080 ? 255 : memClassIndex(uint32_t(c.size)));
        }
        if (old && old != b.getData()) {
            EXPECT_TRUE(wasFreed(old, uint32_t(oldSize)));
        }
        fill(b.getData(), c.size);
    }
    b.release();
    EXPECT_EQ(b.getData(), nullptr);
    EXPECT_EQ(b.getSize(), 0);
}

// A heap block is kept when the new size is no larger and still above 32, as in 100 to 40.
// Dropping to 32 or less moves the bytes inline and frees the block; growing takes a new one.
TEST(CByteBufferTest, ResizeKeepsTheLeadingBytes)
{
    struct Case {
        int from;  // 0: a buffer never allocated (no data)
        int to;
        bool keepsBlock;
    };
    const Case cases[] = {
        {0, 20, false},  {0, 40, false},  {10, 40, false}, {40, 20, false}, {40, 32, false},
        {100, 40, true}, {40, 100, false}, {32, 33, false}, {33, 33, true},   {5000, 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        CByteBuffer b;
        if (c.from > 0) {
            b.allocate(c.from);
            fill(b.getData(), c.from);
        }
        uint8_t* old = b.getData();
        const bool oldOnHeap = old && !b.isInline();
        b.resize(c.to);
        EXPECT_EQ(b.getSize(), c.to);
        EXPECT_EQ(b.isInline(), c.to <= 32);
        EXPECT_EQ(b.getData() == old, c.keepsBlock || (old && c.from <= 32 && c.to <= 32));
        // A kept block still has the tag of its first size: after 100 to 40 it is the class of
        // 100, so only new blocks are compared with the new size.
        if (!b.isInline() && !c.keepsBlock) {
            EXPECT_EQ(tagOf(b.getData()), memClassIndex(uint32_t(c.to)));
        }
        // Only the smaller of the two sizes is defined: 10 bytes for 10 to 40, 40 for 100 to 40,
        // none for a buffer that had no data.
        expectFilled(b.getData(), c.from < c.to ? c.from : c.to);
        if (oldOnHeap && !c.keepsBlock) {
            EXPECT_TRUE(wasFreed(old, uint32_t(c.from)));
        }
    }
}

// The buffer takes over the block in both outcomes, so the caller must not free it afterwards. Up
// to 32 bytes are copied inline and the block is freed at once, even for size 0; from 33 the block
// itself becomes the storage.
TEST(CByteBufferTest, AdoptTakesLargeBlocksAndCopiesSmallOnes)
{
    struct Case {
        int size;
        bool kept;
    };
    const Case cases[] = {{0, false}, {20, false}, {32, false}, {33, true}, {100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        uint8_t* block = static_cast<uint8_t*>(memAlloc(uint32_t(c.size)));
        fill(block, c.size);
        CByteBuffer b;
        b.adopt(block, c.size);
        EXPECT_EQ(b.getSize(), c.size);
        EXPECT_EQ(b.getData() == block, c.kept);
        EXPECT_EQ(b.isInline(), !c.kept);
        expectFilled(b.getData(), c.size);
        if (!c.kept) {
            EXPECT_TRUE(wasFreed(block, uint32_t(c.size)));
        }
    }
}

TEST(CByteBufferTest, DoubleBufferHoldsSixteenInline)
{
    CDoubleBuffer d;
    d.allocate(16);
    EXPECT_TRUE(d.isInline());
    d.allocate(17);
    EXPECT_FALSE(d.isInline());
    EXPECT_EQ(tagOf(d.getData()), memClassIndex(17u * 8u));
    // Multiples of one half are exact in binary floating point, so the values can be compared for
    // equality after the move back inline.
    for (int i = 0; i < 17; ++i)
        d.getData()[i] = i * 0.5;
    double* block = d.getData();
    d.resize(10);
    EXPECT_TRUE(d.isInline());
    EXPECT_EQ(d.getSize(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(d.getData()[i], i * 0.5);
    EXPECT_TRUE(wasFreed(block, 17u * 8u));

    // Held by pointer, the buffer itself lives on the small-object allocator.
    CDoubleBuffer* held = new CDoubleBuffer;
    EXPECT_EQ(tagOf(held), memClassIndex(uint32_t(sizeof(CDoubleBuffer))));
    held->allocate(40);
    delete held;
}
