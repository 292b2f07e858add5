/*
 * Passes input blocks to the linked processes without copying a sample. On a schedule rebuild,
 * prepare creates the output records and ring channels and keeps pointers into the main port's
 * arrays; process reads through those pointers until the next rebuild.
 */
#include "Audio/Modules/CModNode.h"

#include "Audio/Kernels/CDCDAWEngine.h"

namespace zem {

void CModNode::prepare()
{
    if (!scheduleRebuilt)
        return;
    const int32_t latency = inputLatency;
    outputRate = sampleRate;
    outputCount = 0;
    for (int k = 0; k < linkCount; ++k)
        linkQueues[k] = links[k].view->appendQueue(outputRate);
    for (int j = 0; j < mainPort->slotCount && j < kMaxOutputs; ++j) {
        const CAudioBlockNode& slot = mainPort->channelSlots[j];
        setOutput(outputCount++, slot.channelId, slot.group, latency);
        for (int k = 0; k < linkCount; ++k)
            linkQueues[k]->addChannel(slot.channelId, slot.group, latency);
    }
    inputList = mainPort->channelInputs;
    inputSlots = mainPort->channelSlots;
    inputCount = mainPort->slotCount;
}

void CModNode::process()
{
    while (startCycle()) {
        if (linkCount > 0) {
            for (int i = 0; i < inputCount; ++i) {
                const int32_t id = inputList[i]->bufferId;
                // Each push uses up one reference. The input block's own is not given away, so
                // three links need three more, all taken before the first push.
                for (int k = 0; k < linkCount; ++k)
                    engine->addBufferRef(id);
                for (int k = 0; k < linkCount; ++k)
                    linkQueues[k]->push(inputSlots[i].channelId, id, cycleFrames);
            }
        }
        advanceClock();
        if (endCycle())
            return;
    }
}

}  // namespace zem
