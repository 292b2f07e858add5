// The editors' thread under dense automation, through the built Tidewell.dll
// (beside the build's top folder, or the path given): N instances (8 unless
// --editors says otherwise), each with its editor open in a window of this
// program's one user-interface thread; a second thread, paced in real time
// at 44.1 kHz, sets every parameter of every instance to a new value before
// each one's 64-frame process call; this thread idles the editors from a
// 25-ms timer, as hosts do, and a third thread moves the mouse over a small
// window of this thread's every 50 ms. After 2 s of warm-up it measures for
// 10 s (--seconds) and prints:
//   - the timer's rate (its full rate is 40 a second),
//   - the wait of a mouse message, from SendInput to the window procedure:
//     the longest and the 99th percentile,
//   - how often the thread found its message queue empty (nothing to
//     retrieve, not even a timer due) and the longest stretch between two
//     such moments,
//   - where the thread's time goes: the editors' idle calls, the engine
//     link's wake-ups (posted, or their timer) and how many a second, the
//     plug-in's other timers (its windows' render timers above all), paints
//     and everything else.
// Targets at 8 editors: the timer's full rate (at least 38 a second) and
// every mouse message within a frame (16 ms). --smoke: one editor, 1 s,
// checked (blocks processed, timer ticks, mouse messages arrived), no
// timing verdict.

#include "Audio/Link/CLinkWake.h"
#include "BuiltPlugin.h"
#include "CAudioThread.h"
#include "CHostCallback.h"
#include "CPluginInstance.h"
#include "CPluginModule.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace zem::host;

namespace {

constexpr double kRate = 44100.0;
constexpr int kFrames = 64;
constexpr UINT kTimerMs = 25;
constexpr DWORD kInputEveryMs = 50;
const wchar_t kEditorClass[] = L"TidewellBenchLinkEditor";
const wchar_t kProbeClass[] = L"TidewellBenchLinkProbe";

// What this thread's window procedures count; the injector writes `sentAt`.
struct Counts {
    std::vector<CPluginInstance*> editors;
    HWND probe = nullptr;
    bool measuring = false;
    int64_t ticks = 0;
    std::atomic<int64_t> sentAt{0};  // 0: no mouse message on its way
    std::vector<int64_t> waitsNs;
};
Counts counts;

LRESULT CALLBACK editorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE)
        return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK probeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER) {
        if (counts.measuring)
            ++counts.ticks;
        for (CPluginInstance* editor : counts.editors)
            editor->dispatch(zem::vst::kEffectEditIdle);
        return 0;
    }
    if (message == WM_MOUSEMOVE) {
        const int64_t sent = counts.sentAt.exchange(0);
        if (sent && counts.measuring)
            counts.waitsNs.push_back(nowNs() - sent);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool registerClass(const wchar_t* name, WNDPROC proc)
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    info.lpfnWndProc = proc;
    info.hInstance = GetModuleHandleW(nullptr);
    info.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    info.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    info.lpszClassName = name;
    return RegisterClassExW(&info) != 0;
}

// Every parameter of every instance set to a new value, then its process
// call, block after block in real time; late blocks run at once.
class AutomationThread {
public:
    explicit AutomationThread(const std::vector<CPluginInstance*>& instances) : instances(instances)
    {
        size_t channels = 0;
        for (CPluginInstance* p : instances)
            channels = std::max(channels, size_t(std::max(p->numInputs(), p->numOutputs())));
        buffers.assign(channels * 2, std::vector<float>(kFrames, 0.0f));
        for (size_t c = 0; c < channels; ++c) {
            in.push_back(buffers[c].data());
            out.push_back(buffers[channels + c].data());
        }
        thread = CreateThread(nullptr, 0, &AutomationThread::main, this, 0, nullptr);
    }
    ~AutomationThread()
    {
        stop = true;
        if (thread) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
    }
    bool started() const { return thread != nullptr; }
    int64_t blocks() const { return done.load(); }

private:
    static DWORD WINAPI main(void* self)
    {
        static_cast<AutomationThread*>(self)->run();
        return 0;
    }
    void run()
    {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
        const int64_t blockNs = int64_t(kFrames * 1e9 / kRate);
        int64_t due = nowNs();
        for (int64_t block = 0; !stop; ++block) {
            const int64_t ahead = due - nowNs();
            if (ahead > 0)
                Sleep(DWORD(std::max<int64_t>(1, ahead / 1000000)));
            due += blockNs;
            for (CPluginInstance* p : instances) {
                for (int i = 0; i < p->numParams(); ++i)
                    p->setParameter(i, (block + i) % 2 ? 0.75f : 0.25f);
                p->process(in.data(), out.data(), kFrames);
            }
            ++done;
        }
    }

    std::vector<CPluginInstance*> instances;
    std::vector<std::vector<float>> buffers;
    std::vector<float*> in, out;
    HANDLE thread = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> done{0};
};

// Moves the mouse between two points of the probe window every 50 ms,
// noting when it sent the move.
class InputThread {
public:
    explicit InputThread(POINT a, POINT b) : a(a), b(b)
    {
        thread = CreateThread(nullptr, 0, &InputThread::main, this, 0, nullptr);
    }
    ~InputThread()
    {
        stop = true;
        if (thread) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
    }

private:
    static DWORD WINAPI main(void* self)
    {
        static_cast<InputThread*>(self)->run();
        return 0;
    }
    void run()
    {
        const int width = GetSystemMetrics(SM_CXSCREEN);
        const int height = GetSystemMetrics(SM_CYSCREEN);
        for (int n = 0; !stop; ++n) {
            Sleep(kInputEveryMs);
            const POINT to = n % 2 ? a : b;
            INPUT input{};
            input.type = INPUT_MOUSE;
            input.mi.dx = LONG(to.x * 65535 / std::max(1, width - 1));
            input.mi.dy = LONG(to.y * 65535 / std::max(1, height - 1));
            input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
            int64_t none = 0;
            counts.sentAt.compare_exchange_strong(none, nowNs());
            SendInput(1, &input, sizeof input);
        }
    }

    POINT a, b;
    HANDLE thread = nullptr;
    std::atomic<bool> stop{false};
};

// Pumps this thread's messages until `seconds` have passed, counting the
// moments it found the queue empty and the longest stretch between two.
struct PumpFigures {
    int64_t empties = 0;
    int64_t longestFullNs = 0;
    // Time in DispatchMessage: the host's timer (the editors' idle calls),
    // the engine link's wake-ups (posted, or its timer), the plug-in's other
    // timers, paints, and everything else; the wake-ups served.
    int64_t idleNs = 0;
    int64_t wakeNs = 0;
    int64_t timerNs = 0;
    int64_t paintNs = 0;
    int64_t otherNs = 0;
    int64_t wakes = 0;
};
PumpFigures pump(double seconds)
{
    PumpFigures figures;
    const int64_t end = nowNs() + int64_t(seconds * 1e9);
    int64_t lastEmpty = nowNs();
    for (;;) {
        MSG message;
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            const bool timer = message.message == WM_TIMER;
            const bool wake = message.message == zem::kLinkWakeMessage || (timer && message.wParam == zem::kLinkWakeTimer);
            int64_t& spent = timer && message.hwnd == counts.probe ? figures.idleNs
                             : wake                                  ? figures.wakeNs
                             : timer                                 ? figures.timerNs
                             : message.message == WM_PAINT           ? figures.paintNs
                                                                     : figures.otherNs;
            figures.wakes += wake ? 1 : 0;
            const int64_t before = nowNs();
            TranslateMessage(&message);
            DispatchMessageW(&message);
            spent += nowNs() - before;
            if (nowNs() < end)
                continue;
            break;
        }
        const int64_t now = nowNs();
        ++figures.empties;
        figures.longestFullNs = std::max(figures.longestFullNs, now - lastEmpty);
        lastEmpty = now;
        if (now >= end)
            break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(std::max<int64_t>(1, (end - now) / 1000000)), QS_ALLINPUT);
    }
    figures.longestFullNs = std::max(figures.longestFullNs, nowNs() - lastEmpty);
    return figures;
}

int run(const std::string& path, int editorCount, double seconds, bool smoke)
{
    CPluginModule module;
    std::string error;
    if (!module.load(path, error)) {
        std::cerr << "bench_link: " << error << "\n";
        return 1;
    }
    if (!registerClass(kEditorClass, editorWindowProc) || !registerClass(kProbeClass, probeWindowProc)) {
        std::cerr << "bench_link: cannot register the window classes\n";
        return 1;
    }
    std::vector<std::unique_ptr<CHostCallback>> hosts;
    std::vector<std::unique_ptr<CPluginInstance>> instances;
    std::vector<HWND> windows;
    std::vector<CPluginInstance*> plain;
    for (int i = 0; i < editorCount; ++i) {
        hosts.push_back(std::make_unique<CHostCallback>());
        hosts.back()->sampleRate = kRate;
        hosts.back()->blockSize = kFrames;
        instances.push_back(CPluginInstance::create(module, *hosts.back(), error));
        if (!instances.back()) {
            std::cerr << "bench_link: " << error << "\n";
            return 1;
        }
        CPluginInstance& p = *instances.back();
        int width = 0, height = 0;
        if (!p.editorSize(width, height)) {
            std::cerr << "bench_link: the plug-in gives no editor rectangle\n";
            return 1;
        }
        p.setSampleRate(kRate);
        p.setBlockSize(kFrames);
        p.resume();
        const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
        RECT frame = {0, 0, width, height};
        AdjustWindowRectEx(&frame, style, FALSE, 0);
        HWND window = CreateWindowExW(0, kEditorClass, L"editor", style, 20 * i, 20 * i, frame.right - frame.left,
                                      frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!window || !p.dispatch(zem::vst::kEffectEditOpen, 0, 0, window)) {
            std::cerr << "bench_link: cannot open editor " << i << "\n";
            return 1;
        }
        ShowWindow(window, SW_SHOWNOACTIVATE);
        windows.push_back(window);
        plain.push_back(&p);
    }
    counts.editors = plain;
    // The probe: a small window above the editors, where the mouse moves.
    const int probeX = GetSystemMetrics(SM_CXSCREEN) - 120;
    const int probeY = GetSystemMetrics(SM_CYSCREEN) - 120;
    HWND probe = CreateWindowExW(WS_EX_TOPMOST, kProbeClass, L"probe", WS_POPUP | WS_VISIBLE, probeX, probeY, 100, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    counts.probe = probe;
    if (!probe || !SetTimer(probe, 1, kTimerMs, nullptr)) {
        std::cerr << "bench_link: cannot make the probe window or its timer\n";
        return 1;
    }
    pump(0.5);
    int64_t blocks = 0;
    PumpFigures figures;
    {
        AutomationThread automation(plain);
        if (!automation.started()) {
            std::cerr << "bench_link: cannot start the automation thread\n";
            return 1;
        }
        InputThread input({probeX + 30, probeY + 30}, {probeX + 70, probeY + 70});
        pump(smoke ? 0.5 : 2.0);
        const int64_t blocksBefore = automation.blocks();
        counts.measuring = true;
        const int64_t start = nowNs();
        figures = pump(seconds);
        seconds = double(nowNs() - start) / 1e9;
        counts.measuring = false;
        blocks = automation.blocks() - blocksBefore;
    }
    const int params = plain.empty() ? 0 : plain[0]->numParams();
    KillTimer(probe, 1);
    for (size_t i = 0; i < instances.size(); ++i)
        instances[i]->dispatch(zem::vst::kEffectEditClose);
    counts.editors.clear();
    for (HWND window : windows)
        DestroyWindow(window);
    DestroyWindow(probe);
    pump(0.1);
    instances.clear();

    std::vector<int64_t> waits = counts.waitsNs;
    std::sort(waits.begin(), waits.end());
    const double longestMs = waits.empty() ? 0.0 : double(waits.back()) / 1e6;
    const double p99Ms = waits.empty() ? 0.0 : double(waits[std::min(waits.size() - 1, waits.size() * 99 / 100)]) / 1e6;
    const double tickRate = double(counts.ticks) / seconds;
    char line[240];
    std::printf("%d editors on one thread, %d parameters each automated every %d-frame block at %.0f Hz, %.1f s\n",
                editorCount, params, kFrames, kRate, seconds);
    std::snprintf(line, sizeof line, "blocks: %lld (%.0f a second, real time %.0f)\n", static_cast<long long>(blocks),
                  double(blocks) / seconds, kRate / kFrames);
    std::cout << line;
    std::snprintf(line, sizeof line, "timer: %.1f ticks a second (full rate %.0f)\n", tickRate, 1000.0 / kTimerMs);
    std::cout << line;
    std::snprintf(line, sizeof line, "input: %zu mouse messages, longest wait %.1f ms, 99th percentile %.1f ms\n",
                  waits.size(), longestMs, p99Ms);
    std::cout << line;
    std::snprintf(line, sizeof line, "queue: found empty %lld times (%.0f a second), longest stretch without %.1f ms\n",
                  static_cast<long long>(figures.empties), double(figures.empties) / seconds,
                  double(figures.longestFullNs) / 1e6);
    std::cout << line;
    auto share = [&](int64_t ns) { return 100.0 * double(ns) / (seconds * 1e9); };
    std::snprintf(line, sizeof line,
                  "thread's time: idle calls %.0f %%, the link's wake-ups %.0f %% (%.0f a second), other timers "
                  "%.0f %%, paints %.0f %%, other messages %.0f %%\n",
                  share(figures.idleNs), share(figures.wakeNs), double(figures.wakes) / seconds, share(figures.timerNs),
                  share(figures.paintNs), share(figures.otherNs));
    std::cout << line;
    if (smoke) {
        const bool ok = blocks > 0 && counts.ticks > 0 && !waits.empty();
        std::cout << (ok ? "smoke: ok\n" : "smoke: FAILED (no blocks, ticks or mouse messages)\n");
        return ok ? 0 : 1;
    }
    const bool met = tickRate >= 38.0 && longestMs <= 16.0;
    std::cout << (met ? "PASS" : "FAIL") << " (targets: at least 38 ticks a second, every wait within 16 ms)\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    int editors = 8;
    double seconds = 10.0;
    std::string plugin;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else if (std::strcmp(argv[i], "--editors") == 0 && i + 1 < argc)
            editors = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(0.5, std::atof(argv[++i]));
        else
            plugin = argv[i];
    }
    if (smoke) {
        editors = 1;
        seconds = 1.0;
    }
    if (plugin.empty())
        plugin = builtPlugin();
    return run(plugin, editors, seconds, smoke);
}
