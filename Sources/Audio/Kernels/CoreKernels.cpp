#include "Audio/Kernels/CoreKernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zem {

namespace {

const double kPi = 3.14159265358979323846;

inline double minsel(double x, double y) { return y > x ? x : y; }
inline double maxsel(double x, double y) { return y < x ? x : y; }

// Each kernel reads its pointers and count once; __restrict is not used,
// since a destination may alias a source at the same index.

void copy(CDCDAWTask* t)
{
    if (t->frames > 0)
        std::memmove(t->data[0], t->data[1], sizeof(double) * size_t(t->frames));
}

void addc(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double* a1 = t->data[1];
    const double c = t->constant;
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = c + a1[i];
}

void addcid(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const int n = t->frames;
    if (n <= 0)
        return;
    const double v = t->data[1][0];
    for (int i = 0; i < n; ++i)
        a0[i] = a0[i] + v;
}

void add2(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double* a1 = t->data[1];
    const double* a2 = t->data[2];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = a1[i] + a2[i];
}

void add2i(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double* a1 = t->data[1];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = a0[i] + a1[i];
}

void add3(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2], *a3 = t->data[3];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = a1[i] + a2[i] + a3[i];
}

void add4(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2], *a3 = t->data[3], *a4 = t->data[4];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = a1[i] + a2[i] + a3[i] + a4[i];
}

void sub2(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = a1[i] - a2[i];
}

void max2(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = maxsel(a1[i], a2[i]);
}

void max2i(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double* a1 = t->data[1];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = maxsel(a0[i], a1[i]);
}

void max3(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2], *a3 = t->data[3];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = maxsel(maxsel(a1[i], a2[i]), a3[i]);
}

void max4(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2], *a3 = t->data[3], *a4 = t->data[4];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = maxsel(maxsel(a1[i], a2[i]), maxsel(a3[i], a4[i]));
}

void min2(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = minsel(a1[i], a2[i]);
}

void min3(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2], *a3 = t->data[3];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = minsel(minsel(a1[i], a2[i]), a3[i]);
}

void min4(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2], *a3 = t->data[3], *a4 = t->data[4];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = minsel(minsel(a1[i], a2[i]), minsel(a3[i], a4[i]));
}

void mix(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2];
    const double c = t->constant;
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = a2[i] + c * (a1[i] - a2[i]);
}

void mix2(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2];
    const int n = t->frames;
    if (n <= 0)
        return;
    const double g1 = t->data[3][0];
    const double g2 = t->data[3][1];
    for (int i = 0; i < n; ++i)
        a0[i] = g1 * a1[i] + g2 * a2[i];
}

void mixb(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2], *a3 = t->data[3];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = a2[i] + (a1[i] - a2[i]) * a3[i];
}

void mixbc(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2], *a3 = t->data[3];
    const double c = t->constant;
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = c * (a2[i] + (a1[i] - a2[i]) * a3[i]);
}

void add2mul(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2];
    const double c = t->constant;
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = c * (a1[i] + a2[i]);
}

void add3mul(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2], *a3 = t->data[3];
    const double c = t->constant;
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = c * (a1[i] + a2[i] + a3[i]);
}

void mulc(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double* a1 = t->data[1];
    const double c = t->constant;
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = c * a1[i];
}

void mulci(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double c = t->constant;
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = c * a0[i];
}

void mul2(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = a1[i] * a2[i];
}

void mul2i(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double* a1 = t->data[1];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = a0[i] * a1[i];
}

void mul2addi(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = a0[i] + a1[i] * a2[i];
}

void div2(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = a1[i] / a2[i];
}

void absolute(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double* a1 = t->data[1];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = std::fabs(a1[i]);
}

void squareRoot(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double* a1 = t->data[1];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = std::sqrt(a1[i]);
}

void fill0(CDCDAWTask* t)
{
    if (t->frames > 0)
        std::memset(t->data[0], 0, sizeof(double) * size_t(t->frames));
}

void fillc(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double c = t->constant;
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = c;
}

void filld(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const int n = t->frames;
    if (n <= 0)
        return;
    const double v = t->data[1][0];
    for (int i = 0; i < n; ++i)
        a0[i] = v;
}

// The oscillator state of a raised-cosine fade of n samples starting at
// phase c (0.5: from argument 2 to argument 3; 0: the other way).
void xfadei(CDCDAWTask* t)
{
    const int n = t->frames;
    if (n <= 0)
        return;
    double* a0 = t->data[0];
    const double w = kPi / n;
    const double b = (2.0 * t->constant + 0.5) * kPi;
    a0[0] = 0.5 * std::sin(b);
    a0[1] = 0.5 * std::sin(b - w);
    a0[2] = 2.0 * std::cos(w);
}

void xfade(CDCDAWTask* t)
{
    const int n = t->frames;
    if (n <= 0)
        return;
    double* a0 = t->data[0];
    double* st = t->data[1];
    const double *a2 = t->data[2], *a3 = t->data[3];
    double s = st[0];
    double p = st[1];
    const double k = st[2];
    for (int i = 0; i < n; ++i) {
        a0[i] = (0.5 - s) * a2[i] + (0.5 + s) * a3[i];
        const double next = k * s - p;
        p = s;
        s = next;
    }
    st[0] = s;
    st[1] = p;
}

}  // namespace

// The FIR family: nothing registers these.

void kernelFirLong(CDCDAWTask* t)
{
    const int n = t->frames;
    if (n <= 0)
        return;
    double* out = t->data[0];
    int32_t* ring = reinterpret_cast<int32_t*>(t->data[1]);
    double* history = t->data[2];
    const double* coeff = t->data[3];
    const double* in = t->data[4];
    const int32_t length = ring[0];
    const int32_t step = ring[1];
    int32_t q = ring[2];
    const int taps = 16 * (length / 16);
    for (int i = 0; i < n; ++i) {
        q = length > 0 ? (q + step) % length : 0;
        history[q] = in[i];
        history[q + length] = in[i];
        double sum = 0.0;
        for (int j = 0; j < taps; ++j)
            sum += coeff[j] * history[q + j];
        out[i] = sum;
    }
    ring[2] = q;
}

namespace {

template <int Taps>
void firMasked(CDCDAWTask* t)
{
    const int n = t->frames;
    if (n <= 0)
        return;
    double* out = t->data[0];
    int32_t* ring = reinterpret_cast<int32_t*>(t->data[1]);
    double* history = t->data[2];
    const double* coeff = t->data[3];
    const double* in = t->data[4];
    const int32_t dup = ring[0];
    const int32_t mask = ring[1];
    int32_t q = ring[2];
    for (int i = 0; i < n; ++i) {
        q = (q + mask) & mask;
        history[q] = in[i];
        history[q + dup] = in[i];
        double sum = 0.0;
        for (int j = 0; j < Taps; ++j)
            sum += coeff[j] * history[q + j];
        out[i] = sum;
    }
    ring[2] = q;
}

}  // namespace

void kernelFir8(CDCDAWTask* t) { firMasked<8>(t); }
void kernelFir4(CDCDAWTask* t) { firMasked<4>(t); }

void kernelFir2(CDCDAWTask* t)
{
    const int n = t->frames;
    if (n <= 0)
        return;
    double* out = t->data[0];
    double* state = t->data[2];
    const double* coeff = t->data[3];
    const double* in = t->data[4];
    double last = state[0];
    double before = state[1];
    for (int i = 0; i < n; ++i) {
        const double x = in[i];
        out[i] = coeff[0] * x + coeff[1] * last;
        before = last;
        last = x;
    }
    state[0] = last;
    state[1] = before;
}

void kernelGainByValue(CDCDAWTask* t)
{
    const int n = t->frames;
    if (n <= 0)
        return;
    double* out = t->data[0];
    const double g = t->data[3][0];
    const double* in = t->data[4];
    for (int i = 0; i < n; ++i)
        out[i] = g * in[i];
}

const CDCDAWOpDesc kCoreOpTable[34] = {
    {"copy", copy, 2, 1, 200, 6},
    {"addc", addc, 2, 1, 200, 4},
    {"addcid", addcid, 2, 1, 0, 15},
    {"add2", add2, 3, 1, 200, 6},
    {"add2i", add2i, 2, 1, 0, 15},
    {"add3", add3, 4, 1, 0, 15},
    {"add4", add4, 5, 1, 200, 12},
    {"sub2", sub2, 3, 1, 200, 7},
    {"max2", max2, 3, 1, 200, 12},
    {"max2i", max2i, 2, 1, 0, 15},
    {"max3", max3, 4, 1, 0, 15},
    {"max4", max4, 5, 1, 0, 15},
    {"min2", min2, 3, 1, 0, 15},
    {"min3", min3, 4, 1, 0, 15},
    {"min4", min4, 5, 1, 0, 15},
    {"mix", mix, 3, 1, 200, 8},
    {"mix2", mix2, 4, 1, 0, 15},
    {"mixb", mixb, 4, 1, 200, 9},
    {"mixbc", mixbc, 4, 1, 0, 15},
    {"add2mul", add2mul, 3, 1, 0, 15},
    {"add3mul", add3mul, 4, 1, 0, 15},
    {"mulc", mulc, 2, 1, 200, 4},
    {"mulci", mulci, 1, 1, 0, 15},
    {"mul2", mul2, 3, 1, 200, 5},
    {"mul2i", mul2i, 2, 1, 0, 15},
    {"mul2addi", mul2addi, 3, 1, 0, 15},
    {"div2", div2, 3, 1, 200, 8},
    {"abs", absolute, 2, 1, 200, 4},
    {"sqrt", squareRoot, 2, 1, 200, 26},
    {"fill0", fill0, 1, 1, 0, 15},
    {"fillc", fillc, 1, 1, 0, 15},
    {"filld", filld, 2, 1, 0, 15},
    {"xfadei", xfadei, 1, 1, 2200, 0},
    {"xfade", xfade, 4, 3, 200, 11},
};

}  // namespace zem
