// What the built DLL tells the host, as hosts meet it: when the host closes
// an instance, whatever of it is still on its way, on this thread or
// another, reaches the host before the close returns or never, a gesture
// the user holds in its editor ends first, and the close never waits for
// the host's own code running on another thread; a host that asks for
// values inside its callbacks gets no callback of an instance inside
// another of it; while the host runs a loop of its own inside one of our
// calls, the user's gestures in another editor reach it whole as they are
// made.

#include "EditorCycle.h"
#include "EditorPoints.h"
#include "PluginDll.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace zem::vst;
using zemtest::dispatch;

namespace {

// How long the host waits for anything of its own inside a callback (a
// lock, a sent message) before it gives up, and how long a step of a test
// may take before it fails as a hang: bounds, never targets.
constexpr DWORD kHostWaitMs = 5000;
constexpr DWORD kHangMs = 20000;

// What the host heard, and whether the instance's close had returned then.
struct Heard {
    AEffect* effect;
    VstInt32 opcode;
    VstInt32 index;
    bool afterClose;
    long sequence;  // when it began, counted with the closes' beginnings
    int nested;     // callbacks of the same instance running on its thread then
};

struct ClosingHost {
    std::mutex lock;
    std::vector<Heard> heard;
    std::map<AEffect*, bool> closed;     // instances whose close returned
    std::map<AEffect*, long> closeBegan;  // the sequence at each close's call
    std::map<DWORD, std::vector<AEffect*>> inCallbacks;  // per thread, innermost last
    long sequence = 0;
    std::function<void(AEffect*, VstInt32 opcode, VstInt32 index)> inside;

    // A new instance may take the last one's address.
    void forgetAll()
    {
        std::lock_guard<std::mutex> hold(lock);
        heard.clear();
        closed.clear();
        closeBegan.clear();
        inCallbacks.clear();
    }
};

ClosingHost& closingHost()
{
    static ClosingHost host;
    return host;
}

VstIntPtr ZEM_VST_CALL closingCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr, float)
{
    VstIntPtr identity = 0;
    if (zemtest::answerHostIdentity(opcode, ptr, identity))
        return identity;
    switch (opcode) {
    case kHostAutomate:
    case kHostBeginEdit:
    case kHostEndEdit:
    case kHostUpdateDisplay:
        break;
    default:
        return 0;
    }
    ClosingHost& host = closingHost();
    const DWORD thread = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> hold(host.lock);
        std::vector<AEffect*>& running = host.inCallbacks[thread];
        const int nested = int(std::count(running.begin(), running.end(), effect));
        host.heard.push_back(Heard{effect, opcode, index, host.closed[effect], ++host.sequence, nested});
        running.push_back(effect);
    }
    if (host.inside)
        host.inside(effect, opcode, index);
    {
        std::lock_guard<std::mutex> hold(host.lock);
        host.inCallbacks[thread].pop_back();
    }
    return 1;
}

// The host's close of an instance, recorded: the sequence when it was
// called and that it returned. Touches nothing but the host's record, so a
// close left running on another thread outlives the test safely.
void closeRecorded(AEffect* e)
{
    {
        std::lock_guard<std::mutex> hold(closingHost().lock);
        closingHost().closeBegan[e] = ++closingHost().sequence;
    }
    dispatch(e, kEffectClose);
    std::lock_guard<std::mutex> hold(closingHost().lock);
    closingHost().closed[e] = true;
}

// A non-recursive lock of the host's own. A take on the thread that holds
// it would deadlock a real host: it is answered, not waited for.
class HostLock {
public:
    enum Take { Taken, HeldByThisThread, TimedOut };
    HostLock() : semaphore(CreateSemaphoreW(nullptr, 1, 1, nullptr)) {}
    ~HostLock() { CloseHandle(semaphore); }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;
    Take take(DWORD ms)
    {
        if (owner.load() == GetCurrentThreadId())
            return HeldByThisThread;
        if (WaitForSingleObject(semaphore, ms) != WAIT_OBJECT_0)
            return TimedOut;
        owner = GetCurrentThreadId();
        return Taken;
    }
    void give()
    {
        owner = 0;
        ReleaseSemaphore(semaphore, 1, nullptr);
    }

private:
    HANDLE semaphore;
    std::atomic<DWORD> owner{0};
};

// A manual-reset event.
class Signal {
public:
    Signal() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Signal() { CloseHandle(event); }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    void raise() { SetEvent(event); }
    bool wait(DWORD ms) { return WaitForSingleObject(event, ms) == WAIT_OBJECT_0; }

private:
    HANDLE event;
};

DWORD WINAPI runHostThread(void* body)
{
    std::unique_ptr<std::function<void()>> own(static_cast<std::function<void()>*>(body));
    (*own)();
    return 0;
}

// A host's thread made as the system makes one, so that the host may
// terminate it; its handle answers.
HANDLE startHostThread(std::function<void()> body)
{
    return CreateThread(nullptr, 0, &runHostThread, new std::function<void()>(std::move(body)), 0, nullptr);
}

// Runs `body` on a thread of its own and answers whether it ended within
// `ms`; when not, the thread is left running (what it uses must outlive
// the test: give it shared state). A system thread, as the host's: under
// Wine on a loaded machine, a library thread started just as another one
// ended now and then never began its body (3 to 4 of 750 closes, none
// with system threads).
bool endsWithin(DWORD ms, std::function<void()> body)
{
    auto done = std::make_shared<Signal>();
    HANDLE thread = startHostThread([body = std::move(body), done] {
        body();
        done->raise();
    });
    if (!thread)
        return false;
    CloseHandle(thread);
    return done->wait(ms);
}

// What thread B, inside a callback of an instance another thread closes,
// waits for, or what becomes of it.
enum class CloseShape { LockAroundClose, SendToClosersWindow, SerialisingHost, ParameterMoved, ThreadTerminated };

class DllHostCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClosingHost& host = closingHost();
        host.forgetAll();
        host.inside = nullptr;
        SetEnvironmentVariableW(L"TIDEWELL_NO_ERROR_WINDOW", L"1");
        module = LoadLibraryW(zemtest::pluginDllPath().c_str());
        ASSERT_NE(module, nullptr);
        entry = reinterpret_cast<PluginEntry>(reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")));
        ASSERT_NE(entry, nullptr);
    }
    void TearDown() override
    {
        closingHost().inside = nullptr;
        for (AEffect* e : effects)
            close(e);
        if (module)
            FreeLibrary(module);
    }
    AEffect* start()
    {
        AEffect* e = entry(&closingCallback);
        if (e)
            effects.push_back(e);
        return e;
    }
    // The host's instance no longer: the test closes it (or has).
    bool release(AEffect* e)
    {
        auto it = std::find(effects.begin(), effects.end(), e);
        if (it == effects.end())
            return false;
        effects.erase(it);
        return true;
    }
    // The host's close; the host records that it returned.
    void close(AEffect* e)
    {
        if (release(e))
            closeRecorded(e);
    }
    // Thread B is inside Y's automate callback, as the host shapes it, when
    // another thread closes Y: "" when all went as it should, else what did not.
    std::string closeWhileInsideACallback(CloseShape shape);
    std::vector<Heard> heardOf(AEffect* e)
    {
        std::lock_guard<std::mutex> hold(closingHost().lock);
        std::vector<Heard> of;
        for (const Heard& h : closingHost().heard)
            if (h.effect == e)
                of.push_back(h);
        return of;
    }

    HMODULE module = nullptr;
    PluginEntry entry = nullptr;
    std::vector<AEffect*> effects;
};

// Mouse input to an editor as the system gives it: the cursor moves there
// and the message goes to the window holding the capture, else the editor.
void mouseTo(HWND editor, UINT message, int x, int y, WPARAM keys, int wheel = 0)
{
    POINT screen{x, y};
    ClientToScreen(editor, &screen);
    SetCursorPos(screen.x, screen.y);
    HWND target = GetCapture() ? GetCapture() : editor;
    if (message == WM_MOUSEWHEEL) {
        SendMessageW(target, message, MAKEWPARAM(WORD(keys), WORD(int16_t(wheel * WHEEL_DELTA))),
                     MAKELPARAM(WORD(int16_t(screen.x)), WORD(int16_t(screen.y))));
        return;
    }
    POINT client = screen;
    ScreenToClient(target, &client);
    SendMessageW(target, message, keys, MAKELPARAM(WORD(int16_t(client.x)), WORD(int16_t(client.y))));
}

// One instance's editor open in a host window of this thread, used through
// window messages; the thread's messages and an idle call follow each.
class EditorSession {
public:
    explicit EditorSession(AEffect* e) : effect(e)
    {
        opened = dispatch(e, kEffectEditOpen, 0, 0, host.get()) != 0;
        editor = GetWindow(host.get(), GW_CHILD);
    }
    ~EditorSession()
    {
        if (opened)
            dispatch(effect, kEffectEditClose);
    }
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;
    bool isOpen() const { return opened && editor; }

    void wheel(const char* view, int notches)
    {
        const zemtest::EditorPoint& p = zemtest::editorPoint(view);
        send(WM_MOUSEMOVE, p.x, p.y, 0);
        send(WM_MOUSEWHEEL, p.x, p.y, 0, notches);
    }
    void click(const char* view)
    {
        const zemtest::EditorPoint& p = zemtest::editorPoint(view);
        send(WM_MOUSEMOVE, p.x, p.y, 0);
        send(WM_LBUTTONDOWN, p.x, p.y, MK_LBUTTON);
        send(WM_LBUTTONUP, p.x, p.y, 0);
    }
    // As the system gives a double click: down, up, the double click, up.
    void doubleClick(const char* view)
    {
        const zemtest::EditorPoint& p = zemtest::editorPoint(view);
        click(view);
        send(WM_LBUTTONDBLCLK, p.x, p.y, MK_LBUTTON);
        send(WM_LBUTTONUP, p.x, p.y, 0);
    }
    void dragUp(const char* view)
    {
        const zemtest::EditorPoint& p = zemtest::editorPoint(view);
        send(WM_MOUSEMOVE, p.x, p.y, 0);
        send(WM_LBUTTONDOWN, p.x, p.y, MK_LBUTTON);
        for (int step = 1; step <= 5; ++step)
            send(WM_MOUSEMOVE, p.x, p.y - 8 * step, MK_LBUTTON);
        send(WM_LBUTTONUP, p.x, p.y - 40, 0);
    }
    // The thread's messages and idle calls until `done` answers true or the
    // hang bound passes, then a little longer for what still follows.
    template <typename Done>
    void settle(Done done)
    {
        const DWORD start = GetTickCount();
        while (!done() && GetTickCount() - start < kHangMs)
            idle(20);
        idle(150);
    }

private:
    void send(UINT message, int x, int y, WPARAM keys, int notches = 0)
    {
        mouseTo(editor, message, x, y, keys, notches);
        idle(30);
    }
    void idle(DWORD ms)
    {
        zemtest::pumpCountingStrayTimers(ms);
        dispatch(effect, kEffectEditIdle);
    }

    AEffect* effect;
    zemtest::HostWindow host;
    HWND editor = nullptr;
    bool opened = false;
};

const char* hostCallName(VstInt32 opcode)
{
    switch (opcode) {
    case kHostBeginEdit:
        return "beginEdit";
    case kHostAutomate:
        return "automate";
    case kHostEndEdit:
        return "endEdit";
    case kHostUpdateDisplay:
        return "updateDisplay";
    default:
        return "?";
    }
}

// "beginEdit 3, automate 3 (inside 1), endEdit 3 (inside 2)": each call in
// the order it began, with the calls of its instance it began inside.
std::string told(const std::vector<Heard>& heard)
{
    std::string text;
    for (const Heard& h : heard) {
        text += (text.empty() ? "" : ", ") + std::string(hostCallName(h.opcode));
        if (h.opcode != kHostUpdateDisplay)
            text += " " + std::to_string(h.index);
        if (h.nested)
            text += " (inside " + std::to_string(h.nested) + ")";
    }
    return text;
}

}  // namespace

namespace {

// A host reading, inside its handler, what it shows of the call: the
// parameter's value and text (every parameter's on a display refresh) and
// the program's name.
void askAbout(AEffect* e, VstInt32 opcode, VstInt32 index)
{
    char text[64] = {};
    const VstInt32 first = opcode == kHostUpdateDisplay ? 0 : index;
    const VstInt32 end = opcode == kHostUpdateDisplay ? e->numParams : index + 1;
    for (VstInt32 i = first; i < end; ++i) {
        e->getParameter(e, i);
        dispatch(e, kEffectGetParamDisplay, i, 0, text);
    }
    dispatch(e, kEffectGetProgramName, 0, 0, text);
}

struct CallCounts {
    int begins = 0, automates = 0, displays = 0;
};

CallCounts countCalls(const std::vector<Heard>& heard)
{
    CallCounts n;
    for (const Heard& h : heard) {
        n.begins += h.opcode == kHostBeginEdit;
        n.automates += h.opcode == kHostAutomate;
        n.displays += h.opcode == kHostUpdateDisplay;
    }
    return n;
}

// "" when every gesture is whole: each end follows its begin, each begin
// ends, no begin comes while an edit of its parameter is open, and (when
// `framed`) each automate comes inside a gesture of its parameter; else
// what broke.
std::string brokenGestures(const std::vector<Heard>& heard, bool framed)
{
    std::string faults;
    std::map<VstInt32, int> open;
    for (const Heard& h : heard) {
        const std::string index = std::to_string(h.index);
        if (h.opcode == kHostBeginEdit && open[h.index]++ > 0)
            faults += "beginEdit " + index + " on an open edit of it; ";
        else if (h.opcode == kHostEndEdit && open[h.index]-- == 0)
            faults += "endEdit " + index + " without its begin; ";
        else if (h.opcode == kHostAutomate && framed && open[h.index] == 0)
            faults += "automate " + index + " outside a gesture of it; ";
    }
    for (const auto& o : open)
        if (o.second > 0)
            faults += "beginEdit " + std::to_string(o.first) + " never ended; ";
    return faults;
}

}  // namespace

// A host that reads the value and text of a parameter and the program's
// name inside its begin edit, automate, end edit and display refresh
// handlers, plainly and holding a non-recursive lock of its own, meets one
// callback of an instance at a time, never one inside another, for
// whatever the user or the host does: a gesture's automation between its
// begin and its end, and each begin ended.
TEST_F(DllHostCalls, AHostAskingInsideItsCallbacksGetsNoCallbackOfTheInstanceInsideAnother)
{
    const char* const knob = "adelay2.knob-base";
    using Step = std::function<void(AEffect*, EditorSession&)>;
    struct Row {
        const char* what;
        Step before, act;
        CallCounts least;  // what the act tells the host at least
    } rows[] = {
        {"wheel notches on a knob", nullptr,
         [&](AEffect*, EditorSession& s) {
             for (int notch = 0; notch < 4; ++notch)
                 s.wheel(knob, notch % 2 ? -1 : 1);
         },
         {4, 4, 0}},
        {"a knob's drag", nullptr, [&](AEffect*, EditorSession& s) { s.dragUp(knob); }, {1, 1, 0}},
        {"a double click's reset of a knob", [&](AEffect*, EditorSession& s) { s.wheel(knob, 1); },
         [&](AEffect*, EditorSession& s) { s.doubleClick(knob); }, {1, 1, 0}},
        {"the host's program change", nullptr,
         [](AEffect* e, EditorSession&) { dispatch(e, kEffectSetProgram, 0, 3); }, {0, 2, 1}},
        {"the A/B switch back to A",
         [&](AEffect*, EditorSession& s) {
             s.wheel(knob, 1);
             s.click("ab");
             s.wheel(knob, 1);
         },
         [](AEffect*, EditorSession& s) { s.click("ab"); }, {0, 1, 1}},
        // Undoing a reset: two digits come back and the program's name.
        {"undo of a reset",
         [&](AEffect*, EditorSession& s) {
             s.wheel(knob, 1);
             s.wheel("adelay3.knob-base", 1);
             s.click("reset");
         },
         [](AEffect*, EditorSession& s) { s.click("button-undo"); }, {0, 2, 1}},
    };
    for (const bool locked : {false, true})
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (locked ? ", the host holding its lock" : ", the host plainly"));
            closingHost().forgetAll();
            AEffect* e = start();
            ASSERT_NE(e, nullptr);
            HostLock lock;
            std::atomic<int> lockHeldHere{0};
            closingHost().inside = [&](AEffect* of, VstInt32 opcode, VstInt32 index) {
                if (!locked) {
                    askAbout(of, opcode, index);
                    return;
                }
                const HostLock::Take took = lock.take(kHostWaitMs);
                lockHeldHere += took == HostLock::HeldByThisThread;
                askAbout(of, opcode, index);
                if (took == HostLock::Taken)
                    lock.give();
            };
            {
                EditorSession session(e);
                ASSERT_TRUE(session.isOpen());
                if (row.before) {
                    row.before(e, session);
                    session.settle([] { return true; });
                }
                closingHost().forgetAll();
                lockHeldHere = 0;
                row.act(e, session);
                session.settle([&] {
                    const CallCounts n = countCalls(heardOf(e));
                    return n.begins >= row.least.begins && n.automates >= row.least.automates &&
                           n.displays >= row.least.displays;
                });
            }
            closingHost().inside = nullptr;
            const std::vector<Heard> heard = heardOf(e);
            const std::string calls = told(heard);
            const int nested = int(std::count_if(heard.begin(), heard.end(), [](const Heard& h) { return h.nested; }));
            EXPECT_EQ(nested, 0) << "callbacks inside another callback of the instance: " << calls;
            EXPECT_EQ(lockHeldHere.load(), 0) << "callbacks finding the host's lock held by their thread: " << calls;
            EXPECT_EQ(brokenGestures(heard, row.least.begins > 0), "") << calls;
            const CallCounts n = countCalls(heard);
            EXPECT_GE(n.begins, row.least.begins) << calls;
            EXPECT_GE(n.automates, row.least.automates) << calls;
            EXPECT_GE(n.displays, row.least.displays) << calls;
            close(e);
        }
}

namespace {

// Shared with the host's threads, which may outlive the row's function.
struct ClosingHostThreads {
    HostLock aroundClose;
    // The serialising host's: every call into the plug-in but the audio
    // thread's, and each callback.
    std::recursive_timed_mutex serial;
    Signal inY, closeBegan, closeReturned, waitEnded, never;
    std::atomic<HWND> closersWindow{nullptr};
    std::atomic<bool> followed{false}, held{false};
    std::atomic<VstInt32> heldIndex{0};
    std::atomic<int> waited{-1};  // 1 when B's wait inside Y's callback got what it waited for
};

// A death test's child ends with the faults it found on standard error (0
// when none), as it is: a thread may still be inside the plug-in.
void endProcessSaying(const std::string& faults)
{
    std::fprintf(stderr, "%s\n", faults.c_str());
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), faults.empty() ? 0 : 1);
}

}  // namespace

std::string DllHostCalls::closeWhileInsideACallback(CloseShape shape)
{
    std::string faults;
    auto fault = [&](const std::string& what) { faults += (faults.empty() ? "" : "; ") + what; };
    AEffect* x = start();
    AEffect* y = start();
    if (!x || !y)
        return "no instance";
    auto host = std::make_shared<ClosingHostThreads>();
    const std::chrono::milliseconds hostWait(kHostWaitMs);
    closingHost().inside = [host, x, y, shape, hostWait](AEffect* e, VstInt32 opcode, VstInt32 index) {
        const bool holds = e == y && opcode == kHostAutomate && !host->held.exchange(true);
        if (shape == CloseShape::SerialisingHost && !holds && host->serial.try_lock_for(hostWait))
            host->serial.unlock();
        if (e == x && opcode == kHostAutomate && !host->followed.exchange(true))
            dispatch(y, kEffectSetProgram, 0, 3);
        if (!holds)
            return;
        host->heldIndex = index;
        host->inY.raise();
        if (shape == CloseShape::ThreadTerminated) {
            host->never.wait(kHangMs);
            return;
        }
        bool got = false;
        if (host->closeBegan.wait(kHangMs))
            switch (shape) {
            case CloseShape::LockAroundClose:
                got = host->aroundClose.take(kHostWaitMs) == HostLock::Taken;
                if (got)
                    host->aroundClose.give();
                break;
            case CloseShape::SendToClosersWindow: {
                DWORD_PTR answer = 0;
                got = SendMessageTimeoutW(host->closersWindow, WM_NULL, 0, 0, SMTO_NORMAL, kHostWaitMs, &answer) != 0;
                break;
            }
            case CloseShape::SerialisingHost:
                got = host->serial.try_lock_for(hostWait);
                if (got)
                    host->serial.unlock();
                break;
            default:
                got = host->closeReturned.wait(kHostWaitMs);
                break;
            }
        host->waited = got ? 1 : 0;
        host->waitEnded.raise();
    };
    // Program 3 changes two digits: two automates and a display refresh each.
    HANDLE b = startHostThread([x] { dispatch(x, kEffectSetProgram, 0, 3); });
    if (!b)
        return "no thread";
    if (!host->inY.wait(kHangMs))
        return "the host's thread never got inside Y's automate callback";
    if (shape == CloseShape::ParameterMoved) {
        const VstInt32 index = host->heldIndex;
        y->setParameter(y, index, y->getParameter(y, index) < 0.5f ? 1.0f : 0.0f);
    }
    if (shape == CloseShape::ThreadTerminated) {
        TerminateThread(b, 1);
        WaitForSingleObject(b, kHangMs);
    }
    release(y);
    const bool closed = endsWithin(kHangMs, [host, y, shape, hostWait] {
        HWND window = shape == CloseShape::SendToClosersWindow
                          ? CreateWindowExW(0, L"STATIC", L"closer", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                            nullptr)
                          : nullptr;
        host->closersWindow = window;
        const bool locked =
            shape == CloseShape::LockAroundClose && host->aroundClose.take(kHostWaitMs) == HostLock::Taken;
        const bool serialised = shape == CloseShape::SerialisingHost && host->serial.try_lock_for(hostWait);
        host->closeBegan.raise();
        closeRecorded(y);
        host->closeReturned.raise();
        if (locked)
            host->aroundClose.give();
        if (serialised)
            host->serial.unlock();
        if (window) {
            // The closing thread's messages run once the close has returned.
            const DWORD start = GetTickCount();
            while (!host->waitEnded.wait(0) && GetTickCount() - start < kHangMs)
                zemtest::pumpCountingStrayTimers(10);
            DestroyWindow(window);
        }
    });
    const std::string hang = " has not returned within " + std::to_string(kHangMs / 1000) + " s";
    if (!closed)
        return "the close of Y" + hang;
    // The host's waits inside the callback are bounded: B ends, unless terminated.
    if (WaitForSingleObject(b, kHangMs) != WAIT_OBJECT_0)
        return "the host's thread B" + hang;
    CloseHandle(b);
    closingHost().inside = nullptr;
    if (shape != CloseShape::ThreadTerminated && host->waited != 1)
        fault("the host's wait inside Y's callback ran out: the close held it");
    long closeBegan = 0;
    {
        std::lock_guard<std::mutex> hold(closingHost().lock);
        closeBegan = closingHost().closeBegan[y];
    }
    const std::vector<Heard> ofY = heardOf(y);
    for (const Heard& h : ofY)
        if (h.sequence > closeBegan)
            fault(std::string(hostCallName(h.opcode)) + " " + std::to_string(h.index) +
                  " of Y began after its close began" + (h.afterClose ? " and returned" : "") + " (" + told(ofY) + ")");
    if (shape != CloseShape::ThreadTerminated && heardOf(x).size() != 3)
        fault("X's own calls do not all reach the host: " + told(heardOf(x)));
    // X too had a call running on B.
    release(x);
    if (!endsWithin(kHangMs, [x] { closeRecorded(x); }))
        fault("the close of X" + hang);
    return faults;
}

// The host follows X's program change in Y from inside X's callback, on its
// audio thread B, and closes Y from another thread while B is inside Y's
// automate callback. Whatever B waits for there (a lock the closing thread
// holds around the close, a message to the closing thread's window, the
// lock of a host that serialises its calls into the plug-in), or when B is
// terminated there, the close returns and B's wait ends; no callback of Y
// begins once its close has begun, not even for a parameter that moved
// while B was inside; X's own calls all reach the host. Each row runs in a
// process of its own: a close that never returns leaves a thread inside
// the plug-in, which would then stay loaded for the tests after it.
TEST_F(DllHostCalls, ACloseNeverWaitsForTheHostsOwnCodeOnAnotherThreadAndNothingOfTheInstanceBeginsAfterIt)
{
    const struct {
        const char* what;
        CloseShape shape;
    } rows[] = {
        {"B's callback waits for a lock the host holds around the close", CloseShape::LockAroundClose},
        {"B's callback sends to a window of the closing thread", CloseShape::SendToClosersWindow},
        {"the host serialises its calls into the plug-in with a lock its callbacks take", CloseShape::SerialisingHost},
        {"Y's parameter moves while B is inside the callback", CloseShape::ParameterMoved},
        {"B is terminated inside the callback", CloseShape::ThreadTerminated},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EXIT(endProcessSaying(closeWhileInsideACallback(row.shape)), testing::ExitedWithCode(0), "");
    }
}

// The user holds a knob's drag when the host closes the instance with its
// editor open: the gesture's end reaches the host before the close returns,
// as when the host closes the editor first.
TEST_F(DllHostCalls, AGestureHeldInTheEditorEndsBeforeTheCloseReturns)
{
    for (const bool editorFirst : {true, false}) {
        SCOPED_TRACE(editorFirst ? "the editor closed first" : "the instance closed with its editor open");
        {
            // A new instance may take the last one's address.
            std::lock_guard<std::mutex> hold(closingHost().lock);
            closingHost().closed.clear();
            closingHost().heard.clear();
        }
        AEffect* e = start();
        ASSERT_NE(e, nullptr);
        zemtest::HostWindow host;
        ASSERT_NE(dispatch(e, kEffectEditOpen, 0, 0, host.get()), 0);
        const zemtest::EditorPoint& knob = zemtest::editorPoint("adelay2.knob-base");
        HWND editor = GetWindow(host.get(), GW_CHILD);
        ASSERT_NE(editor, nullptr);
        auto mouse = [&](UINT message, int x, int y, WPARAM keys) {
            mouseTo(editor, message, x, y, keys);
            zemtest::pumpCountingStrayTimers(30);
            dispatch(e, kEffectEditIdle);
        };
        mouse(WM_MOUSEMOVE, knob.x, knob.y, 0);
        mouse(WM_LBUTTONDOWN, knob.x, knob.y, MK_LBUTTON);
        for (int step = 1; step <= 5; ++step)
            mouse(WM_MOUSEMOVE, knob.x, knob.y - 8 * step, MK_LBUTTON);
        auto count = [&](VstInt32 opcode) {
            int n = 0;
            for (const Heard& h : heardOf(e))
                n += h.opcode == opcode ? 1 : 0;
            return n;
        };
        ASSERT_EQ(count(kHostBeginEdit), 1) << "the drag began a gesture";
        ASSERT_EQ(count(kHostEndEdit), 0) << "and holds it";
        if (editorFirst)
            dispatch(e, kEffectEditClose);
        close(e);
        EXPECT_EQ(count(kHostEndEdit), 1);
        for (const Heard& h : heardOf(e))
            EXPECT_FALSE(h.afterClose) << "opcode " << h.opcode << " after the close returned";
    }
}

// The host runs a loop of its own (a message box, a pump) inside X's
// automate callback, on its interface thread, while the user turns a knob
// of Y's editor with the wheel: every wheel step's gesture reaches the host
// whole (begin, automate, end) before the next, while the loop still runs.
TEST_F(DllHostCalls, GesturesInAnotherEditorReachTheHostWholeWhileItRunsALoopInsideOurCall)
{
    AEffect* x = start();
    AEffect* y = start();
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    zemtest::HostWindow host;
    ASSERT_NE(dispatch(y, kEffectEditOpen, 0, 0, host.get()), 0);
    HWND editor = GetWindow(host.get(), GW_CHILD);
    ASSERT_NE(editor, nullptr);
    const zemtest::EditorPoint& knob = zemtest::editorPoint("adelay2.knob-base");
    mouseTo(editor, WM_MOUSEMOVE, knob.x, knob.y, 0);
    zemtest::pumpCountingStrayTimers(100);

    constexpr int kGestures = 150;
    int whole = 0;
    bool looped = false;
    auto wholeGestures = [&] {
        int begins = 0, automates = 0, ends = 0;
        for (const Heard& h : heardOf(y)) {
            begins += h.opcode == kHostBeginEdit;
            automates += h.opcode == kHostAutomate;
            ends += h.opcode == kHostEndEdit;
        }
        return begins == ends && automates >= begins ? begins : -1;
    };
    closingHost().inside = [&](AEffect* e, VstInt32 opcode, VstInt32) {
        if (e != x || opcode != kHostAutomate || looped)
            return;
        looped = true;
        for (int g = 0; g < kGestures; ++g) {
            // Up and down in turn: every step changes the digit.
            mouseTo(editor, WM_MOUSEWHEEL, knob.x, knob.y, 0, g % 2 ? -1 : 1);
            zemtest::pumpCountingStrayTimers(5);
            whole += wholeGestures() == g + 1 ? 1 : 0;
        }
    };
    dispatch(x, kEffectSetProgram, 0, 3);
    EXPECT_TRUE(looped);
    EXPECT_EQ(whole, kGestures) << "gestures whole at the host while its loop ran";
    EXPECT_EQ(wholeGestures(), kGestures);
    dispatch(y, kEffectEditClose);
}

// The host opens a box of its own (a loop) inside its begin edit handler
// while the user goes on turning that very knob, and turns it once more,
// or a hundred times, before the box closes, the host's timer perhaps
// changing the program between each two: the host hears each gesture's
// begin, automation and end in turn, never an automate of the user's
// outside its gesture, never a second begin while the first edit is open;
// the wheel's gestures that waited for the box whole fold into one, also
// with a program change's automate of the knob between them, so that a box
// held open for as long as the user keeps turning drops nothing.
TEST_F(DllHostCalls, TheKnobWhoseBeginOpenedTheHostsLoopReachesItInOrderWhileItRuns)
{
    const char* const knob = "adelay2.knob-base";
    using Step = std::function<void(HWND editor, const zemtest::EditorPoint& p)>;
    // Up (1) or down (-1) by five steps of 8 pixels.
    auto drag = [](int sign) {
        std::vector<Step> steps;
        steps.push_back([](HWND e, const zemtest::EditorPoint& p) { mouseTo(e, WM_MOUSEMOVE, p.x, p.y, 0); });
        steps.push_back(
            [](HWND e, const zemtest::EditorPoint& p) { mouseTo(e, WM_LBUTTONDOWN, p.x, p.y, MK_LBUTTON); });
        for (int step = 1; step <= 5; ++step)
            steps.push_back([sign, step](HWND e, const zemtest::EditorPoint& p) {
                mouseTo(e, WM_MOUSEMOVE, p.x, p.y - sign * 8 * step, MK_LBUTTON);
            });
        steps.push_back(
            [sign](HWND e, const zemtest::EditorPoint& p) { mouseTo(e, WM_LBUTTONUP, p.x, p.y - sign * 40, 0); });
        return steps;
    };
    auto notch = [](int turn) {
        return Step([turn](HWND e, const zemtest::EditorPoint& p) {
            mouseTo(e, WM_MOUSEMOVE, p.x, p.y, 0);
            mouseTo(e, WM_MOUSEWHEEL, p.x, p.y, 0, turn);
        });
    };
    struct Row {
        const char* what;
        std::vector<Step> steps;  // in order; those after the first begin edit run inside the host's box
        int gestures;
        bool programs = false;  // the host's timer changes the program between each two steps in the box
    };
    std::vector<Row> rows;
    {
        std::vector<Step> twoDrags = drag(1);
        const std::vector<Step> second = drag(-1);
        twoDrags.insert(twoDrags.end(), second.begin(), second.end());
        rows.push_back({"a drag, and a second one inside the box", twoDrags, 2});
        rows.push_back({"wheel notches, two of them inside the box", {notch(1), notch(-1), notch(1)}, 2});
        std::vector<Step> notches = {notch(1)};
        for (int n = 0; n < 100; ++n)
            notches.push_back(notch(n % 2 ? 1 : -1));
        rows.push_back({"wheel notches, a hundred of them inside the box", notches, 2});
        rows.push_back({"wheel notches, a hundred of them inside the box, the program changing between them", notches,
                        2, true});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        closingHost().forgetAll();
        AEffect* e = start();
        ASSERT_NE(e, nullptr);
        zemtest::HostWindow host;
        ASSERT_NE(dispatch(e, kEffectEditOpen, 0, 0, host.get()), 0);
        HWND editor = GetWindow(host.get(), GW_CHILD);
        ASSERT_NE(editor, nullptr);
        const zemtest::EditorPoint& p = zemtest::editorPoint(knob);
        size_t next = 0;
        bool boxed = false;
        auto runStep = [&] {
            row.steps[next++](editor, p);
            zemtest::pumpCountingStrayTimers(20);
            // "Default" and "25 ms" in turn: the knob's digit moves each time.
            if (row.programs && boxed && next < row.steps.size())
                dispatch(e, kEffectSetProgram, 0, next % 2 ? 0 : 12);
        };
        closingHost().inside = [&](AEffect* of, VstInt32 opcode, VstInt32) {
            if (of != e || opcode != kHostBeginEdit || std::exchange(boxed, true))
                return;
            // The host's box: its loop dispatches what the user does meanwhile.
            while (next < row.steps.size())
                runStep();
        };
        while (next < row.steps.size())
            runStep();
        const DWORD begun = GetTickCount();
        auto ends = [&] {
            int n = 0;
            for (const Heard& h : heardOf(e))
                n += h.opcode == kHostEndEdit;
            return n;
        };
        while (ends() < row.gestures && GetTickCount() - begun < kHangMs) {
            zemtest::pumpCountingStrayTimers(20);
            dispatch(e, kEffectEditIdle);
        }
        closingHost().inside = nullptr;
        dispatch(e, kEffectEditClose);
        const std::vector<Heard> heard = heardOf(e);
        EXPECT_TRUE(boxed);
        // A program change's automation comes outside any gesture.
        EXPECT_EQ(brokenGestures(heard, !row.programs), "") << told(heard);
        const CallCounts n = countCalls(heard);
        EXPECT_EQ(n.begins, row.gestures) << told(heard);
        EXPECT_GE(n.automates, row.gestures) << told(heard);
        close(e);
    }
}
