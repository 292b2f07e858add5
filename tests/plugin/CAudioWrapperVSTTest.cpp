// The effect made in this process: host quirks decided at creation, channel
// labels, global parameters shared between two instances, undo steps of
// chunks and renames, a refused init, an empty engine buffer pool, and
// set-ups on several threads.

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Kernels/CDCDAWContextObject.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Wrapper/CAudioWrapperGlobalParam.h"
#include "Core/CApplicationData.h"
#include "Core/CCompressedChunk.h"
#include "Core/CLockOrder.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CMemPool.h"
#include "Core/CSystem.h"
#include "UI/Window/CWindowProc.h"
#include "PluginTestSupport.h"
#include "ChainText.h"
#include "ObjectTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <tlhelp32.h>

using namespace zem;
using namespace plugintest;

namespace {

::testing::Environment* const productEnvironment = ::testing::AddGlobalTestEnvironment(new ProductEnvironment);

CAudioWrapper::CGlobalParam* globalParam(CAudioWrapperVST* effect, const char* path)
{
    for (int i = 0; i < effect->getGlobalParamCount(); ++i)
        if (effect->getGlobalParam(i)->getParam()->getName() == path)
            return effect->getGlobalParam(i);
    return nullptr;
}

void setElement(CAudioParam* param, double value)
{
    CAudioParamChange change;
    change.group = 0;
    change.element = 0;
    change.count = 1;
    change.setLayout(param->info.layout);
    change.values = &value;
    param->applyChange(change, nullptr, CAudioParamChangeOptions());
}

double element(CAudioParam* param)
{
    CLock guard(param->getLock());
    return param->controlStorage.getElementValue(0, 0);
}

// The lock check's reports, on any thread, while the scope lives.
class LockReports {
public:
    LockReports() : previous(setLockOrderReporter(&take)) { taken = 0; }
    ~LockReports() { setLockOrderReporter(previous); }
    LockReports(const LockReports&) = delete;
    LockReports& operator=(const LockReports&) = delete;

    int count() const { return taken; }
    // The first report's text, once the threads that report have ended.
    std::string first() const { return firstText; }

private:
    static void take(const char* message)
    {
        if (taken.fetch_add(1) == 0)
            strncpy(firstText, message, sizeof firstText - 1);
    }
    static inline std::atomic<int> taken{0};
    static inline char firstText[512] = {};
    LockOrderReporter previous;
};

}  // namespace

TEST(CAudioWrapperVST, HostVersionProductAndVendorDecideAtCreation)
{
    struct Case {
        vst::VstInt32 version;
        const char* product;
        const char* vendor;
        int channels;
        bool serialised;
        bool nonSteinberg;
    };
    const Case cases[] = {
        {2400, "Test Host", "Test Maker", 8, false, true},
        {2299, "Test Host", "Test Maker", 2, false, true},
        {2300, "Test Host", "Steinberg", 8, false, false},
        {2400, "Sony ACID Pro", "Sony", 2, false, true},
        {2400, "Sony ACID Pro 7", "Sony", 8, false, true},
        {2400, "sony acid pro", "Sony", 8, false, true},
        {2400, "WaveLab", "Steinberg", 8, true, false},
        {2400, "Steinberg WaveLab Pro 11", "Steinberg Media", 8, true, true},
        {2400, "wavelab", "Steinberg", 8, false, false},
        {2400, "Test Host", "", 8, false, true},
    };
    for (const Case& c : cases) {
        EffectPtr effect = effectFor(c.version, c.product, c.vendor);
        ASSERT_NE(effect, nullptr) << c.product;
        EXPECT_EQ(effect->getAeffect()->numInputs, c.channels) << c.version << " " << c.product;
        EXPECT_EQ(effect->getAeffect()->numOutputs, c.channels) << c.version << " " << c.product;
        EXPECT_EQ(effect->internalChannelCount, c.channels) << c.product;
        EXPECT_EQ(effect->hasSerialisingLock(), c.serialised) << c.product;
        EXPECT_EQ(focusOnClick, c.nonSteinberg) << c.vendor;
        EXPECT_EQ(effect->uniqueId, 0x5464776Cu);
        EXPECT_TRUE(effect->connected);
    }
}

TEST(CAudioWrapperVST, NoVersionNoInstance)
{
    EXPECT_EQ(effectFor(0, "Test Host", "Test Maker"), nullptr);
}

TEST(CAudioWrapperVST, ChannelLabelsFollowTheArrangement)
{
    EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->channelLabels.getCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(effect->channelLabels.get(i), CString("IN").concat(CString::fromInt(i + 1).text()));

    std::vector<uint8_t> bytes(vst::speakerArrangementSize(8)), outBytes(vst::speakerArrangementSize(8));
    auto* in = reinterpret_cast<vst::VstSpeakerArrangement*>(bytes.data());
    auto* out = reinterpret_cast<vst::VstSpeakerArrangement*>(outBytes.data());
    in->numChannels = 2;
    out->numChannels = 2;
    std::strcpy(in->speakers[0].name, "L");
    std::memset(in->speakers[1].name, 'R', sizeof in->speakers[1].name);  // unterminated
    ASSERT_TRUE(effect->setSpeakerArrangement(in, out));
    ASSERT_EQ(effect->channelLabels.getCount(), 2);
    EXPECT_EQ(effect->channelLabels.get(0), "L");
    EXPECT_LT(effect->channelLabels.get(1).getLength(), vst::kSpeakerNameSize);
    // Narrower arrangements reach the graph at the next resume.
    effect->getAeffect()->dispatcher(effect->getAeffect(), vst::kEffectMainsChanged, 0, 1, nullptr, 0.0f);
    EXPECT_EQ(effect->inputChannels, 2);
    EXPECT_EQ(effect->getAeffect()->initialDelay, 10000);
}

TEST(CAudioWrapperVST, GlobalParametersAreSharedBetweenInstances)
{
    EffectPtr first = effectFor(2400, "Test Host", "Test Maker");
    EffectPtr second = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    CAudioWrapper::CGlobalParam* a = globalParam(first.get(), "plugin.modMain.meter-rmstime");
    CAudioWrapper::CGlobalParam* b = globalParam(second.get(), "plugin.modMain.meter-rmstime");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // 300 or 600 ms (the store holds the display text), other than the value held.
    const double before = element(b->getParam());
    const double wanted = std::fabs(before - 0.3) < 1e-9 ? 0.6 : 0.3;
    ASSERT_LT(a->getParam()->info.getMinValue(0), 0.3);
    ASSERT_GT(a->getParam()->info.getMaxValue(0), 0.6);
    setElement(a->getParam(), wanted);
    EXPECT_EQ(element(a->getParam()), wanted);
    EXPECT_EQ(element(b->getParam()), wanted);
    // A third instance starts from the stored value.
    EffectPtr third = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(element(globalParam(third.get(), "plugin.modMain.meter-rmstime")->getParam()), wanted);
}

// Edits of the same global parameter in two instances on two threads at once:
// each writes the store after leaving its own parameter's lock, so neither
// waits for the other.
TEST(CAudioWrapperVST, GlobalParametersEditedOnTwoThreadsDoNotDeadlock)
{
    EffectPtr first = effectFor(2400, "Test Host", "Test Maker");
    EffectPtr second = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    CAudioParam* a = globalParam(first.get(), "plugin.modMain.meter-rmstime")->getParam();
    CAudioParam* b = globalParam(second.get(), "plugin.modMain.meter-rmstime")->getParam();
    const double lo = a->info.getMinValue(0), hi = a->info.getMaxValue(0);
    auto edit = [lo, hi](CAudioParam* param, double base) {
        for (int i = 0; i < 300; ++i)
            setElement(param, lo + (hi - lo) * (base + double(i % 7) * 0.05));
    };
    auto one = std::async(std::launch::async, edit, a, 0.1);
    auto two = std::async(std::launch::async, edit, b, 0.5);
    const bool finished = one.wait_for(std::chrono::seconds(60)) == std::future_status::ready &&
                          two.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!finished) {
        ADD_FAILURE() << "two instances' edits deadlocked";
        std::_Exit(1);  // the stuck threads cannot be joined
    }
    // Both ended on one shared value (up to the text's rounding).
    EXPECT_NEAR(element(a), element(b), 0.001 * (hi - lo));
}

// Program changes reach the host's display, the host's own included; an
// edit of a host parameter is reported as automation once connected.
TEST(CAudioWrapperVST, ProgramChangesAndEditsReachTheHost)
{
    EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(effect, nullptr);
    HostAnswers& answers = hostAnswers();
    answers.updateDisplay = 0;
    effect->getAeffect()->dispatcher(effect->getAeffect(), vst::kEffectSetProgram, 0, 3, nullptr, 0.0f);
    EXPECT_EQ(effect->getProgram(), 3);
    EXPECT_EQ(answers.updateDisplay, 1) << "the host's own program change refreshes its display too";
    asSystemEntry([&] { effect->registry->setCurrentProgram(1, nullptr); });
    EXPECT_EQ(effect->getProgram(), 1);
    EXPECT_EQ(answers.updateDisplay, 2);
    answers.automate = 0;
    effect->getAeffect()->setParameter(effect->getAeffect(), 1, 0.5f);
    EXPECT_EQ(answers.automate, 0) << "the host's own change is not reported back";
    CAudioParam* delay = effect->getCollector()->getParam("plugin.modMain.modTidewell.adelay");
    setElement(delay, 0.0);
    EXPECT_EQ(answers.automate, 1);
}

namespace {

// Writes a 'dstr' entry of the maker's store; an empty text removes nothing
// but reads as the default.
void writeSetting(const char* entry, const char* text)
{
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.writeString(text), nullptr);
    CByteBuffer bytes;
    buffer.moveTo(bytes, true);
    CGlobalData::instance.write(entry, bytes, nullptr, kChunkIdString);
}

}  // namespace

// The maker's store settings read at creation, compared exactly.
TEST(CAudioWrapperVST, StoreSettingsSerialiseAndForceTwoChannels)
{
    struct Case {
        const char* text;
        bool on;
    };
    const Case cases[] = {{"1", true}, {"true", true}, {"TRUE", false}, {"2", false}, {"yes", false}, {"", false},
                          {"0", false}};
    for (const Case& c : cases) {
        writeSetting("vst-func-sync", c.text);
        writeSetting("force-2ch", c.text);
        EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->hasSerialisingLock(), c.on) << "'" << c.text << "'";
        EXPECT_EQ(effect->force2ch, c.on) << "'" << c.text << "'";
        EXPECT_EQ(effect->getAeffect()->numInputs, c.on ? 2 : 8) << "'" << c.text << "'";
        // Serialised or not, processing delays by the reported latency.
        effect->getAeffect()->dispatcher(effect->getAeffect(), vst::kEffectMainsChanged, 0, 1, nullptr, 0.0f);
        EXPECT_EQ(effect->getAeffect()->initialDelay, 10000);
    }
}

TEST(CAudioWrapperVST, PrecisionTakesOnlyZeroOrOne)
{
    EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->setProcessPrecision(1));
    EXPECT_TRUE(effect->isDoublePrecision());
    EXPECT_FALSE(effect->setProcessPrecision(2));
    EXPECT_TRUE(effect->isDoublePrecision());
    EXPECT_TRUE(effect->setProcessPrecision(0));
    EXPECT_FALSE(effect->isDoublePrecision());
    vst::VstSpeakerArrangement* in = nullptr;
    vst::VstSpeakerArrangement* out = nullptr;
    EXPECT_FALSE(effect->getSpeakerArrangement(&in, &out));
    EXPECT_EQ(in, nullptr);
}

// Offline rendering asks for oversampling by the maker's level and the rate.
TEST(CAudioWrapperVST, OfflineOversamplingModeFollowsLevelAndRate)
{
    struct Case {
        const char* level;
        bool offline;
        float rate;
        double mode;
    };
    const Case cases[] = {
        {"1", true, 44100.0f, 2.0},  {"1", true, 96000.0f, 1.0},  {"1", true, 192000.0f, 0.0},
        {"1", true, 72000.0f, 1.0},  {"2", true, 144000.0f, 1.0}, {"3", true, 44100.0f, 3.0},
        {"0x2", true, 44100.0f, 3.0}, {"x", true, 96000.0f, 1.0}, {"3", false, 44100.0f, 0.0},
    };
    for (const Case& c : cases) {
        writeSetting("oversampling-level", c.level);
        EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(effect, nullptr);
        hostAnswers().processLevel = c.offline ? vst::kProcessLevelOffline : 2;
        effect->getAeffect()->dispatcher(effect->getAeffect(), vst::kEffectSetSampleRate, 0, 0, nullptr, c.rate);
        effect->getAeffect()->dispatcher(effect->getAeffect(), vst::kEffectMainsChanged, 0, 1, nullptr, 0.0f);
        CAudioParam* mode = effect->getCollector()->getParam("plugin.modMain.host-oversampling-mode");
        CAudioParam* offline = effect->getCollector()->getParam("plugin.modMain.host-offline");
        EXPECT_EQ(element(mode), c.mode) << c.level << " " << c.rate;
        EXPECT_EQ(element(offline), c.offline ? 1.0 : 0.0) << c.level << " " << c.rate;
    }
    writeSetting("oversampling-level", "");
}

// Editor gestures reach the host for elements a host parameter binds, and
// only for those.
TEST(CAudioWrapperVST, EditGesturesOfBoundElementsReachTheHost)
{
    EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(effect, nullptr);
    HostAnswers& answers = hostAnswers();
    CAudioParam* delay = effect->getCollector()->getParam("plugin.modMain.modTidewell.adelay");
    CAudioParam* rms = effect->getCollector()->getParam("plugin.modMain.meter-rmstime");
    effect->beginParamEdit(delay, 0, 2);
    effect->endParamEdit(delay, 0, 2);
    EXPECT_EQ(answers.beginEdit, 1);
    EXPECT_EQ(answers.endEdit, 1);
    effect->beginParamEdit(delay, 1, 2);  // no host parameter for group 1
    effect->beginParamEdit(delay, 0, 9);
    effect->endParamEdit(rms, 0, 0);
    EXPECT_EQ(answers.beginEdit, 1);
    EXPECT_EQ(answers.endEdit, 1);
}

namespace {

CAudioParamUndo* undoOf(CAudioWrapperVST* effect)
{
    return dynamic_cast<CAudioParamUndo*>(effect->plugin->findObject("plugin.interface-base"));
}

// The history's labels after "Undo history start", and its position.
std::vector<std::string> undoSteps(CAudioParamUndo* undo, int32_t& position)
{
    CStringArray labels;
    undo->writeHistory(labels, position);
    std::vector<std::string> steps;
    for (int i = 1; i < labels.getCount(); ++i)
        steps.push_back(zemtest::str(labels.get(i)));
    return steps;
}

}  // namespace

// A program chunk given through the host's setChunk is one undo step: undo
// brings back the values held before, redo the chunk's.
TEST(CAudioWrapperVST, ProgramChunkRestoresAsOneUndoStep)
{
    EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(effect, nullptr);
    vst::AEffect* record = effect->getAeffect();
    CAudioParamUndo* undo = undoOf(effect.get());
    ASSERT_NE(undo, nullptr);
    CAudioParam* delay = effect->getCollector()->getParam("plugin.modMain.modTidewell.adelay");
    ASSERT_NE(delay, nullptr);
    const double lo = delay->info.getMinValue(0), hi = delay->info.getMaxValue(0);
    setElement(delay, lo + 0.25 * (hi - lo));
    const double saved = element(delay);
    void* data = nullptr;
    const vst::VstIntPtr bytes = record->dispatcher(record, vst::kEffectGetChunk, 1, 0, &data, 0.0f);
    ASSERT_GT(bytes, 16);
    ASSERT_NE(data, nullptr);
    const std::vector<unsigned char> chunk(static_cast<unsigned char*>(data),
                                           static_cast<unsigned char*>(data) + bytes);
    setElement(delay, lo + 0.75 * (hi - lo));
    const double edited = element(delay);
    ASSERT_NE(saved, edited);
    int32_t position = 0;
    const std::vector<std::string> before = undoSteps(undo, position);
    ASSERT_EQ(position, int32_t(before.size()));

    EXPECT_EQ(record->dispatcher(record, vst::kEffectSetChunk, 1, vst::VstIntPtr(chunk.size()),
                                 const_cast<unsigned char*>(chunk.data()), 0.0f),
              1);
    EXPECT_EQ(element(delay), saved);
    const std::vector<std::string> after = undoSteps(undo, position);
    ASSERT_EQ(after.size(), before.size() + 1) << "one step for the whole chunk";
    EXPECT_EQ(position, int32_t(after.size()));

    asSystemEntry([&] { undo->setPosition(position - 1, true); });
    EXPECT_EQ(element(delay), edited);
    asSystemEntry([&] { undo->setPosition(position, true); });
    EXPECT_EQ(element(delay), saved);

    // A damaged chunk records nothing.
    std::vector<unsigned char> damaged = chunk;
    damaged.resize(damaged.size() - 1);
    EXPECT_EQ(record->dispatcher(record, vst::kEffectSetChunk, 1, vst::VstIntPtr(damaged.size()), damaged.data(),
                                 0.0f),
              0);
    EXPECT_EQ(undoSteps(undo, position).size(), after.size());
    EXPECT_EQ(element(delay), saved);
}

// A program renamed by the host is renamed and recorded as one undo step
// "Program name change"; undo brings back the old name.
TEST(CAudioWrapperVST, ProgramNameFromTheHostIsOneUndoStep)
{
    EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(effect, nullptr);
    vst::AEffect* record = effect->getAeffect();
    CAudioParamUndo* undo = undoOf(effect.get());
    ASSERT_NE(undo, nullptr);
    char name[vst::kProgramNameSize + 8] = {};
    record->dispatcher(record, vst::kEffectGetProgramName, 0, 0, name, 0.0f);
    const std::string old = name;
    int32_t position = 0;
    const std::vector<std::string> before = undoSteps(undo, position);
    char wanted[] = "Renamed";
    ASSERT_NE(old, wanted);
    record->dispatcher(record, vst::kEffectSetProgramName, 0, 0, wanted, 0.0f);
    std::memset(name, 0, sizeof name);
    record->dispatcher(record, vst::kEffectGetProgramName, 0, 0, name, 0.0f);
    EXPECT_STREQ(name, wanted);
    const std::vector<std::string> after = undoSteps(undo, position);
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), "Program name change");
    asSystemEntry([&] { undo->setPosition(position - 1, true); });
    std::memset(name, 0, sizeof name);
    record->dispatcher(record, vst::kEffectGetProgramName, 0, 0, name, 0.0f);
    EXPECT_EQ(std::string(name), old);
}

namespace {

int64_t poolChunks()
{
    int64_t n = 0;
    for (int i = 0; i < kMemClassCount; ++i)
        n += memClassStats(i).chunkCount;
    return n;
}

int processThreads()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int n = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        n += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return n;
}

}  // namespace

// An instance whose init refuses (a plug-in code of three characters, read
// after the instance's tree and engine exist): the error is reported once,
// the host gets no instance, and the tree, engine and workers are gone.
TEST(CAudioWrapperVST, RefusedInitReportsOnceAndLeavesNothing)
{
    CObject* project = CObject::getSharedRoot()->findObject("project");
    ASSERT_NE(project, nullptr);
    const CString code = project->getStringAttrCopy("plugin-code", emptyString);
    hostAnswers() = HostAnswers();
    CSystem::setErrorWindowSuppressed(true);
    // Each refused instance's record then takes the place of an older one.
    fillRecordQuarantine();
    ASSERT_EQ(zemtest::takeChain(project->setAttribute("plugin-code", "abc", true)), "");
    {
        zemtest::LogCapture log;
        EXPECT_EQ(CAudioWrapperVST::createEffect(&testHost), nullptr);
        int reported = 0;
        for (const std::string& line : log.lines())
            reported += line.find("Invalid plug-in code in string 'abc'.") != std::string::npos;
        EXPECT_EQ(reported, 1);
    }
    const int64_t chunks = poolChunks();
    const int threads = processThreads();
    {
        zemtest::LogCapture quiet;
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(CAudioWrapperVST::createEffect(&testHost), nullptr);
    }
    EXPECT_EQ(poolChunks(), chunks);
    EXPECT_EQ(processThreads(), threads);
    ASSERT_EQ(zemtest::takeChain(project->setAttribute("plugin-code", code, true)), "");
    EffectPtr effect(makeEffect());
    EXPECT_NE(effect, nullptr);
}

// With every engine buffer taken the host's input cannot enter the graph:
// the outputs are written with silence (never left as they were), the
// wrapper says so once, and audio flows again once buffers are back.
TEST(CAudioWrapperVST, EmptyBufferPoolGivesSilenceAndOneLogLine)
{
    EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(effect, nullptr);
    vst::AEffect* record = effect->getAeffect();
    record->dispatcher(record, vst::kEffectSetSampleRate, 0, 0, nullptr, 48000.0f);
    record->dispatcher(record, vst::kEffectSetBlockSize, 0, 512, nullptr, 0.0f);
    effect->getAeffect()->dispatcher(effect->getAeffect(), vst::kEffectMainsChanged, 0, 1, nullptr, 0.0f);
    auto* context = dynamic_cast<CDCDAWContextObject*>(effect->plugin->findObject("plugin.dcdaw-context"));
    ASSERT_NE(context, nullptr);
    CDCDAWEngine* engine = context->getEngine();
    const int frames = 512;
    const int latency = record->initialDelay;
    ASSERT_GT(latency, 0);
    const size_t channels = size_t(record->numInputs);
    std::vector<std::vector<float>> in(channels, std::vector<float>(frames, 0.5f));
    std::vector<std::vector<float>> out(size_t(record->numOutputs), std::vector<float>(frames));
    std::vector<float*> ins, outs;
    for (auto& c : in)
        ins.push_back(c.data());
    for (auto& c : out)
        outs.push_back(c.data());
    // Warm up so that the graph's own buffers exist, then take the rest.
    record->processReplacing(record, ins.data(), outs.data(), frames);
    std::vector<int32_t> taken;
    for (int32_t id; (id = engine->acquireBuffer(8)) != -1;)
        taken.push_back(id);
    ASSERT_FALSE(taken.empty());

    const std::string line = "The engine's buffer pool is empty: a host input channel is silent";
    zemtest::LogCapture log;
    const int blocks = (latency + 4 * frames) / frames;
    for (int b = 0; b < blocks; ++b) {
        for (auto& c : out)
            std::fill(c.begin(), c.end(), 7.0f);
        record->processReplacing(record, ins.data(), outs.data(), frames);
        for (size_t c = 0; c < out.size(); ++c)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(out[c][size_t(i)], 0.0f) << "channel " << c << " block " << b;
    }
    EXPECT_EQ(log.count(line), 1);

    for (int32_t id : taken)
        engine->releaseBuffer(id);
    float last = 0.0f;
    for (int b = 0; b < blocks; ++b) {
        record->processReplacing(record, ins.data(), outs.data(), frames);
        last = out[0][frames - 1];
    }
    EXPECT_NEAR(last, 0.5f, 1e-3) << "the input flows again once buffers are back";
    EXPECT_EQ(log.count(line), 1);
}

// A block skipped while a set-up ran keeps its input: it goes through the
// graph ahead of the next block, so a click in it comes out one latency
// later, and a click after it on time. A skip longer than the room kept
// puts silence in for the rest: the click past the room is lost, the
// timeline still kept. A suspend after the skip drops what it kept.
TEST(CAudioWrapperVST, SkippedBlocksGoInAheadOfTheNextBlock)
{
    constexpr int kBlock = 512;
    struct Row {
        const char* name;
        int skipped;     // frames of the skipped block
        int clickAt;     // in the skipped block
        bool suspend;    // and resume after the skip
        bool clickHeard;
    } rows[] = {
        {"one block", kBlock, 100, false, true},
        {"longer than the room", CAudioWrapper::kSkipFrames + 1000, CAudioWrapper::kSkipFrames + 500, false, false},
        {"a suspend after it", kBlock, 100, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(effect, nullptr);
        vst::AEffect* record = effect->getAeffect();
        record->dispatcher(record, vst::kEffectMainsChanged, 0, 1, nullptr, 0.0f);
        const int latency = record->initialDelay;
        const int channels = record->numInputs;
        std::vector<std::vector<float>> in(static_cast<size_t>(channels)), out(static_cast<size_t>(channels));
        std::vector<float*> ins, outs;
        for (int c = 0; c < channels; ++c) {
            ins.push_back(nullptr);
            outs.push_back(nullptr);
        }
        std::vector<int64_t> heard;
        int64_t position = 0;
        // One block from `position`, a click at `click` (stream frame) when inside.
        auto play = [&](int frames, int64_t click, bool skip) {
            for (int c = 0; c < channels; ++c) {
                in[size_t(c)].assign(size_t(frames), 0.0f);
                out[size_t(c)].assign(size_t(frames), 5.0f);
                if (click >= position && click < position + frames)
                    in[size_t(c)][size_t(click - position)] = 1.0f;
                ins[size_t(c)] = in[size_t(c)].data();
                outs[size_t(c)] = out[size_t(c)].data();
            }
            if (skip)
                effect->skipBlock(reinterpret_cast<const void* const*>(ins.data()), frames, false);
            else
                record->processReplacing(record, ins.data(), outs.data(), frames);
            for (int i = 0; i < frames && !skip; ++i)
                if (out[0][size_t(i)] > 0.5f)
                    heard.push_back(position + i);
            position += frames;
        };
        for (int b = 0; b < 4; ++b)
            play(kBlock, -1, false);
        const int64_t skippedClick = position + row.clickAt;
        play(row.skipped, skippedClick, true);
        if (row.suspend) {
            record->dispatcher(record, vst::kEffectMainsChanged, 0, 0, nullptr, 0.0f);
            record->dispatcher(record, vst::kEffectMainsChanged, 0, 1, nullptr, 0.0f);
        }
        const int64_t laterClick = position + 300;
        while (position < laterClick + latency + kBlock)
            play(kBlock, laterClick, false);
        std::vector<int64_t> expected;
        if (row.clickHeard)
            expected.push_back(skippedClick + latency);
        expected.push_back(laterClick + latency);
        EXPECT_EQ(heard, expected);
    }
}

// Set-ups of the real effect on several threads while it plays, under the
// lock check: what a resume asks the host is asked before its turn and
// goes to that resume only, so no thread asks the host while it holds the
// set-up lock, however the turns fall.
TEST(CAudioWrapperVST, SetUpsOnSeveralThreadsAskTheHostNothingInTheirTurn)
{
    const struct {
        const char* name;
        bool secondSetUpThread;
        bool audioSetsUp;  // the audio thread suspends and resumes it too
        bool chunks;       // the set-up threads load chunks between
    } rows[] = {
        {"two threads each suspending and resuming", true, false, false},
        {"the audio thread's own suspend and resume beside the main thread's set-ups and chunk loads", false, true,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(effect, nullptr);
        vst::AEffect* record = effect->getAeffect();
        record->dispatcher(record, vst::kEffectMainsChanged, 0, 1, nullptr, 0.0f);
        void* data = nullptr;
        const vst::VstIntPtr bytes = record->dispatcher(record, vst::kEffectGetChunk, 0, 0, &data, 0.0f);
        ASSERT_GT(bytes, 0);
        const std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + bytes);

        LockReports reports;
        std::atomic<int> setUpThreads{row.secondSetUpThread ? 2 : 1};
        auto setUps = [&](vst::VstInt32 frames) {
            std::vector<char> copy = chunk;
            for (int round = 0; round < 150; ++round) {
                record->dispatcher(record, vst::kEffectMainsChanged, 0, 0, nullptr, 0.0f);
                record->dispatcher(record, vst::kEffectSetBlockSize, 0, frames, nullptr, 0.0f);
                record->dispatcher(record, vst::kEffectSetSampleRate, 0, 0, nullptr, 48000.0f);
                record->dispatcher(record, vst::kEffectMainsChanged, 0, 1, nullptr, 0.0f);
                if (row.chunks)
                    record->dispatcher(record, vst::kEffectSetChunk, 0, vst::VstIntPtr(copy.size()), copy.data(),
                                       0.0f);
            }
            --setUpThreads;
        };
        std::thread main([&] { setUps(256); });
        std::thread second([&] {
            if (row.secondSetUpThread)
                setUps(512);
        });
        std::thread audio([&] {
            const int channels = record->numInputs;
            std::vector<std::vector<float>> in(size_t(channels), std::vector<float>(256, 0.25f));
            std::vector<std::vector<float>> out(size_t(channels), std::vector<float>(256));
            std::vector<float*> ins, outs;
            for (int c = 0; c < channels; ++c) {
                ins.push_back(in[size_t(c)].data());
                outs.push_back(out[size_t(c)].data());
            }
            for (int block = 0; setUpThreads > 0; ++block) {
                record->processReplacing(record, ins.data(), outs.data(), 256);
                if (row.audioSetsUp && block % 2 == 0)
                    record->dispatcher(record, vst::kEffectMainsChanged, 0, block % 4 == 0 ? 0 : 1, nullptr, 0.0f);
            }
        });
        main.join();
        second.join();
        audio.join();
        EXPECT_EQ(reports.count(), 0) << reports.first();
    }
}
