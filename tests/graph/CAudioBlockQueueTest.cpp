/*
 * Checks a queue that keeps one ring of audio blocks for each added channel. Channels must be
 * added before blocks are pushed, since a push to an unknown id is refused. A push takes over the
 * caller's buffer reference even when it fails, and draining or destroying the queue gives back
 * what it still holds; the tests follow this through reference counts and slots in use.
 */
#include "Audio/Graph/CAudioBlockQueue.h"

#include "GraphFixture.h"
#include "LineRecorder.h"

using namespace zem;
using namespace zemtest;

using BlockQueue = GraphFixture;

TEST_F(BlockQueue, AddChannelStampsEveryNodeAndChainsTheRings)
{
    CAudioBlockQueue queue(48000.0, engine);
    EXPECT_EQ(queue.getRingCount(), 0);
    ASSERT_TRUE(queue.addChannel(3, 2, 100));
    // The arguments are channel id, group and latency; getRing goes by order of adding, ringOf by
    // channel id.
    ASSERT_TRUE(queue.addChannel(17, 5, 7));
    EXPECT_EQ(queue.getRingCount(), 2);
    EXPECT_EQ(queue.getRing(0), queue.ringOf(3));
    EXPECT_EQ(queue.getRing(0)->nextRing, queue.ringOf(17));
    EXPECT_EQ(queue.ringOf(17)->nextRing, nullptr);
    EXPECT_EQ(queue.ringOf(4), nullptr);
    for (const CAudioBlockNode& node : queue.ringOf(17)->nodes) {
        EXPECT_EQ(node.channelId, 17);
        EXPECT_EQ(node.group, 5);
        EXPECT_EQ(node.latency, 7);
        EXPECT_EQ(node.frames, 0);
    }
    EXPECT_EQ(queue.getRate(), 48000.0);
}

TEST_F(BlockQueue, ChannelsOutsideTheMapOrTwiceAreRefused)
{
    CAudioBlockQueue queue(44100.0, engine);
    EXPECT_TRUE(queue.addChannel(31, 0, 0));
    {
        CLineRecorder log;
        // Ids run from 0 to 31, and each refusal, a duplicate included, logs one line.
        EXPECT_FALSE(queue.addChannel(32, 0, 0));
        EXPECT_FALSE(queue.addChannel(-1, 0, 0));
        EXPECT_FALSE(queue.addChannel(31, 0, 0));
        EXPECT_EQ(log.taken().size(), 3u);
    }
    EXPECT_EQ(queue.getRingCount(), 1);
}

TEST_F(BlockQueue, PushDrainAndDestroyReleaseEachBlockOnce)
{
    const int32_t shared = buffer({1.0});
    {
        CAudioBlockQueue queue(44100.0, engine);
        ASSERT_TRUE(queue.addChannel(0, 0, 0));
        ASSERT_TRUE(queue.addChannel(1, 0, 0));
        // The push consumes one reference, so this extra one keeps the buffer alive for the checks
        // after the drain.
        engine->addBufferRef(shared);
        EXPECT_TRUE(queue.push(0, shared, 64));
        EXPECT_TRUE(queue.push(1, buffer({2.0}), 64));
        EXPECT_EQ(engine->refCount(shared), 2);
        EXPECT_EQ(queue.ringOf(0)->queuedFrames(), 64);
        queue.drain();
        EXPECT_TRUE(queue.ringOf(0)->isEmpty());
        EXPECT_EQ(engine->refCount(shared), 1);
        EXPECT_EQ(slotsInUse(), 1);
        EXPECT_TRUE(queue.push(0, buffer({3.0}), 8));
        EXPECT_TRUE(queue.push(1, buffer({4.0}), 8));
        // The shared buffer plus two blocks left undrained for the destructor to release.
        EXPECT_EQ(slotsInUse(), 3);
    }
    EXPECT_EQ(slotsInUse(), 1);
    engine->releaseBuffer(shared);
}

TEST_F(BlockQueue, AFullRingRefusesTheBlockAndKeepsItsHead)
{
    CAudioBlockQueue queue(44100.0, engine);
    ASSERT_TRUE(queue.addChannel(0, 0, 0));
    // Fifteen blocks fill a ring; frame counts 1 to 15 make the oldest recognisable at the head.
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(queue.push(0, buffer({double(i)}), 1 + i));
    CAudioBlockNode* head = queue.ringOf(0)->head;
    EXPECT_TRUE(queue.ringOf(0)->isFull());
    EXPECT_FALSE(queue.push(0, buffer({99.0}), 99));
    EXPECT_FALSE(queue.push(5, buffer({98.0}), 1));  // no such channel
    EXPECT_EQ(queue.getDroppedBlocks(), 2);
    EXPECT_EQ(queue.ringOf(0)->head, head);
    EXPECT_EQ(head->frames, 1);
    EXPECT_EQ(queue.ringOf(0)->queuedCount(), 15);
    EXPECT_EQ(slotsInUse(), 15);  // the refused blocks were released
}

TEST_F(BlockQueue, AQueueWithoutChannelsFreesItsFirstRing)
{
    CAudioBlockQueue* queue = new CAudioBlockQueue(44100.0, engine);
    // With no rings the answer is false, not vacuously true.
    EXPECT_FALSE(queue->allRingsHoldBlocks());
    delete queue;
}
