#include "Core/CEventParams.h"
#include "Core/CNotifyServer.h"
#include "Core/CSystem.h"
#include "Core/CThread.h"
#include "Core/CTimer.h"
#include "Core/CoreClassRows.h"

#include "ObjectTestSupport.h"

#include <float.h>

#include <deque>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

const char* const kPrefix = "QuorvaneTidewell";

// A bridge that only counts what is posted to it.
class CountingBridge : public CObjectEventBridge {
public:
    CErrorList* postEvent(const CEventParams&) override
    {
        ++posted;
        return nullptr;
    }
    int posted = 0;
};

// A root that owns its event bridge on the creating thread, so that the
// listeners below it are called directly, as under the editor's bridge.
class DirectRoot : public CObject {
public:
    DirectRoot()
    {
        inheritBridge = false;
        ownerThreadId = GetCurrentThreadId();
        eventBridge = &bridge;
    }
    ~DirectRoot() override { eventBridge = nullptr; }
    CountingBridge bridge;
};

// Counts "tick" events and notes the control word each one ran under.
class TickListener : public CObject {
public:
    CErrorList* onTick(CEventParams* params)
    {
        ++ticks;
        controlWord = CFloatingPointGuard::current();
        sender = str(params->getString("sender"));
        if (fail)
            return ZEM_ERROR(nullptr, getFullName(), "@zemstr_Test_onTick Tick refused.");
        return nullptr;
    }
    static void initClassInfo(CClassInfo* info)
    {
        CObject::initClassInfo(info);
        info->addMethodHandler("on-tick", methodHandler<TickListener, &TickListener::onTick>);
    }
    int ticks = 0;
    bool fail = false;
    unsigned controlWord = 0;
    std::string sender;
};

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!CTimerClass::get().isRegistered()) {
            ASSERT_EQ(takeChain(CTimerClass::get().init(kPrefix)), "");
        }
        zemtest::registerRowsOf(zem::coreClassRows(), {"core:timer"});
        registerTestClass("test:tick-listener", objectFactory<TickListener>, TickListener::initClassInfo);

        root = new DirectRoot();
        root->initAsRoot();
        root->setNotifyServer(new CNotifyServer());
        ASSERT_EQ(takeChain(root->init()), "");
        ASSERT_EQ(takeChain(root->initAttributes()), "");
        ASSERT_EQ(takeChain(root->initChilds()), "");
        ASSERT_EQ(takeChain(root->createChild(listener, "test:tick-listener", "listener", false, nullptr, nullptr)),
                  "");
    }

    void TearDown() override { root->release(); }

    // A timer child made with these attributes, listened to by `listener`.
    CTimer* makeTimer(const std::vector<std::pair<const char*, const char*>>& attrs)
    {
        // The object keeps a pointer to its creation attributes.
        CAttrMap& creation = creations.emplace_back();
        for (const auto& a : attrs)
            creation.findOrInsert(a.first).setCString(a.second);
        CTimer* timer = nullptr;
        EXPECT_EQ(takeChain(root->createChild(timer, "core:timer", "timer", false, &creation, nullptr)), "");
        if (timer)
            listener->listenObject(timer->getFullName(), "tick", "on-tick");
        return timer;
    }

    // Pumps this thread's messages until the listener has `count` ticks, or
    // gives up after a generous wait (a missing tick fails the caller).
    void pumpUntilTicks(int count)
    {
        const DWORD start = GetTickCount();
        MSG msg;
        while (listener->ticks < count && GetTickCount() - start < 10000) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }

    // Trees initialised without a shared root are frozen.
    SharedRootScope shared;
    DirectRoot* root = nullptr;
    TickListener* listener = nullptr;
    std::deque<CAttrMap> creations;
};

}  // namespace

TEST_F(TimerTest, RateAttributesGiveTheElapse)
{
    struct Case {
        const char* attr;
        const char* text;
        uint32_t elapse;
    };
    const std::vector<Case> cases = {
        {"fps", "40", 25},          {"fps", "3", 333},         {"fps", "0", 33},          {"fps", "", 33},
        {"fps", "fast", 33},        {"fps", "0.0001", 33},     {"fps", "-5", 33},         {"fps", "0.0002", 5000000},
        {"interval", "0.25", 250},  {"interval", "0", 33},     {"interval", "", 33},      {"interval", "0.0001", 33},
        {"interval", "0.0004", 0},  {"interval", "2", 2000},   {"interval", "x", 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + "=" + c.text);
        CTimer* timer = makeTimer({});
        ASSERT_NE(timer, nullptr);
        // A write runs the handler at once; an empty or unreadable text too.
        EXPECT_EQ(takeChain(timer->setAttribute(c.attr, c.text, true)), "");
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->getElapse(), c.elapse);
        timer->release();
    }
}

TEST_F(TimerTest, DefinitionRatesRunAtInitialisationAndIntervalWins)
{
    CTimer* fpsOnly = makeTimer({{"fps", "40"}});
    ASSERT_NE(fpsOnly, nullptr);
    EXPECT_TRUE(fpsOnly->isActive());
    EXPECT_EQ(fpsOnly->getElapse(), 25u);
    EXPECT_DOUBLE_EQ(fpsOnly->getPeriod(), 0.025);

    // Both pending at creation: "fps" runs first, then "interval" decides.
    CTimer* both = makeTimer({{"fps", "40"}, {"interval", "0.5"}});
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->getElapse(), 500u);

    // Neither rate: the timer stays silent.
    CTimer* silent = makeTimer({});
    ASSERT_NE(silent, nullptr);
    EXPECT_NE(silent->getWindow(), nullptr);
    EXPECT_FALSE(silent->isActive());
    EXPECT_EQ(silent->getPeriod(), 0.0);
}

TEST_F(TimerTest, AnUnchangedPeriodKeepsTheRunningTimer)
{
    CTimer* timer = makeTimer({{"fps", "40"}});
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->isActive());
    HWND window = timer->getWindow();

    // Take the system timer away behind the object's back: only a restart
    // brings one back.
    ASSERT_TRUE(KillTimer(window, 0));
    EXPECT_EQ(takeChain(timer->setAttribute("fps", "40", true)), "");
    EXPECT_FALSE(KillTimer(window, 0)) << "the same rate restarted the timer";
    // The same period reached through "interval" is no change either.
    EXPECT_EQ(takeChain(timer->setAttribute("interval", "0.025", true)), "");
    EXPECT_FALSE(KillTimer(window, 0));

    EXPECT_EQ(takeChain(timer->setAttribute("fps", "50", true)), "");
    EXPECT_EQ(timer->getElapse(), 20u);
    EXPECT_TRUE(KillTimer(window, 0)) << "a new rate must restart the timer";
}

TEST_F(TimerTest, StopTimerStopsTheSystemTimer)
{
    CTimer* timer = makeTimer({{"fps", "40"}});
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->isActive());
    timer->stopTimer();
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(KillTimer(timer->getWindow(), 0)) << "the system timer is still running";

    // A restart at the same rate (the period is unchanged, so through
    // initTimer) runs again.
    EXPECT_EQ(takeChain(timer->initTimer()), "");
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(KillTimer(timer->getWindow(), 0));
}

TEST_F(TimerTest, TheSystemTimerRunsOnlyWhileTheTicksAreHeard)
{
    CTimer* timer = makeTimer({{"fps", "40"}});
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->isActive());
    TickListener* second = nullptr;
    ASSERT_EQ(takeChain(root->createChild(second, "test:tick-listener", "second", false, nullptr, nullptr)), "");
    second->listenObject(timer->getFullName(), "tick", "on-tick");

    listener->unlistenObject(timer->getFullName(), "tick");
    EXPECT_TRUE(timer->isActive()) << "one listener is left";
    second->unlistenObject(timer->getFullName(), "tick");
    EXPECT_FALSE(timer->isHeard());
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(KillTimer(timer->getWindow(), 0)) << "an unheard timer still runs";

    // A new rate while nobody listens is kept for later.
    EXPECT_EQ(takeChain(timer->setAttribute("fps", "50", true)), "");
    EXPECT_FALSE(timer->isActive());
    listener->listenObject(timer->getFullName(), "tick", "on-tick");
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->getElapse(), 20u);
    pumpUntilTicks(2);
    EXPECT_GE(listener->ticks, 2);

    // A timer made while its ticks are heard already starts at once.
    CTimer* later = nullptr;
    CAttrMap& creation = creations.emplace_back();
    creation.findOrInsert("fps").setCString("40");
    second->listenObject("later", "tick", "on-tick");
    ASSERT_EQ(takeChain(root->createChild(later, "core:timer", "later", false, &creation, nullptr)), "");
    EXPECT_TRUE(later->isActive());
    second->release();
    EXPECT_FALSE(later->isActive());
}

TEST_F(TimerTest, ATimerOutsideAnEventTreeRunsWithoutListeners)
{
    DirectRoot* bare = new DirectRoot();
    bare->initAsRoot();
    ASSERT_EQ(takeChain(bare->init()), "");
    ASSERT_EQ(takeChain(bare->initAttributes()), "");
    ASSERT_EQ(takeChain(bare->initChilds()), "");
    CAttrMap& creation = creations.emplace_back();
    creation.findOrInsert("fps").setCString("40");
    CTimer* timer = nullptr;
    ASSERT_EQ(takeChain(bare->createChild(timer, "core:timer", "timer", false, &creation, nullptr)), "");
    EXPECT_TRUE(timer->isHeard());
    EXPECT_TRUE(timer->isActive());
    bare->release();
}

TEST_F(TimerTest, TimerMessagesSendTick)
{
    CTimer* timer = makeTimer({});
    ASSERT_NE(timer, nullptr);
    SendMessageW(timer->getWindow(), WM_TIMER, 0, 0);
    SendMessageW(timer->getWindow(), WM_TIMER, 7, 0);  // any identifier
    EXPECT_EQ(listener->ticks, 2);
    EXPECT_EQ(listener->sender, str(timer->getFullName()));

    // A failing delivery is logged and dropped; the next tick still comes.
    {
        LogCapture log;
        listener->fail = true;
        EXPECT_EQ(SendMessageW(timer->getWindow(), WM_TIMER, 0, 0), 0);
        listener->fail = false;
        EXPECT_EQ(log.count("Tick refused."), 1);
        SendMessageW(timer->getWindow(), WM_TIMER, 0, 0);
        EXPECT_EQ(listener->ticks, 4);
    }

    // The system timer delivers through the message loop.
    EXPECT_EQ(takeChain(timer->setAttribute("fps", "500", true)), "");
    pumpUntilTicks(8);
    EXPECT_GE(listener->ticks, 8);
}

TEST_F(TimerTest, OtherMessagesGetTheDefaultHandling)
{
    CTimer* timer = makeTimer({});
    ASSERT_NE(timer, nullptr);
    const wchar_t* text = L"\u00e9t\u00e9 \u2192";
    SendMessageW(timer->getWindow(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    wchar_t back[16] = {};
    GetWindowTextW(timer->getWindow(), back, 16);
    EXPECT_EQ(std::wstring(back), std::wstring(text));
    EXPECT_EQ(listener->ticks, 0);

    // A window of the class whose user data holds no timer sends nothing.
    HWND bare = CreateWindowExW(WS_EX_TOOLWINDOW, CTimerClass::get().getClassName(), nullptr, WS_POPUP, 0, 0, 0, 0,
                                nullptr, nullptr, CSystem::getOwnModule(), nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(SendMessageW(bare, WM_TIMER, 0, 0), 0);
    DestroyWindow(bare);
    EXPECT_EQ(listener->ticks, 0);
}

TEST_F(TimerTest, TicksRunUnderTheSystemWordAndLeaveTheHostsWord)
{
    CTimer* timer = makeTimer({});
    ASSERT_NE(timer, nullptr);
    const unsigned before = CFloatingPointGuard::current();
    // A host that rounds toward zero and unmasks division by zero.
    _clearfp();
    _controlfp(_RC_CHOP, _MCW_RC);
    _controlfp(_EM_INVALID | _EM_DENORMAL | _EM_OVERFLOW | _EM_UNDERFLOW | _EM_INEXACT, _MCW_EM);
    const unsigned host = CFloatingPointGuard::current();
    SendMessageW(timer->getWindow(), WM_TIMER, 0, 0);
    const unsigned after = CFloatingPointGuard::current();
    _controlfp(before, CFloatingPointGuard::kMask);

    ASSERT_EQ(listener->ticks, 1);
    EXPECT_EQ(listener->controlWord & CFloatingPointGuard::kMask & ~unsigned(_EM_DENORMAL),
              CFloatingPointGuard::kValue & ~unsigned(_EM_DENORMAL));
    EXPECT_EQ(after & CFloatingPointGuard::kMask, host & CFloatingPointGuard::kMask);
}

TEST_F(TimerTest, ReleaseStopsTheTimerAndDestroysTheWindow)
{
    CTimer* timer = makeTimer({{"fps", "40"}});
    ASSERT_NE(timer, nullptr);
    HWND window = timer->getWindow();
    ASSERT_TRUE(IsWindow(window));
    timer->release();
    // No window, so no further timer message and no tick.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(root->getChildCount(), 1);  // the listener only
}

TEST_F(TimerTest, WithoutTheWindowClassTheTimerCannotBeMade)
{
    CTimerClass::get().deinit();
    CTimer* timer = nullptr;
    const std::string err = takeChain(root->createChild(timer, "core:timer", "timer", false, nullptr, nullptr));
    ASSERT_EQ(takeChain(CTimerClass::get().init(kPrefix)), "");
    EXPECT_EQ(err.rfind("Timer window creation error ", 0), 0u) << err;
    EXPECT_NE(err.find("Core/CTimer.cpp"), std::string::npos) << err;
}

TEST(TimerClass, RegistersUnderThePrefixAndUnregisters)
{
    // A class of its own, so the process's registration stays as it is.
    CTimerClass first;
    ASSERT_EQ(takeChain(first.init("ZemTestClass")), "");
    EXPECT_TRUE(first.isRegistered());
    EXPECT_EQ(std::wstring(first.getClassName()), L"ZemTestClassTimer");
    WNDCLASSW info{};
    EXPECT_TRUE(GetClassInfoW(CSystem::getOwnModule(), L"ZemTestClassTimer", &info));
    EXPECT_EQ(info.lpfnWndProc, &CTimer::timerWindowProc);

    CTimerClass second;
    const std::string err = takeChain(second.init("ZemTestClass"));
    EXPECT_EQ(err.substr(0, err.find('\n')),
              "Unable to register timer window class: error " + std::to_string(ERROR_CLASS_ALREADY_EXISTS) + ".");
    EXPECT_FALSE(second.isRegistered());
    EXPECT_EQ(std::wstring(second.getClassName()), L"");

    first.deinit();
    EXPECT_FALSE(first.isRegistered());
    EXPECT_FALSE(GetClassInfoW(CSystem::getOwnModule(), L"ZemTestClassTimer", &info));
    first.deinit();  // again: nothing
}
