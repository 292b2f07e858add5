/*
 * Moves blocks from one process to the next, by direct links out of a leaf and by pass-throughs
 * out of a container's input port, and checks what arrives. The data tests share one path: a host
 * feed is put on the source, blocks are pushed, the source runs, and then the sink's cycle runs
 * and its input is read. The source has to run first, since the sink reads what that run queued.
 * The other tests look at the bookkeeping: the feeds that removed links leave behind, the limits
 * of the fixed tables, and the release of buffers on deletion.
 */
#include "Audio/Graph/CAudioProcessBase.h"

#include "LineRecorder.h"
#include "ProcessTestSupport.h"

using namespace zem;
using namespace zemtest;

namespace {

// A leaf that passes port 0 to its output records, channel by channel.
struct PassLeaf : ProbeProcess {
    // Slot k goes to output record k, so a test has to set up one record per input channel. The
    // buffer id is written before publishOutput(), which is given only the index and the frame
    // count and so relies on the record being filled.
    void process() override
    {
        while (startCycle()) {
            CAudioProcessPort* port = mainPort;
            for (int k = 0; k < port->slotCount; ++k) {
                outputs[k].bufferId = port->channelInputs[k]->bufferId;
                publishOutput(k, cycleFrames);
            }
            advanceClock();
            if (endCycle())
                break;
        }
    }
};

struct Container : ProbeProcess {
    // Clearing isLeaf makes connect() put a pass-through on the main port, where a leaf would make
    // a link.
    Container() { isLeaf = 0; }
};

}  // namespace

using ProcessLinks = ProcessFixture;

TEST_F(ProcessLinks, BlocksTravelByReferenceThroughALink)
{
    PassLeaf a, b;
    a.setUp(engine, 0.0, 0, 0);
    b.setUp(engine, 0.0, 0, 0);
    // The last argument, 7, is what b must report as its inputLatency once it has run.
    a.setOutput(0, 0, 0, 7);
    a.setOutputCount(1);
    EXPECT_EQ(a.connect(&b, 0, 0), 0);
    EXPECT_EQ(a.linkCount, 1);
    ASSERT_NE(a.linkQueues[0], nullptr);
    EXPECT_EQ(a.linkQueues[0]->getRingCount(), 1);
    CAudioFeedView* in = hostFeed(a, 0, 1);
    pushBlock(in, 0, ramp(32));
    // Taken before a.process(), which consumes the block from the host queue.
    const int32_t id = in->lastQueue->ringOf(0)->head->bufferId;
    a.process();
    EXPECT_EQ(a.linkQueues[0]->ringOf(0)->head->bufferId, id);  // the same buffer, not a copy
    std::vector<double> seen;
    // The input is read in the callback, while the cycle is open; the single block of 32 frames
    // makes exactly one cycle.
    EXPECT_EQ(runCycles(b, [&] { seen = input(b, 0, 0, 32); }), 1);
    EXPECT_EQ(seen, ramp(32));
    EXPECT_EQ(b.inputLatency, 7);
}

TEST_F(ProcessLinks, AContainerPassesThroughUntilItHasAnOutputSource)
{
    Container c;
    PassLeaf child, sink;
    c.setUp(engine, 0.0, 0, 0);
    child.setUp(engine, 0.0, 0, 0);
    sink.setUp(engine, 0.0, 0, 0);
    child.setOutput(0, 0, 0, 0);
    child.setOutputCount(1);
    c.connect(&sink, 0, 0);
    // With no output source yet, connecting the container hands its own input on: one pass-through
    // on its port and one feed at the sink.
    ASSERT_EQ(c.mainPort->passThroughCount, 1);
    EXPECT_EQ(c.mainPort->passThroughs[0].destination, &sink);
    EXPECT_EQ(sink.mainPort->feeds.getCount(), 1);
    // The first source replaces the pass-through. The old feed stays in the sink's list but turns
    // inactive, and the child's link brings a feed of its own, hence two feeds.
    c.addOutputSource(&child);
    EXPECT_EQ(c.mainPort->passThroughCount, 0);
    EXPECT_EQ(sink.mainPort->feeds[0]->active, 0);  // the pass-through's feed
    EXPECT_EQ(child.linkCount, 1);
    EXPECT_EQ(sink.mainPort->feeds.getCount(), 2);
    // With its last source gone the container falls back to passing its input through.
    c.removeOutputSource(&child);
    EXPECT_EQ(child.linkCount, 0);
    EXPECT_EQ(c.mainPort->passThroughCount, 1);
    c.removeOutputSource(&child);  // not a source: nothing happens
    EXPECT_EQ(c.mainPort->passThroughCount, 1);
    c.unlink();
    EXPECT_EQ(c.linkCount, 0);
    EXPECT_EQ(c.mainPort->passThroughCount, 0);
    for (CAudioProcessFeed* feed : sink.mainPort->feeds)
        EXPECT_EQ(feed->active, 0);
}

TEST_F(ProcessLinks, APassThroughForwardsEveryBlockOfThePort)
{
    Container c;
    PassLeaf sink;
    c.setUp(engine, 0.0, 0, 0);
    sink.setUp(engine, 0.0, 0, 0);
    CAudioFeedView* in = hostFeed(c, 0, 2);
    // Port 0 of the container goes to port 1 of the sink, which is why the input is read from port
    // 1 below.
    c.addPassThrough(0, &sink, 1);
    pushBlock(in, 0, ramp(16));
    pushBlock(in, 1, ramp(16, 100.0));
    EXPECT_EQ(runCycles(c), 1);
    std::vector<double> seen;
    EXPECT_EQ(runCycles(sink, [&] { seen = input(sink, 1, 1, 16); }), 1);
    EXPECT_EQ(seen, ramp(16, 100.0));
}

// The destination's queue has one ring per channel slot, keyed by channel
// number; blocks of a source's port 1 carry ids 16 and up.
TEST_F(ProcessLinks, APassThroughForwardsUnderTheSlotsChannelId)
{
    // A second feed on channel 0 (or 0 and 1) gives those slots two sources:
    // with none the fixed schedule forwards, else the general one.
    const struct {
        // With base 16 slots 0 and 1 carry the ids 16 and 17, so a block forwarded under its slot
        // index would miss its ring.
        int base, secondFeedChannels;
    } cases[] = {{0, 0}, {16, 0}, {16, 1}, {16, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "base " << c.base << ", second feed " << c.secondFeedChannels);
        Container box;
        PassLeaf sink;
        box.setUp(engine, 0.0, 0, 0);
        sink.setUp(engine, 0.0, 0, 0);
        CAudioFeedView* first = hostFeed(box, 0, 2, 44100.0, c.base);
        box.addPassThrough(0, &sink, 1);
        pushBlock(first, c.base, ramp(16));
        pushBlock(first, c.base + 1, ramp(16, 100.0));
        std::vector<double> want[2] = {ramp(16), ramp(16, 100.0)};
        if (c.secondFeedChannels > 0) {
            CAudioFeedView* second = hostFeed(box, 0, c.secondFeedChannels, 44100.0, c.base);
            for (int k = 0; k < c.secondFeedChannels; ++k) {
                pushBlock(second, c.base + k, ramp(16, 1000.0, 2.0));
                // Slots with two sources carry the sum: frame 3, for example, gains 1000 + 2 * 3 =
                // 1006.
                for (int i = 0; i < 16; ++i)
                    want[k][size_t(i)] += 1000.0 + 2.0 * i;
            }
        }
        EXPECT_EQ(runCycles(box), 1);
        // Shows that the case took the intended schedule; both must deliver the same blocks.
        EXPECT_EQ(box.fixedSchedule, c.secondFeedChannels == 0);
        std::vector<double> seen[2];
        EXPECT_EQ(runCycles(sink, [&] {
                      for (int k = 0; k < 2; ++k)
                          seen[k] = input(sink, 1, k, 16);
                  }),
                  1);
        EXPECT_EQ(seen[0], want[0]);
        EXPECT_EQ(seen[1], want[1]);
    }
}

TEST_F(ProcessLinks, DisconnectLeavesQueuedBlocksToBeConsumed)
{
    PassLeaf a, b;
    a.setUp(engine, 0.0, 0, 0);
    b.setUp(engine, 0.0, 0, 0);
    a.setOutput(0, 0, 0, 0);
    a.setOutputCount(1);
    a.connect(&b, 0, 0);
    CAudioFeedView* in = hostFeed(a, 0, 1);
    pushBlock(in, 0, ramp(8));
    a.process();
    a.disconnect(&b, 1, 0);  // matches nothing
    EXPECT_EQ(a.linkCount, 1);
    // The link and its queue leave a at once, but b's feed only turns inactive: it still holds the
    // block a published, and b has to be able to read it.
    a.disconnect(&b, 0, 0);
    EXPECT_EQ(a.linkCount, 0);
    EXPECT_EQ(a.linkQueues[0], nullptr);
    ASSERT_EQ(b.mainPort->feeds.getCount(), 1);
    EXPECT_EQ(b.mainPort->feeds[0]->active, 0);
    std::vector<double> seen;
    EXPECT_EQ(runCycles(b, [&] { seen = input(b, 0, 0, 8); }), 1);
    EXPECT_EQ(seen, ramp(8));
    // The drained feed goes at the next cycle that runs.
    EXPECT_FALSE(b.startCycle());
    // The call above found no input and ran no cycle, so a new host feed is needed to get one.
    // After it the inactive feed is gone and the one that remains is that of next.
    CAudioFeedView* next = hostFeed(b, 0, 1);
    pushBlock(next, 0, ramp(4));
    EXPECT_EQ(runCycles(b), 1);
    ASSERT_EQ(b.mainPort->feeds.getCount(), 1);
    EXPECT_EQ(&b.mainPort->feeds[0]->view, next);
}

TEST_F(ProcessLinks, FixedTablesRefuseWhatDoesNotFit)
{
    PassLeaf a;
    a.setUp(engine, 0.0, 0, 0);
    // One sink more than the sixteen links a process can hold.
    std::vector<PassLeaf> sinks(17);
    for (PassLeaf& s : sinks)
        s.setUp(engine, 0.0, 0, 0);
    CLineRecorder log;
    // connect() returns the index of the new link, 0 to 15, and -1 once the table is full. The
    // refused sink must not be left with a feed.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a.connect(&sinks[size_t(i)], 0, 0), i);
    EXPECT_EQ(a.connect(&sinks[16], 0, 0), -1);
    EXPECT_EQ(a.linkCount, 16);
    EXPECT_EQ(sinks[16].mainPort->feeds.getCount(), 0);
    Container c;
    c.setUp(engine, 0.0, 0, 0);
    // One sink on 32 different destination ports fills the pass-through table, so the refusal of
    // port 40 is due to the count.
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(c.addPassThrough(0, &sinks[0], i));
    EXPECT_FALSE(c.addPassThrough(0, &sinks[0], 40));
    // One line each for the refused link and the refused pass-through; setOutput() comes after
    // this count.
    EXPECT_EQ(log.taken().size(), 2u);
    EXPECT_FALSE(a.setOutput(32, 0, 0, 0));
}

TEST_F(ProcessLinks, DeletingAProcessReleasesEverythingItHolds)
{
    {
        PassLeaf* p = new PassLeaf;
        p->setUp(engine, 0.0, 0, 0);
        CAudioFeedView* fast = hostFeed(*p, 0, 1, 44100.0, 0, 0);
        CAudioFeedView* slow = hostFeed(*p, 0, 1, 44100.0, 1, 3000);
        pushBlock(fast, 0, ramp(100));
        pushBlock(slow, 1, ramp(100));
        runCycles(*p);
        // Blocks and a signal are queued after the run, so the process is deleted with work still
        // pending.
        pushBlock(fast, 0, ramp(100));
        pushBlock(slow, 1, ramp(50));
        pushBlock(slow, 1, ramp(50));
        uint8_t flag = 0;
        p->postSignal(1.0, &flag);
        // Proves that buffers are held at this point; otherwise the zero after the deletion would
        // mean nothing.
        EXPECT_GT(slotsInUse(), 4);
        delete p;
    }
    EXPECT_EQ(slotsInUse(), 0);
}
