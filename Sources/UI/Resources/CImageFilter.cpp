/*
 * Smooths lines of samples by multiplying spectra instead of summing taps. The kernel is built,
 * scaled and transformed once by init, which must run before filterLine. Each line then passes
 * through the shared work arrays in blocks of n samples.
 */
#include "UI/Resources/CImageFilter.h"

#include "Audio/FFT/Rdft.h"

#include <cmath>

namespace zem {

namespace {

constexpr double kPi = 3.14159265358979323846;

int32_t bitLength(int64_t v)
{
    // Gives the bits needed for v, at least 1, so 1 << result exceeds v: 4 gives 3, and 1 << 3 is
    // 8.
    int32_t n = 1;
    while (n < 62 && (v >> n) != 0)
        ++n;
    return n;
}

}  // namespace

void CImageFilterLP::buildKernel()
{
    const double c = std::ceil(2.0 / cutoff);
    kernelBits = bitLength(int64_t(c));
    kernelLength = 1 << kernelBits;
    const int32_t n = kernelLength;
    kernel.setCount(2 * n);
    kernel[0] = 0.0;
    double sum = 0.0;
    for (int32_t i = 1; i < n; ++i) {
        // With cutoff 0.5 and exponent 1, n is 8 and taps 3, 4 and 5 become 0.5, 1 and 0.5, then
        // 0.25, 0.5 and 0.25 after division by the sum.
        const double g = (i - n / 2) * cutoff;
        kernel[i] = std::fabs(g) >= 1.0 ? 0.0 : std::pow(0.5 * std::cos(kPi * g) + 0.5, exponent);
        sum += kernel[i];
    }
    for (int32_t i = 1; i < n; ++i)
        kernel[i] /= sum;
}

bool CImageFilter::init()
{
    buildKernel();
    transformBits = kernelBits + 1;
    transformLength = 1 << transformBits;
    scale = 2.0 / transformLength;
    const int32_t n = kernelLength, N = transformLength;
    workIndices.setCount(rdftIpCount(N));
    workIndices[0] = 0;
    cosineTable.setCount(rdftWCount(N));
    kernel.setCount(2 * n);
    // A forward and inverse transform together multiply by N / 2; scaling the taps once here
    // undoes that for each block.
    for (int32_t i = 0; i < n; ++i)
        kernel[i] *= scale;
    for (int32_t i = n; i < 2 * n; ++i)
        kernel[i] = 0.0;
    block.setCount(2 * n);
    history.setCount(n);
    rdft(N, 1, kernel.getData(), workIndices.getData(), cosineTable.getData());
    return true;
}

void CImageFilter::filterLine(const double* in, int32_t count, int32_t inStep, double* out, int32_t outStep)
{
    if (count <= 0 || transformLength == 0)
        return;
    const int32_t n = kernelLength, N = transformLength;
    double* b = block.getData();
    const double* k = kernel.getData();
    for (int32_t i = 0; i < n; ++i)
        history[i] = in[0];
    // Output m of the line is the convolution at input m + n / 2.
    int32_t produced = 0, skip = n / 2;
    for (int32_t start = 0; produced < count; start += n) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t j = start + i < count ? start + i : count - 1;
            b[i] = in[intptr_t(j) * inStep];
            // The previous block sits in the upper half, which the circular convolution treats as
            // the samples before b[0]. Outputs 0 to n - 1 are therefore free of wrap-around.
            b[n + i] = history[i];
            history[i] = b[i];
        }
        rdft(N, 1, b, workIndices.getData(), cosineTable.getData());
        // The first two entries are the purely real lowest and highest frequencies, so they are
        // multiplied singly; the rest are complex pairs.
        b[0] *= k[0];
        b[1] *= k[1];
        for (int32_t i = 2; i < N; i += 2) {
            const double re = b[i] * k[i] - b[i + 1] * k[i + 1];
            const double im = b[i] * k[i + 1] + b[i + 1] * k[i];
            b[i] = re;
            b[i + 1] = im;
        }
        rdft(N, -1, b, workIndices.getData(), cosineTable.getData());
        for (int32_t i = skip; i < n && produced < count; ++i)
            out[intptr_t(produced++) * outStep] = b[i];
        skip = 0;
    }
}

}  // namespace zem
