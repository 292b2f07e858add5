/*
 * Pins down the engine's op registry: which kernels the constructor registers and at which index,
 * how filter kinds map to those ops, and how identifiers are hashed, registered and found. The
 * expected table is compared entry by entry with a new engine, and the filter kinds are then
 * resolved by name through the same registry. The remaining tests add ops of their own on top of
 * the 103 built-in ones, so their expected indices start at 103 and depend on each test getting a
 * fresh engine.
 */
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Kernels/FilterKernels.h"

#include "EngineFixture.h"

#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

// One expected registration. Its position in the table is the op index it must have, so inserting
// or moving a row shifts the expectation for all the rows after it.
struct Row {
    // Holds the short name; the comparison puts the "zentrel.dcdaw." prefix in front.
    const char* name;
    int argc;
    // A set bit marks an argument that the kernel writes, counted from bit 0. The filter process
    // rows have 3 because they write both the output and the state, while their input stays
    // read-only.
    int mask;
    int fixed;
    int perSample;
};

// The constructor's registrations, index by index.
const std::vector<Row> kExpectedTable = {
    {"copy", 2, 1, 200, 6},        {"addc", 2, 1, 200, 4},       {"addcid", 2, 1, 0, 15},
    {"add2", 3, 1, 200, 6},        {"add2i", 2, 1, 0, 15},       {"add3", 4, 1, 0, 15},
    {"add4", 5, 1, 200, 12},       {"sub2", 3, 1, 200, 7},       {"max2", 3, 1, 200, 12},
    {"max2i", 2, 1, 0, 15},        {"max3", 4, 1, 0, 15},        {"max4", 5, 1, 0, 15},
    {"min2", 3, 1, 0, 15},         {"min3", 4, 1, 0, 15},        {"min4", 5, 1, 0, 15},
    {"mix", 3, 1, 200, 8},         {"mix2", 4, 1, 0, 15},        {"mixb", 4, 1, 200, 9},
    {"mixbc", 4, 1, 0, 15},        {"add2mul", 3, 1, 0, 15},     {"add3mul", 4, 1, 0, 15},
    {"mulc", 2, 1, 200, 4},        {"mulci", 1, 1, 0, 15},       {"mul2", 3, 1, 200, 5},
    {"mul2i", 2, 1, 0, 15},        {"mul2addi", 3, 1, 0, 15},    {"div2", 3, 1, 200, 8},
    {"abs", 2, 1, 200, 4},         {"sqrt", 2, 1, 200, 26},      {"fill0", 1, 1, 0, 15},
    {"fillc", 1, 1, 0, 15},        {"filld", 2, 1, 0, 15},       {"xfadei", 1, 1, 2200, 0},
    {"xfade", 4, 3, 200, 11},
    // 34: biquads
    {"fltbiqi", 2, 1, 190, 0},     {"fltbiqu", 3, 1, 0, 15},     {"fltbiqcommon", 3, 3, 200, 13},
    {"fltbiqcommong", 3, 3, 200, 14}, {"fltbiqlp", 3, 3, 200, 14}, {"fltbiqlpg", 3, 3, 200, 15},
    {"fltbiqhp", 3, 3, 200, 14},   {"fltbiqhpg", 3, 3, 200, 15}, {"fltbiqbp", 3, 3, 200, 12},
    {"fltbiqbpg", 3, 3, 200, 13},  {"fltbiqnotch", 3, 3, 200, 12}, {"fltbiqnotchg", 3, 3, 200, 14},
    // 46: one-pole
    {"fltlphp1i", 2, 1, 280, 0},   {"fltlphp1u", 3, 1, 0, 15},
    {"fltlp1a", 3, 3, 200, 11},    {"fltlp1ag", 3, 3, 200, 12},  {"fltlp1b", 3, 3, 0, 15},
    {"fltlp1bg", 3, 3, 0, 15},     {"fltlp1c", 3, 3, 0, 15},     {"fltlp1cg", 3, 3, 0, 15},
    {"fltlp1d", 3, 3, 0, 15},      {"fltlp1dg", 3, 3, 0, 15},
    {"flthp1a", 3, 3, 200, 14},    {"flthp1ag", 3, 3, 200, 15},  {"flthp1b", 3, 3, 0, 15},
    {"flthp1bg", 3, 3, 0, 15},     {"flthp1c", 3, 3, 0, 15},     {"flthp1cg", 3, 3, 0, 15},
    {"flthp1d", 3, 3, 0, 15},      {"flthp1dg", 3, 3, 0, 15},
    // 64: half-band
    {"flthbf2i", 2, 1, 0, 15},     {"flthbf2u", 3, 1, 0, 15},    {"flthbf2", 3, 3, 0, 15},
    {"flthbf2g", 3, 3, 0, 15},     {"flthbf4i", 2, 1, 480, 0},   {"flthbf4u", 3, 1, 0, 15},
    {"flthbf4", 3, 3, 200, 22},    {"flthbf4g", 3, 3, 200, 23},  {"flthbf6i", 2, 1, 0, 15},
    {"flthbf6u", 3, 1, 0, 15},     {"flthbf6", 3, 3, 0, 15},     {"flthbf6g", 3, 3, 0, 15},
    {"flthbf8i", 2, 1, 1700, 0},   {"flthbf8u", 3, 1, 0, 15},    {"flthbf8", 3, 3, 200, 45},
    {"flthbf8g", 3, 3, 200, 46},   {"flthbf10i", 2, 1, 0, 15},   {"flthbf10u", 3, 1, 0, 15},
    {"flthbf10", 3, 3, 0, 15},     {"flthbf10g", 3, 3, 0, 15},   {"flthbf12i", 2, 1, 0, 15},
    {"flthbf12u", 3, 1, 0, 15},    {"flthbf12", 3, 3, 0, 15},    {"flthbf12g", 3, 3, 0, 15},
    {"flthbf14i", 2, 1, 0, 15},    {"flthbf14u", 3, 1, 0, 15},   {"flthbf14", 3, 3, 0, 15},
    {"flthbf14g", 3, 3, 0, 15},    {"flthbf16i", 2, 1, 0, 15},   {"flthbf16u", 3, 1, 0, 15},
    {"flthbf16", 3, 3, 0, 15},     {"flthbf16g", 3, 3, 0, 15},
    // 96: heq (fltheq registered twice, one entry), 99: all-pass chain
    {"fltheqi", 2, 1, 0, 15},      {"flthequ", 3, 1, 0, 15},     {"fltheq", 3, 3, 0, 15},
    {"fltapf1_6i", 2, 1, 0, 15},   {"fltapf1_6u", 3, 1, 0, 15},  {"fltapf1_6", 3, 3, 0, 15},
    {"fltapf1_6g", 3, 3, 0, 15},
};

// Two kernels with empty bodies, needed only as distinct function pointers: registration compares
// the pointer, and the tests here don't run them.
void kernelA(CDCDAWTask*) {}
void kernelB(CDCDAWTask*) {}

}  // namespace

using KernelRegistry = EngineFixture;

TEST_F(KernelRegistry, ConstructorRegistersEveryKernelAtItsIndex)
{
    // Both sizes are asserted before the loop, since a shorter table or registry would make the
    // indexing below run past its end.
    ASSERT_EQ(kExpectedTable.size(), 103u);
    ASSERT_EQ(engine->getOpCount(), 103);
    for (int i = 0; i < 103; ++i) {
        const Row& r = kExpectedTable[size_t(i)];
        SCOPED_TRACE(r.name);
        const CDCDAWOp& entry = engine->getOp(i);
        EXPECT_EQ(std::string(entry.identifier), std::string("zentrel.dcdaw.") + r.name);
        EXPECT_EQ(entry.argc, r.argc);
        EXPECT_EQ(entry.writeMask, r.mask);
        EXPECT_EQ(entry.fixedCost, r.fixed);
        EXPECT_EQ(entry.perSampleCost, r.perSample);
        // Looking the name up must lead back to the same index, which also shows that no earlier
        // entry answers to that name.
        EXPECT_EQ(op(r.name), i);
    }
    // The core op enum has to agree with the table positions, here at the start, in the middle and
    // at the last op before the biquads.
    EXPECT_EQ(engine->coreOp(CDCDAWCoreOp::copy), 0);
    EXPECT_EQ(engine->coreOp(CDCDAWCoreOp::mulc), 21);
    EXPECT_EQ(engine->coreOp(CDCDAWCoreOp::xfade), 33);
    EXPECT_EQ(op("fltbiqi"), 34);
    EXPECT_EQ(op("flthbf2i"), 64);
    EXPECT_EQ(op("fltheq"), 98);
    EXPECT_EQ(op("fltapf1_6g"), 102);
}

TEST_F(KernelRegistry, FilterKindTable)
{
    // Ops are given by short name and resolved at run time, so this table checks the mapping and
    // leaves the index values to the registration test.
    struct Kind {
        int kind;
        const char* init;
        const char* update;
        const char* process;
        const char* gain;
        int stateBytes;
    };
    // Kinds of one family share init and update and differ in their process ops. The one-pole
    // state stays at 40 bytes for one stage or four, while the half-band state grows by 80 bytes
    // per pair: kind 13 has 80 * 2 = 160 and kind 20 has 80 * 9 = 720.
    const std::vector<Kind> kinds = {
        {0, "fltbiqi", "fltbiqu", "fltbiqcommon", "fltbiqcommong", 48},
        {1, "fltbiqi", "fltbiqu", "fltbiqlp", "fltbiqlpg", 48},
        {2, "fltbiqi", "fltbiqu", "fltbiqhp", "fltbiqhpg", 48},
        {3, "fltbiqi", "fltbiqu", "fltbiqbp", "fltbiqbpg", 48},
        {4, "fltbiqi", "fltbiqu", "fltbiqnotch", "fltbiqnotchg", 48},
        {5, "fltlphp1i", "fltlphp1u", "fltlp1a", "fltlp1ag", 40},
        {8, "fltlphp1i", "fltlphp1u", "fltlp1d", "fltlp1dg", 40},
        {9, "fltlphp1i", "fltlphp1u", "flthp1a", "flthp1ag", 40},
        {12, "fltlphp1i", "fltlphp1u", "flthp1d", "flthp1dg", 40},
        {13, "flthbf2i", "flthbf2u", "flthbf2", "flthbf2g", 160},
        {14, "flthbf4i", "flthbf4u", "flthbf4", "flthbf4g", 240},
        {15, "flthbf6i", "flthbf6u", "flthbf6", "flthbf6g", 320},
        {16, "flthbf8i", "flthbf8u", "flthbf8", "flthbf8g", 400},
        {17, "flthbf10i", "flthbf10u", "flthbf10", "flthbf10g", 480},
        {18, "flthbf12i", "flthbf12u", "flthbf12", "flthbf12g", 560},
        {19, "flthbf14i", "flthbf14u", "flthbf14", "flthbf14g", 640},
        {20, "flthbf16i", "flthbf16u", "flthbf16", "flthbf16g", 720},
        {22, "fltheqi", "flthequ", "fltheq", "fltheq", 160},
        {23, "fltapf1_6i", "fltapf1_6u", "fltapf1_6", "fltapf1_6g", 144},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.kind);
        const CDCDAWFilterKind& f = engine->filterKind(k.kind);
        EXPECT_EQ(f.init, op(k.init));
        EXPECT_EQ(f.update, op(k.update));
        EXPECT_EQ(f.process, op(k.process));
        EXPECT_EQ(f.gainProcess, op(k.gain));
        EXPECT_EQ(f.stateBytes, k.stateBytes);
    }
    // Both slots hold the same op, so a caller that picks the plain process op for kind 22 still
    // runs the kernel that uses the gain.
    EXPECT_EQ(engine->filterKind(22).process, 98);
    EXPECT_EQ(engine->filterKind(22).gainProcess, 98);
    // Kind 21 (convolution) has no kernels: nothing can run it by mistake.
    const CDCDAWFilterKind& conv = engine->filterKind(kFilterKindConvolution);
    // An index of -1 is also what findOp returns for an unknown name, so callers have one value to
    // test for a missing op.
    EXPECT_EQ(conv.init, -1);
    EXPECT_EQ(conv.update, -1);
    EXPECT_EQ(conv.process, -1);
    EXPECT_EQ(conv.gainProcess, -1);
    EXPECT_EQ(conv.stateBytes, 0);
}

TEST_F(KernelRegistry, HashOfTheIdentifier)
{
    // The low ten bits select one of 1024 chains, twice as many as the table has entries.
    EXPECT_EQ(CDCDAWEngine::hashIdentifier("zentrel.dcdaw.copy") & 1023u, 209u);
    EXPECT_EQ(CDCDAWEngine::hashIdentifier(""), 5555u);
    // Bytes count as signed: 0xFF adds -1.
    EXPECT_EQ(CDCDAWEngine::hashIdentifier("\xff"), 5555u * 33u - 1u);
}

TEST_F(KernelRegistry, RegistrationRules)
{
    // The built-in ops fill indices 0 to 102, so the first new one gets 103.
    const int32_t first = engine->registerOp("test.a", kernelA, 2, 1, 10, 20);
    EXPECT_EQ(first, 103);
    // Same identifier, kernel, argc and mask: the first index, no new entry;
    // the costs stay as first registered.
    EXPECT_EQ(engine->registerOp("test.a", kernelA, 2, 1, 99, 99), first);
    EXPECT_EQ(engine->getOpCount(), 104);
    EXPECT_EQ(engine->getOp(first).fixedCost, 10);
    // A clash: another kernel, argc or mask gives -1 and leaves the entry.
    EXPECT_EQ(engine->registerOp("test.a", kernelB, 2, 1, 10, 20), -1);
    EXPECT_EQ(engine->registerOp("test.a", kernelA, 3, 1, 10, 20), -1);
    EXPECT_EQ(engine->registerOp("test.a", kernelA, 2, 3, 10, 20), -1);
    EXPECT_EQ(engine->getOp(first).kernel, kernelA);
    EXPECT_EQ(engine->getOpCount(), 104);
    // Six arguments are refused, and the failed call must leave no entry behind for findOp to
    // return. The longest built-in argument lists have five.
    EXPECT_EQ(engine->registerOp("test.six", kernelA, 6, 1, 0, 0), -1);
    EXPECT_EQ(engine->findOp("test.six"), -1);
    EXPECT_EQ(engine->findOp("zentrel.dcdaw.nothing"), -1);

    // Identifiers are cut to 64 characters.
    const std::string longName(70, 'x');
    const int32_t cut = engine->registerOp(longName.c_str(), kernelA, 1, 1, 0, 0);
    // Stops here on failure, because a result of -1 must not be used as an index for getOp.
    ASSERT_NE(cut, -1);
    EXPECT_EQ(std::string(engine->getOp(cut).identifier), std::string(64, 'x'));
    // The stored name is the shortened one, so the 64-character form finds it. Two long names that
    // differ only after character 64 would therefore count as the same identifier.
    EXPECT_EQ(engine->findOp(std::string(64, 'x').c_str()), cut);
}

TEST_F(KernelRegistry, TheTableHoldsFiveHundredTwelveEntries)
{
    int32_t last = -1;
    // Filling starts after the built-in ops and takes 512 - 103 = 409 registrations. The number in
    // each name equals the index it gets, which is why "test.fill.300" is expected at 300 below.
    for (int i = engine->getOpCount(); i < CDCDAWEngine::kOpCount; ++i) {
        const std::string name = "test.fill." + std::to_string(i);
        last = engine->registerOp(name.c_str(), kernelA, 1, 1, 0, 0);
        ASSERT_EQ(last, i);
    }
    EXPECT_EQ(last, 511);
    EXPECT_EQ(engine->registerOp("test.one.more", kernelA, 1, 1, 0, 0), -1);
    // An existing identifier is not found either: a full table returns -1 first.
    EXPECT_EQ(engine->registerOp("zentrel.dcdaw.copy", engine->getOp(0).kernel, 2, 1, 0, 0), -1);
    // Lookup is not affected by the full table; only registration gives up early.
    EXPECT_EQ(engine->findOp("test.fill.300"), 300);
    EXPECT_EQ(engine->findOp("test.one.more"), -1);
}

// Identifiers sharing a chain are found whatever their order.
TEST_F(KernelRegistry, SharedChainsFindEachEntry)
{
    // Names sharing these ten bits land in one chain, whatever the rest of their hash is.
    const uint32_t target = CDCDAWEngine::hashIdentifier("chain.0") & 1023u;
    std::vector<std::string> same;
    // About one name in 1024 should match, so three turn up long before the limit, which is there
    // to end the search if the hash changes badly.
    for (int i = 1; same.size() < 3 && i < 200000; ++i) {
        const std::string name = "chain." + std::to_string(i);
        if ((CDCDAWEngine::hashIdentifier(name.c_str()) & 1023u) == target)
            same.push_back(name);
    }
    ASSERT_EQ(same.size(), 3u);
    // The names are registered in a different order from the one they were found in. same[2] is
    // left out on purpose, so that looking it up walks a populated chain and still has to fail.
    const int32_t a = engine->registerOp(same[1].c_str(), kernelA, 1, 1, 0, 0);
    const int32_t b = engine->registerOp("chain.0", kernelA, 1, 1, 0, 0);
    const int32_t c = engine->registerOp(same[0].c_str(), kernelB, 1, 1, 0, 0);
    EXPECT_EQ(engine->findOp(same[1].c_str()), a);
    EXPECT_EQ(engine->findOp("chain.0"), b);
    EXPECT_EQ(engine->findOp(same[0].c_str()), c);
    EXPECT_EQ(engine->findOp(same[2].c_str()), -1);
    // New entries come first in their chain.
    EXPECT_EQ(engine->getOp(c).chainNext, b);
    EXPECT_EQ(engine->getOp(b).chainNext, a);
}
