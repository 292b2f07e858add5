/*
 * Tests how events travel from a sender to its listeners. A listener registers with the server for
 * a pair of sender name and event, naming one of its methods. A send stamps the parameters, then
 * calls the method at once if it is not forced and runs on the thread that owns the listener's
 * bridge; otherwise the call is posted to that bridge. The fixture builds a root that owns the
 * server, a ui object that lends a recording bridge to its children, and an engine that sends.
 * Handlers and bridge record what reaches them.
 */
#include "ObjectTestSupport.h"

#include "Core/CEventParams.h"
#include "Core/CLockOrder.h"
#include "Core/CNotifyServer.h"

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

// Taken while the statics are built, before any test makes a server.
const uint32_t firstServerId = [] {
    // This server is gone when the lambda returns, but its id stays used up, so later servers must
    // get higher ones.
    CNotifyServer server;
    return server.getId();
}();

using Flat = std::map<std::string, std::string>;

// The lines of a chain after the message, line numbers taken out.
std::vector<std::string> traceOf(const std::string& chain)
{
    std::vector<std::string> out;
    // Skips the message, then cuts out the text between one line end and the next. For the last
    // line end is npos, the length is far too large, and substr stops at the end of the chain.
    size_t start = chain.find('\n');
    while (start != std::string::npos) {
        const size_t end = chain.find('\n', start + 1);
        out.push_back(std::regex_replace(chain.substr(start + 1, end - start - 1), std::regex("\\( [0-9]+ \\)"), ""));
        start = end;
    }
    return out;
}

// Turns every value into text, so a 5 stored as an int compares as "5". The map sorts by key, so
// the order inside the set does not matter.
Flat flatten(const CEventParams& params)
{
    Flat out;
    for (auto& e : params) {
        CString text;
        e.value().getString(text, emptyString);
        out[str(e.key())] = str(text);
    }
    return out;
}

// Keeps what is posted to it, or refuses.
class RecordingBridge : public CObjectEventBridge {
public:
    // Nothing is delivered from here: the post is kept as text for comparing and as a full copy
    // that a test can hand to callMethodWithParams later. A refused post leaves no record and does
    // not reach onPost.
    CErrorList* postEvent(const CEventParams& params) override
    {
        {
            // Senders on several threads may post at the same time.
            std::lock_guard<std::mutex> hold(mutex);
            if (refuse)
                return ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_postEvent Post refused.");
            posted.push_back(flatten(params));
            copies.emplace_back(new CEventParams(params));
        }
        // Runs after the lock is dropped, so the hook may post again or call countFor; locking
        // this mutex twice on one thread is not allowed.
        if (onPost)
            onPost();
        return nullptr;
    }
    int countFor(const std::string& listener)
    {
        std::lock_guard<std::mutex> hold(mutex);
        int n = 0;
        // at() throws if a post has no "listener" entry, so a post without one cannot pass
        // unnoticed.
        for (const Flat& p : posted)
            n += p.at("listener") == listener;
        return n;
    }

    std::mutex mutex;
    bool refuse = false;
    std::function<void()> onPost;  // after each post is kept, outside the mutex
    // Filled together with copies, so an index means the same post in both until one of them is
    // cleared alone.
    std::vector<Flat> posted;
    std::vector<std::unique_ptr<CEventParams>> copies;
};

// Lends a bridge to its subtree, as the editor's bridge object does.
class BridgeHolder : public CObject {
public:
    // threadId names the thread on which listeners below this object may be called directly; with
    // another id their calls are posted. The bridge stays the caller's and must live as long as it
    // is in use.
    void lend(CObjectEventBridge* bridge, uint32_t threadId)
    {
        inheritBridge = false;
        ownerThreadId = threadId;
        eventBridge = bridge;
    }
};

// One handler run. The parameters are a text copy taken at that moment, so later changes to the
// set do not show here.
struct Call {
    std::string who;
    std::string method;
    Flat params;
    DWORD thread;
    int depth;
};

class Listener;

// Shared by all listeners and emptied in SetUp. No lock guards it, so handlers must run on the
// test's thread; sends from other threads are expected to end as posts.
std::vector<Call> calls;
// 1 during an outer delivery; the nested send test raises it around its inner send.
int depth = 1;
// Runs inside every handler after the call is recorded.
std::function<CErrorList*(Listener*)> action;

class Listener : public CObject {
public:
    // The base class registers its methods first. ping and pong are registered as taking
    // parameters, tick through the variant that takes none.
    static void initClassInfo(CClassInfo* info)
    {
        CObject::initClassInfo(info);
        info->addMethodHandler("ping", methodHandler<Listener, &Listener::onPing>);
        info->addMethodHandler("pong", methodHandler<Listener, &Listener::onPong>);
        info->addMethodHandlerNoParams("tick", methodHandlerNoParams<Listener, &Listener::onTick>);
    }
    CErrorList* onPing(CEventParams* params) { return record("ping", params); }
    CErrorList* onPong(CEventParams* params) { return record("pong", params); }
    CErrorList* onTick() { return record("tick", nullptr); }

private:
    CErrorList* record(const char* method, CEventParams* params)
    {
        // Recorded before action runs, so calls made by a nested send come later in the list. tick
        // passes null and is recorded with an empty map.
        calls.push_back({str(getFullName()), method, params ? flatten(*params) : Flat(), GetCurrentThreadId(), depth});
        return action ? action(this) : nullptr;
    }
};

class Events : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both classes must be known before addInitialised creates objects by these names.
        registerTestClass("test:ev-listener", objectFactory<Listener>, Listener::initClassInfo);
        registerTestClass("test:ev-bridge", objectFactory<BridgeHolder>, CObject::initClassInfo);
        calls.clear();
        action = nullptr;
        depth = 1;
        root = newRoot();
        server = new CNotifyServer();
        // The root owns the server from here on, so no test deletes it.
        root->setNotifyServer(server);
        ASSERT_EQ(takeChain(root->init()), "");
        ASSERT_EQ(takeChain(root->initAttributes()), "");
        ASSERT_EQ(takeChain(root->initChilds()), "");
        ui = static_cast<BridgeHolder*>(addInitialised(root, "test:ev-bridge", "ui"));
        // The test's own thread owns the bridge, so an unforced send from a test calls listeners
        // directly.
        ui->lend(&bridge, GetCurrentThreadId());
        // Sits beside ui and is lent no bridge. That does not stop it from sending, as the
        // listener's bridge is the one that counts.
        engine = addInitialised(root, "core:object", "engine");
    }
    void TearDown() override
    {
        // Cleared before the release, because action may refer to locals of the test, which are
        // already gone.
        action = nullptr;
        root->release();  // the root takes its server with it
    }

    // Without a parent the listener goes under ui and so gets the lent bridge.
    Listener* listener(const char* name, CObject* parent = nullptr)
    {
        return static_cast<Listener*>(addInitialised(parent ? parent : ui, "test:ev-listener", name));
    }

    std::vector<std::string> callers() const
    {
        std::vector<std::string> out;
        for (const Call& c : calls)
            out.push_back(c.who);
        return out;
    }

    SharedRootScope shared;
    // A member, so it is still alive when TearDown releases the tree that points to it.
    RecordingBridge bridge;
    CObject* root = nullptr;
    CNotifyServer* server = nullptr;
    BridgeHolder* ui = nullptr;
    CObject* engine = nullptr;
};

TEST(NotifyServer, IdsStartAtOneAndAreNeverReused)
{
    EXPECT_EQ(firstServerId, 1u);
    CNotifyServer a;
    uint32_t bId;
    {
        CNotifyServer b;
        bId = b.getId();
        EXPECT_GT(a.getId(), firstServerId);
        // Ids are handed out one after the other, so this holds only while nothing else creates a
        // server between a and b.
        EXPECT_EQ(bId, a.getId() + 1);
        EXPECT_TRUE(CNotifyServer::isRegistered(bId));
    }
    // A destroyed server is no longer found by its id, and its id is not
    // handed out again.
    EXPECT_FALSE(CNotifyServer::isRegistered(bId));
    CEventParams params;
    // Starts as true, so the false below must have been written by the call.
    bool found = true;
    // An unknown id is not an error: the send returns no chain and only found tells that nothing
    // was reached.
    EXPECT_EQ(CNotifyServer::sendEventById(bId, "x", "y", params, &found), nullptr);
    EXPECT_FALSE(found);
    CNotifyServer c;
    // The id of b is passed over: if a has 2 and b had 3, c gets 4.
    EXPECT_EQ(c.getId(), bId + 1);
    EXPECT_TRUE(CNotifyServer::isRegistered(a.getId()));
}

TEST_F(Events, ADirectListenerRunsBeforeTheSendReturns)
{
    Listener* a = listener("a");
    // The arguments are the sender's full name, the event and the listener's own method.
    a->listenObject("engine", "changed", "ping");
    CEventParams params;
    params.param("value").setInt(5);
    // The last argument is force; false leaves room for the direct call.
    EXPECT_EQ(takeChain(engine->sendEventWithParams("changed", params, false)), "");

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].who, "ui.a");
    EXPECT_EQ(calls[0].method, "ping");
    EXPECT_EQ(calls[0].thread, GetCurrentThreadId());
    // The server added event-name and sender to the caller's value. The listener fields seen in
    // posts are absent from a direct call.
    EXPECT_EQ(calls[0].params, (Flat{{"event-name", "changed"}, {"sender", "engine"}, {"value", "5"}}));
    EXPECT_TRUE(bridge.posted.empty());
    // The caller's parameters keep what the server wrote.
    EXPECT_EQ(flatten(params), calls[0].params);

    // A handler without parameters is called too.
    Listener* b = listener("b");
    b->listenObject("engine", "tick", "tick");
    EXPECT_EQ(takeChain(engine->sendEvent("tick", false)), "");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].method, "tick");
}

TEST_F(Events, TheFirstRegistrationOfAPairStays)
{
    LogCapture log;
    Listener* a = listener("a");
    a->listenObject("engine", "changed", "ping");
    // The same sender and event again: the call changes nothing and logs nothing, so ping stays.
    a->listenObject("engine", "changed", "pong");
    a->listenObject("engine", "other", "nope");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Event handler 'nope' not found in listenObject(). // ui.a"});

    EXPECT_EQ(takeChain(engine->sendEvent("changed", false)), "");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "ping");

    // The unknown method registered nothing: the server never heard of the
    // event, so the parameters stay untouched.
    CEventParams params;
    EXPECT_EQ(takeChain(engine->sendEventWithParams("other", params, false)), "");
    EXPECT_EQ(params.getCount(), 0);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Events, AKnownEventIsStampedEvenWithoutAListenerOfTheSender)
{
    CEventParams params;
    // Nobody has registered this event yet, so the server leaves the parameters alone.
    EXPECT_EQ(takeChain(engine->sendEventWithParams("changed", params, false)), "");
    EXPECT_EQ(params.getCount(), 0);

    // A registration for another sender is enough to make the event known. The next send is
    // stamped although nobody is called.
    listener("a")->listenObject("elsewhere", "changed", "ping");
    EXPECT_EQ(takeChain(engine->sendEventWithParams("changed", params, false)), "");
    EXPECT_EQ(flatten(params), (Flat{{"event-name", "changed"}, {"sender", "engine"}}));
    EXPECT_TRUE(calls.empty());
}

TEST_F(Events, AListenerWithoutABridgeGetsNothing)
{
    // A plain object directly under the root, so the listener below it has no bridge to take over.
    CObject* loose = addInitialised(root, "core:object", "loose");
    Listener* a = listener("a", loose);
    a->listenObject("engine", "changed", "ping");
    // Force makes no difference here: without a bridge there is neither a direct call nor a post.
    for (bool force : {false, true}) {
        SCOPED_TRACE(force);
        EXPECT_EQ(takeChain(engine->sendEvent("changed", force)), "");
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(bridge.posted.empty());
    }
}

TEST_F(Events, OffTheBridgeThreadOrForcedTheCallIsPosted)
{
    struct Case {
        const char* name;
        bool force;
        bool fromOtherThread;
        bool bridgeOfOtherThread;
    };
    const Case cases[] = {
        {"forced", true, false, false},
        {"sent from another thread", false, true, false},
        {"bridge owned by another thread", false, false, true},
    };
    Listener* a = listener("a");
    a->listenObject("engine", "changed", "pong");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.posted.clear();
        calls.clear();
        // The id only has to differ from the current one; no thread with that id needs to exist.
        // The bridge is lent again for each case, since the one before may have changed the owner.
        ui->lend(&bridge, c.bridgeOfOtherThread ? GetCurrentThreadId() + 1 : GetCurrentThreadId());
        std::string chain;
        if (c.fromOtherThread)
            std::thread([&] { chain = takeChain(engine->sendEvent("changed", c.force)); }).join();
        else
            chain = takeChain(engine->sendEvent("changed", c.force));
        EXPECT_EQ(chain, "");
        EXPECT_TRUE(calls.empty());
        ASSERT_EQ(bridge.posted.size(), 1u);
        // A post carries three entries more than a direct call: listener, listener-id and
        // listener-proc. They tell the receiving side which object and which method the call is
        // for.
        EXPECT_EQ(bridge.posted[0], (Flat{{"event-name", "changed"},
                                          {"listener", "ui.a"},
                                          {"listener-id", std::to_string(a->getListenerId())},
                                          {"listener-proc", "pong"},
                                          {"sender", "engine"}}));
    }
}

TEST_F(Events, AFailedPostEndsTheDeliveryWithItsChain)
{
    RecordingBridge refusing;
    refusing.refuse = true;
    BridgeHolder* remote = static_cast<BridgeHolder*>(addInitialised(root, "test:ev-bridge", "remote"));
    // The foreign thread id forces a post for b, and this bridge refuses it. The listener under ui
    // could be called directly.
    remote->lend(&refusing, GetCurrentThreadId() + 1);
    listener("a")->listenObject("engine", "changed", "ping");
    listener("b", remote)->listenObject("engine", "changed", "ping");

    const std::string chain = takeChain(engine->sendEvent("changed", false));
    EXPECT_EQ(chain.substr(0, chain.find('\n')), "Post refused.");
    const std::vector<std::string> trace = traceOf(chain);
    // The trace gains one line for each level the error passes: where it was raised, the server,
    // then the object that sent.
    ASSERT_EQ(trace.size(), 3u) << chain;
    EXPECT_EQ(trace[1], "Core/CNotifyServer.cpp");
    EXPECT_EQ(trace[2], "Core/CObject.cpp // engine");
    // Whatever the walk order, the direct listener is not called.
    EXPECT_TRUE(calls.empty());

    // The delivery record is gone: the next send works normally.
    remote->lend(&refusing, GetCurrentThreadId());
    EXPECT_EQ(takeChain(engine->sendEvent("changed", false)), "");
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(Events, AFailingHandlerStopsTheDelivery)
{
    listener("a")->listenObject("engine", "changed", "ping");
    listener("b")->listenObject("engine", "changed", "ping");
    action = [](Listener*) { return ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_handler Handler failed."); };
    const std::string chain = takeChain(engine->sendEvent("changed", false));
    EXPECT_EQ(chain.substr(0, chain.find('\n')), "Handler failed.");
    // Two listeners are registered but one ran. Which one is not fixed, so the trace below is
    // compared with the recorded name.
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<std::string> trace = traceOf(chain);
    // One line more than for a refused post, as a direct call passes through a level of its own
    // that names the listener.
    ASSERT_EQ(trace.size(), 4u) << chain;
    EXPECT_EQ(trace[1], "Core/CObject.h // " + calls[0].who);
    EXPECT_EQ(trace[2], "Core/CNotifyServer.cpp");
    EXPECT_EQ(trace[3], "Core/CObject.cpp // engine");
}

TEST_F(Events, AListenerReleasedDuringTheDeliveryIsNotCalled)
{
    Listener* a = listener("a");
    Listener* b = listener("b");
    a->listenObject("engine", "changed", "ping");
    b->listenObject("engine", "changed", "ping");
    // Whichever listener runs first releases the other, because the order is not fixed. findChild
    // returns null once the other is gone, so a later call would do nothing.
    action = [&](Listener* self) {
        if (CObject* other = ui->findChild(self == a ? "b" : "a"))
            other->release();
        return nullptr;
    };
    EXPECT_EQ(takeChain(engine->sendEvent("changed", false)), "");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(ui->getChildCount(), 1);

    // The survivor is still registered; the released one is gone from the
    // server.
    action = nullptr;
    EXPECT_EQ(takeChain(engine->sendEvent("changed", false)), "");
    EXPECT_EQ(callers(), (std::vector<std::string>{calls[0].who, calls[0].who}));
}

TEST_F(Events, ANestedSendOfTheSameEventCompletesFirst)
{
    listener("a")->listenObject("engine", "changed", "ping");
    listener("b")->listenObject("engine", "changed", "ping");
    action = [&](Listener*) -> CErrorList* {
        // Only the first call sends again, since any later handler finds more than one entry in
        // calls. Without this stop each handler would send again without end.
        if (depth > 1 || calls.size() > 1)
            return nullptr;
        ++depth;
        CErrorList* err = engine->sendEvent("changed", false);
        --depth;
        return err;
    };
    EXPECT_EQ(takeChain(engine->sendEvent("changed", false)), "");
    ASSERT_EQ(calls.size(), 4u);
    const std::string first = calls[0].who;
    const std::string second = first == "ui.a" ? "ui.b" : "ui.a";
    // The first listener runs and its nested send reaches both listeners at depth 2. Then the
    // outer send goes on to the second one at depth 1, which gives the depths 1, 2, 2, 1.
    EXPECT_EQ(callers(), (std::vector<std::string>{first, first, second, second}));
    std::vector<int> depths;
    for (const Call& c : calls)
        depths.push_back(c.depth);
    EXPECT_EQ(depths, (std::vector<int>{1, 2, 2, 1}));
}

TEST_F(Events, UnlistenAndReleaseDropRegistrations)
{
    Listener* a = listener("a");
    Listener* b = listener("b");
    a->listenObject("engine", "changed", "ping");
    a->unlistenObject("engine", "changed");
    a->unlistenObject("engine", "never");  // nothing registered: nothing happens
    EXPECT_EQ(takeChain(engine->sendEvent("changed", false)), "");
    EXPECT_TRUE(calls.empty());

    // Once dropped, the pair takes a new method.
    a->listenObject("engine", "changed", "pong");
    b->listenObject("engine", "changed", "ping");
    b->listenObject("engine", "other", "ping");
    // Drops both registrations of b: "changed" is then heard by a alone and "other" by nobody.
    b->unlistenAll();
    EXPECT_EQ(takeChain(engine->sendEvent("changed", false)), "");
    EXPECT_EQ(takeChain(engine->sendEvent("other", false)), "");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].who, "ui.a");
    EXPECT_EQ(calls[0].method, "pong");

    // unlistenAll leaves b free to listen again.
    b->listenObject("engine", "other", "pong");
    EXPECT_EQ(takeChain(engine->sendEvent("other", false)), "");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].who, "ui.b");

    // A released listener leaves the server with its deinit.
    a->release();
    b->release();
    EXPECT_EQ(takeChain(engine->sendEvent("changed", false)), "");
    EXPECT_EQ(takeChain(engine->sendEvent("other", false)), "");
    // Both sends succeed and reach nobody, so the count stays where it was.
    EXPECT_EQ(calls.size(), 2u);
}

// Notes each change a watched pair reports.
class RecordingWatcher : public CListenerWatcher {
public:
    void listenersChanged(const CString& event, bool hasListeners) override
    {
        changes.push_back(str(event) + (hasListeners ? " heard" : " unheard"));
    }
    std::vector<std::string> changes;
};

TEST_F(Events, AWatcherHearsOnlyThePairsFirstListenerAndItsLast)
{
    // The server is given a pointer to this local, so the watch has to be stopped before the test
    // ends.
    RecordingWatcher watcher;
    server->watchListeners(&watcher, "engine", "changed");
    Listener* a = listener("a");
    Listener* b = listener("b");
    EXPECT_FALSE(server->hasListeners("engine", "changed"));

    a->listenObject("engine", "changed", "ping");
    b->listenObject("engine", "changed", "pong");
    a->listenObject("engine", "other", "ping");   // another event of the sender
    b->listenObject("ui.a", "changed", "ping");   // another sender of the event
    EXPECT_TRUE(server->hasListeners("engine", "changed"));
    // Four registrations give one report: b joins a pair that is already heard, and the last two
    // belong to other pairs.
    EXPECT_EQ(watcher.changes, std::vector<std::string>{"changed heard"});

    a->unlistenObject("engine", "changed");
    EXPECT_EQ(watcher.changes.size(), 1u) << "b still listens";
    b->release();  // the last listener leaves with its deinit
    EXPECT_FALSE(server->hasListeners("engine", "changed"));
    EXPECT_EQ(watcher.changes, (std::vector<std::string>{"changed heard", "changed unheard"}));

    // A new first listener is reported again.
    watcher.changes.clear();
    a->listenObject("engine", "changed", "ping");
    EXPECT_EQ(watcher.changes, std::vector<std::string>{"changed heard"});

    // A stopped watch hears nothing more.
    server->watchListeners(nullptr, "engine", "changed");
    a->unlistenObject("engine", "changed");
    EXPECT_EQ(watcher.changes.size(), 1u);
}

TEST_F(Events, CallMethodFindsTheHandlerByName)
{
    Listener* a = listener("a");
    // An unknown method name is not an error: nothing is called and no chain comes back.
    EXPECT_EQ(takeChain(a->callMethod("nope")), "");
    EXPECT_EQ(takeChain(a->callMethod("tick")), "");
    EXPECT_EQ(takeChain(a->callMethod("ping")), "");  // with new, empty parameters
    CEventParams params;
    params.param("x").setInt(3);
    EXPECT_EQ(takeChain(a->callMethodWithParams("pong", params)), "");
    // A method without parameters can be called this way too; the set is not passed on to it.
    EXPECT_EQ(takeChain(a->callMethodWithParams("tick", params)), "");
    // Five requests but four calls, as "nope" left no record.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].method, "tick");
    EXPECT_EQ(calls[1].params, Flat());
    EXPECT_EQ(calls[2].params, (Flat{{"x", "3"}}));
    EXPECT_EQ(calls[3].method, "tick");

    action = [](Listener*) { return ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_handler Handler failed."); };
    const std::string chain = takeChain(a->callMethod("tick"));
    EXPECT_EQ(chain.substr(0, chain.find('\n')), "Handler failed.");
    const std::vector<std::string> trace = traceOf(chain);
    ASSERT_FALSE(trace.empty());
    // The last trace line names the object whose method was called; no server takes part here.
    EXPECT_EQ(trace.back(), "Core/CObject.cpp // ui.a");
}

TEST_F(Events, PostMethodCallAlwaysGoesThroughTheBridge)
{
    Listener* a = listener("a");
    CEventParams params;
    params.param("x").setInt(1);
    // The call is posted although the test runs on the bridge's own thread. The first argument
    // becomes the sender entry, and no event-name is added because no event was sent.
    a->postMethodCall("caller", "pong", params);
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(bridge.posted.size(), 1u);
    EXPECT_EQ(bridge.posted[0], (Flat{{"listener", "ui.a"},
                                      {"listener-id", std::to_string(a->getListenerId())},
                                      {"listener-proc", "pong"},
                                      {"sender", "caller"},
                                      {"x", "1"}}));

    // Without a bridge the call is dropped.
    Listener* loose = listener("loose", root);
    loose->postMethodCall("caller", "pong", params);
    // Still the one post from before.
    EXPECT_EQ(bridge.posted.size(), 1u);

    // A refused post is logged, not returned.
    LogCapture log;
    bridge.refuse = true;
    a->postMethodCall("caller", "pong", params);
    ASSERT_FALSE(log.lines().empty());
    // More lines may follow, so only the first, the message, is compared.
    EXPECT_EQ(log.lines()[0], "Post refused.");
}

TEST_F(Events, ReleaseBridgedReleasesOnlyTheChildThatAsked)
{
    Listener* a = listener("a");
    // This only asks for the release: a post goes to the parent's handler, with the child as
    // sender.
    a->releaseBridged();
    ASSERT_EQ(bridge.posted.size(), 1u);
    EXPECT_EQ(bridge.posted[0].at("listener"), "ui");
    EXPECT_EQ(bridge.posted[0].at("listener-proc"), "release-child-bridged");
    EXPECT_EQ(bridge.posted[0].at("sender"), "ui.a");
    EXPECT_EQ(ui->getChildCount(), 1);  // nothing happens before the delivery

    // The delivery: the parent's handler releases the child.
    EXPECT_EQ(takeChain(ui->callMethodWithParams("release-child-bridged", *bridge.copies[0])), "");
    EXPECT_EQ(ui->findChild("a"), nullptr);

    // A child that asks and is then replaced by a new one of the same name:
    // the new one stays.
    listener("b")->releaseBridged();
    ui->findChild("b")->release();
    // The old request is delivered after b2 has taken the name "ui.b", so the sender's name alone
    // must not decide which child is released.
    Listener* b2 = listener("b");
    ASSERT_EQ(str(b2->getFullName()), "ui.b");
    EXPECT_EQ(takeChain(ui->callMethodWithParams("release-child-bridged", *bridge.copies[1])), "");
    EXPECT_EQ(ui->findChild("b"), b2);

    // Neither the object itself nor anything outside its children is
    // released by the handler.
    for (const char* name : {"ui", "engine", ""}) {
        SCOPED_TRACE(name);
        CEventParams params;
        // These requests are built by hand: the parent itself, an object beside it, and an empty
        // name. Each must be ignored without an error.
        params.param("sender").setString(name);
        EXPECT_EQ(takeChain(ui->callMethodWithParams("release-child-bridged", params)), "");
    }
    EXPECT_EQ(root->findChild("ui"), ui);
    EXPECT_NE(root->findChild("engine"), nullptr);
    EXPECT_EQ(ui->getChildCount(), 1);
}

TEST_F(Events, AClientWithOnlyTheServerIdForcesThePost)
{
    listener("a")->listenObject("engine", "changed", "ping");
    CEventParams params;
    bool found = false;
    // The call is static and needs just the id, not a pointer to the server. It posts even though
    // the test runs on the thread that owns the bridge.
    EXPECT_EQ(CNotifyServer::sendEventById(server->getId(), "engine", "changed", params, &found), nullptr);
    EXPECT_TRUE(found);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(bridge.posted.size(), 1u);
    EXPECT_EQ(root->getNotifyServerId(), server->getId());
}

// A client by id sends while the server's owner releases it: the server
// leaves the registry at once (another client by id finds nothing) and the
// send goes on to its end on the server it holds, with no lock of the
// registry held (only the delivery's own).
TEST_F(Events, AServerReleasedDuringASendByIdIsNotFoundAgainAndTheSendEnds)
{
    Listener* a = listener("a");
    Listener* b = listener("b");
    // Separate from the root's server, so it can be released in the middle of a send without
    // touching the fixture.
    auto* other = new CNotifyServer();
    const uint32_t id = other->getId();
    // listenObject would register with the root's server, so the listeners are added to this one
    // directly, with a method record filled in by hand.
    const CMethodRecord ping{nullptr, methodHandler<Listener, &Listener::onPing>, 1};
    other->addListener(a, ping, "ping", "engine", "changed");
    other->addListener(b, ping, "ping", "engine", "changed");
    int posts = 0;
    bool foundAgain = true;
    // Starts at a value no count can have, so a hook that never ran is noticed.
    int heldInSend = -1;
    // Runs inside the post, in the middle of the send. The first post releases the server and
    // tries its id again; the second returns at once, so the release happens a single time.
    bridge.onPost = [&] {
        if (posts++ > 0)
            return;
        heldInSend = lockOrderHeldCount();
        CNotifyServer::release(other);
        EXPECT_FALSE(CNotifyServer::isRegistered(id));
        EXPECT_FALSE(CNotifyServer::hasListenersById(id, "engine", "changed"));
        CEventParams again;
        EXPECT_EQ(CNotifyServer::sendEventById(id, "engine", "changed", again, &foundAgain), nullptr);
    };
    CEventParams params;
    bool found = false;
    EXPECT_TRUE(CNotifyServer::hasListenersById(id, "engine", "changed"));
    EXPECT_EQ(CNotifyServer::sendEventById(id, "engine", "changed", params, &found), nullptr);
    // The hook refers to locals of this test and must not outlive them.
    bridge.onPost = nullptr;
    EXPECT_TRUE(found);
    EXPECT_FALSE(foundAgain);
    EXPECT_EQ(heldInSend, 1) << "the delivery's lock alone";
    EXPECT_EQ(bridge.countFor("ui.a") + bridge.countFor("ui.b"), 2) << "the send stopped on the released server";
    EXPECT_TRUE(calls.empty());
    found = true;
    EXPECT_EQ(CNotifyServer::sendEventById(id, "engine", "changed", params, &found), nullptr);
    EXPECT_FALSE(found);
    // The hook ran once for each of the two listeners, so the send tried from inside it posted
    // nothing.
    EXPECT_EQ(posts, 2);
}

// Senders on several threads while the owner listens and unlistens: every
// post to the steady listener arrives, nothing deadlocks.
TEST_F(Events, ConcurrentSendersAndListenChanges)
{
    Listener* a = listener("a");
    Listener* b = listener("b");
    a->listenObject("engine", "changed", "ping");
    constexpr int kThreads = 4;
    constexpr int kSends = 200;
    std::vector<std::thread> senders;
    // Sized before the threads start, and each thread appends to its own string, so no lock is
    // needed.
    std::vector<std::string> chains(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop changes it while the threads run.
        senders.emplace_back([&, t] {
            for (int i = 0; i < kSends; ++i)
                chains[t] += takeChain(engine->sendEvent("changed", false));
        });
    }
    // b joins and leaves while sends are under way. How many posts it gets depends on timing, so
    // its number is not checked.
    for (int i = 0; i < kSends; ++i) {
        b->listenObject("engine", "changed", "pong");
        b->unlistenObject("engine", "changed");
    }
    // All senders must have ended before the chains and the posts are read.
    for (std::thread& s : senders)
        s.join();
    for (const std::string& c : chains)
        EXPECT_EQ(c, "");
    // The steady listener misses none: 4 * 200 = 800 posts. The sends come from threads that do
    // not own the bridge, so no handler runs directly.
    EXPECT_EQ(bridge.countFor("ui.a"), kThreads * kSends);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
