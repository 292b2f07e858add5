/*
 * Checks how events get from a sender to its listeners, either by a direct call on the thread that
 * owns the bridge or as a post handed to the bridge. The fixture gives the root its own notify
 * server and puts a listener and a sender under an object that lends them a recording bridge.
 * Nothing takes the posts off the bridge by itself, so a test can inspect each one and play the
 * receiving side by hand. The same posting path also carries method calls and the delayed release
 * of a child.
 */
#include "ObjectTestSupport.h"

#include "Core/CEventParams.h"
#include "Core/CNotifyServer.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

// Keeps a copy of every post; fails them while `refuse` is set.
class RecordingBridge : public CObjectEventBridge {
public:
    CErrorList* postEvent(const CEventParams& params) override
    {
        // The leading "@" word is not part of the text that is shown: the log test below expects
        // just "post refused".
        if (refuse)
            return ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_postEvent post refused");
        // The caller's parameters may be gone by the time a test looks at the post, so a copy is
        // kept.
        posted.push_back(std::make_unique<CEventParams>(params));
        return nullptr;
    }
    std::vector<std::unique_ptr<CEventParams>> posted;
    bool refuse = false;
};

// Lends a bridge to its subtree, owned by the thread that made it.
class BridgeObject : public CObject {
public:
    BridgeObject()
    {
        // Keeps the bridge set on this object from being replaced by its parent's. The recorded
        // thread is what sends are compared with, so events sent from the test's own thread reach
        // listeners directly.
        inheritBridge = false;
        ownerThreadId = GetCurrentThreadId();
    }
    void setBridge(CObjectEventBridge* bridge) { eventBridge = bridge; }
};

class Listener : public CObject {
public:
    CErrorList* onPing(CEventParams* params)
    {
        calls.push_back("ping from " + str(params->getString("sender")));
        return nullptr;
    }
    CErrorList* onPong()
    {
        calls.push_back("pong");
        return nullptr;
    }
    static void initClassInfo(CClassInfo* info)
    {
        CObject::initClassInfo(info);
        // The two ways of registering differ in what the handler gets: on-ping receives the
        // event's parameters, on-pong is called with none.
        info->addMethodHandler("on-ping", methodHandler<Listener, &Listener::onPing>);
        info->addMethodHandlerNoParams("on-pong", methodHandlerNoParams<Listener, &Listener::onPong>);
    }
    std::vector<std::string> calls;
};

// root (own server) -> ui (bridge) -> l (listener), s (sender)
class ObjectEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerTestClass("test:bridge-object", objectFactory<BridgeObject>, CObject::initClassInfo);
        registerTestClass("test:listener", objectFactory<Listener>, Listener::initClassInfo);
        root = newRoot();
        // The server and the bridge are set before the objects below them are added, so the setup
        // works whether a child takes them over when it is added or looks them up later.
        root->setNotifyServer(new CNotifyServer());
        ui = static_cast<BridgeObject*>(addInitialised(root, "test:bridge-object", "ui"));
        ui->setBridge(&bridge);
        l = static_cast<Listener*>(addInitialised(ui, "test:listener", "l"));
        s = addInitialised(ui, "core:object", "s");
        log.clear();
    }
    void TearDown() override { root->release(); }

    SharedRootScope shared;
    LogCapture log;
    RecordingBridge bridge;
    CObject* root = nullptr;
    BridgeObject* ui = nullptr;
    Listener* l = nullptr;
    CObject* s = nullptr;
};

// Also shows that one listener has one registration for each pair of sender and event. The second
// listenObject call is ignored, so on-ping runs and on-pong does not.
TEST_F(ObjectEvents, ListenersOnTheBridgeThreadAreCalledDirectly)
{
    l->listenObject("ui.s", "ping", "on-ping");
    l->listenObject("ui.s", "ping", "on-pong");  // the first registration stays
    ASSERT_EQ(takeChain(s->sendEvent("ping", false)), "");
    EXPECT_EQ(l->calls, std::vector<std::string>{"ping from ui.s"});
    EXPECT_TRUE(bridge.posted.empty());
    // The listener reports its root's server, and the id is not 0, the value an object without a
    // server gives.
    EXPECT_EQ(l->getNotifyServerId(), root->getNotifyServerId());
    EXPECT_NE(root->getNotifyServerId(), 0u);

    l->unlistenObject("ui.s", "ping");
    ASSERT_EQ(takeChain(s->sendEvent("ping", false)), "");
    EXPECT_EQ(l->calls.size(), 1u);
}

// The name is looked up when listening starts, not when the event arrives. Since the failed
// attempt leaves no registration behind, the same pair can be taken by on-pong right after it.
TEST_F(ObjectEvents, AnUnknownMethodIsLoggedAndNotRegistered)
{
    l->listenObject("ui.s", "ping", "on-nothing");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Event handler 'on-nothing' not found in listenObject(). // ui.l"});
    l->listenObject("ui.s", "ping", "on-pong");  // the pair is still free
    ASSERT_EQ(takeChain(s->sendEvent("ping", false)), "");
    EXPECT_EQ(l->calls, std::vector<std::string>{"pong"});
}

// With the second argument true the thread no longer matters: the listener is not called and one
// post is made. The post names the listener by path and by id and carries the method to call, so
// the receiver can carry it out without the original call.
TEST_F(ObjectEvents, AForcedSendPostsEvenOnTheBridgeThread)
{
    l->listenObject("ui.s", "ping", "on-ping");
    ASSERT_EQ(takeChain(s->sendEvent("ping", true)), "");
    EXPECT_TRUE(l->calls.empty());
    ASSERT_EQ(bridge.posted.size(), 1u);
    const CEventParams& p = *bridge.posted[0];
    EXPECT_EQ(str(p.getString("listener")), "ui.l");
    // The default of -7 keeps a missing parameter from passing for an id.
    EXPECT_EQ(p.getInt("listener-id", -7), l->getListenerId());
    EXPECT_EQ(str(p.getString("listener-proc")), "on-ping");
    EXPECT_EQ(str(p.getString("sender")), "ui.s");
    EXPECT_EQ(str(p.getString("event-name")), "ping");
}

// Tries both ways of sending, since a stale registration could show up as a direct call or as a
// post.
TEST_F(ObjectEvents, AReleasedListenerIsNoLongerCalled)
{
    l->listenObject("ui.s", "ping", "on-ping");
    l->release();
    ASSERT_EQ(takeChain(s->sendEvent("ping", false)), "");
    ASSERT_EQ(takeChain(s->sendEvent("ping", true)), "");
    EXPECT_TRUE(bridge.posted.empty());
}

// An unknown method name is no error, so callers get the same empty result as after a successful
// call.
TEST_F(ObjectEvents, CallMethodByName)
{
    EXPECT_EQ(takeChain(l->callMethod("on-nothing")), "");
    ASSERT_EQ(takeChain(l->callMethod("on-pong")), "");
    CEventParams params;
    params.param("sender").setCString("caller");
    ASSERT_EQ(takeChain(l->callMethodWithParams("on-ping", params)), "");
    EXPECT_EQ(l->calls, (std::vector<std::string>{"pong", "ping from caller"}));
}

// The roles differ from an ordinary event: the sender is the child to be released and the listener
// is its parent, whose release-child-bridged method does the work. Until that method runs, the
// child stays linked and can be found.
TEST_F(ObjectEvents, ReleaseBridgedPostsToTheParentWhichReleasesLater)
{
    l->releaseBridged();
    EXPECT_EQ(ui->findChild("l"), l);  // nothing released yet
    ASSERT_EQ(bridge.posted.size(), 1u);
    CEventParams& p = *bridge.posted[0];
    EXPECT_EQ(str(p.getString("sender")), "ui.l");
    EXPECT_EQ(str(p.getString("listener")), "ui");
    EXPECT_EQ(p.getInt("listener-id", -7), ui->getListenerId());
    EXPECT_EQ(str(p.getString("listener-proc")), "release-child-bridged");

    // What the bridge's thread does with it later.
    ASSERT_EQ(takeChain(ui->callMethodWithParams(p.getString("listener-proc"), p)), "");
    EXPECT_EQ(ui->findChild("l"), nullptr);
}

TEST_F(ObjectEvents, PostingWithoutABridgeDropsTheCallAndAFailedPostIsLogged)
{
    CObject* outside = addInitialised(root, "core:object", "outside");
    CEventParams params;
    outside->postMethodCall("x", "on-pong", params);
    // Without a bridge the call returns before it fills in any parameter.
    EXPECT_EQ(params.getCount(), 0);
    EXPECT_TRUE(bridge.posted.empty());

    bridge.refuse = true;
    log.clear();
    // postMethodCall returns nothing, so a refused post can only be reported in the log: the
    // message first, then one line of trace.
    l->postMethodCall("x", "on-pong", params);
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0], "post refused");
}

// Uses no fixture, so the tree has no notify server. Sends succeed, forced or not, and leave the
// parameters untouched.
TEST(ObjectEventsWithoutServer, SendingDoesNothing)
{
    SharedRootScope shared;
    CObject* root = newRoot();
    CEventParams params;
    EXPECT_EQ(takeChain(root->sendEvent("ping", false)), "");
    EXPECT_EQ(takeChain(root->sendEventWithParams("ping", params, true)), "");
    EXPECT_EQ(params.getCount(), 0);
    EXPECT_EQ(root->getNotifyServerId(), 0u);
    root->release();
}

}  // namespace
