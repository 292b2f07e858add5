// Three threads on the same parameters, as a host drives the plug-in: host
// automation, editor edits and the audio thread's per-block commits with a
// bound process. Bounded in time; afterwards no change may be lost: the
// last value wins in the control storage, the engine storage, the process's
// copy, the filter's destination and the host parameters' caches.

#include "Audio/Converters/CAudioParamConverter.h"

#include "ParamDoubles.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

struct Lcg {
    explicit Lcg(uint32_t seed) : state(seed) {}
    uint32_t next(uint32_t n)
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
    uint32_t state;
};

}  // namespace

TEST(ParamStress, HostEditorAndAudioThreadsLoseNoChange)
{
    HostedInstance h;
    h.instance.plugin->findObject(".audio-env");
    auto* env = dynamic_cast<TestAudioEnv*>(h.instance.plugin->findObject(".audio-env"));
    ASSERT_NE(env, nullptr);
    CAudioParamCollector* collector = h.instance.collector;
    CAudioParam* adelay = h.param("modTidewell.adelay");
    CAudioParam* sdelay = h.param("modTidewell.sdelay");
    CAudioParam* audioDelay = h.param("modTidewell.audio-delay");
    h.host.probe = adelay;

    TestProcess delay, digits;
    collector->addBinding(audioDelay, &delay.queue, &delay.slot, &delay.dirty, -1, -1, 0.0);
    collector->addBinding(adelay, &digits.queue, &digits.slot, &digits.dirty, 0, -1, 0.0);

    std::atomic<bool> stop{false};
    std::atomic<int> finished{0};
    std::atomic<int64_t> hostSets{0}, edits{0}, blocks{0};

    std::thread host([&] {
        Lcg rng(1);
        while (!stop.load()) {
            CAudioExtParam* p = h.list->getParam(1 + int(rng.next(8)));
            p->setNormalized(double(rng.next(10)) / 9.0);
            ++hostSets;
        }
        ++finished;
    });
    std::thread editor([&] {
        Lcg rng(2);
        while (!stop.load()) {
            CAudioParam* p = rng.next(2) ? adelay : sdelay;
            const int32_t element = int32_t(rng.next(4));
            std::vector<double> values(size_t(1 + rng.next(4 - uint32_t(element))));
            for (double& v : values)
                v = rng.next(10);
            DoubleChange c(p, 0, element, values);
            p->applyChange(c.change, nullptr, CAudioParamChangeOptions());
            ++edits;
        }
        ++finished;
    });
    std::thread audio([&] {
        double time = 0.0;
        bool prepared = false;
        while (!stop.load()) {
            if (blocks % 64 == 0) {
                // Suspend and resume now and then: merging on and off.
                CLock held(env->getEnvLock());
                env->prepared = prepared = !prepared;
            }
            collector->commitPendingChanges(time);
            time += 512.0 / 44100.0;
            delay.runBlock(time);
            digits.runBlock(time);
            ++blocks;
        }
        ++finished;
    });

    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop = true;
    // A deadlock would hang the threads: give them a bound, then give up.
    for (int waited = 0; finished.load() < 3; ++waited) {
        if (waited > 2000) {
            fprintf(stderr, "ParamStress: threads still running after 20 s: deadlock\n");
            fflush(stderr);
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    host.join();
    editor.join();
    audio.join();
    EXPECT_GT(hostSets.load(), 100);
    EXPECT_GT(edits.load(), 100);
    EXPECT_GT(blocks.load(), 100);
    EXPECT_EQ(h.host.callsUnderLock, 0);

    // Two commits bring the engine storages and the processes up to date.
    for (int i = 0; i < 2; ++i) {
        h.edit("modBypass.enable", 0, double(i));
        collector->commitPendingChanges(1e6);
    }
    delay.runBlock(2e6);
    digits.runBlock(2e6);

    const std::vector<double> finalDigits = groupOf(adelay->controlStorage, 0);
    ASSERT_EQ(finalDigits.size(), 4u);
    EXPECT_EQ(groupOf(adelay->engineStorage, 0), finalDigits);
    EXPECT_EQ(groupOf(digits.slot, 0), finalDigits);
    EXPECT_EQ(groupOf(sdelay->engineStorage, 0), groupOf(sdelay->controlStorage, 0));
    const double expectedDelay =
        (finalDigits[0] + 10 * finalDigits[1] + 100 * finalDigits[2] + 1000 * finalDigits[3]) * 0.001 / 100;
    EXPECT_NEAR(audioDelay->controlStorage.getElementValue(0, 0), expectedDelay, 1e-12);
    EXPECT_EQ(groupOf(audioDelay->engineStorage, 0), groupOf(audioDelay->controlStorage, 0));
    EXPECT_EQ(groupOf(delay.slot, 0), groupOf(audioDelay->controlStorage, 0));
    for (int i = 1; i < 9; ++i) {
        CAudioExtParam* p = h.list->getParam(i);
        CAudioParam* param = p->getParam();
        const double value = param->controlStorage.getElementValue(0, p->getElementIndex());
        EXPECT_DOUBLE_EQ(p->getCachedValue(), param->info.getConverter(0)->valueToNorm(param->info, 0, value)) << i;
    }
}
