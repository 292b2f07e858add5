#pragma once
// The core kernels: sample-wise arithmetic, mixing, filling and cross-fade,
// registered first by the engine in this table's order; and the FIR family,
// which no code registers.
//
// Notation: n = frames, c = constant, a0..a4 the argument data; a0 is the
// destination. A kernel with n <= 0 does nothing. The destination may be
// a source's position: each source sample is read before its index is
// written. Ties and NaN comparisons in min/max give the second operand.

#include "Audio/Kernels/CDCDAWTypes.h"

namespace zem {

extern const CDCDAWOpDesc kCoreOpTable[34];

// FIR family (unregistered). a0 output, a1 ring record of three int32,
// a2 history, a3 coefficients, a4 input.
void kernelFirLong(CDCDAWTask* t);   // ring {L, step, q}; 16 x floor(L/16) taps
void kernelFir8(CDCDAWTask* t);      // ring {D, mask, q}; 8 taps
void kernelFir4(CDCDAWTask* t);      // ring {D, mask, q}; 4 taps
void kernelFir2(CDCDAWTask* t);      // a2 = {last input, input before}
void kernelGainByValue(CDCDAWTask* t);  // a0 = a3[0] x a4

}  // namespace zem
