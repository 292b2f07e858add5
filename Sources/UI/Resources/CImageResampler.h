#pragma once
// Reduces an 8-bit image plane by a factor of at least 1: low-pass filters
// rows and columns (CImageFilterLP, rebuilt when the factor changes),
// samples them with a windowed-sinc interpolator at the reduced positions
// and quantises to bytes with Floyd-Steinberg error diffusion. The tool that
// turns supersampled drawings into brush masks and image variants.
//
// The interpolator: 16 taps (half-width 8 source samples) of
// sin(pi x) / (pi x) x cos^2(pi x / 16), tabulated at 256 phases per sample
// with a difference to the next phase for linear interpolation between them.
//
// Authoring path only; one thread.

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemPool.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CImageFilterLP;

class CImageResampler {
public:
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    CImageResampler();
    CImageResampler(const CImageResampler&) = delete;
    CImageResampler& operator=(const CImageResampler&) = delete;
    ~CImageResampler();

    // Fills the interpolation table from the taps, half-width, phases and
    // phase scale.
    void buildTable();
    // Reduces the sourceWidth x sourceHeight plane by `factor` into `out`
    // (destWidth x destHeight bytes), the first destination pixel centred on
    // source position factor / 2 - 0.5 plus the offset. A source without
    // pixels, a factor below 1 (only reduction is supported), a factor that
    // is not a positive number or exceeds 4096, planes beyond 2^26 pixels
    // or no registered transform give an all-zero output.
    void resample(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth,
                  int32_t destHeight, double factor, CByteBuffer& out, double offsetX, double offsetY);

    const CImageFilterLP* getFilter() const { return filter; }
    // The windowed sinc at x.
    double window(double x) const;
    // The line interpolated at position p (samples spaced `step` apart).
    double interpolate(const double* line, int32_t count, int32_t step, double p) const;

    // Fields, in this order.
    CImageFilterLP* filter = nullptr;  // owned
    double filterFactor = 0.0;         // no caller passes 0: the first call builds a filter
    CArray<double, 4> table;
    int32_t tapBits = 4;
    int32_t rowBits = 5;
    int32_t taps = 16;
    int32_t halfWidth = 8;
    int32_t tapOffset = 7;
    int32_t phases = 256;
    double phaseScale = 256.0;
};

}  // namespace zem
