#pragma once
// The shared part of the two-times resampling processes: the output side
// at the new rate (one output record per channel of the main input, rings in
// every outgoing link's queue) and the hand-on of one output block.
//
// Threads: the thread that drives the graph. prepareChannels may allocate
// (queues and rings); handOn never does.

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Kernels/CDCDAWTypes.h"

namespace zem {

class CModResampler : public CAudioProcessBase {
protected:
    // Output rate = sampleRate x rateFactor; every output record and every
    // link's ring carries `latency` (samples at the output rate).
    void prepareChannels(double rateFactor, int32_t latency);
    // Stores `id` in output record k and hands its reference on: to the one
    // link, shared by several, or released without links.
    void handOn(int k, int32_t id, int32_t frames);
    // Registers the kernel unless its identifier is taken or the table is
    // full (an existing entry stays as it is).
    void registerKernel(const CDCDAWOpDesc& desc) const;
    // The kernel's index in the engine's table; -1 when absent.
    int32_t findKernel(const CDCDAWOpDesc& desc) const;

    CAudioBlockNode** inputList = nullptr;
    int32_t channelCount = 0;
};

}  // namespace zem
