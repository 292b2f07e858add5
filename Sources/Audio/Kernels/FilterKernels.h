#pragma once
// The recursive filter kernels, the filter-kind table, the denormal noise,
// two-times resampling, and the level-follower and fade kernels that no code
// registers.
//
// Calling pattern of every filter family:
//   init   (name ends in "i"): a0 new state (written), a1 coefficient source;
//          copies the coefficients and clears the history.
//   update (name ends in "u"): a0 new state (written), a1 current state, a2
//          coefficient source; coefficients from a2, history from a1 (a0 may
//          be a1).
//   process: a0 output (n samples), a1 state (read and written), a2 input.
//   gain-process (name ends in "g"): process with every output times c.
// The state is kept in locals for the block and written back once.

#include "Audio/Kernels/CDCDAWTypes.h"

namespace zem {

// Registered by the engine constructor, in this order (fltheq twice).
extern const CDCDAWOpDesc kFilterOpTable[70];

// The filter-kind table by kernel names (without prefix); kind 21 has none
// (null names, state 0).
struct CDCDAWFilterKindDesc {
    const char* init;
    const char* update;
    const char* process;
    const char* gainProcess;
    int32_t stateBytes;
};
extern const CDCDAWFilterKindDesc kFilterKindTable[24];

// The filter kinds of the half-band family: kind 12 + pairs, pairs 1..8.
constexpr int kFilterKindHalfBandFirst = 13;
constexpr int kFilterKindHalfBandLast = 20;
constexpr int kFilterKindConvolution = 21;
constexpr int kFilterKindAllPass = 23;

// Kernels the modules register: denormal noise (generator state: an int32
// in the first bytes of a1), and two-times decimation and interpolation.
extern const CDCDAWOpDesc kDenormNoiseOp;  // "denormn": a0 = +-1e-11
extern const CDCDAWOpDesc kDenormOp;       // "denorm": a0 = a2 +- 1e-11
extern const CDCDAWOpDesc kDecim2Op;       // "decim2": a0[i] = a1[2i]
extern const CDCDAWOpDesc kDecim2sOp;      // "decim2s": a0[i] = a1[2i + 1]
extern const CDCDAWOpDesc kInterp2Op;      // "interp2": a0[2i] = 2 a1[i], a0[2i + 1] = 0

// Unregistered: level followers (state doubles as indexed in the .cpp) and
// a fade to a constant on the cross-fade oscillator.
void kernelLevelReset(CDCDAWTask* t);
void kernelLevelCoefficients(CDCDAWTask* t);
void kernelLevelFollow3(CDCDAWTask* t);
void kernelLevelCoupled(CDCDAWTask* t);
void kernelFadeToConstant(CDCDAWTask* t);

}  // namespace zem
