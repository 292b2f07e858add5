#pragma once
// One size of the real FFT on an engine: its ip and w tables as engine
// buffers, its scale and the indices of the FFT kernels, registered by the
// first setup of an engine (later ones get the same indices back).
//
// Kernels (n = frames, data in the packed layout of Audio/FFT/Rdft.h):
//   rdftf    a0 data, a1 ip table, a2 w table: forward transform in place
//   rdfti    the same, inverse (unscaled: multiply by `scale`, e.g. mulci)
//   rdftm    a0 = a1 x a2, spectral product
//   rdftma   a0 += a1 x a2
//   rdftsqr  a0 = a0 x a0
//
// Threads: made and deleted on the graph thread; it allocates its record
// and its two buffers when made, nothing afterwards.

#include <cstdint>

namespace zem {

class CDCDAWEngine;
struct CDCDAWOpDesc;

class CDCDAWRdftSetup {
public:
    // Size 2^k (k = 1..15). A buffer the engine cannot give leaves its id at
    // -1, and the transform tasks are then skipped.
    CDCDAWRdftSetup(CDCDAWEngine* engine, int k);
    // Releases the table buffers.
    ~CDCDAWRdftSetup();
    CDCDAWRdftSetup(const CDCDAWRdftSetup&) = delete;
    CDCDAWRdftSetup& operator=(const CDCDAWRdftSetup&) = delete;

    // Forward or inverse transform of n samples at `id` through the engine.
    bool forward(int32_t id);
    bool inverse(int32_t id);

    CDCDAWEngine* engine;
    int32_t k;
    int32_t n;
    double scale;  // 2 / n
    int32_t ipTable = -1;
    int32_t wTable = -1;
    int32_t opForward = -1;
    int32_t opInverse = -1;
    int32_t opMultiply = -1;
    int32_t opMultiplyAdd = -1;
    int32_t opSquare = -1;

    static const CDCDAWOpDesc kOps[5];
};

}  // namespace zem
