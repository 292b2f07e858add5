// The product graph with its parameters: delays set through the digits and
// the delay parameters, transitions at the sample of the change, bypass
// switched 10000 samples after its event with a half-cosine fade.

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Graph/CAudioDelayLine.h"
#include "Audio/Modules/CModDelay.h"
#include "Audio/Params/CAudioParamCollector.h"

#include "ObjectTestSupport.h"
#include "ProductGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

using namespace zem;
using namespace graphtest;

namespace {

const double kPi = 3.14159265358979323846;

double source(long n) { return n < 0 ? 0.0 : std::sin(0.0123 * double(n)) + 0.3 * std::cos(0.071 * double(n)); }

// Runs `total` frames in blocks; before the block starting at sample n the
// hook may change parameters. Returns channel 0's output.
std::vector<double> drive(SliceDriver& d, long total, int block, const std::function<void(long)>& beforeBlock = {})
{
    std::vector<double> out(static_cast<size_t>(total));
    std::vector<double> in(static_cast<size_t>(block)), scratch(static_cast<size_t>(block));
    for (long at = 0; at < total; at += block) {
        const int n = int(std::min<long>(block, total - at));
        if (beforeBlock)
            beforeBlock(at);
        for (int i = 0; i < n; ++i)
            in[size_t(i)] = source(at + i);
        std::vector<const double*> ins(size_t(d.channels), in.data());
        std::vector<double*> outs{out.data() + at};
        for (int c = 1; c < d.channels; ++c)
            outs.push_back(scratch.data());
        d.process(ins, outs, n);
    }
    return out;
}

// The raised-cosine weight of the new signal, i samples into a fade of n.
double rise(long i, long n) { return 0.5 - 0.5 * std::cos(kPi * double(i) / double(n)); }

long nearest(double x) { return long(std::floor(x + 0.5)); }

// The wet path after a delay set at the first host sample: a transition of
// T samples from the initial line delay of 10000 to `lineDelay`.
double wetAfterStart(long n, long lineDelay, long T)
{
    if (n >= T)
        return source(n - lineDelay);
    return (1.0 - rise(n, T)) * source(n - 10000) + rise(n, T) * source(n - lineDelay);
}

}  // namespace

TEST(ProductAutomation, DelayParametersSetTheLineDelay)
{
    productSharedRoot();
    const struct {
        const char* name;
        std::vector<double> digits;  // elements 0..3, or one value
        long lineDelay;
    } cases[] = {
        {"plugin.modMain.modTidewell.sdelay", {9, 9, 9, 9}, 1},          // 9999 samples
        {"plugin.modMain.modTidewell.sdelay", {0, 0, 0, 1}, 9000},       // 1000 samples
        {"plugin.modMain.modTidewell.adelay", {9, 9, 9, 9}, 5590},       // 99.99 ms at 44.1 kHz
        {"plugin.modMain.modTidewell.audio-delay", {0.1}, 5590},         // 100 ms
        {"plugin.modMain.modTidewell.sample-delay", {10000}, 0},         // out = in
        {"plugin.modMain.modTidewell.sample-delay", {25000}, 0},         // beyond the latency
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.lineDelay));
        SliceDriver d(2);
        ASSERT_EQ(d.getError(), "");
        d.resume(44100.0);
        for (size_t e = 0; e < c.digits.size(); ++e)
            d.setParam(c.name, int32_t(e), c.digits[e]);
        const auto out = drive(d, 30000, 512);
        for (long n = 0; n < 30000; ++n)
            ASSERT_NEAR(out[size_t(n)], wetAfterStart(n, c.lineDelay, 441), 1e-9) << n;
        for (long n = 441; n < 30000; ++n)
            ASSERT_EQ(out[size_t(n)], source(n - c.lineDelay)) << n;  // exact once settled
        EXPECT_EQ(d.env->latency, 10000);
    }
}

TEST(ProductAutomation, ADelayChangeIsARaisedCosineFromItsSample)
{
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        productSharedRoot();
        SliceDriver d(2);
        d.resume(rate);
        const long n0 = 15360;  // a block start
        const auto out = drive(d, 30000, 512, [&](long at) {
            if (at == n0)
                d.setParam("plugin.modMain.modTidewell.audio-delay", 0, 0.05);
        });
        const long T = nearest(0.01 * rate);
        const long dOld = 10000, dNew = 10000 - nearest(0.05 * rate);
        for (long n = 0; n < 30000; ++n) {
            double expected = source(n - dOld);
            if (n >= n0 + T)
                expected = source(n - dNew);
            else if (n >= n0)
                expected = (1.0 - rise(n - n0, T)) * source(n - dOld) + rise(n - n0, T) * source(n - dNew);
            ASSERT_NEAR(out[size_t(n)], expected, 1e-9) << n;
        }
    }
}

TEST(ProductAutomation, BypassSwitchesAfterTheLatencyWithAHalfCosineFade)
{
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        productSharedRoot();
        SliceDriver d(1);
        d.resume(rate);
        const long T = nearest(0.01 * rate);
        // The wet path without delay (line delay 0), so wet and dry differ.
        d.setParam("plugin.modMain.modTidewell.sample-delay", 0, 10000.0);
        const long n0 = 12800;
        const auto out = drive(d, 40000, 256, [&](long at) {
            if (at == n0)
                d.setParam("plugin.modMain.modBypass.enable", 0, 1.0);
        });
        const long F = nearest(0.015 * rate);
        const long s = n0 + 10000;
        for (long n = 0; n < 40000; ++n) {
            const double wet = wetAfterStart(n, 0, T), dry = source(n - 10000);
            double expected = wet;
            if (n >= s + F)
                expected = dry;
            else if (n >= s)
                expected = (1.0 - rise(n - s, F)) * wet + rise(n - s, F) * dry;
            ASSERT_NEAR(out[size_t(n)], expected, 1e-9) << n;
        }
    }
}

// While the bypass is off and steady its dry input is not read, only kept
// in step: each later engagement hears the dry signal exactly, after short
// and long stretches off, in blocks that do and do not divide the ring.
TEST(ProductAutomation, TheDryPathIsExactAtEveryEngagement)
{
    struct Case {
        int block;
        std::vector<long> switches;  // host samples of the events: on, off, on, ...
    };
    const Case cases[] = {
        {256, {12800, 25600, 60416}},
        {37, {15007, 16998, 50320, 51505}},
        {1300, {13000, 41600, 42900}},
    };
    const long F = 662, T = 441, total = 80000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        productSharedRoot();
        SliceDriver d(1);
        d.resume(44100.0);
        d.setParam("plugin.modMain.modTidewell.sample-delay", 0, 10000.0);
        const auto out = drive(d, total, c.block, [&](long at) {
            for (size_t k = 0; k < c.switches.size(); ++k)
                if (c.switches[k] >= at && c.switches[k] < at + c.block)
                    d.setParam("plugin.modMain.modBypass.enable", 0, k % 2 == 0 ? 1.0 : 0.0);
        });
        for (long n = 0; n < total; ++n) {
            const double wet = wetAfterStart(n, 0, T), dry = source(n - 10000);
            // The last switch that has begun: its fade, or its settled side.
            double expected = wet;
            for (size_t k = 0; k < c.switches.size(); ++k) {
                // An event inside a block applies at the block's start.
                const long at = c.switches[k] / c.block * c.block;
                const long s = at + 10000;
                if (n < s)
                    break;
                const bool on = k % 2 == 0;
                const double to = on ? dry : wet, from = on ? wet : dry;
                expected = n >= s + F ? to : (1.0 - rise(n - s, F)) * from + rise(n - s, F) * to;
            }
            ASSERT_NEAR(out[size_t(n)], expected, 1e-9) << n;
        }
    }
}

TEST(ProductAutomation, TogglingTwiceWithinAFadeGivesTwoFullFades)
{
    productSharedRoot();
    SliceDriver d(1);
    d.resume(44100.0);
    d.setParam("plugin.modMain.modTidewell.sample-delay", 0, 10000.0);
    const long n0 = 12800;
    const auto out = drive(d, 40000, 64, [&](long at) {
        if (at == n0)
            d.setParam("plugin.modMain.modBypass.enable", 0, 1.0);
        if (at == n0 + 128)
            d.setParam("plugin.modMain.modBypass.enable", 0, 0.0);
    });
    const long F = 662;
    const long s = n0 + 10000;
    for (long n = 0; n < 40000; ++n) {
        const double wet = wetAfterStart(n, 0, 441), dry = source(n - 10000);
        double expected = wet;
        if (n >= s && n < s + F)
            expected = (1.0 - rise(n - s, F)) * wet + rise(n - s, F) * dry;
        else if (n >= s + F && n < s + 2 * F)
            expected = (1.0 - rise(n - s - F, F)) * dry + rise(n - s - F, F) * wet;
        ASSERT_NEAR(out[size_t(n)], expected, 1e-9) << n;
    }
}

namespace {

// A parameter set before the host block that starts at `at`.
struct TimedSet {
    long at;
    const char* name;
    double value;
};

// Every module's delay line of the instance's group-0 delay stage.
std::vector<const CAudioDelayLine*> delayLines(SliceDriver& d)
{
    auto* main = dynamic_cast<CAudioProcess*>(d.main);
    auto* stack = dynamic_cast<CAudioProcessStack*>(main->getChild("modTidewell")->process);
    auto* member = dynamic_cast<CAudioProcess*>(stack->getGroup(0)->stages[0]->members[0]->process);
    auto* delayProcess = dynamic_cast<CModDelay*>(member->getChild("modDelay")->process);
    std::vector<const CAudioDelayLine*> lines;
    for (int i = 0; i < delayProcess->getInstanceCount(); ++i)
        lines.push_back(static_cast<CModDelayModule*>(delayProcess->getInstance(i)->module)->getLine());
    return lines;
}

// Where each line's next write goes once what it holds by reference is
// written, and its delay: what a line that copied everything would show.
void addLineSteps(const std::vector<const CAudioDelayLine*>& lines, std::vector<long>& steps)
{
    for (const CAudioDelayLine* line : lines) {
        const long at = long(line->getWriteBlock()) * line->getBlockSize() + line->getWriteOffset();
        steps.push_back((at + line->getHeldFrames()) % line->getRingLength());
        steps.push_back(line->getDelay());
    }
}

// Runs `total` frames of every channel (channel c: source scaled by c + 1)
// in host blocks, applying the sets due at each block. After each block the
// lines' steps go to *steps, and the largest number of frames any line
// held by reference to *held.
std::vector<std::vector<double>> driveAll(SliceDriver& d, long total, int block, const std::vector<TimedSet>& sets,
                                          std::vector<long>* steps, int32_t* held)
{
    const auto lines = delayLines(d);
    std::vector<std::vector<double>> outs(size_t(d.channels), std::vector<double>(size_t(total)));
    std::vector<std::vector<double>> ins(size_t(d.channels), std::vector<double>(size_t(block)));
    *held = 0;
    for (long at = 0; at < total; at += block) {
        const int n = int(std::min<long>(block, total - at));
        for (const TimedSet& s : sets)
            if (s.at >= at && s.at < at + block)
                d.setParam(s.name, 0, s.value);
        std::vector<const double*> in;
        std::vector<double*> out;
        for (int c = 0; c < d.channels; ++c) {
            for (int i = 0; i < n; ++i)
                ins[size_t(c)][size_t(i)] = source(at + i) * (c + 1);
            in.push_back(ins[size_t(c)].data());
            out.push_back(outs[size_t(c)].data() + at);
        }
        d.process(in, out, n);
        addLineSteps(lines, *steps);
        for (const CAudioDelayLine* line : lines)
            *held = std::max(*held, line->getHeldFrames());
    }
    return outs;
}

}  // namespace

// While the bypass is engaged and settled nobody hears the delay stage: its
// lines keep their input by reference instead of copying it. The output of
// a long engagement, its release (alone, or in the same host call as delay
// changes) and of delay changes while engaged is, bit for bit, that of the
// same run on lines that copy every block (there a signal pending at the
// bypass for ever keeps the stage copying, and changes nothing else), and
// the lines keep in step with those.
TEST(ProductAutomation, ALongEngagementReleasesExactlyAsOnLinesThatAlwaysCopy)
{
    const char* enable = "plugin.modMain.modBypass.enable";
    const char* audioDelay = "plugin.modMain.modTidewell.audio-delay";
    const char* sampleDelay = "plugin.modMain.modTidewell.sample-delay";
    struct Case {
        int block;
        long total;
        std::vector<TimedSet> sets;
    };
    const Case cases[] = {
        {512, 160000, {{5120, enable, 1.0}, {120320, enable, 0.0}}},
        {32, 160000, {{5120, enable, 1.0}, {120320, enable, 0.0}}},
        {4096, 160000, {{8192, enable, 1.0}, {122880, enable, 0.0}}},
        {1000, 160000, {{5000, enable, 1.0}, {120000, enable, 0.0}}},
        // The release in the same host call as delay changes.
        {512, 160000, {{5120, enable, 1.0}, {120320, enable, 0.0}, {120320, audioDelay, 0.05},
                       {120320, sampleDelay, 300.0}}},
        {32, 120000, {{5120, enable, 1.0}, {80000, sampleDelay, 4000.0}, {80000, enable, 0.0}}},
        // Delay changes while engaged fade the unheard line; later ones too
        // close to the release to have settled.
        {512, 160000, {{5120, enable, 1.0}, {40960, audioDelay, 0.1}, {81920, sampleDelay, 7000.0},
                       {119808, audioDelay, 0.02}, {120320, enable, 0.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        productSharedRoot();
        SliceDriver d(2), reference(2);
        ASSERT_EQ(d.getError(), "");
        d.resume(44100.0);
        reference.resume(44100.0);
        auto* main = dynamic_cast<CAudioProcess*>(reference.main);
        uint8_t never = 0;
        main->getChild("modBypass")->process->postSignal(1e9, &never);
        int32_t held = 0, referenceHeld = 0;
        std::vector<long> steps, referenceSteps;
        const auto out = driveAll(d, c.total, c.block, c.sets, &steps, &held);
        const auto expected = driveAll(reference, c.total, c.block, c.sets, &referenceSteps, &referenceHeld);
        EXPECT_EQ(referenceHeld, 0);
        // The held lines keep in step at every block, heard or not.
        EXPECT_EQ(steps, referenceSteps);
        // Slices of 32 frames are too short to be held: they are copied.
        if (c.block >= 512) {
            EXPECT_GT(held, 0);
        }
        for (int ch = 0; ch < 2; ++ch)
            for (long n = 0; n < c.total; ++n)
                ASSERT_EQ(out[size_t(ch)][size_t(n)], expected[size_t(ch)][size_t(n)]) << "channel " << ch << " " << n;
        EXPECT_EQ(never, 0);
    }
}

// After a suspend the lines start empty, sized as before; a later longer
// line delay (a lower "Audio delay") needs no growth and keeps every sample
// at its distance: the transition is exact.
TEST(ProductAutomation, RaisingTheLineDelayAfterASuspendIsACleanTransition)
{
    productSharedRoot();
    SliceDriver d(1);
    d.resume(44100.0);
    d.setParam("plugin.modMain.modTidewell.audio-delay", 0, 0.05);  // line delay 7795
    drive(d, 20000, 512);
    d.suspend();
    d.resume(44100.0);
    // The flush dropped the audio: the line reads silence for its delay.
    std::vector<double> first = drive(d, 10000, 512);
    for (long n = 0; n < 7794; ++n)
        ASSERT_EQ(first[size_t(n)], 0.0) << n;
    // Lower the delay: the line delay grows to 10000 on a running line. The
    // input of this call starts again at source(0); the previous call's
    // input (source(0..9999)) precedes it.
    const long s0 = 512;  // a block start
    const std::vector<double> rest = drive(d, 30000, 512, [&](long at) {
        if (at == s0)
            d.setParam("plugin.modMain.modTidewell.audio-delay", 0, 0.0);
    });
    auto history = [](long k) { return k >= 0 ? source(k) : (k >= -10000 ? source(k + 10000) : 0.0); };
    auto afterFlush = [&](long k) { return k >= -10000 + 1 ? history(k) : 0.0; };
    for (long m = s0; m < 30000; ++m) {
        const long i = m - s0;
        const double oldSample = afterFlush(m - 7795);
        const double newSample = afterFlush(m - 10000);
        const double expected = i < 441 ? (1.0 - rise(i, 441)) * oldSample + rise(i, 441) * newSample : newSample;
        ASSERT_NEAR(rest[size_t(m)], expected, 1e-9) << m;
    }
}

TEST(ProductAutomation, DestroyingTheInstanceReleasesQueuedEventsOnce)
{
    productSharedRoot();
    auto d = std::make_unique<SliceDriver>(1);
    d->resume(44100.0);
    d->setParam("plugin.modMain.modBypass.enable", 0, 1.0);
    drive(*d, 512, 512);  // the change is delivered; it waits 10000 samples
    CAudioParam* param = d->collector->getParam("plugin.modMain.modBypass.enable");
    auto* main = dynamic_cast<CAudioProcess*>(d->main);
    CAudioProcessBase* bypass = main->getChild("modBypass")->process;
    ASSERT_FALSE(bypass->events.isEmpty());
    CAudioParamChangeEvent* event = bypass->events.front();
    event->addRef();
    const int32_t held = event->getRefCount();
    d->main->unlink();
    delete d->main;
    d->main = nullptr;
    EXPECT_EQ(event->getRefCount(), held - 1);
    event->release();
    EXPECT_EQ(param->bindings, nullptr);  // every binding went back to the parameter
    d.reset();
}

TEST(ProductAutomation, InstantiationMakesTheProductsParametersAndRemaps)
{
    productSharedRoot();
    SliceDriver d(2);
    d.resume(44100.0);
    CAudioParamCollector* c = d.collector;
    for (const char* name : {"instance-name", "preset-name", "host-oversampling-mode", "host-offline",
                             "host-latency-change", "meter-rmstime", "meter-releasetime", "meter-peaktime", "groupsel",
                             "modTidewell.adelay", "modTidewell.sdelay", "modTidewell.audio-delay",
                             "modTidewell.sample-delay", "modBypass.enable"})
        EXPECT_TRUE(c->getParam(CString("plugin.modMain.") + name)->info.isValid) << name;
    EXPECT_EQ(c->getRemapUseCount("plugin.modMain.modTidewell.modDelay.time"), 1);
    EXPECT_EQ(c->getRemapUseCount("plugin.modMain.modTidewell.modDelay.samples"), 1);
    EXPECT_EQ(c->getRemapUseCount("plugin.modMain.modBypass.group-solo"), 1);
    EXPECT_EQ(zemtest::str(c->getParamRemapped("plugin.modMain.modBypass.group-solo")->getName()),
              "plugin.modMain.io-params.channel-group-solo");
    // The bypass binds "enable" for every group (use-all-param-groups); the
    // delay module binds "audio-delay" for its group 0, element 0.
    CAudioParam* enable = c->getParam("plugin.modMain.modBypass.enable");
    ASSERT_NE(enable->bindings, nullptr);
    EXPECT_EQ(enable->bindings->groupScope, -1);
    CAudioParam* delay = c->getParam("plugin.modMain.modTidewell.audio-delay");
    ASSERT_NE(delay->bindings, nullptr);
    EXPECT_EQ(delay->bindings->groupScope, 0);
    EXPECT_EQ(delay->bindings->elementScope, 0);
    // A local slot keeps the definition's defaults: "trans-time" 10 ms.
    auto* main = dynamic_cast<CAudioProcess*>(d.main);
    auto* stack = dynamic_cast<CAudioProcessStack*>(main->getChild("modTidewell")->process);
    auto* member = dynamic_cast<CAudioProcess*>(stack->getGroup(0)->stages[0]->members[0]->process);
    auto* delayProcess = dynamic_cast<CModDelay*>(member->getChild("modDelay")->process);
    ASSERT_NE(delayProcess, nullptr);
    auto* module = dynamic_cast<CModDelayModule*>(delayProcess->getInstance(0)->module);
    EXPECT_EQ(module->value(module->storages[CModDelayModule::kTransTime], -1.0), 0.01);
    EXPECT_EQ(module->getLine()->getBlockSize(), 2560);  // "block-size" 2100 in whole 512-frame slices
    EXPECT_EQ(module->getLine()->getCrossfadeLength(), 441);
}

TEST(ProductAutomation, AnEnvironmentWithoutVizFpsReadsZero)
{
    productSharedRoot();
    CObject* root = zemtest::newRoot();
    ASSERT_EQ(zemtest::takeChain(root->init()), "");
    CObject* made = nullptr;
    ASSERT_EQ(zemtest::takeChain(root->addChild(made, "audio:audio-env", "env", false)), "");
    zemtest::LogCapture log;
    ASSERT_EQ(zemtest::takeChain(made->init()), "");
    auto* env = dynamic_cast<CAudioEnv*>(made);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->vizFps, 0.0);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("attr not found: viz-fps (double)"), std::string::npos);
    root->release();
}
