/*
 * Computes the basic sample arithmetic, mixes, fills and fades of the engine, one kernel per
 * operation. Each kernel takes its frame count, constant and buffer pointers from the task and
 * returns nothing; most are one loop template joined with a small element function. kCoreOpTable
 * ties the operation names to these kernels, with their argument counts, write masks and costs.
 * Most keep nothing between calls. The fade and the FIR kernels keep their position in an argument
 * buffer, so xfadei must fill the fade state before xfade runs, and the FIR state must be set up
 * before its first block.
 */
#include "Audio/Kernels/CoreKernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zem {

namespace {

const double kPi = 3.14159265358979323846;

// A NaN therefore survives only as the second operand: minsel(NaN, 1) is 1, but minsel(1, NaN) is
// NaN.
inline double minsel(double x, double y) { return y > x ? x : y; }
inline double maxsel(double x, double y) { return y < x ? x : y; }

// The sample-wise kernels are one loop each over an element function E of
// the sources at i and the constant; the destination may alias a source,
// since each index is read before it is written.
template <double (*E)(double, double)>
void map1(CDCDAWTask* t)  // a0 = E(a1, c)
{
    // E is a template argument, so each table row gets its own loop and the element function can
    // be inlined. A frame count of 0 or less skips the loop.
    double* a0 = t->data[0];
    const double* a1 = t->data[1];
    const double c = t->constant;
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = E(a1[i], c);
}

template <double (*E)(double, double, double)>
void map2(CDCDAWTask* t)  // a0 = E(a1, a2, c)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2];
    const double c = t->constant;
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = E(a1[i], a2[i], c);
}

template <double (*E)(double, double, double, double)>
void map3(CDCDAWTask* t)  // a0 = E(a1, a2, a3, c)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2], *a3 = t->data[3];
    const double c = t->constant;
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = E(a1[i], a2[i], a3[i], c);
}

// Uses the five arguments a task can hold. E's fourth parameter carries a4 here, which leaves no
// place for the constant.
template <double (*E)(double, double, double, double)>
void map4(CDCDAWTask* t)  // a0 = E(a1, a2, a3, a4); no constant
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2], *a3 = t->data[3], *a4 = t->data[4];
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = E(a1[i], a2[i], a3[i], a4[i]);
}

// In place: the destination is the first operand.
template <double (*E)(double, double)>
void self0(CDCDAWTask* t)  // a0 = E(a0, c)
{
    double* a0 = t->data[0];
    const double c = t->constant;
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = E(a0[i], c);
}

// The table marks a0 as written although it is also read; a write claim already keeps other
// readers and writers away.
template <double (*E)(double, double, double)>
void self1(CDCDAWTask* t)  // a0 = E(a0, a1, c)
{
    double* a0 = t->data[0];
    const double* a1 = t->data[1];
    const double c = t->constant;
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = E(a0[i], a1[i], c);
}

template <double (*E)(double, double, double, double)>
void self2(CDCDAWTask* t)  // a0 = E(a0, a1, a2, c)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2];
    const double c = t->constant;
    for (int i = 0, n = t->frames; i < n; ++i)
        a0[i] = E(a0[i], a1[i], a2[i], c);
}

// The element functions.
inline double addC(double x, double c) { return c + x; }
inline double mulC(double x, double c) { return c * x; }
inline double absolute(double x, double) { return std::fabs(x); }
inline double squareRoot(double x, double) { return std::sqrt(x); }
// Ignores the old sample, so self0 with it becomes a plain fill with c.
inline double constantC(double, double c) { return c; }
inline double sum2(double x, double y, double) { return x + y; }
inline double difference(double x, double y, double) { return x - y; }
inline double product(double x, double y, double) { return x * y; }
// There is no guard for y = 0; the result is then an infinity or NaN.
inline double quotient(double x, double y, double) { return x / y; }
inline double max2of(double x, double y, double) { return maxsel(x, y); }
inline double min2of(double x, double y, double) { return minsel(x, y); }
// c is the share of the first source: 0 gives y, 1 gives x, and 0.25 with x = 8 and y = 4 gives 4
// + 0.25 x 4 = 5.
inline double mixC(double x, double y, double c) { return y + c * (x - y); }
inline double sum2C(double x, double y, double c) { return c * (x + y); }
inline double sum3(double x, double y, double z, double) { return x + y + z; }
inline double max3of(double x, double y, double z, double) { return maxsel(maxsel(x, y), z); }
inline double min3of(double x, double y, double z, double) { return minsel(minsel(x, y), z); }
inline double mixByBuffer(double x, double y, double w, double) { return y + (x - y) * w; }
// c scales the finished mix, not the weight.
inline double mixByBufferC(double x, double y, double w, double c) { return c * (y + (x - y) * w); }
inline double sum3C(double x, double y, double z, double c) { return c * (x + y + z); }
inline double multiplyAdd(double acc, double x, double y, double) { return acc + x * y; }
inline double sum4(double x, double y, double z, double w) { return x + y + z + w; }
// Compares in pairs, which decides the NaN case: only a NaN in the last source reaches the result.
inline double max4of(double x, double y, double z, double w) { return maxsel(maxsel(x, y), maxsel(z, w)); }
inline double min4of(double x, double y, double z, double w) { return minsel(minsel(x, y), minsel(z, w)); }

void copy(CDCDAWTask* t)
{
    // A negative count would become a huge size_t, hence the test. memmove allows the two buffers
    // to overlap.
    if (t->frames > 0)
        std::memmove(t->data[0], t->data[1], sizeof(double) * size_t(t->frames));
}

void fill0(CDCDAWTask* t)
{
    if (t->frames > 0)
        std::memset(t->data[0], 0, sizeof(double) * size_t(t->frames));
}

// The kernels that read only the first sample(s) of a source.
void addcid(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const int n = t->frames;
    // The source is read ahead of the loop, so an empty task must leave before touching it.
    if (n <= 0)
        return;
    // Read once, so the source may be the destination: {2, 3} added to itself this way gives {4,
    // 5}. Reading it again after the first write would give 7 for the second sample.
    const double v = t->data[1][0];
    for (int i = 0; i < n; ++i)
        a0[i] = a0[i] + v;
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

void mix2(CDCDAWTask* t)
{
    double* a0 = t->data[0];
    const double *a1 = t->data[1], *a2 = t->data[2];
    const int n = t->frames;
    if (n <= 0)
        return;
    // Argument 3 holds the two gains side by side and needs no more than these two values,
    // whatever the frame count.
    const double g1 = t->data[3][0];
    const double g2 = t->data[3][1];
    for (int i = 0; i < n; ++i)
        a0[i] = g1 * a1[i] + g2 * a2[i];
}

// The oscillator state of a raised-cosine fade of n samples starting at
// phase c (0.5: from argument 2 to argument 3; 0: the other way).
void xfadei(CDCDAWTask* t)
{
    const int n = t->frames;
    if (n <= 0)
        return;
    double* a0 = t->data[0];
    // Half a sine period spread over the n samples. The test above also keeps n = 0 out of this
    // division.
    const double w = kPi / n;
    // c = 0.5 gives 1.5 pi, where the sine is -1 and the state starts at -0.5; c = 0 gives 0.5 pi
    // and a start at +0.5.
    const double b = (2.0 * t->constant + 0.5) * kPi;
    a0[0] = 0.5 * std::sin(b);
    a0[1] = 0.5 * std::sin(b - w);
    // The state is the current value, the one before it and the factor of the recurrence sin(x +
    // w) = 2 cos(w) sin(x) - sin(x - w), so xfade needs no sine per sample.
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
        // The two weights add up to 1. For n = 4 and c = 0.5, s runs -0.5, -0.354, 0, 0.354, so
        // the first sample is purely argument 2 and the third an even mix.
        a0[i] = (0.5 - s) * a2[i] + (0.5 + s) * a3[i];
        const double next = k * s - p;
        p = s;
        s = next;
    }
    // Saved so that a fade can be spread over several tasks: xfadei gets the full length, each
    // xfade its block. This is why xfade's write mask also covers argument 1.
    st[0] = s;
    st[1] = p;
}

}  // namespace

// The FIR family: nothing registers these.

namespace {

// The arguments of the FIR kernels.
struct Fir {
    explicit Fir(CDCDAWTask* t)
        : n(t->frames), out(t->data[0]), ring(reinterpret_cast<int32_t*>(t->data[1])), history(t->data[2]),
          coeff(t->data[3]), in(t->data[4])
    {
    }
    // The kernels unpack this struct with structured bindings, which go by field order. Swapping
    // coeff and in would still compile and would exchange their roles.
    int n;
    double* out;
    int32_t* ring;
    double* history;
    const double* coeff;
    const double* in;
};

}  // namespace

// Each input is stored at q and q + L, so the taps can read on from q without wrapping; history
// must hold 2L values. For coeff[j] to meet the input j samples back, step must be L - 1: with L =
// 16, q goes from 0 to 15, and the previous input is read from its copy at 16.
void kernelFirLong(CDCDAWTask* t)
{
    const auto [n, out, ring, history, coeff, in] = Fir(t);
    if (n <= 0)
        return;
    const int32_t length = ring[0];
    const int32_t step = ring[1];
    int32_t q = ring[2];
    // Rounded down to a multiple of 16: a length of 20 uses 16 taps.
    const int taps = 16 * (length / 16);
    for (int i = 0; i < n; ++i) {
        // A length of 0 would make the remainder undefined; q then stays 0 and the output is 0.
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

// The same doubled ring with a power-of-two size: adding mask and masking steps q back by one, so
// with mask 7 it goes 0, 7, 6. The copy offset must be mask + 1 for the window to run on without a
// gap.
template <int Taps>
void firMasked(CDCDAWTask* t)
{
    const auto [n, out, ring, history, coeff, in] = Fir(t);
    if (n <= 0)
        return;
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

// Two taps need no ring, so argument 1 is not read. With coefficients 0.5 and 0.5, a last input of
// 2 and a new one of 4, the output is 3.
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
        // Kept in the state but not used in the output.
        before = last;
        last = x;
    }
    state[0] = last;
    state[1] = before;
}

// Keeps the argument places of the FIR kernels, as a filter with a single coefficient; arguments 1
// and 2 are not read.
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

// The numbers are argument count, write mask, fixed cost and cost per sample. xfadei costs nothing
// per sample because its work does not depend on the fade length. The size is also declared in the
// header; spare entries would be zeroed rows with a null name.
const CDCDAWOpDesc kCoreOpTable[34] = {
    {"copy", copy, 2, 1, 200, 6},
    {"addc", map1<addC>, 2, 1, 200, 4},
    {"addcid", addcid, 2, 1, 0, 15},
    {"add2", map2<sum2>, 3, 1, 200, 6},
    {"add2i", self1<sum2>, 2, 1, 0, 15},
    {"add3", map3<sum3>, 4, 1, 0, 15},
    {"add4", map4<sum4>, 5, 1, 200, 12},
    {"sub2", map2<difference>, 3, 1, 200, 7},
    {"max2", map2<max2of>, 3, 1, 200, 12},
    {"max2i", self1<max2of>, 2, 1, 0, 15},
    {"max3", map3<max3of>, 4, 1, 0, 15},
    {"max4", map4<max4of>, 5, 1, 0, 15},
    {"min2", map2<min2of>, 3, 1, 0, 15},
    {"min3", map3<min3of>, 4, 1, 0, 15},
    {"min4", map4<min4of>, 5, 1, 0, 15},
    {"mix", map2<mixC>, 3, 1, 200, 8},
    {"mix2", mix2, 4, 1, 0, 15},
    {"mixb", map3<mixByBuffer>, 4, 1, 200, 9},
    {"mixbc", map3<mixByBufferC>, 4, 1, 0, 15},
    {"add2mul", map2<sum2C>, 3, 1, 0, 15},
    {"add3mul", map3<sum3C>, 4, 1, 0, 15},
    {"mulc", map1<mulC>, 2, 1, 200, 4},
    {"mulci", self0<mulC>, 1, 1, 0, 15},
    {"mul2", map2<product>, 3, 1, 200, 5},
    {"mul2i", self1<product>, 2, 1, 0, 15},
    {"mul2addi", self2<multiplyAdd>, 3, 1, 0, 15},
    {"div2", map2<quotient>, 3, 1, 200, 8},
    {"abs", map1<absolute>, 2, 1, 200, 4},
    {"sqrt", map1<squareRoot>, 2, 1, 200, 26},
    {"fill0", fill0, 1, 1, 0, 15},
    {"fillc", self0<constantC>, 1, 1, 0, 15},
    {"filld", filld, 2, 1, 0, 15},
    {"xfadei", xfadei, 1, 1, 2200, 0},
    {"xfade", xfade, 4, 3, 200, 11},
};

}  // namespace zem
