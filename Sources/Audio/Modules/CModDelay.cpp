#include "Audio/Modules/CModDelay.h"

#include "Audio/Graph/CAudioDelayLine.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Modules/CModBypass.h"
#include "Core/CMath.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zem {

int32_t nearestSample(double x)
{
    return std::isfinite(x) ? roundToInt(x) : 0;
}

namespace {

// Host automation may deliver a value that is not finite: it reads as 0.
double finiteOr0(double x) { return std::isfinite(x) ? x : 0.0; }

}  // namespace

CModDelayModule::~CModDelayModule()
{
    spare.release();
    if (line)
        engine->addHeldDemand(-CAudioDelayLine::kMaxHeld);
    delete line;
}

void CModDelayModule::bindParams()
{
    for (int k = 0; k < kKeyCount; ++k) {
        changed[k] = &changedFlags[k];
        process->regModuleParam(k, &storages[k]);
    }
}

void CModDelayModule::configure()
{
    secondsFlag = def->getBoolAttr("is-latency-seconds", false);
    if (secondsFlag) {
        const double v = finiteOr0(def->getDoubleAttr("latency", 0.0));
        latencySeconds = v < 0.0 ? 0.0 : v;
    } else {
        const int32_t v = def->getIntAttr("latency", 0);
        latencySamples = v < 0 ? 0 : v;
    }
    positiveFlag = def->getBoolAttr("is-latency-positive", false);
}

int32_t CModDelayModule::requestedDelay() const
{
    const double rate = channelRate > 0 ? channelRate : 44100.0;
    const int32_t mode = nearestSample(value(storages[kTimeMode], 0.0));
    double t = finiteOr0(value(storages[kTime], 0.0));
    if (mode == 1)
        t = t * 1000.0 / 340.29;
    else if (mode == 2)
        t = t * 1000.0 / 1116.437;
    const int32_t s = nearestSample(value(storages[kSamples], 0.0));
    double total = t + double(s) / rate;
    if (total > kMaxSeconds)
        total = kMaxSeconds;
    return nearestSample(total * rate);
}

void CModDelayModule::update()
{
    const double rate = channelRate > 0 ? channelRate : 44100.0;
    if (needsRebuild) {
        const double blockSize = finiteOr0(value(storages[kBlockSize], 64.0));
        const double transTime = finiteOr0(value(storages[kTransTime], 0.01));
        const double steady = finiteOr0(value(storages[kSteadyValue], 0.0));
        // The line may keep as many input blocks (hold): the engine's
        // buffers reserved at resume count them.
        if (!line)
            engine->addHeldDemand(CAudioDelayLine::kMaxHeld);
        delete line;
        // Ring blocks are whole host slices, so that a steady slice is never
        // read across two of them (such a read is copied, not handed out).
        const int32_t block = nearestSample(blockSize > 64.0 ? blockSize : 64.0);
        const int32_t slices = int32_t(std::min<int64_t>((int64_t(block) + kSharedReadRoom - 1) / kSharedReadRoom,
                                                         CAudioDelayLine::kMaxBlockSize / kSharedReadRoom));
        line = new CAudioDelayLine(engine, slices * kSharedReadRoom,
                                   nearestSample((transTime > 0.0001 ? transTime : 0.0001) * rate), steady, false);
        if (spare.id == -1) {
            spare.engine = engine;
            spare.take(kSharedReadRoom * 8);
        }
        ownLatency = secondsFlag ? nearestSample(rate * latencySeconds) : latencySamples;
        // Sized for the largest delay reachable: L + 3 s with the positive
        // rule, L otherwise, so that no later delay grows a running ring;
        // with room for a host slice beyond it, so that steady cycles read
        // the ring in place.
        const int64_t largest = positiveFlag ? int64_t(ownLatency) + nearestSample(kMaxSeconds * rate) : ownLatency;
        const int64_t bounded = largest + CAudioDelayLine::kChunk + kSharedReadRoom;
        line->reset(bounded > 0x3FFFFFFF ? 0x3FFFFFFF : int32_t(bounded));
        if (channelCount > 0)
            channels[0].latency = inputLatency + ownLatency;
    }
    if (!line)
        return;
    if (changedFlags[kTime] || changedFlags[kSamples] || changedFlags[kTimeMode]) {
        int32_t d = requestedDelay();
        if (ownLatency > 0)
            d = positiveFlag ? ownLatency + d : ownLatency - d;
        line->setDelay(d < 0 ? 0 : d);
    }
}

void CModDelayModule::processBlock()
{
    if (channelCount == 0 || inputCount == 0 || !line)
        return;
    const int32_t in = (*inputs[0])->bufferId;
    // Unheard: no copy; the held input is written when the line is next
    // read. A fading line still runs, its weights advance with the reads.
    if (static_cast<const CModDelay*>(process)->isOutputUnheard() && line->hold(in, frames)) {
        engine->addBufferRef(in);
        channels[0].bufferId = in;
        return;
    }
    // A steady line hands out its ring; a fading one writes the mix.
    int32_t out = line->writeShared(in, frames);
    if (out == -1) {
        if (spare.id != -1 && frames <= kSharedReadRoom && engine->refCount(spare.id) == 1) {
            out = spare.id;
            engine->addBufferRef(out);
        } else {
            out = engine->acquireBuffer(frames * 8);
        }
        line->write(in, out, frames);
    }
    channels[0].bufferId = out;
}

void CModDelayModule::resetLine()
{
    if (line)
        line->reset(line->getMinLength());
}

void CModDelay::cycleStarted()
{
    outputUnheard = 0;
    if (linkCount == 0)
        return;
    for (int k = 0; k < linkCount; ++k) {
        const CAudioProcessLink& link = links[k];
        // Asked every cycle: the type's identity instead of a cast. Should
        // two copies of it ever differ, the stage only copies as before.
        if (link.destinationPort != 0 || &typeid(*link.destination) != &typeid(CModBypass) ||
            !static_cast<const CModBypass*>(link.destination)->ignoresMainPort())
            return;
        // Blocks still queued would be taken later, by a state not asked.
        const CAudioBlockQueue* queue = linkQueues[k];
        for (int r = 0; r < queue->getRingCount(); ++r)
            if (!queue->getRing(r)->isEmpty())
                return;
    }
    outputUnheard = 1;
}

void CModDelay::flushModules()
{
    for (CAudioProcessTerminalInstance* instance : instances)
        static_cast<CModDelayModule*>(instance->module)->resetLine();
}

}  // namespace zem
