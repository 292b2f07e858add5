// The engine's real FFT against FFTW's real-to-complex transform (double,
// FFTW_MEASURE), forward and inverse, n = 256 ... 32768, in ns per transform
// and as a ratio. Target: within 3x of FFTW at every size.
//
// --smoke: both transforms of n = 2 ... 4096 on the same data must agree
// (the packed layout against FFTW's half spectrum, whose sine sign is the
// opposite); no timing.

#include "Audio/FFT/Rdft.h"

#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<double> randomSignal(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(static_cast<size_t>(n));
    for (double& v : x)
        v = dist(rng);
    return x;
}

// One size: our forward and inverse against FFTW's on the same input.
// Returns the largest difference relative to sqrt(n).
double compareAt(int n)
{
    const std::vector<double> x = randomSignal(n, unsigned(n));
    std::vector<double> ours = x;
    std::vector<int> ip(size_t(zem::rdftIpCount(n)), 0);
    std::vector<double> w(size_t(zem::rdftWCount(n)));
    zem::rdft(n, 1, ours.data(), ip.data(), w.data());

    std::vector<double> in = x;
    fftw_complex* spectrum = fftw_alloc_complex(size_t(n / 2 + 1));
    fftw_plan forward = fftw_plan_dft_r2c_1d(n, in.data(), spectrum, FFTW_ESTIMATE);
    fftw_execute(forward);
    double worst = std::fabs(ours[0] - spectrum[0][0]);
    worst = std::fmax(worst, std::fabs(ours[1] - spectrum[n / 2][0]));
    for (int k = 1; k < n / 2; ++k) {
        worst = std::fmax(worst, std::fabs(ours[2 * k] - spectrum[k][0]));
        worst = std::fmax(worst, std::fabs(ours[2 * k + 1] + spectrum[k][1]));
    }

    // FFTW's inverse is unscaled at n, ours at n/2.
    std::vector<double> back(static_cast<size_t>(n));
    fftw_plan inverse = fftw_plan_dft_c2r_1d(n, spectrum, back.data(), FFTW_ESTIMATE);
    fftw_execute(inverse);
    zem::rdft(n, -1, ours.data(), ip.data(), w.data());
    for (int j = 0; j < n; ++j)
        worst = std::fmax(worst, std::fabs(2.0 * ours[size_t(j)] - back[size_t(j)]) / n);
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(spectrum);
    return worst / std::sqrt(double(n));
}

int smoke()
{
    int failures = 0;
    for (int n = 2; n <= 4096; n *= 2) {
        const double err = compareAt(n);
        if (!(err < 1e-12)) {
            std::printf("n = %d: ours and FFTW differ by %g\n", n, err);
            ++failures;
        }
    }
    std::printf("fft smoke: %s\n", failures ? "wrong results" : "results agree");
    return failures ? 1 : 0;
}

// Runs `step` in rounds until 0.2 s have passed; ns per call.
template <class F>
double timePerCall(F step)
{
    int calls = 0;
    const Clock::time_point start = Clock::now();
    Clock::duration elapsed{};
    int round = 1;
    do {
        for (int i = 0; i < round; ++i)
            step();
        calls += round;
        round *= 2;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(200));
    return std::chrono::duration<double, std::nano>(elapsed).count() / calls;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0)
        return smoke();

    std::printf("real FFT, ns per transform (FFTW: r2c/c2r, double, FFTW_MEASURE); target ours <= 3x FFTW\n");
    std::printf("%7s %12s %12s %7s %12s %12s %7s %s\n", "n", "ours fwd", "fftw fwd", "ratio", "ours inv",
                "fftw inv", "ratio", "verdict");
    bool allPass = true;
    for (int n = 256; n <= 32768; n *= 2) {
        const std::vector<double> x = randomSignal(n, 7u);
        std::vector<double> a = x;
        std::vector<int> ip(size_t(zem::rdftIpCount(n)), 0);
        std::vector<double> w(size_t(zem::rdftWCount(n)));
        zem::rdft(n, 1, a.data(), ip.data(), w.data());
        // Forward and inverse alternate on the same data, so values stay bounded;
        // each timing still runs one direction per call.
        const double oursForward = timePerCall([&] {
            a = x;
            zem::rdft(n, 1, a.data(), ip.data(), w.data());
        });
        std::vector<double> spectrum = a;
        const double oursInverse = timePerCall([&] {
            a = spectrum;
            zem::rdft(n, -1, a.data(), ip.data(), w.data());
        });
        // The copies are part of both sides' timing.
        double* in = fftw_alloc_real(size_t(n));
        double* out = fftw_alloc_real(size_t(n));
        fftw_complex* spec = fftw_alloc_complex(size_t(n / 2 + 1));
        fftw_complex* specIn = fftw_alloc_complex(size_t(n / 2 + 1));
        fftw_plan forward = fftw_plan_dft_r2c_1d(n, in, spec, FFTW_MEASURE);
        fftw_plan inverse = fftw_plan_dft_c2r_1d(n, specIn, out, FFTW_MEASURE);
        std::memcpy(in, x.data(), sizeof(double) * size_t(n));
        fftw_execute(forward);
        const double fftwForward = timePerCall([&] {
            std::memcpy(in, x.data(), sizeof(double) * size_t(n));
            fftw_execute(forward);
        });
        std::vector<double> specCopy(size_t(n + 2));
        std::memcpy(specCopy.data(), spec, sizeof(double) * size_t(n + 2));
        const double fftwInverse = timePerCall([&] {
            // c2r destroys its input: restore it each time.
            std::memcpy(specIn, specCopy.data(), sizeof(double) * size_t(n + 2));
            fftw_execute(inverse);
        });
        fftw_destroy_plan(forward);
        fftw_destroy_plan(inverse);
        fftw_free(in);
        fftw_free(out);
        fftw_free(spec);
        fftw_free(specIn);

        const double rf = oursForward / fftwForward;
        const double ri = oursInverse / fftwInverse;
        const bool pass = rf <= 3.0 && ri <= 3.0;
        allPass = allPass && pass;
        std::printf("%7d %12.1f %12.1f %7.2f %12.1f %12.1f %7.2f %s\n", n, oursForward, fftwForward, rf,
                    oursInverse, fftwInverse, ri, pass ? "PASS" : "FAIL");
    }
    std::printf("overall: %s\n", allPass ? "PASS" : "FAIL");
    return 0;
}
