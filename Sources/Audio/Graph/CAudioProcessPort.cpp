/*
 * Handles the lifetime of ports, feeds and block queues, and keeps a feed view's shortcuts to its
 * oldest queue in step with the list. A port deletes its feeds and a feed deletes its queues. When
 * appendQueue or dropFirstQueue changes which queue is first, pointAtFirstQueue resets the ring
 * pointers and marks the view fresh, so the heads are read again.
 */
#include "Audio/Graph/CAudioProcessPort.h"

#include "Audio/Graph/CAudioInputDelay.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/Log.h"

namespace zem {

void* CAudioProcessFeed::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CAudioProcessFeed::operator delete(void* p) { memFree(p); }
void* CAudioProcessPort::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CAudioProcessPort::operator delete(void* p) { memFree(p); }

CAudioBlockQueue* CAudioFeedView::appendQueue(double queueRate)
{
    // If this drops the whole list, currentRings points into a deleted queue until
    // pointAtFirstQueue runs below.
    while (queues.getCount() > 0) {
        CAudioBlockQueue* newest = queues[queues.getCount() - 1];
        if (newest->allRingsHoldBlocks())
            break;
        delete newest;
        queues.removeAt(queues.getCount() - 1);
    }
    CAudioBlockQueue* queue = new CAudioBlockQueue(queueRate, engine);
    // The queue keeps the address of this view's flag, so the view must not move while the queue
    // lives.
    queue->setHeadsStaleFlag(&headsStale);
    queues.append(queue);
    if (queues.getCount() == 1)
        pointAtFirstQueue();
    lastQueue = queue;
    return queue;
}

CAudioBlockQueue* CAudioFeedView::setHostChannels(double queueRate, int32_t channels)
{
    if (channels < 0 || channels > kAudioMaxChannelsPerPort) {
        logFormatted(emptyString, "audio input: %d channels refused (at most %d)", int(channels),
                     int(kAudioMaxChannelsPerPort));
        return nullptr;
    }
    CAudioBlockQueue* queue = appendQueue(queueRate);
    for (int32_t c = 0; c < channels; ++c)
        queue->addChannel(c, 0, 0);
    return queue;
}

void CAudioFeedView::pointAtFirstQueue()
{
    currentRings = queues[0]->getRings();
    currentRingCount = queues[0]->getRingCountField();
    freshBias = 1;
    freshMask = -1;
}

void CAudioFeedView::dropFirstQueue()
{
    // Needs at least two queues, because queues[0] is read again right after the removal.
    // lastQueue stays valid, as the newest queue remains.
    delete queues[0];
    queues.removeAt(0);
    pointAtFirstQueue();
}

void CAudioFeedView::refreshHeads()
{
    // A queue without channels still has its first ring (empty).
    const int32_t n = *currentRingCount > 0 ? *currentRingCount : 1;
    for (int i = 0; i < n; ++i)
        heads[i] = currentRings[i]->head;
    // Only the stale flag is cleared. freshMask stays, so a fresh view is read again by the next
    // refreshHeadsIfStale.
    headsStale = 0;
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
