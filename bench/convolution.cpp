// Partitioned convolution at a base block of 128 samples (aligned mode)
// against direct convolution, in ns per output sample, for kernels of 64,
// 128, 1000, 10000 and 44100 taps; the output is checked against the direct
// result in the same run. Targets: faster than direct from 64 taps on, and
// at least 50x faster at 44100 taps.
//
// --smoke: short kernels and a few blocks, output checked; no timing.

#include "Audio/Kernels/CAudioConvPlan.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Core/CErrorList.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace zem;

namespace {

constexpr int kBlock = 128;

double seconds()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

std::vector<double> randomSignal(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(static_cast<size_t>(n));
    for (double& v : x)
        v = dist(rng);
    return x;
}

// Direct convolution, y[n] = sum h[k] x[n - 128 - k], the time before the
// start holding x[0] (as the partitioned one assumes): a dot product over
// contiguous memory per output sample.
std::vector<double> direct(const std::vector<double>& x, const std::vector<double>& h, int outputs)
{
    const int taps = int(h.size());
    const int lead = taps + kBlock;
    std::vector<double> padded(size_t(lead) + x.size(), x[0]);
    std::memcpy(padded.data() + lead, x.data(), x.size() * 8);
    std::vector<double> reversed(h.rbegin(), h.rend());
    std::vector<double> y(static_cast<size_t>(outputs));
    for (int n = 0; n < outputs; ++n) {
        // padded[lead + n - 128 - k] for k = taps-1 .. 0
        const double* p = padded.data() + lead + n - kBlock - (taps - 1);
        double sum = 0.0;
        for (int j = 0; j < taps; ++j)
            sum += reversed[size_t(j)] * p[j];
        y[size_t(n)] = sum;
    }
    return y;
}

struct Run {
    double nsPerSample;
    double worstError;  // relative to the kernel's L1 norm
    bool ok;
};

// The partitioned convolution over `samples` inputs, timed; compared with
// `reference` over its length.
Run partitioned(const std::vector<double>& h, const std::vector<double>& x, const std::vector<double>& reference)
{
    CDCDAWEngine* engine = CDCDAWEngine::create();
    const int32_t kernelId = engine->acquireBuffer(int32_t(h.size()) * 8);
    std::memcpy(engine->bufferData(kernelId), h.data(), h.size() * 8);
    CAudioConvKernelPiece piece{engine, kernelId, int32_t(h.size()), nullptr};
    // The plan goes before the engine it holds buffers of.
    CAudioConvPlan* plan = new CAudioConvPlan();
    Run result{0.0, 0.0, true};
    if (CErrorList* err = plan->init(engine, kBlock, true, CAudioConvKernel{int32_t(h.size()), &piece})) {
        err->log();
        delete err;
        result.ok = false;
    }
    const int32_t in = engine->acquireBuffer(kBlock * 8);
    const int32_t out = engine->acquireBuffer(kBlock * 8);
    std::vector<double> y(x.size());
    const double start = seconds();
    for (size_t at = 0; at + kBlock <= x.size(); at += kBlock) {
        std::memcpy(engine->bufferData(in), x.data() + at, kBlock * 8);
        plan->reset(in);
        plan->process(in, out, kBlock);
        std::memcpy(y.data() + at, engine->bufferData(out), kBlock * 8);
    }
    result.nsPerSample = (seconds() - start) * 1e9 / double(x.size());
    double norm = 0.0;
    for (double v : h)
        norm += std::fabs(v);
    for (size_t i = 0; i < reference.size(); ++i)
        result.worstError = std::fmax(result.worstError, std::fabs(y[i] - reference[i]) / norm);
    result.ok = result.ok && result.worstError < 1e-12 && engine->getStats().skippedTasks == 0;
    engine->releaseBuffer(in);
    engine->releaseBuffer(out);
    engine->releaseBuffer(kernelId);
    delete plan;
    CDCDAWEngine::destroy(engine);
    return result;
}

int smoke()
{
    int failures = 0;
    for (int taps : {5, 128, 1000, 3000}) {
        const std::vector<double> h = randomSignal(taps, unsigned(taps));
        const std::vector<double> x = randomSignal(kBlock * 40, 3u);
        const Run r = partitioned(h, x, direct(x, h, int(x.size())));
        if (!r.ok) {
            std::printf("%d taps: differs from direct convolution by %g\n", taps, r.worstError);
            ++failures;
        }
    }
    std::printf("convolution smoke: %s\n", failures ? "wrong results" : "results agree");
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0)
        return smoke();

    std::printf("convolution at B = 128, ns per output sample (direct: dot product per sample)\n");
    std::printf("%7s %14s %14s %9s %11s %s\n", "taps", "partitioned", "direct", "speed-up", "max error", "verdict");
    bool allPass = true;
    for (int taps : {64, 128, 1000, 10000, 44100}) {
        const std::vector<double> h = randomSignal(taps, unsigned(taps) + 1u);
        const std::vector<double> x = randomSignal(kBlock * 2000, 5u);
        // Direct convolution over enough outputs to time it, and as the check.
        const int outputs = taps > 5000 ? kBlock * 40 : kBlock * 400;
        const double start = seconds();
        const std::vector<double> reference = direct(x, h, outputs);
        const double directNs = (seconds() - start) * 1e9 / outputs;
        const Run r = partitioned(h, x, reference);
        const double speedUp = directNs / r.nsPerSample;
        const double need = taps >= 44100 ? 50.0 : 1.0;
        const bool pass = r.ok && speedUp > need;
        allPass = allPass && pass;
        std::printf("%7d %14.2f %14.2f %8.1fx %11.2e %s (target > %.0fx%s)\n", taps, r.nsPerSample, directNs, speedUp,
                    r.worstError, pass ? "PASS" : "FAIL", need, r.ok ? "" : ", output wrong");
    }
    std::printf("overall: %s\n", allPass ? "PASS" : "FAIL");
    return 0;
}
