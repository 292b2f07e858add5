#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Kernels/CoreKernels.h"

#include "EngineFixture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Equal as doubles, NaN equal to NaN.
bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

struct Case {
    const char* kernel;
    double constant;
    std::vector<std::vector<double>> args;  // a0 first (its initial content)
    std::vector<double> expected;           // a0 afterwards
    int frames = -1;                        // -1: expected's length
};

}  // namespace

using CoreKernels = EngineFixture;

TEST_F(CoreKernels, ArithmeticTable)
{
    const std::vector<Case> cases = {
        {"copy", 0, {{0, 0, 0}, {1, -2, 3}}, {1, -2, 3}},
        {"addc", 0.5, {{0, 0}, {1, 2}}, {1.5, 2.5}},
        // addcid and filld read only the first sample of argument 1.
        {"addcid", 0, {{1, 2, 3}, {10, 20, 30}}, {11, 12, 13}},
        {"add2", 0, {{0, 0}, {1, 2}, {10, 20}}, {11, 22}},
        {"add2i", 0, {{1, 2}, {10, 20}}, {11, 22}},
        {"add3", 0, {{0, 0}, {1, 2}, {10, 20}, {100, 200}}, {111, 222}},
        {"add4", 0, {{0, 0}, {1, 2}, {10, 20}, {100, 200}, {1000, 2000}}, {1111, 2222}},
        {"sub2", 0, {{0, 0}, {5, 1}, {2, 4}}, {3, -3}},
        // min/max: a tie or a NaN gives the second operand.
        {"max2", 0, {{0, 0, 0, 0}, {1, 3, kNaN, 1}, {2, 1, 1, kNaN}}, {2, 3, 1, kNaN}},
        {"max2i", 0, {{1, 3, kNaN, 1}, {2, 1, 1, kNaN}}, {2, 3, 1, kNaN}},
        {"max3", 0, {{0, 0}, {1, 5}, {2, 1}, {0, 3}}, {2, 5}},
        {"max4", 0, {{0, 0}, {1, 5}, {2, 1}, {0, 3}, {7, -1}}, {7, 5}},
        {"min2", 0, {{0, 0, 0, 0}, {1, 3, kNaN, 1}, {2, 1, 1, kNaN}}, {1, 1, 1, kNaN}},
        {"min3", 0, {{0, 0}, {1, 5}, {2, 1}, {0, 3}}, {0, 1}},
        {"min4", 0, {{0, 0}, {1, 5}, {2, 1}, {0, 3}, {7, -1}}, {0, -1}},
        {"mix", 0.25, {{0, 0}, {4, 8}, {0, 4}}, {1, 5}},
        // mix2 takes its two gains from the first two samples of argument 3.
        {"mix2", 0, {{0, 0, 0}, {1, 2, 3}, {10, 20, 30}, {2, 0.5, 99}}, {7, 14, 21}},
        {"mixb", 0, {{0, 0}, {4, 8}, {0, 4}, {0.25, 0.5}}, {1, 6}},
        {"mixbc", 2, {{0, 0}, {4, 8}, {0, 4}, {0.25, 0.5}}, {2, 12}},
        {"add2mul", 3, {{0, 0}, {1, 2}, {1, 1}}, {6, 9}},
        {"add3mul", 2, {{0, 0}, {1, 2}, {1, 1}, {1, 0}}, {6, 6}},
        {"mulc", -2, {{0, 0}, {1, 2.5}}, {-2, -5}},
        {"mulci", 0.5, {{4, -8}}, {2, -4}},
        {"mul2", 0, {{0, 0}, {2, 3}, {4, 5}}, {8, 15}},
        {"mul2i", 0, {{2, 3}, {4, 5}}, {8, 15}},
        {"mul2addi", 0, {{1, 1}, {2, 3}, {4, 5}}, {9, 16}},
        // Division by zero does not stop the block.
        {"div2", 0, {{0, 0, 0, 0}, {1, -1, 0, 6}, {0, 0, 0, 3}}, {kInf, -kInf, kNaN, 2}},
        {"abs", 0, {{0, 0, 0}, {-1.5, 2, -0.0}}, {1.5, 2, 0}},
        {"sqrt", 0, {{0, 0, 0}, {4, 2.25, -1}}, {2, 1.5, kNaN}},
        {"fill0", 0, {{1, 2, 3}}, {0, 0, 0}},
        {"fillc", 7, {{1, 2, 3}}, {7, 7, 7}},
        {"filld", 0, {{1, 2, 3}, {5, 6, 7}}, {5, 5, 5}},
        // n <= 0 does nothing.
        {"copy", 0, {{9, 9}, {1, 2}}, {9, 9}, 0},
        {"fillc", 1, {{9, 9}}, {9, 9}, -3},
        // The destination may be a source.
        {"add2", 0, {{1, 2}, {}, {10, 20}}, {11, 22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kernel);
        std::vector<int32_t> ids;
        for (size_t i = 0; i < c.args.size(); ++i)
            ids.push_back(c.args[i].empty() ? ids[0] : buffer(c.args[i], 4));
        const int frames = c.frames == -1 ? int(c.expected.size()) : c.frames;
        run(c.kernel, frames, c.constant, ids);
        const std::vector<double> got = read(ids[0], int(c.expected.size()));
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(same(got[i], c.expected[i])) << "sample " << i << ": " << got[i] << " vs " << c.expected[i];
        for (size_t i = 0; i < c.args.size(); ++i)
            if (!c.args[i].empty())
                engine->releaseBuffer(ids[i]);
    }
    EXPECT_EQ(engine->getStats().slotsInUse, 0);
}

// xfadei with c = 0.5 over 4 samples: the weight of argument 3 follows
// 0.5 - 0.5 cos(pi i / 4), then reaches 1 at the next sample.
TEST_F(CoreKernels, CrossFadeWeights)
{
    const double pi = 3.14159265358979323846;
    for (double c : {0.5, 0.0}) {
        SCOPED_TRACE(c);
        const int32_t state = buffer({0, 0, 0});
        run("xfadei", 4, c, {state});
        const int32_t out = buffer({}, 8);
        const int32_t from = buffer({0, 0, 0, 0, 0, 0, 0, 0});
        const int32_t to = buffer({1, 1, 1, 1, 1, 1, 1, 1});
        run("xfade", 4, 0, {out, state, from, to});
        run("xfade", 1, 0, {CDCDAWEngine::offsetId(out, 4), state, from, to});
        const std::vector<double> w = read(out, 5);
        for (int i = 0; i < 5; ++i) {
            const double rising = 0.5 - 0.5 * std::cos(pi * i / 4);
            EXPECT_NEAR(w[size_t(i)], c == 0.5 ? rising : 1.0 - rising, 1e-12) << i;
        }
        EXPECT_NEAR(w[1], c == 0.5 ? 0.1464466094 : 0.8535533906, 1e-9);
    }
}

// The weights of the two signals always sum to 1, also past the fade.
TEST_F(CoreKernels, CrossFadeWeightsSumToOne)
{
    const int32_t state = buffer({0, 0, 0});
    run("xfadei", 100, 0.5, {state});
    const int32_t out = buffer({}, 300);
    std::vector<double> ones(300, 3.0);
    const int32_t a = buffer(ones);
    const int32_t b = buffer(ones);
    run("xfade", 300, 0, {out, state, a, b});
    for (double v : read(out, 300))
        EXPECT_NEAR(v, 3.0, 1e-12);
}

TEST_F(CoreKernels, FirFamily)
{
    // 8 taps on a masked ring of 8 (duplicate offset 8): an impulse gives the
    // coefficients in order.
    std::vector<double> coeff = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<int32_t> ringValues = {8, 7, 0};
    const int32_t ring = buffer({0});
    std::memcpy(engine->bufferData(ring), ringValues.data(), 12);
    const int32_t history = buffer(std::vector<double>(16, 0.0));
    const int32_t co = buffer(coeff);
    const int32_t in = buffer({1, 0, 0, 0, 0, 0, 0, 0, 0});
    const int32_t out = buffer({}, 9);
    CDCDAWTask task{};
    CDCDAWOp fake{};
    fake.argc = 5;
    task.op = &fake;
    task.frames = 9;
    const int32_t ids[5] = {out, ring, history, co, in};
    for (int i = 0; i < 5; ++i)
        task.data[i] = engine->bufferData(ids[i]);
    kernelFir8(&task);
    EXPECT_EQ(read(out, 9), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 0}));
    // 4 taps on a ring of 4 (duplicate offset 4), continuing the same input.
    ringValues = {4, 3, 0};
    std::memcpy(engine->bufferData(ring), ringValues.data(), 12);
    std::memset(engine->bufferData(history), 0, 16 * 8);
    task.frames = 6;
    kernelFir4(&task);
    EXPECT_EQ(read(out, 6), (std::vector<double>{1, 2, 3, 4, 0, 0}));

    // 2 taps: y = c0 x + c1 x[-1], the state carried across calls.
    const int32_t st = buffer({0, 0});
    const int32_t c2 = buffer({0.5, 0.25});
    const int32_t in2 = buffer({4, 8});
    task.frames = 2;
    task.data[0] = engine->bufferData(out);
    task.data[2] = engine->bufferData(st);
    task.data[3] = engine->bufferData(c2);
    task.data[4] = engine->bufferData(in2);
    kernelFir2(&task);
    EXPECT_EQ(read(out, 2), (std::vector<double>{2, 5}));
    kernelFir2(&task);
    EXPECT_EQ(read(out, 2), (std::vector<double>{4, 5}));

    // Gain by the first value of a3.
    kernelGainByValue(&task);
    EXPECT_EQ(read(out, 2), (std::vector<double>{2, 4}));
}

// The long FIR on a stepped ring with step L - 1: 16 taps, impulse response.
TEST_F(CoreKernels, LongFir)
{
    std::vector<double> coeff(16);
    for (int i = 0; i < 16; ++i)
        coeff[size_t(i)] = i + 1;
    std::vector<int32_t> ringValues = {16, 15, 0};
    const int32_t ring = buffer({0, 0});
    std::memcpy(engine->bufferData(ring), ringValues.data(), 12);
    const int32_t history = buffer(std::vector<double>(32, 0.0));
    const int32_t co = buffer(coeff);
    std::vector<double> impulse(18, 0.0);
    impulse[0] = 1;
    const int32_t in = buffer(impulse);
    const int32_t out = buffer({}, 18);
    CDCDAWTask task{};
    task.frames = 18;
    const int32_t ids[5] = {out, ring, history, co, in};
    for (int i = 0; i < 5; ++i)
        task.data[i] = engine->bufferData(ids[i]);
    kernelFirLong(&task);
    const std::vector<double> got = read(out, 18);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(got[size_t(i)], i < 16 ? i + 1.0 : 0.0) << i;
}
