/*
 * Tests the modules that halve and double the sample rate, each run alone on the fixture's engine.
 * A test makes a module from a definition tree, links probes to its output, pushes blocks into an
 * input view and reads what the module queued for its links. The links have to be made before
 * processing, because the results are read from their queues. Besides samples, rate and latency,
 * the tests cover buffer references, kernel registration and the output when registration fails.
 */
#include "Audio/Graph/CAudioDelayLine.h"
#include "Audio/Graph/CAudioProcessContext.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Modules/CModDecimator.h"
#include "Audio/Kernels/FilterKernels.h"
#include "Audio/Modules/CModInterpolator.h"

#include "DefinitionTree.h"
#include "ProcessTestSupport.h"

#include <memory>

using namespace zem;
using namespace zemtest;
using namespace graphtest;

namespace {

// Owns the modules and probes of one test. Both lists only grow until TearDown, which make relies
// on for its names.
class Resamplers : public ProcessFixture {
protected:
    void TearDown() override
    {
        // The modules go first, while the probes their links were connected to still exist.
        for (CAudioProcessBase* p : made)
            delete p;
        made.clear();
        sinks.clear();
        ProcessFixture::TearDown();
    }
    template <class T>
    T* make(const char* tag)
    {
        // Each module made adds to the list, so the number keeps growing and no child name
        // repeats: the first is mod0, and after one module and one probe the next is mod101.
        const std::string child = "mod" + std::to_string(made.size() + sinks.size() * 100);
        auto* def = tree.add<CAudioProcessDefBase>(tree.root, tag, child.c_str(), {});
        EXPECT_EQ(tree.finish(def), "");
        context.engine = engine;
        CAudioProcessBase* p = nullptr;
        EXPECT_EQ(takeChain(def->instantiate(&p, &name, &context, 0.0, 0, 0, false, false, false)), "");
        // Stored before the cast, so a module of another class than T is still deleted in TearDown
        // although the caller gets null.
        if (p)
            made.push_back(p);
        return dynamic_cast<T*>(p);
    }
    // Links `count` probes to the process's output.
    void linkSinks(CAudioProcessBase* p, int count)
    {
        for (int i = 0; i < count; ++i) {
            sinks.push_back(std::make_unique<ProbeProcess>());
            sinks.back()->setUp(engine, 0.0, 0, 0);
            p->connect(sinks.back().get(), 0, 0);
        }
    }
    // Adds one input with a single channel at 44100 Hz, the rate behind the 22050 and 88200
    // expected below. The latency is that of the incoming signal, from which the module works out
    // its own.
    CAudioFeedView* feed(CAudioProcessBase* p, int latency)
    {
        CAudioFeedView* view = p->addInput(0, 0, p->time);
        view->appendQueue(44100.0)->addChannel(0, 0, latency);
        return view;
    }
    // The blocks queued for channel 0 in link k's queue, taken out of it.
    std::vector<std::vector<double>> takeQueued(CAudioProcessBase* p, int k = 0)
    {
        std::vector<std::vector<double>> blocks;
        CAudioBlockQueue* queue = p->linkQueues[k];
        CAudioBlockRing* ring = queue->ringOf(0);
        // The tail node ends the list and is not read itself. The samples are copied out before
        // drain gives up the queue's blocks.
        for (CAudioBlockNode* n = ring->head; n != ring->tail; n = n->next)
            blocks.push_back(read(n->bufferId, n->frames));
        queue->drain();
        return blocks;
    }

    DefinitionTree tree;
    CAudioProcessContext context;
    CString name{"plugin.mod"};
    std::vector<CAudioProcessBase*> made;
    std::vector<std::unique_ptr<ProbeProcess>> sinks;
};

}  // namespace

// The output is the input at every even position of the whole stream, however
// the blocks cut it; the phase is the parity of the frames seen so far.
TEST_F(Resamplers, DecimatorPhasesAcrossBlocks)
{
    const std::vector<std::vector<int>> cases = {{5, 5, 6}, {1, 1, 3}, {2, 7, 1, 4}, {3}, {1}, {4, 4}};
    for (const std::vector<int>& blocks : cases) {
        auto* d = make<CModDecimator>("audio:modDecimator");
        ASSERT_NE(d, nullptr);
        // A missing kernel makes the module output zeros, so stop here rather than compare
        // samples.
        ASSERT_GE(d->getDecim2Op(), 0);
        ASSERT_GE(d->getDecim2sOp(), 0);
        linkSinks(d, 1);
        CAudioFeedView* view = feed(d, 0);
        int seen = 0;
        for (int frames : blocks) {
            SCOPED_TRACE(testing::Message() << "blocks of " << ::testing::PrintToString(blocks) << ", at " << seen);
            pushBlock(view, 0, ramp(frames, seen));
            d->process();
            // The ramp's values equal their stream positions. Blocks of 5, 5 and 6 give {0, 2, 4},
            // {6, 8} and {10, 12, 14}: the second starts at the odd position 5, so its first
            // sample is dropped.
            std::vector<double> expected;
            for (int i = seen; i < seen + frames; ++i)
                if (i % 2 == 0)
                    expected.push_back(i);
            seen += frames;
            const std::vector<std::vector<double>> got = takeQueued(d);
            // A block without an even position, such as the second of {1, 1, 3}, must queue
            // nothing at all, not a block of zero frames.
            if (expected.empty()) {
                EXPECT_TRUE(got.empty());
            } else {
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(got[0], expected);
            }
            EXPECT_EQ(d->getPhase(), seen % 2);
        }
        EXPECT_EQ(d->outputRate, 22050.0);
    }
}

// Half of an odd latency is no whole number of samples, so one more sample of delay goes in before
// halving: 7 becomes 8 and then 4. The input 1, 2, 3, ... turns into 1, 1, 2, 3, ..., whose even
// positions hold 1, 2, 4, 6.
TEST_F(Resamplers, DecimatorLatencyIsMadeEvenByAOneSampleDelay)
{
    const struct {
        int inputLatency;
        int outputLatency;
        int lines;
        std::vector<double> out;  // of the input 1, 2, 3, ...
    } cases[] = {
        {6, 3, 0, {1, 3, 5, 7}},
        {7, 4, 1, {1, 2, 4, 6}},  // the line starts filled with the first sample
        {0, 0, 0, {1, 3, 5, 7}},
        {1, 1, 1, {1, 2, 4, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputLatency);
        auto* d = make<CModDecimator>("audio:modDecimator");
        linkSinks(d, 1);
        CAudioFeedView* view = feed(d, c.inputLatency);
        pushBlock(view, 0, ramp(8, 1.0));
        d->process();
        EXPECT_EQ(d->getDelayLineCount(), c.lines);
        EXPECT_EQ(d->outputs[0].latency, c.outputLatency);
        // Read before takeQueued, which empties the ring.
        EXPECT_EQ(d->linkQueues[0]->ringOf(0)->head->latency, c.outputLatency);
        const auto got = takeQueued(d);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], c.out);
    }
}

// The input latency of 3 is odd, so a delay line is in use, and the three frames leave the phase
// at 1. Both states must be gone after the flush.
TEST_F(Resamplers, DecimatorFlushRestartsPhaseAndDelayLines)
{
    auto* d = make<CModDecimator>("audio:modDecimator");
    linkSinks(d, 1);
    CAudioFeedView* view = feed(d, 3);
    pushBlock(view, 0, ramp(3, 1.0));
    d->process();
    EXPECT_EQ(d->getPhase(), 1);
    EXPECT_EQ(takeQueued(d), (std::vector<std::vector<double>>{{1, 2}}));
    d->flush();
    EXPECT_EQ(d->getPhase(), 0);
    ASSERT_EQ(d->getDelayLineCount(), 1);
    EXPECT_TRUE(d->getDelayLine(0)->isFresh());
    // The line is seeded again with the next first sample.
    pushBlock(view, 0, ramp(4, 10.0));
    d->process();
    // Delayed, the input reads 10, 10, 11, 12. A line still holding the old 3 would give {3, 11},
    // and a phase left at 1 would give {10, 12}.
    EXPECT_EQ(takeQueued(d), (std::vector<std::vector<double>>{{10, 11}}));
}

// Each sample comes out doubled and followed by a zero. The factor of two keeps the mean level: 1,
// 2, 3 and 2, 0, 4, 0, 6, 0 both average 2.
TEST_F(Resamplers, InterpolatorDoublesRateLatencyAndFrames)
{
    auto* p = make<CModInterpolator>("audio:modInterpolator");
    ASSERT_NE(p, nullptr);
    ASSERT_GE(p->getInterp2Op(), 0);
    linkSinks(p, 1);
    CAudioFeedView* view = feed(p, 5);
    pushBlock(view, 0, ramp(3, 1.0));
    p->process();
    EXPECT_EQ(p->outputRate, 88200.0);
    EXPECT_EQ(p->outputs[0].latency, 10);
    EXPECT_EQ(p->linkQueues[0]->ringOf(0)->head->latency, 10);
    EXPECT_EQ(takeQueued(p), (std::vector<std::vector<double>>{{2, 0, 4, 0, 6, 0}}));
    pushBlock(view, 0, ramp(1, -1.0));
    p->process();
    EXPECT_EQ(takeQueued(p), (std::vector<std::vector<double>>{{-2, 0}}));
}

// The links share one buffer instead of getting copies, so its reference count must equal the
// number of links, and draining a queue must give back just that link's reference.
TEST_F(Resamplers, EveryLinkHoldsOneReferenceOfEachBlock)
{
    auto* d = make<CModDecimator>("audio:modDecimator");
    auto* u = make<CModInterpolator>("audio:modInterpolator");
    for (CAudioProcessBase* p : {static_cast<CAudioProcessBase*>(d), static_cast<CAudioProcessBase*>(u)}) {
        linkSinks(p, 3);
        pushBlock(feed(p, 0), 0, ramp(4));
        p->process();
        const int32_t id = p->outputs[0].bufferId;
        EXPECT_EQ(engine->refCount(id), 3);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(p->linkQueues[k]->ringOf(0)->head->bufferId, id);
        for (int k = 0; k < 3; ++k)
            p->linkQueues[k]->drain();
    }
    // Without links the block is released at once.
    auto* lone = make<CModDecimator>("audio:modDecimator");
    pushBlock(feed(lone, 0), 0, ramp(4));
    lone->process();
    // Zero also covers the two blocks above, whose three references each were given back by the
    // drains.
    EXPECT_EQ(slotsInUse(), 0);
}

// The first decimator adds two kernels and the first interpolator one. A second decimator finds
// its kernels by their ids and takes over the same indices.
TEST_F(Resamplers, KernelsAreRegisteredOnceAndKeptWhenPresent)
{
    // Counts are compared with this start value, so kernels registered by the fixture do not
    // matter.
    const int32_t before = engine->getOpCount();
    auto* a = make<CModDecimator>("audio:modDecimator");
    EXPECT_EQ(engine->getOpCount(), before + 2);
    auto* b = make<CModDecimator>("audio:modDecimator");
    EXPECT_EQ(engine->getOpCount(), before + 2);
    EXPECT_EQ(a->getDecim2Op(), b->getDecim2Op());
    EXPECT_EQ(engine->findOp("zentrel.dcdaw.decim2"), a->getDecim2Op());
    EXPECT_EQ(engine->findOp("zentrel.dcdaw.decim2s"), a->getDecim2sOp());
    auto* u = make<CModInterpolator>("audio:modInterpolator");
    EXPECT_EQ(engine->getOpCount(), before + 3);
    EXPECT_EQ(engine->findOp("zentrel.dcdaw.interp2"), u->getInterp2Op());
}

// With a full kernel table the kernels cannot be registered: the modules
// stay silent instead of running an index of -1.
TEST_F(Resamplers, AFullKernelTableGivesSilence)
{
    // The fillers borrow a real kernel but carry ids of their own, so the modules cannot find
    // theirs under them and have no free place left to register.
    const CDCDAWOpDesc filler = kDecim2Op;
    for (int i = engine->getOpCount(); i < CDCDAWEngine::kOpCount; ++i) {
        const std::string id = "test.fill" + std::to_string(i);
        ASSERT_GE(engine->registerOp(id.c_str(), filler.kernel, 2, 1, 1, 1), 0);
    }
    auto* d = make<CModDecimator>("audio:modDecimator");
    auto* u = make<CModInterpolator>("audio:modInterpolator");
    EXPECT_EQ(d->getDecim2Op(), -1);
    EXPECT_EQ(d->getDecim2sOp(), -1);
    EXPECT_EQ(u->getInterp2Op(), -1);
    linkSinks(d, 1);
    linkSinks(u, 1);
    pushBlock(feed(d, 0), 0, ramp(4, 1.0));
    d->process();
    // The input starts at 1, so zeros cannot be input passed through. The frame counts still
    // follow the rate change: 4 frames become 2 here, and 2 become 4 below.
    EXPECT_EQ(takeQueued(d), (std::vector<std::vector<double>>{{0, 0}}));
    pushBlock(feed(u, 0), 0, ramp(2, 1.0));
    u->process();
    EXPECT_EQ(takeQueued(u), (std::vector<std::vector<double>>{{0, 0, 0, 0}}));
}
