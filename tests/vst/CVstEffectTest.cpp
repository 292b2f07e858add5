// The VST effect base as a host drives it: through the AEffect record only,
// with a host callback that records what the effect asks.

#include "Core/CEntryGuard.h"
#include "Core/CThread.h"
#include "VST/CVstEditor.h"
#include "VST/CVstEffect.h"

#include "LineRecorder.h"

#include <gtest/gtest.h>

#include <float.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <string>
#include <utility>
#include <vector>

using namespace zem;
using namespace zem::vst;

namespace {

// ---- A host callback that records ------------------------------------------------------

struct HostCall {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
};

std::vector<HostCall> hostCalls;
VstIntPtr versionAnswer = kVstVersion;
// What the host writes for the vendor and product queries: its bytes as they
// are (not necessarily terminated), or nothing when empty.
std::string vendorBytes;

VstIntPtr ZEM_VST_CALL recordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    hostCalls.push_back({opcode, index, value, opt});
    switch (opcode) {
    case kHostVersion:
        return versionAnswer;
    case kHostGetVendorString:
    case kHostGetProductString:
        if (vendorBytes.empty())
            return 0;
        std::memcpy(ptr, vendorBytes.data(), vendorBytes.size());
        return 1;
    case kHostGetCurrentProcessLevel:
        return kProcessLevelRealtime;
    default:
        return 0;
    }
}

// ---- An effect that records what reaches it ---------------------------------------------

std::vector<std::string> seen;
bool destroyed = false;
unsigned wordInside = 0;

class RecordingEditor : public CVstEditor {
public:
    explicit RecordingEditor(CVstEffect* effect) : CVstEditor(effect)
    {
        rect.right = 300;
        rect.bottom = 200;
    }
    bool open(void* parent) override
    {
        seen.push_back("editor open");
        return CVstEditor::open(parent) || true;
    }
    void close() override
    {
        seen.push_back("editor close");
        CVstEditor::close();
    }
    void idle() override { seen.push_back("editor idle"); }
    bool onKeyDown(VstInt32 c, VstInt32 v, VstInt32 m) override
    {
        seen.push_back("key down " + std::to_string(c) + " " + std::to_string(v) + " " + std::to_string(m));
        return true;
    }
};

class RecordingEffect : public CVstEffect {
public:
    RecordingEffect() : CVstEffect(recordingHost, 3, 2) { destroyed = false; }
    ~RecordingEffect() override { destroyed = true; }

    void open() override { note("open"); }
    void close() override { note("close"); }
    void setProgram(VstInt32 p) override
    {
        note("setProgram " + std::to_string(p));
        CVstEffect::setProgram(p);
    }
    void setProgramName(const char* name) override { note(std::string("setProgramName ") + name); }
    void getProgramName(char* name) override { std::strcpy(name, "Prog"); }
    void getParameterLabel(VstInt32 i, char* t) override { std::strcpy(t, "ms"); }
    void getParameterDisplay(VstInt32 i, char* t) override { std::snprintf(t, 8, "%d", int(i) * 10); }
    void getParameterName(VstInt32 i, char* t) override { std::snprintf(t, 8, "P%d", int(i)); }
    void setSampleRate(float rate) override
    {
        note("rate " + std::to_string(int(rate)));
        CVstEffect::setSampleRate(rate);
    }
    void setBlockSize(VstInt32 n) override { note("block " + std::to_string(n)); }
    void suspend() override { note("suspend"); }
    void resume() override { note("resume"); }
    VstInt32 getChunk(void** data, bool isProgram) override
    {
        note(isProgram ? "getChunk program" : "getChunk bank");
        *data = chunk;
        return 4;
    }
    VstInt32 setChunk(const void* data, VstInt32 bytes, bool isProgram) override
    {
        note("setChunk " + std::to_string(bytes) + (isProgram ? " program" : " bank"));
        return 1;
    }
    bool string2parameter(VstInt32 i, char* text) override
    {
        note("text " + std::to_string(i) + " " + text);
        return true;
    }
    bool getProgramNameIndexed(VstInt32 category, VstInt32 i, char* text) override
    {
        std::snprintf(text, 24, "Prog %d", int(i));
        return true;
    }
    VstInt32 canDo(const char* text) override { return std::string(text) == "receiveVstTimeInfo" ? 1 : -1; }
    bool getEffectName(char* name) override
    {
        std::strcpy(name, "Recorder");
        return true;
    }
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) override
    {
        note("vendor " + std::to_string(index) + " " + std::to_string(value));
        return 7;
    }
    bool setProcessPrecision(VstInt32 precision) override
    {
        note("precision " + std::to_string(precision));
        return true;
    }
    void setParameter(VstInt32 index, float value) override
    {
        if (value < 0)
            throw std::runtime_error("negative");
        params[index & 1] = value;
        wordInside = CFloatingPointGuard::current() & CFloatingPointGuard::kMask;
    }
    float getParameter(VstInt32 index) override { return params[index & 1]; }
    void processReplacing(float** in, float** out, VstInt32 frames) override
    {
        wordInside = CFloatingPointGuard::current() & CFloatingPointGuard::kMask;
        if (frames == 13)
            throw std::runtime_error("unlucky block");
        for (VstInt32 c = 0; c < 1; ++c)
            for (VstInt32 i = 0; i < frames; ++i)
                out[c][i] = in[c][i] * 2;
    }
    void processDoubleReplacing(double** in, double** out, VstInt32 frames) override
    {
        for (VstInt32 i = 0; i < frames; ++i)
            out[0][i] = in[0][i] * 3;
    }

    float params[2] = {};
    char chunk[4] = {1, 2, 3, 4};

private:
    void note(const std::string& s)
    {
        wordInside = CFloatingPointGuard::current() & CFloatingPointGuard::kMask;
        seen.push_back(s);
    }
};

class VstEffect : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostCalls.clear();
        seen.clear();
        versionAnswer = kVstVersion;
        vendorBytes.clear();
        effect = new RecordingEffect();
        record = effect->getAeffect();
    }
    void TearDown() override
    {
        if (!destroyed)
            record->dispatcher(record, kEffectClose, 0, 0, nullptr, 0.0f);
    }
    VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0)
    {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    }

    RecordingEffect* effect = nullptr;
    AEffect* record = nullptr;
};

TEST_F(VstEffect, TheRecordCarriesTheEntriesCountsAndFlags)
{
    EXPECT_EQ(record->magic, 0x56737450);
    EXPECT_EQ(record->object, effect);
    EXPECT_EQ(CVstEffect::fromAeffect(record), effect);
    EXPECT_EQ(record->numPrograms, 3);
    EXPECT_EQ(record->numParams, 2);
    for (void* entry : {reinterpret_cast<void*>(record->dispatcher), reinterpret_cast<void*>(record->process),
                        reinterpret_cast<void*>(record->setParameter), reinterpret_cast<void*>(record->getParameter),
                        reinterpret_cast<void*>(record->processReplacing),
                        reinterpret_cast<void*>(record->processDoubleReplacing)})
        EXPECT_NE(entry, nullptr);
    EXPECT_EQ(record->flags, 0);

    effect->setUniqueID(makeFourCC('T', 'd', 'w', 'l'));
    effect->setNumInputs(8);
    effect->setNumOutputs(6);
    effect->programsAreChunks(true);
    effect->canProcessReplacing(true);
    effect->canDoubleReplacing(true);
    effect->setInitialDelay(10000);
    EXPECT_EQ(record->uniqueID, 0x5464776C);
    EXPECT_EQ(record->numInputs, 8);
    EXPECT_EQ(record->numOutputs, 6);
    EXPECT_EQ(record->initialDelay, 10000);
    EXPECT_EQ(record->flags, kEffectFlagProgramChunks | kEffectFlagCanReplacing | kEffectFlagCanDoubleReplacing);
    effect->setEditor(new RecordingEditor(effect));
    EXPECT_EQ(record->flags & kEffectFlagHasEditor, kEffectFlagHasEditor);
    effect->setEditor(nullptr);
    EXPECT_EQ(record->flags & kEffectFlagHasEditor, 0);

    // A record this class did not make is not taken for one.
    AEffect foreign = *record;
    foreign.dispatcher = nullptr;
    EXPECT_EQ(CVstEffect::fromAeffect(&foreign), nullptr);
    EXPECT_EQ(CVstEffect::fromAeffect(nullptr), nullptr);
}

TEST_F(VstEffect, OpcodesReachTheirOperations)
{
    char text[128];
    auto textOf = [&](VstInt32 opcode, VstInt32 index) {
        std::memset(text, 0, sizeof text);
        call(opcode, index, 0, text);
        return std::string(text);
    };
    call(kEffectOpen);
    call(kEffectSetSampleRate, 0, 0, nullptr, 48000.0f);
    call(kEffectSetBlockSize, 0, 512);
    call(kEffectMainsChanged, 0, 1);
    call(kEffectMainsChanged, 0, 0);
    call(kEffectSetProgram, 0, 2);
    call(kEffectSetProgram, 0, 3);   // past the count: refused
    call(kEffectSetProgram, 0, -1);  // refused
    EXPECT_EQ(call(kEffectGetProgram), 2);
    char name[] = "Mine";
    call(kEffectSetProgramName, 0, 0, name);
    char typed[] = "12.5";
    EXPECT_EQ(call(kEffectString2Parameter, 1, 0, typed), 1);
    void* chunk = nullptr;
    EXPECT_EQ(call(kEffectGetChunk, 1, 0, &chunk), 4);
    EXPECT_EQ(chunk, effect->chunk);
    EXPECT_EQ(call(kEffectGetChunk, 0, 0, &chunk), 4);
    EXPECT_EQ(call(kEffectSetChunk, 0, 4, effect->chunk), 1);
    EXPECT_EQ(call(kEffectSetChunk, 1, 0, effect->chunk), 1);  // empty: passed on, the effect answers
    EXPECT_EQ(call(kEffectSetChunk, 1, 0, nullptr), 1);        // empty without a pointer too
    EXPECT_EQ(call(kEffectSetChunk, 1, 4, nullptr), 0);
    EXPECT_EQ(call(kEffectSetChunk, 1, -4, effect->chunk), 0);
    EXPECT_EQ(call(kEffectVendorSpecific, 27, 5), 7);
    EXPECT_EQ(call(kEffectSetProcessPrecision, 0, kPrecision64), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"open", "rate 48000", "block 512", "resume", "suspend", "setProgram 2",
                                              "setProgramName Mine", "text 1 12.5", "getChunk program",
                                              "getChunk bank", "setChunk 4 bank", "setChunk 0 program", "setChunk 0 program",
                                              "vendor 27 5", "precision 1"}));
    EXPECT_EQ(effect->getSampleRate(), 48000.0f);

    EXPECT_EQ(textOf(kEffectGetProgramName, 0), "Prog");
    EXPECT_EQ(textOf(kEffectGetParamLabel, 1), "ms");
    EXPECT_EQ(textOf(kEffectGetParamDisplay, 1), "10");
    EXPECT_EQ(textOf(kEffectGetParamName, 1), "P1");
    EXPECT_EQ(textOf(kEffectGetProgramNameIndexed, 2), "Prog 2");
    EXPECT_EQ(textOf(kEffectGetEffectName, 0), "Recorder");
    char ask[] = "receiveVstTimeInfo";
    char other[] = "sendVstMidiEvent";
    EXPECT_EQ(call(kEffectCanDo, 0, 0, ask), 1);
    EXPECT_EQ(call(kEffectCanDo, 0, 0, other), -1);
    EXPECT_EQ(call(kEffectGetVstVersion), 2400);
    EXPECT_EQ(call(kEffectGetPlugCategory), kPlugCategoryEffect);
    EXPECT_EQ(call(kEffectCanBeAutomated, 0), 1);
    // Unknown opcodes and text calls without a buffer answer 0.
    EXPECT_EQ(call(9999), 0);
    EXPECT_EQ(call(kEffectGetParamName, 0, 0, nullptr), 0);
    EXPECT_EQ(call(kEffectCanDo, 0, 0, nullptr), 0);
}

TEST_F(VstEffect, EditorOpcodesReachTheEditor)
{
    ERect* rect = nullptr;
    EXPECT_EQ(call(kEffectEditGetRect, 0, 0, &rect), 0);  // no editor yet
    effect->setEditor(new RecordingEditor(effect));
    EXPECT_EQ(call(kEffectEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 300);
    EXPECT_EQ(rect->bottom, 200);
    int parent = 0;
    EXPECT_EQ(call(kEffectEditOpen, 0, 0, &parent), 1);
    EXPECT_TRUE(effect->getEditor()->isOpen());
    call(kEffectEditIdle);
    EXPECT_EQ(call(kEffectEditKeyDown, 65, 3, nullptr, 2.0f), 1);
    call(kEffectEditClose);
    EXPECT_FALSE(effect->getEditor()->isOpen());
    EXPECT_EQ(seen, (std::vector<std::string>{"editor open", "editor idle", "key down 65 3 2", "editor close"}));
}

TEST_F(VstEffect, CloseRunsCloseThenDeletesTheEffect)
{
    call(kEffectClose);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(seen, std::vector<std::string>{"close"});
}

namespace {

// Posts an automate of parameter 0 from the vendor opcode; reading the
// value to send holds the thread `slowThread` for `slowMs`, or until
// `release` is set when that is 0, as our own code of a posted call on a
// host's thread that the system stalls.
class SlowReadEffect : public RecordingEffect {
public:
    std::atomic<DWORD> slowThread{0};
    std::atomic<bool> reading{false}, readDone{false};
    DWORD slowMs = 0;
    HANDLE release = nullptr;

    VstIntPtr vendorSpecific(VstInt32, VstIntPtr, void*, float) override
    {
        return tellHost(kHostAutomate, 0, 0, 0.5f, CCallOut::Kind::Automation);
    }
    float getParameter(VstInt32 index) override
    {
        if (GetCurrentThreadId() == slowThread) {
            reading = true;
            if (slowMs > 0)
                Sleep(slowMs);
            else
                WaitForSingleObject(release, 30000);
            readDone = true;
        }
        return RecordingEffect::getParameter(index);
    }
};

}  // namespace

// The host closes an instance while another of its threads runs our own
// code of it (reading the value an automate carries). A close that waited
// for it deletes the instance; one that gave up waiting keeps it, logged,
// only until that thread has left it: the next close or new instance frees
// it, never one before the thread left. Either way the record is dead once
// the close returns, and nothing of the instance reaches the host from that
// thread after the close began. A thread the host kills there has left it.
TEST(VstEffectClose, AnInstanceAnotherThreadStillReadsGoesOnceThatThreadHasLeftIt)
{
    const struct {
        const char* name;
        DWORD slowMs;  // 0: until released (or killed), after the close returned
        bool deleted;
        bool kill;
    } rows[] = {
        {"the read ends within the close's wait", 200, true, false},
        {"the read outlasts the close's wait", 0, false, false},
        {"the reading thread is killed after the close gave up", 0, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zemtest::CLineRecorder log;
        hostCalls.clear();
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        auto* effect = new SlowReadEffect();
        effect->slowMs = row.slowMs;
        effect->release = release;
        AEffect* record = effect->getAeffect();
        struct Start {
            SlowReadEffect* effect;
            AEffect* record;
        } start{effect, record};
        // A thread of the system's: the host may kill it.
        HANDLE host = CreateThread(
            nullptr, 0,
            [](void* parameter) -> DWORD {
                auto* s = static_cast<Start*>(parameter);
                s->effect->slowThread = GetCurrentThreadId();
                s->record->dispatcher(s->record, kEffectVendorSpecific, 0, 0, nullptr, 0.0f);
                return 0;
            },
            &start, 0, nullptr);
        ASSERT_NE(host, nullptr);
        while (!effect->reading)
            Sleep(1);
        record->dispatcher(record, kEffectClose, 0, 0, nullptr, 0.0f);
        const bool deletedAtReturn = destroyed;
        EXPECT_EQ(record->magic, 0) << "the record is dead";
        EXPECT_EQ(record->dispatcher(record, kEffectGetVstVersion, 0, 0, nullptr, 0.0f), 0);
        if (!row.deleted) {
            CVstEffect::freeLeftInstances();
            EXPECT_FALSE(destroyed) << "freed while the other thread still read it";
        }
        if (row.kill)
            TerminateThread(host, 9);
        else
            SetEvent(release);
        WaitForSingleObject(host, INFINITE);
        CloseHandle(host);
        CloseHandle(release);
        EXPECT_EQ(deletedAtReturn, row.deleted);
        if (!row.deleted) {
            EXPECT_EQ(effect->readDone, !row.kill) << "the other thread's read ran to its end";
            CVstEffect::freeLeftInstances();
            EXPECT_TRUE(destroyed) << "kept after the other thread left it";
        }
        for (const HostCall& call : hostCalls)
            EXPECT_NE(call.opcode, kHostAutomate) << "an automate after the close began";
        const std::vector<std::string> lines = log.taken();
        const bool kept = std::find(lines.begin(), lines.end(),
                                    "Closing a plug-in instance: another thread still runs its code, so the instance "
                                    "is kept until that thread has left it.") != lines.end();
        EXPECT_EQ(kept, !row.deleted);
    }
}

namespace {

// Holds the thread `heldThread` inside the entry named (or, for the process
// call's question to the host, inside the host) until `release` is set or
// `heldMs` ran out.
enum class Held { parameterRead, processCall, chunkCall, processInHost };

HANDLE heldRelease = nullptr;
std::atomic<DWORD> heldThread{0};
std::atomic<bool> heldInside{false}, heldDone{false};
DWORD heldMs = 0;
bool heldEnds = false;  // the thread ends where it is held

void holdHere()
{
    if (GetCurrentThreadId() != heldThread)
        return;
    heldInside = true;
    if (heldEnds)
        ExitThread(5);
    if (heldMs > 0)
        Sleep(heldMs);
    else
        WaitForSingleObject(heldRelease, 30000);
    heldDone = true;
}

VstIntPtr ZEM_VST_CALL holdingHost(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt)
{
    if (opcode == kHostGetTime)
        holdHere();
    return opcode == kHostVersion ? kVstVersion : 0;
}

class HoldingEffect : public CVstEffect {
public:
    explicit HoldingEffect(Held where) : CVstEffect(holdingHost, 1, 1), where(where) { destroyed = false; }
    ~HoldingEffect() override { destroyed = true; }
    float getParameter(VstInt32) override
    {
        if (where == Held::parameterRead)
            holdHere();
        return 0.5f;
    }
    void processReplacing(float** in, float** out, VstInt32 frames) override
    {
        if (where == Held::processInHost)
            getTimeInfo(0);
        else if (where == Held::processCall)
            holdHere();
        for (VstInt32 i = 0; i < frames; ++i)
            out[0][i] = in[0][i];
    }
    VstInt32 getChunk(void** data, bool) override
    {
        if (where == Held::chunkCall)
            holdHere();
        *data = nullptr;
        return 0;
    }
    Held where;
};

DWORD WINAPI callHeldEntry(void* parameter)
{
    auto* record = static_cast<AEffect*>(parameter);
    heldThread = GetCurrentThreadId();
    float in[4] = {1, 2, 3, 4}, out[4] = {};
    float* ins[1] = {in};
    float* outs[1] = {out};
    void* chunk = nullptr;
    record->getParameter(record, 0);
    record->processReplacing(record, ins, outs, 4);
    record->dispatcher(record, kEffectGetChunk, 0, 0, &chunk, 0.0f);
    return 0;
}

}  // namespace

// A host closes an instance while another of its threads is inside an entry
// of it (hosts that get their threads' order wrong). The close waits for our
// own code of it, a while, never for a thread inside the host; an instance
// the thread is still in when the close returns is kept, its record dead,
// until the thread has left it (or ended: the host killed it), and freed at
// the next close or new instance after that.
TEST(VstEffectClose, AnInstanceAnotherThreadIsInsideIsFreedOnlyOnceThatThreadLeftIt)
{
    const struct {
        const char* name;
        Held where;
        DWORD heldMs;  // 0: until released (or killed), after the close returned
        bool kill;
        bool deleted;  // at the close's return
        bool gaveUp;   // the close's wait gave up (logged)
        bool ends;     // the thread ends where it is held, before the close
    } rows[] = {
        {"a parameter read ends within the close's wait", Held::parameterRead, 200, false, true, false, false},
        {"a process call outlasts the close's wait", Held::processCall, 0, false, false, true, false},
        {"a chunk call outlasts the close's wait", Held::chunkCall, 0, false, false, true, false},
        {"a process call inside the host is not waited for", Held::processInHost, 0, false, false, false, false},
        {"a process call killed inside our code", Held::processCall, 0, true, false, true, false},
        {"a process call killed inside the host", Held::processInHost, 0, true, false, false, false},
        {"a process call whose thread ended inside the host", Held::processInHost, 0, false, true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zemtest::CLineRecorder log;
        heldRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        heldThread = 0;
        heldInside = false;
        heldDone = false;
        heldMs = row.heldMs;
        heldEnds = row.ends;
        auto* effect = new HoldingEffect(row.where);
        AEffect* record = effect->getAeffect();
        record->dispatcher(record, kEffectMainsChanged, 0, 1, nullptr, 0.0f);
        HANDLE thread = CreateThread(nullptr, 0, &callHeldEntry, record, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        while (!heldInside)
            Sleep(1);
        if (row.ends)
            WaitForSingleObject(thread, INFINITE);
        record->dispatcher(record, kEffectClose, 0, 0, nullptr, 0.0f);
        const bool deletedAtReturn = destroyed;
        EXPECT_EQ(record->magic, 0) << "the record is dead";
        EXPECT_EQ(record->dispatcher(record, kEffectGetVstVersion, 0, 0, nullptr, 0.0f), 0);
        if (!row.deleted) {
            CVstEffect::freeLeftInstances();
            EXPECT_FALSE(destroyed) << "freed while the other thread was still in it";
        }
        if (row.kill)
            TerminateThread(thread, 9);
        else
            SetEvent(heldRelease);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(heldRelease);
        heldEnds = false;
        EXPECT_EQ(deletedAtReturn, row.deleted);
        EXPECT_EQ(heldDone, !row.kill && !row.ends) << "the other thread's call ran to its end";
        CVstEffect::freeLeftInstances();
        EXPECT_TRUE(destroyed) << "kept after the other thread left it";
        const std::vector<std::string> lines = log.taken();
        const bool gaveUp = std::find(lines.begin(), lines.end(),
                                      "Closing a plug-in instance: another thread still runs its code, so the "
                                      "instance is kept until that thread has left it.") != lines.end();
        EXPECT_EQ(gaveUp, row.gaveUp);
    }
}

namespace {

// Counts the blocks running while a set-up opcode runs, keeps what skipped
// blocks hand over, and holds the thread `heldThread` inside the opcodes
// that only store (holdHere).
class SetUpEffect : public CVstEffect {
public:
    SetUpEffect() : CVstEffect(holdingHost, 1, 1) { setNumPrograms(2); }
    void resume() override { blocksAtSetUp = blocks.load(); }
    void setSampleRate(float rate) override
    {
        holdHere();
        CVstEffect::setSampleRate(rate);
    }
    void setBlockSize(VstInt32 frames) override
    {
        holdHere();
        CVstEffect::setBlockSize(frames);
    }
    VstInt32 setChunk(const void*, VstInt32, bool) override
    {
        holdHere();
        return 1;
    }
    void setProgram(VstInt32 program) override
    {
        holdHere();
        CVstEffect::setProgram(program);
    }
    bool setSpeakerArrangement(VstSpeakerArrangement*, VstSpeakerArrangement*) override
    {
        holdHere();
        return true;
    }
    bool setProcessPrecision(VstInt32) override
    {
        holdHere();
        return true;
    }
    void processReplacing(float** in, float** out, VstInt32 frames) override
    {
        ++blocks;
        holdHere();
        for (VstInt32 i = 0; i < frames; ++i)
            out[0][i] = in[0][i];
        --blocks;
    }
    bool readyBeforeResume() override { return ready; }
    void blockBeforeResume() override { ++standIns; }
    void blockSkipped(void* const* inputs, VstInt32 frames, bool isDouble) override
    {
        skippedFrames += frames;
        lastSkipped = static_cast<const float*>(inputs[0])[frames - 1];
    }
    std::atomic<int> blocks{0};
    std::atomic<int> blocksAtSetUp{-1};
    bool ready = false;
    int standIns = 0;
    std::atomic<int> skippedFrames{0};
    std::atomic<float> lastSkipped{0.0f};
};

// One block of 4 frames through the record: whether it passed its input.
bool blockPasses(AEffect* record)
{
    float in[4] = {1, 2, 3, 4}, out[4] = {9, 9, 9, 9};
    float* ins[1] = {in};
    float* outs[1] = {out};
    record->processReplacing(record, ins, outs, 4);
    if (out[3] == 4.0f)
        return true;
    EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(4, 0.0f)) << "silence, not garbage";
    return false;
}

}  // namespace

// Before the first resume a block runs when the effect's storage is ready,
// else it gives silence and the stand-in runs.
TEST(VstEffectSetUp, BlocksBeforeTheFirstResumeRunWhereTheEffectIsReady)
{
    for (const bool ready : {false, true}) {
        SCOPED_TRACE(ready ? "ready" : "not ready");
        auto* effect = new SetUpEffect();
        effect->ready = ready;
        AEffect* record = effect->getAeffect();
        EXPECT_EQ(blockPasses(record), ready);
        EXPECT_EQ(effect->standIns, ready ? 0 : 1);
        record->dispatcher(record, kEffectMainsChanged, 0, 1, nullptr, 0.0f);
        EXPECT_TRUE(blockPasses(record));
        EXPECT_EQ(effect->standIns, ready ? 0 : 1);
        record->dispatcher(record, kEffectClose, 0, 0, nullptr, 0.0f);
    }
}

// A resume on another thread waits for a block already running, and a block
// that begins meanwhile gives silence rather than run into what the resume
// changes, handing its input to the effect.
TEST(VstEffectSetUp, BlocksNeverRunIntoASetUp)
{
    auto* effect = new SetUpEffect();
    AEffect* record = effect->getAeffect();
    record->dispatcher(record, kEffectMainsChanged, 0, 1, nullptr, 0.0f);
    EXPECT_TRUE(blockPasses(record));

    heldRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    heldInside = false;
    heldMs = 0;
    std::thread audio([&] {
        heldThread = GetCurrentThreadId();
        blockPasses(record);
    });
    while (!heldInside)
        Sleep(1);
    std::atomic<bool> setUpDone{false};
    std::thread setUp([&] {
        record->dispatcher(record, kEffectMainsChanged, 0, 1, nullptr, 0.0f);
        setUpDone = true;
    });
    // Once the set-up has begun, a block on another thread gives silence.
    while (!effect->setUpBegan())
        Sleep(1);
    EXPECT_FALSE(blockPasses(record));
    EXPECT_FALSE(setUpDone) << "the set-up ran beside a block";
    EXPECT_GE(effect->skippedFrames.load(), 4) << "the silent block's input handed over";
    EXPECT_EQ(effect->lastSkipped.load(), 4.0f);
    SetEvent(heldRelease);
    audio.join();
    setUp.join();
    CloseHandle(heldRelease);
    heldThread = 0;
    EXPECT_EQ(effect->blocksAtSetUp, 0);
    EXPECT_TRUE(blockPasses(record)) << "after the set-up";
    record->dispatcher(record, kEffectClose, 0, 0, nullptr, 0.0f);
}

// The opcodes that only store what resume applies, and those that reach the
// audio through the effect's own path, never stop a block: blocks pass
// while each is held inside the effect on another thread.
TEST(VstEffectSetUp, OpcodesThatResizeNothingNeverStopABlock)
{
    VstSpeakerArrangement arrangement{};
    char chunk[4] = {};
    struct Row {
        const char* name;
        VstInt32 opcode;
        VstIntPtr value;
        void* ptr;
        float opt;
    } rows[] = {
        {"a chunk", kEffectSetChunk, 4, chunk, 0.0f},
        {"a program", kEffectSetProgram, 1, nullptr, 0.0f},
        {"the sample rate", kEffectSetSampleRate, 0, nullptr, 48000.0f},
        {"the block size", kEffectSetBlockSize, 256, nullptr, 0.0f},
        {"a speaker arrangement", kEffectSetSpeakerArrangement, VstIntPtr(&arrangement), &arrangement, 0.0f},
        {"the precision", kEffectSetProcessPrecision, 1, nullptr, 0.0f},
    };
    auto* effect = new SetUpEffect();
    AEffect* record = effect->getAeffect();
    record->dispatcher(record, kEffectMainsChanged, 0, 1, nullptr, 0.0f);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        heldRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        heldInside = false;
        heldMs = 0;
        std::atomic<bool> returned{false};
        std::thread setUp([&] {
            heldThread = GetCurrentThreadId();
            record->dispatcher(record, row.opcode, 0, row.value, row.ptr, row.opt);
            returned = true;
        });
        while (!heldInside && !returned)
            Sleep(1);
        EXPECT_TRUE(heldInside) << "the opcode reached the effect";
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(blockPasses(record)) << "block " << i;
        SetEvent(heldRelease);
        setUp.join();
        CloseHandle(heldRelease);
        heldThread = 0;
    }
    EXPECT_EQ(effect->skippedFrames.load(), 0);
    EXPECT_EQ(effect->getSampleRate(), 48000.0f);
    EXPECT_EQ(effect->getBlockSize(), 256);
    record->dispatcher(record, kEffectClose, 0, 0, nullptr, 0.0f);
}

// A second thread's block while the first thread's block runs the instance.
TEST(VstEffectSetUp, ABlockBesideAnotherThreadsBlockGivesSilenceAtOnce)
{
    auto* effect = new SetUpEffect();
    AEffect* record = effect->getAeffect();
    record->dispatcher(record, kEffectMainsChanged, 0, 1, nullptr, 0.0f);
    heldRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    heldInside = false;
    heldMs = 0;
    std::thread audio([&] {
        heldThread = GetCurrentThreadId();
        blockPasses(record);
    });
    while (!heldInside)
        Sleep(1);
    bool passed = true;
    std::thread second([&] { passed = blockPasses(record); });
    second.join();
    EXPECT_FALSE(passed) << "two threads ran the instance's blocks at once";
    EXPECT_EQ(effect->blocks, 1);
    SetEvent(heldRelease);
    audio.join();
    CloseHandle(heldRelease);
    heldThread = 0;
    EXPECT_TRUE(blockPasses(record)) << "once the first thread's block ended";
    record->dispatcher(record, kEffectClose, 0, 0, nullptr, 0.0f);
}

namespace {

// Counts set-ups that overlap one another and blocks that run into one.
class TurnEffect : public CVstEffect {
public:
    TurnEffect() : CVstEffect(holdingHost, 1, 1) {}
    // The rate and block size are only stored: they take turns but stop no block.
    void setSampleRate(float rate) override { setUp(false, [&] { CVstEffect::setSampleRate(rate); }); }
    void setBlockSize(VstInt32 frames) override { setUp(false, [&] { CVstEffect::setBlockSize(frames); }); }
    void suspend() override { setUp(true, [] {}); }
    void resume() override { setUp(true, [] {}); }
    VstInt32 getChunk(void** data, bool) override
    {
        busy();
        *data = chunk;
        return 4;
    }
    float getParameter(VstInt32) override
    {
        busy();
        return 0.5f;
    }
    void processReplacing(float** in, float** out, VstInt32 frames) override
    {
        if (inStoppingSetUp > 0)
            ++blocksInSetUp;
        if (++inBlock > 1)
            ++blocksAtOnce;
        for (VstInt32 i = 0; i < frames; ++i)
            out[0][i] = in[0][i];
        ++blocks;
        --inBlock;
    }
    std::atomic<int> inSetUp{0}, inStoppingSetUp{0}, overlaps{0}, blocksInSetUp{0};
    std::atomic<int> inBlock{0}, blocksAtOnce{0}, blocks{0};
    char chunk[4] = {1, 2, 3, 4};

private:
    // Long enough for another thread to come in, were it let.
    static void busy()
    {
        for (int i = 0; i < 8; ++i)
            SwitchToThread();
    }
    template <typename Change>
    void setUp(bool stopsBlocks, Change&& change)
    {
        if (++inSetUp > 1)
            ++overlaps;
        if (stopsBlocks)
            ++inStoppingSetUp;
        busy();
        change();
        if (stopsBlocks)
            --inStoppingSetUp;
        --inSetUp;
    }
};

}  // namespace

// Set-ups from two host threads at once, beside an audio thread that
// suspends and resumes the instance itself and a thread reading the chunk
// back to back: the set-ups run one at a time, no block runs into one, and
// none waits its whole time for another thread (that would be logged).
TEST(VstEffectSetUp, SetUpsOnSeveralThreadsRunOneAtATime)
{
    const struct {
        const char* name;
        bool secondSetUpThread;
        bool reader;
        bool audioSetsUp;
    } rows[] = {
        {"two threads setting up", true, false, false},
        {"a thread reading the chunk back to back", false, true, false},
        {"the audio thread suspending and resuming too", false, false, true},
        {"all at once", true, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zemtest::CLineRecorder log;
        auto* effect = new TurnEffect();
        AEffect* record = effect->getAeffect();
        record->dispatcher(record, kEffectMainsChanged, 0, 1, nullptr, 0.0f);
        std::atomic<int> setUpThreads{row.secondSetUpThread ? 2 : 1};
        auto setUps = [&](VstInt32 frames) {
            for (int round = 0; round < 40; ++round) {
                record->dispatcher(record, kEffectMainsChanged, 0, 0, nullptr, 0.0f);
                record->dispatcher(record, kEffectSetBlockSize, 0, frames, nullptr, 0.0f);
                record->dispatcher(record, kEffectSetSampleRate, 0, 0, nullptr, 48000.0f);
                record->dispatcher(record, kEffectMainsChanged, 0, 1, nullptr, 0.0f);
            }
            --setUpThreads;
        };
        std::thread main([&] { setUps(256); });
        std::thread second([&] {
            if (row.secondSetUpThread)
                setUps(512);
        });
        std::thread reader([&] {
            void* data = nullptr;
            while (row.reader && setUpThreads > 0)
                record->dispatcher(record, kEffectGetChunk, 0, 0, &data, 0.0f);
        });
        std::thread audio([&] {
            for (int block = 0; setUpThreads > 0; ++block) {
                blockPasses(record);
                if (row.audioSetsUp && block % 4 == 0)
                    record->dispatcher(record, kEffectMainsChanged, 0, block % 8 == 0 ? 0 : 1, nullptr, 0.0f);
            }
        });
        main.join();
        second.join();
        reader.join();
        audio.join();
        EXPECT_EQ(effect->overlaps, 0) << "two set-ups ran at once";
        EXPECT_EQ(effect->blocksInSetUp, 0) << "a block ran into a set-up";
        EXPECT_EQ(effect->blocksAtOnce, 0) << "two blocks ran at once";
        for (const std::string& line : log.taken())
            EXPECT_EQ(line.find("Setting up a plug-in instance"), std::string::npos) << line;
        record->dispatcher(record, kEffectClose, 0, 0, nullptr, 0.0f);
    }
}

// More host threads inside an instance than its record has places for, two
// of them processing, while it closes: the close waits for the entries
// running when it began, not for those that keep coming in after (which
// find it begun), so it never gives up; no two blocks run at once before.
TEST(VstEffectClose, ACloseAmongManyThreadsWaitsOnlyForTheEntriesRunningWhenItBegan)
{
    zemtest::CLineRecorder log;
    auto* effect = new TurnEffect();
    AEffect* record = effect->getAeffect();
    record->dispatcher(record, kEffectMainsChanged, 0, 1, nullptr, 0.0f);
    std::atomic<bool> closed{false};
    std::atomic<int> calling{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2 * CRecordUse::kOccupants; ++t)
        threads.emplace_back([&, t] {
            bool counted = false;
            void* data = nullptr;
            while (!closed) {
                if (t < 2)
                    blockPasses(record);
                else if (t % 2 == 0)
                    record->dispatcher(record, kEffectGetChunk, 0, 0, &data, 0.0f);
                else
                    record->getParameter(record, 0);
                if (!counted) {
                    counted = true;
                    ++calling;
                }
            }
        });
    while (calling < int(threads.size()) || effect->blocks == 0)
        Sleep(1);
    EXPECT_EQ(effect->blocksAtOnce, 0) << "two blocks ran at once";
    record->dispatcher(record, kEffectClose, 0, 0, nullptr, 0.0f);
    closed = true;
    for (std::thread& thread : threads)
        thread.join();
    CVstEffect::freeLeftInstances();
    for (const std::string& line : log.taken())
        EXPECT_EQ(line.find("Closing a plug-in instance"), std::string::npos) << line;
}

TEST_F(VstEffect, ProcessEntriesRunTheEffectUnderItsOwnControlWord)
{
    call(kEffectMainsChanged, 0, 1);
    float in[4] = {1, 2, 3, 4}, out[4] = {};
    float* ins[1] = {in};
    float* outs[1] = {out};
    _controlfp(_RC_CHOP, _MCW_RC);
    const unsigned host = CFloatingPointGuard::current();
    record->processReplacing(record, ins, outs, 4);
    EXPECT_EQ(CFloatingPointGuard::current(), host);
    _controlfp(_RC_NEAR, _MCW_RC);
    EXPECT_EQ(wordInside, CFloatingPointGuard::kValue);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{2, 4, 6, 8}));

    double din[2] = {1, 2}, dout[2] = {};
    double* dins[1] = {din};
    double* douts[1] = {dout};
    record->processDoubleReplacing(record, dins, douts, 2);
    EXPECT_EQ(dout[1], 6.0);

    // The accumulating call of old hosts changes nothing.
    record->process(record, ins, outs, 4);
    EXPECT_EQ(out[0], 2.0f);

    record->setParameter(record, 1, 0.25f);
    EXPECT_EQ(record->getParameter(record, 1), 0.25f);
}

// An exception inside any entry never reaches the host: it is logged, the
// entry answers neutrally, a process call leaves silence.
TEST_F(VstEffect, ExceptionsStopAtTheEntries)
{
    call(kEffectMainsChanged, 0, 1);
    zemtest::CLineRecorder log;
    float in[13], out[13];
    for (int i = 0; i < 13; ++i) {
        in[i] = 1.0f;
        out[i] = 5.0f;
    }
    float* ins[1] = {in};
    float* outs[1] = {out};
    record->processReplacing(record, ins, outs, 13);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    record->setParameter(record, 0, -1.0f);
    EXPECT_EQ(record->getParameter(record, 0), 0.0f);
    const std::vector<std::string> lines = log.taken();
    EXPECT_EQ(lines, (std::vector<std::string>{"Exception in the effect's processReplacing: unlucky block",
                                               "Exception in the effect's setParameter: negative"}));
}

TEST_F(VstEffect, HostRequests)
{
    EXPECT_EQ(effect->getMasterVersion(), 2400);
    versionAnswer = 0;
    EXPECT_EQ(effect->getMasterVersion(), 1);

    // Host texts come back zeroed and terminated, whatever the host writes.
    char text[65];
    struct Case {
        std::string written;
        bool answered;
        std::string read;
    } cases[] = {
        {"", false, ""},
        {std::string("Steinberg\0garbage", 17), true, "Steinberg"},
        {std::string(65, 'x'), true, std::string(64, 'x')},
    };
    for (const Case& c : cases) {
        vendorBytes = c.written;
        std::memset(text, '?', sizeof text);
        EXPECT_EQ(effect->getHostVendorString(text), c.answered);
        EXPECT_EQ(std::string(text), c.read);
        EXPECT_EQ(effect->getHostProductString(text), c.answered);
        EXPECT_EQ(std::string(text), c.read);
    }

    // Notifications are posted: inside an entry they wait for its end, in
    // the order posted; questions are asked at once. An automate carries the
    // parameter's value when it runs, not the one posted.
    hostCalls.clear();
    effect->setParameter(1, 0.75f);
    guardEntry("test", [&] {
        using K = CCallOut::Kind;
        const std::pair<HostCall, K> told[] = {{{kHostAutomate, 1, 0, 0.5f}, K::Automation},
                                               {{kHostBeginEdit, 1, 0, 0.0f}, K::BeginEdit},
                                               {{kHostEndEdit, 1, 0, 0.0f}, K::EndEdit},
                                               {{kHostIOChanged, 0, 0, 0.0f}, K::Refresh},
                                               {{kHostUpdateDisplay, 0, 0, 0.0f}, K::Refresh},
                                               {{kHostSizeWindow, 640, 480, 0.0f}, K::Refresh}};
        for (const auto& [c, kind] : told)
            EXPECT_EQ(effect->tellHost(c.opcode, c.index, c.value, c.opt, kind), 1);
        EXPECT_TRUE(hostCalls.empty());
        EXPECT_EQ(effect->getCurrentProcessLevel(), kProcessLevelRealtime);
        EXPECT_EQ(effect->getTimeInfo(kTimeTempoValid), nullptr);
        EXPECT_EQ(hostCalls.size(), 2u);
    });
    ASSERT_EQ(hostCalls.size(), 8u);
    const VstInt32 opcodes[] = {kHostGetCurrentProcessLevel, kHostGetTime, kHostAutomate, kHostBeginEdit,
                                kHostEndEdit, kHostIOChanged, kHostUpdateDisplay, kHostSizeWindow};
    for (size_t i = 0; i < hostCalls.size(); ++i)
        EXPECT_EQ(hostCalls[i].opcode, opcodes[i]) << i;
    EXPECT_EQ(hostCalls[1].value, kTimeTempoValid);
    EXPECT_EQ(hostCalls[2].index, 1);
    EXPECT_EQ(hostCalls[2].opt, 0.75f);
    EXPECT_EQ(hostCalls[7].index, 640);
    EXPECT_EQ(hostCalls[7].value, 480);
}

// Host speaker records are outside input: copied only within their declared
// size and the 32-channel limit, names always terminated.
TEST(VstArrangement, CopiesAreBoundedAndTerminated)
{
    const size_t bytes = speakerArrangementSize(kMaxArrangementChannels + 1);
    std::vector<unsigned char> storage(bytes, 0);
    auto* host = reinterpret_cast<VstSpeakerArrangement*>(storage.data());
    host->type = kSpeakerArrUserDefined;

    host->numChannels = -1;
    EXPECT_EQ(CVstEffect::copyArrangement(host), nullptr);
    host->numChannels = kMaxArrangementChannels + 1;
    EXPECT_EQ(CVstEffect::copyArrangement(host), nullptr);
    EXPECT_EQ(CVstEffect::copyArrangement(nullptr), nullptr);

    for (int channels : {0, 2, 8, 12, kMaxArrangementChannels}) {
        SCOPED_TRACE(channels);
        host->numChannels = channels;
        for (int i = 0; i < channels; ++i) {
            std::memset(host->speakers[i].name, 'a' + i % 26, kSpeakerNameSize);  // no NUL
            host->speakers[i].azimuth = float(i);
        }
        VstSpeakerArrangement* copy = CVstEffect::copyArrangement(host);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->numChannels, channels);
        EXPECT_EQ(copy->type, kSpeakerArrUserDefined);
        for (int i = 0; i < channels; ++i) {
            EXPECT_EQ(std::string(copy->speakers[i].name), std::string(kSpeakerNameSize - 1, char('a' + i % 26)));
            EXPECT_EQ(copy->speakers[i].azimuth, float(i));
        }
        CVstEffect::deallocateArrangement(copy);
        EXPECT_EQ(copy, nullptr);
    }
}

}  // namespace
