/*
 * Exercises the life cycle of a worker thread from start to stop, together with its events,
 * priority, floating-point state, name registration and error reporting. The test thread forwards
 * its entry point to a function the test supplies, so that function runs on the worker and writes
 * its observations into locals of the test. Those locals are plain variables: the tests read them
 * after stop() has returned, or after a Signal the body set once it had written them. Tests that
 * change process-wide state, such as error window suppression or registered names, put it back at
 * their end.
 */
#include "Core/CErrorList.h"
#include "Core/CErrorWindow.h"
#include "Core/CSystem.h"
#include "Core/CThread.h"

#include "FileTestFolder.h"
#include "LineRecorder.h"
#include "OwnWindows.h"

#include <gtest/gtest.h>

#include <float.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

using namespace zem;
using zemtest::CLineRecorder;
using zemtest::findOwnWindow;
using zemtest::str;
using zemtest::takeMessage;

namespace {

// A thread whose body the test supplies.
class CTestThread : public CThread {
public:
    using CThread::CThread;
    // The stop has to happen here and not only in the base: body is destroyed before the base
    // destructor runs, and a live thread would still be executing it.
    ~CTestThread() override { stop(); }
    // A null result means the run ended without an error. With no body set, the thread simply
    // starts and ends.
    CErrorList* execute() override { return body ? body(*this) : nullptr; }
    std::function<CErrorList*(CTestThread&)> body;
};

// A manual-reset event for handshakes between the test and a body.
class Signal {
public:
    // Manual reset and initially unset: a set() that comes before wait() is not lost, and the
    // event stays set until reset() is called.
    Signal() : handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Signal() { CloseHandle(handle); }
    void set() { SetEvent(handle); }
    void reset() { ResetEvent(handle); }
    // Waits (at most a generous while, so that a fault fails instead of hanging).
    bool wait() { return WaitForSingleObject(handle, 20000) == WAIT_OBJECT_0; }

private:
    HANDLE handle;
};

// A body that waits for updates until stopped, counting them.
std::function<CErrorList*(CTestThread&)> waitingBody(int* updates = nullptr, Signal* started = nullptr)
{
    // The pointers are copied into the body, so the counter and the Signal must outlive the
    // thread. Either may be null when the test has no use for it.
    return [updates, started](CTestThread& self) -> CErrorList* {
        if (started)
            started->set();
        // True means an update arrived, false means stop, so a stop is never counted as an update.
        while (self.waitUpdate())
            if (updates)
                ++*updates;
        return nullptr;
    };
}

TEST(CThread, RunningTwiceReportsAndLeavesTheFirstThread)
{
    CTestThread thread;
    thread.body = waitingBody();
    ASSERT_EQ(thread.runThread(false), nullptr);
    const uint32_t id = thread.getThreadId();
    HANDLE handle = thread.getThreadHandle();

    EXPECT_EQ(takeMessage(thread.runThread(false)), "Thread is already running.");
    EXPECT_TRUE(thread.isRunning());
    EXPECT_EQ(thread.getThreadId(), id);
    EXPECT_EQ(thread.getThreadHandle(), handle);
    // A zero timeout only asks for the state: the handle is still unsignalled, so the first thread
    // is alive after the refused second start.
    EXPECT_EQ(WaitForSingleObject(handle, 0), DWORD(WAIT_TIMEOUT));
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
}

TEST(CThread, StopOfAnIdleObjectDoesNothingAndStopTwiceStopsOnce)
{
    CTestThread idle;
    idle.stop();
    EXPECT_FALSE(idle.isRunning());
    // No update event exists before the first run, so callers must fetch it after runThread().
    EXPECT_EQ(idle.getUpdateEvent(), nullptr);

    CTestThread thread;
    int updates = 0;
    thread.body = waitingBody(&updates);
    ASSERT_EQ(thread.runThread(false), nullptr);
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.getThreadHandle(), nullptr);
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    // Reading the plain counter here relies on stop() returning only once the body has ended.
    EXPECT_EQ(updates, 0);
}

TEST(CThread, UpdatesWakeTheBodyAndStopEndsIt)
{
    CTestThread thread;
    Signal done;
    int updates = 0;
    thread.body = [&](CTestThread& self) -> CErrorList* {
        while (self.waitUpdate()) {
            ++updates;
            done.set();
        }
        return nullptr;
    };
    ASSERT_EQ(thread.runThread(false), nullptr);
    for (int i = 1; i <= 3; ++i) {
        // Reset before the update is sent. In the other order the body could set the Signal first,
        // the reset would erase it, and the wait would time out.
        done.reset();
        SetEvent(thread.getUpdateEvent());
        ASSERT_TRUE(done.wait());
        // The body counts before it signals and then waits again, so nothing writes the counter
        // while it is read here.
        EXPECT_EQ(updates, i);
    }
    thread.stop();
    EXPECT_EQ(updates, 3);
}

TEST(CThread, ARestartReusesTheEventsAndRegistersTheNameAgain)
{
    CTestThread thread(CString("worker"));
    std::vector<std::string> namesSeen;
    thread.body = [&](CTestThread& self) -> CErrorList* {
        // Registered before the body's first instruction.
        namesSeen.push_back(str(getThreadName(uint32_t(GetCurrentThreadId()))));
        while (self.waitUpdate()) {
        }
        return nullptr;
    };
    ASSERT_EQ(thread.runThread(false), nullptr);
    // Kept from before the stop, so that the name can be looked up under this id after the thread
    // has ended.
    const uint32_t firstId = thread.getThreadId();
    HANDLE update = thread.getUpdateEvent();
    HANDLE stopEvent = thread.getStopEvent();
    EXPECT_EQ(str(getThreadName(firstId)), "worker");
    thread.stop();
    EXPECT_EQ(str(getThreadName(firstId)), "");

    ASSERT_EQ(thread.runThread(false), nullptr);
    // Equal handles mean that the second run made no new events: a handle fetched during the first
    // run still reaches the second.
    EXPECT_EQ(thread.getUpdateEvent(), update);
    EXPECT_EQ(thread.getStopEvent(), stopEvent);
    EXPECT_EQ(str(getThreadName(thread.getThreadId())), "worker");
    thread.stop();
    EXPECT_EQ(str(getThreadName(thread.getThreadId())), "");
    EXPECT_EQ(namesSeen, (std::vector<std::string>{"worker", "worker"}));
}

TEST(CThread, AnUnnamedThreadNeverTouchesTheRegistry)
{
    CTestThread thread;
    thread.body = waitingBody();
    ASSERT_EQ(thread.runThread(false), nullptr);
    const uint32_t id = thread.getThreadId();
    EXPECT_EQ(str(getThreadName(id)), "");
    // A name someone else put there survives the unnamed thread's stop.
    registerThreadName(id, CString("other"));
    thread.stop();
    EXPECT_EQ(str(getThreadName(id)), "other");
    // The unnamed thread left this entry alone, so the test removes it. Windows reuses thread ids,
    // and a later thread could otherwise inherit the name.
    unregisterThreadName(id);
}

TEST(CThread, HighPriorityMeansTimeCritical)
{
    struct Case {
        bool highPriority;
        int expected;
    };
    for (const Case& c : {Case{true, THREAD_PRIORITY_TIME_CRITICAL}, Case{false, THREAD_PRIORITY_NORMAL}}) {
        CTestThread thread;
        // Matches neither expected priority, so a body that never ran cannot pass.
        int seenByBody = -100;
        thread.body = [&](CTestThread& self) -> CErrorList* {
            // Read as the body's first act: the priority must already be in force when the body
            // starts.
            seenByBody = GetThreadPriority(GetCurrentThread());
            while (self.waitUpdate()) {
            }
            return nullptr;
        };
        ASSERT_EQ(thread.runThread(c.highPriority), nullptr);
        // Asked before stop(), which clears the thread handle.
        EXPECT_EQ(GetThreadPriority(thread.getThreadHandle()), c.expected);
        thread.stop();
        EXPECT_EQ(seenByBody, c.expected) << "high " << c.highPriority;
    }
}

TEST(CThread, AStopSignalTheBodyDidNotConsumeStaysForTheNextRun)
{
    CTestThread thread;
    int run = 0;
    // Starts as true, so false can only come from a wait in the second run.
    bool secondRunFirstWait = true;
    thread.body = [&](CTestThread& self) -> CErrorList* {
        if (++run == 2)
            secondRunFirstWait = self.waitUpdate();
        return nullptr;  // the first run returns without waiting
    };
    ASSERT_EQ(thread.runThread(false), nullptr);
    thread.stop();
    ASSERT_EQ(thread.runThread(false), nullptr);
    thread.stop();
    EXPECT_EQ(run, 2);
    EXPECT_FALSE(secondRunFirstWait);
}

TEST(CThread, IsStopSignalledPollsAndConsumes)
{
    CTestThread thread;
    Signal polled;
    std::vector<bool> answers;
    thread.body = [&](CTestThread& self) -> CErrorList* {
        answers.push_back(self.isStopSignalled());  // nothing yet
        polled.set();
        while (!self.isStopSignalled())
            Sleep(1);
        answers.push_back(self.isStopSignalled());  // consumed by the poll that saw it
        return nullptr;
    };
    ASSERT_EQ(thread.runThread(false), nullptr);
    // Without this wait the stop could arrive before the body's first poll, which would then
    // answer true.
    ASSERT_TRUE(polled.wait());
    thread.stop();
    // The first false was polled before the stop. The loop then ended on a true that used up the
    // signal, so the poll after it gives the second false.
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
}

TEST(CThread, WaitWithMessagesKeepsTheBodysWindowsAlive)
{
    CTestThread thread;
    Signal ready;
    Signal updated;
    HWND window = nullptr;
    int updates = 0;
    thread.body = [&](CTestThread& self) -> CErrorList* {
        // Created on the body's thread, because a window's messages are delivered to the thread
        // that created it.
        window = CreateWindowExW(0, L"STATIC", L"alive", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ready.set();
        while (self.waitUpdateWithMessages()) {
            ++updates;
            updated.set();
        }
        // Windows lets only the creating thread destroy a window, so this belongs in the body and
        // not in the test.
        DestroyWindow(window);
        return nullptr;
    };
    ASSERT_EQ(thread.runThread(false), nullptr);
    ASSERT_TRUE(ready.wait());
    ASSERT_NE(window, nullptr);

    // A message sent from another thread is served while the body waits.
    wchar_t text[16] = {};
    DWORD_PTR copied = 0;
    // The sent message is handled only when the window's thread processes messages. A body blocked
    // in a plain wait would let this time out after 20 seconds and return 0.
    EXPECT_NE(SendMessageTimeoutW(window, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 20000, &copied),
              0);
    EXPECT_STREQ(text, L"alive");

    SetEvent(thread.getUpdateEvent());
    ASSERT_TRUE(updated.wait());
    EXPECT_EQ(updates, 1);
    thread.stop();
    EXPECT_FALSE(IsWindow(window));
}

TEST(CThread, WaitsOfAnObjectNeverStartedAnswerStop)
{
    CTestThread thread;
    // The waits must return at once here, as no other thread exists that could end them. They
    // answer false, which ends a body's loop, while the poll below reports that no stop was seen.
    EXPECT_FALSE(thread.waitUpdate());
    EXPECT_FALSE(thread.waitUpdateWithMessages());
    EXPECT_FALSE(thread.isStopSignalled());
}

TEST(CThread, TheBodyRunsUnderTheFloatingPointGuard)
{
    CTestThread thread;
    unsigned seen = 0;
    thread.body = [&](CTestThread&) -> CErrorList* {
        seen = CFloatingPointGuard::current();
        return nullptr;
    };
    ASSERT_EQ(thread.runThread(false), nullptr);
    // Ends the thread before its control word is read below.
    thread.stop();
    EXPECT_EQ(seen & CFloatingPointGuard::kMask, CFloatingPointGuard::kValue);
    // Every exception masked, round to nearest.
    EXPECT_EQ(seen & _MCW_EM, unsigned(_MCW_EM));
    EXPECT_EQ(seen & _MCW_RC, unsigned(_RC_NEAR));
}

TEST(CThread, TheFloatingPointGuardPutsBackADifferentWord)
{
    const unsigned original = CFloatingPointGuard::current();
    struct Case {
        unsigned value;
        unsigned mask;
    };
    // Rounding down, and overflow unmasked: both differ from the guard's word.
    for (const Case& c : {Case{_RC_DOWN, _MCW_RC}, Case{_MCW_EM & ~_EM_OVERFLOW, _MCW_EM}}) {
        // Changes only the bits in the case's mask, for example the rounding bits in the first
        // case and the exception bits in the second.
        _controlfp(c.value, c.mask);
        {
            // The inner scope ends the guard before the next check, which then sees what its
            // destructor restored.
            CFloatingPointGuard guard;
            EXPECT_EQ(CFloatingPointGuard::current() & CFloatingPointGuard::kMask, CFloatingPointGuard::kValue);
        }
        EXPECT_EQ(CFloatingPointGuard::current() & c.mask, c.value);
        // The control word belongs to the thread and would carry over into the next case and later
        // tests.
        _controlfp(original, CFloatingPointGuard::kMask);
    }
}

TEST(CThread, AFailingBodyShowsTheFatalErrorWindowOnItsThread)
{
    const bool was = CSystem::isErrorWindowSuppressed();
    CSystem::setErrorWindowSuppressed(false);
    CTestThread thread;
    thread.body = [](CTestThread&) -> CErrorList* { return ZEM_ERROR(nullptr, emptyString, "Body failed."); };
    ASSERT_EQ(thread.runThread(false), nullptr);

    // The window, once its details control is made.
    HWND window = nullptr;
    HWND edit = nullptr;
    // At most 4000 pauses of 5 ms, about 20 seconds. The window can be found before its child
    // control exists, so the loop goes on until the control is there.
    for (int i = 0; i < 4000 && !edit; ++i) {
        HWND found = findOwnWindow(kErrorWindowClass);
        // Accepts only a window owned by the worker, which also shows that the error is displayed
        // on the thread that failed.
        if (found && GetWindowThreadProcessId(found, nullptr) == thread.getThreadId()) {
            window = found;
            edit = FindWindowExA(window, nullptr, "Edit", nullptr);
        }
        if (!edit)
            Sleep(5);
    }
    ASSERT_NE(edit, nullptr);
    // The body's thread serves the window: its text can be asked for.
    char details[256] = {};
    GetWindowTextA(edit, details, sizeof details);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // details begin with the message.
    EXPECT_EQ(std::string(details).rfind("Body failed.\r\n", 0), 0u) << details;
    // The body has returned, yet the thread stays alive for as long as its error window is open.
    EXPECT_EQ(WaitForSingleObject(thread.getThreadHandle(), 0), DWORD(WAIT_TIMEOUT));

    // Closed before stop(), since the open window is what keeps the thread from ending. Posting
    // does not wait for the window to handle the message.
    PostMessageA(window, WM_CLOSE, 0, 0);
    thread.stop();
    EXPECT_FALSE(IsWindow(window));
    CSystem::setErrorWindowSuppressed(was);
}

TEST(CThread, AFailingBodyIsLoggedWhenTheWindowIsSuppressed)
{
    const bool was = CSystem::isErrorWindowSuppressed();
    CSystem::setErrorWindowSuppressed(true);
    // In place before the thread starts, so that no line the failing body logs is missed.
    CLineRecorder recorder;
    CTestThread thread;
    thread.body = [](CTestThread&) -> CErrorList* { return ZEM_ERROR(nullptr, emptyString, "Body failed."); };
    ASSERT_EQ(thread.runThread(false), nullptr);
    thread.stop();
    const std::vector<std::string> lines = recorder.taken();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Body failed.");
    // The second line gives the place of the error, so this check depends on the name of this
    // source file.
    EXPECT_NE(lines[1].find("CThreadTest.cpp( "), std::string::npos) << lines[1];
    CSystem::setErrorWindowSuppressed(was);
}

TEST(ThreadNames, RegisterReplaceUnregister)
{
    // Ids no running thread has (thread ids are multiples of 4).
    const uint32_t a = 0x7FFFFFF1u, b = 0xFFFFFFF1u;
    EXPECT_EQ(str(getThreadName(a)), "");
    registerThreadName(a, CString("first"));
    registerThreadName(b, CString("high id"));
    EXPECT_EQ(str(getThreadName(a)), "first");
    // Replaces the first name instead of adding another: a single unregister further down leaves
    // nothing under this id.
    registerThreadName(a, CString("second"));
    EXPECT_EQ(str(getThreadName(a)), "second");
    EXPECT_EQ(str(getThreadName(b)), "high id");

    CString wide("w");
    // This character does not fit in one byte, so the string becomes wide, and the registry has to
    // return it wide and unchanged.
    wide.appendWideChar(0x20AC);
    registerThreadName(a, wide);
    EXPECT_TRUE(getThreadName(a).isWide());
    EXPECT_TRUE(getThreadName(a) == wide);

    unregisterThreadName(a);
    unregisterThreadName(a);  // a second time finds nothing
    EXPECT_EQ(str(getThreadName(a)), "");
    // Removing one id, even twice, leaves the entry of the other untouched.
    EXPECT_EQ(str(getThreadName(b)), "high id");
    unregisterThreadName(b);
    EXPECT_EQ(str(getThreadName(b)), "");
}

}  // namespace
