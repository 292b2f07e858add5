// The host's channels through the plug-in: one channel silenced (no input
// pointer, zeros, no output pointer) while the others carry audio, more
// input channels than a graph port carries, and channel counts and rates
// changed between suspend and resume. With the factory settings every
// output is its input delayed by exactly the reported latency.

#include "Audio/Kernels/CDCDAWContextObject.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Core/CObject.h"
#include "ObjectTestSupport.h"
#include "PluginTestSupport.h"
#include "RandomSignal.h"

#include <string>
#include <vector>

using namespace zem;
using namespace plugintest;

namespace {

using Signal = std::vector<std::vector<float>>;

Signal randomChannels(int channels, int frames, unsigned seed)
{
    Signal s;
    for (int c = 0; c < channels; ++c) {
        const std::vector<double> x = zemtest::randomSignal(frames, seed + unsigned(c));
        s.emplace_back(x.begin(), x.end());
    }
    return s;
}

// What a host does to one channel in some blocks.
enum class Silence { None, NullInput, ZeroInput, NullOutput };

const float kUntouched = 7.0f;

// Runs `in` through the effect in host blocks; in the blocks [from, to)
// channel `quiet` is silenced the given way. Outputs the host did not hand
// over keep kUntouched.
Signal runBlocks(CAudioWrapperVST* effect, const Signal& in, int outputs, int block, Silence how = Silence::None,
                 int quiet = -1, int from = 0, int to = 0)
{
    const int frames = int(in[0].size());
    Signal out(size_t(outputs), std::vector<float>(size_t(frames), kUntouched));
    std::vector<float> zeros(size_t(block), 0.0f);
    for (int start = 0, b = 0; start < frames; start += block, ++b) {
        const int n = frames - start < block ? frames - start : block;
        const bool silenced = b >= from && b < to;
        std::vector<float*> ins, outs;
        for (size_t c = 0; c < in.size(); ++c) {
            float* p = const_cast<float*>(in[c].data()) + start;
            if (silenced && int(c) == quiet && how == Silence::NullInput)
                p = nullptr;
            if (silenced && int(c) == quiet && how == Silence::ZeroInput)
                p = zeros.data();
            ins.push_back(p);
        }
        for (int c = 0; c < outputs; ++c)
            outs.push_back(silenced && c == quiet && how == Silence::NullOutput ? nullptr : out[size_t(c)].data() + start);
        effect->processReplacing(ins.data(), outs.data(), n);
    }
    return out;
}

// The first frame at or after `from` where `out` is not `in` delayed by
// `delay` (zeros before), or -1.
int firstDifference(const std::vector<float>& out, const std::vector<float>& in, int delay, int from = 0)
{
    for (int n = from; n < int(out.size()); ++n) {
        const float wanted = n >= delay ? in[size_t(n - delay)] : 0.0f;
        if (out[size_t(n)] != wanted)
            return n;
    }
    return -1;
}

// Free slots of the engine's buffer pool, walking its free list; -1 when
// the list loops (a slot given back twice).
int freeBuffers(CAudioWrapperVST* effect)
{
    auto* context = dynamic_cast<CDCDAWContextObject*>(effect->plugin->findObject("plugin.dcdaw-context"));
    const CDCDAWEngine* engine = context->getEngine();
    int n = 0;
    for (int32_t i = engine->getFreeSlotHead(); i != -1; i = engine->slot(i).refCount)
        if (++n > 4096)
            return -1;
    return n;
}

void start(CAudioWrapperVST* effect, float rate, int block)
{
    vst::AEffect* record = effect->getAeffect();
    record->dispatcher(record, vst::kEffectSetSampleRate, 0, 0, nullptr, rate);
    record->dispatcher(record, vst::kEffectSetBlockSize, 0, block, nullptr, 0.0f);
    record->dispatcher(record, vst::kEffectMainsChanged, 0, 1, nullptr, 0.0f);
}

void suspend(CAudioWrapperVST* effect)
{
    effect->getAeffect()->dispatcher(effect->getAeffect(), vst::kEffectMainsChanged, 0, 0, nullptr, 0.0f);
}

// Free engine buffers once a run of this configuration is suspended: the
// modules keep one buffer per channel across a suspend.
int freeAfterWarmUp(CAudioWrapperVST* effect, float rate, int block)
{
    const int channels = effect->getAeffect()->numInputs;
    start(effect, rate, block);
    runBlocks(effect, randomChannels(channels, 3 * block, 1), effect->getAeffect()->numOutputs, block);
    suspend(effect);
    return freeBuffers(effect);
}

}  // namespace

// A channel silenced for some blocks leaves every other channel exactly its
// delayed input; the silenced one gives silence (or, without an output
// pointer, is not written), and it is exactly its delayed input again once
// it is back. No engine buffer is lost on the way.
TEST(HostChannels, OneSilencedChannelLeavesTheOthersExact)
{
    struct Case {
        const char* name;
        Silence how;
        int channel;
        int block;
    };
    const Case cases[] = {
        {"null input", Silence::NullInput, 3, 700},
        {"zero input", Silence::ZeroInput, 0, 512},
        {"null output", Silence::NullOutput, 7, 1300},
        {"null input, short blocks", Silence::NullInput, 5, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(effect, nullptr);
        const int free = freeAfterWarmUp(effect.get(), 44100.0f, c.block);
        ASSERT_GT(free, 0);
        start(effect.get(), 44100.0f, c.block);
        const int latency = effect->getAeffect()->initialDelay;
        ASSERT_GT(latency, 0);
        const int channels = effect->getAeffect()->numInputs;
        const int outputs = effect->getAeffect()->numOutputs;
        ASSERT_EQ(channels, outputs);

        // Silenced from the 3rd block for about 3000 frames, then audio
        // again long enough for its return to come out.
        const int from = 2, to = from + (3000 + c.block - 1) / c.block;
        const int frames = (to + 1) * c.block + latency + 2000;
        const Signal in = randomChannels(channels, frames, 11);
        const Signal out = runBlocks(effect.get(), in, outputs, c.block, c.how, c.channel, from, to);

        for (int ch = 0; ch < outputs; ++ch) {
            if (ch == c.channel)
                continue;
            EXPECT_EQ(firstDifference(out[size_t(ch)], in[size_t(ch)], latency), -1) << "channel " << ch;
        }
        const int quietFrom = from * c.block, quietTo = to * c.block;
        const std::vector<float>& quietOut = out[size_t(c.channel)];
        if (c.how == Silence::NullOutput) {
            for (int n = quietFrom; n < quietTo; ++n)
                ASSERT_EQ(quietOut[size_t(n)], kUntouched) << "frame " << n;
            std::vector<float> written = quietOut;
            for (int n = quietFrom; n < quietTo; ++n)
                written[size_t(n)] = n >= latency ? in[size_t(c.channel)][size_t(n - latency)] : 0.0f;
            EXPECT_EQ(firstDifference(written, in[size_t(c.channel)], latency), -1);
        } else {
            std::vector<float> heard = in[size_t(c.channel)];
            for (int n = quietFrom; n < quietTo; ++n)
                heard[size_t(n)] = 0.0f;
            EXPECT_EQ(firstDifference(quietOut, heard, latency), -1);
            // The silence itself is there, 3000 frames of it.
            EXPECT_EQ(quietOut[size_t(quietFrom + latency)], 0.0f);
            EXPECT_EQ(quietOut[size_t(quietTo + latency - 1)], 0.0f);
        }
        // Suspended again, the graph holds what it held before.
        suspend(effect.get());
        EXPECT_EQ(freeBuffers(effect.get()), free);
    }
}

// A host with more channels than a graph port carries (16): the first 16
// channels are delayed exactly, the rest are silent and take no engine
// buffer; the pool stays whole.
TEST(HostChannels, ChannelsBeyondAPortAreSilentAndTheOthersExact)
{
    ProjectSetting wide("plugin-intchannel-count", "20");
    EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->getAeffect()->numInputs, 20);
    zemtest::LogCapture log;
    const int free = freeAfterWarmUp(effect.get(), 44100.0f, 512);
    start(effect.get(), 44100.0f, 512);
    EXPECT_EQ(log.count("host input: channels 17 to 20 are not processed (at most 16)"), 1);
    const int latency = effect->getAeffect()->initialDelay;
    ASSERT_GT(latency, 0);
    const Signal in = randomChannels(20, latency + 3000, 5);
    const Signal out = runBlocks(effect.get(), in, 20, 512);
    const std::vector<float> silence(in[0].size(), 0.0f);
    for (int ch = 0; ch < 20; ++ch)
        EXPECT_EQ(firstDifference(out[size_t(ch)], ch < 16 ? in[size_t(ch)] : silence, latency), -1)
            << "channel " << ch;
    suspend(effect.get());
    EXPECT_EQ(freeBuffers(effect.get()), free);
}

// Narrower and wider arrangements and a new rate, each taking effect at the
// resume after a suspend: every channel of the new configuration is its
// delayed input.
TEST(HostChannels, CountsAndRatesChangedBetweenSuspendAndResume)
{
    struct Step {
        int channels;  // the arrangement's channels
        float rate;
    };
    const Step steps[] = {{8, 44100.0f}, {3, 44100.0f}, {3, 96000.0f}, {1, 48000.0f}, {8, 48000.0f}};
    EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(effect, nullptr);
    vst::AEffect* record = effect->getAeffect();
    std::vector<int> free;
    unsigned seed = 100;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.channels) + " channels at " + std::to_string(int(step.rate)));
        std::vector<uint8_t> inBytes(vst::speakerArrangementSize(8)), outBytes(vst::speakerArrangementSize(8));
        auto* inArrangement = reinterpret_cast<vst::VstSpeakerArrangement*>(inBytes.data());
        auto* outArrangement = reinterpret_cast<vst::VstSpeakerArrangement*>(outBytes.data());
        inArrangement->numChannels = step.channels;
        outArrangement->numChannels = step.channels;
        suspend(effect.get());
        free.push_back(freeBuffers(effect.get()));
        ASSERT_TRUE(effect->setSpeakerArrangement(inArrangement, outArrangement));
        start(effect.get(), step.rate, 512);
        ASSERT_EQ(effect->inputChannels, step.channels);
        const int latency = record->initialDelay;
        ASSERT_GT(latency, 0);
        const Signal in = randomChannels(step.channels, latency + 2500, seed += 10);
        // The host hands over every declared output.
        const Signal out = runBlocks(effect.get(), in, record->numOutputs, 512);
        // What the lines held before the suspend may come out first.
        for (int ch = 0; ch < step.channels; ++ch)
            EXPECT_EQ(firstDifference(out[size_t(ch)], in[size_t(ch)], latency, latency), -1) << "channel " << ch;
        // Outputs beyond the arrangement are silence.
        for (int ch = step.channels; ch < record->numOutputs; ++ch)
            EXPECT_EQ(out[size_t(ch)], std::vector<float>(out[size_t(ch)].size(), 0.0f)) << "channel " << ch;
    }
    // Back at 8 channels the graph holds what it held at 8 channels before.
    suspend(effect.get());
    ASSERT_EQ(free.size(), 5u);
    EXPECT_EQ(freeBuffers(effect.get()), free[1]);
}
