// The visualisation collector: request counting and the enable parameters,
// the local queue and its bound, the payloads, export slots from their
// parameter, and data travelling from one instance's export to another's
// editor.

#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"

#include "LinkFixture.h"
#include "LinkProductTree.h"

#include <cmath>

using namespace zem;
using namespace zemtest;
using namespace linktest;

namespace {

// Exercises the collector at both ends: requests and parameter values go in and take effect at
// collect(), records go in through publish(), and the payload from writeVizData() is parsed back
// into one batch per request name. One fixture uses a single plugin instance for counting,
// queueing and limits. The other builds two instances to show slots being claimed and records
// crossing between them. Checks that depend on requests or slot values therefore come after a
// collect().
struct Batch {
    std::string name;
    std::vector<int32_t> kinds;
    std::vector<double> readings;  // reading0 of meters
    std::vector<int32_t> slots;
};

// Parses a message 40 payload.
std::vector<Batch> parseVizPayload(const Bytes& bytes, double& time)
{
    // Layout: a double with the time, then for each batch a record count, a name and the records.
    // A count of 0 ends the list and has no name after it.
    CMemoryReader in = readerOf(bytes);
    std::vector<Batch> batches;
    EXPECT_EQ(takeChain(in.readDouble(time)), "");
    for (;;) {
        int32_t count = 0;
        EXPECT_EQ(takeChain(in.readInt32(count)), "");
        if (count == 0)
            break;
        Batch b;
        CString name;
        EXPECT_EQ(takeChain(in.readString(name)), "");
        b.name = str(name);
        for (int32_t i = 0; i < count; ++i) {
            CAudioVizData* record = nullptr;
            EXPECT_EQ(takeChain(CAudioVizData::loadRecord(in, record)), "");
            // A record can come back null without an error. It is skipped but still counts towards
            // the batch's record count.
            if (!record)
                continue;
            b.kinds.push_back(record->kind);
            b.slots.push_back(record->slot);
            // Only meters add a reading, so readings can be shorter than slots when other kinds
            // are present.
            if (auto* m = dynamic_cast<CAudioVizDataMeter*>(record))
                b.readings.push_back(m->reading0);
            // loadRecord hands over a new object, which the caller has to delete.
            delete record;
        }
        batches.push_back(b);
    }
    // The closing 0 must be the last thing in the payload; leftover bytes mean that writer and
    // parser disagree on the layout.
    EXPECT_EQ(in.getDataAvailable(), 0);
    return batches;
}

// Returns a heap object meant for publish(). The tests do not delete it afterwards, not even when
// the record is refused.
CAudioVizData* meter(double reading, int32_t group = 0)
{
    auto* m = new CAudioVizDataMeter();
    m->reading0 = reading;
    m->group = group;
    return m;
}

class VizCollectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        instance = newInstance();
        collector = dynamic_cast<CAudioVizCollector*>(instance->findObject("plugin.viz-collector"));
        params = dynamic_cast<CAudioParamCollector*>(instance->findObject("plugin.param-collector"));
        env = dynamic_cast<TestAudioEnv*>(instance->findObject("plugin.audio-env"));
        // A missing object or one of another type gives null from the casts above. A failed ASSERT
        // in SetUp keeps the test body from running, while TearDown still releases the instance.
        ASSERT_NE(collector, nullptr);
        ASSERT_NE(params, nullptr);
        ASSERT_NE(env, nullptr);
    }
    void TearDown() override { instance->release(); }

    double enable(const char* name)
    {
        CAudioParam* p = params->getParam(CString(name) + "-enable");
        // Gives -1 while the parameter has no valid info, which sets "never switched" apart from
        // 0, "switched off again".
        return p->info.isValid ? p->controlStorage.getElementValue(0, 0) : -1.0;
    }

    CObject* instance = nullptr;
    CAudioVizCollector* collector = nullptr;
    CAudioParamCollector* params = nullptr;
    TestAudioEnv* env = nullptr;
};

TEST_F(VizCollectorTest, RequestsSwitchTheEnableParameter)
{
    CAudioVizRequest* rms = collector->getRequest("rms");
    // Asking again for the same name must give the same object, since the counts live in it.
    EXPECT_EQ(collector->getRequest("rms"), rms);
    EXPECT_EQ(str(*rms->name), "rms");
    collector->addLocalRequest(rms);
    collector->collect();
    EXPECT_EQ(enable("rms"), 1.0);
    // A second request raises the total to 2, so the first removal below leaves 1 and the
    // parameter stays on. Only the removal that reaches 0 switches it off.
    collector->addLocalRequest(rms);
    collector->collect();
    EXPECT_EQ(rms->total, 2);
    collector->removeLocalRequest(rms);
    collector->collect();
    EXPECT_EQ(enable("rms"), 1.0);
    collector->removeLocalRequest(rms);
    collector->collect();
    EXPECT_EQ(enable("rms"), 0.0);
    // Withdrawn below zero: nothing switches, the total stays at 0.
    collector->removeLocalRequest(rms);
    collector->collect();
    EXPECT_EQ(rms->total, 0);
    // Added and removed before the audio thread looks: no change at all.
    CAudioVizRequest* peak = collector->getRequest("peak");
    collector->addLocalRequest(peak);
    collector->removeLocalRequest(peak);
    collector->collect();
    // Still -1 rather than 0: the pair cancelled out before collect(), so the parameter was not
    // even set up.
    EXPECT_EQ(enable("peak"), -1.0);
}

TEST_F(VizCollectorTest, TheQueueKeepsTheNewest64RecordsOldestFirst)
{
    env->time = 3.5;
    CAudioVizRequest* rms = collector->getRequest("rms");
    // 65 records go into 64 places, so reading 1 is pushed out and 2 to 65 remain. No local
    // request was added, which shows that publish() queues without one.
    for (int i = 1; i <= 65; ++i)
        collector->publish(rms, meter(i));
    EXPECT_EQ(collector->getQueuedCount(rms), 64);
    const Bytes payload = written([&](COutputStream& out) { return collector->writeVizData(out); });
    double time = 0;
    const std::vector<Batch> batches = parseVizPayload(payload, time);
    EXPECT_EQ(time, 3.5);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].name, "rms");
    ASSERT_EQ(batches[0].readings.size(), 64u);
    EXPECT_EQ(batches[0].readings.front(), 2.0);
    EXPECT_EQ(batches[0].readings.back(), 65.0);
    // Slot -1 marks a record from the instance's own queue, as opposed to one that came through an
    // export slot.
    EXPECT_EQ(batches[0].slots.front(), -1);
    // Writing the payload also empties the queue.
    EXPECT_EQ(collector->getQueuedCount(rms), 0);
}

TEST_F(VizCollectorTest, EmptyPayloadsAndDroppedData)
{
    env->time = 1.0;
    // With nothing queued the payload is still 12 bytes, the time and the closing 0.
    Bytes expected;
    putDouble(expected, 1.0);
    putInt(expected, 0);
    EXPECT_EQ(written([&](COutputStream& out) { return collector->writeVizData(out); }), expected);
    Bytes zero;
    putInt(zero, 0);
    // The slot name payload carries no time, so an empty one is just the 0.
    EXPECT_EQ(written([&](COutputStream& out) { return collector->writeExportSlotNames(out); }), zero);
    CAudioVizRequest* rms = collector->getRequest("rms");
    collector->publish(rms, meter(1));
    // Dropping must leave no trace: the next payload equals that of a collector to which nothing
    // was published.
    collector->dropPendingData();
    EXPECT_EQ(written([&](COutputStream& out) { return collector->writeVizData(out); }), expected);
}

TEST_F(VizCollectorTest, RecordsOfGroupsOutsideTheEightAreRefused)
{
    CAudioVizRequest* rms = collector->getRequest("rms");
    // Valid groups are 0 to 7. This tries both neighbours of the range, 8 and -1, and then 7 as
    // the last valid one, so a single record remains.
    collector->publish(rms, meter(1, 8));
    collector->publish(rms, meter(2, -1));
    collector->publish(rms, meter(3, 7));
    EXPECT_EQ(collector->getQueuedCount(rms), 1);
}

// Two instances, each with an exporting collector under "plugin.export".
class VizExportTest : public ::testing::Test {
protected:
    struct Side {
        CObject* instance = nullptr;
        CAudioVizCollector* collector = nullptr;
        CAudioParam* slotParam = nullptr;
        TestAudioEnv* env = nullptr;
    };
    void SetUp() override
    {
        for (Side* s : {&a, &b}) {
            s->instance = newInstance();
            CObject* plugin = s->instance->findObject("plugin");
            auto* params = dynamic_cast<CAudioParamCollector*>(plugin->findObject(".param-collector"));
            s->env = dynamic_cast<TestAudioEnv*>(plugin->findObject(".audio-env"));
            s->slotParam = params->getParam("plugin.export-slot");
            CAudioParamInfo info;
            info.layout.esize = 1;
            info.name = "export-slot";
            // Gives the parameter its layout of one value per group. setSlotValue copies that
            // layout into its change, so this has to happen first.
            s->slotParam->setInfo(info, nullptr, CAudioParamChangeOptions());
            s->collector = static_cast<CAudioVizCollector*>(
                addWithAttributes(plugin, "audio:viz-collector", "export",
                                  {{"env", "^audio-env"}, {"param-collector", "^param-collector"},
                                   {"export-slot-param", "plugin.export-slot"}}));
        }
    }
    void TearDown() override
    {
        a.instance->release();
        b.instance->release();
    }
    // Sets group g of a side's export-slot parameter.
    static void setSlotValue(Side& s, int32_t g, double value)
    {
        CAudioParamChange change;
        change.group = g;
        change.count = 1;
        change.setLayout(s.slotParam->info.layout);
        // Points at the function's own argument, so the pointer is good only until this function
        // returns.
        change.values = &value;
        s.slotParam->applyChange(change, nullptr, CAudioParamChangeOptions());
    }
    Side a;
    Side b;
};

TEST_F(VizExportTest, SlotNumbersFromTheParameter)
{
    ASSERT_NE(a.collector->getSlotManager(), nullptr);
    EXPECT_NE(a.collector->getInstanceId(), b.collector->getInstanceId());
    // The parameter counts slots from 1 and is rounded: 1.5 becomes 2 and so slot 1, 48 becomes
    // 47, while 0.4 becomes 0, meaning no slot. Values beyond 48, negative ones, NaN and 1e300
    // also give -1.
    const double values[] = {0.4, 1.5, 48, 49, -3, NAN, 1e300, 7};
    const int32_t slots[] = {-1, 1, 47, -1, -1, -1, -1, 6};
    for (int32_t g = 0; g < 8; ++g)
        setSlotValue(a, g, values[g]);
    a.collector->collect();
    for (int32_t g = 0; g < 8; ++g) {
        EXPECT_EQ(a.collector->getExportSlot(g), slots[g]) << g;
        // With a single claimant, each group with a valid slot also holds it.
        EXPECT_EQ(a.collector->holdsSlot(g), slots[g] >= 0) << g;
    }
    // The same slot wanted by a second instance: not acquired, not exported.
    setSlotValue(b, 0, 2);
    b.collector->collect();
    // The wanted slot is still reported although group 1 of the first instance holds it. Code that
    // needs to know whether data is exported must ask holdsSlot().
    EXPECT_EQ(b.collector->getExportSlot(0), 1);
    EXPECT_FALSE(b.collector->holdsSlot(0));
    // Its name still replaces the first one's.
    EXPECT_EQ(a.collector->getSlotManager()->getNameOwner(1), b.collector->getInstanceId());
    for (int32_t g = 0; g < 8; ++g)
        setSlotValue(a, g, 0);
    a.collector->collect();
    // The argument is a group, not a slot: group 1 held slot 1 and lets go of it once its value is
    // 0 and collect() has run.
    EXPECT_FALSE(a.collector->holdsSlot(1));
}

TEST_F(VizExportTest, ExportedRecordsReachTheOtherInstanceOnce)
{
    setSlotValue(a, 0, 3);  // group 0 exports to slot 2
    a.collector->collect();
    ASSERT_TRUE(a.collector->holdsSlot(0));
    b.collector->addSlotRequest(2, "rms");
    // Slots run from 0 to 47, so 48 is the first one out of range.
    b.collector->addSlotRequest(48, "rms");  // refused
    // The exporter needs another collect() to take in a request made by the other instance.
    a.collector->collect();
    CAudioVizRequest* rms = a.collector->getRequest("rms");
    // Only the request for slot 2 is counted; the refused one adds nothing.
    EXPECT_EQ(rms->exported, 1);
    EXPECT_EQ(rms->perSlot[0], 1);
    a.env->time = 5.0;
    a.collector->publish(rms, meter(0.5, 0));
    a.collector->publish(rms, meter(0.25, 1));  // group 1 is not exported
    double time = 0;
    std::vector<Batch> got = parseVizPayload(
        written([&](COutputStream& out) { return b.collector->writeVizData(out); }), time);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "rms");
    // The reading 0.25 belongs to group 1, which has no slot, so it does not reach the other
    // instance.
    EXPECT_EQ(got[0].readings, std::vector<double>{0.5});
    // An imported record carries the slot it came through, here 2, where a local one has -1.
    EXPECT_EQ(got[0].slots, std::vector<int32_t>{2});
    // Served to its only reader: gone.
    got = parseVizPayload(written([&](COutputStream& out) { return b.collector->writeVizData(out); }), time);
    EXPECT_TRUE(got.empty());
    // The exporter's own editor gets both records.
    got = parseVizPayload(written([&](COutputStream& out) { return a.collector->writeVizData(out); }), time);
    ASSERT_EQ(got.size(), 1u);
    // The local queue is separate from the slot's: the other instance's reading took nothing from
    // it, and records of groups without a slot are in it too.
    EXPECT_EQ(got[0].readings, (std::vector<double>{0.5, 0.25}));
}

}  // namespace
