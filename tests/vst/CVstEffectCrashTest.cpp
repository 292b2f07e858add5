// An effect whose operation crashes (a hardware fault, not an exception):
// the host survives, and the instance answers as a broken one from then on
// without its operations running again.

#include "Core/CLock.h"
#include "VST/CVstEffect.h"

#include "LineRecorder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace zem;
using namespace zem::vst;

namespace {

VstIntPtr ZEM_VST_CALL quietHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}

volatile int* volatile nowhere = nullptr;

enum class Crash { dispatcher, process, processDouble, setParameter, getParameter, destructor };

// Counts every operation that reaches it; the one named crashes once armed.
class CrashingEffect : public CVstEffect {
public:
    CrashingEffect(Crash where, bool* destroyed) : CVstEffect(quietHost, 1, 2), where(where), destroyed(destroyed)
    {
        setNumInputs(2);
        setNumOutputs(2);
    }
    ~CrashingEffect() override
    {
        crashIf(Crash::destructor);
        *destroyed = true;
    }

    VstInt32 getVendorVersion() override
    {
        ++calls;
        crashIf(Crash::dispatcher);
        return 1234;
    }
    void setParameter(VstInt32 index, float value) override
    {
        ++calls;
        crashIf(Crash::setParameter);
        parameter = value;
    }
    float getParameter(VstInt32 index) override
    {
        ++calls;
        crashIf(Crash::getParameter);
        return parameter;
    }
    void processReplacing(float** in, float** out, VstInt32 frames) override
    {
        passThrough(in, out, frames, Crash::process);
    }
    void processDoubleReplacing(double** in, double** out, VstInt32 frames) override
    {
        passThrough(in, out, frames, Crash::processDouble);
    }

    bool armed = false;
    int calls = 0;
    float parameter = 0.5f;

private:
    // Half the output is written when the fault hits.
    template <typename Sample>
    void passThrough(Sample** in, Sample** out, VstInt32 frames, Crash here)
    {
        ++calls;
        for (VstInt32 i = 0; i < frames; ++i) {
            if (i == frames / 2)
                crashIf(here);
            out[0][i] = out[1][i] = in[0][i];
        }
    }
    void crashIf(Crash here)
    {
        if (armed && where == here)
            *nowhere = 1;
    }

    Crash where;
    bool* destroyed;
};

constexpr VstInt32 kFrames = 16;

// One block of two channels; the outputs start as non-zero garbage.
template <typename Sample>
struct Block {
    Block()
    {
        for (VstInt32 i = 0; i < kFrames; ++i)
            input[i] = Sample(0.25 + i);
    }
    template <typename Entry>
    void run(AEffect* record, Entry entry)
    {
        for (auto& channel : output)
            for (Sample& sample : channel)
                sample = Sample(9);
        Sample* in[2] = {input, input};
        Sample* out[2] = {output[0], output[1]};
        entry(record, in, out, kFrames);
    }
    bool silent() const
    {
        for (const auto& channel : output)
            for (Sample sample : channel)
                if (sample != Sample(0))
                    return false;
        return true;
    }

    Sample input[kFrames];
    Sample output[2][kFrames];
};

// Drives the record as a host does.
struct HostSide {
    explicit HostSide(AEffect* record) : record(record) {}
    void process() { single.run(record, record->processReplacing); }
    void processDouble() { dual.run(record, record->processDoubleReplacing); }
    bool silent() const { return single.silent(); }
    bool silentDouble() const { return dual.silent(); }
    bool passesInput() const
    {
        return single.output[0][3] == single.input[3] && single.output[1][kFrames - 1] == single.input[kFrames - 1];
    }

    AEffect* record;
    Block<float> single;
    Block<double> dual;
};

struct CrashCase {
    const char* name;
    Crash where;
    const char* entry;
    void (*trigger)(HostSide& host);
};

const CrashCase crashCases[] = {
    {"dispatcher", Crash::dispatcher, "the effect's dispatcher",
     [](HostSide& h) { EXPECT_EQ(h.record->dispatcher(h.record, kEffectGetVendorVersion, 0, 0, nullptr, 0), 0); }},
    {"processReplacing", Crash::process, "the effect's processReplacing", [](HostSide& h) {
         h.process();
         EXPECT_TRUE(h.silent()) << "the crashed block";
     }},
    {"processDoubleReplacing", Crash::processDouble, "the effect's processDoubleReplacing", [](HostSide& h) {
         h.processDouble();
         EXPECT_TRUE(h.silentDouble()) << "the crashed block";
     }},
    {"setParameter", Crash::setParameter, "the effect's setParameter",
     [](HostSide& h) { h.record->setParameter(h.record, 0, 0.75f); }},
    {"getParameter", Crash::getParameter, "the effect's getParameter",
     [](HostSide& h) { EXPECT_EQ(h.record->getParameter(h.record, 0), 0.0f); }},
};

TEST(VstEffectCrash, ACrashInAnyEntryLeavesTheInstanceBrokenAndTheHostRunning)
{
    for (const CrashCase& c : crashCases) {
        SCOPED_TRACE(c.name);
        bool destroyed = false;
        auto* effect = new CrashingEffect(c.where, &destroyed);
        AEffect* record = effect->getAeffect();
        record->dispatcher(record, kEffectMainsChanged, 0, 1, nullptr, 0);
        HostSide host(record);

        // Sound before the crash.
        host.process();
        EXPECT_TRUE(host.passesInput());
        EXPECT_EQ(record->dispatcher(record, kEffectGetVendorVersion, 0, 0, nullptr, 0), 1234);
        EXPECT_EQ(record->getParameter(record, 1), 0.5f);

        zemtest::CLineRecorder log;
        effect->armed = true;
        c.trigger(host);
        const auto lines = log.taken();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(std::string("Crash in ") + c.entry + ": access violation writing 0x0 at ", 0), 0u)
            << lines[0];

        // Broken from now on, whatever the entry: nothing reaches the
        // instance, and the answers are neutral.
        const int callsAfterCrash = effect->calls;
        const float parameterAfterCrash = effect->parameter;
        host.process();
        EXPECT_TRUE(host.silent());
        host.processDouble();
        EXPECT_TRUE(host.silentDouble());
        EXPECT_EQ(record->dispatcher(record, kEffectGetVendorVersion, 0, 0, nullptr, 0), 0);
        EXPECT_EQ(record->dispatcher(record, kEffectGetVstVersion, 0, 0, nullptr, 0), 0);
        record->setParameter(record, 1, 0.125f);
        EXPECT_EQ(record->getParameter(record, 1), 0.0f);
        EXPECT_EQ(effect->calls, callsAfterCrash);
        EXPECT_EQ(effect->parameter, parameterAfterCrash);
        EXPECT_EQ(log.taken().size(), 1u) << "nothing ran to crash again";

        // Close must not crash either: the instance is leaked, not destroyed.
        EXPECT_EQ(record->dispatcher(record, kEffectClose, 0, 0, nullptr, 0), 0);
        EXPECT_FALSE(destroyed);
        EXPECT_EQ(record->magic, kEffectMagic);
    }
}

TEST(VstEffectCrash, ACrashInCloseLeavesARecordThatAnswersAsBroken)
{
    bool destroyed = false;
    auto* effect = new CrashingEffect(Crash::destructor, &destroyed);
    AEffect* record = effect->getAeffect();
    HostSide host(record);
    effect->armed = true;
    zemtest::CLineRecorder log;
    record->dispatcher(record, kEffectClose, 0, 0, nullptr, 0);
    EXPECT_FALSE(destroyed);
    const auto lines = log.taken();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Crash in the effect's close: access violation", 0), 0u) << lines[0];
    // A host that calls the record after close still gets neutral answers.
    host.process();
    EXPECT_TRUE(host.silent());
    EXPECT_EQ(record->getParameter(record, 0), 0.0f);
}

// The host's audio thread crashes in getParameter inside two locks of ours,
// one ranked and one raw, that other threads share: the guard leaves both,
// so the host's closing thread takes them at once (a thread that ended
// owning one would hold it for good), and the crashed thread's later locks
// keep their order (the test build's check knows the two left).
TEST(VstEffectCrash, ACrashLeavesNoLockOfOursHeld)
{
    CCriticalSection ranked(LockRank::Param, "the test's parameter lock");
    CCriticalSection raw;
    class LockingEffect : public CVstEffect {
    public:
        LockingEffect(CCriticalSection& ranked, CCriticalSection& raw)
            : CVstEffect(quietHost, 1, 1), ranked(ranked), raw(raw)
        {
        }
        float getParameter(VstInt32) override
        {
            CLock first(ranked);
            CLock second(raw.get());
            *nowhere = 1;
            return 0.5f;
        }
        CCriticalSection& ranked;
        CCriticalSection& raw;
    };
    auto* effect = new LockingEffect(ranked, raw);
    AEffect* record = effect->getAeffect();
    zemtest::CLineRecorder log;
    float answer = 1.0f;
    std::thread audio([&] {
        answer = record->getParameter(record, 0);
        // Below the parameter lock's rank: reported if the check still
        // counted it held.
        CCriticalSection lower(LockRank::Registry, "the test's registry lock");
        CLock hold(lower);
    });
    audio.join();
    EXPECT_EQ(answer, 0.0f);
    ASSERT_EQ(log.taken().size(), 1u);
    const bool rankedFree = tryEnterSection(ranked);
    const bool rawFree = TryEnterCriticalSection(raw.get()) != 0;
    EXPECT_TRUE(rankedFree);
    EXPECT_TRUE(rawFree);
    if (rawFree)
        LeaveCriticalSection(raw.get());
    if (rankedFree)
        leaveSection(ranked);
    // The close of the broken instance answers, and nothing waits.
    EXPECT_EQ(record->dispatcher(record, kEffectClose, 0, 0, nullptr, 0), 0);
}

TEST(VstEffectCrash, AnExceptionDoesNotBreakTheInstance)
{
    // A throwing operation unwinds properly: the next call runs it again.
    class ThrowingEffect : public CVstEffect {
    public:
        ThrowingEffect() : CVstEffect(quietHost, 1, 1) {}
        void processReplacing(float** in, float** out, VstInt32 frames) override
        {
            if (++calls == 1)
                throw std::runtime_error("once");
            for (VstInt32 i = 0; i < frames; ++i)
                out[0][i] = in[0][i];
        }
        int calls = 0;
    };
    auto* effect = new ThrowingEffect;
    AEffect* record = effect->getAeffect();
    record->dispatcher(record, kEffectMainsChanged, 0, 1, nullptr, 0);
    float input[kFrames];
    float output[kFrames];
    for (VstInt32 i = 0; i < kFrames; ++i)
        input[i] = 1.0f + i;
    float* in[1] = {input};
    float* out[1] = {output};
    zemtest::CLineRecorder log;
    record->processReplacing(record, in, out, kFrames);
    EXPECT_EQ(output[5], 0.0f);
    record->processReplacing(record, in, out, kFrames);
    EXPECT_EQ(output[5], input[5]);
    EXPECT_EQ(effect->calls, 2);
    EXPECT_EQ(log.taken().size(), 1u);
    record->dispatcher(record, kEffectClose, 0, 0, nullptr, 0);
}

}  // namespace
