// The editor's parameters against a real instance: parameter bridges and UI
// parameters over the in-process engine link, the undo group, the group
// selector, and what the engine refuses of presets.

#include "Audio/Link/CLinkWake.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CStream.h"
#include "UI/Params/CParamBridgeAudio.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CUIParamUndoGroup.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "WrapperTestSupport.h"

#include <cstring>

using namespace zem;
using namespace plugintest;

namespace {

// A control: it hosts UI parameters and records the updates it hears.
class ParamHost : public CObject, public CUIParamUpdateHandler {
public:
    CErrorList* updateUIParam(CUIParam*, int first, int count) override
    {
        updates.push_back(std::to_string(first) + " " + std::to_string(count));
        return nullptr;
    }
    std::vector<std::string> updates;
};

// Counts "param-change" events and keeps their groups.
class ChangeLog : public CObject {
public:
    static void initClassInfo(CClassInfo* info)
    {
        CObject::initClassInfo(info);
        info->addMethodHandler("on-event", methodHandler<ChangeLog, &ChangeLog::onEvent>);
    }
    CErrorList* onEvent(CEventParams* params)
    {
        groups.push_back(params->getInt("group", -99));
        return nullptr;
    }
    std::vector<int> groups;
};

CObject* addChild(CObject* parent, const char* tag, const char* name,
                  std::initializer_list<std::pair<const char*, const char*>> attributes)
{
    CObject* child = nullptr;
    EXPECT_EQ(zemtest::takeChain(parent->addChild(child, tag, name, false)), "");
    if (!child)
        return nullptr;
    for (const auto& a : attributes)
        EXPECT_EQ(zemtest::takeChain(child->setAttribute(a.first, a.second, false)), "");
    EXPECT_EQ(zemtest::takeChain(child->init()), "");
    EXPECT_EQ(zemtest::takeChain(child->initAttributes()), "");
    EXPECT_EQ(zemtest::takeChain(child->initChilds()), "");
    return child;
}

// One editor's knob on a parameter: its bridge and a UI parameter on
// element 0 under a recording host.
struct Knob {
    Knob(EditorLink& editor, const char* param, const char* name = "adelay-bridge")
    {
        zemtest::registerTestClass("test:param-host", objectFactory<ParamHost>, CObject::initClassInfo);
        CObject* ui = editor.client->getParent();
        bridge = static_cast<CParamBridgeAudio*>(
            addChild(ui, "ui:param-bridge", name, {{"interface-client", "ui.interface-client"}, {"param", param}}));
        host = static_cast<ParamHost*>(addChild(ui, "test:param-host", "knob", {}));
        const std::string path = std::string("ui.") + name;
        uiParam = static_cast<CUIParam*>(
            addChild(host, "ui:ui-param", "ui-param", {{"bridge", path.c_str()}, {"element", "0"}}));
    }
    double value() { return uiParam->getValue(0).values[0]; }
    CParamBridgeAudio* bridge = nullptr;
    ParamHost* host = nullptr;
    CUIParam* uiParam = nullptr;
};

// The host-exposed parameter of that name, or -1.
int hostParam(CAudioWrapperVST* effect, const char* name)
{
    vst::AEffect* record = effect->getAeffect();
    for (int i = 0; i < record->numParams; ++i) {
        char text[64] = {0};
        record->dispatcher(record, vst::kEffectGetParamName, i, 0, text, 0.0f);
        if (std::strcmp(text, name) == 0)
            return i;
    }
    return -1;
}

double valueOf(CAudioWrapperVST* effect, const char* name)
{
    CAudioParam* param = effect->getCollector()->getParam(name);
    if (!param)
        return -1.0;
    CLock guard(param->getLock());
    return param->controlStorage.getElementValue(0, 0);
}

}  // namespace

// The road end to end: a gesture on "Audio delay" in one editor
// reaches the engine, the host and the delay as one undo step; undo and host
// automation come back to both editors.
TEST(EditorParam, GestureUndoAndAutomationReachEveryEditor)
{
    SystemEntryScope editorsThread;  // as the editor's window messages run
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    const char* adelay = "plugin.modMain.modTidewell.adelay";
    const char* audioDelay = "plugin.modMain.modTidewell.audio-delay";
    EditorLink first(effect.get());
    EditorLink second(effect.get());
    Knob a(first, adelay), b(second, adelay);
    ASSERT_TRUE(a.uiParam->isActive());
    ASSERT_TRUE(b.uiParam->isActive());
    const int exposed = hostParam(effect.get(), "ADelay0");
    ASSERT_GE(exposed, 0);
    vst::AEffect* record = effect->getAeffect();
    const double before = a.value();
    const double delayBefore = valueOf(effect.get(), audioDelay);
    CAudioParamUndo* undo = undoOf(effect.get());
    ASSERT_NE(undo, nullptr);
    int32_t position = 0;
    const size_t steps = undoLabels(undo, position).size();

    a.uiParam->beginChange();
    a.uiParam->setValue(0, 7.0, 0, 0, 0);
    a.uiParam->setValue(0, 5.0, 0, 0, 0);
    a.uiParam->endChange();

    EXPECT_EQ(valueOf(effect.get(), adelay), 5.0);
    EXPECT_EQ(a.value(), 5.0);
    EXPECT_EQ(b.value(), 5.0);
    EXPECT_NEAR(record->getParameter(record, exposed), 5.0 / 9.0, 1e-6);
    EXPECT_NE(valueOf(effect.get(), audioDelay), delayBefore);
    const std::vector<std::string> labels = undoLabels(undo, position);
    ASSERT_EQ(labels.size(), steps + 1);
    EXPECT_EQ(labels.back(), "Audio delay change (1)");

    // The engine's calls on the editors' thread reach them from its message
    // loop.
    undo->setPosition(position - 1, true);
    CLinkWake::serveThread(false);
    EXPECT_EQ(a.value(), before);
    EXPECT_EQ(b.value(), before);

    record->setParameter(record, exposed, float(2.0 / 9.0));
    CLinkWake::serveThread(false);
    EXPECT_EQ(valueOf(effect.get(), adelay), 2.0);
    EXPECT_EQ(a.value(), 2.0);
    EXPECT_EQ(b.value(), 2.0);
    EXPECT_FALSE(a.host->updates.empty());
}

// A description yields eight "param-change" events (groups 0 to 7), also
// for a one-group parameter; an empty "param" leaves the bridge unready.
TEST(EditorParam, DescriptionRaisesEightGroupChanges)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorLink editor(effect.get());
    zemtest::registerTestClass("test:change-log", objectFactory<ChangeLog>, ChangeLog::initClassInfo);
    CObject* ui = editor.client->getParent();
    auto* bridge = static_cast<CParamBridgeAudio*>(
        addChild(ui, "ui:param-bridge", "b", {{"interface-client", "ui.interface-client"}, {"param", ""}}));
    auto* log = static_cast<ChangeLog*>(zemtest::addInitialised(ui, "test:change-log", "log"));
    log->listenObject(bridge->getFullName(), "param-change", "on-event");
    EXPECT_FALSE(bridge->isReady());
    ASSERT_EQ(zemtest::takeChain(bridge->setAttribute("param", "plugin.modMain.instance-name", true)), "");
    EXPECT_TRUE(bridge->isReady());
    ASSERT_GE(log->groups.size(), 8u);
    EXPECT_EQ(std::vector<int>(log->groups.begin(), log->groups.begin() + 8),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(zemtest::takeChain(bridge->setAttribute("param", "", true)), "");
    EXPECT_FALSE(bridge->isReady());
    EXPECT_EQ(bridge->getListenerId(), -1);
    CString text("x");
    bridge->formatValue(text, 1.0, 0, -1);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(bridge->getDefaultNormalizedValue(0, 0), 0.5);
    EXPECT_EQ(bridge->getDefaultValue(0, 0), 0.0);
}

// Undo labels of gestures and resets: single-group parameters carry no
// group, the others the group's name (its number from 1 without names).
TEST(EditorParam, StepsAreNamedAfterTheParameterAndGroup)
{
    SystemEntryScope editorsThread;  // as the editor's window messages run
    struct Case {
        const char* param;
        int action;  // 0 gesture, 1 reset of the group, 2 reset of every group
        const char* label;
    };
    const Case cases[] = {
        {"plugin.modMain.modTidewell.adelay", 0, "Audio delay change (1)"},
        {"plugin.modMain.modTidewell.adelay", 1, "Audio delay reset (1)"},
        {"plugin.modMain.modTidewell.adelay", 2, "Audio delay reset"},
        {"plugin.modMain.meter-rmstime", 0, ""},
    };
    for (const Case& c : cases) {
        OpenEffect effect = openEffect();
        ASSERT_NE(effect, nullptr);
        EditorLink editor(effect.get());
        Knob knob(editor, c.param);
        ASSERT_TRUE(knob.uiParam->isActive()) << c.param;
        CAudioParamUndo* undo = undoOf(effect.get());
        int32_t position = 0;
        const size_t steps = undoLabels(undo, position).size();
        std::string expected = c.label;
        if (c.action == 0) {
            if (expected.empty())
                expected = zemtest::str(knob.bridge->getInfo()->visualName) +
                           (knob.bridge->isSingleGroup() ? " change" : " change (1)");
            knob.uiParam->setValue(0, 3.0, 0, 0, 0);  // outside a gesture: no step
            knob.uiParam->beginChange();
            knob.uiParam->setNormalizedValue(0, 0.25, 0, 0, 0);
            knob.uiParam->endChange();
        } else {
            knob.uiParam->setValue(0, 3.0, 0, 0, 0);
            knob.bridge->resetToDefault(c.action == 2 ? -1 : 0, -1, -1, true, false);
        }
        const std::vector<std::string> labels = undoLabels(undo, position);
        ASSERT_EQ(labels.size(), steps + 1) << c.param << " " << c.action;
        EXPECT_EQ(labels.back(), expected);
    }
}

// The "reset" method without "undo-id" passes transaction 0 and so makes no
// step of its own; with "undo-id" -1 and "do-create-undo" it does.
TEST(EditorParam, ResetMethodMakesAStepOnlyWhenAsked)
{
    SystemEntryScope editorsThread;  // as the editor's window messages run
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorLink editor(effect.get());
    Knob knob(editor, "plugin.modMain.modTidewell.adelay");
    CAudioParamUndo* undo = undoOf(effect.get());
    int32_t position = 0;
    knob.uiParam->setValue(0, 4.0, 0, 0, 0);
    const size_t steps = undoLabels(undo, position).size();
    CEventParams params;
    params.param("group").setInt(0);
    params.param("element").setInt(-1);
    params.param("do-create-undo").setBool(true);
    ASSERT_EQ(zemtest::takeChain(knob.bridge->callMethodWithParams("reset", params)), "");
    EXPECT_EQ(knob.value(), 0.0);
    EXPECT_EQ(undoLabels(undo, position).size(), steps);
    knob.uiParam->setValue(0, 4.0, 0, 0, 0);
    params.param("undo-id").setInt(-1);
    ASSERT_EQ(zemtest::takeChain(knob.bridge->callMethodWithParams("reset", params)), "");
    EXPECT_EQ(knob.value(), 0.0);
    EXPECT_EQ(undoLabels(undo, position).size(), steps + 1);
}

// A write past the group's cached elements starts at the cache's end, the
// gap filled from the defaults; readers never see more than four values and
// value indexes beyond the element are refused.
TEST(EditorParam, WritesLeaveNoGapAndIndexesStayInTheElement)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorLink editor(effect.get());
    Knob knob(editor, "plugin.modMain.modTidewell.adelay");
    const int held = knob.bridge->getElementCount(1);
    double run[1] = {6.0};
    knob.bridge->setValues(1, held + 2, 1, run, false);
    EXPECT_EQ(knob.bridge->getElementCount(1), held + 3);
    EXPECT_EQ(knob.uiParam->getValue(held + 2, 1).values[0], 6.0);
    EXPECT_EQ(knob.uiParam->getValue(held, 1).values[0], knob.bridge->getDefaultValue(held, 0));
    EXPECT_EQ(knob.bridge->getMaxValue(1), 0.0);
    EXPECT_EQ(knob.bridge->getMinValue(-1), 0.0);
    CString text("x");
    knob.bridge->getValueText(0, 0, 1, text, 0);
    EXPECT_TRUE(text.isEmpty());
    double out[kUIParamMaxValues] = {-1.0, -1.0, -1.0, -1.0};
    knob.bridge->getValues(0, 0, out);
    EXPECT_EQ(out[1], -1.0) << "one value per element: the rest untouched";
}

// The undo group: one named step for a gesture over several parameters; a
// commit without changes and a restart cancel; detaching cancels the open
// step instead of leaving it at the engine.
TEST(EditorParam, UndoGroupNamesOneStepAndLeavesNothingOpen)
{
    SystemEntryScope editorsThread;  // as the editor's window messages run
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorLink editor(effect.get());
    Knob a(editor, "plugin.modMain.modTidewell.adelay", "a-bridge");
    Knob s(editor, "plugin.modMain.modTidewell.sdelay", "s-bridge");
    CAudioParamUndo* undo = undoOf(effect.get());
    int32_t position = 0;
    const size_t steps = undoLabels(undo, position).size();

    CUIParamUndoGroup group;
    group.attach(editor.client);
    const int32_t firstStep = group.getStepId();
    EXPECT_NE(firstStep, -1);
    group.addParam(a.uiParam);
    group.addParam(a.uiParam);
    group.addParam(s.uiParam);
    EXPECT_EQ(group.getParamCount(), 2);
    a.bridge->setValue(0, 0, CUIParamValues{{3, 0, 0, 0}});
    s.bridge->setValue(0, 0, CUIParamValues{{4, 0, 0, 0}});
    group.commit("Band add");
    std::vector<std::string> labels = undoLabels(undo, position);
    ASSERT_EQ(labels.size(), steps + 1);
    EXPECT_EQ(labels.back(), "Band add (1)");
    EXPECT_NE(group.getStepId(), firstStep);

    group.addParam(a.uiParam);
    a.bridge->setValue(0, 0, CUIParamValues{{5, 0, 0, 0}});
    group.commit("ignored");
    labels = undoLabels(undo, position);
    ASSERT_EQ(labels.size(), steps + 2);
    EXPECT_EQ(labels.back(), "Audio delay change (1)");

    group.addParam(a.uiParam);
    group.commit("nothing");
    group.addParam(s.uiParam);
    s.bridge->setValue(0, 0, CUIParamValues{{8, 0, 0, 0}});
    group.restart();
    EXPECT_EQ(undoLabels(undo, position).size(), steps + 2);
    EXPECT_EQ(valueOf(effect.get(), "plugin.modMain.modTidewell.sdelay"), 8.0);

    // The owner goes: its open step, which holds a change, is cancelled, so
    // a later end of that id records nothing.
    const int32_t open = group.getStepId();
    group.addParam(s.uiParam);
    s.bridge->setValue(0, 0, CUIParamValues{{9, 0, 0, 0}});
    group.detach();
    EXPECT_EQ(group.getStepId(), -1);
    editor.client->endEdit(open, "left open");
    EXPECT_EQ(undoLabels(undo, position).size(), steps + 2);
}

// The group selector: the definition's index, its write-back and the event;
// an active-groups list restricts the index.
TEST(EditorParam, GroupSelectorFollowsItsParameterAndAttribute)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorLink editor(effect.get());
    zemtest::registerTestClass("test:change-log", objectFactory<ChangeLog>, ChangeLog::initClassInfo);
    CObject* ui = editor.client->getParent();
    addChild(ui, "ui:param-bridge", "groupsel-bridge",
             {{"interface-client", "ui.interface-client"}, {"param", "plugin.modMain.groupsel"}});
    addChild(ui, "ui:param-group-selector", "groupsel0", {{"interface-client", "ui.interface-client"}});
    CObject* made = nullptr;
    ASSERT_EQ(zemtest::takeChain(ui->addChild(made, "ui:param-group-selector", "groupsel", false)), "");
    auto* selector = static_cast<CParamGroupSelector*>(made);
    ASSERT_EQ(zemtest::takeChain(selector->setAttribute("interface-client", "ui.interface-client", false)), "");
    ASSERT_EQ(zemtest::takeChain(selector->setAttribute("group-index", "0", false)), "");
    ASSERT_EQ(zemtest::takeChain(selector->init()), "");
    ASSERT_EQ(zemtest::takeChain(selector->initAttributes()), "");
    addChild(selector, "ui:ui-param", "ui-param-group",
             {{"bridge", "ui.groupsel-bridge"}, {"element", "0"}, {"group-selector", "ui.groupsel0"}});
    ASSERT_EQ(zemtest::takeChain(selector->initChilds()), "");
    auto* log = static_cast<ChangeLog*>(zemtest::addInitialised(ui, "test:change-log", "log"));
    log->listenObject(selector->getFullName(), "group-change", "on-event");
    EXPECT_TRUE(selector->allActive);

    ASSERT_EQ(zemtest::takeChain(selector->setAttribute("group-index", "1", true)), "");
    ASSERT_EQ(zemtest::takeChain(selector->setAttribute("group-index", "1", true)), "");
    EXPECT_EQ(selector->groupIndex, 1);
    EXPECT_EQ(log->groups.size(), 1u);
    EXPECT_EQ(valueOf(effect.get(), "plugin.modMain.groupsel"), 1.0) << "written back to the engine";

    struct Case {
        double value;
        int group;
    };
    for (const Case& c : {Case{1.5, 2}, Case{2.49, 2}, Case{0.0, 0}}) {
        CUIParam* param = static_cast<CUIParam*>(selector->findChild("ui-param-group"));
        param->setValue(0, c.value, 0, 0, 0);
        EXPECT_EQ(selector->groupIndex, c.group) << c.value;
    }
}

// Presets reaching the engine through the link: an entry naming no defined
// parameter creates nothing, and a malformed storage record is refused.
TEST(EditorParam, EngineRefusesUnknownKeysAndMalformedRecords)
{
    SystemEntryScope editorsThread;  // as the editor's window messages run
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorLink editor(effect.get());
    struct Registry : public CAudioInterfaceRegistryListener {
        void registryConnected() override {}
    } listener;
    int32_t handle = -1;
    editor.client->addRegistryListener("plugin.param-registry", &listener, handle);
    CAudioParamCollector* collector = effect->getCollector();
    const int before = collector->getParamCount();

    CAudioPreset preset;
    preset.name = "p6wd:crafted";
    CMemoryWriteBuffer record;
    ASSERT_EQ(zemtest::takeChain(record.writeString("adelay")), "");
    ASSERT_EQ(zemtest::takeChain(record.writeInt32(1)), "");
    ASSERT_EQ(zemtest::takeChain(record.writeInt32(1)), "");
    ASSERT_EQ(zemtest::takeChain(record.writeInt32(0)), "");
    ASSERT_EQ(zemtest::takeChain(record.writeInt32(1 << 30)), "");  // groups beyond the data
    CByteBuffer bytes;
    record.moveTo(bytes, true);
    for (const char* key : {"modTidewell.no-such-param", "modTidewell.adelay"}) {
        CByteBuffer& entry = preset.setEntry(key);
        entry.allocate(bytes.getSize());
        std::memcpy(entry.getData(), bytes.getData(), size_t(bytes.getSize()));
    }
    editor.client->activatePreset(handle, preset, 0);
    EXPECT_EQ(collector->getParamCount(), before);
    EXPECT_EQ(valueOf(effect.get(), "plugin.modMain.modTidewell.adelay"), 0.0);
    editor.client->removeRegistryListener(handle);
}

// Steps opened by commitMerging over the same parameter merge into one undo
// entry at the engine; the step the first commitMerging closes was opened
// without the flag and stays an entry of its own.
TEST(EditorParam, MergingCommitsBecomeOneEntry)
{
    SystemEntryScope editorsThread;  // as the editor's window messages run
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorLink editor(effect.get());
    Knob a(editor, "plugin.modMain.modTidewell.adelay", "a-bridge");
    CAudioParamUndo* undo = undoOf(effect.get());
    int32_t position = 0;
    const size_t steps = undoLabels(undo, position).size();
    CUIParamUndoGroup group;
    group.attach(editor.client);
    for (double v : {1.0, 2.0, 3.0, 4.0}) {
        group.addParam(a.uiParam);
        a.bridge->setValue(0, 0, CUIParamValues{{v, 0, 0, 0}});
        group.commitMerging();
    }
    const std::vector<std::string> labels = undoLabels(undo, position);
    EXPECT_EQ(labels.size(), steps + 2);
    EXPECT_EQ(labels.back(), "Audio delay change (1)");
    EXPECT_EQ(valueOf(effect.get(), "plugin.modMain.modTidewell.adelay"), 4.0);
    group.detach();
}

// An element of six values: readers fill four and no more, writers take four
// per element from their input and keep the rest, and value indexes up to
// the element's size reach their converter.
TEST(EditorParam, WideElementsStayWithinFourValues)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorLink editor(effect.get());
    CObject* ui = editor.client->getParent();
    auto* bridge = static_cast<CParamBridgeAudio*>(
        addChild(ui, "ui:param-bridge", "wide", {{"interface-client", "ui.interface-client"}, {"param", ""}}));
    CAudioParamInfo info;
    info.layout = CAudioParamLayout{6, 0, 0};
    for (int i = 0; i < 6; ++i)
        info.converterNames.appendText("real");
    ASSERT_EQ(zemtest::takeChain(info.parseConverterNames()), "");
    ASSERT_EQ(zemtest::takeChain(info.convertMinMaxValues("0 0 0 0 0 -5", "9 9 9 9 9 5")), "");
    ASSERT_EQ(zemtest::takeChain(info.parseDefValues("1 2 3 4 5 6")), "");
    info.isValid = true;
    CMemoryWriteBuffer record;
    ASSERT_EQ(zemtest::takeChain(info.save(record)), "");
    CByteBuffer bytes;
    record.moveTo(bytes, true);
    CMemoryReader reader(bytes.getData(), uint32_t(bytes.getSize()));
    delete bridge->updateParamInfo(reader);
    ASSERT_TRUE(bridge->isReady());
    ASSERT_EQ(bridge->getParamCount(), 6);

    struct {
        double out[kUIParamMaxValues];
        double guard[2];
    } read = {{0, 0, 0, 0}, {-7.0, -7.0}};
    bridge->getValues(0, 0, read.out);
    EXPECT_EQ(read.out[3], 4.0);
    EXPECT_EQ(read.guard[0], -7.0);
    EXPECT_EQ(read.guard[1], -7.0);
    bridge->getNormalizedValues(0, 0, read.out);
    EXPECT_EQ(read.guard[0], -7.0);
    EXPECT_EQ(bridge->getMinValue(5), -5.0);
    EXPECT_EQ(bridge->getMaxValue(6), 0.0);
    EXPECT_EQ(bridge->getDefaultValue(0, 5), 6.0);
}
