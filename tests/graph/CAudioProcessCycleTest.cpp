#include "Audio/Graph/CAudioInputDelay.h"
#include "Core/CMath.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"

#include "DefinitionTree.h"
#include "LineRecorder.h"
#include "ProcessTestSupport.h"

using namespace zem;
using namespace zemtest;

using ProcessCycle = ProcessFixture;

TEST_F(ProcessCycle, AFreshProcessHasDefaultsAndNeverRuns)
{
    ProbeProcess p;
    p.setUp(engine, 0.0, 0, 0);
    EXPECT_TRUE(p.isLeaf);
    EXPECT_EQ(p.sampleRate, 44100.0);
    EXPECT_EQ(p.outputRate, 44100.0);
    EXPECT_EQ(p.samplePeriod, 2.2675736961451248e-05);
    ASSERT_NE(p.mainPort, nullptr);
    EXPECT_EQ(p.mainPort->index, 0);
    EXPECT_EQ(p.mainPort->feeds.getCount(), 0);
    EXPECT_FALSE(p.startCycle());
    // The base's operations do nothing and do not fail.
    EXPECT_EQ(p.CAudioProcessBase::init(), nullptr);
    p.CAudioProcessBase::prepare();
    p.process();
    p.memberCreated();
    p.registerOps();
    p.resolveOps();
    EXPECT_EQ(p.prepares, 0);
}

TEST_F(ProcessCycle, AnActiveEmptyFeedStopsTheCycleAnInactiveOneDoesNot)
{
    ProbeProcess p;
    p.setUp(engine, 0.0, 0, 0);
    CAudioFeedView* a = hostFeed(p, 0, 1);
    CAudioFeedView* b = hostFeed(p, 1, 1);
    pushBlock(a, 0, ramp(64));
    EXPECT_FALSE(p.startCycle());
    EXPECT_EQ(a->lastQueue->ringOf(0)->queuedCount(), 1);  // nothing consumed
    p.findPort(1)->feeds[0]->active = 0;
    (void)b;
    EXPECT_EQ(runCycles(p), 1);
    EXPECT_EQ(p.findPort(1), nullptr);  // the dry port went away with its feed
    EXPECT_EQ(p.ports.getCount(), 1);
}

TEST_F(ProcessCycle, AFreshFeedRebuildsTheScheduleAndTheFixedPathCarriesOn)
{
    ProbeProcess p;
    p.setUp(engine, 0.0, 0, 0);
    CAudioFeedView* view = hostFeed(p, 0, 2, 48000.0);
    pushBlock(view, 0, ramp(512));
    pushBlock(view, 1, ramp(512, 1000.0));
    std::vector<double> seen;
    EXPECT_EQ(runCycles(p, [&] { seen = input(p, 0, 1, 512); }), 1);
    EXPECT_EQ(p.rebuilds, 1);
    EXPECT_EQ(p.prepares, 1);
    EXPECT_EQ(p.sampleRate, 48000.0);
    EXPECT_TRUE(p.fixedSchedule);
    EXPECT_EQ(p.mainPort->slotCount, 2);
    EXPECT_EQ(seen, ramp(512, 1000.0));
    EXPECT_DOUBLE_EQ(p.time, 512.0 / 48000.0);
    // The next block runs without a rebuild.
    pushBlock(view, 0, ramp(256, 5.0));
    pushBlock(view, 1, ramp(256, 6.0));
    EXPECT_EQ(runCycles(p, [&] { seen = input(p, 0, 0, 256); }), 1);
    EXPECT_EQ(seen, ramp(256, 5.0));
    EXPECT_EQ(p.rebuilds, 1);
    EXPECT_EQ(p.prepares, 1);
}

TEST_F(ProcessCycle, APartlyConsumedBlockKeepsItsFramesAndMovesItsId)
{
    ProbeProcess p;
    p.setUp(engine, 0.0, 0, 0);
    CAudioFeedView* a = hostFeed(p, 0, 1);
    CAudioFeedView* b = hostFeed(p, 1, 1, 44100.0, 16);
    pushBlock(a, 0, ramp(100));
    pushBlock(b, 16, ramp(40));
    const int32_t id = a->lastQueue->ringOf(0)->head->bufferId;
    ASSERT_TRUE(p.startCycle());
    EXPECT_EQ(p.cycleFrames, 40);
    p.advanceClock();
    EXPECT_FALSE(p.endCycle());  // feed a still holds frames
    const CAudioBlockNode* head = a->lastQueue->ringOf(0)->head;
    EXPECT_EQ(head->frames, 60);
    EXPECT_EQ(head->bufferId, id + 40 * 8 * 4096);
    EXPECT_EQ(read(head->bufferId, 1)[0], 40.0);
    EXPECT_FALSE(p.startCycle());  // b waits for data
    a->lastQueue->drain();
}

// The view's heads are kept as the process consumes; they must match the
// rings' own heads after partial and whole consumption, a drain, a ring added
// to the queue in use, and a switch to the feed's next queue, or the next
// check reads a spent node.
TEST_F(ProcessCycle, TheFeedsHeadsFollowTheRingsThroughConsumeDrainAndQueueSwitch)
{
    ProbeProcess p;
    p.setUp(engine, 0.0, 0, 0);
    CAudioFeedView* a = hostFeed(p, 0, 3);
    CAudioFeedView* pace = hostFeed(p, 1, 1, 44100.0, 16);  // sets each cycle's length
    auto expectHeadsOfRings = [&](const char* step) {
        SCOPED_TRACE(step);
        const CAudioBlockQueue* first = a->queues[0];
        for (int i = 0; i < first->getRingCount(); ++i)
            EXPECT_EQ(a->heads[i], first->getRing(i)->head) << "ring " << i;
    };
    auto pushAll = [&](int frames, double start) {
        for (int c = 0; c < 3; ++c)
            pushBlock(a, c, ramp(frames, start + 1000.0 * c));
    };
    // Runs one cycle of `frames` and answers what slot 2 read.
    auto cycle = [&](int frames) {
        pushBlock(pace, 16, ramp(frames));
        std::vector<double> seen;
        EXPECT_EQ(runCycles(p, [&] { seen = input(p, 0, 2, frames); }), 1);
        return seen;
    };

    pushAll(100, 0.0);
    pushAll(50, 500.0);
    EXPECT_EQ(cycle(40), ramp(40, 2000.0));
    expectHeadsOfRings("part of the first block");
    EXPECT_EQ(cycle(60), ramp(60, 2040.0));
    expectHeadsOfRings("the rest of the first block");
    EXPECT_EQ(cycle(20), ramp(20, 2500.0));
    expectHeadsOfRings("part of the second block");

    a->lastQueue->drain();
    pushAll(30, 700.0);
    EXPECT_EQ(cycle(30), ramp(30, 2700.0));
    expectHeadsOfRings("after a drain");

    // A ring added to the queue in use is consumed along with the others.
    ASSERT_TRUE(a->queues[0]->addChannel(3, 0, 0));
    pushAll(15, 750.0);
    pushBlock(a, 3, ramp(15));
    EXPECT_EQ(cycle(15), ramp(15, 2750.0));
    EXPECT_EQ(a->queues[0]->ringOf(3)->queuedCount(), 0);
    expectHeadsOfRings("with a ring added");

    // A second queue: the first plays out, then the view moves on to it.
    pushAll(10, 800.0);
    pushBlock(a, 3, ramp(10));
    CAudioBlockQueue* next = a->appendQueue(44100.0);
    for (int c = 0; c < 4; ++c)
        ASSERT_TRUE(next->addChannel(c, 0, 0));
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(next->push(c, buffer(ramp(25, 900.0 + 1000.0 * c)), 25));
    EXPECT_EQ(cycle(10), ramp(10, 2800.0));
    EXPECT_EQ(a->queues.getCount(), 1);
    EXPECT_EQ(cycle(25), ramp(25, 2900.0));
    expectHeadsOfRings("on the next queue");
}

TEST_F(ProcessCycle, SeveralSourcesOfAChannelAreMixed)
{
    const struct {
        int sources;
        bool weighted;
    } cases[] = {{2, false}, {3, false}, {4, false}, {5, false}, {7, false}, {2, true}, {3, true}, {5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sources);
        {
            ProbeProcess p;
            p.setUp(engine, 0.0, 0, 0);
            p.isWeightedInput = c.weighted;
            double sum = 0;
            for (int s = 0; s < c.sources; ++s) {
                CAudioFeedView* view = hostFeed(p, 0, 1);
                pushBlock(view, 0, std::vector<double>(8, double(s + 1)));
                sum += s + 1;
            }
            // A source of another group on the same channel is left out.
            CAudioFeedView* other = hostFeed(p, 0, 1, 44100.0, 0, 0, 3);
            pushBlock(other, 0, std::vector<double>(8, 1000.0));
            std::vector<double> seen;
            EXPECT_EQ(runCycles(p, [&] { seen = input(p, 0, 0, 8); }), 1);
            EXPECT_FALSE(p.fixedSchedule);
            EXPECT_EQ(p.mainPort->sourceCounts[0], c.sources);
            const double expected = c.weighted ? double(float(1.0 / c.sources)) * sum : sum;
            for (double v : seen)
                EXPECT_NEAR(v, expected, 1e-12);
        }
        EXPECT_EQ(slotsInUse(), 0);
    }
}

TEST_F(ProcessCycle, SignalsFireAtTheirFrameAndCutTheCycle)
{
    ProbeProcess p;
    p.setUp(engine, 0.0, 0, 0);
    CAudioFeedView* view = hostFeed(p, 0, 1);
    pushBlock(view, 0, ramp(512));
    uint8_t a = 0, b = 0, stale = 0;
    p.postSignal(100.0 / 44100.0, &a);
    p.postSignal(100.0 / 44100.0 + 1.0 / 44100.0, &b);  // exactly at the next horizon
    p.signalGeneration = 0;
    std::vector<std::pair<int, int>> seen;  // cycle length, flags at its start
    runCycles(p, [&] { seen.push_back({p.cycleFrames, a + 2 * b}); });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(100, 0));
    EXPECT_EQ(seen[1], std::make_pair(1, 1));  // b waits: a one-frame cycle
    EXPECT_EQ(seen[2], std::make_pair(411, 3));
    EXPECT_FALSE(p.eventsPending);
    // A signal of an older generation is dropped without firing.
    pushBlock(view, 0, ramp(64));
    p.postSignal(p.time, &stale);
    ++p.signalGeneration;
    runCycles(p);
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(p.signalHead, nullptr);
}

TEST_F(ProcessCycle, ALateFeedStartsWithALeadIn)
{
    const struct {
        double offsetFrames;
        int lateCount;
        int leadIn;
    } cases[] = {{1.5, 1, 2}, {-1.5, 1, 0}, {0.0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offsetFrames);
        ProbeProcess p;
        p.setUp(engine, 0.0, 0, 0);
        CAudioFeedView* view = p.addInput(0, 0, c.offsetFrames / 44100.0);
        EXPECT_EQ(p.lateFeedCount, c.lateCount);
        view->appendQueue(44100.0)->addChannel(0, 0, 0);
        pushBlock(view, 0, ramp(10, 5.0));
        std::vector<double> seen;
        runCycles(p, [&] {
            const std::vector<double> in = input(p, 0, 0, p.cycleFrames);
            seen.insert(seen.end(), in.begin(), in.end());
        });
        std::vector<double> expected(size_t(c.leadIn), 5.0);  // the first sample repeated
        const std::vector<double> tail = ramp(10, 5.0);
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(seen, expected);
    }
    // The threshold is one unit of the last place of 1.0.
    ProbeProcess q;
    q.setUp(engine, 0.0, 0, 0);
    q.addInput(0, 0, 1.0e-16);
    EXPECT_EQ(q.lateFeedCount, 0);
    q.addInput(0, 0, kDoubleEpsilon);
    EXPECT_EQ(q.lateFeedCount, 1);
}

TEST_F(ProcessCycle, InputsOfDifferentLatencyAreLinedUp)
{
    ProbeProcess p;
    p.setUp(engine, 0.0, 0, 0);
    CAudioFeedView* fast = hostFeed(p, 0, 1, 44100.0, 0, 0);
    CAudioFeedView* slow = hostFeed(p, 0, 1, 44100.0, 1, 100);
    std::vector<double> out0, out1;
    for (int block = 0; block < 4; ++block) {
        pushBlock(fast, 0, ramp(128, 1.0 + 128 * block));
        pushBlock(slow, 1, ramp(128, -1.0 - 128 * block, -1.0));
        runCycles(p, [&] {
            const std::vector<double> a = input(p, 0, 0, p.cycleFrames);
            const std::vector<double> b = input(p, 0, 1, p.cycleFrames);
            out0.insert(out0.end(), a.begin(), a.end());
            out1.insert(out1.end(), b.begin(), b.end());
        });
    }
    EXPECT_EQ(p.inputLatency, 100);
    EXPECT_DOUBLE_EQ(p.timeShift, 100.0 / 44100.0);
    ASSERT_EQ(out0.size(), 512u);
    for (int n = 0; n < 512; ++n) {
        // The early channel is delayed by 100, filled from its first sample.
        EXPECT_EQ(out0[size_t(n)], n < 100 ? 1.0 : double(n - 99)) << n;
        EXPECT_EQ(out1[size_t(n)], double(-1 - n)) << n;
    }
    EXPECT_EQ(p.delayRecords.getCount(), 2);  // one record and the end
}

// A process whose parameter changes wait for its input latency reserves
// its event queue when its cycle is prepared: a change of each of its
// parameters in every 32-frame block of that latency, and in the block
// committed as many changes of each as a parameter's delivered-events queue
// is reserved for, are delivered (on the audio thread) without growing the
// queue.
TEST_F(ProcessCycle, TheEventQueueIsReservedForTheChangesTheLatencyHolds)
{
    for (int latency : {0, 100, 2048}) {
        SCOPED_TRACE(latency);
        graphtest::DefinitionTree tree;
        auto* def = tree.add<CAudioProcessDef>(tree.root, "audio:process-def", "x", {});
        std::vector<CAudioParamAllocDef*> allocs;
        const char* const names[][3] = {{"a", "alloc-a", "0"}, {"b", "alloc-b", "1"}, {"c", "alloc-c", "2"}};
        for (const auto& n : names) {
            tree.add(def, "audio:param", n[0], {{"name", n[0]}});
            allocs.push_back(tree.add<CAudioParamAllocDef>(def, "audio:param-alloc", n[1],
                                                           {{"param-name", n[0]}, {"index", n[2]}}));
        }
        ASSERT_EQ(tree.finish(def), "");
        ProbeProcess p;
        p.setUp(engine, 0.0, 0, 0);
        for (CAudioParamAllocDef* alloc : allocs) {
            CAudioParamStorage* storage = nullptr;
            p.bindModuleParam(alloc, &storage, nullptr);
            ASSERT_NE(storage, nullptr);
        }
        CAudioFeedView* feed = hostFeed(p, 0, 1, 44100.0, 0, latency);
        pushBlock(feed, 0, ramp(128, 1.0));
        runCycles(p);
        ASSERT_EQ(p.inputLatency, latency);
        const int changes = 3 * (latency / 32 + CAudioParamCollector::kReservedParamEvents);
        CAudioParamChangeQueue made;
        CAudioParamChange change;
        change.esize = 1;
        for (int i = 0; i < changes; ++i)
            ASSERT_NE(made.push(nullptr, change, 0.0), nullptr);
        const int32_t blocks = p.events.getBlockCount();
        for (const CAudioParamChangeQueue::Node* n = made.first(); n; n = n->next)
            ASSERT_TRUE(p.events.append(n->event));
        EXPECT_EQ(p.events.getBlockCount(), blocks);
        p.events.clear();
    }
}

// Whether a port's delayed channels are read is asked once a port and
// cycle, however many delayed channels the port has.
TEST_F(ProcessCycle, TheDelayedPortQuestionIsAskedOnceAPortAndCycle)
{
    struct AskingProcess : ProbeProcess {
        std::vector<int> asked;
        bool readsDelayedPort(int port) const override
        {
            const_cast<AskingProcess*>(this)->asked.push_back(port);
            return port == 0;
        }
    } p;
    p.setUp(engine, 0.0, 0, 0);
    CAudioFeedView* early = hostFeed(p, 0, 2, 44100.0, 0, 0);
    CAudioFeedView* late = hostFeed(p, 0, 1, 44100.0, 2, 100);
    CAudioFeedView* side = hostFeed(p, 1, 2, 44100.0, 16, 0);
    for (int block = 0; block < 3; ++block) {
        for (int c = 0; c < 2; ++c) {
            pushBlock(early, c, ramp(64));
            pushBlock(side, 16 + c, ramp(64));
        }
        pushBlock(late, 2, ramp(64));
        EXPECT_EQ(runCycles(p), 1);
    }
    ASSERT_EQ(p.delayRecords.getCount(), 5);  // two on each port and the end
    EXPECT_EQ(p.asked, (std::vector<int>{0, 1, 0, 1, 0, 1}));
}

TEST_F(ProcessCycle, FlushDropsQueuedBlocksAndEmptiesTheDelays)
{
    ProbeProcess p;
    p.setUp(engine, 0.0, 0, 0);
    CAudioFeedView* fast = hostFeed(p, 0, 1, 44100.0, 0, 0);
    CAudioFeedView* slow = hostFeed(p, 0, 1, 44100.0, 1, 10);
    pushBlock(fast, 0, ramp(64, 1.0));
    pushBlock(slow, 1, ramp(64));
    runCycles(p);
    pushBlock(fast, 0, ramp(64, 7.0));
    pushBlock(slow, 1, ramp(64));
    p.flush();
    EXPECT_TRUE(fast->lastQueue->ringOf(0)->isEmpty());
    ASSERT_NE(p.delayRecords[0], nullptr);
    const CAudioDelayLine& line = p.delayRecords[0]->line;
    EXPECT_TRUE(line.isFresh());
    // No audio is left: the record keeps its first-sample buffer, its
    // fade's two tables and state, and its ring's blocks as spares.
    EXPECT_EQ(line.getSpareCount(), line.getBlockCount());
    EXPECT_EQ(slotsInUse(), 4 + line.getSpareCount());
    // After the flush the delay refills from the next first sample.
    pushBlock(fast, 0, ramp(20, 50.0));
    pushBlock(slow, 1, ramp(20));
    std::vector<double> seen;
    runCycles(p, [&] { seen = input(p, 0, 0, 20); });
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ(seen[size_t(n)], n < 10 ? 50.0 : 50.0 + n - 10) << n;
}

TEST_F(ProcessCycle, TheSignalPoolRefusesWhatDoesNotFit)
{
    ProbeProcess p;
    p.setUp(engine, 0.0, 0, 0);
    uint8_t flags[CAudioProcessBase::kSignalBlockSize * CAudioProcessBase::kMaxSignalBlocks + 1] = {};
    for (uint8_t& flag : flags)
        p.postSignal(1.0, &flag);
    EXPECT_EQ(p.droppedSignals, 1);
    EXPECT_EQ(p.signalCapacity, 256);
    // The pooled signals are all kept, none overwritten.
    int kept = 0;
    for (const CAudioSignalNode* node = p.signalHead; node; node = node->next)
        ++kept;
    EXPECT_EQ(kept, 256);
}
