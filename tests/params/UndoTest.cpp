// Undo: what one step captures of each parameter group, the history with
// its limit, merging and redo tail, and undo and redo through the
// collector, strings and vanished parameters included.

#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioParamUndoRecord.h"

#include "Core/CMath.h"
#include "ParamDoubles.h"
#include "ParamTestSupport.h"

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

// Adds an undo object to the collector fixture, together with helpers that change parameters while
// a record listens. A null limit leaves the limit attribute unset, which is not the same as
// passing an empty or bad text.
struct UndoFixture : CollectorFixture {
    explicit UndoFixture(const char* limit = "32")
    {
        CObject* made = nullptr;
        EXPECT_EQ(takeChain(holder->addChild(made, "audio:test-undo", "interface-base", false)), "");
        if (limit) {
            EXPECT_EQ(takeChain(made->setAttribute("undo-count-max", limit, false)), "");
        }
        EXPECT_EQ(takeChain(made->setAttribute("param-collector", "^param-collector", false)), "");
        // Runs last, so that it finds the limit and the collector path already set.
        EXPECT_EQ(takeChain(made->init()), "");
        undo = dynamic_cast<TestUndoObject*>(made);
    }

    // A string parameter whose group 0 holds one text.
    CAudioParam* text(const char* name, const char* initial)
    {
        CAudioParam* p = collector->getParam(name);
        CAudioParamInfo info;
        info.name = name;
        info.layout.esize = 1;
        info.layout.dtype = kParamDataString;
        // The default value of a string parameter is the id of an item in the info's own
        // dictionary, stored as a double. The text has to be added first to get that id.
        const double id = info.defData.addString(initial);
        info.defValues.append(new CAudioParamValueBuffer())->assign(&id, 1);
        p->setInfo(info, nullptr, CAudioParamChangeOptions());
        return p;
    }

    // One change of group `group` from element 0, recorded into `record`.
    static void set(CAudioParam* p, CAudioParamUndoRecord* record, std::vector<double> values, int32_t group = 0)
    {
        // Holds the values that the change refers to, so it must live until applyChange has
        // returned.
        DoubleChange c(p, group, 0, std::move(values));
        CAudioParamChangeOptions options;
        // This is what turns recording on: the parameter captures into the record as part of
        // applying the change. The same call without it changes the value and leaves no undo step.
        options.undo = record;
        p->applyChange(c.change, nullptr, options);
    }

    // A step that sets the parameter's group 0 to one value.
    CAudioParamUndoRecord* step(CAudioParam* p, double value, const char* label = "step", bool merge = false,
                                int32_t mergeId = -1)
    {
        // The caller receives the record and passes it on to addRecord. The parameter already has
        // its new value at that point; adding the record does not apply it.
        auto* record = new CAudioParamUndoRecord(label, merge, mergeId);
        set(p, record, {value});
        return record;
    }

    // Flattens the history into one list that a test can compare at once. After one step it reads
    // "Undo history start", "step", "@1", where the last entry is the current position.
    std::vector<std::string> history()
    {
        CStringArray labels;
        int32_t position = -1;
        undo->writeHistory(labels, position);
        std::vector<std::string> out;
        for (int i = 0; i < labels.getCount(); ++i)
            out.push_back(str(labels.get(i)));
        out.push_back("@" + std::to_string(position));
        return out;
    }

    // A plain pointer to a child of the fixture's holder; nothing in this struct deletes it.
    TestUndoObject* undo = nullptr;
};

// Null when the record does not know the parameter, or knows it but has no state for that group.
// The result points into the record and is good for as long as the record is.
const CAudioParamUndoState* stateOf(const CAudioParamUndoRecord& record, const char* name, int32_t group)
{
    auto it = record.getParams().find(name);
    return it ? it.value().findState(group) : nullptr;
}

std::vector<double> valuesOf(const CAudioParamValueBuffer& buffer)
{
    return std::vector<double>(buffer.getValues(), buffer.getValues() + buffer.getCount());
}

}  // namespace

// ---- Capture ------------------------------------------------------------------

TEST(UndoCapture, TwoChangesOfOneGroupKeepTheFirstBeforeAndTheLastAfter)
{
    UndoFixture f;
    CAudioParam* p = f.numeric("plugin.a", {{1.0, 2.0}});
    CAudioParamUndoRecord record("edit", false, -1);
    UndoFixture::set(p, &record, {5.0});
    // Changes element 1 alone, so the group goes from (1, 2) over (5, 2) to (5, 7). The step
    // between must not show up in the state.
    DoubleChange second(p, 0, 1, {7.0});
    CAudioParamChangeOptions options;
    options.undo = &record;
    p->applyChange(second.change, nullptr, options);

    const CAudioParamUndoState* s = stateOf(record, "plugin.a", 0);
    ASSERT_NE(s, nullptr);
    // Both changes share one state, because they touch the same group.
    EXPECT_EQ(record.getParams().find("plugin.a").value().states.getCount(), 1);
    EXPECT_EQ(s->countBefore, 2);
    EXPECT_EQ(valuesOf(s->before), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(s->countAfter, 2);
    EXPECT_EQ(valuesOf(s->after), (std::vector<double>{5.0, 7.0}));
}

TEST(UndoCapture, Cases)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the case lambdas cannot capture anything and get all they
        // need as arguments.
        void (*run)(UndoFixture&, CAudioParam*, CAudioParamUndoRecord&);
        int countBefore;  // -1: no state at all
        int countAfter;
    };
    const Case cases[] = {
        {"a new group 2 starts empty",
         [](UndoFixture&, CAudioParam* p, CAudioParamUndoRecord& r) { UndoFixture::set(p, &r, {4.0, 5.0}, 2); },
         0, 2},
        {"captureAfter without a before state adds nothing",
         [](UndoFixture&, CAudioParam* p, CAudioParamUndoRecord& r) {
             // Asks for the after values of a group whose before values were never captured, so
             // the record has to stay empty.
             r.captureAfter(p->getName(), 2, p->controlStorage, false);
         },
         -1, 0},
        {"empty counts the group as absent",
         [](UndoFixture&, CAudioParam* p, CAudioParamUndoRecord& r) {
             r.captureBefore(p->getName(), 2, p->controlStorage, true);
         },
         0, 0},
        {"another revision keeps the old after values",
         [](UndoFixture&, CAudioParam* p, CAudioParamUndoRecord& r) {
             // Traces to an after count of 1. The new info then gives the parameter another
             // revision and the group grows to three elements without a record, so a capture that
             // ignored the revision would store 3.
             UndoFixture::set(p, &r, {3.0}, 2);
             CAudioParamInfo other;
             other.copyFields(p->info);
             other.name = "renamed";
             p->setInfo(other, nullptr, CAudioParamChangeOptions());
             DoubleChange c(p, 2, 0, {9.0, 9.0, 9.0});
             p->applyChange(c.change, nullptr, CAudioParamChangeOptions());
             r.captureAfter(p->getName(), 2, p->controlStorage, false);
         },
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UndoFixture f;
        // The parameter starts with group 0 alone, while the cases work on group 2, which does not
        // exist yet.
        CAudioParam* p = f.numeric("plugin.a", {{1.0}});
        CAudioParamUndoRecord record("edit", false, -1);
        c.run(f, p, record);
        const CAudioParamUndoState* s = stateOf(record, "plugin.a", 2);
        if (c.countBefore < 0) {
            EXPECT_TRUE(record.isEmpty());
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->countBefore, c.countBefore);
        EXPECT_EQ(s->countAfter, c.countAfter);
    }
}

TEST(UndoCapture, RepeatedStringAftersDoNotGrowTheDictionary)
{
    UndoFixture f;
    CAudioParam* p = f.text("plugin.name", "A");
    // One record sees four renames. The before item stays "A" and the after item is replaced each
    // time, so the dictionary ends with two items where keeping them all would give five.
    CAudioParamUndoRecord record("rename", false, -1);
    for (const char* t : {"B", "C", "D", "E"})
        p->setStringValue(0, 0, t, nullptr, &record, nullptr);
    const CAudioParamUndoState* s = stateOf(record, "plugin.name", 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->data.getCount(), 2);  // one before item, one after item
    EXPECT_EQ(str(s->data.getString(roundToInt(s->before.getValues()[0]))), "A");
    EXPECT_EQ(str(s->data.getString(roundToInt(s->after.getValues()[0]))), "E");
}

TEST(UndoCapture, EditMapsInNameOrder)
{
    UndoFixture f;
    CAudioParamUndoRecord record("edit", false, -1);
    CArray<void*, 8> maps;
    // Filled with five entries on purpose: the call on an empty record must clear the array, not
    // add to it.
    maps.setCount(5);
    record.getEditMaps(maps);
    EXPECT_EQ(maps.getCount(), 0);
    for (const char* name : {"plugin.c", "plugin.a", "plugin.b"})
        UndoFixture::set(f.numeric(name), &record, {1.0});
    record.getEditMaps(maps);
    ASSERT_EQ(maps.getCount(), 3);
    // The parameters are changed in the order c, a, b, so this order can come only from sorting by
    // name. The maps are compared by address, as they point into the record.
    const char* order[] = {"plugin.a", "plugin.b", "plugin.c"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(maps[i], &record.getParams().find(order[i]).value().editMap) << order[i];
}

// ---- History ------------------------------------------------------------------

TEST(UndoHistory, StepLimitFromTheAttribute)
{
    // 0, 1, a missing attribute and a text that is no number all end at 4, while 5 and 32 are
    // taken as they are.
    const std::pair<const char*, int> cases[] = {{"0", 4}, {"1", 4}, {nullptr, 4}, {"x", 4}, {"32", 32}, {"5", 5}};
    for (const auto& c : cases) {
        // Declared before the fixture, so that messages logged while the fixture is set up are
        // caught.
        LogCapture log;
        UndoFixture f(c.first);
        EXPECT_EQ(f.undo->getStepLimit(), c.second) << (c.first ? c.first : "missing");
    }
}

TEST(UndoHistory, TheLimitKeepsTheNewestSteps)
{
    UndoFixture f("4");
    CAudioParam* p = f.numeric("plugin.a");
    const char* labels[] = {"s1", "s2", "s3", "s4", "s5", "s6"};
    for (int i = 0; i < 6; ++i)
        f.undo->addRecord(f.step(p, i + 1.0, labels[i]));
    EXPECT_EQ(f.history(), (std::vector<std::string>{"Undo history start", "s3", "s4", "s5", "s6", "@4"}));
    // One notification for each added step, the two that pushed an old step out included.
    EXPECT_EQ(f.undo->notifications, 6);
    f.undo->setPosition(0, true);
    // The start of the history is no longer the start of the edits: s1 and s2 are gone, so the
    // furthest undo gives the 2.0 that s2 had set.
    EXPECT_EQ(groupOf(p->controlStorage, 0), std::vector<double>{2.0});  // before s3
}

TEST(UndoHistory, EmptyRecordsAndNoHistory)
{
    UndoFixture f;
    EXPECT_EQ(f.history(), (std::vector<std::string>{"Undo history start", "@0"}));
    f.undo->addRecord(new CAudioParamUndoRecord("nothing", false, -1));
    // A record without any state does not even create the history.
    EXPECT_EQ(f.undo->getHistory(), nullptr);
    EXPECT_EQ(f.undo->notifications, 0);
    f.undo->setPosition(0, true);
    EXPECT_EQ(f.undo->notifications, 0);
}

TEST(UndoHistory, PositionsAndTheRedoTail)
{
    UndoFixture f;
    CAudioParam* p = f.numeric("plugin.a", {{0.0}});
    for (double v : {1.0, 2.0, 3.0})
        f.undo->addRecord(f.step(p, v));
    const int sent = f.undo->notifications;
    // With three steps the position is already 3, so this covers a negative position, the current
    // one and one past the end. None of them may change a value or notify.
    for (int ignored : {-1, 3, 4}) {
        f.undo->setPosition(ignored, true);
        EXPECT_EQ(f.undo->notifications, sent) << ignored;
    }
    EXPECT_EQ(groupOf(p->controlStorage, 0), std::vector<double>{3.0});

    // Newest first back to the start, oldest first forward again.
    f.undo->setPosition(0, true);
    EXPECT_EQ(groupOf(p->controlStorage, 0), std::vector<double>{0.0});
    // The false asks for a silent move. That is why the two moves together raise the count by one.
    f.undo->setPosition(3, false);
    EXPECT_EQ(groupOf(p->controlStorage, 0), std::vector<double>{3.0});
    EXPECT_EQ(f.undo->notifications, sent + 1);

    f.undo->setPosition(1, true);
    EXPECT_EQ(groupOf(p->controlStorage, 0), std::vector<double>{1.0});
    // Added at position 1, so the two steps above it are dropped and the history ends with two
    // steps, not four.
    f.undo->addRecord(f.step(p, 9.0, "new"));
    EXPECT_EQ(f.history(), (std::vector<std::string>{"Undo history start", "step", "new", "@2"}));
}

TEST(UndoHistory, MergingSteps)
{
    UndoFixture f;
    CAudioParam* a = f.numeric("plugin.a", {{0.0}});
    CAudioParam* b = f.numeric("plugin.b", {{0.0}});
    f.undo->addRecord(f.step(a, 1.0, "drag", true, 7));
    // Both steps allow merging and carry id 7 for the same parameter, so the second goes into the
    // first. The list of steps looks the same afterwards and no second notification is sent.
    f.undo->addRecord(f.step(a, 2.0, "drag", true, 7));
    EXPECT_EQ(f.history(), (std::vector<std::string>{"Undo history start", "drag", "@1"}));
    EXPECT_EQ(f.undo->notifications, 1);
    // The merged step spans both edits, with the before value of the first and the after value of
    // the second. One undo therefore goes from 2.0 straight back to 0.0.
    const CAudioParamUndoState* s = stateOf(*f.undo->getHistory()->getRecord(0), "plugin.a", 0);
    EXPECT_EQ(valuesOf(s->before), std::vector<double>{0.0});
    EXPECT_EQ(valuesOf(s->after), std::vector<double>{2.0});

    // Another id, or an additional parameter, makes a step of its own.
    f.undo->addRecord(f.step(a, 3.0, "other", true, 8));
    // Has the same id 8 as the step before it, so the extra parameter is the one thing that keeps
    // the two apart.
    auto* both = f.step(a, 4.0, "both", true, 8);
    UndoFixture::set(b, both, {4.0});
    f.undo->addRecord(both);
    EXPECT_EQ(f.history(), (std::vector<std::string>{"Undo history start", "drag", "other", "both", "@3"}));
}

// A merge into the step below the position used to keep the redo step on
// top: redoing it and undoing again lost the merged edit.
TEST(UndoHistory, AMergeCutsTheRedoTailFirst)
{
    UndoFixture f;
    CAudioParam* a = f.numeric("plugin.a", {{0.0}});
    f.undo->addRecord(f.step(a, 1.0, "drag", true, 7));
    f.undo->addRecord(f.step(a, 5.0, "type"));
    // Leaves "type" as a redo step above "drag", so the next record meets a mergeable step
    // directly below the position.
    f.undo->setPosition(1, true);
    const int sent = f.undo->notifications;
    f.undo->addRecord(f.step(a, 2.0, "drag", true, 7));
    EXPECT_EQ(f.history(), (std::vector<std::string>{"Undo history start", "drag", "@1"}));
    EXPECT_EQ(f.undo->notifications, sent + 1);  // the history lost its redo step
    f.undo->setPosition(0, true);
    EXPECT_EQ(groupOf(a->controlStorage, 0), std::vector<double>{0.0});
    // Redo must arrive at the merged value 2.0, not at the 1.0 of the first drag or the 5.0 of the
    // dropped step.
    f.undo->setPosition(1, true);
    EXPECT_EQ(groupOf(a->controlStorage, 0), std::vector<double>{2.0});
}

TEST(UndoHistory, StringsComeBackFromTheStepsOwnItems)
{
    UndoFixture f;
    CAudioParam* p = f.text("plugin.name", "A");
    auto* record = new CAudioParamUndoRecord("rename", false, -1);
    p->setStringValue(0, 0, "B", nullptr, record, nullptr);
    f.undo->addRecord(record);
    p->setStringValue(0, 0, "C", nullptr, nullptr, nullptr);  // the storage drops B's item
    f.undo->setPosition(0, true);
    EXPECT_EQ(str(p->getStringValue(0, 0)), "A");
    // The storage has held "C" and then "A" since "B" was set, so the text has to come from the
    // record's own dictionary.
    f.undo->setPosition(1, true);
    EXPECT_EQ(str(p->getStringValue(0, 0)), "B");
}

TEST(UndoHistory, AVanishedParameterIsMadeAgain)
{
    UndoFixture f;
    CAudioParamStorage gone;
    // A storage that belongs to no parameter. The record is filled from it by hand, which gives a
    // step for a name the collector has not seen.
    gone.reset(CAudioParamLayout{1, 0, 1});
    auto* record = new CAudioParamUndoRecord("edit", false, -1);
    record->captureBefore("plugin.gone", 0, gone, false);
    // The helper needs a parameter to build a change, so an unrelated one is borrowed and its
    // layout is then overwritten. It is made before the parameters are counted and so does not
    // disturb that count.
    DoubleChange c(f.numeric("plugin.x"), 0, 0, {3.0});
    c.change.setLayout(gone.layout);
    gone.applyChange(c.change);
    record->captureAfter("plugin.gone", 0, gone, false);
    f.undo->addRecord(record);
    const int32_t before = f.collector->getParamCount();
    f.undo->setPosition(0, true);
    EXPECT_EQ(f.collector->getParamCount(), before + 1);
    // The undo step knows values but no definition, so the new parameter exists without a valid
    // info.
    EXPECT_FALSE(f.collector->getParam("plugin.gone")->info.isValid);
}

TEST(UndoHistory, OneStepReachesTheAudioSideAsOneBatch)
{
    UndoFixture f;
    CAudioParam* a = f.numeric("plugin.a", {{0.0}});
    CAudioParam* b = f.numeric("plugin.b", {{0.0}});
    auto* record = new CAudioParamUndoRecord("both", false, -1);
    UndoFixture::set(a, record, {1.0});
    UndoFixture::set(b, record, {2.0});
    f.undo->addRecord(record);
    // Sends off what the two edits left pending, so that the batch seen later can only come from
    // the undo.
    f.collector->commitPendingChanges(0.0);
    TestProcess pa, pb;
    f.collector->addBinding(a, &pa.queue, &pa.slot, &pa.dirty, -1, -1, 0.0);
    f.collector->addBinding(b, &pb.queue, &pb.slot, &pb.dirty, -1, -1, 0.0);
    // Lets both process sides take up what the binding gave them, so that their queues start out
    // empty.
    pa.runBlock(1.0);
    pb.runBlock(1.0);
    EXPECT_FALSE(f.collector->hasPendingBatch());
    f.undo->setPosition(0, true);
    EXPECT_TRUE(f.collector->hasPendingBatch());
    // The change waits in the collector's batch, and nothing reaches a queue before the commit.
    // This is what lets both parameters change together.
    EXPECT_TRUE(pa.queue.isEmpty());
    f.collector->commitPendingChanges(1.0);
    // Counts the changes the two sides received in this block, two in all for the two parameters.
    EXPECT_EQ(pa.runBlock(2.0) + pb.runBlock(2.0), 2);
    EXPECT_EQ(groupOf(pa.slot, 0), std::vector<double>{0.0});
    EXPECT_EQ(groupOf(pb.slot, 0), std::vector<double>{0.0});
}

TEST(UndoHistory, HandoverAndDeepCopies)
{
    UndoFixture f;
    CAudioParam* p = f.text("plugin.name", "A");
    auto* record = new CAudioParamUndoRecord("rename", false, -1);
    p->setStringValue(0, 0, "B", nullptr, record, nullptr);
    f.undo->addRecord(record);
    // Copied while the object still has its history, because takeHistory leaves it with none. The
    // test owns the taken history and has to delete it; the copy is handed back through
    // installHistory.
    CAudioParamUndoHistory* copy = f.undo->copyHistory();
    ASSERT_NE(copy, nullptr);
    CAudioParamUndoHistory* taken = f.undo->takeHistory();
    EXPECT_EQ(f.undo->getHistory(), nullptr);
    delete taken;  // the copy owns its own records and items
    f.undo->installHistory(copy);
    // Undo works right after the install, so the copy brought its position along: at position 0
    // this call would have been ignored.
    f.undo->setPosition(0, true);
    EXPECT_EQ(str(p->getStringValue(0, 0)), "A");
    EXPECT_EQ(f.history(), (std::vector<std::string>{"Undo history start", "rename", "@0"}));
}
