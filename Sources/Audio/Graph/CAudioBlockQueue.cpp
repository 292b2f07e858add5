/*
 * Keeps a ring of queued blocks per channel, together with the buffer references those blocks
 * hold. addChannel sets up a ring and its entry in the channel map; push then finds the ring
 * through that map and fills the node at the tail. Draining and destruction walk from head to tail
 * and give the references back. The optional headsStale flag tells the owner that ring heads it
 * keeps are out of date.
 */
#include "Audio/Graph/CAudioBlockQueue.h"

#include "Audio/Kernels/CDCDAWEngine.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/Log.h"

namespace zem {

int CAudioBlockRing::queuedCount() const
{
    // The tail node is free and not counted: head at node 14 and tail at node 1 counts 14, 15 and
    // 0, so 3.
    int n = 0;
    for (const CAudioBlockNode* node = head; node != tail; node = node->next)
        ++n;
    return n;
}

int32_t CAudioBlockRing::queuedFrames() const
{
    int32_t n = 0;
    for (const CAudioBlockNode* node = head; node != tail; node = node->next)
        n += node->frames;
    return n;
}

void* CAudioBlockQueue::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CAudioBlockQueue::operator delete(void* p) { memFree(p); }

CAudioBlockQueue::CAudioBlockQueue(double rate, CDCDAWEngine* engine) : rate(rate), engine(engine)
{
    for (int i = 0; i < kMaxChannels; ++i) {
        rings[i] = nullptr;
        channelMap[i] = nullptr;
    }
    // Allocated before any channel exists, so getFirstRing has a ring to return; the first
    // addChannel takes it over.
    rings[0] = static_cast<CAudioBlockRing*>(memAlloc(sizeof(CAudioBlockRing)));
    initRing(rings[0], -1, 0, 0);
}

CAudioBlockQueue::~CAudioBlockQueue()
{
    // The first ring is not in ringCount yet, so the loop below would miss it.
    if (ringCount == 0) {
        memFree(rings[0]);
        return;
    }
    for (int i = ringCount - 1; i >= 0; --i) {
        releaseQueued(rings[i]);
        memFree(rings[i]);
    }
}

void CAudioBlockQueue::initRing(CAudioBlockRing* ring, int32_t channelId, int32_t group, int32_t latency)
{
    for (int i = 0; i < CAudioBlockRing::kNodeCount; ++i) {
        CAudioBlockNode& node = ring->nodes[i];
        node.channelId = channelId;
        node.group = group;
        node.latency = latency;
        node.bufferId = -1;
        node.frames = 0;
        // Node 15 links back to node 0, which closes the circle.
        node.next = &ring->nodes[(i + 1) % CAudioBlockRing::kNodeCount];
    }
    ring->head = ring->tail = &ring->nodes[0];
    ring->nextRing = nullptr;
}

bool CAudioBlockQueue::addChannel(int32_t channelId, int32_t group, int32_t latency)
{
    if (channelId < 0 || channelId >= kMaxChannels || ringCount == kMaxChannels ||
        (channelId < channelMapSize && channelMap[channelId])) {
        logFormatted(emptyString, "block queue: channel %d refused (%d channels)", int(channelId), int(ringCount));
        return false;
    }
    // Highest id plus one, not the number of channels: ids 3 and 17 give 18, and the unused
    // entries stay null.
    if (channelMapSize < channelId + 1)
        channelMapSize = channelId + 1;
    CAudioBlockRing* ring = rings[0];
    if (ringCount > 0) {
        ring = static_cast<CAudioBlockRing*>(memAlloc(sizeof(CAudioBlockRing)));
        rings[ringCount - 1]->nextRing = ring;
        rings[ringCount] = ring;
    }
    initRing(ring, channelId, group, latency);
    channelMap[channelId] = ring;
    ++ringCount;
    if (headsStale)
        *headsStale = 1;  // the owner's heads lack the new ring
    return true;
}

bool CAudioBlockQueue::refuse(int32_t bufferId)
{
    engine->releaseBuffer(bufferId);
    ++droppedBlocks;
    return false;
}

void CAudioBlockQueue::releaseQueued(CAudioBlockRing* ring)
{
    // Tested before the head moves, since afterwards the ring always looks empty.
    if (!ring->isEmpty() && headsStale)
        *headsStale = 1;
    for (CAudioBlockNode* node = ring->head; node != ring->tail; node = node->next) {
        engine->releaseBuffer(node->bufferId);
        node->bufferId = -1;
        node->frames = 0;
    }
    // The ring goes on from its current tail; nothing is moved back to node 0.
    ring->head = ring->tail;
}

void CAudioBlockQueue::drain()
{
    for (int i = 0; i < ringCount; ++i)
        releaseQueued(rings[i]);
}

bool CAudioBlockQueue::allRingsHoldBlocks() const
{
    if (ringCount == 0)
        return false;
    for (int i = 0; i < ringCount; ++i)
        if (rings[i]->isEmpty())
            return false;
    return true;
}

}  // namespace zem
