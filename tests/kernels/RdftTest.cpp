/*
 * Checks the real FFT routine against results worked out independently: a hand-written impulse
 * response, a slow sum by the definition, pure tones, a round trip and a direct convolution. Each
 * transform works in place on the caller's array and uses two work tables, which the caller owns
 * and passes to every call. The first call on zeroed tables builds them, and later calls of the
 * same or a smaller size reuse them. The packed layout has bin 0 in a[0], bin n/2 in a[1], and the
 * cosine and sine sums of bin k in a[2k] and a[2k + 1].
 */
#include "Audio/FFT/Rdft.h"

#include "RandomSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

const double kPi = 3.14159265358979323846;

// Tables sized for n, not yet built.
struct Tables {
    // The zeros matter: they mark the tables as unbuilt, so the first rdft call fills them. After
    // it ip[0] holds n / 4.
    explicit Tables(int n) : ip(size_t(rdftIpCount(n)), 0), w(size_t(rdftWCount(n)), 0.0) {}
    std::vector<int> ip;
    std::vector<double> w;
};

// The packed spectrum by the definition, in long double.
std::vector<double> referenceSpectrum(const std::vector<double>& x)
{
    const int n = int(x.size());
    std::vector<double> out(x.size());
    for (int k = 0; k <= n / 2; ++k) {
        long double re = 0;
        long double im = 0;
        for (int j = 0; j < n; ++j) {
            // j * k is reduced modulo n before the division, so the angle stays below one turn and
            // loses no precision for large products. With n = 8, j = 7, k = 3 the product 21
            // becomes 5, five eighths of a turn.
            const long double t = 2.0L * 3.14159265358979323846264338327950288L * ((long long)j * k % n) / n;
            re += x[size_t(j)] * std::cos(t);
            im += x[size_t(j)] * std::sin(t);
        }
        // The sine sums of bins 0 and n/2 are zero for real input, so they are dropped and the two
        // cosine sums share the first pair of slots.
        if (k == 0)
            out[0] = double(re);
        else if (k == n / 2)
            out[1] = double(re);
        else {
            out[size_t(2 * k)] = double(re);
            out[size_t(2 * k + 1)] = double(im);
        }
    }
    return out;
}

}  // namespace

TEST(Rdft, ImpulseGivesAFlatSpectrum)
{
    Tables t(8);
    double a[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    rdft(8, 1, a, t.ip.data(), t.w.data());
    // Each cosine sum is 1 and each sine sum 0. Index 1 is 1 as well because it holds bin 4, not a
    // sine.
    const double expected[8] = {1, 1, 1, 0, 1, 0, 1, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_DOUBLE_EQ(a[i], expected[i]) << i;
}

TEST(Rdft, TableSizes)
{
    // The ip counts fit 2 + sqrt(n / 2) rounded up: 1024 gives 2 + 22.6, so 25, and 32768 gives 2
    // + 128.
    EXPECT_EQ(rdftIpCount(1024), 25);
    EXPECT_EQ(rdftWCount(1024), 512);
    EXPECT_EQ(rdftIpCount(2), 3);
    EXPECT_EQ(rdftIpCount(32768), 130);
}

// Cosine and sine at one bin: the cosine lands in a[2k], the sine in
// a[2k + 1] with a positive sign; the alternating signal lands in a[1].
TEST(Rdft, PureTonesLandInTheirBins)
{
    const int n = 64;
    // Bins 0 and n/2 are left out, as they have no cosine and sine pair of their own.
    for (int k = 1; k < n / 2; k += 5) {
        SCOPED_TRACE(k);
        std::vector<double> c(n), s(n);
        for (int j = 0; j < n; ++j) {
            c[size_t(j)] = std::cos(2 * kPi * j * k / n);
            s[size_t(j)] = std::sin(2 * kPi * j * k / n);
        }
        Tables t(n);
        rdft(n, 1, c.data(), t.ip.data(), t.w.data());
        rdft(n, 1, s.data(), t.ip.data(), t.w.data());
        for (int i = 0; i < n; ++i) {
            // A tone in step with its bin sums cos² over n samples, which is n / 2, here 32.
            EXPECT_NEAR(c[size_t(i)], i == 2 * k ? n / 2.0 : 0.0, 1e-12) << i;
            EXPECT_NEAR(s[size_t(i)], i == 2 * k + 1 ? n / 2.0 : 0.0, 1e-12) << i;
        }
    }
    std::vector<double> alt(n);
    for (int j = 0; j < n; ++j)
        alt[size_t(j)] = j % 2 ? -1.0 : 1.0;
    Tables t(n);
    rdft(n, 1, alt.data(), t.ip.data(), t.w.data());
    // All 64 products have the same sign in bin n/2, so the sum is n, twice the peak of a tone.
    EXPECT_NEAR(alt[1], n, 1e-12);
    EXPECT_NEAR(alt[0], 0.0, 1e-12);
}

TEST(Rdft, ForwardMatchesTheDefinition)
{
    for (int n = 2; n <= 1024; n *= 2) {
        SCOPED_TRACE(n);
        const std::vector<double> x = randomSignal(n, unsigned(n));
        std::vector<double> a = x;
        Tables t(n);
        rdft(n, 1, a.data(), t.ip.data(), t.w.data());
        const std::vector<double> ref = referenceSpectrum(x);
        // Rounding error grows with the size, so the tolerance does too: about 1e-10 at n = 1024.
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(a[size_t(i)], ref[size_t(i)], 1e-13 * n) << i;
    }
}

TEST(Rdft, RoundTripsEverySize)
{
    for (int n = 2; n <= 32768; n *= 2) {
        SCOPED_TRACE(n);
        const std::vector<double> x = randomSignal(n, 99u + unsigned(n));
        std::vector<double> a = x;
        Tables t(n);
        rdft(n, 1, a.data(), t.ip.data(), t.w.data());
        // Forward then inverse returns the signal times n / 2, hence the factor 2 / n in the
        // comparison.
        rdft(n, -1, a.data(), t.ip.data(), t.w.data());
        double worst = 0;
        for (int j = 0; j < n; ++j)
            worst = std::fmax(worst, std::fabs(a[size_t(j)] * 2.0 / n - x[size_t(j)]));
        EXPECT_LT(worst, 1e-12);
    }
}

// Tables built for a large size serve smaller ones unchanged; a larger size
// rebuilds them.
TEST(Rdft, TablesServeSmallerSizesAndGrow)
{
    Tables big(4096);
    std::vector<double> warm = randomSignal(4096, 1u);
    rdft(4096, 1, warm.data(), big.ip.data(), big.w.data());
    // A quarter of 4096. This entry records the size the tables were built for.
    EXPECT_EQ(big.ip[0], 1024);
    EXPECT_EQ(big.ip[1], 1024);
    const std::vector<int> ipBefore = big.ip;
    const std::vector<double> wBefore = big.w;

    for (int n : {4, 8, 256, 1024}) {
        SCOPED_TRACE(n);
        const std::vector<double> x = randomSignal(n, unsigned(n) * 3u);
        std::vector<double> shared = x;
        std::vector<double> fresh = x;
        Tables own(n);
        rdft(n, 1, shared.data(), big.ip.data(), big.w.data());
        rdft(n, 1, fresh.data(), own.ip.data(), own.w.data());
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(shared[size_t(i)], fresh[size_t(i)], 1e-12) << i;
        EXPECT_EQ(big.ip[0], ipBefore[0]);
        EXPECT_EQ(big.ip[1], ipBefore[1]);
    }
    EXPECT_EQ(big.w, wBefore);

    // Room for 4096 is reserved although the first transform has size 16. The later rebuild writes
    // into the same arrays, so they must be sized for the largest transform from the start.
    Tables grow(4096);
    std::vector<double> small = randomSignal(16, 5u);
    rdft(16, 1, small.data(), grow.ip.data(), grow.w.data());
    EXPECT_EQ(grow.ip[0], 4);
    std::vector<double> x = randomSignal(4096, 6u);
    std::vector<double> a = x;
    rdft(4096, 1, a.data(), grow.ip.data(), grow.w.data());
    EXPECT_EQ(grow.ip[0], 1024);
    rdft(4096, -1, a.data(), grow.ip.data(), grow.w.data());
    for (int j = 0; j < 4096; j += 97)
        EXPECT_NEAR(a[size_t(j)] * 2.0 / 4096, x[size_t(j)], 1e-12);
}

// The product of two packed spectra, inverted, is the circular convolution.
TEST(Rdft, SpectralProductIsCircularConvolution)
{
    const int n = 32;
    const std::vector<double> x = randomSignal(n, 11u);
    const std::vector<double> h = randomSignal(n, 12u);
    std::vector<double> fx = x, fh = h;
    Tables t(n);
    rdft(n, 1, fx.data(), t.ip.data(), t.w.data());
    rdft(n, 1, fh.data(), t.ip.data(), t.w.data());
    std::vector<double> p(n);
    // Slots 0 and 1 are two separate real bins and multiply on their own. Treated as one complex
    // number they would mix bin 0 with bin n/2.
    p[0] = fx[0] * fh[0];
    p[1] = fx[1] * fh[1];
    for (int i = 2; i < n; i += 2) {
        p[size_t(i)] = fx[size_t(i)] * fh[size_t(i)] - fx[size_t(i + 1)] * fh[size_t(i + 1)];
        p[size_t(i + 1)] = fx[size_t(i)] * fh[size_t(i + 1)] + fx[size_t(i + 1)] * fh[size_t(i)];
    }
    rdft(n, -1, p.data(), t.ip.data(), t.w.data());
    for (int k = 0; k < n; ++k) {
        // The index adds n before the modulo because % keeps the sign of a negative left side: k =
        // 0, j = 5 gives 27.
        double direct = 0;
        for (int j = 0; j < n; ++j)
            direct += x[size_t(j)] * h[size_t((k - j + n) % n)];
        EXPECT_NEAR(p[size_t(k)] * 2.0 / n, direct, 1e-12) << k;
    }
}
