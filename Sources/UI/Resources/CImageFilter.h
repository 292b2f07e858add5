#pragma once
// Low-pass filtering of image lines by FFT convolution (overlap-save): a
// kernel of n taps, transforms of 2n points, the kernel's spectrum computed
// once by init. CImageFilterLP supplies a raised-cosine kernel.
//
// The transform is the engine's real FFT (Audio/FFT). Authoring path only (brush masks and image variants); one thread.

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMemPool.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CImageFilter : public CCheckedObject {
public:
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Fills kernel bits, length and taps (taps 0 to n - 1 of `kernel`).
    virtual void buildKernel() = 0;
    // Builds the kernel, sizes the work areas and transforms the kernel.
    bool init();
    // Filters `count` samples spaced `inStep` apart into `out` (spaced
    // `outStep` apart);
    // the kernel's centre lies at tap n / 2 and the ends are padded with the
    // edge samples, so a constant line stays constant.
    void filterLine(const double* in, int32_t count, int32_t inStep, double* out, int32_t outStep);

    int32_t getKernelLength() const { return kernelLength; }
    int32_t getTransformLength() const { return transformLength; }
    const CArray<double, 4>& getKernel() const { return kernel; }

protected:
    // Fields, in this order.
    int32_t kernelBits = 0;
    int32_t kernelLength = 0;
    int32_t transformBits = 0;
    int32_t transformLength = 0;
    double scale = 0.0;
    CArray<int32_t, 8> workIndices;
    CArray<double, 4> cosineTable;
    CArray<double, 4> kernel;
    CArray<double, 4> history;
    CArray<double, 4> block;
};

class CImageFilterLP : public CImageFilter {
public:
    CImageFilterLP(double cutoff, double exponent) : cutoff(cutoff), exponent(exponent) {}
    // Raised cosine of half-width 1 / cutoff taps, to the power exponent,
    // normalised to a sum of 1; n is the smallest power of two above
    // ceil(2 / cutoff).
    void buildKernel() override;

    double cutoff;
    double exponent;
};

}  // namespace zem
