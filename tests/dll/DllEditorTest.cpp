// The plug-in's editor as a host opens it: through the built DLL's effect
// record, into a window of the test. Once the editor opens, 500 opens and
// closes of one instance and the editors of two instances open at once leave
// windows, GDI objects, timers, TLS indexes, handles and heap as they were;
// while it cannot open, every open must be refused cleanly (no window, the
// interface tree it built given back) and that is what is checked.

#include "EditorCycle.h"
#include "PluginDll.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

using namespace zem::vst;
using zemtest::dispatch;

namespace {

VstIntPtr ZEM_VST_CALL editorHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    VstIntPtr identity = 0;
    return zemtest::answerHostIdentity(opcode, ptr, identity) ? identity : 0;
}

class DllEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetEnvironmentVariableW(L"TIDEWELL_NO_ERROR_WINDOW", L"1");
        module = LoadLibraryW(zemtest::pluginDllPath().c_str());
        ASSERT_NE(module, nullptr);
        entry = reinterpret_cast<PluginEntry>(reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")));
        ASSERT_NE(entry, nullptr);
    }
    void TearDown() override
    {
        for (AEffect* e : effects)
            dispatch(e, kEffectClose);
        if (module)
            FreeLibrary(module);
    }
    AEffect* start()
    {
        AEffect* e = entry(&editorHost);
        if (e)
            effects.push_back(e);
        return e;
    }

    HMODULE module = nullptr;
    PluginEntry entry = nullptr;
    std::vector<AEffect*> effects;
};

TEST_F(DllEditor, OpensAndClosesWithoutLeavingAnythingOrRefusesCleanly)
{
    AEffect* a = start();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->flags & kEffectFlagHasEditor);
    ERect* rect = nullptr;
    ASSERT_EQ(dispatch(a, kEffectEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_GT(rect->right, 0);
    EXPECT_GT(rect->bottom, 0);
    zemtest::HostWindow host;
    const bool opens = dispatch(a, kEffectEditOpen, 0, 0, host.get()) != 0;
    RecordProperty("editor", opens ? "opens" : "refuses");
    if (opens) {
        EXPECT_EQ(host.childCount() > 0, true);
        EXPECT_EQ(dispatch(a, kEffectEditOpen, 0, 0, host.get()), 0) << "a second open while open";
        dispatch(a, kEffectEditClose);
        EXPECT_EQ(host.childCount(), 0);

        const zemtest::CycleReport one = zemtest::cycleEditor(a, host.get(), 500, 2);
        EXPECT_EQ(one.firstFault, "");
        EXPECT_EQ(one.strayTimers, 0);
        EXPECT_EQ(zemtest::compareUse(one.before, one.after), "");

        AEffect* b = start();
        ASSERT_NE(b, nullptr);
        zemtest::HostWindow hostB;
        const zemtest::CycleReport two = zemtest::cycleTwoEditors(a, host.get(), b, hostB.get(), 100, 2);
        EXPECT_EQ(two.firstFault, "");
        EXPECT_EQ(two.strayTimers, 0);
        EXPECT_EQ(zemtest::compareUse(two.before, two.after), "");
        return;
    }
    // Refused: nothing shows in the host's window, the wheel and idle find
    // no editor, and each refused open gives back the tree it built.
    EXPECT_EQ(host.childCount(), 0);
    EXPECT_EQ(dispatch(a, kEffectVendorSpecific, kVendorWheelIndex, kVendorWheelValue, nullptr, -1.0f), 0);
    EXPECT_EQ(dispatch(a, kEffectEditIdle), 0);
    dispatch(a, kEffectEditClose);
    const zemtest::CycleReport refusals = zemtest::cycleEditor(a, host.get(), 500, 1);
    EXPECT_EQ(refusals.firstFault, "cycle 0: open refused");
    EXPECT_EQ(refusals.strayTimers, 0);
    EXPECT_EQ(host.childCount(), 0);
    EXPECT_EQ(zemtest::compareUse(refusals.before, refusals.after), "");
}

}  // namespace
