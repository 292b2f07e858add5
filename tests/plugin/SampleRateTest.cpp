// Sample rates a host may send, sensible or not: a rate that is not finite
// and positive is refused with one log line and the rate held stays; any
// other is taken. Either way the instance, back at 48 kHz, follows a
// program change and a digit change, and a click comes out exactly at the
// latency it reports.

#include "Audio/Graph/CAudioEnv.h"
#include "Core/CObject.h"
#include "ObjectTestSupport.h"
#include "PluginTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace zem;
using namespace plugintest;

namespace {

void dispatch(vst::AEffect* record, vst::VstInt32 opcode, vst::VstIntPtr value, float opt = 0.0f)
{
    record->dispatcher(record, opcode, 0, value, nullptr, opt);
}

void resumeAt(vst::AEffect* record, float rate)
{
    dispatch(record, vst::kEffectMainsChanged, 0);
    dispatch(record, vst::kEffectSetSampleRate, 0, rate);
    dispatch(record, vst::kEffectSetBlockSize, 512);
    dispatch(record, vst::kEffectMainsChanged, 1);
}

// Runs `in` (one signal on every input) in blocks of 512; channel 0 out.
std::vector<float> run(vst::AEffect* record, const std::vector<float>& in)
{
    const int frames = int(in.size());
    std::vector<float> out(size_t(frames), 0.0f);
    std::vector<std::vector<float>> outs(size_t(record->numOutputs), std::vector<float>(512));
    for (int start = 0; start < frames; start += 512) {
        const int n = frames - start < 512 ? frames - start : 512;
        std::vector<float*> inPointers(size_t(record->numInputs), const_cast<float*>(in.data()) + start);
        std::vector<float*> outPointers;
        for (auto& o : outs)
            outPointers.push_back(o.data());
        record->processReplacing(record, inPointers.data(), outPointers.data(), n);
        std::memcpy(out.data() + start, outs[0].data(), size_t(n) * sizeof(float));
    }
    return out;
}

// Where the click comes out: the frame of the largest output, -1 for
// silence.
int clickDelay(vst::AEffect* record, int latency)
{
    std::vector<float> in(size_t(latency + 4096), 0.0f);
    in[100] = 1.0f;
    const std::vector<float> out = run(record, in);
    int peak = -1;
    float best = 0.0f;
    for (size_t n = 0; n < out.size(); ++n) {
        if (std::fabs(out[n]) > best) {
            best = std::fabs(out[n]);
            peak = int(n);
        }
    }
    return peak < 0 ? -1 : peak - 100;
}

int paramIndex(vst::AEffect* record, const char* name)
{
    for (int i = 0; i < record->numParams; ++i) {
        char text[64] = {};
        record->dispatcher(record, vst::kEffectGetParamName, i, 0, text, 0.0f);
        if (std::string(text) == name)
            return i;
    }
    return -1;
}

// Where a click comes out at 48 kHz after program 1, before and after the
// hundreds digit of the sample delay goes to 3 (the host resumes after the
// latency report, as it does).
struct Clicks {
    int beforeDigit = -1;
    int afterDigit = -1;
    bool operator==(const Clicks& o) const { return beforeDigit == o.beforeDigit && afterDigit == o.afterDigit; }
};

Clicks clicksAt48k(CAudioWrapperVST* effect)
{
    vst::AEffect* record = effect->getAeffect();
    Clicks clicks;
    resumeAt(record, 48000.0f);
    EXPECT_EQ(effect->CAudioWrapper::getSampleRate(), 48000.0);
    dispatch(record, vst::kEffectSetProgram, 1);
    run(record, std::vector<float>(1024, 0.0f));
    clicks.beforeDigit = clickDelay(record, record->initialDelay);
    record->setParameter(record, paramIndex(record, "SDelay2"), float(3.0 / 9.0));
    run(record, std::vector<float>(1024, 0.0f));
    resumeAt(record, 48000.0f);
    clicks.afterDigit = clickDelay(record, record->initialDelay);
    EXPECT_TRUE(std::isfinite(effect->getAudioEnv()->time));
    return clicks;
}

}  // namespace

TEST(SampleRate, AnyRateAHostSendsLeavesTheInstanceWorking)
{
    // An instance that never saw an odd rate.
    Clicks reference;
    {
        EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(effect, nullptr);
        ASSERT_GE(paramIndex(effect->getAeffect(), "SDelay2"), 0);
        dispatch(effect->getAeffect(), vst::kEffectSetProgram, 0);
        resumeAt(effect->getAeffect(), 44100.0f);
        reference = clicksAt48k(effect.get());
    }
    ASSERT_GT(reference.beforeDigit, 300);
    ASSERT_EQ(reference.afterDigit, reference.beforeDigit - 300) << "the digit delays the signal by 300 frames";

    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        float rate;
        bool refused;
    };
    const Case cases[] = {
        {"0", 0.0f, true},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), true},
        {"+inf", float(inf), true},
        {"-inf", float(-inf), true},
        {"negative", -44100.0f, true},
        {"1", 1.0f, false},
        {"8000", 8000.0f, false},
        {"384000", 384000.0f, false},
        {"1e9", 1e9f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(effect, nullptr);
        vst::AEffect* record = effect->getAeffect();
        dispatch(record, vst::kEffectSetProgram, 0);
        resumeAt(record, 44100.0f);

        zemtest::LogCapture log;
        resumeAt(record, c.rate);
        int refusals = 0;
        for (const std::string& line : log.lines())
            refusals += line.find("sample rate") != std::string::npos;
        EXPECT_EQ(refusals, c.refused ? 1 : 0);
        EXPECT_EQ(effect->CAudioWrapper::getSampleRate(), c.refused ? 44100.0 : double(c.rate));
        run(record, std::vector<float>(2048, 0.5f));

        EXPECT_EQ(clicksAt48k(effect.get()), reference);
    }
}
