/*
 * Runs the filter, noise, resampling, level-following and fade kernels and checks their samples
 * against hand-worked values, a direct recurrence or another run of the same kernel. Many tests go
 * through the fixture's filter, which looks up a filter kind, runs its init op on a state buffer
 * and then its process op; process and update carry on from that same state. The state outlives a
 * call, so a test calls reset before each independent run. The other tests register further ops,
 * or fill a CDCDAWTask and call a kernel directly.
 */
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Kernels/FilterKernels.h"

#include "EngineFixture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

// With the unit sample at index 0, a filter's output is its impulse response. n must be at least
// 1, since x[0] is written unconditionally.
std::vector<double> impulse(int n)
{
    std::vector<double> x(size_t(n), 0.0);
    x[0] = 1.0;
    return x;
}

// A chain of all-pass sections (c + z^-2) / (1 + c z^-2), the branch of a
// polyphase half-band filter, written as a direct recurrence.
std::vector<double> allPassBranch(const std::vector<double>& coeffs, const std::vector<double>& x)
{
    std::vector<double> v = x;
    // Sections run in series, each reading the whole output of the one before. For c = 0.5 an
    // impulse becomes 0.5, 0, 0.75, 0, -0.375, since y[2] = 1 - 0.5 * 0.5 and y[4] = -0.5 * 0.75.
    // With no coefficients the input comes back as it is.
    for (double c : coeffs) {
        std::vector<double> y(v.size(), 0.0);
        for (size_t n = 0; n < v.size(); ++n) {
            const double x2 = n >= 2 ? v[n - 2] : 0.0;
            const double y2 = n >= 2 ? y[n - 2] : 0.0;
            y[n] = c * v[n] + x2 - c * y2;
        }
        v = y;
    }
    return v;
}

}  // namespace

// Holds one filter state at a time as a buffer handle, with -1 for none. A second filter call
// without reset runs init on the buffer sized for the earlier kind, so going to a kind with a
// larger state needs a reset first.
class FilterKernels : public EngineFixture {
protected:
    // Runs a filter kind's init on `coeffs`, then its process (or
    // gain-process with gain) over `input`; returns the output and keeps the
    // state in `state`.
    std::vector<double> filter(int kind, const std::vector<double>& coeffs, const std::vector<double>& input,
                               double gain = 1.0, bool useGain = false)
    {
        const CDCDAWFilterKind& k = engine->filterKind(kind);
        // stateBytes is in bytes while buffer counts doubles, so a 48-byte biquad state gets 48 /
        // 8 + 1 = 7 elements. The extra one also covers a remainder that the division would drop.
        if (state == -1)
            state = buffer({}, k.stateBytes / 8 + 1);
        const int32_t src = buffer(coeffs);
        EXPECT_TRUE(engine->runOp(k.init, 1, 0.0, state, src));
        // The coefficients are gone before processing starts, so the process op has to work from
        // what init stored in the state.
        engine->releaseBuffer(src);
        return process(kind, input, gain, useGain);
    }
    // Continues from the current state without running init, so filter must have prepared it. The
    // kernels take output, state and input in that order and write the first two.
    std::vector<double> process(int kind, const std::vector<double>& input, double gain = 1.0, bool useGain = false)
    {
        const CDCDAWFilterKind& k = engine->filterKind(kind);
        const int n = int(input.size());
        const int32_t in = buffer(input);
        const int32_t out = buffer({}, n);
        EXPECT_TRUE(engine->runOp(useGain ? k.gainProcess : k.process, n, gain, out, state, in));
        std::vector<double> result = read(out, n);
        engine->releaseBuffer(in);
        engine->releaseBuffer(out);
        return result;
    }
    void update(int kind, const std::vector<double>& coeffs)
    {
        const CDCDAWFilterKind& k = engine->filterKind(kind);
        const int32_t src = buffer(coeffs);
        // The state is passed twice, as the destination and as the source of the old history, so
        // the update happens in place.
        EXPECT_TRUE(engine->runOp(k.update, 1, 0.0, state, state, src));
        engine->releaseBuffer(src);
    }
    // Putting the handle back to -1 is what makes the next filter call allocate; with the release
    // alone, filter would go on using a stale handle.
    void reset() { engine->releaseBuffer(state), state = -1; }

    int32_t state = -1;
};

TEST_F(FilterKernels, BiquadImpulseResponses)
{
    struct Case {
        int kind;
        std::vector<double> coeffs;  // b1, b2, f1, f2
        std::vector<double> expected;
    };
    // Kinds 1 to 3 give their three taps with b1 and b2 at zero, so their numerators are fixed.
    // Kind 4 takes its middle tap from b1 and keeps the outer ones at 1, while kind 0 takes both
    // b1 and b2.
    const std::vector<Case> cases = {
        {1, {0, 0, 0, 0}, {1, 2, 1, 0, 0}},
        {2, {0, 0, 0, 0}, {1, -2, 1, 0, 0}},
        {3, {0, 0, 0, 0}, {1, 0, -1, 0, 0}},
        {4, {0.5, 0, 0, 0}, {1, 0.5, 1, 0, 0}},
        {0, {0.5, 0.25, 0, 0}, {1, 0.5, 0.25, 0, 0}},
        // The feedback: w = x + f1 w1 + f2 w2; band-pass y = w - w2.
        {3, {0, 0, 0.5, 0}, {1, 0.5, 0.25 - 1, 0.125 - 0.5, 0.0625 - 0.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        reset();
        const std::vector<double> y = filter(c.kind, c.coeffs, impulse(5));
        for (size_t i = 0; i < y.size(); ++i)
            EXPECT_NEAR(y[i], c.expected[i], 1e-15) << i;
        // The gain variant scales the same response.
        reset();
        // This run needs its own fresh state: in the feedback case w is still non-zero after five
        // samples and would leak into the second response.
        const std::vector<double> g = filter(c.kind, c.coeffs, impulse(5), -2.0, true);
        for (size_t i = 0; i < g.size(); ++i)
            EXPECT_NEAR(g[i], -2.0 * c.expected[i], 1e-15) << i;
    }
}

// Processing in blocks equals processing at once; an update keeps the history.
TEST_F(FilterKernels, StateCarriesAcrossBlocksAndUpdates)
{
    std::vector<double> x(40);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.3 * double(i)) + (i % 7 == 0 ? 1.0 : 0.0);
    const std::vector<double> coeffs = {0.3, -0.2, 0.5, -0.3};
    for (int kind : {0, 1, 5, 8, 9, 12, 13, 16, 20, 23}) {
        SCOPED_TRACE(kind);
        std::vector<double> c = coeffs;
        // Each family needs its own number of coefficients: one for kinds 5 to 12, an a and a b
        // per pair for kinds 13 to 20, and six for kind 23. Kind 16, for example, takes 2 * (16 -
        // 12) = 8.
        if (kind >= 5 && kind <= 12)
            c = {0.25};
        if (kind >= 13 && kind <= 20)
            c.assign(size_t(2 * (kind - 12)), 0.4);
        if (kind == 23)
            c = {0.1, 0.2, 0.3, -0.1, -0.2, 0.5};
        reset();
        const std::vector<double> whole = filter(kind, c, x);
        reset();
        std::vector<double> parts = filter(kind, c, std::vector<double>(x.begin(), x.begin() + 13));
        // The update between the blocks of 13 and 27 samples repeats the same coefficients, so a
        // difference from the whole run can only come from history that was lost or changed.
        update(kind, c);
        const std::vector<double> rest = process(kind, std::vector<double>(x.begin() + 13, x.end()));
        parts.insert(parts.end(), rest.begin(), rest.end());
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_DOUBLE_EQ(parts[i], whole[i]) << i;
    }
}

TEST_F(FilterKernels, BiquadUpdateTakesNewCoefficientsAndOldHistory)
{
    // The inputs 1 and 0 leave a history that tells the possible errors apart. Cleared history
    // would make the next output 0, and unchanged coefficients would make it 0 + 2 * 0 + 1 = 1;
    // only new coefficients on old history give 2.
    filter(1, {0, 0, 0, 0}, {1, 0});
    // w1 = 0, w2 = 1 now; with f1 = 0.5 the next w = 0 + 0 + 0.
    update(1, {0, 0, 0, 1.0});
    const std::vector<double> y = process(1, {0, 0});
    // w = f2 * w2 = 1 (the old history), y = w + 2 w1 + w2 = 1 + 0 + 1.
    EXPECT_DOUBLE_EQ(y[0], 2.0);
}

TEST_F(FilterKernels, OnePoleChains)
{
    const std::vector<double> x = {1, -2, 3, 0.5};
    // Kinds 5 to 8 are low-pass chains of one to four stages, and kinds 9 to 12 are the matching
    // high-pass chains.
    for (int stages = 1; stages <= 4; ++stages) {
        SCOPED_TRACE(stages);
        reset();
        // k = 1 passes the input; the high-pass then outputs zeros.
        EXPECT_EQ(filter(4 + stages, {1.0}, x), x);
        reset();
        EXPECT_EQ(filter(8 + stages, {1.0}, x), (std::vector<double>(4, 0.0)));
    }
    // One low-pass stage with k = 0.5: s += 0.5 (x - s).
    reset();
    EXPECT_EQ(filter(5, {0.5}, {1, 1, 1}), (std::vector<double>{0.5, 0.75, 0.875}));
    // Two stages: the second follows the first.
    reset();
    // The first stage gives 0.5 and 0.75. The second moves halfway towards each: 0.25, then 0.25 +
    // 0.5 * (0.75 - 0.25) = 0.5. These values are exact in binary, so plain equality works.
    EXPECT_EQ(filter(6, {0.5}, {1, 1}), (std::vector<double>{0.25, 0.5}));
    // High-pass, one stage: h = x - s.
    reset();
    // The output subtracts s after its update: s runs 0.5, 0.75, 0.875, which leaves 0.5, 0.25,
    // 0.125.
    EXPECT_EQ(filter(9, {0.5}, {1, 1, 1}), (std::vector<double>{0.5, 0.25, 0.125}));
    reset();
    EXPECT_EQ(filter(9, {0.5}, {1, 1}, 4.0, true), (std::vector<double>{2.0, 1.0}));
}

TEST_F(FilterKernels, HalfBandImpulseWithOnePair)
{
    const double a1 = 0.138024994073021350;
    const double b1 = 0.584683257487323190;
    // Even outputs come from the a branch and odd ones from the b branch, which lags by one
    // sample. The third value is the a section's second tap, 1 - a1 * a1. Without a gain the
    // branches are summed, not averaged.
    const std::vector<double> y = filter(13, {a1, b1}, impulse(3));
    EXPECT_DOUBLE_EQ(y[0], a1);
    EXPECT_DOUBLE_EQ(y[1], b1);
    EXPECT_DOUBLE_EQ(y[2], 1.0 - a1 * a1);
    EXPECT_NEAR(y[2], 0.9809491, 1e-7);
}

// Every half-band kind against the polyphase model: A(z^2) + z^-1 B(z^2).
TEST_F(FilterKernels, HalfBandMatchesTheBranchModel)
{
    std::vector<double> x(64);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::cos(0.7 * double(i)) * (1.0 + 0.01 * double(i));
    for (int pairs = 1; pairs <= 8; ++pairs) {
        SCOPED_TRACE(pairs);
        std::vector<double> a, b;
        for (int j = 0; j < pairs; ++j) {
            a.push_back(0.05 + 0.1 * j);
            b.push_back(0.1 + 0.1 * j);
        }
        // The coefficients are handed over as all a values followed by all b values, not as
        // interleaved pairs.
        std::vector<double> coeffs = a;
        coeffs.insert(coeffs.end(), b.begin(), b.end());
        reset();
        const std::vector<double> y = filter(12 + pairs, coeffs, x, 0.5, true);
        const std::vector<double> branchA = allPassBranch(a, x);
        const std::vector<double> branchB = allPassBranch(b, x);
        for (size_t n = 0; n < x.size(); ++n) {
            // The 0.5 mirrors the gain passed to the kernel. Branch B adds nothing at n = 0
            // because of its one-sample delay.
            const double model = 0.5 * (branchA[n] + (n ? branchB[n - 1] : 0.0));
            EXPECT_NEAR(y[n], model, 1e-12) << n;
        }
    }
}

TEST_F(FilterKernels, AllPassChain)
{
    // With every coefficient 0 each section is a one-sample delay.
    const std::vector<double> y = filter(23, {0, 0, 0, 0, 0, 0}, impulse(8));
    EXPECT_EQ(y, (std::vector<double>{0, 0, 0, 0, 0, 0, 1, 0}));
    // Any coefficients below 1 keep the energy of an impulse.
    reset();
    // A gain of 2 multiplies the energy by 4. The run is long because the sum sees only this
    // block: with no coefficient above 0.7 in size, the tail beyond 4000 samples is negligible
    // against 1e-9.
    const std::vector<double> z = filter(23, {0.3, -0.5, 0.7, 0.1, -0.2, 0.6}, impulse(4000), 2.0, true);
    double energy = 0;
    for (double v : z)
        energy += v * v;
    EXPECT_NEAR(energy, 4.0, 1e-9);
}

TEST_F(FilterKernels, HeqStartsAtUnityAndNeverDividesByZero)
{
    // h0..h3, p0..p5
    const std::vector<double> coeffs = {0.1, 0.2, 0.3, 0.4, 0.0, 0.0, 1.0, 1.0, 0.5, 0.5};
    // Twenty doubles are exactly the 160 state bytes of kind 22. The ops are run by hand here
    // because the state is inspected between init and process.
    const int32_t st = buffer({}, 20);
    const int32_t src = buffer(coeffs);
    EXPECT_TRUE(engine->runOp(engine->filterKind(22).init, 1, 0.0, st, src));
    const std::vector<double> s = read(st, 20);
    EXPECT_EQ(std::vector<double>(s.begin() + 12, s.end()),
              (std::vector<double>{1, 1, 1, 1, 1e-20, 1e-20, 1, 1}));
    EXPECT_EQ(s[4], 0.0);
    EXPECT_EQ(s[5], 0.0);
    // D = 0.25 at the start: E = 4 c x, F = c x.
    std::vector<double> x(200, 0.0);
    // The first sample meets the unit values left by init, so y[0] = 2 * 0.5 = 1. The swings of
    // 1e6 after it push the state far from that start.
    x[0] = 0.5;
    for (size_t i = 1; i < x.size(); ++i)
        x[i] = (i % 2 ? 1e6 : -1e6);
    const int32_t in = buffer(x);
    const int32_t out = buffer({}, 200);
    EXPECT_TRUE(engine->runOp(engine->filterKind(22).process, 200, 2.0, out, st, in));
    const std::vector<double> y = read(out, 200);
    EXPECT_DOUBLE_EQ(y[0], 1.0);
    // p0 = p1 = 0: both gain arguments sit at the 1e-10 floor, never 0.
    for (double v : y)
        EXPECT_TRUE(std::isfinite(v));
    for (double v : read(st, 16))
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(FilterKernels, DenormalNoise)
{
    const int32_t a = engine->registerOp(kDenormNoiseOp);
    const int32_t b = engine->registerOp(kDenormOp);
    ASSERT_EQ(a, 103);
    ASSERT_EQ(b, 104);
    const int32_t seed = buffer({0});
    const uint32_t start = 12345;
    // The generator's 32-bit state sits in the first four bytes of a buffer of doubles, so its
    // bits are copied in and out rather than converted to a double.
    std::memcpy(engine->bufferData(seed), &start, 4);
    const int32_t out = buffer({}, 64);
    EXPECT_TRUE(engine->runOp(a, 64, 0.0, out, seed));
    const std::vector<double> first = read(out, 64);
    uint32_t state = start;
    for (double v : first) {
        // Unsigned arithmetic wraps at 2^32. The first step gives 12345 * 30013 + 30011 =
        // 370540496, where bit 23 is clear, so the first sample is -1e-11.
        state = state * 30013u + 30011u;
        EXPECT_EQ(v, (state & 0x800000u) ? 1e-11 : -1e-11);
    }
    uint32_t stored;
    std::memcpy(&stored, engine->bufferData(seed), 4);
    EXPECT_EQ(stored, state);
    // The same generator state gives the same noise.
    std::memcpy(engine->bufferData(seed), &start, 4);
    EXPECT_TRUE(engine->runOp(a, 64, 0.0, out, seed));
    EXPECT_EQ(read(out, 64), first);
    // denorm adds it to the input.
    std::memcpy(engine->bufferData(seed), &start, 4);
    const int32_t in = buffer(std::vector<double>(64, 0.25));
    EXPECT_TRUE(engine->runOp(b, 64, 0.0, out, seed, in));
    const std::vector<double> added = read(out, 64);
    // Doubles just above 0.25 are about 5.6e-17 apart, so the sum cannot hold the noise exactly
    // and needs a tolerance.
    for (size_t i = 0; i < 64; ++i)
        EXPECT_NEAR(added[i] - 0.25, first[i], 1e-16) << i;
}

TEST_F(FilterKernels, TwoTimesResampling)
{
    const int32_t d = engine->registerOp(kDecim2Op);
    const int32_t ds = engine->registerOp(kDecim2sOp);
    const int32_t up = engine->registerOp(kInterp2Op);
    const int32_t in = buffer({1, 2, 3, 4});
    const int32_t out = buffer({}, 4);
    // When decimating, the frame count is the number of outputs, so 2 frames read four inputs.
    // When interpolating it is the number of inputs, so 2 frames write four outputs.
    EXPECT_TRUE(engine->runOp(d, 2, 0.0, out, in));
    EXPECT_EQ(read(out, 2), (std::vector<double>{1, 3}));
    EXPECT_TRUE(engine->runOp(ds, 2, 0.0, out, in));
    EXPECT_EQ(read(out, 2), (std::vector<double>{2, 4}));
    // Doubling the samples makes up for the inserted zeros: the mean of 2, 0, 4, 0 is 1.5, the
    // same as that of 1 and 2.
    EXPECT_TRUE(engine->runOp(up, 2, 0.0, out, in));
    EXPECT_EQ(read(out, 4), (std::vector<double>{2, 0, 4, 0}));
}

TEST_F(FilterKernels, LevelFollowerAndFadeKernels)
{
    CDCDAWTask task{};
    std::vector<double> s(9, 0.0);
    // Element 0 is the frequency in Hz and the task constant is the sample rate. Here w is about
    // 0.1309, m about 1.00856 and s[1] about 0.1225.
    s[0] = 1000.0;
    task.data[0] = s.data();
    task.constant = 48000.0;
    kernelLevelCoefficients(&task);
    const double pi = 3.14159265358979323846;
    const double w = 2 * pi * 1000.0 / 48000.0;
    const double m = 2 - std::cos(w);
    EXPECT_DOUBLE_EQ(s[1], 1 + std::sqrt(m * m - 1) - m);
    EXPECT_GT(s[1], s[3]);
    EXPECT_GT(s[3], s[6]);
    for (int i : {2, 4, 5, 7, 8})
        EXPECT_EQ(s[size_t(i)], 1.0);

    // A constant input settles to itself in both followers.
    for (auto kernel : {kernelLevelFollow3, kernelLevelCoupled}) {
        // Each follower gets its own copy, so the second starts from the same coefficients and
        // history as the first.
        std::vector<double> st = s;
        std::vector<double> in(20000, 0.5), out(20000);
        CDCDAWTask t{};
        t.frames = 20000;
        t.data[0] = out.data();
        t.data[1] = st.data();
        t.data[2] = in.data();
        kernel(&t);
        EXPECT_NEAR(out.back(), 0.5, 1e-6);
    }

    // The fade to a constant on the cross-fade oscillator: weight of the
    // constant rises 0 -> 1 as xfade's weight of argument 3 does.
    const int32_t osc = buffer({0, 0, 0});
    // The oscillator must be set up before the fade reads it through data[1]. The weight reaches
    // 0.5 at sample 2 and 1 at sample 4, so the middle output is 1 + 0.5 * (3 - 1) = 2, and the
    // fifth frame lands on the constant.
    run("xfadei", 4, 0.5, {osc});
    std::vector<double> in(5, 1.0), out(5);
    CDCDAWTask t{};
    t.frames = 5;
    t.constant = 3.0;
    t.data[0] = out.data();
    t.data[1] = engine->bufferData(osc);
    t.data[2] = in.data();
    kernelFadeToConstant(&t);
    EXPECT_NEAR(out[0], 1.0, 1e-12);
    EXPECT_NEAR(out[2], 2.0, 1e-12);
    EXPECT_NEAR(out[4], 3.0, 1e-12);
}
