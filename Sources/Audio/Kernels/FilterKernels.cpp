/*
 * Filters sample blocks and keeps the filter memory in an engine buffer, so a signal can run
 * through many tasks. For each family, an init kernel fills the state from a coefficient buffer,
 * an update kernel puts in new coefficients while keeping the history, and the process kernels
 * read the state, run the block and write the history back. Init must come before the first
 * process task, and the three must agree on the state layout. kFilterOpTable names the kernels and
 * kFilterKindTable groups them by family with the state size. Denormal noise, factor-two
 * resampling, level followers and a fade to a constant follow the same argument style.
 */
#include "Audio/Kernels/FilterKernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zem {

namespace {

const double kPi = 3.14159265358979323846;

// The arguments of a process kernel: output, state, input, gain.
struct Process {
    explicit Process(CDCDAWTask* t)
        : n(t->frames), out(t->data[0]), s(t->data[1]), in(t->data[2]), c(t->constant)
    {
    }
    // Structured bindings in the process kernels take these fields by position, so their order is
    // part of the contract.
    int n;
    double* out;
    double* s;
    const double* in;
    double c;
};

// Init and update in one shape: `coeffs` values from the source, then the
// history (`history` values after them) cleared or carried over.
template <int Coeffs, int History>
void initState(CDCDAWTask* t)
{
    // For a biquad, <4, 2> copies 32 bytes and clears 16, which makes the 48 state bytes given in
    // kFilterKindTable. The frame count is not used.
    double* s = t->data[0];
    std::memcpy(s, t->data[1], sizeof(double) * Coeffs);
    std::memset(s + Coeffs, 0, sizeof(double) * History);
}

template <int Coeffs, int History>
void updateState(CDCDAWTask* t)
{
    // Argument 0 is the new state, 1 the current one and 2 the coefficients. When both states are
    // the same buffer, the history is already in place.
    double* s = t->data[0];
    if (s != t->data[1])
        std::memmove(s + Coeffs, t->data[1] + Coeffs, sizeof(double) * History);
    std::memmove(s, t->data[2], sizeof(double) * Coeffs);
}

// ---- Biquads: state {b1, b2, f1, f2, w1, w2} ------------------------------

enum BiquadForm { kGeneral, kLowPass, kHighPass, kBandPass, kNotch };

// Each form uses the same recursion and differs in how it weights the two stored values. The form
// is a template argument, so the switch is settled at compile time.
template <BiquadForm Form, bool Gain>
void biquad(CDCDAWTask* t)
{
    const auto [n, out, s, in, c] = Process(t);
    if (n <= 0)
        return;
    const double b1 = s[0], b2 = s[1], f1 = s[2], f2 = s[3];
    double w1 = s[4], w2 = s[5];
    for (int i = 0; i < n; ++i) {
        // The feedback terms are added, so f1 and f2 must be stored with their signs already
        // turned.
        const double w = in[i] + f1 * w1 + f2 * w2;
        double y;
        switch (Form) {
        case kGeneral: y = w + b1 * w1 + b2 * w2; break;
        // The fixed weights 1, 2, 1 are not normalised: with f1 = f2 = 0, a steady input of 1
        // gives 4. The high-pass weights 1, -2, 1 give 0 for the same input.
        case kLowPass: y = w + 2.0 * w1 + w2; break;
        case kHighPass: y = w - 2.0 * w1 + w2; break;
        case kBandPass: y = w - w2; break;
        // The notch takes b1 from the state but fixes the last weight at 1, so b2 is not used.
        default: y = w + b1 * w1 + w2; break;
        }
        w2 = w1;
        w1 = w;
        out[i] = Gain ? c * y : y;
    }
    s[4] = w1;
    s[5] = w2;
}

// ---- One-pole chains: state {k, s1, s2, s3, s4} --------------------------

template <int Stages, bool HighPass, bool Gain>
void onePole(CDCDAWTask* t)
{
    const auto [n, out, st, in, c] = Process(t);
    if (n <= 0)
        return;
    const double k = st[0];
    // The four stage values are loaded whatever the order, because the one-pole kinds share one
    // state size.
    double s[4] = {st[1], st[2], st[3], st[4]};
    for (int i = 0; i < n; ++i) {
        double v = in[i];
        for (int j = 0; j < Stages; ++j) {
            // With k = 0.25, s = 0 and an input of 1, s becomes 0.25. The low-pass hands 0.25 to
            // the next stage, the high-pass the remaining 0.75.
            s[j] += k * (v - s[j]);
            v = HighPass ? v - s[j] : s[j];
        }
        out[i] = Gain ? c * v : v;
    }
    // Stages beyond the filter's order are not written back.
    for (int j = 0; j < Stages; ++j)
        st[1 + j] = s[j];
}

// ---- Half-band, N = 2m coefficients --------------------------------------
// State: A1..Am, B1..Bm, z, (m + 1) rings of four for branch A (its input,
// then each section's output), the same for B, then the ring position as an
// int32.

template <int M>
struct HalfBand {
    // Offsets count doubles. For M = 1 they are z 2, rings A 3, rings B 11 and position 19, and
    // the history length is 17.
    static constexpr int kN = 2 * M;
    static constexpr int kZ = kN;
    static constexpr int kRingsA = kN + 1;
    static constexpr int kRingsB = kRingsA + 4 * (M + 1);
    static constexpr int kPosition = kRingsB + 4 * (M + 1);
    static constexpr int kHistory = kPosition - kN;  // z and rings, in doubles

    // The position sits as an int32 in the bytes after the last ring, outside kHistory, so init
    // and update must handle it on their own.
    static int32_t& position(double* s) { return *reinterpret_cast<int32_t*>(s + kPosition); }

    static void init(CDCDAWTask* t)
    {
        initState<kN, kHistory>(t);
        // Any value from 0 to 3 would do, since the rings have just been cleared.
        position(t->data[0]) = 3;
    }

    static void update(CDCDAWTask* t)
    {
        double* s = t->data[0];
        // updateState moves only the doubles ahead of the position, so the position is carried
        // over here. Without it the kept rings would be read at the wrong place.
        const int32_t p = position(t->data[1]);
        updateState<kN, kHistory>(t);
        position(s) = p;
    }

    template <bool Gain>
    static void process(CDCDAWTask* t)
    {
        const int n = t->frames;
        if (n <= 0)
            return;
        double* out = t->data[0];
        double* s = t->data[1];
        const double* in = t->data[2];
        double a[M], b[M];
        for (int j = 0; j < M; ++j) {
            a[j] = s[j];
            b[j] = s[M + j];
        }
        double z = s[kZ];
        double* ringsA = s + kRingsA;
        double* ringsB = s + kRingsB;
        // The mask keeps ring indexes inside their four entries.
        int p = position(s) & 3;
        const double c = t->constant;
        for (int i = 0; i < n; ++i) {
            // The position steps back once per sample and each write goes one further. From p = 3,
            // this sample is written at 1, the next at 0, and the one after that reads at 1: entry
            // p is thus two samples old.
            const int q = (p + 3) & 3;
            const int r = (q + 3) & 3;
            const double x = in[i];
            ringsA[r] = x;
            double v = x;
            for (int j = 1; j <= M; ++j) {
                // An all-pass section with a two-sample delay: the coefficient weighs the input
                // against the section's output two samples ago, and the input of two samples ago
                // is added.
                const double o = a[j - 1] * (v - ringsA[4 * j + p]) + ringsA[4 * (j - 1) + p];
                ringsA[4 * j + r] = o;
                v = o;
            }
            // Adds branch A to the previous sample's branch B output. Both branches pass a steady
            // input unchanged, so an input of 1 settles at 2; the gain form can scale that back
            // with c = 0.5.
            const double y = z + v;
            out[i] = Gain ? c * y : y;
            // Uses the copy in x because out may be the input buffer and has just been written.
            ringsB[r] = x;
            v = x;
            for (int j = 1; j <= M; ++j) {
                const double o = b[j - 1] * (v - ringsB[4 * j + p]) + ringsB[4 * (j - 1) + p];
                ringsB[4 * j + r] = o;
                v = o;
            }
            z = v;
            p = q;
        }
        s[kZ] = z;
        position(s) = p;
    }
};

// The sizes come to 156 of 160 bytes for M = 1 and 716 of 720 for M = 8. Each step of M adds 80
// bytes to both the layout and the size in kFilterKindTable, so checking the two ends covers the
// ones between.
static_assert(HalfBand<1>::kPosition * 8 + 4 <= 160, "half-band state of 2");
static_assert(HalfBand<8>::kPosition * 8 + 4 <= 720, "half-band state of 16");

// ---- heq: twenty values ---------------------------------------------------
// 0..3 h0..h3, 4 y1, 5 y2, 6..11 p0..p5, 12 w, 13 v, 14 t, 15 u, 16..19
// values set by init and left alone.

void heqInit(CDCDAWTask* t)
{
    double* s = t->data[0];
    const double* src = t->data[1];
    // The source holds ten values: four for h0..h3, then six for p0..p5.
    for (int i = 0; i < 4; ++i)
        s[i] = src[i];
    s[4] = 0.0;
    s[5] = 0.0;
    for (int i = 0; i < 6; ++i)
        s[6 + i] = src[4 + i];
    // Must not start at 0: heq divides by d, a quarter of the product of two of these. At 1 they
    // give d = 0.25.
    s[12] = s[13] = s[14] = s[15] = 1.0;
    s[16] = 1e-20;
    s[17] = 1e-20;
    s[18] = 1.0;
    s[19] = 1.0;
}

void heqUpdate(CDCDAWTask* t)
{
    double* s = t->data[0];
    const double* cur = t->data[1];
    const double* src = t->data[2];
    // Only a new state buffer needs the running values copied; the ten coefficients are replaced
    // in either case.
    if (s != cur) {
        s[4] = cur[4];
        s[5] = cur[5];
        for (int i = 12; i < 20; ++i)
            s[i] = cur[i];
    }
    for (int i = 0; i < 4; ++i)
        s[i] = src[i];
    for (int i = 0; i < 6; ++i)
        s[6 + i] = src[4 + i];
}

inline double heqPoly(double h)
{
    // At h = 0 this is 24, so 1 - 24 / heqPoly(2g) goes to 0 with g, and divided by g it tends to
    // 1, the start value set by init. At g = 1 the polynomial is 112 and the quotient about 0.786,
    // so the gain falls as the level grows.
    return (((h + 3.0) * h + 6.0) * h + 12.0) * h + 24.0;
}

void heq(CDCDAWTask* t)
{
    const auto [n, out, s, in, c] = Process(t);
    if (n <= 0)
        return;
    const double h0 = s[0], h1 = s[1], h2 = s[2], h3 = s[3];
    double y1 = s[4], y2 = s[5];
    const double p0 = s[6], p1 = s[7], p2 = s[8], p3 = s[9], p4 = s[10], p5 = s[11];
    double w = s[12], v = s[13], tt = s[14], u = s[15];
    for (int i = 0; i < n; ++i) {
        const double d = tt * w * 0.25;
        // With no history, the division by d and the multiplication in the next line cancel, and
        // the first output is c x in. The constant applies in every heq task, since the plain and
        // the gain rows name this same kernel.
        const double e = h2 * y1 + c * in[i] / d + h3 * y2;
        const double f = d * (h1 * y2 + e + h0 * y1);
        const double g = d * f;
        // Both gain arguments are held at 1e-10 or above: never a division by 0.
        const double g1 = p3 * std::fmax(p1 - g, 1e-10);
        // u moves towards the new gain and tt then towards u, which smooths twice at rate p5; v
        // and w do the same at p4. The next sample's d uses the results.
        u += p5 * ((1.0 - 24.0 / heqPoly(2.0 * g1)) / g1 - u);
        const double g2 = p2 * std::fmax(p0 + g, 1e-10);
        v += p4 * ((1.0 - 24.0 / heqPoly(2.0 * g2)) / g2 - v);
        tt += p5 * (u - tt);
        w += p4 * (v - w);
        y2 = y1;
        y1 = e;
        out[i] = f;
    }
    s[4] = y1;
    s[5] = y2;
    s[12] = w;
    s[13] = v;
    s[14] = tt;
    s[15] = u;
}

// ---- First-order all-pass chain of six -------------------------------------
// State: six previous inputs, six previous outputs, a1..a6.

void allPassInit(CDCDAWTask* t)
{
    double* s = t->data[0];
    // Here the history comes first and the coefficients last, the reverse of the biquads, so
    // initState does not fit. The 12 + 6 doubles are the 144 bytes in kFilterKindTable.
    std::memset(s, 0, sizeof(double) * 12);
    std::memcpy(s + 12, t->data[1], sizeof(double) * 6);
}

void allPassUpdate(CDCDAWTask* t)
{
    double* s = t->data[0];
    if (s != t->data[1])
        std::memmove(s, t->data[1], sizeof(double) * 12);
    std::memmove(s + 12, t->data[2], sizeof(double) * 6);
}

template <bool Gain>
void allPass(CDCDAWTask* t)
{
    const auto [n, out, s, in, c] = Process(t);
    if (n <= 0)
        return;
    double vp[6], yp[6], a[6];
    for (int j = 0; j < 6; ++j) {
        vp[j] = s[j];
        yp[j] = s[6 + j];
        a[j] = s[12 + j];
    }
    for (int i = 0; i < n; ++i) {
        double v = in[i];
        for (int j = 0; j < 6; ++j) {
            // With a = 0.5, an input of 1, 0, 0 gives 0.5, 0.75, -0.375 from one section. A steady
            // input comes through at its own level.
            const double y = a[j] * (v - yp[j]) + vp[j];
            vp[j] = v;
            yp[j] = y;
            v = y;
        }
        out[i] = Gain ? c * v : v;
    }
    for (int j = 0; j < 6; ++j) {
        s[j] = vp[j];
        s[6 + j] = yp[j];
    }
}

// ---- Denormal noise and resampling ----------------------------------------

inline uint32_t nextNoise(uint32_t state)
{
    // Unsigned wrap-around is part of the method. The multiplier is 1 more than a multiple of 4
    // and the increment is odd, so every 32-bit state is reached and a seed of 0 works.
    return state * 30013u + 30011u;
}

void denormNoise(CDCDAWTask* t)
{
    const int n = t->frames;
    if (n <= 0)
        return;
    double* out = t->data[0];
    // The sign bit is random: a table instead of a branch.
    static const double levels[2] = {-1e-11, 1e-11};
    uint32_t state;
    // The state is the first four bytes of a buffer typed as doubles; memcpy reads it without
    // breaking the aliasing rules.
    std::memcpy(&state, t->data[1], 4);
    for (int i = 0; i < n; ++i) {
        state = nextNoise(state);
        out[i] = levels[(state >> 23) & 1u];
    }
    std::memcpy(t->data[1], &state, 4);
}

void denorm(CDCDAWTask* t)
{
    const int n = t->frames;
    if (n <= 0)
        return;
    double* out = t->data[0];
    const double* in = t->data[2];
    uint32_t state;
    std::memcpy(&state, t->data[1], 4);
    for (int i = 0; i < n; ++i) {
        state = nextNoise(state);
        // The masked bit is worth 0 or 8388608, and 8388608 x 2.384e-18 is 2e-11, so the input is
        // shifted by -1e-11 or +1e-11, the same two levels as in denormNoise.
        out[i] = in[i] - 1e-11 + double(state & 0x800000u) * 2.38418579101563e-18;
    }
    std::memcpy(t->data[1], &state, 4);
}

// frames counts output samples, so the input must hold about twice as many. Reads never fall
// behind writes, which lets the output be the input buffer.
void decim2(CDCDAWTask* t)
{
    double* out = t->data[0];
    const double* in = t->data[1];
    for (int i = 0, n = t->frames; i < n; ++i)
        out[i] = in[2 * i];
}

// Takes the odd samples where decim2 takes the even ones; the last read is at 2n - 1.
void decim2s(CDCDAWTask* t)
{
    double* out = t->data[0];
    const double* in = t->data[1];
    for (int i = 0, n = t->frames; i < n; ++i)
        out[i] = in[2 * i + 1];
}

// frames counts input samples and the output gets 2n. The two buffers must differ: the first pass
// already writes output 1, before input 1 is read.
void interp2(CDCDAWTask* t)
{
    double* out = t->data[0];
    const double* in = t->data[1];
    for (int i = 0, n = t->frames; i < n; ++i) {
        const double x = in[i];
        out[2 * i + 1] = 0.0;
        // Doubled to make up for the inserted zeros: a steady 1 becomes 2, 0, 2, 0, with the same
        // mean.
        out[2 * i] = 2.0 * x;
    }
}

}  // namespace

// ---- Unregistered level followers and fade ----------------------------------

void kernelLevelReset(CDCDAWTask* t)
{
    double* s = t->data[0];
    // These values act as divisors or running levels in the followers, so they start at 1. The
    // coefficients at 1, 3 and 6 are kept.
    s[2] = s[4] = s[5] = s[7] = s[8] = 1.0;
}

void kernelLevelCoefficients(CDCDAWTask* t)
{
    double* s = t->data[0];
    // s[0] is a frequency and the constant the sample rate, both in the same unit.
    const double w = 2.0 * kPi * s[0] / t->constant;
    // The coefficient of a one-pole smoother whose response is down to half power at x. It is 0
    // for x = 0 and about 0.73 for a quarter of the sample rate.
    auto k = [](double x) {
        const double m = 2.0 - std::cos(x);
        return 1.0 + std::sqrt(m * m - 1.0) - m;
    };
    s[1] = k(w);
    s[3] = k(0.75 * w);
    s[6] = k(0.5 * w);
    s[2] = s[4] = s[5] = s[7] = s[8] = 1.0;
}

void kernelLevelFollow3(CDCDAWTask* t)
{
    double* out = t->data[0];
    double* s = t->data[1];
    const double* in = t->data[2];
    for (int i = 0, n = t->frames; i < n; ++i) {
        const double x = in[i];
        // Three levels in a chain: e follows the input, f the ratio x / e, and s[7] what is left
        // after both. e and f are divisors here.
        const double e = s[2] + (x - s[2]) * s[1];
        s[2] = e;
        double d = x / e;
        double f = s[4];
        // Falls at the rate s[1] and rises at the slower s[3].
        f += (f >= d ? s[1] : s[3]) * (d - f);
        s[4] = f;
        d = d / f;
        // Only a rise is smoothed. Otherwise d is exactly x / e / f and the product below gives
        // back x, so a falling input passes through.
        if (s[7] < d)
            d = s[7] + (d - s[7]) * s[6];
        s[7] = d;
        out[i] = e * f * d;
    }
}

void kernelLevelCoupled(CDCDAWTask* t)
{
    double* out = t->data[0];
    double* s = t->data[1];
    const double* in = t->data[2];
    for (int i = 0, n = t->frames; i < n; ++i) {
        const double x = in[i];
        // As in kernelLevelFollow3, but each step size is divided by a later stage's level, so a
        // high level there slows the earlier followers.
        const double f = s[2] + (x - s[2]) * s[1] / s[5];
        s[2] = f;
        const double h = s[5] >= x / f ? s[1] / s[8] : s[3] / s[8];
        s[4] += h * (x / f - s[4]);
        s[5] += h * (s[4] - s[5]);
        double o = x / f / s[5];
        // A fall is taken at once, which makes the output equal x. A rise is smoothed twice, first
        // in s[7] and then towards it from s[8].
        if (s[8] >= o) {
            s[7] = o;
        } else {
            s[7] += (o - s[7]) * s[6];
            o = s[8] + s[6] * (s[7] - s[8]);
        }
        s[8] = o;
        out[i] = f * s[5] * o;
    }
}

void kernelFadeToConstant(CDCDAWTask* t)
{
    const auto [n, out, st, in, c] = Process(t);
    if (n <= 0)
        return;
    double s = st[0], previous = st[1];
    const double k = st[2];
    for (int i = 0; i < n; ++i) {
        // Uses the three-value oscillator state that xfadei in CoreKernels.cpp produces. At s =
        // -0.5 the output is the input, at +0.5 it is c; the constant is the target here, not a
        // phase.
        out[i] = c * (s + 0.5) + (0.5 - s) * in[i];
        const double next = k * s - previous;
        previous = s;
        s = next;
    }
    st[0] = s;
    st[1] = previous;
}

// ---- Tables -----------------------------------------------------------------

#define HBF_ROWS(N, M, initFixed, initPer, fixed, per, gfixed, gper)                  \
    {"flthbf" #N "i", HalfBand<M>::init, 2, 1, initFixed, initPer},                   \
        {"flthbf" #N "u", HalfBand<M>::update, 3, 1, 0, 15},                          \
        {"flthbf" #N, HalfBand<M>::process<false>, 3, 3, fixed, per},                 \
        {"flthbf" #N "g", HalfBand<M>::process<true>, 3, 3, gfixed, gper}

// Init and update rows write only argument 0. Process rows have mask 3 because they write both the
// output and the state, so the scheduler runs tasks on one state one after another.
const CDCDAWOpDesc kFilterOpTable[70] = {
    {"fltbiqi", initState<4, 2>, 2, 1, 190, 0},
    {"fltbiqu", updateState<4, 2>, 3, 1, 0, 15},
    {"fltbiqcommon", biquad<kGeneral, false>, 3, 3, 200, 13},
    {"fltbiqcommong", biquad<kGeneral, true>, 3, 3, 200, 14},
    {"fltbiqlp", biquad<kLowPass, false>, 3, 3, 200, 14},
    {"fltbiqlpg", biquad<kLowPass, true>, 3, 3, 200, 15},
    {"fltbiqhp", biquad<kHighPass, false>, 3, 3, 200, 14},
    {"fltbiqhpg", biquad<kHighPass, true>, 3, 3, 200, 15},
    {"fltbiqbp", biquad<kBandPass, false>, 3, 3, 200, 12},
    {"fltbiqbpg", biquad<kBandPass, true>, 3, 3, 200, 13},
    {"fltbiqnotch", biquad<kNotch, false>, 3, 3, 200, 12},
    {"fltbiqnotchg", biquad<kNotch, true>, 3, 3, 200, 14},
    {"fltlphp1i", initState<1, 4>, 2, 1, 280, 0},
    {"fltlphp1u", updateState<1, 4>, 3, 1, 0, 15},
    {"fltlp1a", onePole<1, false, false>, 3, 3, 200, 11},
    {"fltlp1ag", onePole<1, false, true>, 3, 3, 200, 12},
    {"fltlp1b", onePole<2, false, false>, 3, 3, 0, 15},
    {"fltlp1bg", onePole<2, false, true>, 3, 3, 0, 15},
    {"fltlp1c", onePole<3, false, false>, 3, 3, 0, 15},
    {"fltlp1cg", onePole<3, false, true>, 3, 3, 0, 15},
    {"fltlp1d", onePole<4, false, false>, 3, 3, 0, 15},
    {"fltlp1dg", onePole<4, false, true>, 3, 3, 0, 15},
    {"flthp1a", onePole<1, true, false>, 3, 3, 200, 14},
    {"flthp1ag", onePole<1, true, true>, 3, 3, 200, 15},
    {"flthp1b", onePole<2, true, false>, 3, 3, 0, 15},
    {"flthp1bg", onePole<2, true, true>, 3, 3, 0, 15},
    {"flthp1c", onePole<3, true, false>, 3, 3, 0, 15},
    {"flthp1cg", onePole<3, true, true>, 3, 3, 0, 15},
    {"flthp1d", onePole<4, true, false>, 3, 3, 0, 15},
    {"flthp1dg", onePole<4, true, true>, 3, 3, 0, 15},
    HBF_ROWS(2, 1, 0, 15, 0, 15, 0, 15),
    HBF_ROWS(4, 2, 480, 0, 200, 22, 200, 23),
    HBF_ROWS(6, 3, 0, 15, 0, 15, 0, 15),
    HBF_ROWS(8, 4, 1700, 0, 200, 45, 200, 46),
    HBF_ROWS(10, 5, 0, 15, 0, 15, 0, 15),
    HBF_ROWS(12, 6, 0, 15, 0, 15, 0, 15),
    HBF_ROWS(14, 7, 0, 15, 0, 15, 0, 15),
    HBF_ROWS(16, 8, 0, 15, 0, 15, 0, 15),
    {"fltheqi", heqInit, 2, 1, 0, 15},
    {"flthequ", heqUpdate, 3, 1, 0, 15},
    {"fltheq", heq, 3, 3, 0, 15},
    {"fltheq", heq, 3, 3, 0, 15},
    {"fltapf1_6i", allPassInit, 2, 1, 0, 15},
    {"fltapf1_6u", allPassUpdate, 3, 1, 0, 15},
    {"fltapf1_6", allPass<false>, 3, 3, 0, 15},
    {"fltapf1_6g", allPass<true>, 3, 3, 0, 15},
};

#undef HBF_ROWS

// The position of a row is its kind number, so the empty row keeps heq at 22 and the all-pass at
// 23. The last number is the state size in bytes, such as 6 doubles = 48 for a biquad; a change of
// layout above must be repeated here.
const CDCDAWFilterKindDesc kFilterKindTable[24] = {
    {"fltbiqi", "fltbiqu", "fltbiqcommon", "fltbiqcommong", 48},
    {"fltbiqi", "fltbiqu", "fltbiqlp", "fltbiqlpg", 48},
    {"fltbiqi", "fltbiqu", "fltbiqhp", "fltbiqhpg", 48},
    {"fltbiqi", "fltbiqu", "fltbiqbp", "fltbiqbpg", 48},
    {"fltbiqi", "fltbiqu", "fltbiqnotch", "fltbiqnotchg", 48},
    {"fltlphp1i", "fltlphp1u", "fltlp1a", "fltlp1ag", 40},
    {"fltlphp1i", "fltlphp1u", "fltlp1b", "fltlp1bg", 40},
    {"fltlphp1i", "fltlphp1u", "fltlp1c", "fltlp1cg", 40},
    {"fltlphp1i", "fltlphp1u", "fltlp1d", "fltlp1dg", 40},
    {"fltlphp1i", "fltlphp1u", "flthp1a", "flthp1ag", 40},
    {"fltlphp1i", "fltlphp1u", "flthp1b", "flthp1bg", 40},
    {"fltlphp1i", "fltlphp1u", "flthp1c", "flthp1cg", 40},
    {"fltlphp1i", "fltlphp1u", "flthp1d", "flthp1dg", 40},
    {"flthbf2i", "flthbf2u", "flthbf2", "flthbf2g", 160},
    {"flthbf4i", "flthbf4u", "flthbf4", "flthbf4g", 240},
    {"flthbf6i", "flthbf6u", "flthbf6", "flthbf6g", 320},
    {"flthbf8i", "flthbf8u", "flthbf8", "flthbf8g", 400},
    {"flthbf10i", "flthbf10u", "flthbf10", "flthbf10g", 480},
    {"flthbf12i", "flthbf12u", "flthbf12", "flthbf12g", 560},
    {"flthbf14i", "flthbf14u", "flthbf14", "flthbf14g", 640},
    {"flthbf16i", "flthbf16u", "flthbf16", "flthbf16g", 720},
    {nullptr, nullptr, nullptr, nullptr, 0},
    {"fltheqi", "flthequ", "fltheq", "fltheq", 160},
    {"fltapf1_6i", "fltapf1_6u", "fltapf1_6", "fltapf1_6g", 144},
};

// Both noise kernels advance the generator in argument 1, hence mask 3; the resamplers below keep
// no state and write only argument 0.
const CDCDAWOpDesc kDenormNoiseOp = {"denormn", denormNoise, 2, 3, 0, 15};
const CDCDAWOpDesc kDenormOp = {"denorm", denorm, 3, 3, 0, 15};
const CDCDAWOpDesc kDecim2Op = {"decim2", decim2, 2, 1, 200, 4};
const CDCDAWOpDesc kDecim2sOp = {"decim2s", decim2s, 2, 1, 200, 4};
const CDCDAWOpDesc kInterp2Op = {"interp2", interp2, 2, 1, 200, 5};

}  // namespace zem
