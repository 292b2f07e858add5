#include "Audio/Kernels/CAudioConvPlan.h"
#include "Audio/Kernels/CDCDAWEngine.h"

#include "EngineFixture.h"
#include "FileTestFolder.h"
#include "ObjectTestSupport.h"
#include "RandomSignal.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

// y[n] = sum h[k] x[n - delay - k], the input before its start held at x[0].
std::vector<double> direct(const std::vector<double>& x, const std::vector<double>& h, int delay)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n) {
        double sum = 0.0;
        for (size_t k = 0; k < h.size(); ++k) {
            const long m = long(n) - delay - long(k);
            sum += h[k] * (m >= 0 ? x[size_t(m)] : x[0]);
        }
        y[n] = sum;
    }
    return y;
}

std::vector<int> pairs(int32_t block, bool aligned, int32_t total)
{
    CArray<int32_t, 8> best;
    EXPECT_TRUE(CAudioConvPlan::choose(block, aligned, total, best));
    std::vector<int> out;
    for (int i = 0; i < best.getCount(); ++i)
        out.push_back(best[i]);
    return out;
}

}  // namespace

class Convolution : public EngineFixture {
protected:
    // The kernel as one engine buffer, or cut into pieces of these lengths.
    CAudioConvKernel kernel(const std::vector<double>& h, const std::vector<int>& cuts = {})
    {
        CAudioConvKernel k{int32_t(h.size()), nullptr};
        CAudioConvKernelPiece** link = &k.first;
        size_t at = 0;
        size_t cut = 0;
        while (at < h.size()) {
            const size_t len = cut < cuts.size() ? size_t(cuts[cut++]) : h.size() - at;
            pieces.push_back(new CAudioConvKernelPiece{
                engine, buffer(std::vector<double>(h.begin() + long(at), h.begin() + long(at + len))), int32_t(len),
                nullptr});
            *link = pieces.back();
            link = &pieces.back()->next;
            at += len;
        }
        return k;
    }
    void TearDown() override
    {
        for (CAudioConvKernelPiece* p : pieces) {
            engine->releaseBuffer(p->id);
            delete p;
        }
        EngineFixture::TearDown();
    }
    // Runs the plan over x in blocks of the given sizes (cycled).
    std::vector<double> convolve(CAudioConvPlan& plan, const std::vector<double>& x, const std::vector<int>& blocks)
    {
        std::vector<double> y;
        size_t at = 0;
        size_t b = 0;
        while (at < x.size()) {
            size_t len = size_t(blocks[b++ % blocks.size()]);
            if (at + len > x.size())
                len = x.size() - at;
            const int32_t in = buffer(std::vector<double>(x.begin() + long(at), x.begin() + long(at + len)));
            const int32_t out = buffer(std::vector<double>(len, 1e300));
            plan.reset(in);
            plan.process(in, out, int32_t(len));
            const std::vector<double> got = read(out, int(len));
            y.insert(y.end(), got.begin(), got.end());
            engine->releaseBuffer(in);
            engine->releaseBuffer(out);
            at += len;
        }
        return y;
    }
    void expectClose(const std::vector<double>& got, const std::vector<double>& want, const std::vector<double>& h)
    {
        double norm = 0.0;
        for (double v : h)
            norm += std::fabs(v);
        ASSERT_EQ(got.size(), want.size());
        double worst = 0.0;
        size_t where = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const double d = std::fabs(got[i] - want[i]);
            if (!(d <= worst)) {
                worst = d;
                where = i;
            }
        }
        EXPECT_LT(worst, 1e-12 * norm) << "at sample " << where;
    }

    std::vector<CAudioConvKernelPiece*> pieces;
};

// The plans of a base block of 128 in the aligned mode.
TEST(ConvolutionPlan, SearchTable)
{
    EXPECT_EQ(pairs(128, true, 128), (std::vector<int>{2, 1}));
    EXPECT_EQ(pairs(128, true, 1000), (std::vector<int>{2, 1, 3, 4}));
    EXPECT_EQ(pairs(128, true, 2000), (std::vector<int>{2, 3, 4, 4}));
    EXPECT_EQ(pairs(128, true, 10000), (std::vector<int>{2, 3, 4, 3, 6, 3, 8, 1}));
    EXPECT_EQ(pairs(128, true, 0), (std::vector<int>{}));
    // A base block that is no power of two starts at the next one above.
    EXPECT_EQ(pairs(100, true, 100), (std::vector<int>{2, 1}));
    EXPECT_EQ(pairs(32, true, 32), (std::vector<int>{0, 1}));
    // Base blocks outside the search's range are refused.
    CArray<int32_t, 8> best;
    for (int32_t b : {0, 31, 16385, -128})
        EXPECT_FALSE(CAudioConvPlan::choose(b, true, 1000, best)) << b;
    EXPECT_FALSE(CAudioConvPlan::choose(32, false, 1000, best));
    EXPECT_TRUE(CAudioConvPlan::choose(16384, true, 100000, best));
    // The spread mode keeps to partitions of 8192 at most.
    EXPECT_TRUE(CAudioConvPlan::choose(16384, false, 200000, best));
    for (int i = 0; i < best.getCount(); i += 2)
        EXPECT_LE(32 << best[i], 8192);
}

TEST_F(Convolution, PlanBuildsItsPartitions)
{
    const std::vector<double> h = randomSignal(10000, 3u);
    CAudioConvPlan plan;
    ASSERT_EQ(takeChain(plan.init(engine, 128, true, kernel(h))), "");
    ASSERT_EQ(plan.getPartitionCount(), 4);
    const int sizes[] = {128, 512, 2048, 8192};
    const int counts[] = {3, 3, 3, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(plan.getPartition(i)->getSize(), sizes[i]);
        EXPECT_EQ(plan.getPartition(i)->getCount(), counts[i]);
        EXPECT_EQ(plan.getPartition(i)->getStart(), 0);
    }
    CAudioConvPlan empty;
    ASSERT_EQ(takeChain(empty.init(engine, 128, true, kernel({}))), "");
    EXPECT_EQ(empty.getPartitionCount(), 0);
    CAudioConvPlan refused;
    EXPECT_EQ(takeMessage(refused.init(engine, 20000, true, kernel(h))),
              "Base block of 20000 samples is outside 32 to 16384.");
    EXPECT_EQ(refused.getPartitionCount(), 0);
}

// A piece's samples are reached by offsets an engine buffer id holds in 20
// bits: a piece longer than 65535 samples is refused, while a kernel of
// that length cut into shorter pieces convolves exactly (an impulse gives
// the kernel back 128 samples later, its far end included).
TEST_F(Convolution, KernelPiecesPastAnIdsReachAreRefused)
{
    struct Case {
        std::vector<int> cuts;
        const char* error;  // "" when accepted
    };
    const Case cases[] = {
        {{65535}, ""},
        {{40000, 40000}, ""},
        {{65536}, "A kernel piece of 65536 samples is longer than 65535 samples."},
        {{80000}, "A kernel piece of 80000 samples is longer than 65535 samples."},
        {{1000, 70000}, "A kernel piece of 70000 samples is longer than 65535 samples."},
    };
    for (const Case& c : cases) {
        int total = 0;
        for (int n : c.cuts)
            total += n;
        const std::vector<double> h = randomSignal(total, 17u);
        CAudioConvPlan plan;
        const std::string error = takeMessage(plan.init(engine, 128, true, kernel(h, c.cuts)));
        EXPECT_EQ(error, c.error) << total;
        if (*c.error) {
            EXPECT_EQ(plan.getPartitionCount(), 0);
            continue;
        }
        // The impulse comes second: the time before the start holds the
        // first input sample.
        std::vector<double> x(size_t(total + 129), 0.0);
        x[1] = 1.0;
        const std::vector<double> y = convolve(plan, x, {512});
        std::vector<double> want(x.size(), 0.0);
        for (int i = 0; i < total; ++i)
            want[size_t(i + 129)] = h[size_t(i)];
        expectClose(y, want, h);
    }
}

// The output is the direct convolution 128 samples later, the time before
// the start holding the first input sample.
TEST_F(Convolution, EqualsDirectConvolutionShiftedByTheBaseBlock)
{
    struct Case {
        int taps;
        std::vector<int> blocks;
        std::vector<int> cuts;
    };
    const std::vector<Case> cases = {
        {128, {128}, {}},
        {1000, {128}, {}},
        {2000, {128}, {333, 7}},
        {10000, {128}, {}},
        {1000, {37, 128, 200, 1}, {}},
        {5, {128}, {}},
        {129, {64, 64}, {1, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taps);
        const std::vector<double> h = randomSignal(c.taps, unsigned(c.taps));
        const std::vector<double> x = randomSignal(12000 + c.taps, 77u);
        CAudioConvPlan plan;
        ASSERT_EQ(takeChain(plan.init(engine, 128, true, kernel(h, c.cuts))), "");
        expectClose(convolve(plan, x, c.blocks), direct(x, h, 128), h);
    }
}

TEST_F(Convolution, FirstBlockAndConstantInput)
{
    const std::vector<double> h = randomSignal(1000, 5u);
    double sum = 0.0;
    for (double v : h)
        sum += v;
    CAudioConvPlan plan;
    ASSERT_EQ(takeChain(plan.init(engine, 128, true, kernel(h))), "");
    const std::vector<double> constant(3000, 0.75);
    const std::vector<double> y = convolve(plan, constant, {128});
    for (size_t i = 0; i < y.size(); ++i)
        EXPECT_NEAR(y[i], 0.75 * sum, 1e-12) << i;

    // After a reset the first 128 outputs are input[0] x the kernel sum.
    plan.requestReset();
    std::vector<double> x = randomSignal(256, 9u);
    const std::vector<double> z = convolve(plan, x, {128});
    for (size_t i = 0; i < 128; ++i)
        EXPECT_NEAR(z[i], x[0] * sum, 1e-12) << i;
}

// The spread mode: equal classes of two convolutions take turns at the
// phases, and a constant input still gives a constant output.
TEST_F(Convolution, SpreadModeTakesTurnsAtThePhases)
{
    const std::vector<double> h = randomSignal(3000, 21u);
    double sum = 0.0;
    for (double v : h)
        sum += v;
    {
        CAudioConvPlan a, b;
        ASSERT_EQ(takeChain(a.init(engine, 256, false, kernel(h))), "");
        ASSERT_EQ(takeChain(b.init(engine, 256, false, kernel(h))), "");
        ASSERT_EQ(a.getPartitionCount(), b.getPartitionCount());
        ASSERT_GT(a.getPartitionCount(), 1);
        // The first partitions are half the base block.
        EXPECT_EQ(a.getPartition(0)->getSize(), 128);
        for (int i = 0; i < a.getPartitionCount(); ++i) {
            const CAudioConvPartition* pa = a.getPartition(i);
            const CAudioConvPartition* pb = b.getPartition(i);
            EXPECT_NE(pa->getPhaseSlot(), pb->getPhaseSlot()) << i;
            EXPECT_EQ(CAudioConvPartition::phaseUse(pa->getExponent(), pa->getPhaseSlot()), 1);
            EXPECT_EQ(pa->getStart() % (pa->getSize() / 8), 0);
        }
        const std::vector<double> constant(20000, -0.5);
        for (double v : convolve(a, constant, {256}))
            ASSERT_NEAR(v, -0.5 * sum, 1e-12);
        for (double v : convolve(b, constant, {100, 156}))
            ASSERT_NEAR(v, -0.5 * sum, 1e-12);
        EXPECT_EQ(engine->getStats().skippedTasks, 0);
    }
    for (int e = 0; e < 14; ++e)
        for (int s = 0; s < 8; ++s)
            EXPECT_EQ(CAudioConvPartition::phaseUse(e, s), 0);
}

// A spread partition class of N samples spreads the spectral work of a block
// over the next one: its output is the convolution 2N + N/16 samples later.
TEST_F(Convolution, SpreadModeSingleClassLatency)
{
    for (int taps : {100, 300}) {
        SCOPED_TRACE(taps);
        const std::vector<double> h = randomSignal(taps, unsigned(taps) + 7u);
        const std::vector<double> x = randomSignal(6000, 8u);
        CAudioConvPlan plan;
        ASSERT_EQ(takeChain(plan.init(engine, 256, false, kernel(h))), "");
        ASSERT_EQ(plan.getPartitionCount(), 1);
        ASSERT_EQ(plan.getPartition(0)->getSize(), 128);
        expectClose(convolve(plan, x, {256}), direct(x, h, 2 * 128 + 128 / 16), h);
    }
}

TEST_F(Convolution, NoBuffersAfterWarmUpAndAllBackAfterTeardown)
{
    const std::vector<double> h = randomSignal(10000, 31u);
    const CAudioConvKernel k = kernel(h);
    const int before = engine->getStats().slotsInUse;
    {
        CAudioConvPlan plan;
        ASSERT_EQ(takeChain(plan.init(engine, 128, true, k)), "");
        const int built = engine->getStats().slotsInUse;
        const std::vector<double> x = randomSignal(128, 1u);
        const int32_t in = buffer(x);
        const int32_t out = buffer({}, 128);
        for (int block = 0; block < 200; ++block) {
            plan.reset(in);
            plan.process(in, out, 128);
            EXPECT_EQ(engine->getStats().slotsInUse, built + 2);
        }
        EXPECT_EQ(engine->getStats().slotHighWater, built + 2);
        engine->releaseBuffer(in);
        engine->releaseBuffer(out);
    }
    EXPECT_EQ(engine->getStats().slotsInUse, before);
    EXPECT_EQ(engine->getStats().skippedTasks, 0);
}

// The convolution kernels: the constant is the start bin; one that is no
// number starts at bin 0 instead of reaching an integer conversion.
TEST_F(Convolution, MultiplyKernelsAndTheirStartBin)
{
    CAudioConvPlan plan;
    ASSERT_EQ(takeChain(plan.init(engine, 32, true, kernel({1.0}))), "");
    const int32_t multiply = op("convmult");
    const int32_t multiplyAdd = op("convmultadd");
    ASSERT_NE(multiply, -1);
    ASSERT_NE(multiplyAdd, -1);
    // N = 4 (x = 2): bins 0..4 of an 8-value packed spectrum.
    const std::vector<double> p = {2, 3, 1, 1, 0, 2, 1, -1};
    const std::vector<double> q = {5, 7, 2, 3, 1, 1, 4, 0};
    const int32_t a = buffer(p);
    const int32_t b = buffer(q);
    const int32_t out = buffer(std::vector<double>(8, 9.0));
    const int32_t frames = (2 << 24) | 5;
    const double nan = std::nan("");
    for (double start : {0.0, nan, -3.0}) {
        EXPECT_TRUE(engine->runOp(multiply, frames, start, out, a, b));
        const std::vector<double> m = read(out, 8);
        EXPECT_EQ(m[0], 10.0);
        EXPECT_EQ(m[1], 21.0);
        EXPECT_EQ(m[2], 1 * 2 - 1 * 3);
        EXPECT_EQ(m[3], 1 * 3 + 1 * 2);
        EXPECT_EQ(m[6], 4.0);
        EXPECT_EQ(m[7], -4.0);
    }
    // Bins 2..4 only, accumulated: bins 0 and 1 stay.
    EXPECT_TRUE(engine->runOp(multiplyAdd, (2 << 24) | 3, 2.0, out, a, b));
    const std::vector<double> acc = read(out, 8);
    EXPECT_EQ(acc[0], 10.0);
    EXPECT_EQ(acc[1], 42.0);
    EXPECT_EQ(acc[2], -1.0);
    EXPECT_EQ(acc[4], 2 * (0 * 1 - 2 * 1));
    EXPECT_EQ(acc[6], 8.0);
}

// Without room in the kernel table the partitions cannot run their kernels:
// the plan writes silence instead of stale data.
TEST_F(Convolution, NoKernelsGiveSilence)
{
    const std::vector<double> h = randomSignal(1000, 41u);
    const CAudioConvKernel k = kernel(h);
    for (int i = engine->getOpCount(); i < CDCDAWEngine::kOpCount; ++i)
        ASSERT_NE(engine->registerOp(("test.fill." + std::to_string(i)).c_str(), engine->getOp(0).kernel, 1, 1, 0, 0),
                  -1);
    LogCapture log;
    CAudioConvPlan plan;
    ASSERT_EQ(takeChain(plan.init(engine, 128, true, k)), "");
    ASSERT_EQ(plan.getPartitionCount(), 2);
    EXPECT_FALSE(plan.getPartition(0)->isComplete());
    const std::vector<double> y = convolve(plan, randomSignal(1024, 42u), {128});
    for (double v : y)
        ASSERT_EQ(v, 0.0);
}
