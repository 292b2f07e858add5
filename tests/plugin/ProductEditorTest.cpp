// The product's editor opened as a host opens it, through the effect record,
// into a window of the test: the interface tree is built from the embedded
// "UserInterface.xml" (here the tests' EditorTree.xml: the engine link's
// editor end and a main window at the project's size), its main window is a
// child of the host's window at the editor's rectangle, idle renders it,
// close gives everything back.

#include "Audio/Link/CAudioInterfaceVST.h"
#include "UI/Window/CWindow.h"
#include "UI/Window/CWindowSharedData.h"

#include "EditorCycle.h"
#include "LineRecorder.h"
#include "WrapperTestSupport.h"

#include <gtest/gtest.h>

using namespace zem;
using namespace zem::vst;
using namespace plugintest;
using zemtest::dispatch;

namespace {

// The window classes the editor tree names, unless the class table has them.
void registerWindowClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    struct Row {
        const char* tag;
        ObjectFactory factory;
        ClassRegistration registration;
    };
    const Row rows[] = {
        {"ui:window-renderer", objectFactory<CWindow>, CWindow::initClassInfo},
        {"ui:window-shared-data", objectFactory<CWindowSharedData>, CWindowSharedData::initClassInfo},
    };
    for (const Row& row : rows) {
        CClassInfo* info = newClassInfo();
        row.registration(info);
        CErrorList* err = CObject::registerCreator(row.tag, row.factory, info);
        delete err;  // already in the class table
    }
}

class ProductEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerWindowClasses();
        effect = openEffect();
        ASSERT_NE(effect, nullptr);
        record = effect->getAeffect();
    }
    CAudioWrapperVSTEditor* editor() const { return static_cast<CAudioWrapperVSTEditor*>(effect->getEditor()); }
    int engineClients() const
    {
        auto* base =
            dynamic_cast<CAudioInterfaceBaseConnectorVST*>(effect->root->findObject("plugin.interface-base-connector"));
        return base ? base->getClientCount() : -1;
    }

    OpenEffect effect;
    AEffect* record = nullptr;
    zemtest::HostWindow host;
};

TEST_F(ProductEditor, OpensItsMainWindowInsideTheHostWindow)
{
    EXPECT_TRUE(record->flags & kEffectFlagHasEditor);
    ERect* rect = nullptr;
    ASSERT_EQ(dispatch(record, kEffectEditGetRect, 0, 0, &rect), 1);
    const ERect size = *rect;
    EXPECT_EQ(engineClients(), 0);
    zemtest::CLineRecorder log;
    ASSERT_EQ(dispatch(record, kEffectEditOpen, 0, 0, host.get()), 1) << ::testing::PrintToString(log.taken());
    EXPECT_EQ(log.taken(), std::vector<std::string>{}) << "nothing logged";
    ASSERT_NE(editor()->getMainWindow(), nullptr);
    HWND child = editor()->getMainWindow()->getHandle();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), host.get());
    RECT client{};
    GetClientRect(child, &client);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
    EXPECT_EQ(engineClients(), 1) << "the tree's connector found the engine";

    // What the editor set on the interface root before loading it.
    CObject* root = editor()->getInterfaceRoot();
    auto* rootVar = static_cast<CObject**>(root->getPointerAttr("PluginRootPtrVar", nullptr));
    ASSERT_NE(rootVar, nullptr);
    EXPECT_EQ(*rootVar, effect->root);
    EXPECT_EQ(root->getPointerAttr("ParentWindow", nullptr), host.get());
    EXPECT_EQ(root->getStringAttr("plugin-tech"), "VST PlugIn Technology by Steinberg");

    // A second open keeps the open interface.
    EXPECT_EQ(dispatch(record, kEffectEditOpen, 0, 0, host.get()), 0);
    EXPECT_EQ(editor()->getInterfaceRoot(), root);
    EXPECT_EQ(host.childCount(), 1);
    EXPECT_EQ(dispatch(record, kEffectEditIdle), 0);
    // The host's wheel reaches the open main window, in either direction.
    for (float distance : {-120.0f, -0.5f, 0.0f, 1.0f})
        EXPECT_EQ(dispatch(record, kEffectVendorSpecific, kVendorWheelIndex, kVendorWheelValue, nullptr, distance), 1)
            << distance;

    dispatch(record, kEffectEditClose);
    EXPECT_FALSE(editor()->isOpen());
    EXPECT_EQ(editor()->getMainWindow(), nullptr);
    EXPECT_EQ(host.childCount(), 0);
    EXPECT_EQ(engineClients(), 0);
    // Closed: idle and the wheel find no window.
    EXPECT_EQ(dispatch(record, kEffectEditIdle), 0);
    EXPECT_EQ(dispatch(record, kEffectVendorSpecific, kVendorWheelIndex, kVendorWheelValue, nullptr, -1.0f), 0);

    // Each open builds a new tree, which registers with the engine again.
    ASSERT_EQ(dispatch(record, kEffectEditOpen, 0, 0, host.get()), 1);
    EXPECT_NE(editor()->getMainWindow(), nullptr);
    EXPECT_EQ(engineClients(), 1);
    dispatch(record, kEffectEditClose);
}

TEST_F(ProductEditor, ClosingTheEffectClosesItsOpenEditor)
{
    ASSERT_EQ(dispatch(record, kEffectEditOpen, 0, 0, host.get()), 1);
    EXPECT_EQ(host.childCount(), 1);
    effect.reset();
    EXPECT_EQ(host.childCount(), 0);
}

TEST_F(ProductEditor, FiveHundredOpensLeaveTheThreadAsItWas)
{
    const zemtest::CycleReport report = zemtest::cycleEditor(record, host.get(), 500, 2);
    EXPECT_EQ(report.firstFault, "");
    EXPECT_EQ(report.strayTimers, 0);
    EXPECT_EQ(zemtest::compareUse(report.before, report.after), "");
}

TEST_F(ProductEditor, EditorsOfTwoInstancesOpenAtOnce)
{
    OpenEffect other = openEffect();
    ASSERT_NE(other, nullptr);
    zemtest::HostWindow otherHost;
    const zemtest::CycleReport report =
        zemtest::cycleTwoEditors(record, host.get(), other->getAeffect(), otherHost.get(), 100, 2);
    EXPECT_EQ(report.firstFault, "");
    EXPECT_EQ(report.strayTimers, 0);
    EXPECT_EQ(zemtest::compareUse(report.before, report.after), "");
}

}  // namespace
