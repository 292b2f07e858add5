// The host's channel labels taken into the input channel names: one undo
// step when they differ, nothing otherwise, nothing for a parameter of
// another layout, and the same through the editor's engine link.

#include "Audio/Params/CAudioParamCollector.h"
#include "WrapperTestSupport.h"

#include <thread>

using namespace zem;
using namespace plugintest;

namespace {

const char* const kNamesPath = "plugin.modMain.io-params.in-channel-names";

void setLabels(CAudioWrapperVST* effect, const std::vector<const char*>& labels)
{
    CLock guard(effect->lock);
    effect->channelLabels.clear();
    for (const char* label : labels)
        effect->channelLabels.appendText(label);
}

int32_t elementCount(CAudioParam* param)
{
    CLock guard(param->getLock());
    return param->controlStorage.getGroupCount() > 0 ? param->controlStorage.getElementCount(0) : 0;
}

// Whether some thread holds the section: another thread tries to enter it.
bool isHeld(CCriticalSection& section)
{
    bool entered = false;
    std::thread probe([&] {
        entered = tryEnterSection(section);
        if (entered)
            leaveSection(section);
    });
    probe.join();
    return !entered;
}

}  // namespace

// Each case: the names the parameter holds (its defaults), the host's
// labels, and whether they make a step.
TEST(ChannelLabelImport, DifferentLabelsBecomeOneUndoStep)
{
    struct Case {
        const char* defaults;
        std::vector<const char*> labels;
        std::vector<std::string> held;
        bool step;
    };
    const Case cases[] = {
        {"L,R", {}, {"L", "R"}, false},
        {"L,R", {"L", "R"}, {"L", "R"}, false},
        // Only the labels are compared: names beyond them stay as they are.
        {"L,R,C", {"L", "R"}, {"L", "R", "C"}, false},
        {"L,R", {"L", "X"}, {"L", "R"}, true},
        {"L,R", {"l", "R"}, {"L", "R"}, true},
        {"L", {"L", "R", "C"}, {"L"}, true},
        {"L,R,C", {"X"}, {"L", "R", "C"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaults + std::string(" <- ") + std::to_string(c.labels.size()) + " labels");
        OpenEffect effect = openEffect();
        ASSERT_NE(effect, nullptr);
        CAudioParam* names = effect->getCollector()->getParam(kNamesPath);
        describe(names, kParamDataString, "text", "", "", c.defaults);
        ASSERT_EQ(textsOf(names), c.held);
        setLabels(effect.get(), c.labels);
        CAudioParamUndo* undo = undoOf(effect.get());
        ASSERT_NE(undo, nullptr);
        int32_t position = 0;
        const std::vector<std::string> before = undoLabels(undo, position);

        effect->importChannelLabels();

        const std::vector<std::string> after = undoLabels(undo, position);
        if (!c.step) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(textsOf(names), c.held);
            continue;
        }
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(after.back(), "Channel label import");
        EXPECT_EQ(position, int32_t(after.size()));
        // The labels are written from element 0 on; later names stay.
        std::vector<std::string> imported(c.labels.begin(), c.labels.end());
        for (size_t i = imported.size(); i < c.held.size(); ++i)
            imported.push_back(c.held[i]);
        EXPECT_EQ(textsOf(names), imported);
        undo->setPosition(position - 1, true);
        EXPECT_EQ(textsOf(names), c.held);
        undo->setPosition(position, true);
        EXPECT_EQ(textsOf(names), imported);
        // Importing the same labels again changes nothing.
        effect->importChannelLabels();
        EXPECT_EQ(undoLabels(undo, position).size(), after.size());
    }
}

// Only single strings take labels: a parameter holding numbers or bytes,
// or one not described at all (made by the import itself), is left alone.
TEST(ChannelLabelImport, ParameterOfAnotherLayoutIsLeftAlone)
{
    struct Case {
        const char* what;
        int32_t dtype;  // -1: no description
    };
    const Case cases[] = {{"numbers", kParamDataDouble}, {"bytes", kParamDataRaw}, {"undescribed", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenEffect effect = openEffect();
        ASSERT_NE(effect, nullptr);
        CAudioParamCollector* collector = effect->getCollector();
        const int32_t paramsBefore = collector->getParamCount();
        if (c.dtype == kParamDataDouble)
            describe(collector->getParam(kNamesPath), c.dtype, "real", "0", "10", "3");
        else if (c.dtype == kParamDataRaw)
            describe(collector->getParam(kNamesPath), c.dtype, "text", "", "", nullptr);
        setLabels(effect.get(), {"L", "R"});
        CAudioParamUndo* undo = undoOf(effect.get());
        int32_t position = 0;
        const size_t steps = undoLabels(undo, position).size();
        const int32_t heldBefore = c.dtype >= 0 ? elementCount(collector->getParam(kNamesPath)) : 0;

        effect->importChannelLabels();

        // The import gets the parameter or creates it.
        EXPECT_EQ(collector->getParamCount(), paramsBefore + 1);
        CAudioParam* names = collector->getParam(kNamesPath);
        EXPECT_EQ(collector->getParamCount(), paramsBefore + 1);
        EXPECT_EQ(undoLabels(undo, position).size(), steps);
        EXPECT_EQ(elementCount(names), heldBefore);
        CLock guard(names->getLock());
        EXPECT_EQ(names->info.isValid, c.dtype >= 0);
        if (c.dtype == kParamDataDouble) {
            EXPECT_EQ(names->controlStorage.getElementValue(0, 0), 3.0);
        }
    }
}

// The editor's "import-channel-labels" reaches the instance as command 29.
// The step is announced to the editor once, with neither the names'
// lock nor the wrapper's held: the undo history's lock comes before any
// parameter's, so holding one there could deadlock against an undo.
TEST(ChannelLabelImport, EditorCommandImportsAndAnnouncesTheStepOutsideTheLocks)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    CAudioParam* names = effect->getCollector()->getParam(kNamesPath);
    describe(names, kParamDataString, "text", "", "", "In 1,In 2");
    setLabels(effect.get(), {"Kick", "Snare"});
    EditorLink editor(effect.get());
    ASSERT_NE(editor.client, nullptr);
    int announced = 0;
    bool namesHeld = false, labelsHeld = false;
    editor.log->hook = [&](const std::string& event) {
        if (event != "undo-history-changed")
            return;
        ++announced;
        namesHeld = isHeld(names->getLock());
        labelsHeld = isHeld(effect->lock);
    };
    CAudioParamUndo* undo = undoOf(effect.get());
    int32_t position = 0;
    const size_t steps = undoLabels(undo, position).size();

    EXPECT_EQ(zemtest::takeChain(editor.client->callMethod("import-channel-labels")), "");

    EXPECT_EQ(textsOf(names), (std::vector<std::string>{"Kick", "Snare"}));
    const std::vector<std::string> after = undoLabels(undo, position);
    ASSERT_EQ(after.size(), steps + 1);
    EXPECT_EQ(after.back(), "Channel label import");
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(namesHeld);
    EXPECT_FALSE(labelsHeld);

    // The same labels again: no step, nothing announced.
    EXPECT_EQ(zemtest::takeChain(editor.client->callMethod("import-channel-labels")), "");
    EXPECT_EQ(undoLabels(undo, position).size(), steps + 1);
    EXPECT_EQ(announced, 1);
}

// The speaker names a host gives with its arrangement are what the editor's
// import takes into the names.
TEST(ChannelLabelImport, HostSpeakerNamesReachTheNames)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    CAudioParam* names = effect->getCollector()->getParam(kNamesPath);
    describe(names, kParamDataString, "text", "", "", "In 1,In 2");
    std::vector<uint8_t> inBytes(vst::speakerArrangementSize(2)), outBytes(vst::speakerArrangementSize(2));
    auto* in = reinterpret_cast<vst::VstSpeakerArrangement*>(inBytes.data());
    auto* out = reinterpret_cast<vst::VstSpeakerArrangement*>(outBytes.data());
    in->numChannels = 2;
    out->numChannels = 2;
    std::strcpy(in->speakers[0].name, "Left");
    std::strcpy(in->speakers[1].name, "Right");
    ASSERT_TRUE(effect->setSpeakerArrangement(in, out));
    EditorLink editor(effect.get());
    ASSERT_NE(editor.client, nullptr);

    EXPECT_EQ(zemtest::takeChain(editor.client->callMethod("import-channel-labels")), "");

    EXPECT_EQ(textsOf(names), (std::vector<std::string>{"Left", "Right"}));
}
