/*
 * Tests how event calls reach listeners through the hidden window of a bridge object, and how the
 * window classes behind it are registered and removed. The fixture builds a tree in which "engine"
 * sends events and listeners under the bridge object "ui" note what they receive in a global list.
 * An event sent with true as its second argument, or from another thread, is stored as a numbered
 * copy and announced by a window message, so it arrives only when the test calls pump(). Sent with
 * false on the bridge's own thread, it runs the handlers before sendEvent returns. The window
 * class tests at the end use class objects of their own and do without the fixture.
 */
#include "ObjectTestSupport.h"

#include "Core/CEventParams.h"
#include "Core/CNotifyServer.h"
#include "Core/CSystem.h"
#include "Core/CThread.h"
#include "UI/CStdEventBridge.h"
#include "UI/CWindowClasses.h"
#include "UI/Classes/UIClassRows.h"

#include <float.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

// Hands every queued message of this thread to its window procedure.
void pump()
{
    MSG msg;
    // The null window takes messages for any window of this thread. The loop ends only when the
    // queue is empty, so a message that a handler posts during its dispatch is delivered by the
    // same pump.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// One handled call as the listener saw it. The floating-point word is cut down to the guard's
// mask, so it can be compared directly with the guard's value.
struct Call {
    std::string who;
    std::string method;
    std::string sender;
    DWORD thread;
    unsigned fpWord;
};

// Declared ahead because the type of action names it before the class is complete.
class Listener;

// Filled by Listener::record on the thread that runs the handler. There is no lock, so it relies
// on handlers running on the bridge thread, which is also the thread that reads it.
std::vector<Call> calls;
// What a handler does after its call has been noted; its result becomes the handler's result. Left
// empty, the handler just succeeds. Tests store lambdas that refer to their own locals, so it must
// be cleared before it could run after such a test.
std::function<CErrorList*(Listener*)> action;

// A listener with two handlers, so that a test can tell by the method name which one a call was
// meant for.
class Listener : public CObject {
public:
    static void initClassInfo(CClassInfo* info)
    {
        CObject::initClassInfo(info);
        // These names are the ones that listenObject, postMethodCall and the "listener-proc"
        // parameter refer to.
        info->addMethodHandler("ping", methodHandler<Listener, &Listener::onPing>);
        info->addMethodHandler("pong", methodHandler<Listener, &Listener::onPong>);
    }
    CErrorList* onPing(CEventParams* params) { return record("ping", params); }
    CErrorList* onPong(CEventParams* params) { return record("pong", params); }

private:
    CErrorList* record(const char* method, CEventParams* params)
    {
        // Noted before the action runs, so a handler that throws, fails or asks for its own
        // release still counts as called.
        calls.push_back({str(getFullName()), method, str(params->getString("sender")), GetCurrentThreadId(),
                         CFloatingPointGuard::current() & CFloatingPointGuard::kMask});
        return action ? action(this) : nullptr;
    }
};

// The process's window classes under a prefix of the tests' own, so that the
// registration tests below can use the product's names.
const wchar_t kTestBridgeClass[] = L"TidewellTestRunBridge";

// Gives each test a fresh tree with a bridge object, a sender and an empty call list. The window
// classes, in contrast, belong to the process and stay registered from one test to the next.
class EventBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registering the same names twice would fail, so this happens only for the first test or
        // after one that left the classes unregistered.
        if (!CWindowClass::get().isBridgeRegistered()) {
            ASSERT_EQ(takeChain(CWindowClass::get().init("TidewellTestRun")), "");
        }
        ASSERT_EQ(std::wstring(CWindowClass::get().getBridgeClassName()), kTestBridgeClass);
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:ui-event-bridge"});
        registerTestClass("test:bridge-listener", objectFactory<Listener>, Listener::initClassInfo);
        // Messages left in the thread's queue are used up before the list is cleared, so they
        // cannot count as calls of this test.
        pump();
        calls.clear();
        action = nullptr;
        root = newRoot();
        // Attached before the init steps and before any child exists. The fixture does not delete
        // it itself.
        server = new CNotifyServer();
        root->setNotifyServer(server);
        ASSERT_EQ(takeChain(root->init()), "");
        ASSERT_EQ(takeChain(root->initAttributes()), "");
        ASSERT_EQ(takeChain(root->initChilds()), "");
        ui = static_cast<CStdEventBridge*>(addInitialised(root, "ui:ui-event-bridge", "ui"));
        ASSERT_NE(ui, nullptr);
        ASSERT_NE(ui->getBridge()->getWindow(), nullptr);
        engine = addInitialised(root, "core:object", "engine");
    }
    // Also runs when an assertion in SetUp has failed, so the root may still be null. The action
    // goes first because the locals it refers to are gone by now, and the last pump empties the
    // queue for the next test.
    void TearDown() override
    {
        action = nullptr;
        if (root)
            root->release();
        pump();
    }

    // Without a parent the listener goes under ui, so "a" gets the full name "ui.a" and its posted
    // calls go through ui's bridge.
    Listener* listener(const char* name, CObject* parent = nullptr)
    {
        return static_cast<Listener*>(addInitialised(parent ? parent : ui, "test:bridge-listener", name));
    }

    // The notifications queued for the bridge window: their lParams.
    std::vector<LPARAM> queuedNumbers()
    {
        std::vector<LPARAM> numbers;
        std::vector<MSG> taken;
        MSG msg;
        HWND window = ui->getBridge()->getWindow();
        // Filtered by window and by message, so messages for other windows, or of other kinds,
        // stay in the queue untouched.
        while (PeekMessageW(&msg, window, kBridgeEventMessage, kBridgeEventMessage, PM_REMOVE)) {
            EXPECT_EQ(msg.wParam, 0u);
            numbers.push_back(msg.lParam);
            taken.push_back(msg);
        }
        // Put back only after the loop, since a message posted inside it would be found again and
        // the loop would not end. The order is kept, so a later pump delivers them as if nobody
        // had looked.
        for (const MSG& m : taken)
            PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
        return numbers;
    }

    // A member rather than a local of SetUp, so it lasts until after TearDown has released the
    // root.
    SharedRootScope shared;
    // The top of the tree. The bridge object and the engine are its children, which is why
    // TearDown releases nothing else.
    CObject* root = nullptr;
    CNotifyServer* server = nullptr;
    // Dangles once a test has released the bridge object; from then on listener() needs an
    // explicit parent.
    CStdEventBridge* ui = nullptr;
    CObject* engine = nullptr;
};

TEST_F(EventBridge, TheBridgeObjectOwnsTheBridgeOfItsSubtree)
{
    Listener* a = listener("a");
    // Both are filled in by findEventBridge, which returns the bridge object itself. Asked from a
    // child, it has to find the one above it.
    uint32_t thread = 0;
    CObjectEventBridge* bridge = nullptr;
    EXPECT_EQ(a->findEventBridge(thread, bridge), ui);
    EXPECT_EQ(thread, GetCurrentThreadId());
    EXPECT_EQ(bridge, ui->getBridge());

    // The hidden window: a tool pop-up of the bridge class that points back
    // at the bridge.
    HWND window = ui->getBridge()->getWindow();
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    EXPECT_EQ(std::wstring(name), kTestBridgeClass);
    // Only the bit in question is compared, because the system may add style bits of its own.
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_POPUP, WS_POPUP);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(ui->getBridge()));
}

// The sender is on the bridge thread here, so it is the true argument alone that makes the call
// wait for the pump.
TEST_F(EventBridge, APostedCallArrivesWithTheNextPump)
{
    listener("a")->listenObject("engine", "changed", "ping");
    EXPECT_EQ(takeChain(engine->sendEvent("changed", true)), "");
    EXPECT_TRUE(calls.empty());
    // Looking does not use the message up: queuedNumbers posts it back, and the pump below still
    // finds it.
    EXPECT_EQ(queuedNumbers().size(), 1u);
    EXPECT_EQ(ui->getBridge()->getPendingCount(), 1);

    pump();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].who, "ui.a");
    EXPECT_EQ(calls[0].method, "ping");
    EXPECT_EQ(calls[0].sender, "engine");
    EXPECT_EQ(ui->getBridge()->getPendingCount(), 0);
}

// A handler that throws: the window procedure catches it, logs it and keeps
// the thread's message loop (the host's) running; later calls still arrive.
TEST_F(EventBridge, AThrowingHandlerDoesNotEscapeTheWindowProcedure)
{
    // One kind of thrown object and the log line it must lead to. With a std::exception the line
    // ends in its what() text; the thrown int has none, so its line is a fixed one.
    struct Case {
        const char* name;
        std::function<void()> raise;
        const char* logged;
    };
    const Case cases[] = {
        {"std::exception", [] { throw std::runtime_error("handler failed"); },
         "Exception in the event bridge window: handler failed"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, "Exception in the event bridge window: std::bad_alloc"},
        {"anything else", [] { throw 42; }, "Unknown exception in the event bridge window."},
    };
    Listener* a = listener("a");
    a->listenObject("engine", "changed", "ping");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        // Refers to the loop's current case, so it is replaced on each round and cleared after the
        // loop.
        action = [&](Listener*) -> CErrorList* {
            c.raise();
            return nullptr;
        };
        // A new capture for each case, so the count of 1 below covers this case's line only.
        LogCapture log;
        EXPECT_EQ(takeChain(engine->sendEvent("changed", true)), "");
        pump();
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(log.count(c.logged), 1) << (log.lines().empty() ? "" : log.lines().front());
    }
    // After three exceptions an ordinary call must still get through the same window.
    action = nullptr;
    calls.clear();
    EXPECT_EQ(takeChain(engine->sendEvent("changed", true)), "");
    pump();
    EXPECT_EQ(calls.size(), 1u);
}

// These sends pass false, yet they must not run the handler on the sending thread: the call has to
// be posted to the bridge's thread instead.
TEST_F(EventBridge, EventsFromOtherThreadsRunOnTheBridgeThread)
{
    listener("a")->listenObject("engine", "changed", "ping");
    constexpr int kThreads = 3;
    constexpr int kSends = 50;
    std::vector<std::thread> senders;
    // Sized before the threads start, and each thread adds only to its own element, so the strings
    // need no lock.
    std::vector<std::string> chains(kThreads);
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kSends; ++i)
                chains[t] += takeChain(engine->sendEvent("changed", false));
        });
    for (std::thread& s : senders)
        s.join();
    for (const std::string& c : chains)
        EXPECT_EQ(c, "");
    // Nothing has pumped since the first send, so a call in the list would have run on a sender's
    // thread.
    EXPECT_TRUE(calls.empty());

    // Every post got a number of its own.
    std::vector<LPARAM> numbers = queuedNumbers();
    ASSERT_EQ(numbers.size(), size_t(kThreads * kSends));
    // Sorting puts equal numbers side by side, and unique returns the end only if it found no such
    // pair. With 3 threads of 50 sends, 150 different numbers are expected.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(std::unique(numbers.begin(), numbers.end()), numbers.end());

    pump();
    ASSERT_EQ(calls.size(), size_t(kThreads * kSends));
    for (const Call& c : calls)
        EXPECT_EQ(c.thread, GetCurrentThreadId());
}

// The queued call names its listener by path and by id. In the second case the path "ui.a" leads
// to an object again, but to a different one, which must not get the call.
TEST_F(EventBridge, ACallForAGoneOrReplacedListenerIsDropped)
{
    struct Case {
        const char* name;
        bool recreate;
    };
    for (const Case& c : {Case{"released", false}, Case{"replaced under the same name", true}}) {
        SCOPED_TRACE(c.name);
        calls.clear();
        Listener* a = listener("a");
        a->listenObject("engine", "changed", "ping");
        EXPECT_EQ(takeChain(engine->sendEvent("changed", true)), "");
        a->release();
        if (c.recreate) {
            Listener* again = listener("a");
            ASSERT_EQ(str(again->getFullName()), "ui.a");
        }
        pump();
        EXPECT_TRUE(calls.empty());
        // Dropping a call must also remove its stored copy, or the count would stay at 1.
        EXPECT_EQ(ui->getBridge()->getPendingCount(), 0);
        // Removes the replacement, so that the name is free again for a further case.
        if (CObject* left = ui->findChild("a"))
            left->release();
    }
}

TEST_F(EventBridge, ReleaseBridgedReleasesOnTheNextPump)
{
    Listener* a = listener("a");
    Listener* b = listener("b");
    // Released from inside its own handler: the release waits until the
    // delivery has returned.
    a->listenObject("engine", "changed", "ping");
    action = [](Listener* self) {
        self->releaseBridged();
        return nullptr;
    };
    // With false on the bridge thread the handler has already run when this returns, so the call
    // is counted without a pump, while the requested release is still waiting in the queue.
    EXPECT_EQ(takeChain(engine->sendEvent("changed", false)), "");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(ui->findChild("a"), a);

    pump();
    EXPECT_EQ(ui->findChild("a"), nullptr);
    EXPECT_EQ(ui->findChild("b"), b);
    // The released listener no longer hears the event, so the count stays at 1.
    EXPECT_EQ(takeChain(engine->sendEvent("changed", false)), "");
    EXPECT_EQ(calls.size(), 1u);

    // A new child that took the name before the pump is not released.
    b->releaseBridged();
    b->release();
    Listener* b2 = listener("b");
    pump();
    EXPECT_EQ(ui->findChild("b"), b2);
}

// The inner event must reach both listeners before the outer one goes on to its second. If a is
// called first, the order is a@0, a@1, b@1, b@0.
TEST_F(EventBridge, ANestedSendCompletesBeforeTheOuterGoesOn)
{
    listener("a")->listenObject("engine", "changed", "ping");
    listener("b")->listenObject("engine", "changed", "pong");
    int depth = 0;
    std::vector<std::string> order;
    action = [&](Listener* self) -> CErrorList* {
        order.push_back(str(self->getFullName()) + "@" + std::to_string(depth));
        // Only the very first call sends again. Calls at depth 1 stop at the first condition; the
        // outer event's second listener is back at depth 0 but finds four entries in the list, so
        // it stops at the second.
        if (depth > 0 || order.size() > 1)
            return nullptr;
        ++depth;
        CErrorList* err = engine->sendEvent("changed", false);
        --depth;
        return err;
    };
    EXPECT_EQ(takeChain(engine->sendEvent("changed", false)), "");
    ASSERT_EQ(order.size(), 4u);
    // Which listener is called first is left open. The first four characters of "ui.a@0" are the
    // name, and the expected order is built from it.
    const std::string first = order[0].substr(0, 4);
    const std::string second = first == "ui.a" ? "ui.b" : "ui.a";
    EXPECT_EQ(order, (std::vector<std::string>{first + "@0", first + "@1", second + "@1", second + "@0"}));
}

TEST_F(EventBridge, AHandlerMayPostDuringItsDispatch)
{
    Listener* a = listener("a");
    int posts = 0;
    action = [&](Listener* self) {
        // The first call posts one more, that one posts another, and the third finds posts at 2
        // and stops. This makes three calls and keeps the pump from running for ever.
        if (posts < 2) {
            ++posts;
            CEventParams params;
            self->postMethodCall("again", "pong", params);
        }
        return nullptr;
    };
    CEventParams params;
    a->postMethodCall("first", "ping", params);
    // The first pump delivers the first call and also the ones posted during
    // it, each through a notification of its own.
    pump();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].sender, "first");
    EXPECT_EQ(calls[1].sender, "again");
    EXPECT_EQ(calls[2].method, "pong");
}

TEST_F(EventBridge, TheCopyIsTakenAtThePost)
{
    listener("a");
    CUIEventBridge* bridge = ui->getBridge();
    CEventParams params;
    // The four parameters of a bridged call, set by hand: who sends, the listener's path and id,
    // and the method to run. The id has to be that of the living object, as a call for another id
    // is dropped.
    params.param("sender").setString("before");
    params.param("listener").setString("ui.a");
    params.param("listener-id").setInt(ui->findChild("a")->getListenerId());
    params.param("listener-proc").setString("ping");
    EXPECT_EQ(bridge->postEvent(params), nullptr);
    params.param("sender").setString("after");
    // If the bridge kept a reference instead of a copy, the pump would see "after" and "pong", or
    // nothing at all once the parameters are cleared.
    params.param("listener-proc").setString("pong");
    params.clear();
    pump();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].sender, "before");
    EXPECT_EQ(calls[0].method, "ping");
}

TEST_F(EventBridge, ANumberNotPendingDoesNothing)
{
    listener("a")->listenObject("engine", "changed", "ping");
    EXPECT_EQ(takeChain(engine->sendEvent("changed", true)), "");
    const std::vector<LPARAM> numbers = queuedNumbers();
    ASSERT_EQ(numbers.size(), 1u);
    pump();
    ASSERT_EQ(calls.size(), 1u);

    // Delivered already, never stored: nothing, and no error.
    HWND window = ui->getBridge()->getWindow();
    PostMessageW(window, kBridgeEventMessage, 0, numbers[0]);
    PostMessageW(window, kBridgeEventMessage, 0, numbers[0] + 1000);
    pump();
    EXPECT_EQ(calls.size(), 1u);
    // Calling the bridge directly shows its return value, which a posted message would not: an
    // unknown number gives null, not an error.
    EXPECT_EQ(ui->getBridge()->deliverEvent(int32_t(numbers[0])), nullptr);
}

TEST_F(EventBridge, AFailedPostKeepsNoCopy)
{
    listener("a")->listenObject("engine", "changed", "ping");
    CUIEventBridge* bridge = ui->getBridge();
    // A bridge whose window is gone can no longer be reached.
    ASSERT_TRUE(DestroyWindow(bridge->getWindow()));
    // The post itself fails, so the error comes back to the sender at once instead of showing up
    // at delivery.
    const std::string chain = takeChain(engine->sendEvent("changed", true));
    // The first line of the chain is the message; the lines after it name the source places it
    // passed through.
    EXPECT_EQ(chain.substr(0, chain.find('\n')), "Post message error 1400.");
    EXPECT_NE(chain.find("\nUI/CStdEventBridge.cpp( "), std::string::npos) << chain;
    EXPECT_EQ(bridge->getPendingCount(), 0);

    // A posted method call that fails is logged instead.
    LogCapture log;
    CEventParams params;
    ui->findChild("a")->postMethodCall("x", "ping", params);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0], "Post message error 1400.");
    EXPECT_EQ(bridge->getPendingCount(), 0);
}

// The order of the steps matters: release the only window of the class, unregister the class, make
// the bridge, then register the class again. From the first step on, ui must not be used.
TEST_F(EventBridge, ABridgeWithoutAWindowRefusesEveryPost)
{
    // The bridge class is not registered while this bridge is made (a class
    // that still has windows cannot be unregistered).
    ui->release();
    CWindowClass::get().deinit();
    ASSERT_FALSE(CWindowClass::get().isBridgeRegistered());
    CStdEventBridge* orphan = static_cast<CStdEventBridge*>(addInitialised(root, "ui:ui-event-bridge", "orphan"));
    ASSERT_EQ(takeChain(CWindowClass::get().init("TidewellTestRun")), "");
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->getBridge()->getWindow(), nullptr);
    listener("a", orphan)->listenObject("engine", "changed", "ping");
    // PostMessageW with a null window queues a thread message and succeeds, so this error needs a
    // check for the missing window.
    EXPECT_EQ(takeMessage(engine->sendEvent("changed", true)), "Post message error 1400.");
    EXPECT_EQ(orphan->getBridge()->getPendingCount(), 0);
    pump();
    EXPECT_TRUE(calls.empty());
}

// Uses a second bridge with a window of its own, so the fixture's bridge stays as it was.
// Releasing the object has to destroy the window, and nothing may arrive for the listener that
// went with it.
TEST_F(EventBridge, DestroyingTheBridgeObjectDropsWhatIsQueued)
{
    CStdEventBridge* second = static_cast<CStdEventBridge*>(addInitialised(root, "ui:ui-event-bridge", "second"));
    listener("a", second)->listenObject("engine", "changed", "ping");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(takeChain(engine->sendEvent("changed", true)), "");
    EXPECT_EQ(second->getBridge()->getPendingCount(), 3);
    HWND window = second->getBridge()->getWindow();
    second->release();
    EXPECT_FALSE(IsWindow(window));
    pump();
    EXPECT_TRUE(calls.empty());
}

TEST_F(EventBridge, AFailingCallIsLoggedByTheWindowProcedure)
{
    listener("a")->listenObject("engine", "changed", "ping");
    action = [](Listener*) { return ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_handler Handler failed."); };
    // Empty although the handler will fail: the send ends with the post. At delivery there is no
    // caller left to take the error, so the window procedure logs it.
    EXPECT_EQ(takeChain(engine->sendEvent("changed", true)), "");
    LogCapture log;
    pump();
    ASSERT_EQ(calls.size(), 1u);
    // At least the message and the three trace lines checked below; the lines between them are
    // left open.
    ASSERT_GE(log.lines().size(), 4u);
    EXPECT_EQ(log.lines()[0], "Handler failed.");
    // The trace ends with the dispatch (the bridge object's name) and the
    // delivery.
    std::vector<std::string> tail;
    // The source line number, as in "( 123 )", is cut out of each entry, so edits to those sources
    // do not break the comparison.
    for (size_t i = log.lines().size() - 3; i < log.lines().size(); ++i)
        tail.push_back(std::regex_replace(log.lines()[i], std::regex("\\( [0-9]+ \\)"), ""));
    EXPECT_EQ(tail, (std::vector<std::string>{"Core/CObject.cpp // ui.a", "UI/CStdEventBridge.cpp // ui",
                                              "UI/CStdEventBridge.cpp"}));
}

// A handler must see the guard's floating-point word whatever the thread had set, and the thread
// must get its own setting back afterwards.
TEST_F(EventBridge, TheWindowProcedureRunsUnderTheSystemsFloatingPointWord)
{
    listener("a")->listenObject("engine", "changed", "ping");
    EXPECT_EQ(takeChain(engine->sendEvent("changed", true)), "");
    const unsigned saved = CFloatingPointGuard::current();
    // Rounding toward zero plays the part of a host's own setting, one that can be recognised
    // again after the pump.
    _controlfp(_RC_CHOP, _MCW_RC);
    pump();
    const unsigned after = CFloatingPointGuard::current();
    // Restored before the assertions, because a failing ASSERT leaves the function and would pass
    // the changed rounding on to later tests.
    _controlfp(saved, CFloatingPointGuard::kMask);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fpWord, CFloatingPointGuard::kValue);
    EXPECT_EQ(after & _MCW_RC, unsigned(_RC_CHOP));
}

// ---- Window classes --------------------------------------------------------------

struct ClassQuery {
    // False when no such class is registered for this module; the other fields count only when it
    // is true.
    bool found;
    UINT style;
    WNDPROC proc;
    HCURSOR cursor;
    HBRUSH background;
};

ClassQuery queryClass(const wchar_t* name)
{
    WNDCLASSEXW info = {};
    // The system requires the structure's size to be set before the call.
    info.cbSize = sizeof(info);
    ClassQuery q = {};
    q.found = GetClassInfoExW(CSystem::getOwnModule(), name, &info) != 0;
    q.style = info.style;
    q.proc = info.lpfnWndProc;
    q.cursor = info.hCursor;
    q.background = info.hbrBackground;
    return q;
}

TEST(WindowClasses, BothClassesAreRegisteredUnderThePrefixAndGoneAfterDeinit)
{
    // An object of its own rather than the process-wide one, so its deinit leaves the fixture's
    // classes registered.
    CWindowClass classes;
    ASSERT_EQ(takeChain(classes.init("QuorvaneTidewell")), "");
    EXPECT_EQ(std::wstring(classes.getWindowClassName()), L"QuorvaneTidewellUIWindow");
    EXPECT_EQ(std::wstring(classes.getBridgeClassName()), L"QuorvaneTidewellBridge");

    const ClassQuery window = queryClass(L"QuorvaneTidewellUIWindow");
    ASSERT_TRUE(window.found);
    EXPECT_EQ(window.style, UINT(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS));
    EXPECT_EQ(window.proc, &uiWindowProc);
    EXPECT_EQ(window.cursor, LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
    EXPECT_EQ(window.background, nullptr);
    const ClassQuery bridge = queryClass(L"QuorvaneTidewellBridge");
    ASSERT_TRUE(bridge.found);
    EXPECT_EQ(bridge.style, 0u);
    EXPECT_EQ(bridge.proc, &bridgeWindowProc);

    // A 16-bit prefix gives the same names.
    CString wide("QuorvaneTidewell");
    wide.toWide();
    CWindowClass again;
    // The names are already taken by the first object. The window class is tried first and fails,
    // so the bridge class is not registered either.
    EXPECT_EQ(takeMessage(again.init(wide)), "Unable to register window class (error 1410).");
    EXPECT_FALSE(again.isWindowRegistered());
    EXPECT_FALSE(again.isBridgeRegistered());

    classes.deinit();
    EXPECT_FALSE(queryClass(L"QuorvaneTidewellUIWindow").found);
    EXPECT_FALSE(queryClass(L"QuorvaneTidewellBridge").found);
    classes.deinit();  // a second deinit does nothing
}

// The test takes the bridge's name beforehand. The window class, which is registered first, still
// succeeds, so the object is left with one of the two and must clean up just that one.
TEST(WindowClasses, ABridgeClassFailureLeavesTheWindowClassForDeinit)
{
    WNDCLASSW taken = {};
    taken.lpfnWndProc = DefWindowProcW;
    taken.hInstance = CSystem::getOwnModule();
    taken.lpszClassName = L"TidewellClashBridge";
    ASSERT_NE(RegisterClassW(&taken), 0);
    {
        CWindowClass classes;
        EXPECT_EQ(takeMessage(classes.init("TidewellClash")), "Unable to register bridge window class (error 1410).");
        EXPECT_TRUE(classes.isWindowRegistered());
        EXPECT_FALSE(classes.isBridgeRegistered());
        EXPECT_TRUE(queryClass(L"TidewellClashUIWindow").found);
    }  // the destructor unregisters what it registered
    EXPECT_FALSE(queryClass(L"TidewellClashUIWindow").found);
    // The clashing class belongs to the test, so the destructor must not have removed it; the test
    // does so itself.
    EXPECT_TRUE(queryClass(L"TidewellClashBridge").found);
    UnregisterClassW(L"TidewellClashBridge", CSystem::getOwnModule());
}

TEST(WindowClasses, TheEditorWindowProcedureLeavesMessagesToTheSystem)
{
    CWindowClass classes;
    ASSERT_EQ(takeChain(classes.init("TidewellProcTest")), "");
    HWND window = CreateWindowExW(0, classes.getWindowClassName(), L"title", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, CSystem::getOwnModule(), nullptr);
    ASSERT_NE(window, nullptr);
    wchar_t text[16] = {};
    // The default procedure answers with the stored title. The result counts the characters
    // without the terminating zero, 5 for "title".
    EXPECT_EQ(SendMessageW(window, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(text)), 5);
    EXPECT_EQ(std::wstring(text), L"title");
    // Destroyed before deinit, since a class that still has a window cannot be unregistered.
    DestroyWindow(window);
    classes.deinit();
}

}  // namespace
