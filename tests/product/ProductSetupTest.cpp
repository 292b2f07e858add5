// The product's own setup: its class table, its start steps and its identity,
// as the DLL starts them. Each start runs in a process of its own (the start
// changes process-wide state).

#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterRatio.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CAudioInterfaceVST.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Link/CVizExchange.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CApplication.h"
#include "Core/CAttrDoubler.h"
#include "Core/CClassInfo.h"
#include "Core/CGlobalSettings.h"
#include "Core/CObject.h"
#include "Core/CResource.h"
#include "Core/CSharedAttribute.h"
#include "Core/CSystem.h"
#include "Core/ProductIdentity.h"
#include "ProductSetup.h"
#include "UI/Params/CParamBridgeAudio.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueListAudio.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CColorSwatch.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceGroup.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CGradient.h"
#include "UI/Controls/CHistory.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CPluginInfoList.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/View/CView.h"
#include "UI/Window/CWindow.h"
#include "UI/Window/CWindowSharedData.h"

#include "ChildChecks.h"
#include "ObjectTestSupport.h"
#include "ProductTestSupport.h"

#include <windows.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

using namespace zem;
using namespace zemtest;

namespace {

// The window classes a successful start must leave registered and a stop must remove. The test of
// a taken class name occupies the last of them itself, so a renamed class has to be changed there
// as well.
const wchar_t* const kProductClasses[] = {
    L"QuorvaneTidewellTimer",
    L"QuorvaneTidewellUIWindow",
    L"QuorvaneTidewellBridge",
    L"QuorvaneTidewellFileDialog",
};


}  // namespace

// Each library's rows are in tag order and end with the empty row; no tag
// stands in two libraries' rows (the start would stop at it).
TEST(ProductClassTable, RowsAreInTagOrderAndEndWithTheEmptyRow)
{
    // One set for all libraries: the order check below finds a repeated tag within one library,
    // but only this set finds one that two libraries share.
    std::set<std::string> tags;
    int libraries = 0;
    // The list of row functions ends with a null entry, and each function returns an array that
    // ends with a row without a factory.
    for (const ClassRowsFunction* rows = productClassRows; *rows; ++rows, ++libraries) {
        SCOPED_TRACE(libraries);
        const CClassTableRow* row = (*rows)();
        // A library must have at least one real row. The loop below looks at row[1], which would
        // lie past the end if the first row were already the empty one.
        ASSERT_NE(row->factory, nullptr);
        // The first row's tag goes in here and the later ones in the loop, which looks one row
        // ahead; so each tag is inserted exactly once, and a failed insert means a duplicate.
        EXPECT_TRUE(tags.insert(row->tag).second) << row->tag;
        EXPECT_NE(row->registration, nullptr);
        // The loop stops with row on the last real row, so that row[1] is the closing one when its
        // fields are checked afterwards.
        for (; row[1].factory; ++row) {
            SCOPED_TRACE(row[1].tag);
            // Strictly ascending by strcmp, where a tag that is the beginning of another comes
            // first: "audio:param" stands before "audio:param-alloc". Equal neighbours fail too.
            EXPECT_LT(strcmp(row->tag, row[1].tag), 0);
            EXPECT_NE(row[1].registration, nullptr);
            EXPECT_TRUE(tags.insert(row[1].tag).second);
        }
        // The loop has already established the null factory; the closing row must also have an
        // empty tag and no registration.
        EXPECT_STREQ(row[1].tag, "");
        EXPECT_EQ(row[1].registration, nullptr);
    }
    // Both totals are exact, so adding or removing a library or a row means changing them here. A
    // duplicate tag would also lower the second one, since the set holds it once.
    EXPECT_EQ(libraries, 8);
    EXPECT_EQ(tags.size(), 87u);
}

// Turns a class into a plain function that the table below can hold as a pointer. The cast also
// accepts classes derived from T, and it answers false for null.
template <typename T>
bool isA(CObject* o)
{
    return dynamic_cast<T*>(o) != nullptr;
}

// The product's rows make their classes with their own handlers.
TEST(ProductClassTable, RowsMakeTheirClasses)
{
    // One row of the product and what its registration must provide. A null handler or method
    // leaves out that lookup, while a handlers value of 0 is a real expectation: the class must
    // register no attribute handler at all.
    struct Case {
        const char* tag;
        bool (*isClass)(CObject*);
        const char* handler;  // an attribute handler, or null
        const char* method;   // a method without parameters, or null
        int handlers;         // the number of attribute handlers; -1: not checked
    } cases[] = {
        {"core:attr-doubler", isA<CAttrDoubler>, "value", nullptr, 1},
        {"core:global-settings", isA<CGlobalSettings>, "tablet-mode", nullptr, 9},
        {"core:shared-attribute", isA<CSharedAttribute>, nullptr, "update", 0},
        {"brushset", isA<CBrushSetObject>, "file", nullptr, 1},
        {"font", isA<CFontObject>, nullptr, nullptr, 0},
        {"imageset", isA<CImageSetObject>, "file", nullptr, 1},
        {"palette", isA<CPaletteObject>, "file", nullptr, 1},
        {"ui:color-swatch", isA<CColorSwatch>, nullptr, nullptr, 0},
        // Of the parameter classes only the enumeration converter re-reads
        // an attribute.
        {"audio:cctable", isA<CAudioCCTable>, nullptr, nullptr, 0},
        {"audio:cvt-bw", isA<CAudioParamConverterBW>, nullptr, nullptr, 0},
        {"audio:cvt-enum", isA<CAudioParamConverterEnum>, "state-names", nullptr, 1},
        {"audio:cvt-freq", isA<CAudioParamConverterFreq>, nullptr, nullptr, 0},
        {"audio:cvt-gain", isA<CAudioParamConverterGain>, nullptr, nullptr, 0},
        {"audio:cvt-percent", isA<CAudioParamConverterPercent>, nullptr, nullptr, 0},
        {"audio:cvt-ratio", isA<CAudioParamConverterRatio>, nullptr, nullptr, 0},
        {"audio:cvt-real", isA<CAudioParamConverterReal>, nullptr, nullptr, 0},
        {"audio:cvt-text", isA<CAudioParamConverterText>, nullptr, nullptr, 0},
        {"audio:cvt-time", isA<CAudioParamConverterTime>, nullptr, nullptr, 0},
        {"audio:param", isA<CAudioParamDef>, nullptr, nullptr, 0},
        {"audio:param-alloc", isA<CAudioParamAllocDef>, nullptr, nullptr, 0},
        {"audio:param-registry", isA<CAudioParamRegistry>, nullptr, nullptr, 0},
        {"audio:param-remap", isA<CAudioParamRemapDef>, nullptr, nullptr, 0},
        // The engine link: the editor-side objects answer their methods.
        {"audio:interface-base", isA<CAudioInterfaceBase>, nullptr, nullptr, 0},
        {"audio:interface-base-connector-vst", isA<CAudioInterfaceBaseConnectorVST>, nullptr, nullptr, 0},
        {"audio:interface-client", isA<CAudioInterfaceClient>, nullptr, "import-channel-labels", 0},
        {"audio:interface-client-connector-vst", isA<CAudioInterfaceClientConnectorVST>, nullptr, "process-base-data", 0},
        {"audio:viz-collector", isA<CAudioVizCollector>, nullptr, nullptr, 0},
        {"ui:viz-exchange", isA<CVizExchange>, nullptr, "on-timer", 0},
        // The editor's parameters.
        {"ui:param-bridge", isA<CParamBridgeAudio>, "param", nullptr, 1},
        {"ui:param-group-selector", isA<CParamGroupSelector>, "group-index", "update-group-count", 1},
        {"ui:ui-param", isA<CUIParam>, "shared-attribute-value", nullptr, 3},
        {"ui:value-list", isA<CValueListAudio>, "value-count", "update-values", 3},
        {"ui:value-list-manual", isA<CValueList>, "max-capacity", "update-values", 1},
        // The editor's windows and the views of its definition: frames and
        // window-drag areas take the view's scheme (its count grows with the
        // control events, so only its presence is checked).
        {"ui:view", isA<CView>, "palette", "gradient-timer", -1},
        {"ui:frame", isA<CFrame>, "image-set-range", "gradient-timer", -1},
        {"ui:window-drag", isA<CWinDrag>, "placement", "gradient-timer", -1},
        {"ui:picture", isA<CPicture>, "image-set", "gradient-timer", -1},
        {"ui:overlay-gradient", isA<CGradient>, "image-set", "gradient-timer", -1},
        {"ui:scroller-bar", isA<CScrollerBar>, "image-set", "update-scroller", -1},
        {"ui:plugin-infolist", isA<CPluginInfoList>, "image-set", "sel-next", -1},
        {"ui:history", isA<CHistory>, "image-set", "undo-clicked", -1},
        {"ui:last-check-date", isA<CLastCheckDate>, "title", "check", -1},
        {"ui:ruler", isA<CRuler>, "step-minor", "min-max-update", -1},
        {"ui:window-renderer", isA<CWindow>, "x", "render-timer", 2},
        {"ui:window-shared-data", isA<CWindowSharedData>, "is-show-hints", nullptr, 1},
        // The control surface and its point groups.
        {"ui:control-surface", isA<CControlSurface>, "update-fps", "unhold-timer", -1},
        {"ui:control-surface-group", isA<CControlSurfaceGroup>, "min-max-y-alt", nullptr, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const CClassTableRow* row = producttest::findProductRow(c.tag);
        ASSERT_NE(row, nullptr);
        // Each case fills a class info of its own, so that its handlers are not counted together
        // with another case's. The registration has to run before the lookups below and before the
        // factory receives the info.
        CClassInfo* info = newClassInfo();
        row->registration(info);
        if (c.handlers >= 0) {
            EXPECT_EQ(info->getAttrHandlerCount(), c.handlers);
        }
        if (c.handler) {
            // The lookup answers with a number in which 0 already counts as found, so the check is
            // for not negative rather than for not zero.
            EXPECT_GE(info->findAttrHandler(c.handler), 0);
        }
        if (c.method) {
            const CMethodRecord* record = info->findMethod(c.method);
            // Stops the test here, because the record is read on the next line.
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->takesParams, 0);
        }
        // Asked of each case, also of those that name no method of their own: whatever the row
        // registers, this method has to be among it.
        EXPECT_NE(info->findMethod("release-child-bridged"), nullptr);
        // The factory gets the info just filled, and the object must report that same pointer, not
        // another info with equal contents. The object is deleted at the end of each round.
        CObject* made = row->factory(info);
        EXPECT_TRUE(c.isClass(made));
        EXPECT_EQ(made->getClassInfo(), info);
        delete made;
    }
}

// The identity the code is built with is the one the shared tree states.
TEST(ProductIdentity, SharedDataAgrees)
{
    // The default classes and the resource map come first, as the load of the shared tree builds
    // on them. None of the product's rows is registered here: the identity is read through plain
    // CObject string attributes.
    initDefaultClassInfo();
    initResourceMap();
    // An empty string from takeChain means the load returned no error; otherwise the failure
    // message shows the error text.
    ASSERT_EQ(takeChain(CApplication::initSharedObject("SharedData.xml")), "");
    // The attributes below are compared with the constants compiled into the code, so a new
    // version or name has to be changed in both places or this test fails.
    CObject* project = CObject::getSharedRoot()->findObject("project");
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(str(project->getStringAttr("app-name")), kProductName);
    EXPECT_EQ(str(project->getStringAttr("app-vendor")), kMakerName);
    EXPECT_EQ(str(project->getStringAttr("plugin-code")), kPluginCode);
    EXPECT_EQ(str(project->getStringAttr("app-version")), kProductVersion);
    CApplication::releaseSharedObject();
}

// Follows one whole life in a child process: start, window classes registered, class table filled,
// shared tree with its parameters built, stop, window classes gone. The checks inside go through
// childCheck, and the child exits with childFailures, so the parent passes only if that is 0. The
// lookups have to come before applicationStop, and the second pass over the window classes after
// it.
TEST(ProductStartDeathTest, RegistersItsServicesAndGivesThemBack)
{
    EXPECT_EXIT(
        {
            CErrorList* err = applicationStart(productSetup);
            childCheck(err == nullptr, "start succeeds");
            delete err;
            for (const wchar_t* name : kProductClasses)
                childCheck(isClassRegistered(name), "window class registered");
            for (const char* tag : {"core:object", "core:timer", "core:shared-attribute", "ui:ui-event-bridge"})
                childCheck(findCreator(tag) != nullptr, "class table walked");
            childCheck(dynamic_cast<CAudioParamDef*>(
                           CObject::getSharedRoot()->findObject("audio.modMain.modTidewell.adelay")) != nullptr,
                       "parameter definitions built with the shared tree");
            applicationStop();
            for (const wchar_t* name : kProductClasses)
                childCheck(!isClassRegistered(name), "window class given back");
            exit(childFailures);
        },
        ::testing::ExitedWithCode(0), "");
}

// Makes a start fail partway by occupying the file dialog's class name beforehand, then checks
// that the classes of the product's own steps are gone while the occupied one is still there. The
// name is registered under the product's own module handle, since window classes are kept per
// module and the same name under another handle would not collide.
TEST(ProductStartDeathTest, ATakenClassNameEndsTheStartAndUndoesTheSteps)
{
    // The first line of the error chain is the message itself, ending in the Windows code, here
    // 1410 for a class that already exists; the trace entries are searched for in the whole text.
    // Without a line break, find gives npos and substr keeps the whole string. The stop at the end
    // runs although no application exists, and the child must still reach its exit with code 0.
    EXPECT_EXIT(
        {
            // Someone else holds the file dialog's class name.
            WNDCLASSW taken{};
            taken.lpfnWndProc = DefWindowProcW;
            taken.hInstance = CSystem::getOwnModule();
            taken.lpszClassName = L"QuorvaneTidewellFileDialog";
            childCheck(RegisterClassW(&taken) != 0, "class taken");

            const std::string err = takeChain(applicationStart(productSetup));
            childCheck(err.substr(0, err.find('\n')) == "Unable to register window class (error " +
                                                            std::to_string(ERROR_CLASS_ALREADY_EXISTS) + ").",
                       "the registration's error");
            childCheck(err.find("UI/CFileDialog.cpp") != std::string::npos, "the service's trace entry");
            childCheck(CApplication::get() == nullptr, "no application");
            childCheck(!isClassRegistered(L"QuorvaneTidewellTimer"), "timer class given back");
            childCheck(!isClassRegistered(L"QuorvaneTidewellUIWindow"), "window class given back");
            childCheck(isClassRegistered(L"QuorvaneTidewellFileDialog"), "the other owner's class stays");
            applicationStop();
            exit(childFailures);
        },
        ::testing::ExitedWithCode(0), "");
}
