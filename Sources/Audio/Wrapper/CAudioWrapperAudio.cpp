// The audio side of the wrapper: preparation, the host-state parameters, the
// latency protocol and the per-block pass over the host's buffers.

#include "Audio/Graph/CAudioBlockQueue.h"
#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessPort.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Modules/CModOutput.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Core/Log.h"

#include <cmath>
#include <cstring>

namespace zem {

namespace {

// The environment's clock after `frames` more frames. The rate is finite and
// positive (setSampleRate refuses any other), yet a rate near 0 could still
// overflow the quotient: the clock then stands rather than turn infinite.
void advanceEnvTime(CAudioEnv* env, int32_t frames)
{
    const double next = env->time + double(frames) / env->sampleRate;
    if (std::isfinite(next))
        env->time = next;
}

}  // namespace

int32_t CAudioWrapper::getLatency() const { return audioEnv ? audioEnv->latency : 0; }

void CAudioWrapper::prepare()
{
    {
        CLock guard(audioEnv->getLock());
        if (audioEnv->prepared)
            return;
        audioEnv->prepared = true;
    }
    if (reconfigure) {
        reconfigure = false;
        interfaceBase->sendChannelCounts(-1);
        startHostInputQueue();
    }
    vizCollector->collect();
    // The audio thread's commits find their room made here, for every
    // channel group.
    collector->reserveCommitRoom(groupCount);
    collector->commitPendingChanges(audioEnv->time);
    runSlice(nullptr, nullptr, 1, 0, false);
    advanceEnvTime(audioEnv, 1);
    reserveSliceBuffers();
}

// The one-frame pass left its buffers a frame long, and the first slices
// would grow them on the audio thread. Grown here instead, as many as the
// graph ever held at once and may keep besides: a slice, a fade or an
// automation step reaches no deeper into the free list than that.
void CAudioWrapper::reserveSliceBuffers()
{
    engine->reserveBuffers(engine->getStats().slotHighWater + engine->getHeldDemand(), kSliceFrames * 8);
}

void CAudioWrapper::startHostInputQueue()
{
    // The feed first deletes, newest first, the queues of which a chain ran
    // dry; an older queue still holding blocks stays and plays out first.
    CAudioBlockQueue* queue = hostInput->appendQueue(audioEnv->sampleRate);
    // A channel id of 16 or more would read as the next port's: host
    // channels past the port's 16 get no chain and are not queued.
    const int32_t chains = inputChannels < kAudioMaxChannelsPerPort ? inputChannels : kAudioMaxChannelsPerPort;
    for (int32_t c = 0; c < chains; ++c)
        queue->addChannel(c, 0, 0);
    if (chains < inputChannels)
        logFormatted(emptyString, "host input: channels %d to %d are not processed (at most %d)", int(chains + 1),
                     int(inputChannels), int(kAudioMaxChannelsPerPort));
}

void CAudioWrapper::drainOutput()
{
    while (outputProcess->startCycle()) {
        outputProcess->advanceClock();
        if (outputProcess->endCycle())
            break;
    }
}

void CAudioWrapper::suspend()
{
    {
        CLock guard(audioEnv->getLock());
        if (!audioEnv->prepared)
            return;
        audioEnv->prepared = false;
    }
    mainProcess->flush();
    outputProcess->flush();
    // What blocks skipped before the flush would put in after it is dropped.
    if (!skipBusy.exchange(true, std::memory_order_acquire)) {
        skipKept = 0;
        skipTotal = 0;
        skipPending.store(false, std::memory_order_relaxed);
        skipBusy.store(false, std::memory_order_release);
    }
    vizCollector->dropPendingData();
    interfaceBase->sendClear();
}

void CAudioWrapper::setSampleRate(double rate)
{
    // The clock divides by the rate: 0, a negative or a non-finite rate
    // would leave the time infinite or NaN for good, and every change timed
    // after it would never apply.
    if (!(std::isfinite(rate) && rate > 0.0)) {
        logFormatted(emptyString, "sample rate %g refused; the instance keeps %g Hz", rate, audioEnv->sampleRate);
        return;
    }
    if (rate == audioEnv->sampleRate)
        return;
    {
        CLock guard(audioEnv->getLock());
        audioEnv->sampleRate = rate;
        reconfigure = true;
    }
    interfaceBase->sendSampleRate(-1);
}

void CAudioWrapper::setHostParam(CAudioParam* param, double value)
{
    if (!param)
        return;
    // The host reports the change collects go out once the lock is left.
    CAudioParamLockContext context(param->getLock(), nullptr);
    // Stamped with the environment's clock and handed to the processes now,
    // so the engine applies it at this point of the stream.
    CAudioParamChangeOptions options;
    options.deliverNow = true;
    options.time = audioEnv->time;
    applyValue(param, context, 0, 0, value, param, options);
}

void CAudioWrapper::setOffline(bool offline)
{
    if (offline != hostOffline) {
        hostOffline = offline;
        setHostParam(paramOffline, offline ? 1.0 : 0.0);
    }
    int32_t mode = 0;
    if (offline) {
        const double rate = audioEnv->sampleRate;
        if (rate < 72000.0)
            mode = oversamplingLevel + 1;
        else if (rate < 144000.0)
            mode = oversamplingLevel;
        else
            mode = oversamplingLevel > 1 ? oversamplingLevel - 1 : 0;
        if (mode > 3)
            mode = 3;
    }
    if (mode != hostOversamplingMode) {
        hostOversamplingMode = mode;
        setHostParam(paramOversamplingMode, double(mode));
    }
}

void CAudioWrapper::setTempo(double bpm)
{
    if (!useHostBpm || bpm == hostTempo)
        return;
    hostTempo = bpm;
    setHostParam(paramBpm, bpm);
}

void CAudioWrapper::setRecording(bool recording)
{
    if (!useHostRecording || recording == hostRecording)
        return;
    hostRecording = recording;
    setHostParam(paramRecording, recording ? 1.0 : 0.0);
}

void CAudioWrapper::onLatencyReported()
{
    if (latencyReported)
        return;
    ioChangePending = false;
    latencyReported = true;
}

void CAudioWrapper::onLatencyChanged()
{
    ioChangePending = true;
    latencyReported = false;
}

void CAudioWrapper::setHostInputFormat(int32_t count, bool isDouble, bool interleaved, bool sideDouble,
                                       bool sideInterleaved)
{
    inputIsDouble = isDouble;
    inputInterleaved = interleaved;
    sideChainIsDouble = sideDouble;
    sideChainInterleaved = sideInterleaved;
    if (count != inputChannels || sideChainChannels != 0) {
        CLock guard(audioEnv->getLock());
        sideChainChannels = 0;
        inputChannels = count;
        reconfigure = true;
    }
}

void CAudioWrapper::setHostOutputFormat(int32_t count, bool isDouble, bool interleaved)
{
    outputIsDouble = isDouble;
    outputInterleaved = interleaved;
    if (count != outputChannels) {
        CLock guard(audioEnv->getLock());
        reconfigure = true;
        outputChannels = count;
    }
}

void CAudioWrapper::logPoolEmptyOnce()
{
    if (poolEmptyLogged)
        return;
    poolEmptyLogged = true;
    logLineText("The engine's buffer pool is empty: a host input channel is silent");
}

void CAudioWrapper::skipBlock(const void* const* inputs, int32_t frames, bool isDouble)
{
    if (frames <= 0 || !skipStore || skipBusy.exchange(true, std::memory_order_acquire))
        return;
    const int32_t room = kSkipFrames - skipKept;
    const int32_t kept = frames < room ? frames : room;
    const int32_t channels = internalChannelCount < kMaxChannels ? internalChannelCount : kMaxChannels;
    for (int32_t c = 0; c < channels && kept > 0; ++c) {
        double* to = skipStore.get() + size_t(c) * kSkipFrames + skipKept;
        const void* from = inputs ? inputs[c] : nullptr;
        if (!from)
            std::memset(to, 0, size_t(kept) * 8);
        else if (isDouble)
            std::memcpy(to, from, size_t(kept) * 8);
        else
            for (int32_t i = 0; i < kept; ++i)
                to[i] = double(static_cast<const float*>(from)[i]);
    }
    skipKept += kept;
    skipTotal += frames;
    skipPending.store(true, std::memory_order_relaxed);
    skipBusy.store(false, std::memory_order_release);
}

void CAudioWrapper::runSkipped()
{
    if (skipBusy.exchange(true, std::memory_order_acquire))
        return;
    const int32_t kept = skipKept;
    // Past the kept frames the input is silence: beyond the latency more of
    // it leaves the delay lines as they are, so no more runs.
    const int64_t most = int64_t(kept) + (audioEnv->latency > 0 ? audioEnv->latency : 0) + kSliceFrames;
    const int64_t total = skipTotal < most ? skipTotal : most;
    skipKept = 0;
    skipTotal = 0;
    skipPending.store(false, std::memory_order_relaxed);
    const bool wasDouble = inputIsDouble;
    inputIsDouble = true;
    for (int64_t done = 0; done < total;) {
        int32_t n = total - done < kSliceFrames ? int32_t(total - done) : kSliceFrames;
        const bool fromStore = done < kept;
        if (fromStore && kept - done < n)
            n = int32_t(kept - done);
        runSlice(fromStore ? skipInputs : nullptr, nullptr, n, fromStore ? int32_t(done) : 0, false);
        advanceEnvTime(audioEnv, n);
        done += n;
    }
    inputIsDouble = wasDouble;
    skipBusy.store(false, std::memory_order_release);
}

void CAudioWrapper::processBlock(void* const* inputs, void* const* outputs, int32_t frames)
{
    vizCollector->collect();
    collector->commitPendingChanges(audioEnv->time);
    if (skipPending.load(std::memory_order_relaxed))
        runSkipped();
    if (frames <= 0)
        return;
    for (int32_t offset = 0; offset < frames; offset += kSliceFrames) {
        const int32_t n = frames - offset < kSliceFrames ? frames - offset : kSliceFrames;
        // The input pointers are offset inside runSlice.
        runSlice(inputs, outputs, n, offset, true);
    }
    advanceEnvTime(audioEnv, frames);
}

void CAudioWrapper::runSlice(void* const* inputs, void* const* outputs, int32_t frames, int32_t offset, bool deliver)
{
    CAudioBlockQueue* queue = hostInput->lastQueue;
    for (int32_t c = 0; c < inputChannels; ++c) {
        if (!queue || !queue->ringOf(c))
            continue;
        const int32_t id = engine->acquireBuffer(frames * 8);
        if (id == -1) {
            logPoolEmptyOnce();
            continue;
        }
        double* target = engine->bufferData(id);
        const void* source = inputs ? inputs[c] : nullptr;
        if (!source)
            std::memset(target, 0, size_t(frames) * 8);
        else if (inputIsDouble)
            std::memcpy(target, static_cast<const double*>(source) + offset, size_t(frames) * 8);
        else {
            const float* from = static_cast<const float*>(source) + offset;
            for (int32_t i = 0; i < frames; ++i)
                target[i] = double(from[i]);
        }
        queue->push(c, id, frames);
    }
    mainProcess->process();
    if (deliver) {
        renderOutput(outputs, frames, offset);
    } else {
        engine->runQueuedTasks();
        drainOutput();
    }
}

void CAudioWrapper::renderOutput(void* const* outputs, int32_t frames, int32_t offset)
{
    const int32_t channels = outputChannels < kMaxChannels ? outputChannels : kMaxChannels;
    // Only the channels in use are counted; the rest is never read.
    int32_t written[kMaxChannels];
    for (int32_t c = 0; c < channels; ++c)
        written[c] = 0;
    while (outputProcess->startCycle()) {
        engine->runQueuedTasks();
        const int32_t cycle = outputProcess->cycleFrames;
        CAudioProcessPort* port = outputProcess->mainPort;
        const int32_t slots = port ? (port->slotCount < channels ? port->slotCount : channels) : 0;
        for (int32_t c = 0; c < slots; ++c) {
            const CAudioBlockNode* block = port->channelInputs[c];
            if (!block)
                continue;
            const int32_t room = frames - written[c];
            const int32_t m = cycle < room ? cycle : room;
            if (m <= 0)
                continue;
            void* target = outputs ? outputs[c] : nullptr;
            if (target) {
                const double* from = engine->bufferData(block->bufferId);
                if (outputIsDouble)
                    std::memcpy(static_cast<double*>(target) + offset + written[c], from, size_t(m) * 8);
                else {
                    float* to = static_cast<float*>(target) + offset + written[c];
                    for (int32_t i = 0; i < m; ++i)
                        to[i] = float(from[i]);
                }
            }
            written[c] += m;
        }
        outputProcess->advanceClock();
        if (outputProcess->endCycle())
            break;
    }
    for (int32_t c = 0; c < channels; ++c) {
        void* target = outputs ? outputs[c] : nullptr;
        if (!target || written[c] >= frames)
            continue;
        const size_t count = size_t(frames - written[c]);
        if (outputIsDouble)
            std::memset(static_cast<double*>(target) + offset + written[c], 0, count * 8);
        else
            std::memset(static_cast<float*>(target) + offset + written[c], 0, count * 4);
    }
}

}  // namespace zem
