// What the built DLL tells the host, as hosts meet it: when the host closes
// an instance, whatever of it is still on its way, on this thread or
// another, reaches the host before the close returns or never, and a
// gesture the user holds in its editor ends first; while the host runs a
// loop of its own inside one of our calls, the user's gestures in another
// editor reach it whole as they are made.

#include "EditorCycle.h"
#include "EditorPoints.h"
#include "PluginDll.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zem::vst;
using zemtest::dispatch;

namespace {

// What the host heard, and whether the instance's close had returned then.
struct Heard {
    AEffect* effect;
    VstInt32 opcode;
    VstInt32 index;
    bool afterClose;
};

struct ClosingHost {
    std::mutex lock;
    std::vector<Heard> heard;
    std::map<AEffect*, bool> closed;  // instances whose close returned
    std::function<void(AEffect*, VstInt32 opcode, VstInt32 index)> inside;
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
    {
        std::lock_guard<std::mutex> hold(host.lock);
        host.heard.push_back(Heard{effect, opcode, index, host.closed[effect]});
    }
    if (host.inside)
        host.inside(effect, opcode, index);
    return 1;
}

class DllHostCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClosingHost& host = closingHost();
        host.heard.clear();
        host.closed.clear();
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
    // The host's close; the host records that it returned.
    void close(AEffect* e)
    {
        auto it = std::find(effects.begin(), effects.end(), e);
        if (it == effects.end())
            return;
        effects.erase(it);
        dispatch(e, kEffectClose);
        std::lock_guard<std::mutex> hold(closingHost().lock);
        closingHost().closed[e] = true;
    }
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

}  // namespace

// The host follows X's program change in Y from inside X's callback, on its
// audio thread, and closes Y from its main thread while that thread is
// inside Y's callback: the close waits for the callback to return, and
// nothing of Y reaches the host after the close has returned.
TEST_F(DllHostCalls, ACallbackAnotherThreadIsInsideHoldsTheCloseBackAndNothingOfItComesAfter)
{
    AEffect* x = start();
    AEffect* y = start();
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    std::promise<void> inY, released;
    std::shared_future<void> release = released.get_future().share();
    std::atomic<bool> followed{false}, blocked{false};
    std::atomic<int> closedAtReturn{-1};
    closingHost().inside = [&](AEffect* e, VstInt32 opcode, VstInt32) {
        if (e == x && opcode == kHostAutomate && !followed.exchange(true))
            dispatch(y, kEffectSetProgram, 0, 3);
        else if (e == y && opcode == kHostAutomate && !blocked.exchange(true)) {
            inY.set_value();
            release.wait();
            std::lock_guard<std::mutex> hold(closingHost().lock);
            closedAtReturn = closingHost().closed[y] ? 1 : 0;
        }
    };
    // "25 ms" changes two digits: two automates and a display refresh each.
    std::thread audio([&] { dispatch(x, kEffectSetProgram, 0, 3); });
    inY.get_future().wait();
    std::thread releaser([&] {
        // Long enough for a close that does not wait to have returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released.set_value();
    });
    close(y);
    audio.join();
    releaser.join();
    EXPECT_EQ(closedAtReturn.load(), 0) << "the close waited for Y's callback";
    const std::vector<Heard> ofY = heardOf(y);
    ASSERT_FALSE(ofY.empty());
    for (const Heard& h : ofY)
        EXPECT_FALSE(h.afterClose) << "opcode " << h.opcode << " for Y after its close returned";
    EXPECT_EQ(heardOf(x).size(), 3u) << "X's own calls all reach the host";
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
