/*
 * Sets up the output side of a process that changes the rate, and passes its finished blocks to
 * the links. prepareChannels must run before handOn, which relies on the records and queues filled
 * there. Kernels are found in the engine's table by their prefixed name.
 */
#include "Audio/Modules/CModResampler.h"

#include "Audio/Kernels/CDCDAWEngine.h"

#include <cstring>

namespace zem {

void CModResampler::prepareChannels(double rateFactor, int32_t latency)
{
    outputRate = sampleRate * rateFactor;
    outputCount = 0;
    for (int k = 0; k < linkCount; ++k)
        linkQueues[k] = links[k].view->appendQueue(outputRate);
    const int32_t slots = mainPort->slotCount < kMaxOutputs ? mainPort->slotCount : kMaxOutputs;
    for (int j = 0; j < slots; ++j) {
        const CAudioBlockNode& slot = mainPort->channelSlots[j];
        setOutput(outputCount++, slot.channelId, slot.group, latency);
        outputs[j].bufferId = -1;
        for (int k = 0; k < linkCount; ++k)
            linkQueues[k]->addChannel(slot.channelId, slot.group, latency);
    }
    inputList = mainPort->channelInputs;
    channelCount = slots;
}

void CModResampler::handOn(int k, int32_t id, int32_t frames)
{
    // The record keeps the id without a reference of its own; with no links the buffer is released
    // at once.
    outputs[k].bufferId = id;
    if (linkCount == 0) {
        engine->releaseBuffer(id);
        return;
    }
    // The caller's reference serves one link, so three links need only two more.
    for (int i = 1; i < linkCount; ++i)
        engine->addBufferRef(id);
    for (int i = 0; i < linkCount; ++i)
        linkQueues[i]->push(outputs[k].channelId, id, frames);
}

namespace {

// Builds the identifier that the lookup compares; a long name is cut so that the terminator still
// fits into the 80 characters.
void kernelName(const CDCDAWOpDesc& desc, char (&name)[80])
{
    std::strcpy(name, kDCDAWPrefix);
    std::strncat(name, desc.name, sizeof(name) - std::strlen(name) - 1);
}

}  // namespace

void CModResampler::registerKernel(const CDCDAWOpDesc& desc) const
{
    if (findKernel(desc) < 0 && engine->getOpCount() < CDCDAWEngine::kOpCount)
        engine->registerOp(desc);
}

int32_t CModResampler::findKernel(const CDCDAWOpDesc& desc) const
{
    char name[80];
    kernelName(desc, name);
    return engine->findOp(name);
}

}  // namespace zem
