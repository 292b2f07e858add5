// --editor and --shot: the plug-in's editor in a top-level window of the
// host, idled about 40 times a second, and its pixels taken as a PNG.

#include "Actions.h"
#include "CAudioThread.h"
#include "EditorScript.h"
#include "GestureTable.h"
#include "PngFile.h"
#include "Render.h"
#include "ResourceUse.h"
#include "RunWatchdog.h"
#include "ScreenShot.h"
#include "TextUtil.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

namespace zem {
namespace host {

namespace {

constexpr DWORD kFrameMs = 25;  // 40 idle calls a second
const wchar_t kHostWindowClass[] = L"TidewellHostEditorWindow";

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Closing the window from outside ends the run early; the editor closes
    // first, while its parent still exists.
    if (message == WM_CLOSE) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 1);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The top-level window the editor opens in: its client area the editor's
// size, above other windows so that the screen holds the editor's pixels;
// at the screen's corner, or with its client area at `clientAt`.
class HostWindow {
public:
    bool create(int width, int height, const std::string& title, std::string& error,
                const POINT* clientAt = nullptr)
    {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        if (!GetClassInfoExW(instance, kHostWindowClass, &info)) {
            info.lpfnWndProc = &hostWindowProc;
            info.hInstance = instance;
            info.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
            info.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
            info.lpszClassName = kHostWindowClass;
            if (!RegisterClassExW(&info)) {
                error = "cannot register the editor window's class (error " + std::to_string(GetLastError()) + ")";
                return false;
            }
        }
        const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
        const DWORD exStyle = WS_EX_TOPMOST;
        RECT frame = {0, 0, width, height};
        if (clientAt)
            OffsetRect(&frame, clientAt->x, clientAt->y);
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
        const int x = clientAt ? frame.left : 0, y = clientAt ? frame.top : 0;
        handle = CreateWindowExW(exStyle, kHostWindowClass, widen(title).c_str(), style, x, y,
                                 frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance,
                                 nullptr);
        if (!handle) {
            error = "cannot create the editor window (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        // The mouse starts off the editor, wherever an earlier run left it:
        // the editor's views answer a mouse over them (hover), and its first
        // pictures must not depend on that.
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
        return true;
    }
    ~HostWindow()
    {
        if (handle)
            DestroyWindow(handle);
    }
    HWND get() const { return handle; }
    bool closeAsked() const { return GetWindowLongPtrW(handle, GWLP_USERDATA) != 0; }

private:
    HWND handle = nullptr;
};

void pumpUntil(DWORD deadline)
{
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            dispatchNoted(message);
        const DWORD now = GetTickCount();
        if (int32_t(deadline - now) <= 0)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, deadline - now, QS_ALLINPUT);
    }
}

}  // namespace

namespace {

// The audio thread's first blocks (its start, the warm-up session) count
// towards neither phase. The scripted session's blocks are kept apart from
// the rest of the open editor's (idle, the benchmark's drag), so that what
// its edits cost the audio is told from what the open editor costs it.
enum Phase { kPhaseClosed = 0, kPhaseOpen = 1, kPhaseStart = 2, kPhaseSession = 3 };

// Processor time of the calling thread, and of the whole process, in seconds.
double threadSeconds(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user))
        return 0.0;
    auto s = [](const FILETIME& t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7; };
    return s(kernel) + s(user);
}

double processSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0.0;
    auto s = [](const FILETIME& t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7; };
    return s(kernel) + s(user);
}

double wallSeconds()
{
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return double(c.QuadPart) / double(f.QuadPart);
}

// The editor's processor time over a stretch of the run, as a share of its
// wall time: the user-interface thread's own, and the process's less the
// audio thread's.
class CpuShare {
public:
    explicit CpuShare(HANDLE audio) : audio(audio) { restart(); }
    void restart()
    {
        wall = wallSeconds();
        ui = threadSeconds(GetCurrentThread());
        process = processSeconds();
        audioStart = audio ? threadSeconds(audio) : 0.0;
    }
    // Percent of one core: the user-interface thread, then the process less
    // the audio thread.
    void take(double& uiPercent, double& restPercent) const
    {
        const double span = wallSeconds() - wall;
        const double audioUsed = audio ? threadSeconds(audio) - audioStart : 0.0;
        uiPercent = span > 0 ? 100.0 * (threadSeconds(GetCurrentThread()) - ui) / span : 0.0;
        restPercent = span > 0 ? 100.0 * (processSeconds() - process - audioUsed) / span : 0.0;
    }

private:
    HANDLE audio;
    double wall = 0, ui = 0, process = 0, audioStart = 0;
};

std::string percentText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", value);
    return text;
}

// Runs script text; false with `error` when it does not parse or run.
bool runScriptText(const std::string& text, EditorScriptHost& host, std::ostream& out, std::string& error)
{
    std::istringstream in(text);
    std::vector<ScriptCommand> commands;
    return parseEditorScript(in, commands, error) && runEditorScript(commands, host, out, error);
}

// The knob a benchmark drags: the last sample digit.
constexpr int kBenchKnobX = 265;
constexpr int kBenchKnobY = 243;

// The host loop's own share of a core with the editor closed: `seconds` of
// idle calls, then the drag script sent to the host's window.
bool measureHostLoop(HWND window, const std::function<void(int)>& idle, int seconds, const std::string& drag,
                     HANDLE audio, double& idleShare, double& dragShare, DWORD& next, std::string& error)
{
    double rest = 0.0;
    CpuShare share(audio);
    next = GetTickCount();
    idle(seconds * 40);
    share.take(idleShare, rest);
    EditorScriptHost host;
    host.window = window;
    host.frames = idle;
    next = GetTickCount();
    share.restart();
    std::ostringstream quiet;
    if (!runScriptText(drag, host, quiet, error))
        return false;
    share.take(dragShare, rest);
    return true;
}

}  // namespace

int runEditor(const CPluginModule& module, const HostOptions& options, std::ostream& out, std::string& error)
{
    Session session;
    if (!startSession(module, options, session, error))
        return kExitFailure;
    CPluginInstance& plugin = *session.instance;
    if (!plugin.hasFlag(vst::kEffectFlagHasEditor)) {
        error = "the plug-in has no editor";
        return kExitFailure;
    }
    int width = 0, height = 0;
    if (!plugin.editorSize(width, height) || width <= 0 || height <= 0) {
        error = "the plug-in gives no editor rectangle";
        return kExitFailure;
    }
    // A second instance of the plug-in, its editor beside the first's on
    // this thread, as a host shows two instances' editors.
    Session second;
    int secondWidth = 0, secondHeight = 0;
    if (options.secondEditor) {
        if (!startSession(module, options, second, error))
            return kExitFailure;
        if (!second.instance->editorSize(secondWidth, secondHeight) || secondWidth <= 0 || secondHeight <= 0) {
            error = "the second instance gives no editor rectangle";
            return kExitFailure;
        }
    }
    const bool bench = options.bench;
    // The script: the file's commands, then the generated gestures.
    std::string scriptText;
    if (!options.scriptPath.empty()) {
        std::ifstream file;
        if (options.scriptPath != "-") {
            file.open(options.scriptPath, std::ios::binary);
            if (!file) {
                error = "cannot read the script " + options.scriptPath;
                return kExitFailure;
            }
        }
        std::ostringstream text;
        text << (options.scriptPath == "-" ? std::cin.rdbuf() : file.rdbuf());
        scriptText = text.str();
        if (!scriptText.empty() && scriptText.back() != '\n')
            scriptText += '\n';
    }
    const bool scripted = !options.scriptPath.empty() || options.gestures > 0;
    std::vector<ScriptCommand> commands;
    {
        std::istringstream in(scriptText);
        if (!parseEditorScript(in, commands, error))
            return kExitFailure;
    }
    // The generated gestures, numbered on from the file's lines; where each
    // starts, the editor is open and at rest.
    std::vector<size_t> gestureStarts;
    int lines = int(std::count(scriptText.begin(), scriptText.end(), '\n'));
    for (const std::string& gesture : generateGestures(mainWindowControls(), options.gestures, options.seed)) {
        std::istringstream in(gesture);
        std::vector<ScriptCommand> some;
        if (!parseEditorScript(in, some, error))
            return kExitFailure;
        gestureStarts.push_back(commands.size());
        for (ScriptCommand& c : some) {
            c.line += lines;
            commands.push_back(std::move(c));
        }
        lines += int(std::count(gesture.begin(), gesture.end(), '\n'));
    }

    // Audio on a second thread, as a host plays while its user edits.
    CAudioThread audio;
    if (options.audioThread || bench) {
        const double rate = options.sampleRate > 0.0 ? options.sampleRate : 44100.0;
        RenderPlan plan;
        audio.setAutomation(options.automateAll, options.programHz);
        if (!resolvePlan(plugin, options, rate, plan, error) || !prepareInstance(plugin, plan, true, error) ||
            !audio.start(plugin, rate, plan.blockSize, !options.audioFast, error))
            return kExitFailure;
        audio.setPhase(kPhaseStart);
        out << "audio thread: blocks of " << plan.blockSize << " frames at " << rate << " Hz, "
            << (options.audioFast ? "back to back" : "in real time")
            << (options.automateAll ? ", every parameter automated every block" : "");
        if (options.programHz > 0.0) {
            // Made on block boundaries: the rate is the nearest a whole
            // number of blocks gives.
            const int64_t every = audio.programEvery();
            char made[96] = "no program changes: the plug-in has no programs";
            char blocks[32] = "block";
            if (every > 1)
                std::snprintf(blocks, sizeof blocks, "%lld blocks", static_cast<long long>(every));
            if (every)
                std::snprintf(made, sizeof made, "program changes every %s, %.2f a second of audio", blocks,
                              rate / double(plan.blockSize) / double(every));
            out << ", " << made;
        }
        out << "\n";
    }

    HostWindow window;
    if (!window.create(width, height, "tidewell-host: " + plugin.effectName(), error))
        return kExitFailure;
    // Shown before the baseline: the system's own drawing of the window
    // keeps objects of its own.
    ShowWindow(window.get(), SW_SHOWNOACTIVATE);
    UpdateWindow(window.get());
    int frames = 0;
    bool secondOpen = false;
    DWORD next = GetTickCount();
    auto idle = [&](int count) {
        for (int i = 0; i < count && !window.closeAsked(); ++i) {
            // A host's timer does not make up for a stall with a burst of
            // idle calls: after one, the next call is a frame from now.
            if (const DWORD now = GetTickCount(); int32_t(now - next) > 0)
                next = now;
            next += kFrameMs;
            pumpUntil(next);
            plugin.dispatch(vst::kEffectEditIdle);
            if (secondOpen)
                second.instance->dispatch(vst::kEffectEditIdle);
            ++frames;
        }
    };
    // The baseline follows one session of warm-up: caches that fill once.
    ResourceUse baseline;
    // The host's own record of the plug-in's calls grows with the session;
    // its growth is taken off the heap's.
    int64_t recordBytes = 0;
    if (options.checkResources) {
        if (!plugin.dispatch(vst::kEffectEditOpen, 0, 0, window.get())) {
            error = "the plug-in did not open its editor";
            return kExitFailure;
        }
        next = GetTickCount();
        idle(10);
        bool warmOpen = true;
        if (options.gestures > 0) {
            EditorScriptHost warm;
            warm.window = window.get();
            warm.frames = idle;
            warm.shot = [](const std::string&, std::string&) { return true; };
            warm.settled = warm.shot;
            warm.changed = [](const std::string&, const RECT&, std::string&) { return true; };
            warm.params = [](std::ostream&) {};
            warm.chunk = [](const std::string&, std::string&) { return true; };
            warm.close = [&]() {
                plugin.dispatch(vst::kEffectEditClose);
                warmOpen = false;
            };
            warm.open = [&](std::string&) {
                warmOpen = plugin.dispatch(vst::kEffectEditOpen, 0, 0, window.get()) != 0;
                return warmOpen;
            };
            std::ostringstream quiet;
            if (!runScriptText(warmUpGestureScript(mainWindowControls(), options.seed), warm, quiet, error))
                return kExitFailure;
        }
        if (warmOpen)
            plugin.dispatch(vst::kEffectEditClose);
        countStrayTimers(100);
        baseline = takeResourceUse();
        recordBytes = session.host->recordBytes();
        out << "resources before: ";
        printResourceUse(baseline, out);
        out << "\n";
    }
    // Blocks processed with the editor closed and open, so that the closed
    // editor's calls can be made as many as the open one's.
    int64_t phaseMark = 0, closedBlocks = 0, openBlocks = 0;
    int currentPhase = kPhaseStart;
    auto setPhase = [&](int phase) {
        const int64_t now = audio.blocks();
        if (currentPhase == kPhaseClosed)
            closedBlocks += now - phaseMark;
        else if (currentPhase != kPhaseStart)
            openBlocks += now - phaseMark;
        phaseMark = now;
        currentPhase = phase;
        audio.setPhase(phase);
    };
    if (audio.running()) {
        pumpUntil(GetTickCount() + 200);
        setPhase(kPhaseClosed);
    }
    // The benchmark's host loop alone: the same idle calls and drag with the
    // editor closed, what the host's own messages and cursor cost.
    const int benchSeconds = options.smoke ? 1 : 10;
    std::string benchDragScript;
    double hostIdle = 0.0, hostDrag = 0.0;
    if (bench) {
        benchDragScript = "press " + std::to_string(kBenchKnobX) + " " + std::to_string(kBenchKnobY) + "\n";
        for (int i = 0; i < benchSeconds * 40; ++i) {
            const int phase = i % 40;
            const int offset = phase < 20 ? -phase : phase - 40;
            benchDragScript += "move " + std::to_string(kBenchKnobX) + " " + std::to_string(kBenchKnobY + offset) +
                               "\nframes 1\n";
        }
        benchDragScript += "release " + std::to_string(kBenchKnobX) + " " + std::to_string(kBenchKnobY) + "\n";
        if (!measureHostLoop(window.get(), idle, benchSeconds, benchDragScript, audio.handle(), hostIdle, hostDrag,
                             next, error))
            return kExitFailure;
        out << "host loop alone, editor closed: idle " << percentText(hostIdle) << ", dragging "
            << percentText(hostDrag) << " of a core\n";
    }

    // The editor's opening and closing count as the open editor's.
    setPhase(kPhaseOpen);
    if (!plugin.dispatch(vst::kEffectEditOpen, 0, 0, window.get())) {
        error = "the plug-in did not open its editor";
        return kExitFailure;
    }
    out << "editor: " << width << " x " << height << " pixels, open\n";
    // Its pixels are the first's moved right by the first's width and 20,
    // so that the script's points reach it.
    HostWindow secondWindow;
    if (options.secondEditor) {
        POINT at{width + 20, 0};
        ClientToScreen(window.get(), &at);
        if (!secondWindow.create(secondWidth, secondHeight, "tidewell-host: second instance", error, &at))
            return kExitFailure;
        ShowWindow(secondWindow.get(), SW_SHOWNOACTIVATE);
        UpdateWindow(secondWindow.get());
        if (!second.instance->dispatch(vst::kEffectEditOpen, 0, 0, secondWindow.get())) {
            plugin.dispatch(vst::kEffectEditClose);
            error = "the second instance did not open its editor";
            return kExitFailure;
        }
        secondOpen = true;
        out << "second editor: " << secondWidth << " x " << secondHeight << " pixels, open at the script's "
            << width + 20 << " 0\n";
    }

    next = GetTickCount();
    bool isOpen = true;
    EditorScriptHost scriptHost;
    scriptHost.window = window.get();
    scriptHost.frames = idle;
    // The script's last shot, for "changed".
    std::vector<uint8_t> lastShot;
    enum class Shot { kNow, kSettled, kChanged };
    auto shoot = [&](Shot kind, const std::string& path, std::string& why, const RECT& area = RECT{}) {
        HWND child = GetWindow(window.get(), GW_CHILD);
        HWND from = child ? child : window.get();
        int w = 0, h = 0;
        std::vector<uint8_t> pixels;
        if (kind == Shot::kChanged && lastShot.empty()) {
            why = "changed needs a shot before it";
            return false;
        }
        // Two idle calls between the shots of a settle: each renders, and
        // the render timers (40 a second) tick between them.
        const bool taken = kind == Shot::kNow ? captureShown(from, w, h, pixels, why)
                                              : captureSettled(from, [&] { idle(2); }, w, h, pixels, why,
                                                               kind == Shot::kChanged ? &lastShot : nullptr, area);
        if (!taken || !writePng(path, w, h, pixels.data(), size_t(w) * 4, why))
            return false;
        out << "screenshot: " << path << " (" << w << " x " << h << ")\n";
        lastShot.swap(pixels);
        return true;
    };
    scriptHost.shot = [&](const std::string& path, std::string& why) { return shoot(Shot::kNow, path, why); };
    scriptHost.settled = [&](const std::string& path, std::string& why) { return shoot(Shot::kSettled, path, why); };
    scriptHost.changed = [&](const std::string& path, const RECT& area, std::string& why) {
        return shoot(Shot::kChanged, path, why, area);
    };
    scriptHost.params = [&](std::ostream& to) { printParams(plugin, to); };
    scriptHost.chunk = [&](const std::string& path, std::string& why) {
        std::vector<uint8_t> bytes;
        return plugin.getChunk(options.programChunk, bytes, why) &&
               writeChunkFile(path, bytes, options.programChunk ? -1 : int(plugin.dispatch(vst::kEffectGetProgram)),
                              out, why);
    };
    scriptHost.close = [&]() {
        plugin.dispatch(vst::kEffectEditClose);
        setPhase(kPhaseClosed);
        isOpen = false;
    };
    int openPhase = kPhaseOpen;
    scriptHost.open = [&](std::string& why) {
        setPhase(openPhase);
        if (!plugin.dispatch(vst::kEffectEditOpen, 0, 0, window.get())) {
            why = "the plug-in did not open its editor";
            return false;
        }
        isOpen = true;
        return true;
    };

    // What each instance told the host while a script's dialog was open:
    // its record's length when the dialog showed and when it was about to
    // be answered, taken on the dialog's watcher and read after it ended.
    size_t shownAt[2] = {}, answeringAt[2] = {};
    bool marked = false;
    if (options.secondEditor) {
        scriptHost.dialogMoment = [&](bool answering) {
            size_t* at = answering ? answeringAt : shownAt;
            at[0] = session.host->recorded();
            at[1] = second.host->recorded();
            marked = answering;
        };
        scriptHost.dialogDone = [&](std::ostream& to) {
            if (marked)
                to << "dialog: host calls while it was open, before its answer: first instance: "
                   << callSequence(session.host->calls(), shownAt[0], answeringAt[0])
                   << "; second instance: " << callSequence(second.host->calls(), shownAt[1], answeringAt[1])
                   << "\n";
            marked = false;
        };
    }

    int code = kExitOk;
    int pauses = 0;
    int64_t openBefore = 0;  // the open editor's blocks at the last pause
    double benchIdle = 0.0, benchDrag = 0.0;
    if (bench) {
        // Idle, then a knob dragged by a pixel each frame, up and down.
        CpuShare share(audio.handle());
        next = GetTickCount();
        idle(benchSeconds * 40);
        double idleUi = 0, idleRest = 0;
        share.take(idleUi, idleRest);
        next = GetTickCount();
        share.restart();
        if (!runScriptText(benchDragScript, scriptHost, out, error))
            code = kExitFailure;
        double dragUi = 0, dragRest = 0;
        share.take(dragUi, dragRest);
        benchIdle = idleUi - hostIdle;
        benchDrag = dragUi - hostDrag;
        out << "editor idle: " << percentText(benchIdle) << " of a core (the user-interface thread "
            << percentText(idleUi) << " less the host loop's; the process less the audio thread "
            << percentText(idleRest) << ")\n";
        out << "editor dragging a knob at 40 frames a second: " << percentText(benchDrag)
            << " of a core (the user-interface thread " << percentText(dragUi)
            << " less the host loop's; the process less the audio thread " << percentText(dragRest) << ")\n";
    }
    if (code == kExitOk && scripted) {
        openPhase = kPhaseSession;
        setPhase(kPhaseSession);
        next = GetTickCount();
        // The benchmark closes the editor between gestures, once it has been
        // open a while, for as many blocks as it was open: the closed and the
        // open editor's calls come from the same minutes of the run, whatever
        // else the machine does in them.
        if (bench && audio.running() && !gestureStarts.empty()) {
            const int64_t stretch = int64_t((options.smoke ? 0.5 : 2.0) / audio.blockSeconds());
            // The script's own closes and opens do not restart the count.
            openBefore = openBlocks;
            scriptHost.before = [&, stretch](size_t index, std::string& why) {
                if (!isOpen)
                    return true;
                const int64_t open = openBlocks + (audio.blocks() - phaseMark) - openBefore;
                if (open < stretch || !std::binary_search(gestureStarts.begin(), gestureStarts.end(), index))
                    return true;
                scriptHost.close();
                openBefore = openBlocks;
                // Bounded, should the thread fall behind real time.
                const DWORD most = GetTickCount() + 1000 + DWORD(2000.0 * audio.blockSeconds() * double(open));
                while (audio.blocks() - phaseMark < open && int32_t(GetTickCount() - most) < 0)
                    pumpUntil(GetTickCount() + 5);
                ++pauses;
                if (!scriptHost.open(why))
                    return false;
                next = GetTickCount();
                return true;
            };
        }
        if (!runEditorScript(commands, scriptHost, out, error))
            code = kExitFailure;
        else
            out << "script: " << counted(int64_t(commands.size()), "command") << "\n";
        if (pauses > 0)
            out << "benchmark: the editor closed " << counted(pauses, "time")
                << " between gestures, each time for as many blocks as it had been open since the one before\n";
    }
    if (!scripted && !bench) {
        idle(options.frames);
        // The editor's own window when it made one, else what it drew into ours.
        HWND editorWindow = GetWindow(window.get(), GW_CHILD);
        HWND shown = editorWindow ? editorWindow : window.get();
        if (!options.shotPath.empty()) {
            int shotWidth = 0, shotHeight = 0;
            std::vector<uint8_t> pixels;
            if (!captureShown(shown, shotWidth, shotHeight, pixels, error) ||
                !writePng(options.shotPath, shotWidth, shotHeight, pixels.data(), size_t(shotWidth) * 4, error))
                code = kExitFailure;
            else
                out << "screenshot: " << options.shotPath << " (" << shotWidth << " x " << shotHeight << ")\n";
        }
    }
    if (isOpen) {
        plugin.dispatch(vst::kEffectEditClose);
        setPhase(kPhaseClosed);
    }
    if (secondOpen)
        second.instance->dispatch(vst::kEffectEditClose);
    if (!scripted && !bench)
        out << "editor: closed after " << counted(frames, "idle call") << "\n";
    if (code == kExitOk && !bench && GetWindow(window.get(), GW_CHILD))
        out << "warning: the editor left a window in the host's window after close\n";

    if (options.checkResources) {
        const int strayTimers = countStrayTimers(200);
        ResourceUse after = takeResourceUse();
        const int64_t recordGrowth = session.host->recordBytes() - recordBytes;
        after.heapBytes -= recordGrowth;
        out << "resources after: ";
        printResourceUse(after, out);
        out << " (less " << counted(recordGrowth, "byte") << " the host's record of calls grew by), timer messages without a window "
            << strayTimers << "\n";
        std::string fault = compareResourceUse(baseline, after);
        if (strayTimers)
            fault += std::string(fault.empty() ? "" : "; ") + "timer messages without a window " + std::to_string(strayTimers);
        if (!fault.empty()) {
            out << "resources: not at the baseline: " << fault << "\n";
            if (code == kExitOk) {
                error = "the editor session did not give back what it took: " + fault;
                code = kExitMismatch;
            }
        } else {
            out << "resources: at the baseline\n";
        }
    }
    // The open editor's calls: idle and the drag, and the scripted session.
    CProcessCallStats openCalls;
    if (audio.running()) {
        if (bench) {
            // Closed (since the close above) until it has had as many calls
            // as the open editor: the two percentiles from samples of one size.
            const DWORD now = GetTickCount();
            const DWORD least = now + (options.smoke ? 500 : 0);
            // Bounded, should the thread fall behind real time.
            const DWORD most = now + 10000 + DWORD(2000.0 * audio.blockSeconds() * double(openBlocks));
            while (!options.smoke && closedBlocks + (audio.blocks() - phaseMark) < openBlocks &&
                   int32_t(GetTickCount() - most) < 0)
                pumpUntil(GetTickCount() + 100);
            pumpUntil(least);
        }
        const bool realTime = audio.realTime();
        audio.stop();
        out << "audio thread: " << (realTime ? "Linux real-time class (SCHED_FIFO), as a time-critical thread on Windows"
                                             : "the priority Wine gives it (no real-time class)")
            << "\n";
        openCalls.merge(audio.stats(kPhaseOpen));
        openCalls.merge(audio.stats(kPhaseSession));
        out << "process calls, editor closed: ";
        printCallStats(audio.stats(kPhaseClosed), audio.blockSeconds(), out);
        out << "process calls, editor open: ";
        printCallStats(openCalls, audio.blockSeconds(), out);
        if (audio.stats(kPhaseSession).count() > 0) {
            char without[32], during[32];
            std::snprintf(without, sizeof without, "%.1f us", double(audio.stats(kPhaseOpen).percentileNs(0.999)) / 1000.0);
            std::snprintf(during, sizeof during, "%.1f us", double(audio.stats(kPhaseSession).percentileNs(0.999)) / 1000.0);
            out << "  99.9th percentile without the scripted gestures " << without << " ("
                << counted(audio.stats(kPhaseOpen).count(), "call") << "), during them " << during << " ("
                << counted(audio.stats(kPhaseSession).count(), "call") << ")\n";
        }
    }
    if (bench) {
        const int64_t closed = audio.stats(kPhaseClosed).percentileNs(0.999);
        const int64_t open = openCalls.percentileNs(0.999);
        const double ratio = closed > 0 ? double(open) / double(closed) : 0.0;
        char line[160];
        std::snprintf(line, sizeof line, "process call 99.9th percentile: open %.1f us, closed %.1f us, ratio %.2f\n",
                      double(open) / 1000.0, double(closed) / 1000.0, ratio);
        out << line;
        if (audio.stats(kPhaseClosed).count() == 0 || openCalls.count() == 0) {
            error = "the benchmark timed no process call";
            return kExitFailure;
        }
        if (!options.smoke) {
            auto verdict = [&](const char* what, bool pass) { out << what << ": " << (pass ? "PASS" : "FAIL") << "\n"; };
            verdict("target editor idle under 1 % of a core", benchIdle < 1.0);
            verdict("target editor dragging under 5 % of a core", benchDrag < 5.0);
            verdict("target process call 99.9th percentile open within 1.2x closed", ratio <= 1.2);
        }
    }
    printHostCalls(session, out);
    if (second.instance)
        printHostCalls(second, out, "second instance: ");
    return code;
}

}  // namespace host
}  // namespace zem
