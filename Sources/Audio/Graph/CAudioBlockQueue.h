#pragma once
// Blocks in flight between processes: one ring of block nodes per channel,
// owned by the destination feed. A queue holds one reference on each engine
// buffer it lists and never copies audio.
//
// Threads: everything runs on the thread that drives the graph. Construction,
// addChannel and destruction allocate (memAlloc); push, pop and drain never do.

#include <cstdint>

namespace zem {

class CDCDAWEngine;

// A queued block; the same record is a process's output record and a port's
// channel slot.
struct CAudioBlockNode {
    int32_t channelId;  // port x 16 + channel number of the producer
    int32_t group;      // parameter group, 0..31
    int32_t latency;    // samples of processing upstream
    int32_t bufferId;   // engine buffer id; the offset points at the first frame
    int32_t frames;     // frames left; 0 in a free node
    CAudioBlockNode* next;
};

// The blocks of one channel: a circle of 16 nodes, at most 15 queued.
struct CAudioBlockRing {
    static constexpr int kNodeCount = 16;
    CAudioBlockNode* head;  // oldest queued node; empty when head == tail
    CAudioBlockNode* tail;  // the node the next block goes into
    CAudioBlockNode nodes[kNodeCount];
    CAudioBlockRing* nextRing;  // next channel of the same queue

    bool isEmpty() const { return head == tail; }
    bool isFull() const { return tail->next == head; }
    int queuedCount() const;
    // Sum of the frames of every queued node.
    int32_t queuedFrames() const;
};

#if defined(__i386__)
static_assert(sizeof(CAudioBlockNode) == 24, "channel id, group, latency, buffer id, frames, next");
static_assert(sizeof(CAudioBlockRing) == 396, "head, tail, 16 nodes, next ring");
#endif

class CAudioBlockQueue {
public:
    static constexpr int kMaxChannels = 32;

    CAudioBlockQueue(double rate, CDCDAWEngine* engine);
    ~CAudioBlockQueue();  // releases every queued block once
    CAudioBlockQueue(const CAudioBlockQueue&) = delete;
    CAudioBlockQueue& operator=(const CAudioBlockQueue&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // A ring for the channel, every node stamped with id, group and latency.
    // Refused (false, logged) for an id outside 0..31, an id that has a ring
    // already, or a 33rd channel.
    bool addChannel(int32_t channelId, int32_t group, int32_t latency);
    // Queues a block; the queue takes over one reference to the buffer. A
    // block for a channel without a ring, or for a full ring, is refused: its
    // reference is released, the drop counted, and false returned; a full
    // ring's head is never overwritten.
    // Inline: every hop of the graph pushes once per channel and cycle.
    bool push(int32_t channelId, int32_t bufferId, int32_t frames)
    {
        CAudioBlockRing* ring = ringOf(channelId);
        if (!ring || ring->isFull())
            return refuse(bufferId);
        CAudioBlockNode* node = ring->tail;
        ring->tail = node->next;
        node->bufferId = bufferId;
        node->frames = frames;
        return true;
    }
    // Releases every queued block; the rings stay.
    void drain();
    // The owning feed's flag, set when a release moves a ring's head or a
    // ring is added.
    void setHeadsStaleFlag(int32_t* flag) { headsStale = flag; }

    double getRate() const { return rate; }
    int32_t getRingCount() const { return ringCount; }
    CAudioBlockRing* getRing(int index) const { return rings[index]; }
    CAudioBlockRing* getFirstRing() const { return rings[0]; }
    CAudioBlockRing* const* getRings() const { return rings; }
    int32_t* getRingCountField() { return &ringCount; }
    CAudioBlockRing* ringOf(int32_t channelId) const
    {
        return channelId >= 0 && channelId < channelMapSize ? channelMap[channelId] : nullptr;
    }
    CDCDAWEngine* getEngine() const { return engine; }
    // Every ring holds at least one block (false without rings).
    bool allRingsHoldBlocks() const;
    int32_t getDroppedBlocks() const { return droppedBlocks; }

private:
    bool refuse(int32_t bufferId);
    static void initRing(CAudioBlockRing* ring, int32_t channelId, int32_t group, int32_t latency);
    void releaseQueued(CAudioBlockRing* ring);

    double rate;
    CAudioBlockRing* rings[kMaxChannels];
    int32_t ringCount = 0;
    CDCDAWEngine* engine;
    int32_t channelMapSize = 0;
    CAudioBlockRing* channelMap[kMaxChannels];
    int32_t droppedBlocks = 0;
    int32_t* headsStale = nullptr;
};

}  // namespace zem
