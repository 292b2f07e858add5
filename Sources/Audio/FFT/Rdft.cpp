#include "Audio/FFT/Rdft.h"

#include <cmath>

// Complex data is interleaved (re, im); a complex transform of n doubles has
// n/2 points. Forward butterflies use exp(+i); the backward transform runs
// the same butterflies on the conjugate and conjugates in its last stage.

namespace zem {

namespace {

// ip[2..] receives the bit-reversal offsets; a (n doubles) is permuted.
void bitrv2(int n, int* ip, double* a)
{
    ip[0] = 0;
    int l = n;
    int m = 1;
    while ((m << 3) < l) {
        l >>= 1;
        for (int j = 0; j < m; j++)
            ip[m + j] = ip[j] + l;
        m <<= 1;
    }
    const int m2 = 2 * m;
    auto swap = [a](int x, int y) {
        const double xr = a[x];
        const double xi = a[x + 1];
        a[x] = a[y];
        a[x + 1] = a[y + 1];
        a[y] = xr;
        a[y + 1] = xi;
    };
    if ((m << 3) == l) {
        for (int k = 0; k < m; k++) {
            for (int j = 0; j < k; j++) {
                int j1 = 2 * j + ip[k];
                int k1 = 2 * k + ip[j];
                swap(j1, k1);
                j1 += m2;
                k1 += 2 * m2;
                swap(j1, k1);
                j1 += m2;
                k1 -= m2;
                swap(j1, k1);
                j1 += m2;
                k1 += 2 * m2;
                swap(j1, k1);
            }
            const int j1 = 2 * k + m2 + ip[k];
            swap(j1, j1 + m2);
        }
    } else {
        for (int k = 1; k < m; k++) {
            for (int j = 0; j < k; j++) {
                const int j1 = 2 * j + ip[k];
                const int k1 = 2 * k + ip[j];
                swap(j1, k1);
                swap(j1 + m2, k1 + m2);
            }
        }
    }
}

// The twiddle table: nw doubles (nw/2 points of exp(i t), t in [0, pi/4]),
// bit-reversed; records nw in ip[0].
void makewt(int nw, int* ip, double* w)
{
    ip[0] = nw;
    ip[1] = 1;
    if (nw > 2) {
        const int nwh = nw >> 1;
        const double delta = std::atan(1.0) / nwh;
        w[0] = 1;
        w[1] = 0;
        w[nwh] = std::cos(delta * nwh);
        w[nwh + 1] = w[nwh];
        if (nwh > 2) {
            for (int j = 2; j < nwh; j += 2) {
                const double x = std::cos(delta * j);
                const double y = std::sin(delta * j);
                w[j] = x;
                w[j + 1] = y;
                w[nw - j] = y;
                w[nw - j + 1] = x;
            }
            bitrv2(nw, ip + 2, w);
        }
    }
}

// The real-to-complex table: nc halved cosines and sines; records nc in ip[1].
void makect(int nc, int* ip, double* c)
{
    ip[1] = nc;
    if (nc > 1) {
        const int nch = nc >> 1;
        const double delta = std::atan(1.0) / nch;
        c[0] = std::cos(delta * nch);
        c[nch] = 0.5 * c[0];
        for (int j = 1; j < nch; j++) {
            c[j] = 0.5 * std::cos(delta * j);
            c[nc - j] = 0.5 * std::sin(delta * j);
        }
    }
}

// The first step of a radix-4 butterfly over a[j], a[j+l], a[j+2l], a[j+3l]:
// the sums and differences of its two pairs.
struct Sums {
    Sums(const double* a, int j, int l)
    {
        const int j1 = j + l;
        const int j2 = j1 + l;
        const int j3 = j2 + l;
        x0r = a[j] + a[j1];
        x0i = a[j + 1] + a[j1 + 1];
        x1r = a[j] - a[j1];
        x1i = a[j + 1] - a[j1 + 1];
        x2r = a[j2] + a[j3];
        x2i = a[j2 + 1] + a[j3 + 1];
        x3r = a[j2] - a[j3];
        x3i = a[j2 + 1] - a[j3 + 1];
    }
    double x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i;
};

// One plain radix-4 butterfly.
inline void butterfly4(double* a, int j, int l)
{
    const int j1 = j + l;
    const int j2 = j1 + l;
    const int j3 = j2 + l;
    const Sums x(a, j, l);
    const double x0r = x.x0r, x0i = x.x0i;
    const double x1r = x.x1r, x1i = x.x1i, x2r = x.x2r, x2i = x.x2i, x3r = x.x3r, x3i = x.x3i;
    a[j] = x0r + x2r;
    a[j + 1] = x0i + x2i;
    a[j2] = x0r - x2r;
    a[j2 + 1] = x0i - x2i;
    a[j1] = x1r - x3i;
    a[j1 + 1] = x1i + x3r;
    a[j3] = x1r + x3i;
    a[j3 + 1] = x1i - x3r;
}

// The butterfly of the block whose twiddles are the eighth turn: wk1r is
// cos(pi/4).
inline void butterflyEighth(double* a, int j, int l, double wk1r)
{
    const int j1 = j + l;
    const int j2 = j1 + l;
    const int j3 = j2 + l;
    const Sums x(a, j, l);
    double x0r = x.x0r;
    double x0i = x.x0i;
    const double x1r = x.x1r, x1i = x.x1i, x2r = x.x2r, x2i = x.x2i, x3r = x.x3r, x3i = x.x3i;
    a[j] = x0r + x2r;
    a[j + 1] = x0i + x2i;
    a[j2] = x2i - x0i;
    a[j2 + 1] = x0r - x2r;
    x0r = x1r - x3i;
    x0i = x1i + x3r;
    a[j1] = wk1r * (x0r - x0i);
    a[j1 + 1] = wk1r * (x0r + x0i);
    x0r = x3i + x1r;
    x0i = x3r - x1i;
    a[j3] = wk1r * (x0i - x0r);
    a[j3 + 1] = wk1r * (x0i + x0r);
}

// The twiddles of outputs 1, 2 and 3 of a butterfly.
struct Twiddles {
    double w1r, w1i, w2r, w2i, w3r, w3i;
};

// Group k1 (2, 4, ...): w2 from the table at k1, w1 at 2 k1 for the first
// half of the group and at 2 k1 + 2 for the second, whose w2 is turned by i.
inline Twiddles firstHalf(const double* w, int k1)
{
    const double wk2r = w[k1];
    const double wk2i = w[k1 + 1];
    const double wk1r = w[2 * k1];
    const double wk1i = w[2 * k1 + 1];
    return {wk1r, wk1i, wk2r, wk2i, wk1r - 2 * wk2i * wk1i, 2 * wk2i * wk1r - wk1i};
}

inline Twiddles secondHalf(const double* w, int k1)
{
    const double wk2r = w[k1];
    const double wk2i = w[k1 + 1];
    const double wk1r = w[2 * k1 + 2];
    const double wk1i = w[2 * k1 + 3];
    return {wk1r, wk1i, -wk2i, wk2r, wk1r - 2 * wk2r * wk1i, 2 * wk2r * wk1r - wk1i};
}

inline void butterflyTwiddled(double* a, int j, int l, const Twiddles& t)
{
    const int j1 = j + l;
    const int j2 = j1 + l;
    const int j3 = j2 + l;
    const Sums x(a, j, l);
    double x0r = x.x0r;
    double x0i = x.x0i;
    const double x1r = x.x1r, x1i = x.x1i, x2r = x.x2r, x2i = x.x2i, x3r = x.x3r, x3i = x.x3i;
    a[j] = x0r + x2r;
    a[j + 1] = x0i + x2i;
    x0r -= x2r;
    x0i -= x2i;
    a[j2] = t.w2r * x0r - t.w2i * x0i;
    a[j2 + 1] = t.w2r * x0i + t.w2i * x0r;
    x0r = x1r - x3i;
    x0i = x1i + x3r;
    a[j1] = t.w1r * x0r - t.w1i * x0i;
    a[j1 + 1] = t.w1r * x0i + t.w1i * x0r;
    x0r = x1r + x3i;
    x0i = x1i - x3r;
    a[j3] = t.w3r * x0r - t.w3i * x0i;
    a[j3 + 1] = t.w3r * x0i + t.w3i * x0r;
}

// The first radix-4 stage over groups of 8 doubles.
void cft1st(int n, double* a, const double* w)
{
    butterfly4(a, 0, 2);
    butterflyEighth(a, 8, 2, w[2]);
    int k1 = 0;
    for (int j = 16; j < n; j += 16) {
        k1 += 2;
        butterflyTwiddled(a, j, 2, firstHalf(w, k1));
        butterflyTwiddled(a, j + 8, 2, secondHalf(w, k1));
    }
}

// A middle radix-4 stage of span l.
void cftmdl(int n, int l, double* a, const double* w)
{
    const int m = l << 2;
    for (int j = 0; j < l; j += 2)
        butterfly4(a, j, l);
    for (int j = m; j < l + m; j += 2)
        butterflyEighth(a, j, l, w[2]);
    int k1 = 0;
    const int m2 = 2 * m;
    for (int k = m2; k < n; k += m2) {
        k1 += 2;
        const Twiddles first = firstHalf(w, k1);
        for (int j = k; j < l + k; j += 2)
            butterflyTwiddled(a, j, l, first);
        const Twiddles second = secondHalf(w, k1);
        for (int j = k + m; j < l + (k + m); j += 2)
            butterflyTwiddled(a, j, l, second);
    }
}

// The stages before the last; returns the span of the last one.
int cftStages(int n, double* a, const double* w)
{
    int l = 2;
    if (n > 8) {
        cft1st(n, a, w);
        l = 8;
        while ((l << 2) < n) {
            cftmdl(n, l, a, w);
            l <<= 2;
        }
    }
    return l;
}

// Forward complex transform of bit-reversed data (n doubles).
void cftfsub(int n, double* a, const double* w)
{
    const int l = cftStages(n, a, w);
    if ((l << 2) == n) {
        for (int j = 0; j < l; j += 2)
            butterfly4(a, j, l);
    } else {
        for (int j = 0; j < l; j += 2) {
            const int j1 = j + l;
            const double x0r = a[j] - a[j1];
            const double x0i = a[j + 1] - a[j1 + 1];
            a[j] += a[j1];
            a[j + 1] += a[j1 + 1];
            a[j1] = x0r;
            a[j1 + 1] = x0i;
        }
    }
}

// Backward complex transform of conjugated, bit-reversed data: the forward
// stages, then a last stage that conjugates its result.
void cftbsub(int n, double* a, const double* w)
{
    const int l = cftStages(n, a, w);
    if ((l << 2) == n) {
        for (int j = 0; j < l; j += 2) {
            const int j1 = j + l;
            const int j2 = j1 + l;
            const int j3 = j2 + l;
            const double x0r = a[j] + a[j1];
            const double x0i = -a[j + 1] - a[j1 + 1];
            const double x1r = a[j] - a[j1];
            const double x1i = -a[j + 1] + a[j1 + 1];
            const double x2r = a[j2] + a[j3];
            const double x2i = a[j2 + 1] + a[j3 + 1];
            const double x3r = a[j2] - a[j3];
            const double x3i = a[j2 + 1] - a[j3 + 1];
            a[j] = x0r + x2r;
            a[j + 1] = x0i - x2i;
            a[j2] = x0r - x2r;
            a[j2 + 1] = x0i + x2i;
            a[j1] = x1r - x3i;
            a[j1 + 1] = x1i - x3r;
            a[j3] = x1r + x3i;
            a[j3 + 1] = x1i + x3r;
        }
    } else {
        for (int j = 0; j < l; j += 2) {
            const int j1 = j + l;
            const double x0r = a[j] - a[j1];
            const double x0i = -a[j + 1] + a[j1 + 1];
            a[j] += a[j1];
            a[j + 1] = -a[j + 1] - a[j1 + 1];
            a[j1] = x0r;
            a[j1 + 1] = x0i;
        }
    }
}

// Turns the complex transform of the even/odd pairs into the real spectrum.
void rftfsub(int n, double* a, int nc, const double* c)
{
    const int m = n >> 1;
    const int ks = 2 * nc / m;
    int kk = 0;
    for (int j = 2; j < m; j += 2) {
        const int k = n - j;
        kk += ks;
        const double wkr = 0.5 - c[nc - kk];
        const double wki = c[kk];
        const double xr = a[j] - a[k];
        const double xi = a[j + 1] + a[k + 1];
        const double yr = wkr * xr - wki * xi;
        const double yi = wkr * xi + wki * xr;
        a[j] -= yr;
        a[j + 1] -= yi;
        a[k] += yr;
        a[k + 1] -= yi;
    }
}

// The inverse of rftfsub, leaving the data conjugated for cftbsub.
void rftbsub(int n, double* a, int nc, const double* c)
{
    a[1] = -a[1];
    const int m = n >> 1;
    const int ks = 2 * nc / m;
    int kk = 0;
    for (int j = 2; j < m; j += 2) {
        const int k = n - j;
        kk += ks;
        const double wkr = 0.5 - c[nc - kk];
        const double wki = c[kk];
        const double xr = a[j] - a[k];
        const double xi = a[j + 1] + a[k + 1];
        const double yr = wkr * xr + wki * xi;
        const double yi = wkr * xi - wki * xr;
        a[j] -= yr;
        a[j + 1] = yi - a[j + 1];
        a[k] += yr;
        a[k + 1] = yi - a[k + 1];
    }
    a[m + 1] = -a[m + 1];
}

}  // namespace

void rdft(int n, int isgn, double* a, int* ip, double* w)
{
    int nw = ip[0];
    if (n > (nw << 2)) {
        nw = n >> 2;
        makewt(nw, ip, w);
    }
    int nc = ip[1];
    if (n > (nc << 2)) {
        nc = n >> 2;
        makect(nc, ip, w + nw);
    }
    if (isgn >= 0) {
        if (n > 4) {
            bitrv2(n, ip + 2, a);
            cftfsub(n, a, w);
            rftfsub(n, a, nc, w + nw);
        } else if (n == 4) {
            cftfsub(n, a, w);
        }
        const double xi = a[0] - a[1];
        a[0] += a[1];
        a[1] = xi;
    } else {
        a[1] = 0.5 * (a[0] - a[1]);
        a[0] -= a[1];
        if (n > 4) {
            rftbsub(n, a, nc, w + nw);
            bitrv2(n, ip + 2, a);
            cftbsub(n, a, w);
        } else if (n == 4) {
            // A two-point complex transform is its own inverse.
            cftfsub(n, a, w);
        }
    }
}

int rdftIpCount(int n)
{
    return int(std::ceil(std::sqrt(double(n / 2)) + 2.0));
}

int rdftWCount(int n)
{
    return n / 2;
}

}  // namespace zem
