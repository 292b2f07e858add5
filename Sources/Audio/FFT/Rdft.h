#pragma once
// The real discrete Fourier transform of the radix-4 split (the fft4g form):
// in place, with a bit-reversal work area `ip` and a cos/sin table `w` that
// the caller owns and may share between calls of any size up to the largest
// one the tables were built for.
//
// Plain C++ with no dependency at all: the engine's kernels, the image
// filter and the native benchmark build the same file.
//
// Packed layout of a spectrum of n real samples:
//   a[0]      = sum of a[j]                         (bin 0)
//   a[1]      = sum of a[j] * (-1)^j                (bin n/2)
//   a[2k]     = sum of a[j] * cos(2 pi j k / n)     0 < k < n/2
//   a[2k + 1] = sum of a[j] * sin(2 pi j k / n)     0 < k < n/2
// The inverse is unscaled: forward, inverse, then a[j] *= 2/n restores a.
//
// Threads: no state of its own. Two calls may share `ip` and `w` only when
// the tables are already built for the size (the first call writes them).
// Allocates nothing.

namespace zem {

// Transforms n real samples in place; n is a power of two, at least 2.
// isgn >= 0: forward; isgn < 0: inverse (unscaled).
// ip: at least rdftIpCount(n) ints; ip[0] = 0 before the first call builds
//     the tables (a call with a larger n than they cover rebuilds them).
// w:  at least rdftWCount(n) doubles.
void rdft(int n, int isgn, double* a, int* ip, double* w);

// ceil(sqrt(n / 2) + 2): the ints `ip` needs for size n.
int rdftIpCount(int n);
// n / 2: the doubles `w` needs for size n.
int rdftWCount(int n);

}  // namespace zem
