// The runtime parameter: the range checks of applyChange, the order of its
// steps, setInfo, string values, element texts, and the held-lock idiom
// with its deferred host reports.

#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamDef.h"

#include "ParamDoubles.h"

#include <type_traits>

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

// Records every notice of one parameter: "group:element+count".
class NoticeLog : public CBridge {
public:
    // The channel is built from the parameter's own address, so logs for two parameters of one
    // collector attach to different channels.
    NoticeLog(CAudioParamCollector* collector, CAudioParam* param)
    {
        attach(collector, CBridgeChannel(reinterpret_cast<uintptr_t>(param)));
    }
    // Detaching in the destructor body matters: lines and contexts still exist there and are
    // destroyed only after the body has run.
    ~NoticeLog() override { attach(nullptr, 0); }
    // The cast is unchecked, so this class may only listen on a channel whose notices are
    // CAudioParamChangeNotice objects.
    void update(const CBridgeNotice* notice) override
    {
        const auto* n = static_cast<const CAudioParamChangeNotice*>(notice);
        const CAudioParamChange& c = *n->change;
        // A change of one value at group 0, element 2 gives "0:2+1"; a truncating change of two
        // values at its start gives "0:0+2t".
        lines.push_back(std::to_string(c.group) + ":" + std::to_string(c.element) + "+" + std::to_string(c.count) +
                        (c.truncate ? "t" : ""));
        contexts.push_back(n->lockContext);
    }
    std::vector<std::string> lines;
    std::vector<CAudioParamLockContext*> contexts;
};

}  // namespace

TEST(CAudioParam, RangeChecksOfApplyChange)
{
    // Groups of 3 and 2 elements exist (groups 0 and 1).
    struct Case {
        // The first three numbers address the change. esize stays 1 unless a row overrides it, as
        // the last two rows do to test a bad element size with an otherwise valid address.
        int32_t group, element, count;
        bool accepted;
        int32_t esize = 1;
    } cases[] = {
        {0, 0, 1, true},    {0, 3, 1, true},       {0, 4, 1, false},  // element 3 grows the group, 4 leaves a gap
        {1, 2, 2, true},    {1, 3, 1, false},      {5, 0, 1, true},   // a new group only from element 0
        {5, 1, 1, false},   {9999, 0, 1, true},    {9999, 1, 1, false},
        {-1, 0, 1, false},  {0, -1, 1, false},     {0, 0, -1, false},  // what the engine link may carry
        {4096, 0, 1, false}, {0, 0, 1 << 21, false}, {-9999, 0, 0, false},
        {0, 0, 1, false, -1},  {0, 0, 1, false, 1 << 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.group) + " " + std::to_string(c.element) + " " + std::to_string(c.count));
        // Each case gets a new collector and parameter, because an accepted change grows or
        // overwrites the groups that the next row counts on.
        CollectorFixture f;
        CAudioParam* p = f.numeric("p", {{1, 2, 3}, {4, 5}});
        NoticeLog log(f.collector, p);
        TestProcess proc;
        ASSERT_NE(f.collector->addBinding(p, &proc.queue, &proc.slot, &proc.dirty, -1, -1, 0.0), nullptr);
        // Committing empties whatever the set-up left pending, so a batch found after applyChange
        // can only come from the change itself.
        f.collector->commitPendingChanges(0.0);
        ASSERT_FALSE(f.collector->hasPendingBatch());
        // Only counts from 1 to 15 get that many values. The row with 1 << 21 still points at a
        // single value, so applyChange has to refuse it before it reads the values.
        std::vector<double> values(size_t(c.count > 0 && c.count < 16 ? c.count : 1), 7.0);
        CAudioParamChange change;
        change.group = c.group;
        change.element = c.element;
        change.count = c.count;
        change.setLayout(p->info.layout);
        // Assigned after setLayout, so that the row's esize is the one that stands even where it
        // disagrees with the parameter's layout.
        change.esize = c.esize;
        change.values = values.data();
        p->applyChange(change, nullptr, CAudioParamChangeOptions());
        EXPECT_EQ(log.lines.size(), c.accepted ? 1u : 0u);
        EXPECT_EQ(f.collector->hasPendingBatch(), c.accepted);
        // Group 9999 stands for the whole storage and is no index of a stored group, so its values
        // can't be looked up this way. For {1, 2, 2} the lookup reads element 2 of group 1, the
        // first one appended behind 4 and 5.
        if (c.accepted && c.group != 9999) {
            EXPECT_EQ(p->controlStorage.getGroupValues(c.group)[c.element], 7.0);
        }
        // A refusal must leave no trace: both groups keep their values, and no third group
        // appears, which a half-done {5, 1, 1} would have created.
        if (!c.accepted) {
            EXPECT_EQ(groupOf(p->controlStorage, 0), (std::vector<double>{1, 2, 3}));
            EXPECT_EQ(groupOf(p->controlStorage, 1), (std::vector<double>{4, 5}));
            EXPECT_EQ(p->controlStorage.getGroupCount(), 2);
        }
    }
}

TEST(CAudioParam, ReadOnlyChangesNothingAndNotifiesNobody)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("p", {{1, 2}});
    // Clears the events left from creating the parameter; otherwise the last check would see them
    // and not the refused change.
    f.collector->commitPendingChanges(0.0);
    NoticeLog log(f.collector, p);
    // Set only after the fixture has filled in the values, so that just the change below meets the
    // flag.
    p->readOnly = true;
    DoubleChange c(p, 0, 0, {9});
    TestUndo undo;
    CAudioParamChangeOptions options;
    // With an undo object passed in, the empty call list shows that the read-only check comes
    // before even the "before" state is taken.
    options.undo = &undo;
    p->applyChange(c.change, nullptr, options);
    EXPECT_EQ(groupOf(p->controlStorage, 0), (std::vector<double>{1, 2}));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(undo.calls.empty());
    EXPECT_FALSE(f.collector->hasPendingBatch());
}

TEST(CAudioParam, StepsRunInOrderUnderOneContext)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("p", {{1, 2}});
    TestRegistry registry("x", false);
    // Set directly here; the way through a registry name in setInfo has its own test below.
    p->registry = &registry;
    NoticeLog log(f.collector, p);
    TestUndo undo;
    CAudioParamChangeOptions options;
    options.undo = &undo;
    // The group holds two elements, so element 2 appends and element 0 then overwrites: {1, 2}
    // becomes {1, 2, 3} and then {5, 2, 3}.
    DoubleChange first(p, 0, 2, {3});
    DoubleChange second(p, 0, 0, {5});
    p->applyChange(first.change, nullptr, options);
    p->applyChange(second.change, nullptr, options);
    // The last number is the group's size at the time of the call. It goes from 2 to 3 across the
    // first change, so undo really is called on either side of the write; the second change
    // overwrites and leaves it at 3.
    EXPECT_EQ(undo.calls, (std::vector<std::string>{"before p 0 2", "after p 0 3", "before p 0 3", "after p 0 3"}));
    // One call for each change, with the group that was changed.
    EXPECT_EQ(registry.selectorGroups, (std::vector<int>{0, 0}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"0:2+1", "0:0+1"}));
    EXPECT_EQ(groupOf(p->controlStorage, 0), (std::vector<double>{5, 2, 3}));

    // A caller's batch takes the event instead of the collector.
    CAudioParamChangeQueue batch;
    CAudioParamChangeOptions batched;
    batched.queue = &batch;
    DoubleChange third(p, 0, 1, {8});
    // Takes the events of the first two changes out of the collector, so that the final check
    // speaks of the third change alone.
    f.collector->commitPendingChanges(0.0);
    p->applyChange(third.change, nullptr, batched);
    ASSERT_FALSE(batch.isEmpty());
    EXPECT_EQ(batch.front()->change.element, 1);
    EXPECT_FALSE(f.collector->hasPendingBatch());
}

TEST(CAudioParam, SetInfoRules)
{
    CollectorFixture f;
    CAudioParam* p = f.collector->getParam("p");
    NoticeLog log(f.collector, p);
    CAudioParamInfo info;
    info.name = "p";
    info.layout.esize = 1;
    setRange(info, 0, 10);
    const double g0[] = {1, 2}, g1[] = {3};
    // append returns the buffer it was given, so assign fills the group in place. The order of the
    // appends is the order of the groups.
    info.defValues.append(new CAudioParamValueBuffer())->assign(g0, 2);
    info.defValues.append(new CAudioParamValueBuffer())->assign(g1, 1);
    p->setInfo(info, nullptr, CAudioParamChangeOptions());
    EXPECT_TRUE(p->info.isValid);
    EXPECT_EQ(p->info.layout.revision, 1);
    // Listeners see the whole storage first, then one truncating change per group.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"9999:0+2t", "0:0+2t", "1:0+1t"}));
    EXPECT_EQ(groupOf(p->controlStorage, 0), (std::vector<double>{1, 2}));
    EXPECT_EQ(groupOf(p->defaultStorage, 1), (std::vector<double>{3}));

    // Same name, esize and dtype: nothing, even with other ranges and defaults.
    DoubleChange edit(p, 0, 0, {9});
    // Moves element 0 away from its default, so that a setInfo that wrongly applied the defaults
    // again would show.
    p->applyChange(edit.change, nullptr, CAudioParamChangeOptions());
    // These two edits alter the caller's copy only. The parameter must keep its maximum of 10 and
    // its edited value 9, since the range and the defaults are no reason to apply an info again.
    info.maxValues[0] = 99;
    info.defValues[0]->assign(g1, 1);
    log.lines.clear();
    p->setInfo(info, nullptr, CAudioParamChangeOptions());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(p->info.layout.revision, 1);
    EXPECT_EQ(p->info.getMaxValue(0), 10);
    EXPECT_EQ(groupOf(p->controlStorage, 0), (std::vector<double>{9, 2}));

    // Another dtype: a new revision and the defaults everywhere.
    CAudioParamInfo text;
    text.name = "p";
    text.layout.esize = 1;
    text.layout.dtype = kParamDataString;
    // A string element is stored as a double that holds an id into the string data, so string
    // parameters use the same value buffers as numeric ones.
    const double id = text.defData.addString("hello");
    text.defValues.append(new CAudioParamValueBuffer())->assign(&id, 1);
    p->setInfo(text, nullptr, CAudioParamChangeOptions());
    EXPECT_EQ(p->info.layout.revision, 2);
    // The storage carries the revision as well and has to move along with the info.
    EXPECT_EQ(p->controlStorage.layout.revision, 2);
    EXPECT_EQ(str(p->getStringValue(0, 0)), "hello");
    // The old info had two groups and the new one has a single default group, so the change of
    // type must also drop the surplus group.
    EXPECT_EQ(p->controlStorage.getGroupCount(), 1);
}

TEST(CAudioParam, RegistryBoundOnlyForSingleDoubles)
{
    CollectorFixture f;
    CObject* made = addInitialised(f.holder, "audio:test-registry", "reg");
    // Confirms that the factory made the expected class before its name is handed to the
    // parameters.
    auto* registry = dynamic_cast<TestRegistryObject*>(made);
    ASSERT_NE(registry, nullptr);
    struct Case {
        int32_t esize, dtype;
        bool bound;
    } cases[] = {{1, 0, true}, {2, 0, false}, {1, 1, false}};
    int n = 0;
    for (const Case& c : cases) {
        // A new name for each case (q0, q1, q2) gives a parameter that starts without a registry,
        // so no binding is carried over from the row before.
        CAudioParam* p = f.collector->getParam(CString("q") + CString::fromInt(n++));
        CAudioParamInfo info;
        info.name = p->getName();
        // The parameter finds the registry through this full name while setInfo runs.
        info.registryName = made->getFullName();
        info.layout.esize = c.esize;
        info.layout.dtype = c.dtype;
        // Sized for the largest esize in the table; assigning esize values makes exactly one
        // element in each case.
        const double zeros[2] = {0, 0};
        info.defValues.append(new CAudioParamValueBuffer())->assign(zeros, c.esize);
        p->setInfo(info, nullptr, CAudioParamChangeOptions());
        EXPECT_EQ(p->registry != nullptr, c.bound) << c.esize << " " << c.dtype;
    }
}

TEST(CAudioParam, StringValuesAndElementTexts)
{
    CollectorFixture f;
    CAudioParam* p = f.collector->getParam("names");
    CAudioParamInfo info;
    info.name = "names";
    info.layout.esize = 1;
    info.layout.dtype = kParamDataString;
    info.converters.append(converter<CAudioParamConverter>("text"));
    // The ids must come from the same info that holds the defaults, because they refer to its
    // defData.
    double ids[2] = {double(info.defData.addString("Bus 1")), double(info.defData.addString("Bus 2"))};
    info.defValues.append(new CAudioParamValueBuffer())->assign(ids, 2);
    p->setInfo(info, nullptr, CAudioParamChangeOptions());
    EXPECT_EQ(str(p->getStringValue(0, 1)), "Bus 2");
    EXPECT_EQ(str(p->getStringValue(0, 5)), "Bus 1");  // beyond the end: the first default
    p->setStringValue(0, 1, "Drums", nullptr, nullptr, nullptr);
    EXPECT_EQ(str(p->getStringValue(0, 1)), "Drums");
    // With the "text" converter an element's text is its string, and an element beyond the end
    // falls back to the first default here too.
    EXPECT_EQ(str(getParamElementText(p->info, p->controlStorage, 1)), "Drums");
    EXPECT_EQ(str(getParamElementText(p->info, p->controlStorage, 7)), "Bus 1");
    CAudioParamInfo none;
    // An info without converters gives the element's position counted from one, so element 2 reads
    // "3".
    EXPECT_EQ(str(getParamElementText(none, p->controlStorage, 2)), "3");

    // Doubles have no text; a string setter on doubles does nothing.
    CAudioParam* d = f.numeric("d", {{4}});
    EXPECT_EQ(str(d->getStringValue(0, 0)), "");
    d->setStringValue(0, 0, "x", nullptr, nullptr, nullptr);
    EXPECT_EQ(groupOf(d->controlStorage, 0), (std::vector<double>{4}));
}

TEST(CAudioParam, LinkedNamesTurnToUserOnce)
{
    CollectorFixture f;
    CAudioParam* edited = f.numeric("edited");
    CAudioParam* name = f.collector->getParam("preset-name");
    CAudioParamInfo info;
    info.name = "preset-name";
    info.layout.esize = 1;
    info.layout.dtype = kParamDataString;
    const double id = info.defData.addString("Default");
    info.defValues.append(new CAudioParamValueBuffer())->assign(&id, 1);
    name->setInfo(info, nullptr, CAudioParamChangeOptions());
    edited->addLinkedNameParam(name);
    TestUndo undo;
    // This context holds no lock, so setLinkedNamesToUser can enter the lock of the linked name
    // inside it.
    CAudioParamLockContext outer = CAudioParamLockContext::outer();
    edited->setLinkedNamesToUser(0, &undo, outer);
    EXPECT_EQ(str(name->getStringValue(0, 0)), "User");
    // One change makes two undo calls, one before and one after it.
    EXPECT_EQ(undo.calls.size(), 2u);
    edited->setLinkedNamesToUser(0, &undo, outer);
    EXPECT_EQ(undo.calls.size(), 2u);  // already "User": no second state
    edited->removeLinkedNameParam(name);
    EXPECT_EQ(edited->linkedNameParams.getCount(), 0);
}

TEST(CAudioParamLockContext, DeferredCallsRunAfterTheOutermostLockIsLeft)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("p");
    TestHostBridge host;
    host.probe = p;
    {
        // Without a parent this is the outermost context. The contexts below enter the same lock
        // again, which a Windows critical section allows on the thread that already holds it.
        CAudioParamLockContext outer(p->lock, nullptr);
        {
            CAudioParamLockContext nested(p->lock, &outer);
            EXPECT_EQ(nested.getOutermost(), &outer);
            nested.defer(&host, 3, 0.25);
            nested.defer(&host, 4, 0.5);
            CAudioParamLockContext deeper(p->lock, &nested);
            // The constructor was given nested, yet the parent is outer: parents are resolved to
            // the outermost context, so deferred calls gather in one place however deep the
            // nesting goes.
            EXPECT_EQ(deeper.parent, &outer);
            deeper.defer(&host, 3, 0.75);  // the same entry: last value wins
        }
        EXPECT_TRUE(host.taken().empty());  // a nested context runs nothing
        // Three calls were deferred but two entries remain, since the second call for index 3
        // replaced the value of the first.
        EXPECT_EQ(outer.getDeferredCount(), 2);
    }
    // The replaced entry keeps its place: index 3 still runs before 4, now with 0.75 in place of
    // 0.25.
    EXPECT_EQ(host.taken(), (std::vector<std::pair<int32_t, double>>{{3, 0.75}, {4, 0.5}}));
    EXPECT_EQ(host.callsUnderLock, 0);
}

// The thread that holds a parameter's lock (0: none).
static DWORD lockOwner(CAudioParam* p)
{
    // Windows declares OwningThread as a handle, but it holds the thread's id, so it can be
    // compared with GetCurrentThreadId.
    return DWORD(reinterpret_cast<uintptr_t>(p->lock.get()->OwningThread));
}

// Given a context where the idiom's form takes its address, a constructor
// would enter the lock that form leaves to its holder: only the named form
// (enterInside) takes a context.
static_assert(!std::is_constructible_v<CAudioParamLockContext, CCriticalSection&, CAudioParamLockContext&>);
// The pointer form stays available; it is the one the nested contexts in these tests use, with a
// null pointer for an outermost one.
static_assert(std::is_constructible_v<CAudioParamLockContext, CCriticalSection&, CAudioParamLockContext*>);

// A context that holds no lock collects the calls of contexts that enter
// other parameters' locks inside it, and runs them when it ends, with every
// one of those locks left.
TEST(CAudioParamLockContext, ALockFreeOuterContextRunsTheCallsOfTheLocksEnteredInside)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("p");
    CAudioParam* q = f.numeric("q");
    TestHostBridge host;
    host.probe = p;
    {
        CAudioParamLockContext outer = CAudioParamLockContext::outer();
        // A context without a parent is its own outermost, even when it holds no lock.
        EXPECT_EQ(outer.getOutermost(), &outer);
        {
            CAudioParamLockContext first = CAudioParamLockContext::enterInside(p->lock, outer);
            EXPECT_EQ(lockOwner(p), GetCurrentThreadId());
            first.defer(&host, 1, 0.5);
            CAudioParamLockContext nested(p->lock, &first);
            // Nesting on p's lock still resolves past first to the lock-free context, so holding a
            // lock does not make a context the outermost.
            EXPECT_EQ(nested.getOutermost(), &outer);
            {
                // The parent given here is first, not outer, which checks that a chain through
                // another parameter's lock also ends at outer.
                CAudioParamLockContext second = CAudioParamLockContext::enterInside(q->lock, first);
                EXPECT_EQ(second.getOutermost(), &outer);
                second.defer(&host, 2, 0.25);
            }
            // q's lock is left as soon as its scope ends, although its call still waits in outer
            // and p's lock is still held.
            EXPECT_EQ(lockOwner(q), DWORD(0));
            EXPECT_TRUE(host.taken().empty());
        }
        EXPECT_EQ(lockOwner(p), DWORD(0));
        EXPECT_TRUE(host.taken().empty());  // p's context is not the outermost
        EXPECT_EQ(outer.getDeferredCount(), 2);
    }
    // The calls run in the order they were deferred, whichever lock they were deferred under.
    EXPECT_EQ(host.taken(), (std::vector<std::pair<int32_t, double>>{{1, 0.5}, {2, 0.25}}));
    EXPECT_EQ(host.callsUnderLock, 0);
}

TEST(CAudioParam, ListenersGetTheContextOfTheChange)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("p");
    NoticeLog log(f.collector, p);
    CAudioParamLockContext outer(p->lock, nullptr);
    DoubleChange c(p, 0, 0, {2});
    // The caller already holds the lock and passes its context. The notice must lead back to
    // outer, because calls that a listener defers have to wait until that outermost lock is left.
    p->applyChange(c.change, &outer, CAudioParamChangeOptions());
    ASSERT_EQ(log.contexts.size(), 1u);
    EXPECT_EQ(log.contexts[0]->getOutermost(), &outer);
}
