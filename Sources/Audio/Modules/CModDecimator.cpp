/*
 * Halves the sample rate by keeping every second sample of each channel, whatever the block
 * lengths. The phase, which is the index of the first sample to keep in the next block, carries
 * the pattern across blocks and picks the kernel. An odd input latency is first made even by a
 * one-sample delay line per channel.
 */
#include "Audio/Modules/CModDecimator.h"

#include "Audio/Graph/CAudioDelayLine.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Kernels/FilterKernels.h"

#include <cmath>

namespace zem {

CModDecimator::~CModDecimator() { deleteLines(); }

void CModDecimator::deleteLines()
{
    for (int i = 0; i < lines.getCount(); ++i)
        delete lines[i];
    lines.setCount(0);
}

void CModDecimator::registerOps()
{
    registerKernel(kDecim2Op);
    registerKernel(kDecim2sOp);
}

void CModDecimator::resolveOps()
{
    decim2Op = findKernel(kDecim2Op);
    decim2sOp = findKernel(kDecim2sOp);
}

CErrorList* CModDecimator::init()
{
    // resolveOps() must have run by now, since its indices are copied here.
    opByPhase[0] = decim2Op;
    opByPhase[1] = decim2sOp;
    phase = 0;
    return nullptr;
}

void CModDecimator::flush()
{
    CAudioProcessBase::flush();
    phase = 0;
    for (int i = 0; i < lines.getCount(); ++i)
        lines[i]->clear();
}

void CModDecimator::prepare()
{
    if (!scheduleRebuilt)
        return;
    deleteLines();
    const int32_t latency = inputLatency;
    // Latency 5 becomes 3: the one-sample line makes it 6 input samples, or 3 at half rate.
    // Latency 4 becomes 2 and needs no lines.
    prepareChannels(0.5, (latency + (latency & 1)) >> 1);
    if ((latency & 1) == 0)
        return;
    const int32_t fade = int32_t(std::lround(0.015 * sampleRate));
    for (int k = 0; k < channelCount; ++k) {
        auto* line = new CAudioDelayLine(engine, 512, fade, 0.0, true);
        line->reset(0);
        line->setDelay(1);
        lines.append(line);
    }
}

void CModDecimator::process()
{
    while (startCycle()) {
        const int32_t frames = cycleFrames;
        // With 5 frames at phase 0, n is 3 (samples 0, 2, 4) and phase becomes 1; the next 5
        // frames give 2 (samples 1, 3) and phase 0. One frame at phase 1 gives none.
        const int32_t n = (frames - phase + 1) >> 1;
        const int32_t op = opByPhase[phase];
        for (int k = 0; n > 0 && k < channelCount; ++k) {
            int32_t source = inputList[k]->bufferId;
            int32_t scratch = -1;
            if (lines.getCount() > k) {
                CAudioDelayLine* line = lines[k];
                scratch = engine->acquireBuffer(frames * 8);
                if (line->isFresh())
                    engine->runCore(CDCDAWCoreOp::copy, 1, 0.0, line->getFirstSampleId(), source);
                line->write(source, scratch, frames);
                source = scratch;
            }
            const int32_t out = engine->acquireBuffer(n * 8);
            // Without the kernel (a full op table) the channel goes silent.
            if (op >= 0)
                engine->runOp(op, n, 0.0, out, source);
            else
                engine->runCore(CDCDAWCoreOp::fill0, n, 0.0, out);
            if (scratch != -1)
                engine->releaseBuffer(scratch);
            handOn(k, out, n);
        }
        // Updated after the loop because all channels share one phase.
        phase = 2 * n - frames + phase;
        advanceClock();
        if (endCycle())
            return;
    }
}

}  // namespace zem
