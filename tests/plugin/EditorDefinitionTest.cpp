// The product's editor tree (Product/UserInterface.xml, embedded here as
// "ProductUserInterface.xml") opened on a real instance with the product's
// classes: its bridges, group selectors, value lists and the offline notice's
// switch.

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/CNotifyServer.h"
#include "UI/CViewStateSwitch.h"
#include "UI/View/CView.h"
#include "UI/Window/CWindowSharedData.h"
#include "Core/CEventParams.h"
#include "UI/Params/CParamBridgeAudio.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueListAudio.h"
#include "WrapperTestSupport.h"

using namespace zem;
using namespace plugintest;

namespace {

// The editor's root as the editor makes it: its own notify server, the
// instance's root published, the definition loaded and initialised.
struct EditorTree {
    explicit EditorTree(CAudioWrapperVST* effect) : instanceRoot(effect->root)
    {
        root = zemtest::newRoot();
        root->setNotifyServer(new CNotifyServer());
        EXPECT_EQ(zemtest::takeChain(root->setPointerAttr("PluginRootPtrVar", &instanceRoot, true)), "");
        error = zemtest::takeChain(root->loadFromResource("ProductUserInterface.xml", true));
    }
    ~EditorTree() { root->release(); }
    EditorTree(const EditorTree&) = delete;
    EditorTree& operator=(const EditorTree&) = delete;

    template <class T>
    T* find(const char* path)
    {
        return dynamic_cast<T*>(root->findObject(path));
    }

    CObject* instanceRoot;
    CObject* root = nullptr;
    std::string error;
};

std::vector<std::string> entries(CValueList* list)
{
    std::vector<std::string> out;
    const CStringArray& values = list->getValues(false);
    for (int i = 0; i < values.getCount(); ++i)
        out.push_back(zemtest::str(values.get(i)));
    return out;
}

// A value list made at run time under "ui", as a definition would hold it.
CValueListAudio* makeList(CObject* ui, const char* name,
                          std::initializer_list<std::pair<const char*, const char*>> attributes, std::string& error)
{
    CObject* made = nullptr;
    EXPECT_EQ(zemtest::takeChain(ui->addChild(made, "ui:value-list", name, false)), "");
    for (const auto& a : attributes)
        EXPECT_EQ(zemtest::takeChain(made->setAttribute(a.first, a.second, false)), "");
    error = zemtest::takeChain(made->init());
    if (error.empty())
        error = zemtest::takeChain(made->initAttributes());
    if (error.empty())
        error = zemtest::takeChain(made->initChilds());
    return dynamic_cast<CValueListAudio*>(made);
}

}  // namespace

// Every bridge of the definition is ready once the engine has answered; the
// group selectors and their UI parameter are bound.
TEST(EditorDefinition, BridgesAndSelectorsBind)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorTree editor(effect.get());
    ASSERT_EQ(editor.error, "");
    const char* bridges[] = {"bypass-bridge",
                             "instance-name-bridge",
                             "host-quality-bridge",
                             "host-offline-bridge",
                             "host-latency-change-bridge",
                             "globmeter-rmstime-bridge",
                             "globmeter-releasetime-bridge",
                             "globmeter-peaktime-bridge",
                             "groupsel-bridge",
                             "adelay-bridge",
                             "sdelay-bridge"};
    for (const char* name : bridges) {
        auto* bridge = editor.find<CParamBridgeAudio>((std::string("ui.") + name).c_str());
        ASSERT_NE(bridge, nullptr) << name;
        EXPECT_TRUE(bridge->isReady()) << name;
    }
    auto* groupsel = editor.find<CParamGroupSelector>("ui.groupsel");
    auto* groupsel0 = editor.find<CParamGroupSelector>("ui.groupsel0");
    ASSERT_NE(groupsel, nullptr);
    ASSERT_NE(groupsel0, nullptr);
    EXPECT_TRUE(groupsel->allActive);
    EXPECT_EQ(groupsel->groupIndex, 0);
    auto* param = editor.find<CUIParam>("ui.groupsel.ui-param-group");
    ASSERT_NE(param, nullptr);
    EXPECT_TRUE(param->isActive());
}

// The offline notice is hidden while the host processes in real time and
// shown while it renders offline.
TEST(EditorDefinition, OfflineNoticeFollowsTheHost)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorTree editor(effect.get());
    ASSERT_EQ(editor.error, "");
    CObject* sw = editor.root->findObject("ui.main-window");
    ASSERT_NE(sw, nullptr);
    CViewStateSwitch* offlineSwitch = nullptr;
    CObject* frame = nullptr;
    // The switch sits beside the holder, wherever the status bar is.
    std::vector<CObject*> pending{editor.root};
    while (!pending.empty() && !offlineSwitch) {
        CObject* o = pending.back();
        pending.pop_back();
        if (auto* s = dynamic_cast<CViewStateSwitch*>(o))
            offlineSwitch = s;
        for (int i = 0; i < o->getChildCount(); ++i)
            pending.push_back(o->getChild(i));
    }
    ASSERT_NE(offlineSwitch, nullptr);
    frame = offlineSwitch->findObject("^offline-holder.frame");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(zemtest::str(frame->getStringAttrCopy("is-hidden", "")), "true");

    auto* bridge = editor.find<CParamBridgeAudio>("ui.host-offline-bridge");
    ASSERT_NE(bridge, nullptr);
    bridge->setValue(0, 0, CUIParamValues{{1, 0, 0, 0}});
    EXPECT_EQ(zemtest::str(frame->getStringAttrCopy("is-hidden", "")), "false");
    bridge->setValue(0, 0, CUIParamValues{{0, 0, 0, 0}});
    EXPECT_EQ(zemtest::str(frame->getStringAttrCopy("is-hidden", "")), "true");
}

// Value lists filled from the engine's counts and from a parameter, with
// the editor's UI-parameter template.
TEST(EditorDefinition, AudioValueListsFillFromTheEngine)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorTree editor(effect.get());
    ASSERT_EQ(editor.error, "");
    CObject* ui = editor.root->findObject("ui");
    auto* client = editor.find<CAudioInterfaceClient>("ui.interface-client");
    ASSERT_NE(client, nullptr);
    std::string error;

    CValueListAudio* outs = makeList(ui, "outs", {{"mode", "audio-outs"}}, error);
    ASSERT_EQ(error, "");
    std::vector<std::string> expected;
    for (int i = 1; i <= client->outputChannelCount; ++i)
        expected.push_back("OUT" + std::to_string(i));
    EXPECT_EQ(entries(outs), expected);

    CValueListAudio* channels = makeList(ui, "channels", {{"mode", "audio-channels"}}, error);
    ASSERT_EQ(error, "");
    expected.clear();
    for (int i = 0; i < client->internalChannelCount; ++i)
        expected.push_back(std::string(1, char('A' + i)));
    EXPECT_EQ(entries(channels), expected);

    struct Case {
        const char* count;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"5", {"0", "25", "50", "75", "100"}},
        {"1", {"50"}},
        {"0", {}},
    };
    for (const Case& c : cases) {
        CValueListAudio* scale = makeList(
            ui, "scale",
            {{"mode", "audio-min-max"}, {"format", "%1.0f"}, {"min-value", "0"}, {"max-value", "100"},
             {"value-count", c.count}, {"format-id", "none"}, {"bridge", ""}, {"group-selector", ""}},
            error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(entries(scale), c.labels) << c.count;
    }

    // A knob scale over the digit parameter: ten labels from the converter.
    CValueListAudio* knob = makeList(ui, "knob-scale",
                                     {{"mode", "audio-min-max"}, {"format", "%1.0f"}, {"value-count", "10"},
                                      {"format-id", "knob-circle"}, {"bridge", "ui.adelay-bridge"},
                                      {"group-selector", "ui.groupsel"}},
                                     error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(entries(knob), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));

    for (const auto& bad : {std::make_pair("", ""), std::make_pair("audio-routing-labels", "")}) {
        makeList(ui, "bad", {{"mode", bad.first}, {"routing-label-mode", bad.second}}, error);
        EXPECT_NE(error.find(bad.first[0] ? "Invalid routing label mode specified: " : "Invalid value list mode specified: "),
                  std::string::npos)
            << error;
    }
}

// The panels light up under the mouse and name themselves in the status
// line; a modal window's veil and the commands' defaults come from the
// definition's templates.
TEST(EditorDefinition, PanelsTakeTheHoverAndShowTheirHints)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorTree editor(effect.get());
    ASSERT_EQ(editor.error, "");
    auto* shared = editor.find<CWindowSharedData>("ui.window-shared-data");
    ASSERT_NE(shared, nullptr);
    CObject* status = editor.root->findObject("ui.main-window.footer.window-status");
    ASSERT_NE(status, nullptr);
    struct Case {
        const char* panel;  // the lit frame
        const char* under;  // the view under the mouse
        const char* hint;
    };
    const Case cases[] = {
        {"body.side.channels", "body.side.channels.caption", "The channel group the delay knobs edit."},
        {"body.side.latency", "body.side.latency", "The latency reported to the host."},
        {"body.delay", "body.delay.audio-delay.knobs", "Audio delay: a time, one knob per digit."},
        {"body.delay", "body.delay.sample-delay", "Sample delay: a number of samples, one knob per digit."},
        {"header.instance-slot.instance-field", "header.instance-slot.instance-field", "The name of this instance."},
        {"toolbar.presets.preset-field", "toolbar.presets.preset-field", "The current preset."},
    };
    for (const Case& c : cases) {
        auto* panel = editor.find<CView>((std::string("ui.main-window.") + c.panel).c_str());
        auto* under = editor.find<CView>((std::string("ui.main-window.") + c.under).c_str());
        ASSERT_NE(panel, nullptr) << c.panel;
        ASSERT_NE(under, nullptr) << c.under;
        ASSERT_EQ(zemtest::takeChain(shared->setHoverView(under)), "") << c.under;
        ASSERT_EQ(zemtest::takeChain(shared->setStatusView(under)), "") << c.under;
        EXPECT_TRUE(panel->hasState("hover")) << c.under;
        EXPECT_EQ(zemtest::str(panel->getTargetLook().colorState), "Hover") << c.under;
        EXPECT_EQ(zemtest::str(status->getStringAttrCopy("title", "")), c.hint) << c.under;
        ASSERT_EQ(zemtest::takeChain(shared->setHoverView(nullptr)), "") << c.under;
        ASSERT_EQ(zemtest::takeChain(shared->setStatusView(nullptr)), "") << c.under;
        EXPECT_FALSE(panel->hasState("hover")) << c.under;
        EXPECT_EQ(zemtest::str(status->getStringAttrCopy("title", "")), "") << c.under;
    }

    auto* root = editor.find<CView>("ui.main-window");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->hasTemplate("ui:view-command"));
    CEventParams none;
    ASSERT_EQ(zemtest::takeChain(root->callMethodWithParams("block-window", none)), "");
    auto* veil = editor.find<CView>("ui.main-window.window-blocker");
    ASSERT_NE(veil, nullptr);
    EXPECT_TRUE(veil->getIsClickThrough());
    EXPECT_EQ(veil->getIntAttr("z-index", 0), 200000000);
    EXPECT_GT(veil->getZIndex(), editor.find<CView>("ui.main-window.body.delay")->getZIndex());
    ASSERT_EQ(zemtest::takeChain(root->callMethod("unblock-window")), "");
}
