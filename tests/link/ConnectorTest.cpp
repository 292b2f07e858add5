// The editor-side queue and drain, and the in-process pair: registration
// indexes, broadcasts, commands run inside send, nested drains.

#include "Audio/Link/CAudioInterfaceListeners.h"
#include "Core/CStream.h"

#include "LinkFixture.h"

#include <thread>

using namespace zem;
using namespace zemtest;
using namespace linktest;

namespace {

// A parameter listener that records values and can send a command back.
class ValuesListener : public CAudioInterfaceParamListener {
public:
    CErrorList* updateParamInfo(CInputStream&) override
    {
        seen.push_back("info");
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

Bytes valuesMessage(int32_t id, double value)
{
    Bytes b;
    putInt(b, kMsgParamValues);
    putInt(b, id);
    CAudioParamChange change;
    change.count = 1;
    change.esize = 1;
    change.values = &value;
    const Bytes record = written([&](COutputStream& out) { return change.save(out); });
    b.insert(b.end(), record.begin(), record.end());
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
    std::thread audio([&] {
        for (double v : {1.0, 2.0, 3.0})
            post(editor->connector, valuesMessage(id, v));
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
// too large for a slot waits in the list, in its place in the order. With
// the slots full, values are dropped and the drain asks the engine side for
// every listener's values whole; any other message still waits.
TEST_F(ConnectorTest, MessagesFromAnotherThreadBeyondTheSlotsKeepOrderAndDroppedValuesAreAskedForWhole)
{
    auto editor = openEditor("", true);
    ValuesListener listener;
    const int32_t id = editor->client->addParamListener("p", &listener);
    ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");
    const size_t postedBefore = editor->bridge.postedCount();
    std::vector<double> many(20, 2.0);
    Bytes large;
    putInt(large, kMsgParamValues);
    putInt(large, id);
    CAudioParamChange change;
    change.count = int32_t(many.size());
    change.esize = 1;
    change.values = many.data();
    const Bytes record = written([&](COutputStream& out) { return change.save(out); });
    large.insert(large.end(), record.begin(), record.end());
    ASSERT_GT(int(large.size()), CLinkMessageSlots::kSlotBytes);
    const int fill = CLinkMessageSlots::kSlotCount - 2;
    std::thread audio([&] {
        post(editor->connector, valuesMessage(id, 1.0));
        post(editor->connector, large);
        post(editor->connector, valuesMessage(id, 3.0));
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
    std::vector<std::string> expected{"values 1.000000", "values 2.000000", "values 3.000000"};
    expected.insert(expected.end(), size_t(fill), "values 4.000000");
    expected.push_back("info");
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
    post(editor->connector, valuesMessage(id, 6.0));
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

}  // namespace
