// The audio side of parameter changes: merges while the environment is not
// prepared, the pending batch, the per-block commit, bindings and their
// scopes, the pools' limits, and a commit that allocates nothing once warm.

#include "Audio/Params/CAudioParamChangeQueue.h"

#include "Core/CMath.h"
#include "HeapCounter.h"
#include "ParamDoubles.h"

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

struct Step {
    int32_t group, element;
    std::vector<double> values;
    bool truncate;
    double time;
};

// Queues the steps through applyChange and describes the pending batch as a
// fresh process bound to every group sees it after the commit.
std::string merged(bool prepared, const std::vector<Step>& steps, std::string* values = nullptr)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("p", {{0, 0, 0, 0, 0, 0, 0, 0}, {0}});
    f.collector->commitPendingChanges(0.0);
    f.env->prepared = prepared;
    for (const Step& s : steps) {
        DoubleChange c(p, s.group, s.element, s.values, s.truncate);
        CAudioParamChangeOptions options;
        options.time = s.time;
        p->applyChange(c.change, nullptr, options);
    }
    TestProcess proc;
    f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 0.0);
    proc.queue.clear();
    f.collector->commitPendingChanges(1.0);
    if (values)
        for (const CAudioParamChangeQueue::Node* n = proc.queue.first(); n; n = n->next)
            for (int32_t i = 0; i < n->event->change.count; ++i)
                *values += std::to_string(int(n->event->change.values[i])) + " ";
    return proc.describeQueue();
}

}  // namespace

TEST(CAudioParamChangeQueue, MergesWhileNotPrepared)
{
    struct Case {
        const char* what;
        bool prepared;
        std::vector<Step> steps;
        const char* expected;
        const char* values;
    } cases[] = {
        {"touching ranges merge", false, {{0, 2, {1, 2}, false, 0}, {0, 4, {3}, false, 0}}, "0:2+3", "1 2 3 "},
        {"a gap does not", false, {{0, 2, {1, 2}, false, 0}, {0, 6, {3}, false, 0}}, "0:2+2 0:6+1", "1 2 3 "},
        {"another group does not", false, {{0, 2, {1}, false, 0}, {1, 0, {2}, false, 0}}, "0:2+1 1:0+1", "1 2 "},
        {"overlap, later wins", false, {{0, 1, {1, 2, 3}, false, 0}, {0, 2, {9}, false, 0}}, "0:1+3", "1 9 3 "},
        {"earlier start covering", false, {{0, 2, {1}, false, 0}, {0, 0, {7, 8, 9, 6}, false, 0}}, "0:0+4",
         "7 8 9 6 "},
        {"earlier start inside", false, {{0, 2, {1, 2, 3}, false, 0}, {0, 1, {7, 8}, false, 0}}, "0:1+4",
         "7 8 2 3 "},
        {"earlier start with a gap", false, {{0, 3, {1}, false, 0}, {0, 0, {7}, false, 0}}, "0:3+1 0:0+1", "1 7 "},
        {"truncating cut", false, {{0, 0, {1, 2, 3, 4, 5}, false, 0}, {0, 0, {7, 8}, true, 0}}, "0:0+2t", "7 8 "},
        {"truncating inside", false, {{0, 0, {1, 2, 3, 4, 5}, false, 0}, {0, 1, {7}, true, 0}}, "0:0+2t", "1 7 "},
        {"times apart", false, {{0, 0, {1}, false, 0}, {0, 0, {2}, false, 1e-15}}, "0:0+1 0:0+1", "1 2 "},
        {"times within 2^-52", false, {{0, 0, {1}, false, 0}, {0, 0, {2}, false, 1e-16}}, "0:0+1", "2 "},
        // Folding into the older event would let the newer one overwrite
        // element 3 with its older value when the batch is applied.
        {"the newest event takes it", false, {{0, 0, {1, 2}, false, 0}, {0, 3, {3}, false, 0}, {0, 2, {7, 8}, false, 0}},
         "0:0+2 0:2+2", "1 2 7 8 "},
        {"a newer event at another time", false, {{0, 0, {1}, false, 0}, {0, 1, {2}, false, 1}, {0, 1, {3}, false, 0}},
         "0:0+1 0:1+1 0:1+1", "1 2 3 "},
        {"prepared keeps both", true, {{0, 0, {1}, false, 0}, {0, 0, {2}, false, 0}}, "0:0+1 0:0+1", "1 2 "},
    };
    for (const Case& c : cases) {
        std::string values;
        EXPECT_EQ(merged(c.prepared, c.steps, &values), c.expected) << c.what;
        EXPECT_EQ(values, c.values) << c.what;
    }
}

TEST(CAudioParamChangeQueue, NoMergeAcrossAWholeStorageChange)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("p", {{0, 0}});
    DoubleChange first(p, 0, 0, {1});
    p->applyChange(first.change, nullptr, CAudioParamChangeOptions());
    DoubleChange whole(p, 9999, 0, {5, 5});
    p->applyChange(whole.change, nullptr, CAudioParamChangeOptions());
    DoubleChange later(p, 0, 0, {2});
    p->applyChange(later.change, nullptr, CAudioParamChangeOptions());
    TestProcess proc;
    f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 0.0);
    f.collector->commitPendingChanges(0.0);
    // setInfo's whole-storage and group events, then 0:0 merged into the
    // first, the whole change, and the later change on its own.
    EXPECT_EQ(proc.describeQueue(), "9999:0+2t 0:0+2t 9999:0+2 0:0+1");
    proc.runBlock(1.0);
    EXPECT_EQ(groupOf(proc.slot, 0), (std::vector<double>{2}));
}

TEST(CAudioParamChangeQueue, StringItemsFollowTheirMerges)
{
    CollectorFixture f;
    CAudioParam* p = f.collector->getParam("names");
    CAudioParamInfo info;
    info.name = "names";
    info.layout.esize = 1;
    info.layout.dtype = kParamDataString;
    double ids[3] = {double(info.defData.addString("a")), double(info.defData.addString("b")),
                     double(info.defData.addString("c"))};
    info.defValues.append(new CAudioParamValueBuffer())->assign(ids, 3);
    p->setInfo(info, nullptr, CAudioParamChangeOptions());
    f.collector->commitPendingChanges(0.0);
    p->setStringValue(0, 1, "x", nullptr, nullptr, nullptr);
    p->setStringValue(0, 1, "y", nullptr, nullptr, nullptr);
    p->setStringValue(0, 2, "z", nullptr, nullptr, nullptr);
    TestProcess proc;
    f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 0.0);
    proc.runBlock(1.0);
    f.collector->commitPendingChanges(0.0);
    ASSERT_EQ(proc.describeQueue(), "0:1+2");
    const CAudioParamChangeEvent* e = proc.queue.front();
    EXPECT_EQ(e->data.getCount(), 2);  // the replaced "x" is gone
    proc.runBlock(1.0);
    EXPECT_EQ(str(proc.slot.data.getString(roundToInt(proc.slot.getGroupValues(0)[1]))), "y");
    EXPECT_EQ(str(proc.slot.data.getString(roundToInt(proc.slot.getGroupValues(0)[2]))), "z");
}

// Edits of a string parameter made on this thread (the editor's) and
// automation of a number made where the commits run (the audio thread):
// after warm-up the commits, which bring the engine storage up to date with
// the edits, and the automation, which reuses the edits' events, make no
// call to the C heap or the small-object allocator.
TEST(CAudioParamChangeQueue, StringEditsAndAutomationCommitWithoutAllocating)
{
    CollectorFixture f;
    CAudioParam* names = f.collector->getParam("names");
    CAudioParamInfo info;
    info.name = "names";
    info.layout.esize = 1;
    info.layout.dtype = kParamDataString;
    double ids[2] = {double(info.defData.addString("a")), double(info.defData.addString("b"))};
    info.defValues.append(new CAudioParamValueBuffer())->assign(ids, 2);
    names->setInfo(info, nullptr, CAudioParamChangeOptions());
    CAudioParam* q = f.numeric("q", {{0}});
    f.collector->commitPendingChanges(0.0);
    f.env->prepared = true;
    for (int t = 1; t < 12; ++t) {
        SCOPED_TRACE(t);
        names->setStringValue(0, 1, t % 2 ? "x" : "y", nullptr, nullptr, nullptr);
        double value = 0.0;
        const CAudioParamChange automated = CAudioParamChange::single(0, 0, q->info.layout, &value, nullptr);
        HeapWatch w;
        for (int i = 0; i < 3; ++i) {
            value = t * 3 + i;
            q->applyChange(automated, nullptr, CAudioParamChangeOptions());
        }
        f.collector->commitPendingChanges(t);
        if (t >= 4) {
            EXPECT_EQ(w.heapCalls(), 0);
            EXPECT_EQ(w.poolCalls(), 0);
        }
    }
    DoubleChange last(q, 0, 0, {0});
    q->applyChange(last.change, nullptr, CAudioParamChangeOptions());
    f.collector->commitPendingChanges(12.0);
    const CAudioParamStorage& engine = names->engineStorage;
    EXPECT_EQ(str(engine.data.getString(roundToInt(engine.getGroupValues(0)[0]))), "a");
    EXPECT_EQ(str(engine.data.getString(roundToInt(engine.getGroupValues(0)[1]))), "x");  // edit 11
    EXPECT_EQ(groupOf(q->engineStorage, 0), (std::vector<double>{35}));
}

TEST(CAudioParamCollector, CommitAndBatches)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("p", {{0, 0}});
    f.collector->commitPendingChanges(0.0);
    const int32_t counter = f.collector->getCommitCounter();
    // No pending batch: nothing happens, the counter stays.
    f.collector->commitPendingChanges(5.0);
    EXPECT_EQ(f.collector->getCommitCounter(), counter);

    // A batch handed over without a pending one becomes it.
    auto* batch = new CAudioParamChangeQueue();
    CAudioParamChangeOptions options;
    options.queue = batch;
    DoubleChange c(p, 0, 1, {4});
    p->applyChange(c.change, nullptr, options);
    CAudioParamChangeQueue* const handed = batch;
    f.collector->mergeBatch(batch);
    // The caller gets the spare left by the first commit, to delete.
    EXPECT_NE(batch, nullptr);
    EXPECT_NE(batch, handed);
    delete batch;
    EXPECT_TRUE(f.collector->hasPendingBatch());

    // With one pending, the events join it (merged while not prepared).
    auto* second = new CAudioParamChangeQueue();
    options.queue = second;
    DoubleChange d(p, 0, 0, {3});
    p->applyChange(d.change, nullptr, options);
    f.collector->mergeBatch(second);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->front()->getRefCount(), 1);  // merged, not appended
    delete second;

    TestProcess proc;
    f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 0.0);
    proc.queue.clear();
    proc.dirty = false;
    f.collector->commitPendingChanges(2.0);
    EXPECT_EQ(f.collector->getCommitCounter(), counter + 1);
    EXPECT_TRUE(proc.dirty);
    EXPECT_EQ(proc.describeQueue(), "0:0+2");
    EXPECT_EQ(proc.queue.front()->time, 2.0);  // the offset made absolute
    EXPECT_EQ(proc.runBlock(2.0), 0);          // not yet due
    EXPECT_EQ(proc.runBlock(3.0), 1);

    // The engine storage catches up at the next commit that finds a batch.
    DoubleChange e(p, 0, 0, {1});
    p->applyChange(e.change, nullptr, CAudioParamChangeOptions());
    f.collector->commitPendingChanges(3.0);
    EXPECT_EQ(groupOf(p->engineStorage, 0), (std::vector<double>{3, 4}));
}

TEST(CAudioParamCollector, BindingScopes)
{
    struct Case {
        int32_t groupScope, elementScope, group, element, count;
        bool truncate, reaches;
    } cases[] = {
        {1, -1, 1, 0, 1, false, true},   {1, -1, 0, 0, 1, false, false}, {1, -1, 9999, 0, 1, true, true},
        {-1, 2, 0, 0, 4, false, true},   {-1, 2, 0, 3, 2, false, false}, {-1, 2, 0, 5, 1, true, true},
        {-1, 2, 0, 2, 1, false, true},   {-1, 2, 0, 1, 1, false, false}, {0, 0, 0, 0, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.groupScope) + "/" + std::to_string(c.elementScope) + " <- " +
                     std::to_string(c.group) + ":" + std::to_string(c.element) + "+" + std::to_string(c.count));
        CollectorFixture f;
        CAudioParam* p = f.numeric("p", {{0, 0, 0, 0, 0, 0}, {0}});
        f.collector->commitPendingChanges(0.0);
        f.env->prepared = true;
        TestProcess proc;
        f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, c.groupScope, c.elementScope, 0.0);
        proc.queue.clear();
        proc.dirty = false;
        std::vector<double> values(size_t(c.count), 1.0);
        DoubleChange change(p, c.group, c.element, values, c.truncate);
        p->applyChange(change.change, nullptr, CAudioParamChangeOptions());
        f.collector->commitPendingChanges(1.0);
        EXPECT_EQ(!proc.queue.isEmpty(), c.reaches);
        EXPECT_EQ(proc.dirty, c.reaches);
    }
}

TEST(CAudioParamCollector, ALateBindingStartsFromTheEngineState)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("p", {{1, 2}, {3}});
    f.collector->commitPendingChanges(0.0);  // counter 1: the setInfo events are listed
    DoubleChange a(p, 0, 0, {5});
    p->applyChange(a.change, nullptr, CAudioParamChangeOptions());
    f.collector->commitPendingChanges(1.0);  // engine storage takes the setInfo events
    f.env->prepared = true;
    for (double v : {6.0, 7.0, 8.0}) {
        DoubleChange c(p, 1, 0, {v});
        p->applyChange(c.change, nullptr, CAudioParamChangeOptions());
    }
    f.collector->commitPendingChanges(2.0);
    // The engine state holds the change of 5; three deliveries since the
    // last commit: one truncating change per group, then those three.
    EXPECT_EQ(groupOf(p->engineStorage, 0), (std::vector<double>{5, 2}));
    TestProcess proc;
    ASSERT_NE(f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 2.5), nullptr);
    EXPECT_TRUE(proc.dirty);
    EXPECT_EQ(proc.describeQueue(), "0:0+2t 1:0+1t 1:0+1 1:0+1 1:0+1");
    EXPECT_EQ(proc.queue.front()->time, 2.5);
    // A binding of group 0 alone gets its group's state only.
    TestProcess zero;
    f.collector->addBinding(p, &zero.queue, &zero.slot, &zero.dirty, 0, -1, 2.5);
    EXPECT_EQ(zero.describeQueue(), "0:0+2t");
    proc.runBlock(10.0);
    EXPECT_EQ(groupOf(proc.slot, 0), (std::vector<double>{5, 2}));
    EXPECT_EQ(groupOf(proc.slot, 1), (std::vector<double>{8}));
}

TEST(CAudioParamCollector, ABindingBeforeTheEngineStorageIsValidGetsOnlyTheEvents)
{
    CollectorFixture f;
    CAudioParam* p = f.collector->getParam("p");
    CAudioParamChangeOptions now;
    now.deliverNow = true;
    CAudioParamInfo info;
    info.name = "p";
    info.layout.esize = 1;
    const double zero = 0;
    info.defValues.append(new CAudioParamValueBuffer())->assign(&zero, 1);
    p->setInfo(info, nullptr, now);  // delivered at once: no engine state yet
    EXPECT_FALSE(p->engineStorage.valid);
    TestProcess proc;
    f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 0.0);
    EXPECT_EQ(proc.describeQueue(), "9999:0+1t 0:0+1t");
}

TEST(CAudioParamCollector, BindingPoolGrowsByBlocksAndRefusesPastItsLimit)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("p");
    TestProcess proc;
    std::vector<CAudioParamBinding*> made;
    for (int i = 0; i < 8; ++i)
        made.push_back(f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 0.0));
    EXPECT_EQ(p->bindingPool.getBlockCount(), 1);
    made.push_back(f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 0.0));
    EXPECT_EQ(p->bindingPool.getBlockCount(), 2);
    EXPECT_EQ(p->bindingPool.getCapacity(), 16);
    // A released record is the next one taken.
    p->releaseBinding(made[3]);
    EXPECT_EQ(f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 0.0), made[3]);
    for (int i = 9; i < 128; ++i)
        ASSERT_NE(f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 0.0), nullptr) << i;
    LogCapture log;
    EXPECT_EQ(f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 0.0), nullptr);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0], "More than 128 bindings of one parameter; binding refused.");
    EXPECT_EQ(p->bindingPool.getBlockCount(), 16);
}

TEST(CAudioParamChangeQueue, NodePoolDoublesAndRefusesPastItsLimit)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("p");
    CAudioParamChangeQueue queue;
    queue.setBlockLimit(3);  // 1 + 2 + 4 nodes
    DoubleChange c(p, 0, 0, {1});
    for (int i = 0; i < 7; ++i)
        ASSERT_NE(queue.push(p, c.change, 0.0), nullptr);
    EXPECT_EQ(queue.getCapacity(), 7);
    EXPECT_EQ(queue.getBlockCount(), 3);
    LogCapture log;
    EXPECT_EQ(queue.push(p, c.change, 0.0), nullptr);
    EXPECT_EQ(log.lines().at(0), "Change queue full (7 events); change dropped.");
    // Recycled nodes serve again without growth.
    queue.popFront();
    EXPECT_NE(queue.push(p, c.change, 0.0), nullptr);
    EXPECT_EQ(queue.getBlockCount(), 3);
}

// After warm-up a commit neither allocates nor frees on the C heap, for
// changes queued one by one and for batches handed over one after another
// (preset loads, undo): each of those becomes the pending batch while a spare
// is kept, and 600 events give it a node block too large for the
// small-object allocator, so freeing it on the audio thread would reach the C heap.
TEST(CAudioParamCollector, WarmCommitAllocatesNothing)
{
    struct Case {
        const char* name;
        int events;
        bool handOver;
    } cases[] = {{"changes one by one", 4, false}, {"batches handed over", 600, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CollectorFixture f;
        CAudioParam* p = f.numeric("p", {{0, 0, 0, 0}});
        f.env->prepared = true;
        TestProcess proc;
        f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 0.0);
        auto cycle = [&](double t, bool watch) {
            CAudioParamChangeQueue* batch = k.handOver ? new CAudioParamChangeQueue() : nullptr;
            CAudioParamChangeOptions options;
            options.queue = batch;
            for (int i = 0; i < k.events; ++i) {
                DoubleChange c(p, 0, i % 4, {t + i % 4});
                p->applyChange(c.change, nullptr, options);
            }
            if (batch) {
                f.collector->mergeBatch(batch);
                delete batch;
            }
            int64_t calls = 0, pool = 0;
            {
                HeapWatch w;
                f.collector->commitPendingChanges(t);
                proc.runBlock(t + 1.0);
                calls = w.heapCalls();
                pool = w.poolAllocations();
            }
            if (watch) {
                EXPECT_EQ(calls, 0) << t;
                EXPECT_EQ(pool, 0) << t;
            }
        };
        for (int warm = 0; warm < 3; ++warm)
            cycle(warm, false);
        for (int run = 3; run < 10; ++run)
            cycle(run, true);
        EXPECT_EQ(groupOf(proc.slot, 0), (std::vector<double>{9, 10, 11, 12}));

        // The counter sees allocations where they happen: a caller's own
        // batch grows its node pool.
        CAudioParamChangeQueue own;
        CAudioParamChangeOptions toOwn;
        toOwn.queue = &own;
        HeapWatch w;
        DoubleChange c(p, 0, 0, {1});
        p->applyChange(c.change, nullptr, toOwn);
        EXPECT_GT(w.poolAllocations(), 0);
    }
}

// A burst of changes of one bound parameter between two commits (an
// editor's drag while the audio thread is late) is committed without a call
// to the C heap or the small-object allocator: the parameter's queue of
// delivered events was reserved when it was bound.
TEST(CAudioParamCollector, ABurstOfChangesOfOneParameterCommitsWithoutAllocating)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("p", {{0}});
    f.env->prepared = true;
    TestProcess proc;
    proc.queue.reserve(64);  // the process's own queue, reserved by the process
    f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 0.0);
    for (int t = 0; t < 3; ++t) {
        DoubleChange c(p, 0, 0, {double(t)});
        p->applyChange(c.change, nullptr, CAudioParamChangeOptions());
        f.collector->commitPendingChanges(t);
        proc.runBlock(t + 1.0);
    }
    for (int i = 0; i < 20; ++i) {
        DoubleChange c(p, 0, 0, {10.0 + i});
        p->applyChange(c.change, nullptr, CAudioParamChangeOptions());
    }
    HeapWatch w;
    f.collector->commitPendingChanges(3.0);
    EXPECT_EQ(proc.runBlock(4.0), 20);
    EXPECT_EQ(w.heapCalls(), 0);
    EXPECT_EQ(w.poolCalls(), 0);
    EXPECT_EQ(groupOf(proc.slot, 0), (std::vector<double>{29}));
}

TEST(CAudioParamCollector, DeliveredNowReachesTheProcessesAtOnce)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("p", {{0, 0}});
    f.collector->commitPendingChanges(0.0);
    f.collector->commitPendingChanges(0.0);  // nothing pending: no second commit
    TestProcess proc;
    f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 0.0);
    proc.runBlock(1.0);
    proc.dirty = false;
    // The audio thread's own change, at an engine time: no commit needed.
    CAudioParamChangeOptions now;
    now.deliverNow = true;
    now.time = 1.5;
    DoubleChange c(p, 0, 1, {6});
    p->applyChange(c.change, nullptr, now);
    EXPECT_TRUE(proc.dirty);
    EXPECT_FALSE(f.collector->hasPendingBatch());
    EXPECT_EQ(proc.runBlock(1.5), 0);
    EXPECT_EQ(proc.runBlock(2.0), 1);
    EXPECT_EQ(groupOf(proc.slot, 0), (std::vector<double>{0, 6}));
    // The engine storage follows at the next commit.
    EXPECT_NE(groupOf(p->engineStorage, 0), (std::vector<double>{0, 6}));
    DoubleChange d(p, 0, 0, {2});
    p->applyChange(d.change, nullptr, CAudioParamChangeOptions());
    f.collector->commitPendingChanges(2.0);
    EXPECT_EQ(groupOf(p->engineStorage, 0), (std::vector<double>{0, 6}));
    // A binding made now starts from the engine state plus what followed.
    TestProcess late;
    f.collector->addBinding(p, &late.queue, &late.slot, &late.dirty, -1, -1, 2.0);
    late.runBlock(3.0);
    EXPECT_EQ(groupOf(late.slot, 0), (std::vector<double>{2, 6}));
}

// The audio thread's own changes (the host's tempo, transport or offline
// state, delivered now) in every block of a long run, with no other change
// coming: each block's commit retires them, so the parameter's queue of
// delivered events never grows, no spare event is used up, no allocator is
// called, and the engine storage holds the last value.
TEST(CAudioParamCollector, ChangesDeliveredNowAloneAreRetiredEveryBlock)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("p", {{0}});
    f.env->prepared = true;
    TestProcess proc;
    proc.queue.reserve(4);
    f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 0.0);
    f.collector->commitPendingChanges(0.0);
    proc.runBlock(1.0);
    const int32_t capacity = p->changeQueue.getCapacity();
    const int blocks = 4 * CAudioParamCollector::kReservedEvents;
    double value = 0.0;
    const CAudioParamChange change = CAudioParamChange::single(0, 0, p->info.layout, &value, nullptr);
    CAudioParamChangeOptions now;
    now.deliverNow = true;
    auto block = [&](int b) {
        value = b;
        now.time = b;
        p->applyChange(change, nullptr, now);
        f.collector->commitPendingChanges(b);
        return proc.runBlock(b + 1.0);
    };
    block(1);  // the engine storage takes its first state
    HeapWatch w;
    for (int b = 2; b <= blocks; ++b)
        ASSERT_EQ(block(b), 1) << b;
    EXPECT_EQ(w.heapCalls(), 0);
    EXPECT_EQ(w.poolCalls(), 0);
    EXPECT_EQ(p->changeQueue.getCapacity(), capacity);
    EXPECT_EQ(f.collector->getEventsBeyondReserve(), 0);
    EXPECT_TRUE(p->changeQueue.isEmpty());
    EXPECT_EQ(groupOf(p->engineStorage, 0), (std::vector<double>{double(blocks)}));
}

TEST(CAudioParamCollector, CommitBookkeeping)
{
    // Per case: what happens before each of two commits; then the counter
    // and the engine storage after them.
    enum Before { kNothing, kQueued, kNow };
    struct Case {
        const char* what;
        Before first, second;
        int32_t commits;
        std::vector<double> engine;
    } cases[] = {
        {"nothing pending twice", kNothing, kNothing, 0, {}},
        {"one batch: delivered, engine not yet", kQueued, kNothing, 1, {}},
        {"two batches: the engine takes the first", kQueued, kQueued, 2, {1, 0}},
        // A parameter changed at once while the counter equals its stamp
        // is not listed; its events wait and are applied later, in order.
        {"first cycle delivered now", kNow, kQueued, 1, {}},
        {"a batch, then delivered now: the engine takes both", kQueued, kNow, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollectorFixture f;
        CAudioParam* p = f.collector->getParam("p");
        CAudioParamInfo info;
        info.name = "p";
        info.layout.esize = 1;
        setRange(info, 0, 10);
        const double zeros[2] = {0, 0};
        info.defValues.append(new CAudioParamValueBuffer())->assign(zeros, 2);
        CAudioParamChangeOptions now;
        now.deliverNow = true;
        p->setInfo(info, nullptr, now);
        double next = 1;
        for (Before step : {c.first, c.second}) {
            if (step != kNothing) {
                DoubleChange change(p, 0, int32_t(next) - 1, {next});
                CAudioParamChangeOptions options;
                options.deliverNow = step == kNow;
                p->applyChange(change.change, nullptr, options);
                ++next;
            }
            f.collector->commitPendingChanges(0.0);
        }
        EXPECT_EQ(f.collector->getCommitCounter(), c.commits);
        EXPECT_EQ(groupOf(p->engineStorage, 0), c.engine);
    }
}

TEST(CAudioParamEventReserve, EventsComeBackAndOutliveTheReserve)
{
    auto* reserve = new CAudioParamEventReserve();
    EXPECT_EQ(reserve->take(), nullptr);  // nothing reserved yet
    reserve->reserve(3);
    ASSERT_EQ(reserve->getSpareCount(), 3);
    CAudioParamChangeEvent* a = reserve->take();
    CAudioParamChangeEvent* b = reserve->take();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(reserve->getSpareCount(), 1);
    {
        // Taking and returning make no heap or pool call.
        HeapWatch w;
        a->addRef();
        a->release();
        EXPECT_EQ(reserve->getSpareCount(), 1);  // still held once
        a->release();
        EXPECT_EQ(reserve->getSpareCount(), 2);
        a = reserve->take();
        EXPECT_EQ(w.heapCalls(), 0);
        EXPECT_EQ(w.poolAllocations(), 0);
    }
    // One made when the reserve is empty joins it once released.
    CAudioParamChangeEvent* c = reserve->make();
    c->release();
    EXPECT_EQ(reserve->getSpareCount(), 2);
    // Events held past the reserve's end are freed by their last holder.
    delete reserve;
    a->release();
    b->release();
}

TEST(CAudioParamCollector, DeliveredNowWithoutASpareEventIsStillDeliveredAndCounted)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("p", {{0, 0}});
    f.collector->commitPendingChanges(0.0);
    TestProcess proc;
    f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 0.0);
    proc.runBlock(1.0);
    proc.dirty = false;
    std::vector<CAudioParamChangeEvent*> held;
    while (CAudioParamChangeEvent* e = f.collector->getEventReserve().take())
        held.push_back(e);
    CAudioParamChangeOptions now;
    now.deliverNow = true;
    now.time = 1.5;
    DoubleChange c(p, 0, 1, {6});
    // A change is never lost: past the reserve an event is made, and counted.
    p->applyChange(c.change, nullptr, now);
    EXPECT_TRUE(proc.dirty);
    EXPECT_EQ(f.collector->getEventsBeyondReserve(), 1);
    EXPECT_EQ(proc.runBlock(2.0), 1);
    EXPECT_EQ(groupOf(proc.slot, 0), (std::vector<double>{0, 6}));
    // With a spare back the next change takes it instead of making one.
    held.back()->release();
    held.pop_back();
    DoubleChange d(p, 0, 1, {7});
    p->applyChange(d.change, nullptr, now);
    EXPECT_EQ(f.collector->getEventsBeyondReserve(), 1);
    EXPECT_EQ(proc.runBlock(3.0), 1);
    EXPECT_EQ(groupOf(proc.slot, 0), (std::vector<double>{0, 7}));
    for (CAudioParamChangeEvent* e : held)
        e->release();
}
