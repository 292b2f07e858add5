/*
 * Checks how a stack sorts its input channels into group records, each with a chain of stages
 * whose members do the work. The members are made when process() runs, from the channels it finds,
 * so the tests add a feed, push blocks, run the stack and only then look at the groups, the
 * members' feeds and the output sources. The attributes decide the split: one member per group,
 * one for the whole stack, or one per channel. The stack count sets the number of stages; it is
 * given first through a storage put in by hand and later through a real parameter.
 */
#include "Audio/Graph/CAudioProcessContext.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Params/CAudioParamData.h"

#include "Audio/Params/CAudioParamCollector.h"

#include "DefinitionTree.h"
#include "ProcessTestSupport.h"

using namespace zem;
using namespace zemtest;
using namespace graphtest;

namespace {

class Stack : public ProcessFixture {
protected:
    Stack() = default;
    // The process goes first, while the engine it works with is still there.
    void TearDown() override
    {
        delete process;
        process = nullptr;
        GraphFixture::TearDown();
    }

    // Adds is-stacked to the attributes of the test, which makes instantiate() yield a stack for
    // the leaf definition. The 5 is the stack's own group index, read back in the test of the
    // whole stack. The instance is stored in process, so a test that calls this twice has to
    // delete the first one in between.
    CAudioProcessStack* make(const Attrs& attrs)
    {
        context.engine = engine;
        Attrs all{{"is-stacked", "true"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        auto* def = tree.add<LeafDef>(tree.root, "test:leaf", "leaf", all);
        EXPECT_EQ(tree.finish(def), "");
        EXPECT_EQ(takeChain(def->instantiate(&process, &name, &context, 0.0, 5, 0, false, false, false)), "");
        return dynamic_cast<CAudioProcessStack*>(process);
    }
    // A host feed with one channel per entry of `groups` (id base + i, group
    // groups[i]), from the source port the base lies in.
    CAudioFeedView* feed(CAudioProcessStack* s, const std::vector<int>& groups, int base = 0)
    {
        // Sixteen channel ids belong to each source port, so base 0 or 3 gives port 0 and base 16
        // gives port 1. The feed starts at the stack's current time, so it can also be added after
        // a run.
        CAudioFeedView* view = s->addInput(0, base >> 4, s->time);
        CAudioBlockQueue* queue = view->appendQueue(44100.0);
        for (size_t i = 0; i < groups.size(); ++i)
            queue->addChannel(base + int(i), groups[i], 0);
        return view;
    }
    // Channel c gets a ramp starting at 100 * c, so a block that reaches the wrong member shows by
    // its values.
    void push(CAudioFeedView* view, int channels, int base = 0)
    {
        for (int c = 0; c < channels; ++c)
            pushBlock(view, base + c, ramp(16, 100.0 * c));
    }
    // Here group is the index of a record, not a group number; the two can differ.
    int members(CAudioProcessStack* s, int group, int stage = 0)
    {
        return s->getGroup(group)->stages[stage]->members.getCount();
    }

    DefinitionTree tree;
    CAudioProcessContext context;
    CString name{"plugin.stack"};
    CAudioProcessBase* process = nullptr;
};

}  // namespace

TEST_F(Stack, OneRecordPerGroupWithOneMemberWhenGrouped)
{
    CAudioProcessStack* s = make({{"is-grouped", "true"}});
    ASSERT_NE(s, nullptr);
    // Channels 0 and 1 belong to group 0 and channel 2 to group 1, which makes two records.
    CAudioFeedView* view = feed(s, {0, 0, 1});
    push(view, 3);
    s->process();
    ASSERT_EQ(s->getGroupCount(), 2);
    EXPECT_EQ(s->getGroup(0)->group, 0);
    EXPECT_EQ(s->getGroup(1)->group, 1);
    EXPECT_EQ(members(s, 0), 1);
    EXPECT_EQ(members(s, 1), 1);
    CAudioProcessBase* first = s->getGroup(0)->stages[0]->members[0]->process;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->groupIndex, 0);
    EXPECT_TRUE(first->isStackMember);
    EXPECT_EQ(s->getGroup(1)->stages[0]->members[0]->process->groupIndex, 1);
    EXPECT_EQ(s->getRunList().getCount(), 2);
    EXPECT_EQ(s->outputSources.getCount(), 2);
    // Each member received its group's channels by reference.
    EXPECT_EQ(first->mainPort->feeds.getCount(), 1);
    // One ring for each of the two channels of group 0.
    EXPECT_EQ(first->mainPort->feeds[0]->view.lastQueue->getRingCount(), 2);
    // A channel of group 2 arriving later adds a record; the others stay.
    CAudioFeedView* more = feed(s, {2}, 3);
    push(view, 3);
    push(more, 1, 3);
    s->process();
    ASSERT_EQ(s->getGroupCount(), 3);
    EXPECT_EQ(s->getGroup(0)->stages[0]->members[0]->process, first);
    // The map leads from a group number to the index of its record, here 2 for both.
    EXPECT_EQ(s->groupMapEntry(2), 2);
}

TEST_F(Stack, PerChannelMembersAndTheWholeStack)
{
    {
        CAudioProcessStack* s = make({});
        CAudioFeedView* view = feed(s, {0, 0, 0});
        push(view, 3);
        s->process();
        ASSERT_EQ(s->getGroupCount(), 1);
        // The three channels share group 0 and so one record, but without is-grouped each has a
        // member of its own, fed by a single ring.
        EXPECT_EQ(members(s, 0), 3);
        for (int m = 0; m < 3; ++m) {
            CAudioProcessBase* member = s->getGroup(0)->stages[0]->members[m]->process;
            EXPECT_EQ(member->mainPort->feeds[0]->view.lastQueue->getRingCount(), 1);
            // The element index counts stages, not members, so it is 0 for all three.
            EXPECT_EQ(member->elementIndex, 0);
        }
        delete process;
        process = nullptr;
    }
    CAudioProcessStack* s = make({{"is-whole", "true"}});
    // Three different groups end up in one record with one member, so group 3 maps to record 0.
    CAudioFeedView* view = feed(s, {0, 3, 1});
    push(view, 3);
    s->process();
    ASSERT_EQ(s->getGroupCount(), 1);
    EXPECT_EQ(members(s, 0), 1);
    EXPECT_EQ(s->getGroup(0)->stages[0]->members[0]->process->groupIndex, 5);  // the stack's own group
    EXPECT_EQ(s->groupMapEntry(3), 0);
}

// A member's queue has one ring per slot, keyed by channel number; blocks
// from a source's port 1 carry ids 16 and up.
TEST_F(Stack, MembersGetTheirBlocksUnderTheSlotsChannelIds)
{
    // With base 16 the ids are 16 and 17 while the slots are still 0 and 1. A block pushed under
    // its slot index would find no ring and be counted as dropped.
    for (int base : {0, 16}) {
        SCOPED_TRACE(base);
        CAudioProcessStack* s = make({});
        ASSERT_NE(s, nullptr);
        CAudioFeedView* view = feed(s, {0, 0}, base);
        push(view, 2, base);
        s->process();
        ASSERT_EQ(members(s, 0), 2);
        for (int m = 0; m < 2; ++m) {
            CAudioProcessBase* member = s->getGroup(0)->stages[0]->members[m]->process;
            CAudioBlockQueue* queue = member->mainPort->feeds[0]->view.lastQueue;
            EXPECT_EQ(queue->getDroppedBlocks(), 0) << m;
            // Each member has one channel, so the first ring is its only one, whatever its id.
            const CAudioBlockRing* ring = queue->getFirstRing();
            ASSERT_FALSE(ring->isEmpty()) << m;
            EXPECT_EQ(read(ring->head->bufferId, 16), ramp(16, 100.0 * m)) << m;
        }
        delete process;
        process = nullptr;
    }
}

TEST_F(Stack, GroupsBeyondTheMapAreSkipped)
{
    CAudioProcessStack* s = make({{"is-grouped", "true"}});
    // Group 9 lies outside the group map, so its channel gets neither record nor member; the
    // channel of group 0 beside it is served as usual.
    CAudioFeedView* view = feed(s, {9, 0});
    push(view, 2);
    s->process();
    ASSERT_EQ(s->getGroupCount(), 1);
    EXPECT_EQ(s->getGroup(0)->group, 0);
}

TEST_F(Stack, TheStackCountRoundsHalvesAwayAndNegativeIsNone)
{
    CAudioProcessStack* s = make({});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->stackCount(0), 1);  // no stack parameter
    // A half goes up, 2.5 to 3, while 2.4999 stays at 2. The result may be zero, as for 0.4, and
    // -1 gives zero too.
    const struct {
        double value;
        int count;
    } cases[] = {{2.5, 3}, {2.4999, 2}, {0.4, 0}, {-1.0, 0}, {1.0, 1}};
    for (const auto& c : cases) {
        CAudioParamStorage storage;
        CAudioParamLayout layout;
        layout.esize = 1;
        storage.reset(layout);
        CAudioParamData data;
        storage.importValues(&c.value, 1, data);
        // The stack only holds a pointer to this local storage, so it is cleared again before the
        // storage goes out of scope at the end of the round.
        s->stackStorage = &storage;
        EXPECT_EQ(s->stackCount(0), c.count) << c.value;
        s->stackStorage = nullptr;
    }
}

TEST_F(Stack, RaisingTheCountChainsNewStagesBehind)
{
    CAudioProcessStack* s = make({{"is-grouped", "true"}});
    CAudioFeedView* view = feed(s, {0});
    push(view, 1);
    s->process();
    CAudioProcessBase* stage0 = s->getGroup(0)->stages[0]->members[0]->process;
    double three = 3.0;
    CAudioParamStorage storage;
    CAudioParamLayout layout;
    layout.esize = 1;
    storage.reset(layout);
    CAudioParamData data;
    storage.importValues(&three, 1, data);
    s->stackStorage = &storage;
    // The storage was put in without an event, so both this flag and eventsPending are set by
    // hand; the new block gives process() input to run on.
    s->stackCountChanged = 1;
    push(view, 1);
    s->eventsPending = 1;
    s->process();
    ASSERT_EQ(s->getGroup(0)->stages.getCount(), 3);
    // The existing member is kept and the new stages go behind it. Stage 0 now links to stage 1,
    // and only the member of the last stage remains an output source.
    EXPECT_EQ(s->getGroup(0)->stages[0]->members[0]->process, stage0);
    EXPECT_EQ(stage0->linkCount, 1);  // to stage 1
    CAudioProcessBase* last = s->getGroup(0)->stages[2]->members[0]->process;
    EXPECT_EQ(last->elementIndex, 2);
    ASSERT_EQ(s->outputSources.getCount(), 1);
    EXPECT_EQ(s->outputSources[0], last);
    // The storage is local, while the stack is deleted later in TearDown(), so the pointer must
    // not stay behind.
    s->stackStorage = nullptr;
}

TEST(StackParameter, ChangesOfTheCountReshapeTheStack)
{
    productSharedRoot();
    SliceDriver d(1);  // its collector, environment and engine
    ASSERT_EQ(d.getError(), "");
    d.env->prepared = true;
    DefinitionTree tree;
    auto* def = tree.add<LeafDef>(tree.root, "test:leaf", "leaf",
                                  {{"is-stacked", "true"}, {"is-grouped", "true"}, {"stack-param", "count"}});
    ASSERT_EQ(tree.finish(def), "");
    // The full name is the process name used below, plugin.s, followed by the value of
    // stack-param.
    CAudioParam* count = d.collector->getParam("plugin.s.count");
    CAudioParamInfo info;
    info.name = "count";
    info.layout.esize = 1;
    info.minValues.append(0.0);
    info.maxValues.append(8.0);
    // The default alone sets the stack count: the first run makes two stages before any change is
    // applied.
    const double two = 2.0;
    info.defValues.append(new CAudioParamValueBuffer())->assign(&two, 1);
    count->setInfo(info, nullptr, CAudioParamChangeOptions());
    d.collector->commitPendingChanges(0.0);
    const CString name("plugin.s");
    CAudioProcessBase* made = nullptr;
    ASSERT_EQ(takeChain(def->instantiate(&made, &name, &d.context, 0.0, 0, 0, false, false, false)), "");
    auto* s = dynamic_cast<CAudioProcessStack*>(made);
    ASSERT_NE(s, nullptr);
    CAudioFeedView* view = s->addInput(0, 0, s->time);
    view->appendQueue(44100.0)->addChannel(0, 0, 0);
    // Pushes a block of 8 frames at 8 bytes each. Its content is not filled in, as this test looks
    // only at the groups and stages.
    auto push = [&] {
        const int32_t id = d.engine->acquireBuffer(8 * 8);
        view->lastQueue->push(0, id, 8);
    };
    push();
    s->process();
    ASSERT_EQ(s->getGroupCount(), 1);
    EXPECT_EQ(s->getGroup(0)->stages.getCount(), 2);
    // A change of the parameter reaches the stack as an event.
    const double three = 3.0;
    CAudioParamChange change;
    change.count = 1;
    change.setLayout(count->info.layout);
    change.values = &three;
    count->applyChange(change, nullptr, CAudioParamChangeOptions());
    // Committing at the stack's current time makes the event due in the next run. Unlike in the
    // test above, no flag is set by hand: the event alone has to raise the stages from 2 to 3.
    d.collector->commitPendingChanges(s->time);
    push();
    s->process();
    EXPECT_EQ(s->getGroup(0)->stages.getCount(), 3);
    // The test owns the stack, so it unlinks and deletes it while the driver's engine and
    // collector still exist.
    made->unlink();
    delete made;
}
