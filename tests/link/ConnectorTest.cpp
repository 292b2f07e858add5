// The editor-side queue and drain, and the in-process pair: registration
// indexes, broadcasts, commands run inside send, nested drains.

#include "Audio/Link/CAudioInterfaceListeners.h"
#include "Audio/Link/CLinkWake.h"
#include "Core/CLockOrder.h"
#include "Core/CStream.h"

#include "HeapCounter.h"
#include "LinkFixture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zem;
using namespace zemtest;
using namespace linktest;

namespace {

// A parameter listener that records values and can send a command back.
class ValuesListener : public CAudioInterfaceParamListener {
public:
    CErrorList* updateParamInfo(CInputStream& in) override
    {
        seen.push_back("info");
        if (onInfo)
            onInfo(in);
        return nullptr;
    }
    void updateParamValues(const CAudioParamChange& change) override
    {
        seen.push_back("values " + std::to_string(change.count ? change.values[0] : -1.0));
        if (onValues)
            onValues(change);
    }
    std::vector<std::string> seen;
    std::function<void(const CAudioParamChange&)> onValues;
    std::function<void(CInputStream&)> onInfo;
};

// A visualisation processor that records what reaches it.
class VizRecorder : public CAudioInterfaceVizProcessor {
public:
    CErrorList* processVizData(CInputStream&) override
    {
        seen.push_back("viz");
        return fail ? ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_viz viz refused") : nullptr;
    }
    CErrorList* processExportSlotNames(CInputStream&) override
    {
        seen.push_back("names");
        return nullptr;
    }
    double getVizFps() override { return 30.0; }
    std::vector<std::string> seen;
    bool fail = false;
};

Bytes message(int32_t code, std::initializer_list<int32_t> ints = {})
{
    Bytes b;
    putInt(b, code);
    for (int32_t v : ints)
        putInt(b, v);
    return b;
}

// A value message for `count` elements, each `value`.
Bytes valuesMessage(int32_t id, double value, int32_t count = 1)
{
    Bytes b;
    putInt(b, kMsgParamValues);
    putInt(b, id);
    std::vector<double> values(size_t(count), value);
    CAudioParamChange change;
    change.count = count;
    change.esize = 1;
    change.values = values.data();
    const Bytes record = written([&](COutputStream& out) { return change.save(out); });
    b.insert(b.end(), record.begin(), record.end());
    return b;
}

// A change of one value, held by the caller.
CAudioParamChange oneValue(double& value)
{
    CAudioParamChange change;
    change.count = 1;
    change.esize = 1;
    change.values = &value;
    return change;
}

// A message other than values, `size` bytes long.
Bytes infoMessage(int32_t id, int32_t counter, size_t size)
{
    Bytes b = message(kMsgParamInfo, {id, counter});
    b.resize(std::max(size, b.size()), 0);
    return b;
}

void post(CAudioInterfaceClientConnector* connector, const Bytes& bytes)
{
    CByteBuffer blob;
    toBlob(bytes, blob);
    connector->postBaseData(&blob);
    EXPECT_EQ(blob.getSize(), 0);
}

using ConnectorTest = LinkFixture;

TEST_F(ConnectorTest, EditorsRegisterWithNewIndexesAndLeaveOnRelease)
{
    auto first = openEditor();
    EXPECT_EQ(first->connector->getClientIndex(), 0);
    EXPECT_EQ(first->client->getClientIndex(), 0);
    first.reset();
    EXPECT_EQ(base->getClientCount(), 0);
    auto second = openEditor();
    EXPECT_EQ(second->client->getClientIndex(), 1);
    auto third = openEditor();
    EXPECT_EQ(third->client->getClientIndex(), 2);
    EXPECT_EQ(base->getClientCount(), 2);
}

TEST_F(ConnectorTest, InitAsksForCountsRateAndHistoryAndCachesTheAnswers)
{
    engine->inputs = 4;
    engine->outputs = 2;
    engine->sideChain = 2;
    auto editor = openEditor("plugin.modMain.io-params.group-names");
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"sendInternalChannelCount 0", "sendGroupCount 0",
                                                       "sendChannelCounts 0", "sendSampleRate 0", "sendUndoHistory 0",
                                                       "addParamListener plugin.modMain.io-params.group-names 1"}));
    CAudioInterfaceClient* c = editor->client;
    EXPECT_EQ(c->internalChannelCount, 8);
    EXPECT_EQ(c->groupCount, 4);
    EXPECT_EQ(c->inputChannelCount, 4);
    EXPECT_EQ(c->outputChannelCount, 2);
    EXPECT_EQ(c->sideChainChannelCount, 2);
    EXPECT_EQ(c->sampleRate, 48000.0);
    ASSERT_EQ(c->undoLabels.getCount(), 1);
    EXPECT_EQ(str(c->undoLabels.get(0)), "Undo history start");
}

TEST_F(ConnectorTest, BroadcastCopiesToEveryClientButTheLast)
{
    auto first = openEditor("", true);
    auto second = openEditor("", true);
    const int32_t q1 = first->connector->getQueuedCount();
    const int32_t q2 = second->connector->getQueuedCount();
    Bytes big(100, 0x5A);
    CByteBuffer blob;
    toBlob(big, blob);
    base->send(kAllClients, &blob);
    EXPECT_EQ(blob.getSize(), 0);
    EXPECT_EQ(first->connector->getQueuedCount(), q1 + 1);
    EXPECT_EQ(second->connector->getQueuedCount(), q2 + 1);
    // Nobody registered: the caller keeps its blob.
    first.reset();
    second.reset();
    toBlob(big, blob);
    base->send(kAllClients, &blob);
    EXPECT_EQ(blob.getSize(), 100);
    base->send(7, &blob);
    EXPECT_EQ(blob.getSize(), 100);
}

TEST_F(ConnectorTest, OneDrainHandsOutEverythingQueuedFromAnotherThreadInOrder)
{
    auto editor = openEditor("", true);
    VizRecorder viz;
    ValuesListener listener;
    const int32_t id = editor->client->addParamListener("p", &listener);
    ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
    const size_t postedBefore = editor->bridge.postedCount();
    // Values of three element counts: none replaces another.
    std::thread audio([&] {
        for (int32_t count : {1, 2, 3})
            post(editor->connector, valuesMessage(id, double(count), count));
    });
    audio.join();
    EXPECT_EQ(editor->connector->getQueuedCount(), 3);
    // Only marked for the editor's thread: no event goes through the bridge.
    EXPECT_EQ(editor->bridge.postedCount(), postedBefore);
    ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
    EXPECT_EQ(listener.seen, (std::vector<std::string>{"values 1.000000", "values 2.000000", "values 3.000000"}));
    EXPECT_EQ(editor->connector->getQueuedCount(), 0);
    EXPECT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
}

// From another thread, messages fill slots reserved at connect time; one
// too large for a slot waits in the room for records, in its place in the
// order. With the slots full, values are dropped and the drain asks the
// engine side for every listener's values whole; any other message still
// waits. Of the values of one element count only the newest goes out.
TEST_F(ConnectorTest, MessagesFromAnotherThreadBeyondTheSlotsKeepOrderAndDroppedValuesAreAskedForWhole)
{
    auto editor = openEditor("", true);
    ValuesListener listener;
    const int32_t id = editor->client->addParamListener("p", &listener);
    ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
    const size_t postedBefore = editor->bridge.postedCount();
    const Bytes large = infoMessage(id, 0, 200);
    ASSERT_GT(int(large.size()), CLinkMessageSlots::kSlotBytes);
    const int fill = CLinkMessageSlots::kSlotCount - 2;
    std::thread audio([&] {
        post(editor->connector, valuesMessage(id, 1.0, 2));
        post(editor->connector, large);
        post(editor->connector, valuesMessage(id, 3.0, 3));
        for (int i = 0; i < fill; ++i)
            post(editor->connector, valuesMessage(id, 4.0));
        post(editor->connector, valuesMessage(id, 5.0));  // no room
        post(editor->connector, message(kMsgParamInfo, {id}));
    });
    audio.join();
    EXPECT_EQ(editor->bridge.postedCount(), postedBefore);
    EXPECT_EQ(editor->connector->getQueuedCount(), CLinkMessageSlots::kSlotCount + 2);
    engine->calls.clear();
    ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
    const std::vector<std::string> expected{"values 1.000000", "info", "values 3.000000", "values 4.000000", "info"};
    EXPECT_EQ(listener.seen, expected);
    EXPECT_EQ(engine->calls, std::vector<std::string>{"sendParamValueStates 0"});
    // Room again: the next values arrive, and nothing more is asked for.
    engine->calls.clear();
    post(editor->connector, valuesMessage(id, 6.0));
    ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
    EXPECT_EQ(listener.seen.back(), "values 6.000000");
    EXPECT_TRUE(engine->calls.empty());
}

TEST_F(ConnectorTest, UnknownCodesAreSkippedAndShortLeadingFieldsStopTheDrain)
{
    auto editor = openEditor("", true);
    ValuesListener listener;
    const int32_t id = editor->client->addParamListener("p", &listener);
    ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
    post(editor->connector, message(42));
    post(editor->connector, message(kCmdImportChannelLabels));
    post(editor->connector, valuesMessage(id, 5.0));
    post(editor->connector, message(kMsgVizData));  // no processor: dropped
    post(editor->connector, message(kMsgRegistryState));
    post(editor->connector, valuesMessage(id, 6.0, 2));
    const std::string err = takeChain(editor->connector->onProcessBaseData());
    EXPECT_EQ(err.substr(0, err.find('\n')), "Premature end of memory resource while reading (pos 4, count 4, size 4).");
    EXPECT_EQ(listener.seen, std::vector<std::string>{"values 5.000000"});
    // The rest of that drain is gone; what comes later is handled.
    post(editor->connector, valuesMessage(id, 7.0));
    ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
    EXPECT_EQ(listener.seen, (std::vector<std::string>{"values 5.000000", "values 7.000000"}));
}

TEST_F(ConnectorTest, VisualisationMessagesGoToTheProcessorWhoseErrorsAreLogged)
{
    auto editor = openEditor("", true);
    ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
    VizRecorder viz;
    viz.fail = true;
    editor->client->setVizProcessor(&viz);
    LogCapture log;
    post(editor->connector, message(kMsgVizData));
    post(editor->connector, message(kMsgExportSlotNames));
    EXPECT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
    EXPECT_EQ(viz.seen, (std::vector<std::string>{"viz", "names"}));
    EXPECT_EQ(log.count("viz refused"), 1);
}

TEST_F(ConnectorTest, ADrainWithoutClientDropsTheWholeQueue)
{
    auto editor = openEditor("", true);
    editor->connector->setClient(nullptr);
    post(editor->connector, message(kMsgClear));
    post(editor->connector, message(kMsgClear));
    const std::string err = takeChain(editor->connector->onProcessBaseData());
    EXPECT_EQ(err.substr(0, err.find('\n')), "No client object defined.");
    EXPECT_EQ(editor->connector->getQueuedCount(), 0);
}

TEST_F(ConnectorTest, AnswersToACommandSentFromAHandlerArriveInsideIt)
{
    auto editor = openEditor();
    ValuesListener a;
    ValuesListener b;
    const int32_t idA = editor->client->addParamListener("a", &a);
    const int32_t idB = editor->client->addParamListener("b", &b);
    std::vector<std::string> order;
    a.onValues = [&](const CAudioParamChange& change) {
        if (change.values[0] != 1.0)
            return;
        order.push_back("a handler sends");
        double v = 9.0;
        CAudioParamChange echo;
        echo.count = 1;
        echo.esize = 1;
        echo.values = &v;
        editor->client->setParamValues(idA, echo, 0);
        order.push_back("a handler returns");
    };
    b.onValues = [&](const CAudioParamChange& change) { order.push_back("b " + std::to_string(change.values[0])); };
    // Two messages from the audio thread, drained together on this thread.
    editor->ui->setOwnerThread(GetCurrentThreadId() + 1);
    std::thread audio([&] {
        post(editor->connector, valuesMessage(idA, 1.0));
        post(editor->connector, valuesMessage(idB, 2.0));
    });
    audio.join();
    editor->ui->setOwnerThread(GetCurrentThreadId());
    ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
    EXPECT_EQ(a.seen, (std::vector<std::string>{"values 1.000000", "values 9.000000"}));
    EXPECT_EQ(order, (std::vector<std::string>{"a handler sends", "a handler returns", "b 2.000000"}));
    EXPECT_EQ(engine->lastValues, std::vector<double>{9.0});
}

TEST_F(ConnectorTest, ClientConnectorsNeedThePluginRootAndAnEngineSideConnector)
{
    CObject* root = newRoot();
    root->setNotifyServer(new CNotifyServer());
    CObject* child = nullptr;
    ASSERT_EQ(takeChain(root->addChild(child, "audio:interface-client-connector-vst", "c", false)), "");
    std::string err = takeChain(child->init());
    EXPECT_EQ(err.substr(0, err.find('\n')), "'PluginRootPtrVar' variable not defined!");
    EXPECT_EQ(takeChain(root->setPointerAttr("PluginRootPtrVar", &instanceVar, true)), "");
    for (const char* path : {"plugin.nothing", "plugin", ""}) {
        CObject* other = nullptr;
        ASSERT_EQ(takeChain(root->addChild(other, "audio:interface-client-connector-vst", "d", false)), "");
        ASSERT_EQ(takeChain(other->setAttribute("base-connector", path, false)), "");
        err = takeChain(other->init());
        EXPECT_EQ(err.substr(0, err.find('\n')), std::string("Invalid base connector '") + path + "' specified.");
    }
    EXPECT_EQ(base->getClientCount(), 0);
    root->release();
}

TEST_F(ConnectorTest, ACommandHasTakenEffectWhenSendReturns)
{
    auto editor = openEditor();
    engine->calls.clear();
    EXPECT_EQ(takeChain(editor->client->importChannelLabels()), "");
    EXPECT_EQ(engine->calls, std::vector<std::string>{"importChannelLabels"});
    base->setBase(nullptr);
    CByteBuffer blob;
    toBlob(message(kCmdImportChannelLabels), blob);
    EXPECT_FALSE(editor->connector->send(&blob));
    base->setBase(engine.get());
    EXPECT_TRUE(editor->connector->send(&blob));
}

// Another thread queues without a heap or pool call. A value message that
// finds no slot is dropped whatever its size, and the drain asks for every
// listener's values whole; any other message takes the room for records,
// and once that is full it is dropped, and the drain asks for its kind's
// state whole (here every listener's info).
TEST_F(ConnectorTest, MessagesFromAnotherThreadMakeNoHeapCallAndThoseWithoutRoomAreCoveredByTheResend)
{
    auto editor = openEditor("", true);
    ValuesListener listener;
    const int32_t id = editor->client->addParamListener("p", &listener);
    ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
    // From here the drains run on the editor's own thread, where the
    // resend's answers come while the drain that asked for them runs.
    editor->ui->setOwnerThread(GetCurrentThreadId());
    const Bytes record = infoMessage(id, 0, 1000);
    const Bytes oversized = valuesMessage(id, 3.0, 20);
    ASSERT_GT(int(oversized.size()), CLinkMessageSlots::kSlotBytes);
    const int roomHolds = CLinkMessageSlots::kRoomBytes / int(record.size() + 8);
    struct Case {
        const char* name;
        bool oversizedValue;
        int records;
        std::vector<std::string> resend;
    };
    for (const Case& c : {Case{"an oversized value", true, 0, {"sendParamValueStates 0"}},
                          Case{"records in the room", false, 3, {}},
                          Case{"the room full", false, roomHolds + 1, {"sendParamInfoStates 0"}}}) {
        SCOPED_TRACE(c.name);
        listener.seen.clear();
        engine->calls.clear();
        std::vector<Bytes> sent{valuesMessage(id, 1.0)};
        if (c.oversizedValue)
            sent.push_back(oversized);
        sent.insert(sent.end(), size_t(c.records), record);
        sent.push_back(valuesMessage(id, 2.0, 2));
        std::vector<CByteBuffer> blobs(sent.size());
        for (size_t i = 0; i < sent.size(); ++i)
            toBlob(sent[i], blobs[i]);
        int64_t heapCalls = -1;
        int64_t poolCalls = -1;
        std::thread producer([&] {
            // The first raises the drain's event, which is not counted here.
            editor->connector->postBaseData(&blobs[0]);
            zemtest::HeapWatch watch;
            for (size_t i = 1; i < blobs.size(); ++i)
                editor->connector->postBaseData(&blobs[i]);
            heapCalls = watch.heapCalls();
            poolCalls = watch.poolAllocations();
        });
        producer.join();
        EXPECT_EQ(heapCalls, 0);
        EXPECT_EQ(poolCalls, 0);
        ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
        std::vector<std::string> expected{"values 1.000000"};
        expected.insert(expected.end(), size_t(std::min(c.records, roomHolds)), "info");
        expected.push_back("values 2.000000");
        // The info asked for again arrives after what the drain took.
        if (c.records > roomHolds)
            expected.push_back("info");
        EXPECT_EQ(listener.seen, expected);
        EXPECT_EQ(engine->calls, c.resend);
        EXPECT_EQ(editor->connector->getQueuedCount(), 0);
    }
}

// Any message that another thread queues while the slots and the room are
// full is dropped; the drain asks the engine side for the state of that
// kind whole, so the editor ends with the engine's state of that kind.
TEST_F(ConnectorTest, EachKindDroppedFromAnotherThreadIsMadeUpByItsStateWhole)
{
    class ProgramsListener : public CAudioInterfaceRegistryListener {
    public:
        void registryConnected() override {}
        void updateRegistryState(bool, const CString&, const CStringArray&, int32_t current) override
        {
            this->current = current;
        }
        int32_t current = -2;
    };
    auto editor = openEditor("", true);
    CAudioInterfaceClient* client = editor->client;
    ValuesListener listener;
    const int32_t id = client->addParamListener("p", &listener);
    int32_t info = -1;
    listener.onInfo = [&](CInputStream& in) { delete in.readInt32(info); };
    ProgramsListener programs;
    int32_t registryId = 0;
    client->addRegistryListener("plugin.param-registry", &programs, registryId);
    VizRecorder viz;
    client->setVizProcessor(&viz);
    ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
    ASSERT_EQ(programs.current, engine->currentProgram);
    // From here the drains run on the editor's own thread, where the
    // resend's answers come while the drain that asked for them runs.
    editor->ui->setOwnerThread(GetCurrentThreadId());
    // Fillers the drain skips (an unknown code): small ones take the slots,
    // large ones the room, to its last byte (a record: 8 bytes and the blob).
    const Bytes small = message(42);
    Bytes large = message(42);
    large.resize(1024 - 8, 0);
    const int roomHolds = CLinkMessageSlots::kRoomBytes / 1024;
    ASSERT_EQ(CLinkMessageSlots::kRoomBytes % 1024, 0);
    auto withDouble = [](int32_t code, double value) {
        Bytes b = message(code);
        putDouble(b, value);
        return b;
    };
    auto withStrings = [](Bytes b, std::initializer_list<const char*> strings) {
        for (const char* text : strings)
            putString(b, text);
        return b;
    };
    struct Case {
        const char* name;
        std::function<void()> change;  // the engine's state changes, and
        Bytes told;                    // this message, dropped, tells it
        std::function<bool()> madeUp;  // the editor holds the engine's state
    };
    const std::vector<Case> cases{
        {"sample rate", [&] { engine->sampleRate = 96000.0; }, withDouble(kMsgSampleRate, 96000.0),
         [&] { return client->sampleRate == engine->sampleRate; }},
        {"channel counts", [&] { engine->inputs = 6, engine->outputs = 4, engine->sideChain = 2; },
         message(kMsgChannelCounts, {6, 4, 2}),
         [&] {
             return client->inputChannelCount == engine->inputs && client->outputChannelCount == engine->outputs &&
                    client->sideChainChannelCount == engine->sideChain;
         }},
        {"internal channel count", [&] { engine->internalChannels = 16; }, message(kMsgInternalChannelCount, {16}),
         [&] { return client->internalChannelCount == engine->internalChannels; }},
        {"group count", [&] { engine->groups = 6; }, message(kMsgGroupCount, {6}),
         [&] { return client->groupCount == engine->groups; }},
        {"program state", [&] { engine->currentProgram = 0; },
         [&] {
             Bytes b = withStrings(message(kMsgRegistryState, {registryId, 0}), {"QRTN"});
             putInt(b, 0);
             putInt(b, 2);
             b = withStrings(b, {"A", "B"});
             putInt(b, 0);  // side A shown
             return b;
         }(),
         [&] { return programs.current == engine->currentProgram; }},
        {"parameter info", [&] { engine->paramInfo = 7; }, message(kMsgParamInfo, {id, 7}),
         [&] { return info == engine->paramInfo; }},
        {"undo history", [&] { engine->undoLabels.push_back("Edit"); },
         withStrings(message(kMsgUndoHistory, {1, 2}), {"Undo history start", "Edit"}),
         [&] { return client->undoPosition == 1 && client->undoLabels.getCount() == 2; }},
        {"export slot names", [&] { viz.seen.clear(); }, message(kMsgExportSlotNames, {0}),
         [&] { return viz.seen == std::vector<std::string>{"names"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        ASSERT_FALSE(c.madeUp());
        std::thread audio([&] {
            for (int i = 0; i < CLinkMessageSlots::kSlotCount; ++i)
                post(editor->connector, small);
            for (int i = 0; i < roomHolds; ++i)
                post(editor->connector, large);
            post(editor->connector, c.told);
        });
        audio.join();
        ASSERT_EQ(editor->connector->getQueuedCount(), CLinkMessageSlots::kSlotCount + roomHolds) << "not dropped";
        ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
        EXPECT_TRUE(c.madeUp());
        EXPECT_EQ(editor->connector->getQueuedCount(), 0);
    }
}

// A command sent from a handler is answered before it returns, in a nested
// drain that hands out only that answer: what another thread queued
// meanwhile, and the flag of values it had to drop, wait for the next outer
// drain, which hands out the newest of them and then asks for the dropped
// values whole.
TEST_F(ConnectorTest, ANestedDrainHandsOutOnlyTheCommandsAnswerAndTheOuterDrainTheRestInOrder)
{
    struct Case {
        const char* name;
        int newer;  // times another thread queues b = 3 while a's handler runs
    };
    for (const Case& c : {Case{"a newer value", 1}, Case{"values beyond the slots", CLinkMessageSlots::kSlotCount + 1}}) {
        SCOPED_TRACE(c.name);
        auto editor = openEditor();
        ValuesListener a;
        ValuesListener b;
        const int32_t idA = editor->client->addParamListener("a", &a);
        const int32_t idB = editor->client->addParamListener("b", &b);
        engine->calls.clear();
        std::vector<std::string> order;
        a.onValues = [&](const CAudioParamChange& change) {
            order.push_back("a " + std::to_string(int(change.values[0])));
            if (change.values[0] != 1.0)
                return;
            std::thread audio([&] {
                for (int i = 0; i < c.newer; ++i)
                    post(editor->connector, valuesMessage(idB, 3.0));
            });
            audio.join();
            order.push_back("a handler sends");
            double v = 9.0;
            editor->client->setParamValues(idA, oneValue(v), 0);
            order.push_back("a handler returns");
        };
        const std::string resend = "sendParamValueStates " + std::to_string(editor->connector->getClientIndex());
        b.onValues = [&](const CAudioParamChange& change) {
            const auto resends = std::count(engine->calls.begin(), engine->calls.end(), resend);
            order.push_back("b " + std::to_string(int(change.values[0])) + " after " + std::to_string(resends) +
                            " resends");
        };
        std::thread audio([&] {
            post(editor->connector, valuesMessage(idA, 1.0));
            post(editor->connector, valuesMessage(idB, 2.0));
        });
        audio.join();
        ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
        std::vector<std::string> expected{"a 1", "a handler sends", "a 9", "a handler returns", "b 2 after 0 resends"};
        EXPECT_EQ(order, expected);
        const int kept = std::min(c.newer, int(CLinkMessageSlots::kSlotCount));
        EXPECT_EQ(editor->connector->getQueuedCount(), kept);
        EXPECT_EQ(std::count(engine->calls.begin(), engine->calls.end(), resend), 0);
        ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
        expected.push_back("b 3 after 0 resends");
        EXPECT_EQ(order, expected);
        EXPECT_EQ(std::count(engine->calls.begin(), engine->calls.end(), resend), c.newer > kept ? 1 : 0);
        EXPECT_EQ(editor->connector->getQueuedCount(), 0);
    }
}

// A handler's command sets a parameter whose older value another thread
// queued, before the drain took it or while the handler ran: the nested
// drain hands out the command's answer, and the older value, in this drain
// or the next, is skipped, so the editor ends on what the engine holds.
TEST_F(ConnectorTest, AValueOlderThanACommandsAnswerIsSkipped)
{
    struct Case {
        const char* name;
        bool queuedBeforeTheDrain;
    };
    for (const Case& c : {Case{"queued before the drain", true}, Case{"queued while the handler runs", false}}) {
        SCOPED_TRACE(c.name);
        auto editor = openEditor();
        ValuesListener trigger;
        ValuesListener p;
        const int32_t idTrigger = editor->client->addParamListener("trigger", &trigger);
        const int32_t idP = editor->client->addParamListener("p", &p);
        trigger.onValues = [&](const CAudioParamChange&) {
            if (!c.queuedBeforeTheDrain) {
                std::thread audio([&] { post(editor->connector, valuesMessage(idP, 5.0)); });
                audio.join();
            }
            double v = 9.0;
            editor->client->setParamValues(idP, oneValue(v), 0);
        };
        std::thread audio([&] {
            post(editor->connector, valuesMessage(idTrigger, 1.0));
            if (c.queuedBeforeTheDrain)
                post(editor->connector, valuesMessage(idP, 5.0));
        });
        audio.join();
        for (int drain = 0; drain < 2; ++drain)
            ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
        EXPECT_EQ(p.seen, std::vector<std::string>{"values 9.000000"});
        EXPECT_EQ(engine->lastValues, std::vector<double>{9.0});
        EXPECT_EQ(editor->connector->getQueuedCount(), 0);
        // A later value of the parameter still goes out.
        post(editor->connector, valuesMessage(idP, 6.0));
        ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
        EXPECT_EQ(p.seen.back(), "values 6.000000");
    }
}

// Of the values queued for one listener's elements, a drain hands out only
// the newest, in its place; values of other elements or listeners and every
// other message go out in arrival order.
TEST_F(ConnectorTest, ADrainHandsOutOnlyTheNewestValueOfEachListenersElements)
{
    auto editor = openEditor("", true);
    ValuesListener a;
    ValuesListener b;
    const int32_t idA = editor->client->addParamListener("a", &a);
    const int32_t idB = editor->client->addParamListener("b", &b);
    ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
    std::vector<std::string> order;
    a.onValues = [&](const CAudioParamChange& change) {
        order.push_back("a " + std::to_string(int(change.values[0])) + " x" + std::to_string(change.count));
    };
    a.onInfo = [&](CInputStream&) { order.push_back("a info"); };
    b.onValues = [&](const CAudioParamChange& change) { order.push_back("b " + std::to_string(int(change.values[0]))); };
    const std::vector<Bytes> sent{valuesMessage(idA, 1.0),    valuesMessage(idB, 10.0), message(kMsgParamInfo, {idA}),
                                  valuesMessage(idA, 2.0),    valuesMessage(idA, 7.0, 2), message(kMsgClear),
                                  valuesMessage(idB, 11.0),   valuesMessage(idA, 3.0)};
    std::thread audio([&] {
        for (const Bytes& bytes : sent)
            post(editor->connector, bytes);
    });
    audio.join();
    ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
    EXPECT_EQ(order, (std::vector<std::string>{"a info", "a 7 x2", "b 11", "a 3 x1"}));
    EXPECT_EQ(editor->connector->getQueuedCount(), 0);
}

// A message for an editor of the sending thread (a command's answer) is
// queued for it, which allocates, only after the engine side's client lock
// is left: the audio thread takes that lock for every message it sends.
TEST_F(ConnectorTest, AMessageForAnEditorOfTheSendingThreadAllocatesOutsideTheClientLock)
{
    auto first = openEditor();
    auto second = openEditor();
    auto other = openEditor("", true);
    ASSERT_EQ(takeChain(other->connector->onProcessBaseData()), "");
    ValuesListener listener;
    const int32_t id = first->client->addParamListener("p", &listener);
    struct Case {
        const char* name;
        int32_t to;
        bool bytes;
    };
    const int32_t all = kAllClients;
    for (const Case& c : {Case{"a blob to one", first->connector->getClientIndex(), false},
                          Case{"bytes to one", first->connector->getClientIndex(), true},
                          Case{"a blob to all", all, false}, Case{"bytes to all", all, true}}) {
        SCOPED_TRACE(c.name);
        listener.seen.clear();
        const Bytes bytes = valuesMessage(id, 4.0);
        CByteBuffer blob;
        toBlob(bytes, blob);
        clearWatchedLocks();
        watchLock(base->getClientLock().get());
        int64_t underLock = -1;
        int64_t heapCalls = -1;
        {
            HeapWatch watch;
            if (c.bytes)
                base->sendBytes(c.to, bytes.data(), int32_t(bytes.size()));
            else
                base->send(c.to, &blob);
            underLock = watch.callsUnderLock();
            heapCalls = watch.heapCalls() + watch.poolCalls();
        }
        clearWatchedLocks();
        EXPECT_EQ(underLock, 0);
        EXPECT_GT(heapCalls, 0) << "the queue of the editor's own thread allocates";
        // Sent outside a command: handed out from the thread's message loop.
        EXPECT_TRUE(listener.seen.empty());
        for (auto* editor : {first.get(), second.get()})
            ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
        EXPECT_EQ(listener.seen, std::vector<std::string>{"values 4.000000"});
        EXPECT_EQ(blob.getSize(), c.bytes ? int32_t(bytes.size()) : 0);
    }
    EXPECT_EQ(other->connector->getQueuedCount(), 2);
}

// A handler's command on a parameter whose lock an audio-like thread holds
// while that thread is inside the engine side's send: the drain running the
// handler has left the client lock, so the send goes through and the lock
// comes free. The engine waits for its stand-in lock with a watchdog, which
// fails the test instead of hanging it.
TEST_F(ConnectorTest, AHandlersCommandOnAParameterLockedAcrossAnotherThreadsSendDoesNotDeadlock)
{
    auto editor = openEditor();
    ValuesListener trigger;
    ValuesListener locked;
    const int32_t idTrigger = editor->client->addParamListener("trigger", &trigger);
    const int32_t idLocked = editor->client->addParamListener("locked", &locked);
    const auto watchdog = std::chrono::seconds(10);
    std::timed_mutex paramLock;
    std::promise<void> audioHolds;
    std::promise<void> handlerRuns;
    std::future<void> handlerRan = handlerRuns.get_future();
    bool engineGotLock = false;
    bool audioSent = false;
    engine->onSetParamValues = [&](int32_t id) {
        if (id != idLocked)
            return;
        engineGotLock = paramLock.try_lock_for(watchdog);
        if (engineGotLock)
            paramLock.unlock();
    };
    trigger.onValues = [&](const CAudioParamChange&) {
        handlerRuns.set_value();
        double v = 5.0;
        editor->client->setParamValues(idLocked, oneValue(v), 0);
    };
    std::thread audio([&] {
        std::lock_guard<std::timed_mutex> hold(paramLock);
        audioHolds.set_value();
        if (handlerRan.wait_for(watchdog) != std::future_status::ready)
            return;
        CByteBuffer blob;
        toBlob(valuesMessage(idLocked, 4.0), blob);
        base->send(editor->connector->getClientIndex(), &blob);
        audioSent = true;
    });
    audioHolds.get_future().wait();
    // The engine answers on this thread; the drain runs the trigger's handler.
    double v = 1.0;
    editor->client->setParamValues(idTrigger, oneValue(v), 0);
    audio.join();
    EXPECT_TRUE(audioSent);
    EXPECT_TRUE(engineGotLock);
    EXPECT_EQ(engine->lastValues, std::vector<double>{5.0});
}

// A producer thread sends increasing values and, now and then, another
// message; this thread drains only when a drain was signalled, and holds
// back until the slots are full unless the producer waits, so that values
// are dropped. No value comes out of order or twice, every other message
// arrives, each drain hands out the newest value sent before it began unless
// a resend followed the last value handed out, and nothing stays queued
// without a signal.
TEST_F(ConnectorTest, AProducerThreadAndSignalledDrainsLoseNothingTheResendDoesNotCover)
{
    // The wake-ups go to a window of this thread that is never pumped: each
    // one posted, or its timer due, is a signal, and a drain here lets the
    // next one go.
    static const ATOM wakeClass = [] {
        WNDCLASSW c{};
        c.lpfnWndProc = DefWindowProcW;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"TidewellTestUnpumpedWake";
        return RegisterClassW(&c);
    }();
    ASSERT_NE(wakeClass, 0);
    HWND wakeWindow = CreateWindowExW(0, L"TidewellTestUnpumpedWake", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(wakeWindow, nullptr);
    // Takes the wake-ups off the queue, as a pump would (or it fills up), and
    // drains what they announced; the wake-up's timer serves as it does.
    auto serveWakeUps = [&] {
        MSG wakeUp;
        while (PeekMessageW(&wakeUp, wakeWindow, kLinkWakeMessage, kLinkWakeMessage, PM_REMOVE)) {
        }
        if (PeekMessageW(&wakeUp, wakeWindow, WM_TIMER, WM_TIMER, PM_REMOVE))
            DispatchMessageW(&wakeUp);
        else
            CLinkWake::serveThread(true);
    };
    auto timerDue = [&] {
        MSG timer;
        return PeekMessageW(&timer, wakeWindow, WM_TIMER, WM_TIMER, PM_NOREMOVE) != 0;
    };
    auto editor = openEditor("", true, wakeWindow);
    CLinkWake* wake = CLinkWake::ofThisThread();
    ASSERT_NE(wake, nullptr);
    ValuesListener listener;
    const int32_t id = editor->client->addParamListener("p", &listener);
    ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
    serveWakeUps();
    ASSERT_FALSE(wake->isOutstanding());
    engine->calls.clear();
    constexpr int kValues = 60000;
    constexpr int kOtherEvery = 1000;
    int last = 0;
    size_t resendsAtLast = 0;
    int notAfter = 0;
    int behindWithoutResend = 0;
    int othersOutOfOrder = 0;
    std::atomic<int> othersSeen{0};
    listener.onValues = [&](const CAudioParamChange& change) {
        const int v = int(change.values[0]);
        if (v <= last)
            ++notAfter;
        last = v;
        resendsAtLast = engine->calls.size();
    };
    listener.onInfo = [&](CInputStream& in) {
        int32_t counter = 0;
        delete in.readInt32(counter);
        if (counter != othersSeen + 1)
            ++othersOutOfOrder;
        othersSeen = counter;
    };
    // The producer sends another message only once the one before arrived,
    // so the room for them never fills.
    std::atomic<bool> done{false};
    std::atomic<bool> abandon{false};
    std::atomic<bool> waiting{false};
    std::atomic<int> waits{0};
    std::atomic<int> valuesSent{0};
    int othersSent = 0;
    // Read before the producer starts: its first wake-up may come at once.
    uint32_t consumed = wake->getPostCount();
    std::thread producer([&] {
        for (int v = 1; v <= kValues && !abandon; ++v) {
            if (v % kOtherEvery == 0) {
                ++waits;
                waiting = true;
                while (othersSeen < othersSent && !abandon)
                    std::this_thread::yield();
                waiting = false;
                ++othersSent;
                post(editor->connector, infoMessage(id, othersSent, othersSent % 2 ? 300 : 12));
            }
            post(editor->connector, valuesMessage(id, double(v)));
            valuesSent = v;
        }
        done = true;
    });
    DWORD overAt = 0;
    for (;;) {
        const bool over = done;
        if (over && !overAt)
            overAt = GetTickCount();
        const uint32_t posted = wake->getPostCount();
        const bool due =
            over || waiting || editor->connector->getQueuedCount() >= CLinkMessageSlots::kSlotCount;
        if ((posted != consumed || timerDue()) && due) {
            consumed = posted;
            const int sentBefore = valuesSent;
            serveWakeUps();
            if (last < sentBefore && engine->calls.size() == resendsAtLast)
                ++behindWithoutResend;
            continue;
        }
        // Once the producer is done, the wake-up's timer may still be due (a
        // watchdog bounds the wait).
        if (over && (!wake->isOutstanding() || GetTickCount() - overAt > 5000))
            break;
        if (over) {
            std::this_thread::yield();
            continue;
        }
        // The producer waiting all along, something queued and no signal.
        const int before = waits;
        if (waiting && editor->connector->getQueuedCount() > 0 && wake->getPostCount() == consumed &&
            !wake->isOutstanding() && waiting && waits == before) {
            ADD_FAILURE() << "messages queued without a signal";
            abandon = true;
            break;
        }
        std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(editor->connector->getQueuedCount(), 0);
    EXPECT_EQ(notAfter, 0);
    EXPECT_EQ(behindWithoutResend, 0);
    EXPECT_EQ(othersOutOfOrder, 0);
    EXPECT_EQ(othersSeen, othersSent);
    EXPECT_EQ(othersSent, kValues / kOtherEvery);
    // The last values arrived, or were asked for whole after the last that did.
    EXPECT_TRUE(last == kValues || engine->calls.size() > resendsAtLast) << last;
    editor.reset();
    DestroyWindow(wakeWindow);
}

}  // namespace

#if defined(TIDEWELL_LOCK_ORDER)
namespace {

std::vector<std::string> lockReports;

void captureLockReport(const char* message)
{
    lockReports.push_back(message);
}

}  // namespace

TEST_F(ConnectorTest, TheDrainLockTakenOffTheConnectorsThreadIsReportedWithBothThreads)
{
    auto editor = openEditor("", true);
    CAudioInterfaceClientConnector* connector = editor->connector;
    const struct {
        const char* name;
        std::function<void()> take;
    } entries[] = {
        {"the client set", [&] { connector->setClient(connector->getClient()); }},
        {"a drain", [&] { takeChain(connector->onProcessBaseData()); }},
    };
    const std::string own = std::to_string(GetCurrentThreadId());
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        lockReports.clear();
        const LockOrderReporter previous = setLockOrderReporter(&captureLockReport);
        entry.take();
        EXPECT_TRUE(lockReports.empty()) << (lockReports.empty() ? "" : lockReports[0]);
        std::string other;
        std::thread([&] {
            other = std::to_string(GetCurrentThreadId());
            entry.take();
        }).join();
        setLockOrderReporter(previous);
        ASSERT_EQ(lockReports.size(), 1u);
        const std::string& m = lockReports[0];
        EXPECT_NE(m.find("lock order broken: editor connector drain (rank 3) taken at "), std::string::npos) << m;
        EXPECT_NE(m.find(" on thread " + other + ", not on its own thread " + own), std::string::npos) << m;
    }
}

TEST_F(ConnectorTest, TheDrainLocksThreadIsTheOneTheConnectorIsAttachedOnNow)
{
    auto editor = openEditor("", true);
    CAudioInterfaceClientConnector* connector = editor->connector;
    lockReports.clear();
    const LockOrderReporter previous = setLockOrderReporter(&captureLockReport);
    takeChain(connector->onProcessBaseData());
    // Closed on this thread, attached again on another, which drains it.
    connector->detach();
    HANDLE attached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE drainedHere = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::string other;
    std::thread second([&] {
        other = std::to_string(GetCurrentThreadId());
        EXPECT_EQ(takeChain(connector->init()), "");
        takeChain(connector->onProcessBaseData());
        SetEvent(attached);
        WaitForSingleObject(drainedHere, INFINITE);
        connector->detach();
    });
    WaitForSingleObject(attached, INFINITE);
    EXPECT_TRUE(lockReports.empty()) << "drained on the thread it is attached on: " << lockReports[0];
    lockReports.clear();
    // This thread is no longer the connector's.
    takeChain(connector->onProcessBaseData());
    SetEvent(drainedHere);
    second.join();
    setLockOrderReporter(previous);
    CloseHandle(attached);
    CloseHandle(drainedHere);
    ASSERT_EQ(lockReports.size(), 1u);
    EXPECT_NE(lockReports[0].find(" on thread " + std::to_string(GetCurrentThreadId()) + ", not on its own thread " +
                                  other),
              std::string::npos)
        << lockReports[0];
    // The connector is out of the tree: the client that uses it goes first.
    editor->client->release();
    connector->release();
}
#endif
