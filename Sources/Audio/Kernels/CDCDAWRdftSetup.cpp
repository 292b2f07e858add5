/*
 * Offers a real FFT of one size as engine kernels. The constructor takes two pool buffers for the
 * transform's work tables and registers the kernels; forward and inverse then run tasks on the
 * caller's buffer with both tables as further arguments. The product kernels work on the packed
 * spectra that rdft leaves.
 */
#include "Audio/Kernels/CDCDAWRdftSetup.h"

#include "Audio/FFT/Rdft.h"
#include "Audio/Kernels/CDCDAWEngine.h"

namespace zem {

namespace {

void rdftForward(CDCDAWTask* t)
{
    if (t->frames >= 2)
        rdft(t->frames, 1, t->data[0], reinterpret_cast<int*>(t->data[1]), t->data[2]);
}

void rdftInverse(CDCDAWTask* t)
{
    if (t->frames >= 2)
        rdft(t->frames, -1, t->data[0], reinterpret_cast<int*>(t->data[1]), t->data[2]);
}

// Entries 0 and 1 hold the real DC and Nyquist bins, then come re, im pairs: for n = 8 they start
// at 2, 4 and 6. Each bin is computed before it is stored, so the output may share a buffer with
// an input.
template <bool Accumulate>
void spectralProduct(CDCDAWTask* t)
{
    const int n = t->frames;
    if (n <= 0)
        return;
    double* a0 = t->data[0];
    const double* a1 = t->data[1];
    const double* a2 = t->data[2];
    const double dc = a1[0] * a2[0];
    const double nyquist = a1[1] * a2[1];
    a0[0] = Accumulate ? a0[0] + dc : dc;
    a0[1] = Accumulate ? a0[1] + nyquist : nyquist;
    for (int i = 2; i + 1 < n; i += 2) {
        const double re = a1[i] * a2[i] - a1[i + 1] * a2[i + 1];
        const double im = a1[i] * a2[i + 1] + a1[i + 1] * a2[i];
        a0[i] = Accumulate ? a0[i] + re : re;
        a0[i + 1] = Accumulate ? a0[i + 1] + im : im;
    }
}

void spectralSquare(CDCDAWTask* t)
{
    const int n = t->frames;
    if (n <= 0)
        return;
    double* a = t->data[0];
    a[0] = a[0] * a[0];
    a[1] = a[1] * a[1];
    for (int i = 2; i + 1 < n; i += 2) {
        const double re = a[i];
        const double im = a[i + 1];
        a[i] = re * re - im * im;
        a[i + 1] = 2.0 * re * im;
    }
}

}  // namespace

const CDCDAWOpDesc CDCDAWRdftSetup::kOps[5] = {
    {"rdftf", rdftForward, 3, 7, 200, 55},
    {"rdfti", rdftInverse, 3, 7, 200, 55},
    {"rdftm", spectralProduct<false>, 3, 1, 0, 15},
    {"rdftma", spectralProduct<true>, 3, 1, 0, 15},
    {"rdftsqr", spectralSquare, 1, 1, 0, 15},
};

CDCDAWRdftSetup::CDCDAWRdftSetup(CDCDAWEngine* owner, int sizeExponent)
    : engine(owner), k(sizeExponent), n(1 << sizeExponent), scale(2.0 / double(1 << sizeExponent))
{
    ipTable = engine->acquireBuffer(rdftIpCount(n) * 4);
    // A zero in the first entry makes rdft build its tables on the first transform.
    if (ipTable != -1)
        *reinterpret_cast<int32_t*>(engine->bufferData(ipTable)) = 0;
    wTable = engine->acquireBuffer(rdftWCount(n) * 8);
    opForward = engine->registerOp(kOps[0]);
    opInverse = engine->registerOp(kOps[1]);
    opMultiply = engine->registerOp(kOps[2]);
    opMultiplyAdd = engine->registerOp(kOps[3]);
    opSquare = engine->registerOp(kOps[4]);
}

CDCDAWRdftSetup::~CDCDAWRdftSetup()
{
    engine->releaseBuffer(ipTable);
    engine->releaseBuffer(wTable);
}

// A table that could not be acquired has the id -1, so the task is skipped and this returns false.
bool CDCDAWRdftSetup::forward(int32_t id)
{
    return engine->runOp(opForward, n, 0.0, id, ipTable, wTable);
}

bool CDCDAWRdftSetup::inverse(int32_t id)
{
    return engine->runOp(opInverse, n, 0.0, id, ipTable, wTable);
}

}  // namespace zem
