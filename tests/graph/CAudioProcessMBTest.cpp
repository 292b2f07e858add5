/*
 * Checks how many bands a count and a list of frequencies give, how the band, filter and pre-stage
 * processes are wired, and how parameter events rebuild them. The fixture instantiates the process
 * from a definition tree, writes its count and frequency slots and calls prepare(), which makes
 * the bands. The wiring is then read from two places: pass-throughs on the process's input ports
 * and links between its sub-processes. The last test takes the longer route, from a parameter edit
 * through the collector's commit to the event queue, where the event horizon decides what
 * prepare() takes.
 */
#include "Audio/Graph/CAudioProcessContext.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamChangeQueue.h"
#include "Audio/Params/CAudioParamCollector.h"

#include "DefinitionTree.h"
#include "GraphFixture.h"
#include "MultibandTestSupport.h"
#include "ProcessTestSupport.h"

#include <cmath>

using namespace zem;
using namespace zemtest;
using namespace graphtest;

TEST(Multiband, BandCountFromCountAndFrequencies)
{
    // The result is the rounded count, at least 1 and at most one more than the usable
    // frequencies. The list ends at a value that is negative, falls below the one before it or
    // reaches half the sample rate: 2000, 200 leaves one frequency and so two bands, and so does
    // 100, 22050 at 44100. Equal neighbours are usable, so 200, 200, 300 allows four bands. A
    // count of 2.5 gives three bands and 2.4 gives two, while 0, -2 and NAN give one.
    const struct {
        double count;
        std::vector<double> freqs;
        int bands;
    } cases[] = {
        {3, {200, 2000}, 3}, {3, {2000, 200}, 2}, {3, {30000}, 1},     {3, {-5}, 1},
        {3, {}, 1},          {0, {200, 2000}, 1}, {-2, {200}, 1},      {2.5, {200, 300, 400}, 3},
        {2.4, {200, 300}, 2}, {4, {200, 200, 300}, 4}, {9, {100, 22050}, 2}, {NAN, {100}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " with " << c.freqs.size() << " frequencies");
        EXPECT_EQ(CAudioProcessMB::bandCount(c.count, c.freqs.data(), int32_t(c.freqs.size()), 44100.0), c.bands);
    }
}

namespace {

class MultibandFixture : public GraphFixture {
protected:
    void SetUp() override
    {
        GraphFixture::SetUp();
        LeafProcess::resetCounts();
    }
    // The process is deleted before the base class tears down, because it works with the engine of
    // the base fixture. The counts are reset after that, so whatever the deletion adds does not
    // reach the next test.
    void TearDown() override
    {
        delete process;
        process = nullptr;
        LeafProcess::resetCounts();
        GraphFixture::TearDown();
    }
    // The sub-process definitions are finished before mb, whose attributes refer to them as ^lp,
    // ^hp and ^pre; the flags choose whether the last two are referred to. The instance is stored
    // in process, which TearDown() deletes. The result is null if no process was made or it is of
    // another type, so callers assert it first.
    CAudioProcessMB* make(bool withHp, bool withPre)
    {
        tree.finish(tree.add(tree.root, "test:leaf", "lp", {}));
        tree.finish(tree.add(tree.root, "test:leaf", "hp", {}));
        tree.finish(tree.add(tree.root, "test:leaf", "pre", {}));
        auto* def = tree.add<CAudioProcessDefBase>(
            tree.root, "test:leaf", "mb",
            {{"is-multiband", "1"}, {"multiband-freq-param", "freq"}, {"multiband-count-param", "count"},
             {"multiband-lp", "^lp"}, {"multiband-hp", withHp ? "^hp" : ""}, {"multiband-pre", withPre ? "^pre" : ""}});
        EXPECT_EQ(tree.finish(def), "");
        context.engine = engine;
        EXPECT_EQ(takeChain(def->instantiate(&process, &name, &context, 0.0, 0, 0, false, false, false)), "");
        return dynamic_cast<CAudioProcessMB*>(process);
    }
    // The slots are written directly, without an event, so paramsChanged is set by hand to tell
    // prepare() that there are new values to take up.
    void bands(CAudioProcessMB* mb, double count, const std::vector<double>& freqs)
    {
        setSlotValues(mb->getCountSlot(), {count});
        setSlotValues(mb->getFreqSlot(), freqs);
        mb->paramsChanged = true;
        mb->prepare();
    }
    // Searches all links of the source, so a test does not depend on the order in which they were
    // made.
    static bool linked(const CAudioProcessBase* from, const CAudioProcessBase* to, int port)
    {
        for (int i = 0; i < from->linkCount; ++i)
            if (from->links[i].destination == to && from->links[i].destinationPort == port)
                return true;
        return false;
    }
    // The same search among the pass-throughs of one input port of mb. A port that does not exist
    // makes p null, which ends the loop at once and counts as not passed.
    static bool passed(const CAudioProcessBase* mb, int port, const CAudioProcessBase* to, int toPort)
    {
        const CAudioProcessPort* p = mb->findPort(port);
        for (int i = 0; p && i < p->passThroughCount; ++i)
            if (p->passThroughs[i].destination == to && p->passThroughs[i].destinationPort == toPort)
                return true;
        return false;
    }
    // The lists are indexed by input port. A stage that was not made gives null, so a test can ask
    // for it without reading past the end.
    static const CAudioProcessBase* sub(const CArray<CAudioProcessBase*, 8>& list, int p)
    {
        return p < list.getCount() ? list[p] : nullptr;
    }

    // The process is instantiated from this tree, context and name; TearDown() deletes it before
    // these members are destroyed.
    DefinitionTree tree;
    CAudioProcessContext context;
    CString name{"plugin.mb"};
    CAudioProcessBase* process = nullptr;
};

}  // namespace

TEST_F(MultibandFixture, ACascadeOfHighPassesFeedsTheBands)
{
    CAudioProcessMB* mb = make(true, false);
    ASSERT_NE(mb, nullptr);
    EXPECT_FALSE(mb->isLeaf);
    // With two bands band 1 is the last one and has no filters, so the step to three has to give
    // it a low-pass and a high-pass.
    bands(mb, 2, {200});
    bands(mb, 3, {200, 2000});  // raised: band 1 is made again as an inner band
    ASSERT_EQ(mb->getBandCount(), 3);
    const CAudioProcessMBBand* b0 = mb->getBand(0);
    const CAudioProcessMBBand* b1 = mb->getBand(1);
    const CAudioProcessMBBand* b2 = mb->getBand(2);
    ASSERT_NE(sub(b0->lp, 0), nullptr);
    ASSERT_NE(sub(b0->hp, 0), nullptr);
    ASSERT_NE(sub(b1->lp, 0), nullptr);
    ASSERT_NE(sub(b1->hp, 0), nullptr);
    // The last band takes what the high-pass before it lets through and needs no filter of its
    // own.
    EXPECT_EQ(sub(b2->lp, 0), nullptr);
    EXPECT_EQ(sub(b2->hp, 0), nullptr);
    // The path runs from the input to both filters of band 0, from its high-pass to both filters
    // of band 1, and from that high-pass straight to band 2.
    EXPECT_TRUE(passed(mb, 0, b0->lp[0], 0));
    EXPECT_TRUE(passed(mb, 0, b0->hp[0], 0));
    EXPECT_TRUE(linked(b0->lp[0], b0->band, 0));
    EXPECT_TRUE(linked(b0->hp[0], b1->lp[0], 0));
    EXPECT_TRUE(linked(b0->hp[0], b1->hp[0], 0));
    EXPECT_TRUE(linked(b1->lp[0], b1->band, 0));
    EXPECT_TRUE(linked(b1->hp[0], b2->band, 0));
    EXPECT_EQ(mb->outputSources.getCount(), 3);
    EXPECT_EQ(b2->band->elementIndex, 2);
    // Three bands, two low-passes and two high-passes: 3 + 2 + 2 = 7.
    EXPECT_EQ(mb->getRunList().getCount(), 7);
    // Down to one band: the input goes straight to it.
    bands(mb, 1, {});
    ASSERT_EQ(mb->getBandCount(), 1);
    EXPECT_TRUE(passed(mb, 0, mb->getBand(0)->band, 0));
    // The pass-throughs to the old filters must be gone, leaving just the one to the band.
    EXPECT_EQ(mb->findPort(0)->passThroughCount, 1);
    EXPECT_EQ(mb->outputSources.getCount(), 1);
    EXPECT_EQ(mb->getRunList().getCount(), 1);
}

TEST_F(MultibandFixture, WithoutHighPassEveryBandIsFedFromTheInput)
{
    CAudioProcessMB* mb = make(false, true);
    ASSERT_NE(mb, nullptr);
    bands(mb, 3, {200, 2000});
    ASSERT_EQ(mb->getBandCount(), 3);
    // There is no cascade here: each band, the last one included, has its own low-pass directly on
    // the input.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const CAudioProcessMBBand* b = mb->getBand(k);
        ASSERT_NE(sub(b->lp, 0), nullptr);
        EXPECT_EQ(sub(b->pre, 0), nullptr);  // the pre-stage is not used
        EXPECT_TRUE(passed(mb, 0, b->lp[0], 0));
        EXPECT_TRUE(linked(b->lp[0], b->band, 0));
    }
    // A second input port reaches every band on its own port.
    mb->findOrCreatePort(1);
    // No parameter has changed, so this flag is what makes prepare() rebuild for the new port.
    mb->scheduleRebuilt = 1;
    mb->prepare();
    for (int k = 0; k < 3; ++k) {
        const CAudioProcessMBBand* b = mb->getBand(k);
        ASSERT_NE(sub(b->lp, 1), nullptr);
        // A second low-pass serves port 1: it receives the signal on its own port 0 and hands it
        // to port 1 of the band.
        EXPECT_TRUE(passed(mb, 1, b->lp[1], 0));
        EXPECT_TRUE(linked(b->lp[1], b->band, 1));
    }
}

TEST_F(MultibandFixture, APreStageLeadsEveryBand)
{
    CAudioProcessMB* mb = make(true, true);
    ASSERT_NE(mb, nullptr);
    mb->scheduleRebuilt = 1;
    mb->prepare();  // no count yet: one band
    ASSERT_EQ(mb->getBandCount(), 1);
    const CAudioProcessMBBand* b0 = mb->getBand(0);
    ASSERT_NE(sub(b0->pre, 0), nullptr);
    // With a single band the path is input, pre-stage, band.
    EXPECT_TRUE(passed(mb, 0, b0->pre[0], 0));
    EXPECT_TRUE(linked(b0->pre[0], b0->band, 0));
    bands(mb, 2, {1000});
    ASSERT_EQ(mb->getBandCount(), 2);
    const CAudioProcessMBBand* first = mb->getBand(0);
    const CAudioProcessMBBand* second = mb->getBand(1);
    // With two bands the pre-stage of band 0 feeds both its filters, and the high-pass feeds the
    // pre-stage of band 1, so the pre-stages sit along the cascade and only the first is fed by
    // the input.
    EXPECT_TRUE(linked(first->pre[0], first->lp[0], 0));
    EXPECT_TRUE(linked(first->pre[0], first->hp[0], 0));
    EXPECT_TRUE(linked(first->hp[0], second->pre[0], 0));
    EXPECT_TRUE(linked(second->pre[0], second->band, 0));
}

TEST_F(MultibandFixture, ABandWhoseProcessFailsIsNotKept)
{
    CAudioProcessMB* mb = make(true, false);
    ASSERT_NE(mb, nullptr);
    // The flag is static and set after mb itself was made, so it hits the sub-processes that
    // prepare() creates. The failed build must leave no band, run list entry, output source or
    // pass-through behind.
    LeafProcess::failInit = true;
    bands(mb, 2, {500});
    EXPECT_EQ(mb->getBandCount(), 0);
    EXPECT_EQ(mb->getRunList().getCount(), 0);
    EXPECT_EQ(mb->outputSources.getCount(), 0);
    EXPECT_EQ(mb->findPort(0)->passThroughCount, 0);
    // The failure must not stick: the next parameter change builds both bands.
    LeafProcess::failInit = false;
    bands(mb, 2, {600});
    EXPECT_EQ(mb->getBandCount(), 2);
}

TEST_F(MultibandFixture, InitNeedsBothParametersAndALowPass)
{
    // The first two cases each lack one parameter attribute; the third names a low-pass that the
    // tree does not define.
    const struct {
        Attrs attrs;
        const char* error;
    } cases[] = {
        {{{"multiband-count-param", "c"}, {"multiband-lp", "^lp"}}, "No 'multiband-freq-param' attribute defined."},
        {{{"multiband-freq-param", "f"}, {"multiband-lp", "^lp"}}, "No 'multiband-count-param' attribute defined."},
        {{{"multiband-freq-param", "f"}, {"multiband-count-param", "c"}, {"multiband-lp", "^nothing"}}, ""},
    };
    tree.finish(tree.add(tree.root, "test:leaf", "lp", {}));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Attrs attrs = c.attrs;
        attrs.push_back({"is-multiband", "1"});
        // The cases share one tree, so each gets a definition name of its own, mb1 to mb3.
        const std::string defName = "mb" + std::to_string(++n);
        auto* def = tree.add<CAudioProcessDefBase>(tree.root, "test:leaf", defName.c_str(), attrs);
        tree.finish(def);
        context.engine = engine;
        CAudioProcessBase* made = nullptr;
        const std::string error = takeChain(def->instantiate(&made, &name, &context, 0.0, 0, 0, false, false, false));
        // A failed instantiate() must hand out no process, which also leaves the test nothing to
        // delete.
        EXPECT_EQ(made, nullptr);
        EXPECT_NE(error, "");
        // Position 0 means that the message begins with the expected text; more may follow it.
        if (*c.error) {
            EXPECT_EQ(error.find(c.error), 0u) << error;
        }
    }
}

// Count and frequency changes made through the collector reach the process
// as events; those due before the horizon rebuild the bands, later ones wait,
// and an event of any other parameter is dropped on the way.
TEST(MultibandParameters, DueEventsRebuildTheBandsAndOthersAreConsumed)
{
    productSharedRoot();
    SliceDriver d(1);  // its collector, environment and engine
    ASSERT_EQ(d.getError(), "");
    d.env->prepared = true;
    LeafProcess::resetCounts();
    DefinitionTree tree;
    tree.finish(tree.add(tree.root, "test:leaf", "lp", {}));
    tree.finish(tree.add(tree.root, "test:leaf", "hp", {}));
    auto* def = tree.add<CAudioProcessDefBase>(tree.root, "test:leaf", "mb",
                                               {{"is-multiband", "1"},
                                                {"multiband-freq-param", "freq"},
                                                {"multiband-count-param", "count"},
                                                {"multiband-lp", "^lp"},
                                                {"multiband-hp", "^hp"}});
    ASSERT_EQ(tree.finish(def), "");
    // The process finds its parameters by its own name followed by the attribute value, as in
    // plugin.mb and count. They are defined and committed before instantiate(), so that the slots
    // have their keys right after it.
    CAudioParam* count = defineParam(d.collector, "plugin.mb.count", "count");
    CAudioParam* freq = defineParam(d.collector, "plugin.mb.freq", "freq");
    CAudioParam* other = defineParam(d.collector, "plugin.mb.other", "other");
    d.collector->commitPendingChanges(0.0);
    const CString name("plugin.mb");
    CAudioProcessBase* made = nullptr;
    ASSERT_EQ(takeChain(def->instantiate(&made, &name, &d.context, 0.0, 0, 0, false, false, false)), "");
    auto* mb = dynamic_cast<CAudioProcessMB*>(made);
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(mb->getCountSlot().key, count);
    EXPECT_EQ(mb->getFreqSlot().key, freq);
    // Builds the starting state of one band without any event. The flag is cleared again so that
    // it cannot cause the later rebuilds, which have to come from the events.
    mb->scheduleRebuilt = 1;
    mb->prepare();
    mb->scheduleRebuilt = 0;
    ASSERT_EQ(mb->getBandCount(), 1);

    // Commits each edit on its own, at a time that becomes the time of the event in mb->events.
    auto change = [&](CAudioParam* param, const std::vector<double>& values, double time) {
        editParam(param, values);
        d.collector->commitPendingChanges(time);
    };
    change(freq, {200, 2000}, 0.1);
    change(count, {3}, 0.3);
    ASSERT_FALSE(mb->events.isEmpty()) << "the changes reach the process as events";
    // An event of a parameter the process does not follow, queued among them.
    CAudioParamChange c;
    // The change only points at this value, so it is declared in the scope of the test and
    // outlives the prepare() calls below.
    const double seven = 7.0;
    c.count = 1;
    c.setLayout(other->info.layout);
    c.values = &seven;
    CAudioParamChangeEvent* stray = mb->events.push(other, c, 0.2);
    ASSERT_NE(stray, nullptr);
    stray->addRef();  // kept to see the process let go of it
    change(count, {2}, 0.5);  // exactly at the horizon: not yet due

    // An event is due when its time lies before the horizon. Those at 0.1, 0.2 and 0.3 are taken,
    // which gives a count of 3 with 200 and 2000 and so three bands; the one at 0.5 stays at the
    // front of the queue.
    mb->eventHorizon = 0.5;
    mb->prepare();
    EXPECT_EQ(mb->getBandCount(), 3);
    // The 1 is the reference taken above; a queue that still held the event would make it 2.
    EXPECT_EQ(stray->getRefCount(), 1) << "an event of another parameter is consumed";
    stray->release();
    ASSERT_NE(mb->events.front(), nullptr);
    EXPECT_EQ(mb->events.front()->time, 0.5);

    mb->prepare();  // nothing newly due: the bands stay
    EXPECT_EQ(mb->getBandCount(), 3);

    // Now the event at 0.5 is due and lowers the count to 2. Two bands, one low-pass and one
    // high-pass make the four run list entries.
    mb->eventHorizon = 0.75;
    mb->prepare();
    EXPECT_TRUE(mb->events.isEmpty());
    EXPECT_EQ(mb->getBandCount(), 2);
    EXPECT_EQ(mb->outputSources.getCount(), 2);
    EXPECT_EQ(mb->getRunList().getCount(), 4);

    // A descending frequency list ends the bands at the descent, whatever the count.
    change(count, {4}, 0.8);
    // Only 300 is usable, since 100 falls below it and ends the list; 5000 is not looked at again.
    // One frequency gives two bands, although the count asks for four.
    change(freq, {300, 100, 5000}, 0.8);
    mb->eventHorizon = 1.0;
    mb->prepare();
    EXPECT_EQ(mb->getBandCount(), 2);
    EXPECT_EQ(mb->getBand(0)->band->elementIndex, 0);
    EXPECT_EQ(mb->getBand(1)->band->elementIndex, 1);
    // No fixture owns this process, so the test detaches and deletes it while the driver and the
    // tree still exist.
    made->unlink();
    delete made;
}
