// The host's state (offline, oversampling mode, tempo, recording) reaching
// the engine: each change timed at the environment's clock, handed to the
// bound processes at once, sent by the parameter itself, and only for a
// parameter that holds one double per element.

#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamBinding.h"
#include "Audio/Params/CAudioParamChangeQueue.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/CBridge.h"
#include "PluginTestSupport.h"

#include <functional>
#include <vector>

using namespace zem;
using namespace plugintest;

namespace {

// What a process bound to the parameter receives.
struct BoundProbe {
    BoundProbe(CAudioParamCollector* collector, CAudioParam* param, double time) : param(param)
    {
        binding = collector->addBinding(param, &queue, &slot, &dirty, -1, -1, time);
        // The events that bring a new binding to the current state.
        queue.clear();
        dirty = false;
    }
    ~BoundProbe()
    {
        if (binding)
            param->releaseBinding(binding);
    }
    int count() const
    {
        int n = 0;
        for (const CAudioParamChangeQueue::Node* node = queue.first(); node; node = node->next)
            ++n;
        return n;
    }

    CAudioParam* param;
    CAudioParamChangeQueue queue;
    CAudioParamStorage slot;
    bool dirty = false;
    CAudioParamBinding* binding = nullptr;
};

// The senders of the notices about one parameter.
class SenderLog : public CBridge {
public:
    SenderLog(CAudioParamCollector* collector, CAudioParam* param) { attach(collector, CBridgeChannel(param)); }
    ~SenderLog() override { attach(nullptr, 0); }
    void update(const CBridgeNotice* notice) override { senders.push_back(notice ? notice->sender : nullptr); }
    std::vector<const void*> senders;
};

// An info of one double per element (the product defines no host-bpm or
// host-rec parameter of its own), or of another layout.
void giveInfo(CAudioParam* param, int32_t dtype, int32_t esize)
{
    CAudioParamInfo info;
    info.name = param->getName();
    info.layout.esize = esize;
    info.layout.dtype = dtype;
    std::vector<double> defaults(size_t(esize), 0.0);
    if (dtype != kParamDataDouble)
        defaults[0] = info.defData.addString("none");
    info.defValues.append(new CAudioParamValueBuffer())->assign(defaults.data(), esize);
    param->setInfo(info, nullptr, CAudioParamChangeOptions());
}

void processFrames(CAudioWrapperVST* effect, int frames)
{
    std::vector<std::vector<float>> buffers(size_t(effect->getAeffect()->numOutputs), std::vector<float>(frames));
    std::vector<float*> pointers;
    for (auto& b : buffers)
        pointers.push_back(b.data());
    effect->processReplacing(pointers.data(), pointers.data(), frames);
}

struct HostStateCase {
    const char* param;
    const char* setting;  // the project setting that turns the parameter on, or null
    std::function<void(CAudioWrapperVST&)> change;
    double value;
};

std::vector<HostStateCase> hostStateCases()
{
    return {
        {"plugin.modMain.host-offline", nullptr, [](CAudioWrapperVST& e) { e.setOffline(true); }, 1.0},
        // Offline at 48 kHz with the maker's level 1.
        {"plugin.modMain.host-oversampling-mode", nullptr, [](CAudioWrapperVST& e) { e.setOffline(true); }, 2.0},
        {"plugin.modMain.host-bpm", "use-host-bpm", [](CAudioWrapperVST& e) { e.setTempo(133.5); }, 133.5},
        {"plugin.modMain.host-rec", "use-host-recording", [](CAudioWrapperVST& e) { e.setRecording(true); }, 1.0},
    };
}

// An effect resumed at 48 kHz, with the case's setting on while `setting`
// lives.
EffectPtr resumedEffect(const HostStateCase& c, std::unique_ptr<ProjectSetting>& setting)
{
    if (c.setting)
        setting.reset(new ProjectSetting(c.setting, "true"));
    EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
    if (effect) {
        vst::AEffect* record = effect->getAeffect();
        record->dispatcher(record, vst::kEffectSetSampleRate, 0, 0, nullptr, 48000.0f);
        effect->getAeffect()->dispatcher(effect->getAeffect(), vst::kEffectMainsChanged, 0, 1, nullptr, 0.0f);
    }
    return effect;
}

}  // namespace

// A change of the host's state is in the bound processes' queues as soon as
// it is made, stamped with the environment's time of that moment; the next
// host block does not deliver it a second time.
TEST(HostStateParams, ReachTheProcessesAtTheEnvironmentsTime)
{
    for (const HostStateCase& c : hostStateCases()) {
        SCOPED_TRACE(c.param);
        std::unique_ptr<ProjectSetting> setting;
        EffectPtr effect = resumedEffect(c, setting);
        ASSERT_NE(effect, nullptr);
        CAudioParam* param = effect->getCollector()->getParam(c.param);
        if (!param->info.isValid)
            giveInfo(param, kParamDataDouble, 1);
        processFrames(effect.get(), 1300);
        const double now = effect->getAudioEnv()->time;
        ASSERT_GT(now, 1300.0 / 48000.0);

        BoundProbe probe(effect->getCollector(), param, now);
        SenderLog log(effect->getCollector(), param);
        c.change(*effect);
        ASSERT_EQ(probe.count(), 1) << "handed to the processes when made";
        const CAudioParamChangeEvent* event = probe.queue.front();
        EXPECT_EQ(event->time, now);
        EXPECT_EQ(event->param, param);
        EXPECT_EQ(event->change.group, 0);
        EXPECT_EQ(event->change.element, 0);
        ASSERT_EQ(event->change.count, 1);
        EXPECT_EQ(event->change.values[0], c.value);
        EXPECT_TRUE(probe.dirty);
        EXPECT_EQ(log.senders, std::vector<const void*>{param});
        {
            CLock guard(param->getLock());
            EXPECT_EQ(param->controlStorage.getElementValue(0, 0), c.value);
        }

        processFrames(effect.get(), 512);
        EXPECT_EQ(probe.count(), 1) << "not delivered again by the next block";
        EXPECT_EQ(log.senders.size(), 1u);
    }
}

// The same state again changes nothing; a host parameter of strings or of
// two values per element is left alone.
TEST(HostStateParams, OnlyChangesOfOneDoubleAreApplied)
{
    struct Case {
        int32_t dtype;
        int32_t esize;
        bool applied;
    };
    const Case layouts[] = {{kParamDataDouble, 1, true}, {kParamDataString, 1, false}, {kParamDataDouble, 2, false}};
    for (const Case& layout : layouts) {
        for (const HostStateCase& c : hostStateCases()) {
            SCOPED_TRACE(std::string(c.param) + " dtype " + std::to_string(layout.dtype) + " esize " +
                         std::to_string(layout.esize));
            std::unique_ptr<ProjectSetting> setting;
            EffectPtr effect = resumedEffect(c, setting);
            ASSERT_NE(effect, nullptr);
            CAudioParam* param = effect->getCollector()->getParam(c.param);
            giveInfo(param, layout.dtype, layout.esize);
            const double now = effect->getAudioEnv()->time;
            BoundProbe probe(effect->getCollector(), param, now);
            SenderLog log(effect->getCollector(), param);
            c.change(*effect);
            c.change(*effect);
            EXPECT_EQ(probe.count(), layout.applied ? 1 : 0);
            EXPECT_EQ(log.senders.size(), layout.applied ? 1u : 0u);
            CLock guard(param->getLock());
            EXPECT_EQ(param->controlStorage.getElementCount(0), 1);
            if (layout.dtype == kParamDataDouble)
                EXPECT_EQ(param->controlStorage.getElementValue(0, 0), layout.applied ? c.value : 0.0);
            else
                EXPECT_EQ(param->getStringValue(0, 0), CString("none"));
        }
    }
}
