#include "Audio/Graph/CAudioProcessPort.h"

#include "Audio/Graph/CAudioInputDelay.h"
#include "Core/CMemPool.h"

namespace zem {

void* CAudioProcessFeed::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CAudioProcessFeed::operator delete(void* p) { memFree(p); }
void* CAudioProcessPort::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CAudioProcessPort::operator delete(void* p) { memFree(p); }

CAudioBlockQueue* CAudioFeedView::appendQueue(double queueRate)
{
    while (queues.getCount() > 0) {
        CAudioBlockQueue* newest = queues[queues.getCount() - 1];
        if (newest->allRingsHoldBlocks())
            break;
        delete newest;
        queues.removeAt(queues.getCount() - 1);
    }
    CAudioBlockQueue* queue = new CAudioBlockQueue(queueRate, engine);
    queues.append(queue);
    if (queues.getCount() == 1)
        pointAtFirstQueue();
    lastQueue = queue;
    return queue;
}

void CAudioFeedView::pointAtFirstQueue()
{
    currentRing = queues[0]->getFirstRing();
    currentRingCount = queues[0]->getRingCountField();
    freshBias = 1;
    freshMask = -1;
}

void CAudioFeedView::dropFirstQueue()
{
    delete queues[0];
    queues.removeAt(0);
    pointAtFirstQueue();
}

void CAudioFeedView::refreshHeads()
{
    int i = 0;
    for (CAudioBlockRing* ring = currentRing; ring && i < CAudioBlockQueue::kMaxChannels; ring = ring->nextRing)
        heads[i++] = ring->head;
}

CAudioProcessFeed::~CAudioProcessFeed()
{
    for (CAudioInputDelay*& record : view.delayRecords) {
        delete record;
        record = nullptr;
    }
    for (int i = view.queues.getCount() - 1; i >= 0; --i)
        delete view.queues[i];
    setLeadInIds(nullptr);
}

void CAudioProcessFeed::setLeadInIds(int32_t* ids)
{
    if (leadInIds)
        memFree(leadInIds);
    leadInIds = ids;
}

CAudioProcessPort::CAudioProcessPort(int32_t index) : index(index)
{
    for (CAudioBlockNode& slot : channelSlots)
        slot = CAudioBlockNode{-1, 0, 0, -1, 0, nullptr};
}

CAudioProcessPort::~CAudioProcessPort()
{
    for (int i = feeds.getCount() - 1; i >= 0; --i)
        delete feeds[i];
}

void CAudioProcessPort::removeFeed(int i)
{
    delete feeds[i];
    feeds.removeAt(i);
}

}  // namespace zem
