/*
 * Shrinks a byte plane in stages that pass doubles along, so rounding to bytes happens once, at
 * the end. The constructor tabulates the interpolation kernel; resample then low-pass filters the
 * rows, filters each column and samples it at the reduced rows, and last samples each reduced row
 * across while diffusing the rounding error. The low-pass filter is kept between calls and
 * replaced when the factor changes, so resample alters the object as well as its output.
 */
#include "UI/Resources/CImageResampler.h"

#include "Core/CMath.h"
#include "UI/Resources/CImageFilter.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace zem {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Planes beyond this are refused (the output stays zero).
constexpr int64_t kMaxPixels = int64_t(1) << 26;
// Reductions beyond this (and enlargements below its inverse) are refused:
// the kernel would outgrow any plane.
constexpr double kMaxFactor = 4096.0;

}  // namespace

CImageResampler::CImageResampler()
{
    buildTable();
}

CImageResampler::~CImageResampler()
{
    // Deleted here, where CImageFilterLP is a complete type; the header only declares it.
    delete filter;
}

double CImageResampler::window(double x) const
{
    // Avoids 0 / 0 at the centre, where the sinc's limit is 1.
    if (std::fabs(x) < 1e-15)
        return 1.0;
    const double c = std::cos(kPi * x / (2.0 * halfWidth));
    return std::sin(kPi * x) / (kPi * x) * c * c;
}

void CImageResampler::buildTable()
{
    const int32_t t = taps, P = phases;
    // Each row holds t pairs of a weight and its difference to the next phase, so a row is 2 x t
    // doubles and must equal 1 << rowBits (32 for 16 taps). The extra row supplies the differences
    // of row P - 1, and serves a fraction that rounds up to 1.
    table.setCount(2 * t * (P + 1));
    double* row = table.getData();
    for (int32_t j = 0; j < t; ++j) {
        row[2 * j] = window(j - halfWidth);
        row[2 * j + 1] = 0.0;
    }
    for (int32_t k = 1; k <= P; ++k) {
        double* previous = table.getData() + intptr_t(k - 1) * (intptr_t(1) << rowBits);
        double* current = table.getData() + intptr_t(k) * (intptr_t(1) << rowBits);
        for (int32_t j = 0; j < t; ++j) {
            current[2 * j] = window(j + k / phaseScale - halfWidth);
            current[2 * j + 1] = 0.0;
            previous[2 * j + 1] = current[2 * j] - previous[2 * j];
        }
    }
}

double CImageResampler::interpolate(const double* line, int32_t count, int32_t step, double p) const
{
    const double d = std::floor(p);
    const double q = (p - d) * phaseScale;
    const int32_t k = int32_t(std::floor(q));
    const double r = q - k;
    const double* row = table.getData() + intptr_t(k) * (intptr_t(1) << rowBits);
    // For p = 10.25 the phase row is 64 and the samples are 3 to 18. Sample 3 takes tap 15, the
    // window at 15 + 0.25 - 8 = 7.25, which is its distance from p. Positions past either end
    // repeat the edge sample.
    const int64_t first = int64_t(d) - tapOffset;
    double sum = 0.0;
    for (int32_t i = 0; i < taps; ++i) {
        int64_t s = first + i;
        s = s < 0 ? 0 : (s >= count ? count - 1 : s);
        const int32_t j = taps - 1 - i;  // taps in reverse order
        sum += line[intptr_t(s) * step] * (row[2 * j] + r * row[2 * j + 1]);
    }
    return sum;
}

void CImageResampler::resample(const uint8_t* source, int32_t W, int32_t H, int32_t w, int32_t h, double f,
                               CByteBuffer& out, double ox, double oy)
{
    if (w < 0 || h < 0 || int64_t(w) * h > kMaxPixels)
        w = h = 0;
    // Sized and zeroed before the other checks, so a refused call still hands back defined bytes.
    out.allocate(w * h);
    if (w * h > 0)
        memset(out.getData(), 0, size_t(w) * size_t(h));
    if (W <= 0 || H <= 0 || w == 0 || h == 0 || !source || int64_t(W) * H > kMaxPixels ||
        !(f > 0.0) || !(f <= kMaxFactor))
        return;
    if (!(f == filterFactor) && f >= 1.0 / kMaxFactor) {
        CImageFilterLP* made = new CImageFilterLP(f < 1.0 ? f : 1.0 / f, 1.5);
        delete filter;
        filter = made;
        filter->init();
        filterFactor = f;
    }
    // Only reduction is supported; the output stays zero.
    if (!(f >= 1.0) || !filter)
        return;
    if (!filter->getTransformLength() || filter->getKernel().getCount() == 0)
        return;
    // Centre of the first block of f source samples: for f = 4 it is 1.5, midway between samples 0
    // and 3.
    const double u = f / 2.0 - 0.5;
    // Rows, then columns, of the source as doubles.
    std::vector<double> plane(size_t(W) * size_t(H)), line(size_t(std::max(W, H)));
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x)
            line[size_t(x)] = source[size_t(y) * size_t(W) + size_t(x)];
        filter->filterLine(line.data(), W, 1, plane.data() + size_t(y) * size_t(W), 1);
    }
    std::vector<double> columns(size_t(h) * size_t(W));
    for (int32_t x = 0; x < W; ++x) {
        filter->filterLine(plane.data() + x, H, W, line.data(), 1);
        for (int32_t i = 0; i < h; ++i)
            columns[size_t(i) * size_t(W) + size_t(x)] = interpolate(line.data(), H, 1, u + oy + i * f);
    }
    // Floyd-Steinberg along each row; errors for the next row are carried.
    std::vector<double> carried(size_t(w) + 2, 0.0), next(size_t(w) + 2, 0.0);
    // Slot j + 1 of the error rows belongs to pixel j, which leaves room at both ends. A value of
    // 100.4 stores 100 and passes on 0.175 to the right, then 0.075, 0.125 and 0.025 below.
    uint8_t* o = out.getData();
    for (int32_t i = 0; i < h; ++i) {
        const double* src = columns.data() + size_t(i) * size_t(W);
        std::fill(next.begin(), next.end(), 0.0);
        for (int32_t j = 0; j < w; ++j) {
            const double v = interpolate(src, W, 1, u + ox + j * f) + carried[size_t(j) + 1];
            const double q = roundHalfAway(v);
            // The error is taken before clamping, so overshoot beyond 0 or 255 is cut off and not
            // pushed into the neighbours.
            const double e = v - q;
            carried[size_t(j) + 2] += e * 7.0 / 16.0;
            if (j > 0)
                next[size_t(j)] += e * 3.0 / 16.0;
            next[size_t(j) + 1] += e * 5.0 / 16.0;
            next[size_t(j) + 2] += e * 1.0 / 16.0;
            o[size_t(i) * size_t(w) + size_t(j)] = uint8_t(q < 0.0 ? 0.0 : (q > 255.0 ? 255.0 : q));
        }
        carried.swap(next);
    }
}

}  // namespace zem
