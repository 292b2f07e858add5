#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Modules/CModBypass.h"
#include "Audio/Modules/CModDelay.h"
#include "Core/CMemPool.h"

#include "ObjectTestSupport.h"
#include "HeapCallCounter.h"
#include "ProductGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

using namespace zem;
using namespace graphtest;

namespace {

double testSignal(long n) { return std::sin(0.01 * double(n)) + 0.25 * std::sin(0.173 * double(n) + 1.0); }

// Runs `total` frames through the driver in host blocks of `block`.
std::vector<std::vector<double>> runThrough(SliceDriver& d, long total, int block, long start = 0)
{
    std::vector<std::vector<double>> outs(size_t(d.channels), std::vector<double>(size_t(total)));
    std::vector<std::vector<double>> ins(size_t(d.channels), std::vector<double>(size_t(total)));
    for (int c = 0; c < d.channels; ++c)
        for (long n = 0; n < total; ++n)
            ins[size_t(c)][size_t(n)] = testSignal(start + n) * (c + 1);
    for (long at = 0; at < total; at += block) {
        const int n = int(std::min<long>(block, total - at));
        std::vector<const double*> in;
        std::vector<double*> out;
        for (int c = 0; c < d.channels; ++c) {
            in.push_back(ins[size_t(c)].data() + at);
            out.push_back(outs[size_t(c)].data() + at);
        }
        d.process(in, out, n);
    }
    return outs;
}

}  // namespace

TEST(ProductDefinitions, BuildWithoutMissingAttributes)
{
    ASSERT_NE(productSharedRoot(), nullptr);
    for (const std::string& line : productBuildLog())
        EXPECT_EQ(line.find("attr not found"), std::string::npos) << line;
}

TEST(ProductGraph, LinksTheProductsChildrenOnce)
{
    productSharedRoot();
    SliceDriver d(2);
    ASSERT_EQ(d.getError(), "");
    d.resume(44100.0);
    auto* main = dynamic_cast<CAudioProcess*>(d.main);
    ASSERT_NE(main, nullptr);
    const auto& sequence = main->getRunSequence();
    ASSERT_EQ(sequence.getCount(), 2);
    EXPECT_NE(dynamic_cast<CAudioProcessStack*>(sequence[0]), nullptr);
    EXPECT_NE(dynamic_cast<CModBypass*>(sequence[1]), nullptr);
    EXPECT_EQ(main->getChild("modMainPre")->process, nullptr);
    // Input to the stack and to the bypass's port 1, the stack to the bypass
    // (through its members), the bypass to the output.
    EXPECT_EQ(main->getChild("modTidewell")->links.getCount(), 1);
    EXPECT_EQ(main->getChild("modBypass")->links.getCount(), 2);
    EXPECT_EQ(main->getOutputLinks().getCount(), 1);
    main->rebuildSequence();  // nothing changed: nothing made or unmade
    EXPECT_EQ(main->getRunSequence().getCount(), 2);
    EXPECT_EQ(main->getRunSequence()[0], sequence[0]);
}

TEST(ProductGraph, ReportsItsLatencyAndDelaysByIt)
{
    productSharedRoot();
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        SliceDriver d(2);
        ASSERT_EQ(d.getError(), "");
        d.resume(rate);
        EXPECT_EQ(d.env->latency, 10000);
        for (int block : {512, 1000}) {
            SCOPED_TRACE(block);
            SliceDriver e(2);
            e.resume(rate);
            const long total = 25000;
            const auto outs = runThrough(e, total, block);
            for (int c = 0; c < 2; ++c)
                for (long n = 0; n < total; ++n) {
                    const double expected = n < 10000 ? 0.0 : testSignal(n - 10000) * (c + 1);
                    ASSERT_EQ(outs[size_t(c)][size_t(n)], expected) << "channel " << c << " sample " << n;
                }
            EXPECT_EQ(e.env->latency, 10000);
        }
    }
}

ZEMTEST_HEAP_CALL_HOOKS()

TEST(ProductGraph, SteadyProcessingMakesNoHeapCall)
{
    productSharedRoot();
    for (int block : {1, 64, 512, 4096}) {
        SCOPED_TRACE(block);
        SliceDriver d(2);
        d.resume(44100.0);
        runThrough(d, 30000, block);  // warm-up: rings and buffers reach their size
        {
            zemtest::HeapCallScope scope;
            runThrough(d, 1, 1);  // the vectors of the helper count too
            const int64_t helper = scope.count();
            (void)helper;
        }
        std::vector<std::vector<double>> ins(2, std::vector<double>(size_t(block), 0.5));
        std::vector<std::vector<double>> outs(2, std::vector<double>(size_t(block)));
        std::vector<const double*> in{ins[0].data(), ins[1].data()};
        std::vector<double*> out{outs[0].data(), outs[1].data()};
        zemtest::HeapCallScope scope;
        for (int i = 0; i < 40; ++i)
            d.process(in, out, block);
        EXPECT_EQ(scope.count(), 0);
    }
    // The probe works: a plain allocation is seen.
    zemtest::HeapCallScope scope;
    void* volatile p = malloc(16);
    free(p);
    void* block = memAlloc(24);
    memFree(block);
    EXPECT_EQ(scope.count(), 2);
}

namespace {

// Two rounds of `count` host blocks of 2 channels, `edits` made before each
// block; the heap calls of the second round's blocks, after the first
// warmed up. Edits come from another thread in the product: only the audio
// side's work (commit and graph) is counted.
int64_t audioSideHeapCalls(int block, int count, const std::function<void(SliceDriver&, int)>& edits)
{
    SliceDriver d(2);
    d.resume(44100.0);
    std::vector<std::vector<double>> ins(2, std::vector<double>(size_t(block), 0.25));
    std::vector<std::vector<double>> outs(2, std::vector<double>(size_t(block)));
    std::vector<const double*> in{ins[0].data(), ins[1].data()};
    std::vector<double*> out{outs[0].data(), outs[1].data()};
    int64_t calls = 0;
    for (int round = 0; round < 2; ++round) {
        calls = 0;
        for (int i = 0; i < count; ++i) {
            edits(d, i);
            zemtest::HeapCallScope scope;
            d.process(in, out, block);
            calls += scope.count();
        }
    }
    return calls;
}

}  // namespace

TEST(ProductGraph, AutomationAndBypassFadesMakeNoHeapCallOnTheAudioSide)
{
    productSharedRoot();
    for (int block : {64, 512}) {
        SCOPED_TRACE(block);
        EXPECT_EQ(audioSideHeapCalls(block, 400, [](SliceDriver& d, int i) {
                      d.setParam("plugin.modMain.modTidewell.audio-delay", 0, 0.001 * (i % 7));
                      if (i % 23 == 0)
                          d.setParam("plugin.modMain.modBypass.enable", 0, double((i / 23) % 2));
                  }),
                  0);
    }
}

// A long engagement holds the delay stage's input by reference; its release
// writes what was held. Neither takes memory once a first round warmed up.
TEST(ProductGraph, ALongBypassAndItsReleaseMakeNoHeapCallOnTheAudioSide)
{
    productSharedRoot();
    for (int block : {32, 512, 4096}) {
        SCOPED_TRACE(block);
        const int blocks = 60000 / block;  // each side long past its fade and the latency
        EXPECT_EQ(audioSideHeapCalls(block, 2 * blocks, [blocks](SliceDriver& d, int i) {
                      if (i == 0 || i == blocks)
                          d.setParam("plugin.modMain.modBypass.enable", 0, i == 0 ? 1.0 : 0.0);
                  }),
                  0);
    }
}

TEST(ProductGraph, TearingDownGivesEveryEngineSlotBack)
{
    productSharedRoot();
    SliceDriver d(2);
    d.resume(48000.0);
    runThrough(d, 20000, 300);
    EXPECT_GT(zemtest::engineSlotsInUse(d.engine), 0);
    d.main->unlink();
    delete d.main;
    d.main = nullptr;
    delete d.output;
    d.output = nullptr;
    EXPECT_EQ(zemtest::engineSlotsInUse(d.engine), 0);
}
