// A host that calls an instance's record after its close returned, through
// the built DLL: whatever state the editor was in, and however many new
// instances the host opened and used meanwhile, every entry gives the
// neutral answer, no new instance answers for the closed one, the process
// lives and nothing is caught as a crash.

#include "ClosedRecord.h"
#include "PluginDll.h"
#include "VST/EffectRecords.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace zem::vst;
using zemtest::dispatch;

namespace {

VstIntPtr ZEM_VST_CALL quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    VstIntPtr identity = 0;
    return zemtest::answerHostIdentity(opcode, ptr, identity) ? identity : 0;
}

// The plug-in loaded for one test, logging to a file of its own.
class LoadedPlugin {
public:
    explicit LoadedPlugin(const char* logName) : log(logName), module(LoadLibraryW(zemtest::pluginDllPath().c_str()))
    {
        if (module)
            entry = reinterpret_cast<PluginEntry>(reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")));
    }
    ~LoadedPlugin() { unload(); }
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    bool unload()
    {
        const bool freed = module && FreeLibrary(module);
        module = nullptr;
        entry = nullptr;
        return freed;
    }

    zemtest::PluginLogFile log;
    HMODULE module;
    PluginEntry entry = nullptr;
};

// More new instances than this process ever closes, fewer than the records
// the plug-in keeps closed before it hands one out again.
constexpr int kRaceInstances = zem::kEffectRecordQuarantine - 12;

// A host thread calls every entry of a closed instance's record, round after
// round, while this thread opens new instances one after another, sets each
// a program of its own, reads it back and closes it. "" when every new
// instance answered its own program, every stale call answered neutrally
// and no crash was caught, else what went wrong.
std::string raceAClosedRecord()
{
    SetEnvironmentVariableW(L"TIDEWELL_NO_ERROR_WINDOW", L"1");
    LoadedPlugin plugin("dll-closed-record-race.log");
    if (!plugin.entry)
        return "no entry point";
    AEffect* closed = plugin.entry(&quietHost);
    if (!closed)
        return "no instance to close";
    const int channels = closed->numOutputs;
    dispatch(closed, kEffectClose);

    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::string stale;  // the host thread's first fault, read once it ended
    std::thread host([&] {
        while (!stop) {
            const std::string answers = zemtest::callClosedRecord(closed, channels);
            if (!answers.empty() && stale.empty())
                stale = "round " + std::to_string(rounds.load()) + " of the closed record: " + answers;
            ++rounds;
        }
    });
    while (rounds == 0)
        SwitchToThread();

    std::string faults;
    int wrong = 0;
    for (int i = 0; i < kRaceInstances; ++i) {
        AEffect* effect = plugin.entry(&quietHost);
        if (!effect) {
            faults += "instance " + std::to_string(i) + ": none; ";
            break;
        }
        // Never program 1, which the closed record's calls set.
        const VstIntPtr program = 2 + i % (effect->numPrograms - 2);
        dispatch(effect, kEffectSetProgram, 0, program);
        const VstIntPtr answer = dispatch(effect, kEffectGetProgram);
        if (answer != program && ++wrong == 1)
            faults += "instance " + std::to_string(i) + " answered program " + std::to_string(answer) + ", not " +
                      std::to_string(program) + "; ";
        dispatch(effect, kEffectClose);
    }
    stop = true;
    host.join();
    if (wrong > 1)
        faults += std::to_string(wrong) + " instances answered another program; ";
    faults += stale;
    if (!plugin.unload())
        faults += "; the plug-in was not freed";
    const std::string crashes = plugin.log.crashLines();
    if (!crashes.empty())
        faults += "; crashes caught:\n" + crashes;
    return faults;
}

// Closed instances whose records a new instance takes again: more than the
// quarantine holds.
constexpr int kHandedOut = 48;
constexpr int kClosedBefore = zem::kEffectRecordQuarantine + kHandedOut;

// The set-up a host makes of a new instance before it processes.
void setUp(AEffect* effect, int round)
{
    dispatch(effect, kEffectOpen);
    dispatch(effect, kEffectSetSampleRate, 0, 0, nullptr, round % 2 ? 48000.0f : 44100.0f);
    dispatch(effect, kEffectSetBlockSize, 0, round % 2 ? 64 : 4096);
    dispatch(effect, kEffectMainsChanged, 0, 1);
    dispatch(effect, kEffectStartProcess);
}

// What the log says of the engine's buffers and of crashes caught.
std::string faultLines(const zemtest::PluginLogFile& log)
{
    std::string found = log.linesWith("DSP engine: ");
    const std::string crashes = log.crashLines();
    if (!crashes.empty())
        found += "crashes caught:\n" + crashes;
    return found;
}

// A host thread still calls the audio side of closed instances' records (a
// process call, a parameter read and set, the version) round after round,
// all of them past the quarantine, while this thread opens new instances,
// each taking one of those records: every new instance is whole from the
// moment the host has its record (it answers, keeps its program) and no
// crash is caught. With `standStill`, the host thread stands still while an
// instance closes, as a host calls nothing of an instance it closes;
// without, it never does, and each new instance is set up (opened, its rate
// and block size set, resumed) while the thread calls it. "" when so, else
// what went wrong.
std::string raceRecordsHandedOutAgain(bool standStill)
{
    SetEnvironmentVariableW(L"TIDEWELL_NO_ERROR_WINDOW", L"1");
    LoadedPlugin plugin("dll-closed-record-again.log");
    if (!plugin.entry)
        return "no entry point";
    std::vector<AEffect*> closed;
    int channels = 0;
    for (int i = 0; i < kClosedBefore; ++i) {
        AEffect* effect = plugin.entry(&quietHost);
        if (!effect)
            return "instance " + std::to_string(i) + " to close: none";
        channels = effect->numOutputs;
        closed.push_back(effect);
        dispatch(effect, kEffectClose);
    }

    // The host thread stands still from `granted` == `asked` until `released`
    // is that too.
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0}, granted{0}, released{0};
    std::thread host([&] {
        const int frames = 32;
        std::vector<float> in(size_t(channels * frames), 0.25f), out(in.size());
        std::vector<float*> ins, outs;
        for (int c = 0; c < channels; ++c) {
            ins.push_back(&in[size_t(c * frames)]);
            outs.push_back(&out[size_t(c * frames)]);
        }
        while (!stop) {
            for (AEffect* record : closed) {
                const int ask = asked;
                if (standStill && ask != released) {
                    granted = ask;
                    while (released != ask && !stop)
                        SwitchToThread();
                }
                record->processReplacing(record, ins.data(), outs.data(), frames);
                record->setParameter(record, 0, record->getParameter(record, 0));
                record->dispatcher(record, kEffectGetVstVersion, 0, 0, nullptr, 0.0f);
            }
        }
    });

    std::string faults;
    int taken = 0;
    for (int i = 0; i < 2 * kHandedOut; ++i) {
        AEffect* effect = plugin.entry(&quietHost);
        if (!effect) {
            faults += "new instance " + std::to_string(i) + ": none; ";
            break;
        }
        taken += std::find(closed.begin(), closed.end(), effect) != closed.end();
        if (!standStill)
            setUp(effect, i);
        const VstIntPtr program = 2 + i % (effect->numPrograms - 2);
        dispatch(effect, kEffectSetProgram, 0, program);
        if (dispatch(effect, kEffectGetVstVersion) == 0 || dispatch(effect, kEffectGetProgram) != program)
            faults += "new instance " + std::to_string(i) + " is broken; ";
        if (!standStill) {
            dispatch(effect, kEffectClose);
            continue;
        }
        const int ask = ++asked;
        while (granted != ask)
            SwitchToThread();
        dispatch(effect, kEffectClose);
        released = ask;
    }
    stop = true;
    host.join();
    if (taken < kHandedOut)
        faults += "only " + std::to_string(taken) + " new instances took a closed one's record; ";
    if (!plugin.unload())
        faults += "the plug-in was not freed; ";
    return faults + faultLines(plugin.log);
}

// A host whose threads get the order wrong. Its audio thread calls a process
// block (longer than some of the block sizes set) and a long dispatcher call
// (the bank chunk) back to back on the instances the main thread has,
// round after round, while the main thread opens each new instance, sets it
// up, reads and loads its chunk, suspends it, changes its block size,
// resumes it and closes it, never waiting for the audio thread. Every
// instance answers whole, no crash is caught, the engine reports no buffer
// it could not have, and the plug-in is freed. "" when so, else what went
// wrong.
std::string raceSetUpAndCloseAgainstAHostThread()
{
    SetEnvironmentVariableW(L"TIDEWELL_NO_ERROR_WINDOW", L"1");
    LoadedPlugin plugin("dll-set-up-race.log");
    if (!plugin.entry)
        return "no entry point";
    constexpr int kLive = 3;
    constexpr int kRounds = 150;
    std::atomic<AEffect*> live[kLive] = {};
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::atomic<long> chunkCalls[kLive] = {};  // the audio thread's, on each slot's instance
    std::thread audio([&] {
        const int frames = 2048, channels = 8;
        std::vector<float> in(size_t(channels * frames), 0.25f), out(in.size());
        std::vector<float*> ins, outs;
        for (int c = 0; c < channels; ++c) {
            ins.push_back(&in[size_t(c * frames)]);
            outs.push_back(&out[size_t(c * frames)]);
        }
        while (!stop) {
            for (int slot = 0; slot < kLive; ++slot)
                if (AEffect* record = live[slot].load()) {
                    record->processReplacing(record, ins.data(), outs.data(), frames);
                    void* chunk = nullptr;
                    ++chunkCalls[slot];
                    record->dispatcher(record, kEffectGetChunk, 0, 0, &chunk, 0.0f);
                }
            ++rounds;
        }
    });

    std::string faults;
    for (int i = 0; i < kRounds && faults.empty(); ++i) {
        AEffect* effect = plugin.entry(&quietHost);
        if (!effect) {
            faults += "instance " + std::to_string(i) + ": none; ";
            break;
        }
        // The audio thread has it from the start; the record it had there
        // before is closed and stays called.
        live[i % kLive] = effect;
        setUp(effect, i);
        const VstIntPtr program = 2 + i % (effect->numPrograms - 2);
        dispatch(effect, kEffectSetProgram, 0, program);
        // A chunk handed out stays valid for one more call, whichever thread
        // makes it: one copied after two of the audio thread's may be of
        // freed memory, and is asked for again.
        std::vector<char> saved;
        bool copied = false;
        for (int attempt = 0; !copied && attempt < 1000; ++attempt) {
            const long before = chunkCalls[i % kLive].load();
            void* chunk = nullptr;
            const VstIntPtr bytes = dispatch(effect, kEffectGetChunk, 0, 0, &chunk);
            saved.assign(static_cast<char*>(chunk), static_cast<char*>(chunk) + (chunk ? bytes : 0));
            copied = chunkCalls[i % kLive].load() - before < 2;
        }
        if (saved.empty() || dispatch(effect, kEffectSetChunk, 0, VstIntPtr(saved.size()),
                                      const_cast<char*>(saved.data())) != 1)
            faults += "instance " + std::to_string(i) + ": its chunk did not load back; ";
        dispatch(effect, kEffectMainsChanged, 0, 0);
        dispatch(effect, kEffectSetBlockSize, 0, i % 2 ? 4096 : 64);
        dispatch(effect, kEffectMainsChanged, 0, 1);
        if (dispatch(effect, kEffectGetVstVersion) == 0 || dispatch(effect, kEffectGetProgram) != program)
            faults += "instance " + std::to_string(i) + " is broken; ";
        dispatch(effect, kEffectStopProcess);
        dispatch(effect, kEffectClose);
    }
    stop = true;
    audio.join();
    if (rounds == 0)
        faults += "the audio thread made no round; ";
    if (!plugin.unload())
        faults += "the plug-in was not freed; ";
    return faults + faultLines(plugin.log);
}

}  // namespace

TEST(DllClosedRecord, EveryEntryAnswersNeutrallyWithoutACrash)
{
    SetEnvironmentVariableW(L"TIDEWELL_NO_ERROR_WINDOW", L"1");
    LoadedPlugin plugin("dll-closed-record.log");
    ASSERT_NE(plugin.module, nullptr);
    ASSERT_NE(plugin.entry, nullptr);
    EXPECT_EQ(zemtest::closeAndCallRecords(plugin.entry, &quietHost), "");
    EXPECT_TRUE(plugin.unload());
    EXPECT_EQ(plugin.log.crashLines(), "");
}

// A host that keeps a closed instance's record (to close its editor later,
// say) while it opens and uses 300 new instances, three with their editor
// open, then calls every entry of the closed record: none of them changes.
TEST(DllClosedRecord, NoNewInstanceAnswersForTheRecordOfAClosedOne)
{
    SetEnvironmentVariableW(L"TIDEWELL_NO_ERROR_WINDOW", L"1");
    LoadedPlugin plugin("dll-closed-record-many.log");
    ASSERT_NE(plugin.entry, nullptr);
    EXPECT_EQ(zemtest::openManyAfterAClose(plugin.entry, &quietHost, 300, 100), "");
    EXPECT_TRUE(plugin.unload());
    EXPECT_EQ(plugin.log.crashLines(), "");
}

namespace {

// A race in a process of its own: a record shared with a live instance can
// end the process. It passes when the race reports no fault.
void expectNoFaultInAProcessOfItsOwn(std::string (*race)())
{
    EXPECT_EXIT(
        {
            const std::string faults = race();
            std::fprintf(stderr, "%s\n", faults.c_str());
            std::fflush(stderr);
            std::exit(faults.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace

// The same host calling the closed record on a thread of its own while its
// main thread opens and closes instances.
TEST(DllClosedRecord, AThreadCallingAClosedRecordReachesNoNewInstance)
{
    expectNoFaultInAProcessOfItsOwn(&raceAClosedRecord);
}

// Records handed out again while a host thread still calls them: no new
// instance is reached before it is whole.
TEST(DllClosedRecord, ARecordHandedOutAgainReachesItsNewInstanceOnlyWhenItIsWhole)
{
    expectNoFaultInAProcessOfItsOwn([] { return raceRecordsHandedOutAgain(true); });
}

// The same with a host thread that never stands still, each new instance set
// up while the thread calls it.
TEST(DllClosedRecord, ARecordHandedOutAgainIsSetUpAndClosedWhileAHostThreadCallsIt)
{
    expectNoFaultInAProcessOfItsOwn([] { return raceRecordsHandedOutAgain(false); });
}

// Set-up, load and close on the main thread racing a process block and a
// chunk call on the host's audio thread.
TEST(DllClosedRecord, SetUpAndCloseRacingAHostThreadBreakNoInstance)
{
    expectNoFaultInAProcessOfItsOwn(&raceSetUpAndCloseAgainstAHostThread);
}
