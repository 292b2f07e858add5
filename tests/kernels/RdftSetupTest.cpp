/*
 * Checks the real FFT setups that the engine hands out per size: their tables and ops, a forward
 * and inverse round trip, and the products of packed spectra. A setup is requested by its exponent
 * k for n = 2^k, and its ops then run in place or on buffers through the same engine as the other
 * kernels.
 */
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Kernels/CDCDAWRdftSetup.h"

#include "EngineFixture.h"

#include <cmath>
#include <vector>

using namespace zem;
using namespace zemtest;

using RdftSetup = EngineFixture;

TEST_F(RdftSetup, TablesAndKernels)
{
    // Valid exponents run from 1 to 15; the values just outside give null rather than a setup.
    EXPECT_EQ(engine->getRdftSetup(0), nullptr);
    EXPECT_EQ(engine->getRdftSetup(16), nullptr);
    for (int k : {1, 15}) {
        CDCDAWRdftSetup* edge = engine->getRdftSetup(k);
        ASSERT_NE(edge, nullptr) << k;
        EXPECT_EQ(edge->n, 1 << k);
        // The w table holds n / 2 doubles: 8 bytes for k = 1 and 131072 for k = 15.
        EXPECT_EQ(engine->capacity(edge->wTable), (1 << k) / 2 * 8);
    }
    CDCDAWRdftSetup* s = engine->getRdftSetup(10);
    ASSERT_NE(s, nullptr);
    // Asking again for the same size returns the same object, so its tables are not allocated
    // twice.
    EXPECT_EQ(engine->getRdftSetup(10), s);
    EXPECT_EQ(s->n, 1024);
    EXPECT_EQ(s->scale, 2.0 / 1024);
    EXPECT_EQ(engine->capacity(s->ipTable), 25 * 4);
    EXPECT_EQ(engine->capacity(s->wTable), 512 * 8);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(engine->bufferData(s->ipTable)), 0);
    EXPECT_EQ(s->opForward, 103);
    EXPECT_EQ(s->opSquare, 107);
    EXPECT_EQ(engine->getOpCount(), 108);
    // Three sizes have been requested so far, 1, 15 and 10, with two tables each.
    EXPECT_EQ(engine->getStats().slotsInUse, 6);
    EXPECT_EQ(std::string(engine->getOp(s->opForward).identifier), "zentrel.dcdaw.rdftf");
    // Another size registers nothing new.
    CDCDAWRdftSetup other(engine, 4);
    EXPECT_EQ(other.opForward, 103);
    EXPECT_EQ(other.opMultiplyAdd, 106);
    EXPECT_EQ(engine->getOpCount(), 108);
}

TEST_F(RdftSetup, RoundTripThroughTheEngine)
{
    CDCDAWRdftSetup* s = engine->getRdftSetup(6);
    std::vector<double> x(64);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.1 * double(i * i));
    const int32_t a = buffer(x);
    EXPECT_TRUE(s->forward(a));
    EXPECT_TRUE(s->inverse(a));
    // Forward and inverse together multiply by n / 2, here 32, and neither scales the result. The
    // factor 2 / 64 undoes that.
    run("mulci", 64, s->scale, {a});
    const std::vector<double> back = read(a, 64);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(back[i], x[i], 1e-14) << i;
}

TEST_F(RdftSetup, SpectralProducts)
{
    CDCDAWRdftSetup* s = engine->getRdftSetup(4);
    const std::vector<double> p = {1, 2, 3, 4, 5, 6, 7, 8, -1, -2, -3, -4, -5, -6, -7, -8};
    const std::vector<double> q = {0.5, -1, 2, 0.25, 1, 1, -2, 3, 4, -1, 0, 2, 1, -3, 2, 1};
    const int32_t a = buffer(p);
    const int32_t b = buffer(q);
    const int32_t out = buffer({}, 16);
    EXPECT_TRUE(engine->runOp(s->opMultiply, 16, 0.0, out, a, b));
    const std::vector<double> m = read(out, 16);
    // The first two values are separate real numbers and are multiplied on their own. The rest are
    // pairs of real and imaginary parts, so m[2] = 3 * 2 - 4 * 0.25 = 5 and m[3] = 3 * 0.25 + 4 *
    // 2 = 8.75.
    EXPECT_EQ(m[0], p[0] * q[0]);
    EXPECT_EQ(m[1], p[1] * q[1]);
    for (int i = 2; i < 16; i += 2) {
        EXPECT_EQ(m[size_t(i)], p[size_t(i)] * q[size_t(i)] - p[size_t(i + 1)] * q[size_t(i + 1)]);
        EXPECT_EQ(m[size_t(i + 1)], p[size_t(i)] * q[size_t(i + 1)] + p[size_t(i + 1)] * q[size_t(i)]);
    }
    // Accumulating adds the same product again.
    EXPECT_TRUE(engine->runOp(s->opMultiplyAdd, 16, 0.0, out, a, b));
    const std::vector<double> twice = read(out, 16);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(twice[i], 2 * m[i]);
    // The square equals the product with itself.
    EXPECT_TRUE(engine->runOp(s->opMultiply, 16, 0.0, out, a, a));
    EXPECT_TRUE(engine->runOp(s->opSquare, 16, 0.0, a));
    EXPECT_EQ(read(a, 16), read(out, 16));
    // With fewer than three values only the first two are squared.
    const int32_t small = buffer({3, 4, 5, 6});
    // The third and fourth values stay 5 and 6; squared as a pair they would become -11 and 60.
    EXPECT_TRUE(engine->runOp(s->opSquare, 2, 0.0, small));
    EXPECT_EQ(read(small, 4), (std::vector<double>{9, 16, 5, 6}));
}
