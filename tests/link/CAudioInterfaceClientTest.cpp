// The editor-side client: ids per kind and client, the commands of every
// operation, registration bookkeeping, and the handlers of the messages.

#include "Audio/Link/CAudioInterfaceListeners.h"
#include "Core/CStream.h"

#include "LinkFixture.h"

using namespace zem;
using namespace zemtest;
using namespace linktest;

namespace {

// Drives a client through an open editor and checks both directions of traffic. Outward, each
// operation is compared with the text the engine logs in engine->calls. Inward, deliver() posts
// hand-built bytes to the editor's connector, and the tests then look at the client's fields and
// at the recording listeners. Setup steps leave entries in the same logs, so tests clear them
// before the part they compare.
class RegistryRecorder : public CAudioInterfaceRegistryListener {
public:
    void registryConnected() override { seen.push_back("connected"); }
    void updateRegistryState(bool factory, const CString& code, const CStringArray& names, int32_t current) override
    {
        // Flattens the whole state into one string, so one comparison covers its values and their
        // order: false, QRTN, {A, B} and 1 become "programs QRTN 1 A B".
        std::string line = std::string(factory ? "factory " : "programs ") + str(code) + " " + std::to_string(current);
        for (int i = 0; i < names.getCount(); ++i)
            line += " " + str(names.get(i));
        seen.push_back(line);
    }
    void updateABSide(bool showingB) override { seen.push_back(showingB ? "side B" : "side A"); }
    std::vector<std::string> seen;
};

// Counts calls only. The stream passed to updateParamInfo is left unread, and the null result
// reports no error.
class NullParamListener : public CAudioInterfaceParamListener {
public:
    CErrorList* updateParamInfo(CInputStream&) override
    {
        ++infos;
        return nullptr;
    }
    void updateParamValues(const CAudioParamChange&) override { ++values; }
    int infos = 0;
    int values = 0;
};

// Records the events the client fires.
class EventCounter : public CObject {
public:
    CErrorList* onEvent(CEventParams* params)
    {
        // One handler serves several events and tells them apart by the name carried in the
        // parameters, so the list keeps both which events fired and their order.
        events.push_back(str(params->getString("event-name")));
        return nullptr;
    }
    static void initClassInfo(CClassInfo* info)
    {
        CObject::initClassInfo(info);
        // The name bound here must match the last argument of listenObject in listenToClient, or
        // the events would not reach onEvent.
        info->addMethodHandler("on-event", methodHandler<EventCounter, &EventCounter::onEvent>);
    }
    std::vector<std::string> events;
};

class ClientTest : public LinkFixture {
protected:
    // Feeds one message to the client as the drain does.
    void deliver(Editor& editor, const Bytes& bytes)
    {
        CByteBuffer blob;
        toBlob(bytes, blob);
        // Posting comes first and onProcessBaseData then works on what was posted, so the effects
        // can be checked as soon as deliver returns.
        editor.connector->postBaseData(&blob);
        // An empty error chain is expected from every message, including the ones that tests cut
        // short on purpose.
        EXPECT_EQ(takeChain(editor.connector->onProcessBaseData()), "");
    }
    EventCounter* listenToClient(Editor& editor)
    {
        // Registration has to precede addInitialised, which looks the class up by this name. The
        // static_cast below relies on the factory given here.
        registerTestClass("test:event-counter", objectFactory<EventCounter>, EventCounter::initClassInfo);
        auto* counter = static_cast<EventCounter*>(addInitialised(editor.ui, "test:event-counter", "events"));
        // Only these six events are recorded; an event with another name would not show up in a
        // test's comparison. Call this before deliver, or the event is missed.
        for (const char* e : {"undo-history-changed", "update-io-channel-counts", "update-group-count",
                              "update-internal-channel-count", "update-sample-rate", "clear"})
            counter->listenObject(editor.client->getFullName(), e, "on-event");
        return counter;
    }
};

TEST_F(ClientTest, EachKindOfIdHasItsOwnCounterUnderTheClientsIndex)
{
    std::vector<std::unique_ptr<Editor>> editors;
    // All three editors stay open together, so their clients hold the indexes 0, 1 and 2 at the
    // same time.
    for (int i = 0; i < 3; ++i)
        editors.push_back(openEditor());
    NullParamListener p;
    RegistryRecorder r;
    for (int i = 0; i < 3; ++i) {
        CAudioInterfaceClient* c = editors[i]->client;
        // Each client owns a block of 65536 ids whose numbering starts at 1: client 0 begins at 1,
        // client 1 at 65537, client 2 at 131073.
        const int32_t first = i * 65536 + 1;
        int32_t regId = 0;
        EXPECT_EQ(c->addParamListener("x", &p), first);
        c->addRegistryListener("reg", &r, regId);
        EXPECT_EQ(regId, first);
        EXPECT_EQ(c->addVizRequest(-1, "m"), first);
        EXPECT_EQ(c->beginEdit("e", false, 0), first);
        // Four ids of four kinds have been handed out by now. A shared counter would give first +
        // 4 here; separate ones give first + 1. The same name and listener registered again still
        // get a new id.
        EXPECT_EQ(c->addParamListener("x", &p), first + 1);
        c->addRegistryListener("reg", &r, regId);
        EXPECT_EQ(regId, first + 1);
        EXPECT_EQ(c->addVizRequest(-1, "m"), first + 1);
        EXPECT_EQ(c->beginEdit("e", false, 0), first + 1);
    }
}

TEST_F(ClientTest, IdsWrapWithinTheClientsRangeAndSkipThoseStillRegistered)
{
    auto e0 = openEditor();
    // The second editor is the one tested, since its client index of 1 makes a lost client part
    // visible in the ids.
    auto e1 = openEditor();
    CAudioInterfaceClient* c = e1->client;
    NullParamListener p;
    const int32_t kept = c->addParamListener("kept", &p);  // 65537, stays registered
    // Moves the counter to its end instead of registering tens of thousands of listeners. The next
    // id is 65536 + 65535 = 131071, the last before client 2's block at 131072.
    c->paramListenerCounter = kMaxIdsPerKind - 1;
    EXPECT_EQ(c->addParamListener("x", &p), 65536 + 65535);
    // Wrapped: 65537 is taken, so the next free one.
    EXPECT_EQ(c->addParamListener("y", &p), 65538);
    EXPECT_EQ(kept, 65537);
    c->transactionCounter = kMaxIdsPerKind - 1;
    EXPECT_EQ(c->beginEdit("t", false, 0), 65536 + 65535);
    // After the wrap only the owner is checked, not the exact number. An id that ran on to 131072
    // would fall in client 2's block.
    EXPECT_EQ(clientOfId(c->beginEdit("t", false, 0)), 1);
    c->vizRequestCounter = kMaxIdsPerKind - 1;
    EXPECT_EQ(clientOfId(c->addVizRequest(-1, "m")), 1);
    EXPECT_EQ(clientOfId(c->addVizRequest(-1, "m")), 1);
}

TEST_F(ClientTest, OperationsSendTheirCommands)
{
    auto editor = openEditor();
    CAudioInterfaceClient* c = editor->client;
    RegistryRecorder r;
    int32_t reg = 0;
    // Drops whatever opening the editor logged, so the list below starts with addRegistryListener.
    engine->calls.clear();
    c->addRegistryListener("plugin.param-registry", &r, reg);
    // Registering alone already brings the listener up to date before the call returns: first the
    // state, then the A/B side, and "connected" last.
    EXPECT_EQ(r.seen, (std::vector<std::string>{"programs QRTN 1 A B", "side A", "connected"}));
    // The returned id is 1 and reappears in the endEdit, cancelEdit and resetParamToDefault
    // entries below. Booleans are logged as 0 or 1, hence "beginEdit 1 Gain 1 12".
    const int32_t t = c->beginEdit("Gain", true, 12);
    c->endEdit(t, "Gain change");
    c->cancelEdit(t);
    c->setUndoPosition(3);
    c->resetParamToDefault(4, -1, -1, t, true);
    c->setCurrentProgram(reg, 2);
    c->renameProgram(reg, 1, "Lead");
    c->activateRomPreset(reg, 5);
    // The 44 does not appear in the logged call, while true, -1 and 2 arrive as "1 -1 2".
    c->requestPreset(reg, 44, true, -1, 2);
    c->requestBank(reg, 45, false);
    c->resetMaster(reg);
    c->switchAB(reg);
    c->copyAB(reg);
    c->addVizRequest(3, "rms");
    c->requestExportSlotNames();
    // Comparing the complete list also proves that no operation sent a second command and that the
    // order was kept.
    EXPECT_EQ(engine->calls,
              (std::vector<std::string>{"addRegistryListener plugin.param-registry 1", "beginEdit 1 Gain 1 12",
                                        "endEdit 1 Gain change", "cancelEdit 1", "setUndoPosition 3",
                                        "resetParamToDefault 4 -1 -1 1 1", "setCurrentProgram 2 by connector",
                                        "renameProgram 1 Lead by connector", "activateRomPreset 5",
                                        "acquirePreset 1 -1 2 0", "acquireBank 0 0", "resetMaster", "switchAB",
                                        "copyAB", "addVizRequest 3 rms 1", "sendExportSlotNames 0"}));
}

TEST_F(ClientTest, RemovingSendsOnlyForRegisteredIdsAndDeinitWithdrawsEverything)
{
    auto editor = openEditor();
    CAudioInterfaceClient* c = editor->client;
    NullParamListener p;
    RegistryRecorder r;
    int32_t reg = 0;
    const int32_t a = c->addParamListener("a", &p);
    const int32_t b = c->addParamListener("b", &p);
    c->addRegistryListener("reg", &r, reg);
    const int32_t v = c->addVizRequest(-1, "m");
    const int32_t gone = c->addVizRequest(-1, "n");
    engine->calls.clear();
    // 99 was never handed out, so no command may follow.
    c->removeParamListener(99);
    c->removeVizRequest(gone);
    // The first removal already took the id off the books, so the repeat sends nothing and the log
    // holds a single removeVizRequest.
    c->removeVizRequest(gone);
    EXPECT_EQ(engine->calls, std::vector<std::string>{"removeVizRequest 2"});
    engine->calls.clear();
    // Destroying the editor withdraws what is still registered: parameter listeners, then the
    // registry listener, then the viz request. The id in gone was removed before and must not be
    // sent again.
    editor.reset();
    EXPECT_EQ(engine->calls,
              (std::vector<std::string>{"removeParamListener " + std::to_string(a),
                                        "removeParamListener " + std::to_string(b),
                                        "removeRegistryListener " + std::to_string(reg),
                                        "removeVizRequest " + std::to_string(v)}));
}

TEST_F(ClientTest, UndoHistoryMessages)
{
    auto editor = openEditor();
    EventCounter* events = listenToClient(*editor);
    CAudioInterfaceClient* c = editor->client;
    struct Case {
        int32_t position;
        int32_t count;
        // Kept apart from count so that a message can promise more labels than it carries.
        int32_t labelsSent;
        std::vector<std::string> labels;
        // A cut message does not keep the position it sent: the second case sends 2 and must end
        // at 0, not at the 3 left by the case before. The third, with no labels at all, keeps its
        // 5.
        int32_t expectedPosition;
    } cases[] = {
        {3, 4, 4, {"Undo history start", "l1", "l2", "l3"}, 3},
        {2, 5, 2, {"Undo history start", "l1", "", ""}, 0},
        {5, 0, 0, {}, 5},
    };
    // All cases run on the same client, so each must replace the labels of the one before. The
    // last empties the list.
    for (const Case& k : cases) {
        events->events.clear();
        Bytes b;
        putInt(b, kMsgUndoHistory);
        putInt(b, k.position);
        putInt(b, k.count);
        for (int i = 0; i < k.labelsSent; ++i)
            putString(b, i == 0 ? "Undo history start" : "l" + std::to_string(i));
        deliver(*editor, b);
        std::vector<std::string> labels;
        for (int i = 0; i < c->undoLabels.getCount(); ++i)
            labels.push_back(str(c->undoLabels.get(i)));
        EXPECT_EQ(labels, k.labels);
        EXPECT_EQ(c->undoPosition, k.expectedPosition);
        // The event is expected exactly once per message, even when the labels were cut short.
        EXPECT_EQ(events->events, std::vector<std::string>{"undo-history-changed"});
    }
}

TEST_F(ClientTest, CountsRateAndClearAreCachedAndAnnounced)
{
    auto editor = openEditor();
    EventCounter* events = listenToClient(*editor);
    CAudioInterfaceClient* c = editor->client;
    // Four little-endian 32-bit integers: message id 37, then 4 inputs, 2 outputs and 2 side-chain
    // channels, as the checks below show.
    deliver(*editor, Bytes(linktest::Bytes{37, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(c->inputChannelCount, 4);
    EXPECT_EQ(c->outputChannelCount, 2);
    EXPECT_EQ(c->sideChainChannelCount, 2);
    Bytes rate;
    putInt(rate, kMsgSampleRate);
    putDouble(rate, 96000.0);
    deliver(*editor, rate);
    // Message 35 carries the internal channel count and 36 the group count. Message 34 has no
    // payload and only raises "clear".
    deliver(*editor, Bytes{35, 0, 0, 0, 16, 0, 0, 0});
    deliver(*editor, Bytes{36, 0, 0, 0, 3, 0, 0, 0});
    deliver(*editor, Bytes{34, 0, 0, 0});
    EXPECT_EQ(c->sampleRate, 96000.0);
    EXPECT_EQ(c->internalChannelCount, 16);
    EXPECT_EQ(c->groupCount, 3);
    // One event per message, in the order of delivery.
    EXPECT_EQ(events->events,
              (std::vector<std::string>{"update-io-channel-counts", "update-sample-rate", "update-internal-channel-count",
                                        "update-group-count", "clear"}));
    // Checked again after "clear": that message leaves the cached channel count alone.
    EXPECT_EQ(c->inputChannelCount, 4);
}

TEST_F(ClientTest, RegistryAndParameterMessagesFindTheirListenersOnly)
{
    auto editor = openEditor();
    RegistryRecorder r;
    int32_t reg = 0;
    editor->client->addRegistryListener("reg", &r, reg);
    // Registering has already called the listener, so those entries must go before messages are
    // compared.
    r.seen.clear();
    Bytes state;
    // Field order of the message: id, listener id, factory flag, code, current index, number of
    // names, the names, and the A/B side as the last integer.
    putInt(state, kMsgRegistryState);
    putInt(state, reg);
    putInt(state, 1);
    putString(state, "QRTN");
    putInt(state, -1);
    putInt(state, 1);
    putString(state, "Init");
    putInt(state, 1);  // A/B shows side B
    deliver(*editor, state);
    // Cut inside the names, or before the side: nothing is called.
    deliver(*editor, Bytes(state.begin(), state.end() - 6));
    deliver(*editor, Bytes(state.begin(), state.end() - 4));
    // Another id: nothing is read or called.
    state[4] = 99;
    // Byte 4 is the low byte of the listener id, right behind the 4-byte message id, so the patch
    // turns id 1 into 99.
    deliver(*editor, state);
    // Four deliveries leave just the two entries of the complete one. Cutting 4 bytes removes the
    // side, cutting 6 also reaches into "Init", and in both cases even the readable state must not
    // be passed on.
    EXPECT_EQ(r.seen, (std::vector<std::string>{"factory QRTN -1 Init", "side B"}));
    NullParamListener p;
    const int32_t id = editor->client->addParamListener("x", &p);
    Bytes values;
    putInt(values, kMsgParamValues);
    // No listener has this id, so the message must pass without a call and without an error.
    putInt(values, id + 1);
    deliver(*editor, values);
    putInt(values, 5);  // a record that ends early
    // Overwriting one byte is enough because the first client's ids are small here. The message
    // now finds its listener but holds an incomplete record.
    values[4] = uint8_t(id);
    deliver(*editor, values);
    EXPECT_EQ(p.values, 0);
}

TEST_F(ClientTest, GroupNamesFollowTheirParameter)
{
    auto editor = openEditor();
    // Group indexes count from 0 while the names returned here count from 1, so index 3 reads "4".
    EXPECT_EQ(str(editor->client->getGroupName(3)), "4");
    EXPECT_EQ(str(editor->client->getGroupName(0)), "1");
}

}  // namespace
