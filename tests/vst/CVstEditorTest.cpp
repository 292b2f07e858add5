// The editor side of the VST effect base, driven through the effect record as
// a host drives it, with a fixture editor that is a plain child window of our
// own (a class of its own, a brush, a window timer), and the editor-cycle
// harness that the DLL test runs on the plug-in's editor, shown here to catch
// each kind of leak.

#include "VST/CVstEditor.h"
#include "VST/CVstEffect.h"

#include "EditorCycle.h"
#include "LineRecorder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zem;
using namespace zem::vst;
using zemtest::dispatch;

namespace {

// Drives an effect and its fixture editor by dispatching opcodes, and checks both the answers and
// the real child windows that result. EditorEffect creates a ChildWindowEditor, and Instance
// closes the effect through its record at the end of the scope. A successful open takes a window,
// a brush, two timers, a heap block and a TLS index, which close gives back. A Leak value makes
// close withhold one of them; all but a leaked window are parked in the global leftovers, which
// the leak test releases after each measurement.
VstIntPtr ZEM_VST_CALL quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == kHostVersion ? kVstVersion : 0;
}

// What a fixture editor fails to give back at close.
enum class Leak { none, window, gdiObject, threadTimer, heap, tlsIndex };

// What leaking editors left, given back by the test once it has been seen.
struct Leftovers {
    std::vector<HGDIOBJ> objects;
    std::vector<UINT_PTR> timers;
    std::vector<void*> blocks;
    std::vector<DWORD> indexes;
    // Call this on the thread that opened the editors, because a timer without a window belongs to
    // the thread that set it. The final assignment empties the lists, so a second call frees
    // nothing twice.
    void release()
    {
        for (HGDIOBJ o : objects)
            DeleteObject(o);
        for (UINT_PTR t : timers)
            KillTimer(nullptr, t);
        for (void* b : blocks)
            std::free(b);
        for (DWORD i : indexes)
            TlsFree(i);
        *this = Leftovers();
    }
};
// Kept outside the editor because close forgets its own handles at once, and the leaked items must
// outlive the harness's measurement before they can be freed.
Leftovers leftovers;

const wchar_t kFixtureClass[] = L"ZemTestFixtureEditor";

LRESULT CALLBACK fixtureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        // BeginPaint also clears the update region; returning 0 without it would make the system
        // ask for the same paint again and again.
        HDC dc = BeginPaint(window, &paint);
        // The brush arrives in the user data only after CreateWindowExW has returned. That is
        // early enough, since creation does not itself send WM_PAINT.
        auto brush = reinterpret_cast<HBRUSH>(GetWindowLongPtrW(window, GWLP_USERDATA));
        RECT all;
        GetClientRect(window, &all);
        FillRect(dc, &all, brush);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Does nothing: what matters to the tests is that the timer exists, not that it fires.
void CALLBACK strayTimerProc(HWND, UINT, UINT_PTR, DWORD) {}

// Runs on each open that creates a window, but registers only the first time, and close leaves the
// class registered. A failed registration is not reported here; it shows up as CreateWindowExW
// failing in open.
void registerFixtureClass()
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    if (GetClassInfoExW(GetModuleHandleW(nullptr), kFixtureClass, &info))
        return;
    info.lpfnWndProc = &fixtureProc;
    info.hInstance = GetModuleHandleW(nullptr);
    info.lpszClassName = kFixtureClass;
    RegisterClassExW(&info);
}

// A child window of the host's window at the rectangle's size, repainted on
// every idle call and taking the wheel while open.
class ChildWindowEditor : public CVstEditor {
public:
    ChildWindowEditor(CVstEffect* effect, int width, int height, Leak leak = Leak::none)
        : CVstEditor(effect), leak(leak)
    {
        // The rectangle holds 16-bit values, so width and height must fit in VstInt16. Only right
        // and bottom are set; the tests expect top and left to be 0.
        rect.right = VstInt16(width);
        rect.bottom = VstInt16(height);
    }
    // Gives everything back if the editor is deleted while still open. In a destructor the call
    // resolves to this class's close, even for an object of a derived class.
    ~ChildWindowEditor() override { close(); }

    // A non-null window is the mark of an open editor. A second open is refused before anything is
    // taken, since it would overwrite the only handles to the first set, and a failed window
    // creation also returns with nothing else taken.
    bool open(void* parent) override
    {
        if (window)
            return false;
        registerFixtureClass();
        window = CreateWindowExW(0, kFixtureClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, rect.right, rect.bottom,
                                 static_cast<HWND>(parent), nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!window)
            return false;
        systemWindow = parent;
        brush = CreateSolidBrush(RGB(40, 90, 160));
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(brush));
        SetTimer(window, 1, 25, nullptr);
        // Unlike timer 1 above, this one has no window, so DestroyWindow does not end it. The
        // system picks its id and ignores the 0 passed in, so the returned value is the only way
        // to kill it.
        threadTimer = SetTimer(nullptr, 0, 10, &strayTimerProc);
        kept = std::malloc(1024);
        tls = TlsAlloc();
        return true;
    }
    void close() override
    {
        // Makes a repeated close, or one without an open, do nothing. This check alone keeps the
        // TLS index from being freed twice, as tls is not reset below.
        if (!window)
            return;
        // A leaked window stays a child of the host's window. Clearing the handle afterwards lets
        // the next open succeed, so the leak grows by one window per cycle.
        if (leak != Leak::window) {
            KillTimer(window, 1);
            DestroyWindow(window);
        }
        window = nullptr;
        // The brush goes after the window, whose user data still refers to it until DestroyWindow.
        if (leak != Leak::gdiObject)
            DeleteObject(brush);
        else
            leftovers.objects.push_back(brush);
        brush = nullptr;
        if (leak != Leak::threadTimer)
            KillTimer(nullptr, threadTimer);
        else
            leftovers.timers.push_back(threadTimer);
        if (leak != Leak::heap)
            std::free(kept);
        else
            leftovers.blocks.push_back(kept);
        kept = nullptr;
        if (leak != Leak::tlsIndex)
            TlsFree(tls);
        else
            leftovers.indexes.push_back(tls);
        systemWindow = nullptr;
    }
    // Counts every call, even on a closed editor. The window check matters because InvalidateRect
    // with a null handle would repaint all windows; FALSE skips erasing, as the paint fills the
    // whole client area anyway.
    void idle() override
    {
        ++idles;
        if (window)
            InvalidateRect(window, nullptr, FALSE);
    }
    // Returning false while closed records nothing, so wheels holds just the distances that were
    // taken.
    bool onWheel(float distance) override
    {
        if (!window)
            return false;
        wheels.push_back(distance);
        return true;
    }

    HWND window = nullptr;
    int idles = 0;
    std::vector<float> wheels;

private:
    Leak leak;
    HBRUSH brush = nullptr;
    UINT_PTR threadTimer = 0;
    void* kept = nullptr;
    DWORD tls = TLS_OUT_OF_INDEXES;
};

class EditorEffect : public CVstEffect {
public:
    explicit EditorEffect(int width = 320, int height = 200, Leak leak = Leak::none) : CVstEffect(quietHost, 1, 1)
    {
        setEditor(new ChildWindowEditor(this, width, height, leak));
    }
    // The cast is valid only while the installed editor is a ChildWindowEditor or derives from it.
    // After setEditor(nullptr) the result is null.
    ChildWindowEditor* editor() const { return static_cast<ChildWindowEditor*>(getEditor()); }
    AEffect* record() { return getAeffect(); }
};

// Closes the instance through its record, as a host does.
struct Instance {
    explicit Instance(EditorEffect* effect) : effect(effect), record(effect->record()) {}
    // The dispatched close deletes the effect, so there is no delete here, and neither pointer may
    // be used afterwards.
    ~Instance() { dispatch(record, kEffectClose); }
    EditorEffect* effect;
    AEffect* record;
};

// ---- The editor opcodes -------------------------------------------------------------------

TEST(VstEditor, TheEditorFlagFollowsTheEditor)
{
    Instance a(new EditorEffect());
    EXPECT_TRUE(a.record->flags & kEffectFlagHasEditor);
    a.effect->setEditor(nullptr);
    EXPECT_FALSE(a.record->flags & kEffectFlagHasEditor);
    ERect* rect = nullptr;
    EXPECT_EQ(dispatch(a.record, kEffectEditGetRect, 0, 0, &rect), 0);
    // The host's pointer must stay untouched when the answer is 0.
    EXPECT_EQ(rect, nullptr);
    zemtest::HostWindow host;
    EXPECT_EQ(dispatch(a.record, kEffectEditOpen, 0, 0, host.get()), 0);
    EXPECT_EQ(host.childCount(), 0);
    // Without an editor idle and close are answered and do nothing.
    EXPECT_EQ(dispatch(a.record, kEffectEditIdle), 0);
    EXPECT_EQ(dispatch(a.record, kEffectEditClose), 0);
}

TEST(VstEditor, OpensAChildOfTheHostWindowAtItsRectangle)
{
    Instance a(new EditorEffect(333, 211));
    ERect* rect = nullptr;
    ASSERT_EQ(dispatch(a.record, kEffectEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->right, 333);
    EXPECT_EQ(rect->bottom, 211);
    // A host without a place for the rectangle gets 0.
    EXPECT_EQ(dispatch(a.record, kEffectEditGetRect, 0, 0, nullptr), 0);

    zemtest::HostWindow host;
    ASSERT_EQ(dispatch(a.record, kEffectEditOpen, 0, 0, host.get()), 1);
    EXPECT_TRUE(a.effect->getEditor()->isOpen());
    EXPECT_EQ(GetParent(a.effect->editor()->window), host.get());
    EXPECT_EQ(dispatch(a.record, kEffectEditOpen, 0, 0, host.get()), 0) << "a second open while open";
    EXPECT_EQ(host.childCount(), 1);
    dispatch(a.record, kEffectEditClose);
    EXPECT_EQ(host.childCount(), 0);

    EXPECT_EQ(zemtest::openIdleClose(a.record, host.get(), 3), "");
    // The open and close dispatched above made no idle call, so the count comes from the harness's
    // 3 idles alone.
    EXPECT_EQ(a.effect->editor()->idles, 3);
    EXPECT_FALSE(a.effect->getEditor()->isOpen());
}

struct WheelCase {
    const char* name;
    bool open;
    VstInt32 index;
    VstIntPtr value;
    float distance;
    VstIntPtr answer;
};

// The last two rows each miss by one in either the value or the index, so both must match. The
// zero distance row shows that 0.0 is still delivered rather than taken for no movement.
const WheelCase wheelCases[] = {
    {"wheel down", true, kVendorWheelIndex, kVendorWheelValue, -120.0f, 1},
    {"wheel up", true, kVendorWheelIndex, kVendorWheelValue, 0.5f, 1},
    {"no distance", true, kVendorWheelIndex, kVendorWheelValue, 0.0f, 1},
    {"closed editor", false, kVendorWheelIndex, kVendorWheelValue, -1.0f, 0},
    {"other value", true, kVendorWheelIndex, kVendorWheelValue + 1, -1.0f, 0},
    {"other index", true, kVendorWheelIndex + 1, kVendorWheelValue, -1.0f, 0},
};

TEST(VstEditor, TheWheelRequestReachesAnOpenEditor)
{
    for (const WheelCase& c : wheelCases) {
        SCOPED_TRACE(c.name);
        Instance a(new EditorEffect());
        zemtest::HostWindow host;
        if (c.open) {
            ASSERT_EQ(dispatch(a.record, kEffectEditOpen, 0, 0, host.get()), 1);
        }
        EXPECT_EQ(dispatch(a.record, kEffectVendorSpecific, c.index, c.value, nullptr, c.distance), c.answer);
        // The expected answer also decides the expected record: answer 1 with distance 0.5 needs
        // exactly {0.5}, while answer 0 needs an empty list, proving that the editor did not take
        // the request.
        const std::vector<float> expected = c.answer ? std::vector<float>{c.distance} : std::vector<float>{};
        EXPECT_EQ(a.effect->editor()->wheels, expected);
        dispatch(a.record, kEffectEditClose);
    }
    // Without an editor the request is answered 0.
    Instance bare(new EditorEffect());
    bare.effect->setEditor(nullptr);
    EXPECT_EQ(dispatch(bare.record, kEffectVendorSpecific, kVendorWheelIndex, kVendorWheelValue, nullptr, 1.0f), 0);
}

TEST(VstEditor, AThrowingEditorLeavesTheHostRunningAndTheInstanceUsable)
{
    class ThrowingEditor : public ChildWindowEditor {
    public:
        using ChildWindowEditor::ChildWindowEditor;
        bool open(void* parent) override
        {
            // Throws before the base class creates a window, so the second open is not refused as
            // already open and can succeed on the same instance.
            if (++opens == 1)
                throw std::runtime_error("no window today");
            return ChildWindowEditor::open(parent);
        }
        void idle() override { throw std::runtime_error("idle failed"); }
        int opens = 0;
    };
    Instance a(new EditorEffect());
    a.effect->setEditor(new ThrowingEditor(a.effect, 100, 80));
    zemtest::HostWindow host;
    zemtest::CLineRecorder log;
    EXPECT_EQ(dispatch(a.record, kEffectEditOpen, 0, 0, host.get()), 0);
    EXPECT_EQ(dispatch(a.record, kEffectEditOpen, 0, 0, host.get()), 1);
    EXPECT_EQ(dispatch(a.record, kEffectEditIdle), 0);
    dispatch(a.record, kEffectEditClose);
    EXPECT_EQ(host.childCount(), 0);
    const auto lines = log.taken();
    // One line per exception, in call order: the failed open, then the failed idle. The successful
    // open and the close must log nothing. It is an ASSERT because the lines are indexed next.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("no window today"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("idle failed"), std::string::npos) << lines[1];
}

// ---- The cycle harness --------------------------------------------------------------------

TEST(VstEditorCycle, FiveHundredOpensOfOneInstanceLeaveTheThreadAsItWas)
{
    Instance a(new EditorEffect());
    zemtest::HostWindow host;
    const zemtest::CycleReport report = zemtest::cycleEditor(a.record, host.get(), 500, 2);
    EXPECT_EQ(report.firstFault, "");
    // Stray timers are checked separately because they are a count of their own in the report, not
    // part of what compareUse is given.
    EXPECT_EQ(report.strayTimers, 0);
    EXPECT_EQ(zemtest::compareUse(report.before, report.after), "");
}

TEST(VstEditorCycle, EditorsOfTwoInstancesOpenAtOnce)
{
    // Both editors share one registered window class but have their own host windows and sizes.
    Instance a(new EditorEffect(320, 200)), b(new EditorEffect(200, 150));
    zemtest::HostWindow hostA, hostB;
    const zemtest::CycleReport report = zemtest::cycleTwoEditors(a.record, hostA.get(), b.record, hostB.get(), 100, 2);
    EXPECT_EQ(report.firstFault, "");
    EXPECT_EQ(report.strayTimers, 0);
    EXPECT_EQ(zemtest::compareUse(report.before, report.after), "");
}

struct LeakCase {
    Leak leak;
    const char* found;  // the start of the harness's complaint
};

const LeakCase leakCases[] = {
    {Leak::window, "windows"},   {Leak::gdiObject, "GDI objects"}, {Leak::threadTimer, "stray timers"},
    {Leak::heap, "heap"},        {Leak::tlsIndex, "free TLS indexes"},
};

TEST(VstEditorCycle, TheHarnessFindsEachKindOfLeak)
{
    for (const LeakCase& c : leakCases) {
        SCOPED_TRACE(c.found);
        Instance a(new EditorEffect(64, 48, c.leak));
        zemtest::HostWindow host;
        const zemtest::CycleReport report = zemtest::cycleEditor(a.record, host.get(), 60, 1);
        std::string complaint = zemtest::compareUse(report.before, report.after);
        // Puts the timer count in front, since the check below looks only at the start of the
        // text. With 3 stray timers and no other complaint it reads "stray timers 3; ".
        if (report.strayTimers)
            complaint = "stray timers " + std::to_string(report.strayTimers) + "; " + complaint;
        // rfind with position 0 is a prefix test: it gives 0 only if the complaint begins with the
        // expected words. Another resource reported ahead of the leaked one therefore fails the
        // row.
        EXPECT_EQ(complaint.rfind(c.found, 0), 0u) << complaint;
        // The leaked windows hang on the host window and go with it.
        leftovers.release();
    }
}

}  // namespace
