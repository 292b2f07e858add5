/*
 * Checks layout programs, which are lists of 16-bit words for a small stack machine, from both
 * sides. One group runs programs in a network cell and compares the value left there; the other
 * looks at the words themselves, how their storage grows, and how it is copied and freed.
 * Constants are not stored in a program but in a pool in the network, and a program names them by
 * index. A program must therefore be built and run with the same network, as runProgram does.
 */
#include "UI/Layout/CLayoutNetwork.h"
#include "UI/Layout/CLayoutProgram.h"

#include "Core/CMemPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace zem;

namespace {

// Far from every expected result, so a cell left untouched stands out, and no result is close
// enough to the old value to be dropped as too small a change.
constexpr float kSentinel = 12345.0f;

// Runs a program in a cell that holds kSentinel before; the cell's value after.
float runProgram(const std::function<void(CLayoutNetwork&, CLayoutProgram&)>& build)
{
    // The network lives only for this call. The result is returned by value, since the pointer
    // would not outlive the network.
    CLayoutNetwork network;
    float* value = nullptr;
    const uint16_t id = network.allocateCell(nullptr, &value);
    network.setConstant(id, kSentinel);
    CLayoutProgram p;
    build(network, p);
    network.setProgram(id, p);
    return *value;
}

// Pushes the values as pooled constants.
void pushAll(CLayoutNetwork& n, CLayoutProgram& p, std::initializer_list<float> values)
{
    // The last value ends on top of the stack. The pool merges constants within 0.0001 of each
    // other, so pushing 1 and 1.00005 in one program would push 1 twice.
    for (float v : values)
        p.pushConstant(n.findOrAddConstant(v));
}

struct OpcodeCase {
    const char* what;
    std::function<void(CLayoutNetwork&, CLayoutProgram&)> build;
    float expected;
};

TEST(CLayoutProgram, OpcodesComputeAsTheEvaluatorDefines)
{
    // Operands are pushed in reading order: {6, 4} divides 6 by 4. A divisor of size 0.0001 or
    // less counts as zero for divideOrDefault, so 0.0001 gives the fallback 7 while -0.00011 still
    // divides. The count of maxOfN is rounded first: 0.4 becomes 0 and takes nothing, 2.5 becomes
    // 3. Its result does not go below -1e20. An empty program sets the cell to 0, but one that
    // leaves two values does not touch it.
    const std::vector<OpcodeCase> cases = {
        {"divide", [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {6, 4}); p.divide(); }, 1.5f},
        {"divide or default, divisor 0.0001 gives the fallback",
         [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {6, 0.0001f, 7}); p.divideOrDefault(); }, 7.0f},
        {"divide or default, divisor -0.00011 divides",
         [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {6, -0.00011f, 7}); p.divideOrDefault(); },
         6.0f / -0.00011f},
        {"halve", [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {5}); p.halve(); }, 2.5f},
        {"floor of -1.5", [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {-1.5f}); p.appendWord(opFloor); }, -2.0f},
        {"floor of 2.7", [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {2.7f}); p.appendWord(opFloor); }, 2.0f},
        {"max keeps the larger first", [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {9, 4}); p.max(); }, 9.0f},
        {"max takes the larger second", [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {4, 9}); p.max(); }, 9.0f},
        {"max of n, count 0.4 leaves 0", [](CLayoutNetwork& n, CLayoutProgram& p) { p.maxOfN(n.findOrAddConstant(0.4f)); }, 0.0f},
        // Were only two values taken, two would stay on the stack and the
        // cell would keep the sentinel.
        {"max of n, count 2.5 takes three values",
         [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {9, 2, 4}); p.maxOfN(n.findOrAddConstant(2.5f)); }, 9.0f},
        {"max of n, all below -1e20",
         [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {-1e25f, -1e30f}); p.maxOfN(n.findOrAddConstant(2)); }, -1e20f},
        {"subtract", [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {7, 2}); p.subtract(); }, 5.0f},
        {"multiply", [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {7, 3}); p.multiply(); }, 21.0f},
        {"add", [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {7, 3}); p.add(); }, 10.0f},
        {"round 2.5", [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {2.5f}); p.round(); }, 3.0f},
        {"round -2.5", [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {-2.5f}); p.round(); }, -3.0f},
        {"round 0.49", [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {0.49f}); p.round(); }, 0.0f},
        {"round -0.49", [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {-0.49f}); p.round(); }, 0.0f},
        // A word above 11 consumes no operand: the halve after it still runs.
        {"unknown word skipped",
         [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {3}); p.appendWord(12); p.halve(); }, 1.5f},
        {"empty program", [](CLayoutNetwork&, CLayoutProgram&) {}, 0.0f},
        {"two values left: unchanged", [](CLayoutNetwork& n, CLayoutProgram& p) { pushAll(n, p, {1, 2}); }, kSentinel},
    };
    for (const OpcodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // This comparison allows a few units of rounding and treats +0 and -0 as equal, so either
        // zero passes for -0.49.
        EXPECT_FLOAT_EQ(runProgram(c.build), c.expected);
    }
}

TEST(CLayoutProgram, MaxOfEqualValuesYieldsTheSecond)
{
    // +0 and -0 compare equal; the sign shows which one was kept.
    auto pushNegativeZero = [](CLayoutNetwork& n, CLayoutProgram& p) {
        // Negative zero is computed as 0 * -1. As a constant it would lie within the pool's
        // tolerance of +0 and could come back as that entry.
        pushAll(n, p, {0, -1});
        p.multiply();
    };
    const float negativeSecond = runProgram([&](CLayoutNetwork& n, CLayoutProgram& p) {
        pushAll(n, p, {0});
        pushNegativeZero(n, p);
        p.max();
    });
    const float positiveSecond = runProgram([&](CLayoutNetwork& n, CLayoutProgram& p) {
        pushNegativeZero(n, p);
        pushAll(n, p, {0});
        p.max();
    });
    EXPECT_EQ(negativeSecond, 0.0f);
    // The equality check passes for both zeros, so the sign bit is what shows that the second
    // operand was kept.
    EXPECT_TRUE(std::signbit(negativeSecond));
    EXPECT_EQ(positiveSecond, 0.0f);
    EXPECT_FALSE(std::signbit(positiveSecond));
}

TEST(CLayoutProgram, DivisionByZeroGivesTheFloatResult)
{
    EXPECT_TRUE(std::isinf(runProgram([](CLayoutNetwork& n, CLayoutProgram& p) {
        // Plain divide has no fallback and hands on the infinity, unlike divideOrDefault.
        pushAll(n, p, {1, 0});
        p.divide();
    })));
}

TEST(CLayoutProgram, RoundsHalfAwayFromZero)
{
    const struct {
        // The negative halves matter most: floor(x + 0.5) would turn -2.5 into -2, where -3 is
        // wanted.
        float in, out;
    } cases[] = {{2.5f, 3}, {-2.5f, -3}, {0.49f, 0}, {-0.5f, -1}, {0.5f, 1}, {7.0f, 7}, {-7.2f, -7}};
    for (const auto& c : cases)
        EXPECT_EQ(layoutRound(c.in), c.out) << c.in;
}

TEST(CLayoutProgram, BuildersAppendTheirWords)
{
    CLayoutProgram p;
    p.pushConstant(3);
    p.pushCell(700);
    p.divide();
    p.divideOrDefault();
    p.halve();
    p.max();
    p.maxOfN(4);
    p.subtract();
    p.multiply();
    p.add();
    p.round();
    // Pushes take two words, the opcode and its index or cell id. maxOfN(4) takes three: it pushes
    // constant 4 as the count (0, 4) and then adds its own opcode 6.
    const std::vector<uint16_t> expected = {0, 3, 11, 700, 1, 2, 3, 5, 0, 4, 6, 7, 8, 9, 10};
    ASSERT_EQ(p.getCount(), expected.size());
    EXPECT_EQ(std::vector<uint16_t>(p.getWords(), p.getWords() + p.getCount()), expected);

    CLayoutProgram q;
    q.halve();
    // One word plus the fifteen of p gives sixteen, so the last word of p lands at index 15.
    q.append(p);
    EXPECT_EQ(q.getCount(), expected.size() + 1);
    EXPECT_EQ(q.getWords()[0], opHalve);
    EXPECT_EQ(q.getWords()[expected.size()], opRound);
}

TEST(CLayoutProgram, CapacityGrowsTwicePlusOneAndLeavesTheInlineWordsPastTwelve)
{
    const struct {
        int words;
        int capacity;
        bool inlineWords;
    } steps[] = {{1, 1, true}, {2, 3, true}, {3, 3, true}, {4, 7, true}, {7, 7, true}, {8, 15, false}, {15, 15, false}, {16, 31, false}};
    CLayoutProgram p;
    EXPECT_EQ(p.getCapacity(), 0);
    int appended = 0;
    for (const auto& s : steps) {
        while (appended < s.words) {
            p.appendWord(uint16_t(appended));
            ++appended;
        }
        SCOPED_TRACE(s.words);
        EXPECT_EQ(p.getCount(), s.words);
        EXPECT_EQ(p.getCapacity(), s.capacity);
        EXPECT_EQ(p.isInline(), s.inlineWords);
        // All words are read again after every step, so one lost while the storage moves or grows
        // would show.
        for (int i = 0; i < appended; ++i)
            EXPECT_EQ(p.getWords()[i], i);
    }
}

TEST(CLayoutProgram, ClearFreesTheHeapBlock)
{
    CLayoutProgram p;
    // The eighth word raises the capacity from 7 to 15 and moves the words to the heap.
    for (int i = 0; i < 8; ++i)
        p.appendWord(opHalve);
    ASSERT_FALSE(p.isInline());
    const void* block = p.getWords();
    p.clear();
    EXPECT_EQ(p.getCount(), 0);
    EXPECT_EQ(p.getCapacity(), 0);
    EXPECT_TRUE(p.isInline());
    // The allocator hands out the block freed last of a size class first.
    void* again = memAlloc(15 * 2);
    EXPECT_EQ(again, block);
    memFree(again);
}

TEST(CLayoutProgram, CopyDuplicatesTheWords)
{
    CLayoutProgram p;
    for (int i = 0; i < 9; ++i)
        p.appendWord(uint16_t(i));
    CLayoutProgram copy(p);
    EXPECT_EQ(copy.getCount(), 9);
    // Nine words arrive with the source's capacity of 15, not a tighter fit.
    EXPECT_EQ(copy.getCapacity(), 15);
    EXPECT_NE(copy.getWords(), p.getWords());
    // The source is cleared before the copy is read, so words shared between the two would not go
    // unnoticed.
    p.clear();
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(copy.getWords()[i], i);

    CLayoutProgram shortOne;
    shortOne.appendWord(opAdd);
    copy = shortOne;  // back into the inline words
    EXPECT_TRUE(copy.isInline());
    EXPECT_EQ(copy.getCount(), 1);
    // Assignment does not keep the larger storage: the capacity falls from 15 to the source's 1.
    EXPECT_EQ(copy.getCapacity(), 1);
}

TEST(CLayoutProgram, PoolSharesConstantsWithinATenThousandth)
{
    CLayoutNetwork n;
    const struct {
        float value;
        uint16_t index;
    } steps[] = {{1.0f, 0}, {1.00005f, 0}, {1.0002f, 1}, {0.99991f, 0}, {-3.0f, 2}, {1.00009f, 0}};
    for (const auto& s : steps)
        EXPECT_EQ(n.findOrAddConstant(s.value), s.index) << s.value;
    EXPECT_EQ(n.getConstantCount(), 3);
    EXPECT_FLOAT_EQ(n.getConstant(1), 1.0002f);
    // Not-a-number is never close to anything: it always takes a new entry.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Three entries exist, so the new index is 3. Each further call with not-a-number makes the
    // pool grow by one.
    EXPECT_EQ(n.findOrAddConstant(nan), 3);
    EXPECT_EQ(n.findOrAddConstant(nan), 4);
}

}  // namespace
