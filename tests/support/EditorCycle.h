#pragma once
// Opening and closing a plug-in's editor as a host does, through the effect
// record only, and what the user-interface thread holds around it: windows,
// GDI objects, timers, TLS indexes, handles and heap. Runs on the calling
// thread, which must be the one that opens the editors (a host's
// user-interface thread). The harness takes any effect record: the VST tests
// drive a fixture editor with it, the DLL test the plug-in's own.

#include "ProcessUse.h"

#include "VST/VstAbi.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

namespace zemtest {

struct GuiUse {
    int windows = 0;
    int gdiObjects = 0;
    ProcessUse process;
};

inline std::ostream& operator<<(std::ostream& out, const GuiUse& use)
{
    return out << "{windows " << use.windows << ", GDI objects " << use.gdiObjects << ", " << use.process << "}";
}

// Windows of the calling thread, top-level and child.
inline int threadWindowCount()
{
    struct Count {
        static BOOL CALLBACK child(HWND, LPARAM n)
        {
            ++*reinterpret_cast<int*>(n);
            return TRUE;
        }
        static BOOL CALLBACK top(HWND window, LPARAM n)
        {
            ++*reinterpret_cast<int*>(n);
            EnumChildWindows(window, &child, n);
            return TRUE;
        }
    };
    int n = 0;
    EnumThreadWindows(GetCurrentThreadId(), &Count::top, reinterpret_cast<LPARAM>(&n));
    return n;
}

// GDI objects of the process. Wine answers GetGuiResources with 0; it takes
// a handle's table index alone (no generation bits) as the handle, so the
// indexes are tried one by one.
inline int gdiObjectCount()
{
    const DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (counted)
        return int(counted);
    int n = 0;
    for (uintptr_t index = 1; index < 0x10000; ++index)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)))
            ++n;
    return n;
}

inline GuiUse guiUse()
{
    GuiUse use;
    use.windows = threadWindowCount();
    use.gdiObjects = gdiObjectCount();
    use.process = processUse();
    return use;
}

// Runs the thread's messages for `ms` milliseconds; messages of live windows
// are dispatched. A timer message without a window is a thread timer that
// outlived its editor: counted and dropped, never dispatched (its procedure
// may be gone with the editor). Returns that count.
inline int pumpCountingStrayTimers(DWORD ms)
{
    int stray = 0;
    const DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_TIMER && !message.hwnd) {
                ++stray;
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
    return stray;
}

// A plain top-level window standing for the host's editor window.
class HostWindow {
public:
    explicit HostWindow(int width = 640, int height = 480)
    {
        handle = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    }
    ~HostWindow()
    {
        if (handle)
            DestroyWindow(handle);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    HWND get() const { return handle; }
    int childCount() const
    {
        int n = 0;
        EnumChildWindows(handle, &countOne, reinterpret_cast<LPARAM>(&n));
        return n;
    }

private:
    static BOOL CALLBACK countOne(HWND, LPARAM count)
    {
        ++*reinterpret_cast<int*>(count);
        return TRUE;
    }

    HWND handle = nullptr;
};

// A DLL test's host answering the questions about itself every host
// answers (its version, product and vendor): true, with the answer, for those.
inline bool answerHostIdentity(zem::vst::VstInt32 opcode, void* ptr, zem::vst::VstIntPtr& answer)
{
    using namespace zem::vst;
    switch (opcode) {
    case kHostVersion:
        answer = kVstVersion;
        return true;
    case kHostGetProductString:
        std::strcpy(static_cast<char*>(ptr), "dll-test");
        answer = 1;
        return true;
    case kHostGetVendorString:
        std::strcpy(static_cast<char*>(ptr), "Tidewell Tests");
        answer = 1;
        return true;
    default:
        return false;
    }
}

inline zem::vst::VstIntPtr dispatch(zem::vst::AEffect* effect, zem::vst::VstInt32 opcode, zem::vst::VstInt32 index = 0,
                                    zem::vst::VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// One editor session as a host runs it: the rectangle, open in `parent`,
// `idles` idle calls with the thread's messages between them, close. Returns
// "" when the editor opened and its window was a child of `parent` sized as
// the rectangle said, else what went wrong.
inline std::string openIdleClose(zem::vst::AEffect* effect, HWND parent, int idles)
{
    using namespace zem::vst;
    ERect* rect = nullptr;
    if (!dispatch(effect, kEffectEditGetRect, 0, 0, &rect) || !rect)
        return "no rectangle";
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    if (!dispatch(effect, kEffectEditOpen, 0, 0, parent))
        return "open refused";
    std::string fault;
    HWND child = GetWindow(parent, GW_CHILD);
    RECT client{};
    if (!child)
        fault = "no child window";
    else if (!GetClientRect(child, &client) || client.right != width || client.bottom != height)
        fault = "the child window is not the rectangle's size";
    for (int i = 0; i < idles; ++i) {
        dispatch(effect, kEffectEditIdle);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    dispatch(effect, kEffectEditClose);
    if (fault.empty() && GetWindow(parent, GW_CHILD))
        fault = "a child window is left after close";
    return fault;
}

// Heap a run may keep beyond its baseline: caches of the system and the C
// runtime that grow once. A leak of 64 bytes a cycle over 500 cycles exceeds it.
constexpr int64_t kEditorHeapSlack = 32 * 1024;

// "" when `after` holds what `before` held, else what grew or shrank, in the
// order windows, GDI objects, heap, free TLS indexes, handles.
inline std::string compareUse(const GuiUse& before, const GuiUse& after, int64_t heapSlack = kEditorHeapSlack)
{
    std::string out;
    auto note = [&](const char* what, int64_t was, int64_t now) {
        out += std::string(out.empty() ? "" : "; ") + what + " " + std::to_string(was) + " -> " + std::to_string(now);
    };
    if (after.windows != before.windows)
        note("windows", before.windows, after.windows);
    if (after.gdiObjects != before.gdiObjects)
        note("GDI objects", before.gdiObjects, after.gdiObjects);
    if (after.process.heapBytes - before.process.heapBytes > heapSlack)
        note("heap bytes", before.process.heapBytes, after.process.heapBytes);
    if (after.process.freeTlsIndexes != before.process.freeTlsIndexes)
        note("free TLS indexes", before.process.freeTlsIndexes, after.process.freeTlsIndexes);
    if (after.process.handles != before.process.handles)
        note("handles", before.process.handles, after.process.handles);
    return out;
}

struct CycleReport {
    std::string firstFault;  // "" when every session went as openIdleClose expects
    int strayTimers = 0;     // thread timers still firing after the last close
    GuiUse before, after;
};

namespace detail {

// One warm-up session (caches that fill once), then the baseline; `run`
// returns a fault text or "". After the cycles the thread's messages run for
// a while, so that timers left behind show and posted releases happen.
template <typename Run>
CycleReport runCycles(int cycles, Run&& run)
{
    CycleReport report;
    run(-1);
    pumpCountingStrayTimers(50);
    report.before = guiUse();
    for (int i = 0; i < cycles; ++i) {
        const std::string fault = run(i);
        if (!fault.empty() && report.firstFault.empty())
            report.firstFault = "cycle " + std::to_string(i) + ": " + fault;
    }
    report.strayTimers = pumpCountingStrayTimers(150);
    report.after = guiUse();
    return report;
}

}  // namespace detail

// The editor of one instance opened, idled and closed `cycles` times.
inline CycleReport cycleEditor(zem::vst::AEffect* effect, HWND parent, int cycles, int idles)
{
    return detail::runCycles(cycles, [&](int) { return openIdleClose(effect, parent, idles); });
}

// The editors of two instances open at the same time, each in its own host
// window, idled in turn, then closed; `cycles` times.
inline CycleReport cycleTwoEditors(zem::vst::AEffect* a, HWND parentA, zem::vst::AEffect* b, HWND parentB, int cycles,
                                   int idles)
{
    using namespace zem::vst;
    return detail::runCycles(cycles, [&](int) -> std::string {
        const bool openA = dispatch(a, kEffectEditOpen, 0, 0, parentA) != 0;
        const bool openB = dispatch(b, kEffectEditOpen, 0, 0, parentB) != 0;
        std::string fault;
        if (!openA || !openB)
            fault = "open refused";
        else if (!GetWindow(parentA, GW_CHILD) || !GetWindow(parentB, GW_CHILD))
            fault = "no child window";
        for (int i = 0; i < idles; ++i) {
            dispatch(a, kEffectEditIdle);
            dispatch(b, kEffectEditIdle);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        dispatch(a, kEffectEditClose);
        if (fault.empty() && !GetWindow(parentB, GW_CHILD))
            fault = "closing one editor closed the other";
        dispatch(b, kEffectEditClose);
        if (fault.empty() && (GetWindow(parentA, GW_CHILD) || GetWindow(parentB, GW_CHILD)))
            fault = "a child window is left after close";
        return fault;
    });
}

}  // namespace zemtest
