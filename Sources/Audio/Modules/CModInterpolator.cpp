/*
 * Turns each block of n frames into one of 2n through an engine kernel. registerOps has to come
 * before resolveOps, which stores the index that process tests for every channel.
 */
#include "Audio/Modules/CModInterpolator.h"

#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Kernels/FilterKernels.h"

namespace zem {

void CModInterpolator::registerOps() { registerKernel(kInterp2Op); }

void CModInterpolator::resolveOps() { interp2Op = findKernel(kInterp2Op); }

void CModInterpolator::prepare()
{
    // Latency counts samples at the output rate: 64 samples at the input last as long as 128 here.
    if (scheduleRebuilt)
        prepareChannels(2.0, 2 * inputLatency);
}

void CModInterpolator::process()
{
    while (startCycle()) {
        const int32_t frames = cycleFrames;
        for (int k = 0; frames > 0 && k < channelCount; ++k) {
            const int32_t out = engine->acquireBuffer(frames * 16);
            // Without the kernel (a full op table) the channel goes silent.
            if (interp2Op >= 0)
                engine->runOp(interp2Op, frames, 0.0, out, inputList[k]->bufferId);
            else
                engine->runCore(CDCDAWCoreOp::fill0, 2 * frames, 0.0, out);
            handOn(k, out, 2 * frames);
        }
        advanceClock();
        if (endCycle())
            return;
    }
}

}  // namespace zem
