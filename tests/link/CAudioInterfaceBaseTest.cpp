// The engine side, driven by editor-side clients through the in-process
// connectors, over an instance made from the product's template: parameter
// listeners and values, edit transactions with host gestures and undo steps,
// registries (and their lock order), programs and A/B, undo and redo,
// visualisation requests, counts and rate, teardown. The host wrapper is a
// double.

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceListeners.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Link/CLinkWake.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndoRecord.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/CLockOrder.h"
#include "Core/CNotifyServer.h"

#include "EngineDoubles.h"
#include "HeapCounter.h"
#include "LinkFixture.h"
#include "LinkProductTree.h"
#include "Watchdog.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <random>
#include <thread>

using namespace zem;
using namespace zemtest;
using namespace linktest;

namespace {

class ParamRecorder : public CAudioInterfaceParamListener {
public:
    CErrorList* updateParamInfo(CInputStream& in) override
    {
        CAudioParamInfo info;
        CErrorList* err = info.load(in);
        seen.push_back(err ? "info unreadable" : info.isValid ? "info" : "info invalid");
        delete err;
        return nullptr;
    }
    void updateParamValues(const CAudioParamChange& change) override
    {
        std::string line = "values g" + std::to_string(change.group) + " e" + std::to_string(change.element) + " n" +
                           std::to_string(change.count);
        for (int32_t i = 0; i < change.count * change.esize; ++i)
            line += " " + std::to_string(int(change.values[i]));
        seen.push_back(line);
        if (onValues)
            onValues();
    }
    std::vector<std::string> seen;
    std::function<void()> onValues;
};

class RegistryRecorder : public CAudioInterfaceRegistryListener {
public:
    void registryConnected() override {}
    void updateRegistryState(bool factory, const CString& code, const CStringArray& names, int32_t current) override
    {
        std::string line = std::string(factory ? "factory " : "programs ") + str(code) + " " + std::to_string(current) +
                           " n" + std::to_string(names.getCount());
        seen.push_back(line);
    }
    void updateABSide(bool b) override { showingB = b; }
    std::vector<std::string> seen;
    bool showingB = false;
};

class UndoCounter : public CObject {
public:
    CErrorList* onUndo()
    {
        ++changes;
        return nullptr;
    }
    static void initClassInfo(CClassInfo* info)
    {
        CObject::initClassInfo(info);
        info->addMethodHandlerNoParams("on-undo", methodHandlerNoParams<UndoCounter, &UndoCounter::onUndo>);
    }
    int changes = 0;
};

const char* kAdelay = "plugin.modMain.modTidewell.adelay";

class EngineSide : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerLinkClasses();
        registerTestClass("test:undo-counter", objectFactory<UndoCounter>, UndoCounter::initClassInfo);
        instance = newInstance();
        base = dynamic_cast<CAudioInterfaceBase*>(instance->findObject("plugin.interface-base"));
        ASSERT_NE(base, nullptr);
        master = dynamic_cast<CAudioParamRegistry*>(instance->findObject("plugin.param-registry"));
        ASSERT_NE(master, nullptr);
        base->setHost(&host);
        params = base->getCollector();
        auto* def = dynamic_cast<CAudioParamDef*>(productSharedRoot()->findObject("audio.modMain.modTidewell.adelay"));
        ASSERT_NE(def, nullptr);
        adelay = params->getParam(kAdelay);
        adelay->setInfo(def->info, nullptr, CAudioParamChangeOptions());
        beforeBind();
        params->bindRegistries();
    }
    // What a fixture adds to the instance before the registries take their members.
    virtual void beforeBind() {}
    void TearDown() override
    {
        editors.clear();
        instance->release();
    }
    Editor& open()
    {
        editors.push_back(openEditorOn(&instance, "", false));
        return *editors.back();
    }
    int countUndoEvents(Editor& e) { return counters.count(&e) ? counters[&e]->changes : 0; }
    void watchUndo(Editor& e)
    {
        auto* c = static_cast<UndoCounter*>(addInitialised(e.ui, "test:undo-counter", "undo-counter"));
        c->listenObject(e.client->getFullName(), "undo-history-changed", "on-undo");
        counters[&e] = c;
    }
    CAudioParamChange digits(int32_t element, const std::vector<double>& values)
    {
        static std::vector<double> keep;
        keep = values;
        CAudioParamChange change;
        change.group = 0;
        change.element = element;
        change.count = int32_t(values.size());
        change.setLayout(adelay->info.layout);
        change.values = keep.data();
        return change;
    }
    int32_t steps() { return base->getHistory() ? base->getHistory()->getCount() : 0; }
    std::string stepLabel(int32_t i) { return str(base->getHistory()->getRecord(i)->getLabel()); }
    double value(int32_t element) { return adelay->controlStorage.getElementValue(0, element); }

    CObject* instance = nullptr;
    CAudioInterfaceBase* base = nullptr;
    CAudioParamRegistry* master = nullptr;
    CAudioParamCollector* params = nullptr;
    CAudioParam* adelay = nullptr;
    TestHost host;
    std::vector<std::unique_ptr<Editor>> editors;
    std::map<Editor*, UndoCounter*> counters;
};

TEST_F(EngineSide, ListenersGetTheInfoAndEveryGroupOnce)
{
    Editor& e = open();
    ParamRecorder r;
    const int32_t id = e.client->addParamListener(kAdelay, &r);
    EXPECT_EQ(r.seen, (std::vector<std::string>{"info", "values g0 e0 n4 0 0 0 0"}));
    // The same id again: nothing.
    CEngineLinkWriter again(kCmdAddParamListener);
    again.putString(kAdelay).putInt(id);
    CByteBuffer blob;
    again.finish(blob);
    EXPECT_TRUE(e.connector->send(&blob));
    EXPECT_EQ(r.seen.size(), 2u);
    // A name no parameter has yet: an invalid info and no values.
    ParamRecorder fresh;
    e.client->addParamListener("plugin.nothing.yet", &fresh);
    EXPECT_EQ(fresh.seen, std::vector<std::string>{"info invalid"});
}

TEST_F(EngineSide, ATransactionIsOneStepWithOneGesturePerElement)
{
    Editor& a = open();
    Editor& b = open();
    watchUndo(a);
    watchUndo(b);
    ParamRecorder ra, rb;
    const int32_t idA = a.client->addParamListener(kAdelay, &ra);
    b.client->addParamListener(kAdelay, &rb);
    const int32_t t = a.client->beginEdit("Audio delay", false, 0);
    for (int round = 0; round < 2; ++round) {
        a.client->setParamValues(idA, digits(0, {double(1 + round)}), t);
        a.client->setParamValues(idA, digits(1, {double(3 + round)}), t);
    }
    EXPECT_EQ(host.gestures, (std::vector<std::string>{"begin 0/0", "begin 0/1"}));
    EXPECT_EQ(value(0), 2.0);
    EXPECT_EQ(value(1), 4.0);
    EXPECT_EQ(rb.seen.back(), "values g0 e1 n1 4");
    EXPECT_EQ(countUndoEvents(a), 0);
    a.client->endEdit(t, "");
    EXPECT_EQ(host.gestures, (std::vector<std::string>{"begin 0/0", "begin 0/1", "end 0/0", "end 0/1"}));
    ASSERT_EQ(steps(), 1);
    EXPECT_EQ(stepLabel(0), "Audio delay");
    EXPECT_EQ(countUndoEvents(a), 1);
    EXPECT_EQ(countUndoEvents(b), 1);
    ASSERT_EQ(b.client->undoLabels.getCount(), 2);
    EXPECT_EQ(str(b.client->undoLabels.get(1)), "Audio delay");
    EXPECT_EQ(b.client->undoPosition, 1);
    EXPECT_EQ(base->getTransactionCount(), 0);
    // Undo and redo restore the values; both editors hear of both.
    b.client->setUndoPosition(0);
    EXPECT_EQ(value(0), 0.0);
    EXPECT_EQ(value(1), 0.0);
    EXPECT_EQ(a.client->undoPosition, 0);
    EXPECT_EQ(ra.seen.back().substr(0, 9), "values g0");
    a.client->setUndoPosition(1);
    EXPECT_EQ(value(0), 2.0);
    EXPECT_EQ(value(1), 4.0);
    EXPECT_EQ(b.client->undoPosition, 1);
    EXPECT_EQ(countUndoEvents(b), 3);
}

TEST_F(EngineSide, CancelledEmptyMergedAndUnknownTransactions)
{
    Editor& a = open();
    watchUndo(a);
    ParamRecorder r;
    const int32_t id = a.client->addParamListener(kAdelay, &r);
    // Cancelled: values stay, gestures end, no step.
    int32_t t = a.client->beginEdit("x", false, 0);
    a.client->setParamValues(id, digits(2, {7}), t);
    a.client->cancelEdit(t);
    EXPECT_EQ(value(2), 7.0);
    EXPECT_EQ(host.gestures, (std::vector<std::string>{"begin 0/2", "end 0/2"}));
    EXPECT_EQ(steps(), 0);
    // Nothing changed: no step, no message.
    t = a.client->beginEdit("y", false, 0);
    a.client->endEdit(t, "z");
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(countUndoEvents(a), 0);
    // Two merging transactions with equal ids: one step, one message.
    for (int i = 0; i < 2; ++i) {
        t = a.client->beginEdit("drag", true, 42);
        a.client->setParamValues(id, digits(0, {double(5 + i)}), t);
        a.client->endEdit(t, "");
    }
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(countUndoEvents(a), 1);
    // A transaction never opened: applied, no gesture, no step.
    host.gestures.clear();
    a.client->setParamValues(id, digits(3, {9}), 777);
    EXPECT_EQ(value(3), 9.0);
    EXPECT_TRUE(host.gestures.empty());
    EXPECT_EQ(steps(), 1);
    // Back to the current position: nothing; to 0: message 30.
    a.client->setUndoPosition(1);
    EXPECT_EQ(countUndoEvents(a), 1);
    a.client->setUndoPosition(0);
    EXPECT_EQ(countUndoEvents(a), 2);
    EXPECT_EQ(a.client->undoPosition, 0);
}

TEST_F(EngineSide, ChangesOfAnotherLayoutAreRefused)
{
    Editor& a = open();
    ParamRecorder r;
    const int32_t id = a.client->addParamListener(kAdelay, &r);
    const size_t before = r.seen.size();
    CAudioParamChange wrong = digits(0, {8, 8});
    wrong.esize = 2;
    a.client->setParamValues(id, wrong, 0);
    CAudioParamChange stale = digits(0, {8});
    stale.revision += 1;
    a.client->setParamValues(id, stale, 0);
    EXPECT_EQ(adelay->controlStorage.getElementValue(0, 0), 0.0);
    EXPECT_EQ(r.seen.size(), before);
}

TEST_F(EngineSide, HostChangesReachEveryListener)
{
    Editor& a = open();
    Editor& b = open();
    ParamRecorder ra, rb;
    a.client->addParamListener(kAdelay, &ra);
    b.client->addParamListener(kAdelay, &rb);
    CAudioParamChange change = digits(1, {6});
    change.source = this;
    // A host's change on the editors' thread reaches them from its message
    // loop, once the engine's locks are left.
    adelay->applyChange(change, nullptr, CAudioParamChangeOptions());
    EXPECT_EQ(ra.seen.back(), "values g0 e0 n4 0 0 0 0") << "handed out inside the engine";
    CLinkWake::serveThread(false);
    EXPECT_EQ(ra.seen.back(), "values g0 e1 n1 6");
    EXPECT_EQ(rb.seen.back(), "values g0 e1 n1 6");
    b.client->removeParamListener(b.client->paramListeners.begin().key());
    adelay->applyChange(digits(1, {2}), nullptr, CAudioParamChangeOptions());
    CLinkWake::serveThread(false);
    EXPECT_EQ(ra.seen.back(), "values g0 e1 n1 2");
    EXPECT_EQ(rb.seen.back(), "values g0 e1 n1 6");
}

// A handler inside an editor's drain closes the thread's other editors, as
// a host may when the editor asks it for something: their trees go, each
// root's notify server leaving the server list, with the drain's lock held.
// The serve goes on past the connectors that left.
TEST_F(EngineSide, ADrainHandlerClosesTheThreadsOtherEditors)
{
    for (int i = 0; i < 3; ++i)
        open();
    std::vector<ParamRecorder> recorders(editors.size());
    std::vector<uint32_t> servers;
    for (size_t i = 0; i < editors.size(); ++i) {
        editors[i]->client->addParamListener(kAdelay, &recorders[i]);
        servers.push_back(editors[i]->root->getNotifyServerId());
    }
    bool closed = false;
    recorders[0].onValues = [&] {
        if (closed)
            return;
        closed = true;
        EXPECT_GT(lockOrderHeldCount(), 0) << "not inside the drain";
        for (size_t i = 1; i < editors.size(); ++i)
            editors[i].reset();
    };
    adelay->applyChange(digits(1, {6}), nullptr, CAudioParamChangeOptions());
    CLinkWake::serveThread(false);
    EXPECT_TRUE(closed);
    EXPECT_EQ(recorders[0].seen.back(), "values g0 e1 n1 6");
    for (size_t i = 0; i < servers.size(); ++i)
        EXPECT_EQ(CNotifyServer::isRegistered(servers[i]), i == 0) << i;
    // The editor left goes on working.
    adelay->applyChange(digits(1, {2}), nullptr, CAudioParamChangeOptions());
    CLinkWake::serveThread(false);
    EXPECT_EQ(recorders[0].seen.back(), "values g0 e1 n1 2");
}

// What a client that lost messages asks for: each of its listeners gets
// its state of each kind lost, whole (values: the parameter's groups; info:
// the info, then the groups; registry state: the program list, then the
// factory list); other clients get nothing, and listeners without a valid
// info no values.
TEST_F(EngineSide, LostStatesGoWholeToTheAskingClientOnly)
{
    Editor& a = open();
    Editor& b = open();
    ParamRecorder ra, rb, unknown;
    RegistryRecorder ma, mb;
    int32_t idA = 0, idB = 0;
    a.client->addParamListener(kAdelay, &ra);
    a.client->addParamListener("plugin.nothing.yet", &unknown);
    b.client->addParamListener(kAdelay, &rb);
    a.client->addRegistryListener("plugin.param-registry", &ma, idA);
    b.client->addRegistryListener("plugin.param-registry", &mb, idB);
    adelay->applyChange(digits(1, {6}), nullptr, CAudioParamChangeOptions());
    CLinkWake::serveThread(false);
    const std::vector<std::string> whole{"values g0 e0 n4 0 6 0 0"};
    const std::vector<std::string> withInfo{"info", "values g0 e0 n4 0 6 0 0"};
    const std::vector<std::string> states{"programs p6wd 0 n" + std::to_string(master->getProgramCount()),
                                          "factory p6wd -1 n" + std::to_string(master->getFactoryRom()->getCount())};
    const uint32_t values = messageKindBit(kMsgParamValues);
    const uint32_t info = messageKindBit(kMsgParamInfo);
    const uint32_t registry = messageKindBit(kMsgRegistryState);
    struct Case {
        Editor* asking;
        uint32_t kinds;
        std::vector<std::string> a, b, unknown, ma, mb;
    };
    for (const Case& c : {Case{&b, values, {}, whole, {}, {}, {}}, Case{&a, values, whole, {}, {}, {}, {}},
                          Case{&a, info, withInfo, {}, {"info invalid"}, {}, {}},
                          Case{&a, info | values, withInfo, {}, {"info invalid"}, {}, {}},
                          Case{&b, registry, {}, {}, {}, {}, states},
                          Case{&a, values | registry, whole, {}, {}, states, {}}}) {
        SCOPED_TRACE(c.kinds);
        for (auto* seen : {&ra.seen, &rb.seen, &unknown.seen, &ma.seen, &mb.seen})
            seen->clear();
        base->getConnector()->resendStates(c.asking->client->getClientIndex(), c.kinds);
        // The answers wait for the asking editor's drain.
        EXPECT_TRUE(ra.seen.empty() && rb.seen.empty() && ma.seen.empty() && mb.seen.empty());
        ASSERT_EQ(takeChain(c.asking->connector->onProcessBaseData()), "");
        EXPECT_EQ(ra.seen, c.a);
        EXPECT_EQ(rb.seen, c.b);
        EXPECT_EQ(unknown.seen, c.unknown);
        EXPECT_EQ(ma.seen, c.ma);
        EXPECT_EQ(mb.seen, c.mb);
    }
}

// The values asked for after a drop reach the handlers once the engine
// side's locks are left: while the resend holds the undo lock and the
// parameter's, its answers only queue, and the drain hands them out after.
TEST_F(EngineSide, TheResendsAnswersReachTheHandlersWithTheEngineLocksLeft)
{
    Editor& a = open();
    ParamRecorder r;
    const int32_t id = a.client->addParamListener(kAdelay, &r);
    adelay->applyChange(digits(1, {6}), nullptr, CAudioParamChangeOptions());
    // Values from another thread beyond the slots: the last one is dropped.
    Bytes values;
    putInt(values, kMsgParamValues);
    putInt(values, id);
    const CAudioParamChange change = digits(1, {7});
    const Bytes record = written([&](COutputStream& out) { return change.save(out); });
    values.insert(values.end(), record.begin(), record.end());
    a.ui->setOwnerThread(GetCurrentThreadId() + 1);
    for (int i = 0; i <= CLinkMessageSlots::kSlotCount; ++i) {
        CByteBuffer blob;
        toBlob(values, blob);
        a.connector->postBaseData(&blob);
    }
    a.ui->setOwnerThread(GetCurrentThreadId());
    int lockedHandlers = 0;
    r.onValues = [&] {
        if (r.seen.back() != "values g0 e0 n4 0 6 0 0")
            return;
        // Another thread takes both locks at once, or finds one held.
        bool free = false;
        std::thread other([&] {
            CCriticalSection& undo = base->getUndoLock();
            CCriticalSection& param = adelay->getLock();
            const bool undoFree = tryEnterSection(undo);
            const bool paramFree = tryEnterSection(param);
            if (undoFree)
                leaveSection(undo);
            if (paramFree)
                leaveSection(param);
            free = undoFree && paramFree;
        });
        other.join();
        lockedHandlers += free ? 0 : 1;
    };
    r.seen.clear();
    ASSERT_EQ(takeChain(a.connector->onProcessBaseData()), "");
    // The newest of the values that found a slot, then the resend's answer.
    const std::vector<std::string> expected{"values g0 e1 n1 7", "values g0 e0 n4 0 6 0 0"};
    EXPECT_EQ(r.seen, expected);
    EXPECT_EQ(lockedHandlers, 0);
    EXPECT_EQ(a.connector->getQueuedCount(), 0);
}

// An edit in the editor holds its parameter's lock while the engine sends
// the answer; a host changing program on its audio thread holds the
// registry's lock and then waits for that parameter's. The drain that hands
// out the answer also asks for the program lists whole (a program state was
// dropped for want of room), under the registry's lock: it must run only
// once the edit has left the parameter's lock. The handler of the answer
// lets the host thread take the registry's lock first, so the old order
// deadlocks every time; the watchdog ends the run then.
TEST_F(EngineSide, AnEditMeetsAProgramChangeOnTheHostsThreadWithoutDeadlock)
{
    Editor& a = open();
    ParamRecorder r;
    const int32_t pid = a.client->addParamListener(kAdelay, &r);
    RegistryRecorder m;
    int32_t idMaster = 0;
    a.client->addRegistryListener("plugin.param-registry", &m, idMaster);
    ASSERT_GE(master->getProgramCount(), 2);
    // Fillers the drain skips (an unknown code) take the slots and the room,
    // so the program state from "another thread" is dropped.
    Bytes small;
    putInt(small, 42);
    Bytes large = small;
    large.resize(1024 - 8, 0);
    Bytes state;
    putInt(state, kMsgRegistryState);
    putInt(state, idMaster);
    const int roomHolds = CLinkMessageSlots::kRoomBytes / 1024;
    a.ui->setOwnerThread(GetCurrentThreadId() + 1);
    auto post = [&](const Bytes& bytes) {
        CByteBuffer blob;
        toBlob(bytes, blob);
        a.connector->postBaseData(&blob);
    };
    for (int i = 0; i < CLinkMessageSlots::kSlotCount; ++i)
        post(small);
    for (int i = 0; i < roomHolds; ++i)
        post(large);
    post(state);
    a.ui->setOwnerThread(GetCurrentThreadId());
    ASSERT_EQ(a.connector->getQueuedCount(), CLinkMessageSlots::kSlotCount + roomHolds) << "not dropped";
    m.seen.clear();
    r.seen.clear();

    std::thread host;
    std::promise<void> registryHeld;
    bool armed = true;
    r.onValues = [&] {
        if (!armed)
            return;
        armed = false;
        host = std::thread([&] {
            CLock hold(master->getRegistryLock());
            registryHeld.set_value();
            master->setCurrentProgram(1, nullptr);
        });
        registryHeld.get_future().wait();
    };
    {
        Watchdog watchdog("an edit against a program change on the host's thread", std::chrono::seconds(30));
        const int32_t t = a.client->beginEdit("Audio delay", false, 0);
        a.client->setParamValues(pid, digits(1, {7}), t);
        a.client->endEdit(t, "");
        if (host.joinable())
            host.join();
    }
    EXPECT_FALSE(armed) << "the edit's answer never reached the editor";
    EXPECT_EQ(r.seen.front(), "values g0 e1 n1 7");
    EXPECT_EQ(master->getCurrentProgram(), 1);
    // The dropped program state was made up whole.
    const std::string programs = "programs p6wd 1 n" + std::to_string(master->getProgramCount());
    EXPECT_NE(std::find(m.seen.begin(), m.seen.end(), programs), m.seen.end());
}

// A registry other than the master that names the master's preset-name
// parameter: an edit of one of its members turns that name into "User",
// which renames the master's current program. The rename takes a registry's
// lock, so it must wait until the command has left the base lock and the
// member's, link and name locks (the test build reports the order broken).
class LinkedPresetName : public EngineSide {
protected:
    void beforeBind() override
    {
        name = params->getParam("plugin.modMain.preset-name");
        auto* def = dynamic_cast<CAudioParamDef*>(productSharedRoot()->findObject("audio.modMain.preset-name"));
        ASSERT_NE(def, nullptr);
        name->setInfo(def->info, nullptr, CAudioParamChangeOptions());
        addWithAttributes(instance->findObject("plugin"), "audio:param-registry", "param-registry-delay",
                          {{"hierarchy", "plugin.modMain.modTidewell"},
                           {"def-name-prefix", ""},
                           {"id", "TDLY"},
                           {"is-master", "false"},
                           {"is-enumerated", "false"},
                           {"is-element-enum", "false"},
                           {"preset-naming", "Delay preset"},
                           {"file", ""},
                           {"store-name", ""},
                           {"preset-name-param", "plugin.modMain.preset-name"},
                           {"group-names-param", ""},
                           {"param-undo", "^interface-base"},
                           {"param-collector", "^param-collector"}});
    }
    std::string program()
    {
        CString text;
        master->getCurrentProgramName(text);
        return str(text);
    }
    CAudioParam* name = nullptr;
};

TEST_F(LinkedPresetName, AMembersEditRenamesTheProgramAfterTheLocksAndUndoGivesTheNameBack)
{
    Editor& a = open();
    ParamRecorder r;
    const int32_t pid = a.client->addParamListener(kAdelay, &r);
    ASSERT_EQ(adelay->linkedNameParams.getCount(), 1);
    ASSERT_EQ(adelay->linkedNameParams[0], name);
    const std::string programBefore = program();
    const std::string nameBefore = str(name->getStringValue(0, 0));
    ASSERT_NE(nameBefore, "User");
    ASSERT_EQ(programBefore, "p6wd:" + nameBefore);

    const int32_t t = a.client->beginEdit("Audio delay", false, 0);
    a.client->setParamValues(pid, digits(1, {7}), t);
    a.client->endEdit(t, "");
    EXPECT_EQ(value(1), 7.0);
    EXPECT_EQ(str(name->getStringValue(0, 0)), "User");
    EXPECT_EQ(program(), "p6wd:User");
    // The name went into the edit's own step.
    ASSERT_EQ(steps(), 1);
    EXPECT_EQ(stepLabel(0), "Audio delay");

    a.client->setUndoPosition(0);
    EXPECT_EQ(value(1), 0.0);
    EXPECT_EQ(str(name->getStringValue(0, 0)), nameBefore);
    EXPECT_EQ(program(), programBefore);
}

TEST_F(EngineSide, RegistryListenersProgramsAndAB)
{
    Editor& a = open();
    Editor& b = open();
    watchUndo(a);
    RegistryRecorder m, io, none, mb;
    int32_t idMaster = 0, idIo = 0, idNone = 0, idB = 0;
    a.client->addRegistryListener("plugin.param-registry", &m, idMaster);
    a.client->addRegistryListener("plugin.param-registry-io", &io, idIo);
    a.client->addRegistryListener("plugin.missing", &none, idNone);
    b.client->addRegistryListener("plugin.param-registry", &mb, idB);
    const int32_t programs = master->getProgramCount();
    ASSERT_GE(programs, 2);
    EXPECT_EQ(m.seen, (std::vector<std::string>{"programs p6wd 0 n" + std::to_string(programs),
                                                "factory p6wd -1 n" + std::to_string(master->getFactoryRom()->getCount())}));
    EXPECT_EQ(io.seen, std::vector<std::string>{"programs QRTN -1 n0"});
    EXPECT_TRUE(none.seen.empty());
    // A program switch from one editor reaches both.
    a.client->setCurrentProgram(idMaster, 1);
    EXPECT_EQ(master->getCurrentProgram(), 1);
    EXPECT_EQ(m.seen.back(), "programs p6wd 1 n" + std::to_string(programs));
    EXPECT_EQ(mb.seen.back(), "programs p6wd 1 n" + std::to_string(programs));
    EXPECT_GE(countUndoEvents(a), 1);
    // A/B: the other side's values come back, and the editors hear them.
    ParamRecorder r;
    const int32_t pid = a.client->addParamListener(kAdelay, &r);
    const double before = value(0);
    a.client->copyAB(idMaster);
    const int32_t t = a.client->beginEdit("Audio delay", false, 0);
    a.client->setParamValues(pid, digits(0, {before + 3}), t);
    a.client->endEdit(t, "");
    EXPECT_EQ(value(0), before + 3);
    const size_t heard = r.seen.size();
    EXPECT_FALSE(m.showingB);
    a.client->switchAB(idMaster);
    EXPECT_EQ(value(0), before);
    EXPECT_GT(r.seen.size(), heard);
    // Both editors hear that B is shown, and so does one that registers later.
    EXPECT_TRUE(m.showingB);
    EXPECT_TRUE(mb.showingB);
    RegistryRecorder later;
    int32_t idLater = 0;
    b.client->addRegistryListener("plugin.param-registry", &later, idLater);
    EXPECT_TRUE(later.showingB);
    a.client->switchAB(idMaster);
    EXPECT_FALSE(m.showingB);
    EXPECT_EQ(value(0), before + 3);
    // Unknown and removed registry ids fail their commands.
    CByteBuffer blob;
    CEngineLinkWriter ab(kCmdSwitchAB);
    ab.putInt(idNone);
    ab.finish(blob);
    EXPECT_FALSE(a.connector->send(&blob));
    a.client->removeRegistryListener(idMaster);
    CEngineLinkWriter ab2(kCmdSwitchAB);
    ab2.putInt(idMaster);
    ab2.finish(blob);
    EXPECT_FALSE(a.connector->send(&blob));
}

TEST_F(EngineSide, ProgramSwitchesOnAHostThreadMeetRegistrationsWithoutDeadlock)
{
    open();
    ASSERT_GE(master->getProgramCount(), 2);
    std::atomic<int> finished{0};
    // The host thread: the registry's lock, then the undo (base) lock.
    std::thread hostThread([&] {
        for (int i = 0; i < 300; ++i)
            master->setCurrentProgram(i % 2, nullptr);
        ++finished;
    });
    // The editor's thread registers (command 9 under the base lock, the
    // program list under the registry's lock) and removes again.
    std::thread editorThread([&] {
        for (int i = 0; i < 300; ++i) {
            const int32_t id = 1000 + i;
            CEngineLinkWriter add(kCmdAddRegistryListener);
            add.putString("plugin.param-registry").putInt(id);
            CByteBuffer blob;
            add.finish(blob);
            CMemoryReader in(blob.getData(), blob.getSize());
            delete base->getConnector()->processClientData(&in);
            base->removeRegistryListener(id);
        }
        ++finished;
    });
    // Bounded wait: a deadlock shows as a failure, not as a hung run.
    for (int waited = 0; waited < 3000 && finished < 2; ++waited)
        Sleep(10);
    if (finished < 2) {
        hostThread.detach();
        editorThread.detach();
        FAIL() << "the program switches and the registrations deadlocked";
    }
    hostThread.join();
    editorThread.join();
}

TEST_F(EngineSide, VisualisationRequestsSwitchTheirEnableParameter)
{
    Editor& a = open();
    auto* collector = dynamic_cast<CAudioVizCollector*>(instance->findObject("plugin.viz-collector"));
    const int32_t id = a.client->addVizRequest(-1, "rms");
    collector->collect();
    CAudioParam* enable = params->getParam("rms-enable");
    EXPECT_EQ(enable->controlStorage.getElementValue(0, 0), 1.0);
    a.client->removeVizRequest(id);
    collector->collect();
    EXPECT_EQ(enable->controlStorage.getElementValue(0, 0), 0.0);
    // Closing the editor withdraws what it still asked for.
    a.client->addVizRequest(-1, "peak");
    collector->collect();
    editors.clear();
    collector->collect();
    EXPECT_EQ(params->getParam("peak-enable")->controlStorage.getElementValue(0, 0), 0.0);
}

TEST_F(EngineSide, CountsRateClearAndLabelImport)
{
    Editor& a = open();
    EXPECT_EQ(a.client->internalChannelCount, 8);
    EXPECT_EQ(a.client->groupCount, 4);
    EXPECT_EQ(a.client->inputChannelCount, 10);
    EXPECT_EQ(a.client->outputChannelCount, 8);
    EXPECT_EQ(a.client->sideChainChannelCount, 2);
    EXPECT_EQ(a.client->sampleRate, 96000.0);
    EXPECT_EQ(takeChain(a.client->importChannelLabels()), "");
    EXPECT_EQ(host.imports, 1);
    a.client->requestVizData();
    a.client->requestExportSlotNames();
}

TEST_F(EngineSide, AfterDeinitCommandsFindNoEngineSide)
{
    Editor& a = open();
    base->deinit();
    CByteBuffer blob;
    CEngineLinkWriter command(kCmdImportChannelLabels);
    command.finish(blob);
    CMemoryReader in(blob.getData(), blob.getSize());
    const std::string err = takeChain(base->getConnector()->processClientData(&in));
    EXPECT_EQ(err.substr(0, err.find('\n')), "No base object defined.");
    EXPECT_FALSE(a.connector->send(&blob));
}

}  // namespace

namespace {

// A reset in a transaction is a gesture as an edit is: the host hears the
// begin of each element it touches once, and their ends with the step's.
TEST_F(EngineSide, ResetsToDefaultsAreRecordedAsGestures)
{
    Editor& a = open();
    ParamRecorder r;
    const int32_t id = a.client->addParamListener(kAdelay, &r);
    adelay->applyChange(digits(0, {5, 6, 7, 8}), nullptr, CAudioParamChangeOptions());
    const int32_t t = a.client->beginEdit("Reset", false, 0);
    a.client->resetParamToDefault(id, 0, 2, t, false);
    EXPECT_EQ(value(2), 0.0);
    EXPECT_EQ(value(1), 6.0);
    EXPECT_EQ(host.gestures, (std::vector<std::string>{"begin 0/2"}));
    a.client->resetParamToDefault(id, 0, -1, t, false);
    EXPECT_EQ(value(0), 0.0);
    EXPECT_EQ(adelay->controlStorage.getElementCount(0), 4);
    EXPECT_EQ(host.gestures, (std::vector<std::string>{"begin 0/2", "begin 0/0", "begin 0/1", "begin 0/3"}));
    a.client->endEdit(t, "");
    EXPECT_EQ(host.gestures, (std::vector<std::string>{"begin 0/2", "begin 0/0", "begin 0/1", "begin 0/3",
                                                       "end 0/0", "end 0/1", "end 0/2", "end 0/3"}));
    host.gestures.clear();
    ASSERT_EQ(steps(), 1);
    EXPECT_EQ(stepLabel(0), "Reset");
    // A group that does not exist yet grows to the element.
    a.client->resetParamToDefault(id, 1, 2, 0, false);
    EXPECT_EQ(adelay->controlStorage.getElementCount(1), 3);
    EXPECT_EQ(r.seen.back(), "values g1 e2 n1 0");
    EXPECT_TRUE(host.gestures.empty()) << "no transaction, no gesture";
}

// A reset of an element past what one group may hold is refused before the
// group is grown towards it: nothing changes, nothing is heard, and the
// heap never holds the growth. An element inside it grows the group.
TEST_F(EngineSide, AResetPastWhatAGroupHoldsIsRefusedBeforeTheGroupGrows)
{
    Editor& a = open();
    ParamRecorder r;
    const int32_t id = a.client->addParamListener(kAdelay, &r);
    const int32_t esize = adelay->info.layout.esize > 0 ? adelay->info.layout.esize : 1;
    const int32_t first = int32_t(CAudioParamStorage::kMaxValues / esize);  // the first element past the limit
    struct Case {
        int32_t element;
        int32_t count;  // group 1's element count after it
    } const cases[] = {{first, 0}, {first + 1000, 0}, {5, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const size_t heard = r.seen.size();
        int64_t peak = 0;
        {
            zemtest::HeapWatch watch;
            a.client->resetParamToDefault(id, 1, c.element, 0, false);
            peak = watch.peakBytes();
        }
        EXPECT_EQ(adelay->controlStorage.getGroupCount() > 1 ? adelay->controlStorage.getElementCount(1) : 0,
                  c.count);
        EXPECT_EQ(r.seen.size() > heard, c.count > 0);
        EXPECT_LT(peak, int64_t(1) << 20);
    }
}

}  // namespace

namespace {

// Damaged commands against the engine side itself: nothing crashes, and a
// parameter's values move only under a command that carries values for it.
TEST_F(EngineSide, DamagedCommandsChangeOnlyWhatTheyCarry)
{
    Editor& a = open();
    ParamRecorder r;
    const int32_t id = a.client->addParamListener(kAdelay, &r);
    int32_t reg = 0;
    RegistryRecorder rr;
    a.client->addRegistryListener("plugin.param-registry-io", &rr, reg);
    std::vector<Bytes> seeds;
    auto command = [&](int32_t code, std::initializer_list<int32_t> ints) {
        Bytes b;
        putInt(b, code);
        for (int32_t v : ints)
            putInt(b, v);
        return b;
    };
    Bytes values = command(kCmdSetParamValues, {id, 0});
    {
        double v[2] = {4, 5};
        CAudioParamChange change = digits(1, {4, 5});
        change.values = v;
        const Bytes record = written([&](COutputStream& out) { return change.save(out); });
        values.insert(values.end(), record.begin(), record.end());
    }
    seeds.push_back(values);
    seeds.push_back(command(kCmdResetParamToDefault, {id, 0, 1, 0, 0}));
    seeds.push_back(command(kCmdBeginEdit, {3, 0, 0, 0}));
    seeds.push_back(command(kCmdEndEdit, {3, 0}));
    seeds.push_back(command(kCmdSetUndoPosition, {0}));
    seeds.push_back(command(kCmdCopyAB, {reg}));
    seeds.push_back(command(kCmdRequestPreset, {reg, 1, 0, -1, -1}));
    seeds.push_back(command(kCmdAddVizRequest, {-1, 1, 'a', 9}));
    seeds.push_back(command(kCmdRequestVizData, {0}));
    std::mt19937 rng(77);
    int runs = 0;
    for (int k = 0; k < 4000; ++k) {
        Bytes blob = seeds[rng() % seeds.size()];
        const int mode = int(rng() % 3);
        if (mode == 0)
            blob.resize(rng() % (blob.size() + 1));
        else if (mode == 1)
            for (int j = 0; j < 2 && !blob.empty(); ++j)
                blob[rng() % blob.size()] ^= uint8_t(1u << (rng() % 8));
        else
            for (uint8_t& x : blob)
                if (rng() % 4 == 0)
                    x = uint8_t(rng());
        int32_t code = -1;
        if (blob.size() >= 4)
            memcpy(&code, blob.data(), 4);
        const bool carriesValues = code == kCmdSetParamValues || code == kCmdResetParamToDefault;
        // The first group's values, copied whole: a damaged reset may have
        // grown it towards the storage's limit (half a million elements),
        // and an element at a time, twice a command, took minutes.
        auto groupValues = [&]() {
            const CAudioParamStorage& storage = adelay->controlStorage;
            const double* values = storage.getGroupValues(0);
            const size_t count = size_t(storage.getElementCount(0)) * size_t(std::max(adelay->info.layout.esize, 1));
            return values ? std::vector<double>(values, values + count) : std::vector<double>();
        };
        const std::vector<double> before = carriesValues ? std::vector<double>() : groupValues();
        CMemoryReader in = readerOf(blob);
        CErrorList* err = base->getConnector()->processClientData(&in);
        runs += err == nullptr;
        delete err;
        if (!carriesValues) {
            const std::vector<double> after = groupValues();
            EXPECT_TRUE(after == before) << code << ": " << before.size() << " values before, " << after.size()
                                         << " after";
        }
    }
    EXPECT_GT(runs, 400);
}

}  // namespace

namespace {

class PresetRecorder : public CAudioInterfaceRegistryListener {
public:
    void registryConnected() override {}
    void presetReceived(int32_t cookie, const CAudioPreset& preset) override
    {
        seen.push_back("preset " + std::to_string(cookie) + " " + str(preset.name));
        last.copyFrom(preset);
    }
    void bankReceived(int32_t cookie, const CAudioPresetBank& bank) override
    {
        seen.push_back("bank " + std::to_string(cookie) + " " + str(bank.name) + " " + std::to_string(bank.getCount()));
    }
    std::vector<std::string> seen;
    CAudioPreset last;
};

TEST_F(EngineSide, PresetsAndBanksTravelBothWays)
{
    Editor& a = open();
    PresetRecorder p;
    int32_t reg = 0;
    a.client->addRegistryListener("plugin.param-registry", &p, reg);
    a.client->requestPreset(reg, 41, false, -1, -1);
    a.client->requestBank(reg, 42, true);
    ASSERT_EQ(p.seen.size(), 2u);
    EXPECT_EQ(p.seen[0].substr(0, 10), "preset 41 ");
    EXPECT_EQ(p.seen[1], "bank 42 Factory ROM " + std::to_string(master->getFactoryRom()->getCount()));
    // The current program changed, then the preset received brings it back.
    const double before = value(0);
    adelay->applyChange(digits(0, {before + 2}), nullptr, CAudioParamChangeOptions());
    EXPECT_TRUE(a.client->activatePreset(reg, p.last, -1));
    EXPECT_EQ(value(0), before);
    // Preset data sets the members' defaults, not their values.
    adelay->applyChange(digits(0, {before + 1}), nullptr, CAudioParamChangeOptions());
    a.client->requestPreset(reg, 43, false, -1, -1);
    a.client->applyPresetData(reg, p.last);
    EXPECT_EQ(adelay->defaultStorage.getElementValue(0, 0), before + 1);
    EXPECT_EQ(value(0), before + 1);
    EXPECT_FALSE(a.client->activatePreset(reg + 77, p.last, -1));
    // A reply whose record does not read reaches nobody.
    Bytes reply;
    putInt(reply, kMsgPresetData);
    putInt(reply, reg);
    putInt(reply, 5);
    putInt(reply, 1);
    putInt(reply, 3);
    CByteBuffer blob;
    toBlob(reply, blob);
    a.connector->postBaseData(&blob);
    delete a.connector->onProcessBaseData();
    EXPECT_EQ(p.seen.size(), 3u);
}

}  // namespace
