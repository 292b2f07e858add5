// Editors of several instances open on one thread, as a host's user-interface
// thread holds them, while everything else goes on: the host sets parameters
// and programs from that thread, an audio thread processes, automates and
// changes programs, the user turns and drags knobs, and the host closes and
// reopens editors. The editors' render timers and the engine link's wake-ups
// run from this thread's messages, pumped throughout.
//
// The test build of the plug-in checks its lock order on every thread; a
// broken order ends its process with exit code 3, the message on standard
// error. So the session runs in a child process, which must end with 0.

#include "EditorCycle.h"
#include "EditorPoints.h"
#include "PluginDll.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zem::vst;
using zemtest::dispatch;

namespace {

constexpr int kInstances = 4;
// Two editors' render ticks that each served the other's link crossed
// within 1 to 4 s in every session of this length.
constexpr DWORD kSessionMs = 6000;
constexpr int kOperations = 120;
constexpr DWORD kIdleEveryMs = 25;
constexpr DWORD kOperationEveryMs = 15;
constexpr int kFrames = 64;
constexpr float kRate = 44100.0f;

std::atomic<DWORD> audioThreadId{0};
// Edits the editors began: the gestures reached knobs.
std::atomic<int> editsBegun{0};

VstIntPtr ZEM_VST_CALL trafficHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    VstIntPtr identity = 0;
    if (zemtest::answerHostIdentity(opcode, ptr, identity))
        return identity;
    switch (opcode) {
    case kHostGetSampleRate:
        return VstIntPtr(kRate);
    case kHostGetBlockSize:
        return kFrames;
    case kHostGetCurrentProcessLevel:
        return GetCurrentThreadId() == audioThreadId.load() ? 2 : 1;  // realtime : user
    case kHostBeginEdit:
        ++editsBegun;
        return 1;
    default:
        return 0;
    }
}

// xorshift32: the same choices on every run.
class Random {
public:
    explicit Random(uint32_t seed) : state(seed) {}
    int below(int n)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return n > 0 ? int(state % uint32_t(n)) : 0;
    }
    float unit() { return float(below(1001)) / 1000.0f; }

private:
    uint32_t state;
};

void pumpFor(DWORD ms)
{
    const DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

// Mouse input sent to the editor's window in `parent` as the system sends it,
// at editor pixels; the thread's messages run between the steps.
void sendMouse(HWND parent, UINT message, int x, int y, WPARAM keys, int wheel = 0)
{
    HWND editor = GetWindow(parent, GW_CHILD);
    if (!editor)
        return;
    POINT screen{x, y};
    ClientToScreen(editor, &screen);
    SetCursorPos(screen.x, screen.y);
    if (message == WM_MOUSEWHEEL)
        SendMessageW(editor, message, MAKEWPARAM(WORD(keys), WORD(int16_t(wheel * WHEEL_DELTA))),
                     MAKELPARAM(WORD(int16_t(screen.x)), WORD(int16_t(screen.y))));
    else
        SendMessageW(editor, message, keys, MAKELPARAM(WORD(int16_t(x)), WORD(int16_t(y))));
    pumpFor(0);
}

const char* const kKnobs[] = {"adelay0.knob-base", "adelay1.knob-base", "adelay2.knob-base", "adelay3.knob-base",
                              "sdelay0.knob-base", "sdelay1.knob-base", "sdelay2.knob-base", "sdelay3.knob-base"};

void turnKnob(HWND parent, Random& random)
{
    const zemtest::EditorPoint& knob = zemtest::editorPoint(kKnobs[random.below(8)]);
    sendMouse(parent, WM_MOUSEMOVE, knob.x, knob.y, 0);
    sendMouse(parent, WM_MOUSEWHEEL, knob.x, knob.y, 0, random.below(2) ? 1 : -1);
}

void dragKnob(HWND parent, Random& random)
{
    const zemtest::EditorPoint& knob = zemtest::editorPoint(kKnobs[random.below(8)]);
    const int dy = (random.below(2) ? 1 : -1) * (4 + random.below(20));
    sendMouse(parent, WM_MOUSEMOVE, knob.x, knob.y, 0);
    sendMouse(parent, WM_LBUTTONDOWN, knob.x, knob.y, MK_LBUTTON);
    for (int step = 1; step <= 4; ++step)
        sendMouse(parent, WM_MOUSEMOVE, knob.x, knob.y + dy * step / 4, MK_LBUTTON);
    sendMouse(parent, WM_LBUTTONUP, knob.x, knob.y + dy, 0);
}

// Processes every instance block after block, about in real time; now and
// then a parameter of one is set before its block, more rarely a program.
class AudioThread {
public:
    explicit AudioThread(const std::vector<AEffect*>& effects) : effects(effects)
    {
        for (auto& channel : buffers)
            channel.assign(kFrames, 0.0f);
        for (int c = 0; c < 8; ++c) {
            in[c] = buffers[c].data();
            out[c] = buffers[8 + c].data();
        }
        thread = std::thread([this] { run(); });
    }
    ~AudioThread()
    {
        stop = true;
        thread.join();
    }
    int64_t blocks() const { return done.load(); }
    int programChanges() const { return programs.load(); }

private:
    void run()
    {
        audioThreadId = GetCurrentThreadId();
        Random random(0x2545F491u);
        while (!stop) {
            for (AEffect* e : effects) {
                if (random.below(4) == 0)
                    e->setParameter(e, random.below(e->numParams), random.unit());
                e->processReplacing(e, in, out, kFrames);
            }
            if (random.below(200) == 0) {
                AEffect* e = effects[size_t(random.below(int(effects.size())))];
                dispatch(e, kEffectSetProgram, 0, random.below(e->numPrograms));
                ++programs;
            }
            ++done;
            Sleep(1);
        }
        audioThreadId = 0;
    }

    std::vector<AEffect*> effects;
    std::vector<float> buffers[16];
    float* in[8] = {};
    float* out[8] = {};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> done{0};
    std::atomic<int> programs{0};
    std::thread thread;
};

// The session; "" when every editor opened and reopened and every kind of
// traffic happened, else what went wrong.
std::string runSession()
{
    HMODULE module = LoadLibraryW(zemtest::pluginDllPath().c_str());
    if (!module)
        return "the plug-in does not load";
    auto entry = reinterpret_cast<PluginEntry>(reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")));
    std::vector<AEffect*> effects;
    for (int i = 0; entry && i < kInstances; ++i)
        if (AEffect* e = entry(&trafficHost))
            effects.push_back(e);
    std::string fault = effects.size() == size_t(kInstances) ? "" : "an instance was refused";
    std::vector<std::unique_ptr<zemtest::HostWindow>> windows;
    for (size_t i = 0; fault.empty() && i < effects.size(); ++i) {
        AEffect* e = effects[i];
        if (e->numInputs > 8 || e->numOutputs > 8 || e->numParams < 1 || e->numPrograms < 1) {
            fault = "an instance has more channels, or no parameters or programs";
            break;
        }
        dispatch(e, kEffectSetSampleRate, 0, 0, nullptr, kRate);
        dispatch(e, kEffectSetBlockSize, 0, kFrames);
        dispatch(e, kEffectMainsChanged, 0, 1);
        ERect* rect = nullptr;
        if (!dispatch(e, kEffectEditGetRect, 0, 0, &rect) || !rect) {
            fault = "no editor rectangle";
            break;
        }
        const int width = rect->right - rect->left, height = rect->bottom - rect->top;
        windows.push_back(std::make_unique<zemtest::HostWindow>(width, height));
        SetWindowPos(windows.back()->get(), nullptr, int(i % 2) * width, int(i / 2) * height, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (!dispatch(e, kEffectEditOpen, 0, 0, windows.back()->get()))
            fault = "an editor does not open";
    }

    int operations = 0, reopens = 0, audioPrograms = 0;
    int64_t blocks = 0;
    if (fault.empty()) {
        AudioThread audio(effects);
        Random random(0x9E3779B9u);
        const DWORD start = GetTickCount();
        DWORD lastIdle = start;
        // At least the session's length, and at least the operations that
        // make every kind of traffic, however slowly a loaded machine runs.
        while (fault.empty() && (GetTickCount() - start < kSessionMs || operations < kOperations)) {
            pumpFor(kOperationEveryMs);
            if (GetTickCount() - lastIdle >= kIdleEveryMs) {
                lastIdle = GetTickCount();
                for (AEffect* e : effects)
                    dispatch(e, kEffectEditIdle);
            }
            const size_t which = size_t(random.below(kInstances));
            AEffect* e = effects[which];
            HWND parent = windows[which]->get();
            switch (operations++ % 6) {
            case 0:
            case 4:
                e->setParameter(e, random.below(e->numParams), random.unit());
                break;
            case 1:
                dispatch(e, kEffectSetProgram, 0, random.below(e->numPrograms));
                break;
            case 2:
                turnKnob(parent, random);
                break;
            case 3:
                dragKnob(parent, random);
                break;
            default:
                if (random.below(4) == 0) {
                    dispatch(e, kEffectEditClose);
                    if (!dispatch(e, kEffectEditOpen, 0, 0, parent))
                        fault = "an editor does not reopen";
                    ++reopens;
                }
                break;
            }
        }
        blocks = audio.blocks();
        audioPrograms = audio.programChanges();
    }
    if (fault.empty() && (blocks == 0 || audioPrograms == 0))
        fault = "the audio thread processed nothing or changed no program";
    if (fault.empty() && (editsBegun.load() == 0 || reopens == 0))
        fault = "no gesture reached a knob, or no editor was reopened";
    for (AEffect* e : effects)
        dispatch(e, kEffectEditClose);
    for (AEffect* e : effects)
        dispatch(e, kEffectClose);
    windows.clear();
    FreeLibrary(module);
    return fault;
}

TEST(DllEditorTraffic, EditorsOnOneThreadKeepTheLockOrderUnderHostAudioAndUserTraffic)
{
    SetEnvironmentVariableW(L"TIDEWELL_NO_ERROR_WINDOW", L"1");
    EXPECT_EXIT(
        {
            const std::string fault = runSession();
            std::fprintf(stderr, "%s\n", fault.c_str());
            std::fflush(stderr);
            std::exit(fault.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
