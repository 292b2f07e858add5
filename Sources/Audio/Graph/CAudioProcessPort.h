#pragma once
// Input ports and feeds of a process. A port receives blocks through feeds
// (one per incoming link, or one for the host input); a feed is a list of
// block queues, pushed into at the newest and consumed from the oldest.
// Links and pass-through records point at a feed's queue view.
//
// Channel ids are port x 16 + channel number: at most 16 channels a port.
//
// Threads: the graph's thread only; feeds and ports allocate when created.

#include "Audio/Graph/CAudioBlockQueue.h"
#include "Core/CArray.h"

#include <cstdint>

namespace zem {

class CAudioProcessBase;
struct CAudioInputDelay;

constexpr int kAudioMaxChannelsPerPort = 16;
constexpr int kAudioMaxSlots = 32;

// The part of a feed that producers and pass-throughs see.
struct CAudioFeedView {
    CDCDAWEngine* engine = nullptr;
    CArray<CAudioBlockQueue*, 8> queues;  // oldest first; owned
    // The first queue's ring count and rings.
    int32_t* currentRingCount = nullptr;
    CAudioBlockRing* const* currentRings = nullptr;
    CAudioBlockQueue* lastQueue = nullptr;
    // {1, -1} while the first queue is new to the schedule, else {0, 0}.
    int32_t freshBias = 1;
    int32_t freshMask = -1;
    // Set by a queue's drain or new ring: the heads below must be read again.
    int32_t headsStale = 0;
    // The head node of each ring of the first queue. Re-read by the
    // availability check while the view is fresh or its heads are stale; between
    // those the consuming process keeps it current, so a steady cycle walks
    // no ring to find it.
    CAudioBlockNode* heads[CAudioBlockQueue::kMaxChannels] = {};
    int32_t available = 0;
    int32_t channelCount = 0;
    double rate = 44100.0;
    int32_t* portChangeCounter = nullptr;
    CAudioInputDelay* delayRecords[kAudioMaxChannelsPerPort] = {};  // owned

    // Drops the empty newest queues and appends a new one of that rate; the
    // caller adds its channels.
    CAudioBlockQueue* appendQueue(double queueRate);
    // Gives the feed a new queue carrying `channels` channels with ids
    // 0..channels-1 (group 0, latency 0), as the host input's feed has.
    // Ids of 16 and more would read as port 1 and be lost: more than 16
    // channels are refused (null, logged) and nothing changes.
    CAudioBlockQueue* setHostChannels(double queueRate, int32_t channels);
    // heads[i] = the head node of each ring of the first queue.
    void refreshHeads();
    // Re-reads the heads when the rings' heads may have moved without the view.
    void refreshHeadsIfStale()
    {
        if ((freshMask | headsStale) != 0)
            refreshHeads();
    }
    // Makes the first queue current again and marks the view fresh.
    void pointAtFirstQueue();
    void dropFirstQueue();
};

struct CAudioProcessFeed {
    static void* operator new(size_t size);
    static void operator delete(void* p);
    ~CAudioProcessFeed();

    int32_t active = 1;
    double startOffset = 0.0;
    int32_t* leadInIds = nullptr;  // 32 buffer ids by channel id; owned
    int32_t sourcePort = 0;
    CAudioFeedView view;

    void setLeadInIds(int32_t* ids);
};

struct CAudioPassThrough {
    CAudioProcessBase* destination;
    int32_t destinationPort;
    CAudioFeedView* view;
    CAudioBlockQueue* queue;
};

struct CAudioProcessPort {
    static void* operator new(size_t size);
    static void operator delete(void* p);
    explicit CAudioProcessPort(int32_t index);
    ~CAudioProcessPort();

    int32_t index;
    uint8_t active = 0;
    CArray<CAudioProcessFeed*, 8> feeds;  // owned
    CAudioBlockNode* channelInputs[kAudioMaxSlots] = {};
    CAudioBlockNode channelSlots[kAudioMaxSlots];
    int32_t sourceCounts[kAudioMaxSlots] = {};
    int32_t slotCount = 0;
    CArray<CAudioBlockNode**, 8> sources;  // slot 0's sources, then slot 1's, ...
    CAudioPassThrough passThroughs[kAudioMaxSlots];
    int32_t passThroughCount = 0;
    int32_t changeCounter = 0;

    void removeFeed(int i);
};

}  // namespace zem
