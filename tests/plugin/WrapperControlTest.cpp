// The wrapper's operations that no host call reaches: the forced bypass,
// a host parameter set at a point of the stream, clearing the editors'
// visual data, and the engine-side connector.

#include "Audio/Link/CLinkWake.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Link/CAudioInterfaceConnector.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Link/CAudioVizData.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamChangeQueue.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "WrapperTestSupport.h"

#include <cmath>
#include <limits>

using namespace zem;
using namespace plugintest;

namespace {

const char* const kBypassPath = "plugin.modMain.modBypass.enable";

// The host index of the parameter exposed under `name`.
int32_t hostIndexOf(CAudioWrapperVST* effect, const char* name)
{
    for (int32_t i = 0; i < effect->extParams->getCount(); ++i)
        if (effect->extParams->getParam(i)->getExtName() == name)
            return i;
    ADD_FAILURE() << "no host parameter " << name;
    return -1;
}

// The element changes (not whole-group ones) `sender` (null: anybody)
// queued for the audio side and the last commit delivered: time and value
// of element `element`.
std::vector<std::pair<double, double>> queuedAt(CAudioParam* param, int32_t element, const void* sender)
{
    std::vector<std::pair<double, double>> events;
    CLock guard(param->getLock());
    for (const CAudioParamChangeQueue::Node* n = param->changeQueue.first(); n; n = n->next) {
        const CAudioParamChange& c = n->event->change;
        if ((!sender || c.source == sender) && c.group == 0 && !c.truncate && c.element <= element && element < c.element + c.count)
            events.emplace_back(n->event->time, c.values[element - c.element]);
    }
    return events;
}

// A new instance resumed at 48 kHz that has run one block of silence.
struct Running {
    Running() : effect(openEffect())
    {
        if (!effect)
            return;
        vst::AEffect* record = effect->getAeffect();
        record->dispatcher(record, vst::kEffectSetSampleRate, 0, 0, nullptr, 48000.0f);
        effect->getAeffect()->dispatcher(effect->getAeffect(), vst::kEffectMainsChanged, 0, 1, nullptr, 0.0f);
        in.assign(size_t(record->numInputs), std::vector<float>(256, 0.0f));
        out.assign(size_t(record->numOutputs), std::vector<float>(256, 0.0f));
        for (auto& c : in)
            ins.push_back(c.data());
        for (auto& c : out)
            outs.push_back(c.data());
        process();
    }
    void process()
    {
        vst::AEffect* record = effect->getAeffect();
        record->processReplacing(record, ins.data(), outs.data(), 256);
    }
    OpenEffect effect;
    std::vector<std::vector<float>> in, out;
    std::vector<float*> ins, outs;
};

}  // namespace

// While forced, Bypass stays 1 whoever tries to change it; released, it is
// 0 and follows the host again.
TEST(WrapperControl, ForcedBypassIgnoresEveryChangeUntilReleased)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    vst::AEffect* record = effect->getAeffect();
    CAudioParam* bypass = effect->getCollector()->getParam(kBypassPath);
    const int32_t index = hostIndexOf(effect.get(), "Bypass");
    ASSERT_GE(index, 0);
    ASSERT_EQ(valueOf(bypass), 0.0);
    HostAnswers& answers = hostAnswers();

    effect->forceBypass();
    EXPECT_EQ(valueOf(bypass), 1.0);
    EXPECT_TRUE(bypass->readOnly);
    EXPECT_EQ(answers.automate, 1) << "the host hears of the forced value";

    struct Attempt {
        const char* who;
        std::function<void()> change;
    };
    const Attempt attempts[] = {
        {"host", [&] { record->setParameter(record, index, 0.0f); }},
        {"editor or preset", [&] { setFirstValue(bypass, 0.0); }},
        {"wrapper", [&] { effect->setExtParamNormalized(index, 0.0, 0.0); }},
        {"reset", [&] { bypass->resetToDefault(-1, -1, nullptr, CAudioParamChangeOptions(), false); }},
    };
    for (const Attempt& a : attempts) {
        a.change();
        EXPECT_EQ(valueOf(bypass), 1.0) << a.who;
    }
    EXPECT_EQ(answers.automate, 1);

    effect->releaseBypass();
    EXPECT_FALSE(bypass->readOnly);
    EXPECT_EQ(valueOf(bypass), 0.0);
    record->setParameter(record, index, 1.0f);
    EXPECT_EQ(valueOf(bypass), 1.0) << "the host's changes apply again";
}

// A host parameter set by the wrapper: the first converter turns the
// normalised value into the element's value at once, and the audio side
// gets it at the next block's start plus the offset. Out-of-range indexes
// and values that are not numbers change nothing.
TEST(WrapperControl, ExtParamNormalizedIsTimedAtTheNextBlockPlusTheOffset)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    enum Target { kDelay1, kBelowZero, kPastTheEnd };
    struct Case {
        const char* what;
        Target target;
        double normalized;
        double offset;
        double used;  // the normalised value applied; NaN: ignored
    };
    const Case cases[] = {
        {"inside", kDelay1, 0.25, 0.005, 0.25},
        {"no offset", kDelay1, 0.75, 0.0, 0.75},
        {"above 1", kDelay1, 1.5, 0.001, 1.0},
        {"below 0", kDelay1, -0.5, 0.0, 0.0},
        {"index -1", kBelowZero, 0.5, 0.0, nan},
        {"index past the end", kPastTheEnd, 0.5, 0.0, nan},
        {"NaN value", kDelay1, nan, 0.0, nan},
        {"infinite offset", kDelay1, 0.5, inf, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Running run;
        CAudioWrapperVST* effect = run.effect.get();
        ASSERT_NE(effect, nullptr);
        const int32_t delayIndex = hostIndexOf(effect, "ADelay1");
        CAudioExtParam* ext = effect->extParams->getParam(delayIndex);
        CAudioParam* delay = ext->getParam();
        const int32_t element = ext->getElementIndex();
        const double before = valueOf(delay, element);
        const int32_t index =
            c.target == kDelay1 ? delayIndex : (c.target == kBelowZero ? -1 : effect->extParams->getCount());
        hostAnswers().automate = 0;
        const double start = effect->getAudioEnv()->time;

        effect->setExtParamNormalized(index, c.normalized, c.offset);
        run.process();

        const std::vector<std::pair<double, double>> queued = queuedAt(delay, element, static_cast<CAudioWrapper*>(effect));
        if (std::isnan(c.used)) {
            EXPECT_EQ(valueOf(delay, element), before);
            EXPECT_TRUE(queued.empty());
            EXPECT_EQ(hostAnswers().automate, 0);
            continue;
        }
        const double expected = delay->info.getConverter(0)->normToValue(delay->info, 0, c.used);
        EXPECT_EQ(valueOf(delay, element), expected);
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].first, start + c.offset);
        EXPECT_EQ(queued[0].second, expected);
        // The host hears of a change of the element's value, once.
        EXPECT_EQ(hostAnswers().automate, expected != before ? 1 : 0);
        EXPECT_FLOAT_EQ(effect->getAeffect()->getParameter(effect->getAeffect(), delayIndex),
                        float(delay->info.getConverter(0)->valueToNorm(delay->info, 0, expected)));
    }
}

// The host's tempo reaches its parameter, stamped with the environment's
// time and delivered at once, only when the parameter is described and holds doubles.
TEST(WrapperControl, HostTempoNeedsAParameterHoldingDoubles)
{
    struct Case {
        const char* what;
        int32_t dtype;  // -1: no description
    };
    const Case cases[] = {{"numbers", kParamDataDouble}, {"texts", kParamDataString}, {"undescribed", -1}};
    ProjectSetting useBpm("use-host-bpm", "true");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Running run;
        CAudioWrapperVST* effect = run.effect.get();
        ASSERT_NE(effect, nullptr);
        CAudioParam* bpm = effect->getCollector()->getParam("plugin.modMain.host-bpm");
        if (c.dtype == kParamDataDouble)
            describe(bpm, c.dtype, "real", "1", "999", "100");
        else if (c.dtype == kParamDataString)
            describe(bpm, c.dtype, "text", "", "", "none");
        const double start = effect->getAudioEnv()->time;

        // Delivered at once, so the event is on the parameter's queue until
        // the next block's commit.
        effect->setTempo(128.0);
        const std::vector<std::pair<double, double>> queued = queuedAt(bpm, 0, bpm);
        const bool anyQueued = !queuedAt(bpm, 0, nullptr).empty();
        run.process();

        if (c.dtype != kParamDataDouble) {
            EXPECT_FALSE(anyQueued);
            if (c.dtype == kParamDataString) {
                EXPECT_EQ(textsOf(bpm), std::vector<std::string>{"none"});
            }
            continue;
        }
        EXPECT_EQ(valueOf(bpm), 128.0);
        EXPECT_EQ(queued, (std::vector<std::pair<double, double>>{{start, 128.0}}));
    }
}

// Clearing drops what publishers queued for the editors and tells every
// editor client (message 34), each once.
TEST(WrapperControl, ClearVisualsDropsQueuedDataAndClearsEveryEditor)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    auto* viz = dynamic_cast<CAudioVizCollector*>(effect->plugin->findObject("plugin.viz-collector"));
    ASSERT_NE(viz, nullptr);
    EditorLink first(effect.get());
    EditorLink second(effect.get());
    CAudioVizRequest* request = viz->getRequest("test-meter");
    for (int i = 0; i < 3; ++i)
        viz->publish(request, new CAudioVizDataMeter());
    ASSERT_EQ(viz->getQueuedCount(request), 3);
    first.log->events.clear();
    second.log->events.clear();

    effect->clearVisuals();
    // Told from the editors' message loop.
    CLinkWake::serveThread(false);

    EXPECT_EQ(viz->getQueuedCount(request), 0);
    EXPECT_EQ(first.log->events, std::vector<std::string>{"clear"});
    EXPECT_EQ(second.log->events, std::vector<std::string>{"clear"});
}

TEST(WrapperControl, BaseConnectorIsTheEngineSidesConnector)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    auto* connector =
        dynamic_cast<CAudioInterfaceBaseConnector*>(effect->plugin->findObject("plugin.interface-base-connector"));
    ASSERT_NE(connector, nullptr);
    EXPECT_EQ(effect->getBaseConnector(), connector);
}
