// The editor's rendering: the product's effect made in this process (as the
// DLL's load makes it), its editor opened from the product's definition into
// a window of the benchmark, and measured side by side in one run:
//   - a full repaint of the main window (every sector dirty, rendered and
//     painted) against the floor of filling and blitting the same sectors
//     with plain GDI calls;
//   - a repaint of one dirty sector, against the full repaint;
//   - an idle frame (nothing dirty: the render pass, which then has nothing
//     to paint), against the full repaint;
//   - effEditOpen up to the first finished paint, against creating and
//     painting an empty child window of the same size;
//   - the editor's CPU time while it is open and idle, as a share of wall
//     time: the process's share in a host's idle loop (10 s; --smoke: 1 s)
//     less its share in the same loop with the editor closed.
// --smoke runs each part a few times, checks that a full repaint dirties
// every sector and a one-sector repaint one, and that each render leaves
// nothing dirty; it exits non-zero when not.

#include "Core/CApplication.h"
#include "Core/CErrorList.h"
#include "ProductSetup.h"
#include "UI/Layout/CViewAreaUpdateHandler.h"
#include "UI/View/CSectorMap.h"
#include "UI/View/CWindowView.h"
#include "UI/Window/CWindow.h"
#include "VST/CAudioWrapperVST.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace zem;
using namespace zem::vst;

namespace {

double seconds()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

double processCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto value = [](const FILETIME& t) {
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
    };
    return value(kernel) + value(user);
}

void pumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

VstIntPtr ZEM_VST_CALL benchHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    switch (opcode) {
    case kHostVersion:
        return 2400;
    case kHostGetVendorString:
        std::strcpy(static_cast<char*>(ptr), "Bench Maker");
        return 1;
    case kHostGetProductString:
        std::strcpy(static_cast<char*>(ptr), "bench_render");
        return 1;
    default:
        return 0;
    }
}

VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr)
{
    return e->dispatcher(e, opcode, index, value, ptr, 0.0f);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The floor: a memory bitmap filled and blitted sector by sector with GDI.
class GdiFloor {
public:
    GdiFloor(HWND target, int width, int height) : window(target), w(width), h(height)
    {
        HDC screen = GetDC(window);
        memory = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, width, height);
        ReleaseDC(window, screen);
        old = SelectObject(memory, bitmap);
        brush = CreateSolidBrush(RGB(40, 60, 80));
    }
    ~GdiFloor()
    {
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        DeleteObject(brush);
    }
    void frame()
    {
        HDC dc = GetDC(window);
        for (int y = 0; y < h; y += kSectorSize)
            for (int x = 0; x < w; x += kSectorSize) {
                const RECT r{x, y, std::min(x + kSectorSize, w), std::min(y + kSectorSize, h)};
                FillRect(memory, &r, brush);
                BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, r.left, r.top, SRCCOPY);
            }
        GdiFlush();
        ReleaseDC(window, dc);
    }

private:
    HWND window;
    int w, h;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    HBRUSH brush = nullptr;
};

LRESULT CALLBACK emptyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

int failures = 0;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    if (CErrorList* err = applicationStart(productSetup)) {
        std::printf("FAILED: the product does not start\n");
        delete err;
        return 1;
    }
    AEffect* effect = CAudioWrapperVST::createEffect(&benchHost);
    if (!effect) {
        std::printf("FAILED: no effect\n");
        return 1;
    }
    ERect* rect = nullptr;
    dispatch(effect, kEffectEditGetRect, 0, 0, &rect);
    const int width = rect ? rect->right - rect->left : 0;
    const int height = rect ? rect->bottom - rect->top : 0;
    HWND host = CreateWindowExW(0, L"STATIC", L"bench", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    auto* editor = static_cast<CAudioWrapperVSTEditor*>(CVstEffect::fromAeffect(effect)->getEditor());

    // ---- Opening: effEditOpen to the first finished paint ----------------
    const int opens = smoke ? 3 : 30;
    std::vector<double> openTimes, openCalls, emptyTimes;
    for (int i = 0; i < opens; ++i) {
        const double t0 = seconds();
        if (dispatch(effect, kEffectEditOpen, 0, 0, host) != 1) {
            std::printf("FAILED: the editor does not open\n");
            return 1;
        }
        openCalls.push_back(seconds() - t0);
        CWindow* window = editor->getMainWindow();
        logError(window->render());
        UpdateWindow(window->getHandle());
        GdiFlush();
        openTimes.push_back(seconds() - t0);
        dispatch(effect, kEffectEditClose);
        pumpMessages();
    }
    WNDCLASSW empty{};
    empty.lpfnWndProc = emptyProc;
    empty.hInstance = GetModuleHandleW(nullptr);
    empty.lpszClassName = L"BenchEmptyChild";
    RegisterClassW(&empty);
    for (int i = 0; i < opens; ++i) {
        const double t0 = seconds();
        HWND child = CreateWindowExW(0, L"BenchEmptyChild", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, host,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
        UpdateWindow(child);
        GdiFlush();
        emptyTimes.push_back(seconds() - t0);
        DestroyWindow(child);
        pumpMessages();
    }

    // ---- Repaints ---------------------------------------------------------
    dispatch(effect, kEffectEditOpen, 0, 0, host);
    CWindow* window = editor->getMainWindow();
    CSectorMap* map = window->getSectorMap();
    CWindowView* root = window->getRootView();
    logError(window->render());
    UpdateWindow(window->getHandle());
    pumpMessages();
    const LayoutRect whole{0, 0, double(width), double(height)};
    const LayoutRect one{double(kSectorSize), 0, double(kSectorSize),
                         double(kSectorSize)};
    double renderOnly = 0.0;  // of the last repaint: the render pass without the paint
    const auto repaint = [&](const LayoutRect* dirty, int expectDirty) {
        if (dirty)
            map->markDirty(*dirty, root);
        if (expectDirty >= 0)
            check(map->dirtySectors.getCount() == expectDirty, "the dirty sectors before the render");
        const double t0 = seconds();
        logError(window->render());
        renderOnly = seconds() - t0;
        UpdateWindow(window->getHandle());
        GdiFlush();
        const double t = seconds() - t0;
        check(map->dirtySectors.getCount() == 0, "nothing dirty after the render");
        return t;
    };
    const int frames = smoke ? 5 : 200;
    std::vector<double> full, single, idle, floorTimes, fullRender, singleRender, idleRender;
    GdiFloor floor(window->getHandle(), width, height);
    for (int i = 0; i < frames; ++i) {
        full.push_back(repaint(&whole, i == 0 ? map->getSectorCount() : -1));
        fullRender.push_back(renderOnly);
        single.push_back(repaint(&one, i == 0 ? 1 : -1));
        singleRender.push_back(renderOnly);
        idle.push_back(repaint(nullptr, i == 0 ? 0 : -1));
        idleRender.push_back(renderOnly);
        const double t0 = seconds();
        floor.frame();
        floorTimes.push_back(seconds() - t0);
    }
    // The editor's own paint again over the floor's.
    repaint(&whole, -1);
    const int sectors = map->getSectorCount();

    // ---- Idle CPU: a host's loop with idle calls every 20 ms ----------------
    // The same loop with the editor closed is the host's own share; the
    // editor's is what opening it adds.
    const double span = smoke ? 1.0 : 10.0;
    const auto loopShare = [&] {
        const double cpu0 = processCpuSeconds();
        const double wall0 = seconds();
        while (seconds() - wall0 < span) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            pumpMessages();
            dispatch(effect, kEffectEditIdle);
        }
        return (processCpuSeconds() - cpu0) / (seconds() - wall0);
    };
    const double openShare = loopShare();
    dispatch(effect, kEffectEditClose);
    pumpMessages();
    const double hostShare = loopShare();
    const double idleShare = openShare - hostShare;
    dispatch(effect, kEffectClose);
    DestroyWindow(host);
    applicationStop();

    const double fullT = median(full), singleT = median(single), idleT = median(idleRender), floorT = median(floorTimes);
    const double openT = median(openTimes), emptyT = median(emptyTimes);
    std::printf("editor %d x %d, %d sectors, %d frames each\n", width, height, sectors, frames);
    std::printf("full repaint       %9.1f us   %6.2f x the GDI floor (%.1f us)   target <= 10\n", fullT * 1e6,
                fullT / floorT, floorT * 1e6);
    std::printf("one dirty sector   %9.1f us   %6.3f of a full repaint              target <= 0.125\n",
                singleT * 1e6, singleT / fullT);
    std::printf("  of which the render pass: full %.1f us, one sector %.1f us, idle %.1f us\n",
                median(fullRender) * 1e6, median(singleRender) * 1e6, median(idleRender) * 1e6);
    std::printf("idle frame         %9.1f us   %6.4f of a full repaint              target <= 0.01\n", idleT * 1e6,
                idleT / fullT);
    std::printf("  (the render pass; the bench's UpdateWindow after it costs %.1f us under Wine)\n",
                median(idle) * 1e6);
    std::printf("open to painted    %9.1f us   %6.2f x an empty child window (%.1f us)   target <= 5\n",
                openT * 1e6, openT / emptyT, emptyT * 1e6);
    std::printf("  (of which effEditOpen, the tree built and the window made: %.1f us)\n", median(openCalls) * 1e6);
    std::printf("idle CPU           %9.3f %% of wall time over %.0f s                 target < 1 %%\n",
                idleShare * 100.0, span);
    std::printf("  (open %.3f %%, the same host loop with the editor closed %.3f %%)\n", openShare * 100.0,
                hostShare * 100.0);
    return failures ? 1 : 0;
}
