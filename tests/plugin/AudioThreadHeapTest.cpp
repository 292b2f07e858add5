// The host's audio thread once the instance is resumed: the first block
// after resume makes no heap call (its delay lines' rings and the engine's
// buffers were taken at resume), and automation with its cross-fades after
// a short warm-up, with the editor open, makes no call to the C heap, also
// while the editor's thread is stalled and the editor's messages pile up,
// and nor calls the small-object allocator or takes the editor's locks while
// the editor catches up under automation; the editor then shows what the
// engine holds.
// The blocks run on a thread of their own while this thread keeps the
// editor's window alive, as a host's audio and UI threads do.

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CAudioInterfaceConnector.h"
#include "Audio/Link/CAudioInterfaceListeners.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "UI/CStdEventBridge.h"
#include "UI/Params/CParamBridgeAudio.h"

#include "HeapCounter.h"
#include "WrapperTestSupport.h"

#include "EditorCycle.h"
#include "Watchdog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace zem;
using namespace zem::vst;
using namespace plugintest;
using zemtest::dispatch;

namespace {

constexpr int kBlockFrames = 512;

// Host buffers of every channel of the instance, holding a ramp.
struct HostBuffers {
    explicit HostBuffers(const AEffect* record, int frames = kBlockFrames)
        : ins(size_t(record->numInputs), std::vector<float>(size_t(frames))),
          outs(size_t(record->numOutputs), std::vector<float>(size_t(frames)))
    {
        for (size_t c = 0; c < ins.size(); ++c)
            for (int i = 0; i < frames; ++i)
                ins[c][size_t(i)] = float((i % 97) * 0.01 - 0.5) * float(c + 1) / 8.0f;
        for (auto& b : ins)
            in.push_back(b.data());
        for (auto& b : outs)
            out.push_back(b.data());
    }
    std::vector<std::vector<float>> ins, outs;
    std::vector<float*> in, out;
};

struct AudioThreadCalls {
    int64_t heap = 0;  // the C heap: malloc, calloc, realloc, free
    int64_t pool = 0;  // the small-object allocator
};

// Runs `blocks` host blocks on an audio thread of its own, `perBlock` (the
// host's automation) before each, and answers the heap calls that thread
// made from block `countFrom` on. Meanwhile this thread pumps its messages
// and gives the editor its idle calls.
AudioThreadCalls audioThreadHeapCalls(AEffect* record, int blocks, int countFrom,
                                      const std::function<void(int)>& perBlock)
{
    HostBuffers buffers(record);
    std::atomic<bool> done{false};
    AudioThreadCalls calls;
    std::thread audio([&] {
        {
            zemtest::HeapWatch watch;
            AudioThreadCalls before;
            for (int b = 0; b < blocks; ++b) {
                if (b == countFrom)
                    before = {watch.heapCalls(), watch.poolAllocations()};
                perBlock(b);
                record->processReplacing(record, buffers.in.data(), buffers.out.data(), kBlockFrames);
            }
            calls = {watch.heapCalls() - before.heap, watch.poolAllocations() - before.pool};
        }
        done = true;
    });
    while (!done) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        dispatch(record, kEffectEditIdle);
        Sleep(1);
    }
    audio.join();
    return calls;
}

// Hands this thread's windows (an editor's) their waiting messages.
void pumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Every delay and the bypass the editor shows, group by group, is the
// engine's value.
void expectEditorShowsEngine(CAudioWrapperVST* effect, CObject* editorRoot)
{
    for (const char* name : {"ui.bypass-bridge", "ui.adelay-bridge", "ui.sdelay-bridge"}) {
        SCOPED_TRACE(name);
        auto* bridge = dynamic_cast<CParamBridgeAudio*>(editorRoot->findObject(name));
        ASSERT_NE(bridge, nullptr);
        CAudioParam* param = effect->getCollector()->getParam(bridge->getStringAttr("param"));
        ASSERT_NE(param, nullptr);
        std::vector<double> engine;
        {
            CLock guard(param->getLock());
            for (int g = 0; g < param->controlStorage.getGroupCount(); ++g)
                engine.push_back(param->controlStorage.getElementValue(g, 0));
        }
        ASSERT_FALSE(engine.empty());
        for (int g = 0; g < int(engine.size()); ++g) {
            double shown[kUIParamMaxValues] = {};
            bridge->getValues(g, 0, shown);
            EXPECT_EQ(shown[0], engine[size_t(g)]) << "group " << g;
        }
    }
}

void resume(AEffect* record, float rate, int frames = kBlockFrames)
{
    dispatch(record, kEffectSetSampleRate, 0, 0, nullptr, rate);
    dispatch(record, kEffectSetBlockSize, 0, frames);
    dispatch(record, kEffectMainsChanged, 0, 1);
}

}  // namespace

// The first block after resume, of a fresh instance and of one resumed
// again after it ran, at two rates.
TEST(AudioThreadHeap, FirstBlockAfterResumeMakesNone)
{
    for (float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        OpenEffect effect = openEffect();
        ASSERT_NE(effect, nullptr);
        AEffect* record = effect->getAeffect();
        resume(record, rate);
        AudioThreadCalls first = audioThreadHeapCalls(record, 1, 0, [](int) {});
        EXPECT_EQ(first.heap, 0) << "fresh instance";
        EXPECT_EQ(first.pool, 0) << "fresh instance";
        audioThreadHeapCalls(record, 40, 0, [](int) {});
        dispatch(record, kEffectMainsChanged, 0, 0);
        resume(record, rate);
        first = audioThreadHeapCalls(record, 1, 0, [](int) {});
        EXPECT_EQ(first.heap, 0) << "resumed again";
        EXPECT_EQ(first.pool, 0) << "resumed again";
    }
}

// Blocks skipped while a set-up ran, and the blocks that put the input
// kept ahead of their own, make no heap call either.
TEST(AudioThreadHeap, SkippedBlocksAndTheBlocksAfterThemMakeNone)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    AEffect* record = effect->getAeffect();
    resume(record, 44100.0f);
    const HostBuffers skipped(record);
    audioThreadHeapCalls(record, 40, 0, [](int) {});
    const AudioThreadCalls calls = audioThreadHeapCalls(record, 12, 0, [&](int b) {
        for (int i = 0; i < b % 3; ++i)
            effect->skipBlock(reinterpret_cast<const void* const*>(skipped.in.data()), kBlockFrames, false);
    });
    EXPECT_EQ(calls.heap, 0);
    EXPECT_EQ(calls.pool, 0);
}

// A short warm-up, then host automation of the delays of group 0 (each
// change a cross-fade of the delay lines) and of Bypass (a cross-fade of
// the bypass, and the delay stage keeping its input while unheard), with
// the editor open: no call reaches the C heap.
TEST(AudioThreadHeap, AutomationAndFadesWithTheEditorOpenMakeNone)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    AEffect* record = effect->getAeffect();
    resume(record, 48000.0f);
    zemtest::HostWindow host;
    ASSERT_EQ(dispatch(record, kEffectEditOpen, 0, 0, host.get()), 1);
    const int warmUp = 4;
    const AudioThreadCalls calls = audioThreadHeapCalls(record, warmUp + 300, warmUp, [record](int b) {
        if (b < warmUp)
            return;
        // ADelay0..3 and SDelay0..3 follow Bypass in the host's list.
        record->setParameter(record, 1 + b % 8, float((b * 37) % 100) / 100.0f);
        if (b % 29 == 0)
            record->setParameter(record, 0, float((b / 29) % 2));
    });
    EXPECT_EQ(calls.heap, 0);
    dispatch(record, kEffectEditClose);
}

// Host automation of every exposed parameter in every block while the
// product's editor is open and its thread stops for a second, then catches
// up. The audio thread makes no C heap call, however many messages for the
// editor pile up meanwhile, and afterwards every value the editor shows is
// the engine's.
TEST(AudioThreadHeap, AutomationWhileTheEditorStallsMakesNoneAndTheEditorCatchesUp)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    AEffect* record = effect->getAeffect();
    resume(record, 48000.0f);
    zemtest::HostWindow host;
    ProductEditorTree editor(effect.get(), host.get());
    ASSERT_EQ(editor.error, "");
    auto* connector =
        dynamic_cast<CAudioInterfaceClientConnector*>(editor.root->findObject("ui.interface-client-connector"));
    ASSERT_NE(connector, nullptr);
    // Bypass, then ADelay0..3 and SDelay0..3.
    const int automated = 9;
    ASSERT_GE(record->numParams, automated);

    const int warmUp = 4;
    const int stalledAtLeast = 200;  // blocks, each sending every automated value
    HostBuffers buffers(record);
    std::atomic<bool> stallBegun{false};
    std::atomic<int> stalledBlocks{0};
    std::atomic<bool> stalling{true};
    std::atomic<bool> automationOver{false};
    std::atomic<bool> done{false};
    int64_t heapCalls = 0;
    std::thread audio([&] {
        for (int b = 0; b < warmUp; ++b)
            record->processReplacing(record, buffers.in.data(), buffers.out.data(), kBlockFrames);
        while (!stallBegun)
            Sleep(1);
        {
            zemtest::HeapWatch watch;
            for (int b = 0; stalling; ++b) {
                for (int p = 0; p < automated; ++p)
                    record->setParameter(record, p, float((b * 37 + p * 11) % 100) / 100.0f);
                record->processReplacing(record, buffers.in.data(), buffers.out.data(), kBlockFrames);
                ++stalledBlocks;
            }
            automationOver = true;
            // The editor catches up meanwhile.
            for (int b = 0; b < 100; ++b)
                record->processReplacing(record, buffers.in.data(), buffers.out.data(), kBlockFrames);
            heapCalls = watch.heapCalls();
        }
        done = true;
    });
    // Warm-up with the editor served, then the stall; automation ends
    // before the editor runs again.
    for (int i = 0; i < 20; ++i) {
        pumpMessages();
        Sleep(1);
    }
    stallBegun = true;
    Sleep(1000);
    while (stalledBlocks < stalledAtLeast)
        Sleep(1);
    stalling = false;
    while (!automationOver)
        Sleep(1);
    while (!done) {
        pumpMessages();
        Sleep(1);
    }
    audio.join();
    for (int i = 0; i < 20 || connector->getQueuedCount() > 0; ++i) {
        pumpMessages();
        Sleep(1);
    }
    EXPECT_EQ(heapCalls, 0);
    expectEditorShowsEngine(effect.get(), editor.root);
}

// Host automation of every exposed parameter in every block while the
// editor's thread first stops, then catches up with the automation going on.
// On the audio thread after warm-up, in both phases: no call to the C heap,
// no entry into the locks the editor's thread holds beyond a copy (the event
// bridge's, which a post takes; the drain's, held while the editor handles
// messages; the engine side's command lock) and no call to the small-object
// allocator (the change events come from the collector's reserve, the
// editor's messages from the writer's scratch). Afterwards the editor shows
// what the engine holds.
TEST(AudioThreadHeap, AutomationWhileTheEditorStallsAndCatchesUpTakesNoEditorLockOrExtraPoolBlock)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    AEffect* record = effect->getAeffect();
    resume(record, 48000.0f);
    zemtest::HostWindow host;
    ProductEditorTree editor(effect.get(), host.get());
    ASSERT_EQ(editor.error, "");
    auto* connector =
        dynamic_cast<CAudioInterfaceClientConnector*>(editor.root->findObject("ui.interface-client-connector"));
    ASSERT_NE(connector, nullptr);
    uint32_t uiThread = 0;
    CObjectEventBridge* found = nullptr;
    connector->findEventBridge(uiThread, found);
    auto* bridge = dynamic_cast<CUIEventBridge*>(found);
    ASSERT_NE(bridge, nullptr);
    auto* engineSide =
        dynamic_cast<CAudioInterfaceBaseConnector*>(effect->plugin->findObject("plugin.interface-base-connector"));
    ASSERT_NE(engineSide, nullptr);
    zemtest::clearWatchedLocks();
    zemtest::watchLock(bridge->getLock().get());
    zemtest::watchLock(connector->getLock().get());
    zemtest::watchLock(engineSide->getLock().get());
    const int automated = 9;  // Bypass, then ADelay0..3 and SDelay0..3
    ASSERT_GE(record->numParams, automated);

    struct Phase {
        const char* name;
        int64_t heap = 0, pool = 0, locks = 0;
        int blocks = 0;
    };
    Phase stalled{"stalled"};
    Phase catchingUp{"catching up"};
    const int warmUp = 50;
    const int perPhase = 200;  // blocks at least
    const int servedRounds = 50;  // the editor's message rounds while automated
    HostBuffers buffers(record);
    std::atomic<int> stage{0};  // 0 warm-up, 1 stalled, 2 catching up, 3 over
    std::atomic<int> rounds{0};
    std::thread audio([&] {
        auto block = [&](int b) {
            for (int p = 0; p < automated; ++p)
                record->setParameter(record, p, float((b * 37 + p * 11) % 100) / 100.0f);
            record->processReplacing(record, buffers.in.data(), buffers.out.data(), kBlockFrames);
        };
        int b = 0;
        for (; b < warmUp; ++b) {
            block(b);
            Sleep(1);
        }
        zemtest::HeapWatch watch;
        auto take = [&](Phase& phase, int blocks, int64_t heap0, int64_t pool0, int64_t locks0) {
            phase.blocks = blocks;
            phase.heap = watch.heapCalls() - heap0;
            phase.pool = watch.poolCalls() - pool0;
            phase.locks = watch.lockEntries() - locks0;
        };
        stage = 1;
        for (int i = 0; i < perPhase; ++i)
            block(b++);
        take(stalled, perPhase, 0, 0, 0);
        const int64_t heap0 = watch.heapCalls(), pool0 = watch.poolCalls(), locks0 = watch.lockEntries();
        const int roundsBefore = rounds;
        stage = 2;
        int i = 0;
        for (; i < perPhase || rounds - roundsBefore < servedRounds; ++i) {
            block(b++);
            Sleep(1);
        }
        take(catchingUp, i, heap0, pool0, locks0);
        stage = 3;
    });
    while (stage == 0) {
        pumpMessages();
        Sleep(1);
    }
    while (stage == 1)
        Sleep(1);
    while (stage == 2) {
        pumpMessages();
        ++rounds;
        Sleep(1);
    }
    audio.join();
    for (int i = 0; i < 20 || connector->getQueuedCount() > 0; ++i) {
        pumpMessages();
        Sleep(1);
    }
    zemtest::clearWatchedLocks();
    for (const Phase& phase : {stalled, catchingUp}) {
        SCOPED_TRACE(phase.name);
        EXPECT_EQ(phase.heap, 0) << "in " << phase.blocks << " blocks";
        EXPECT_EQ(phase.pool, 0) << "in " << phase.blocks << " blocks";
        EXPECT_EQ(phase.locks, 0);
    }
    EXPECT_EQ(effect->getCollector()->getEventsBeyondReserve(), 0);
    expectEditorShowsEngine(effect.get(), editor.root);
}

// Host automation of every exposed parameter in every block for longer
// than the collector's spare change events last without their return, with
// no editor: the events come back at the commits, so none is made or
// dropped on the audio thread.
TEST(AudioThreadHeap, LongAutomationWithoutTheEditorRunsOnTheSpareEvents)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    AEffect* record = effect->getAeffect();
    resume(record, 48000.0f);
    const int automated = 9;  // Bypass, then ADelay0..3 and SDelay0..3
    ASSERT_GE(record->numParams, automated);
    const int warmUp = 50;
    const int blocks = 2 * CAudioParamCollector::kReservedEvents / automated + warmUp;
    const AudioThreadCalls calls = audioThreadHeapCalls(record, blocks, warmUp, [&](int b) {
        for (int p = 0; p < automated; ++p)
            record->setParameter(record, p, float((b * 37 + p * 11) % 100) / 100.0f);
    });
    EXPECT_EQ(calls.heap, 0);
    EXPECT_EQ(calls.pool, 0);
    EXPECT_GT(effect->getCollector()->getEventReserve().getSpareCount(), 0);
    EXPECT_EQ(effect->getCollector()->getEventsBeyondReserve(), 0);
}

// A host that reports its process level as offline and realtime in turn,
// block after block, for longer than the collector's spare change events
// last, with no other change coming: the instance's own changes of its
// offline and oversampling state, applied on the audio thread, are retired
// each block, so that thread makes no heap or pool call after warm-up and
// no change event beyond the reserve.
TEST(AudioThreadHeap, OfflineStateTurnsAloneMakeNoneAfterWarmUp)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    AEffect* record = effect->getAeffect();
    resume(record, 48000.0f);
    const int warmUp = 50;
    const int blocks = 2 * CAudioParamCollector::kReservedEvents + warmUp;
    const AudioThreadCalls calls = audioThreadHeapCalls(record, blocks, warmUp, [](int b) {
        hostAnswers().processLevel = b % 2 ? kProcessLevelOffline : 2;
    });
    EXPECT_EQ(calls.heap, 0);
    EXPECT_EQ(calls.pool, 0);
    EXPECT_EQ(effect->getCollector()->getEventsBeyondReserve(), 0);
    CAudioParam* offline = effect->getCollector()->getParam("plugin.modMain.host-offline");
    EXPECT_LE(offline->changeQueue.getCapacity(), CAudioParamCollector::kReservedParamEvents * 2);
}

namespace {

// What the editor's thread does, as it does it: a drag of a delay knob (one
// edit transaction of a few values, which also names the program "User"),
// and every fourth gesture a new instance name typed into the name field;
// undo and redo of the last step (after two drags); program changes;
// Factory ROM presets activated; channel groups: the digits of group 1
// during the warm-up, then groups 2 to 4 one after another, each set from
// its least significant digit up (its elements growing one by one to four,
// past any it held); or bursts: a drag, a program change, an undo and a
// redo one by one during the warm-up, then all of them and two drags more
// as one gesture (more changes of the digits, and of the delays they make,
// in one block than ever before).
enum class Gesture { none, knobs, undoRedo, programs, romPresets, channelGroups, bursts };

// Hears nothing: the registry's id for the gestures' commands.
class QuietRegistryListener : public CAudioInterfaceRegistryListener {
public:
    void registryConnected() override {}
};

class EditorGestures {
public:
    EditorGestures(CObject* editorRoot, CAudioParamUndo* undo, Gesture kind)
        : adelay(dynamic_cast<CParamBridgeAudio*>(editorRoot->findObject("ui.adelay-bridge"))),
          sdelay(dynamic_cast<CParamBridgeAudio*>(editorRoot->findObject("ui.sdelay-bridge"))),
          instanceName(dynamic_cast<CParamBridgeAudio*>(editorRoot->findObject("ui.instance-name-bridge"))),
          client(dynamic_cast<CAudioInterfaceClient*>(editorRoot->findObject("ui.interface-client"))),
          undo(undo),
          kind(kind)
    {
        if (client)
            client->addRegistryListener("plugin.param-registry", &listener, registryId);
    }
    ~EditorGestures()
    {
        if (client)
            client->removeRegistryListener(registryId);
    }
    EditorGestures(const EditorGestures&) = delete;
    EditorGestures& operator=(const EditorGestures&) = delete;

    bool ready() const
    {
        return adelay && sdelay && instanceName && client && undo && adelay->isReady() && sdelay->isReady() &&
               instanceName->isReady();
    }
    // Gesture n; warmedUp once the warm-up is over.
    void make(int n, bool warmedUp)
    {
        switch (kind) {
        case Gesture::none:
            return;
        case Gesture::knobs:
            if (n % 4 == 3)
                instanceName->setValueText(0, 0, 0, n % 8 == 3 ? CString("Take A") : CString("Take B"));
            else
                drag(n);
            return;
        case Gesture::channelGroups:
            if (!warmedUp) {
                drag(adelay, 0, n % 4, n);
            } else {
                drag(adelay, 1 + afterWarmUp / 4 % 3, afterWarmUp % 4, n);
                ++afterWarmUp;
            }
            return;
        case Gesture::bursts:
            if (warmedUp || n % 4 == 0)
                drag(adelay, 0, n % 4, n);
            if (warmedUp || n % 4 == 1)
                client->setCurrentProgram(registryId, n / 4 % 2);
            if (warmedUp) {
                drag(adelay, 0, (n + 1) % 4, n + 1);
                drag(adelay, 0, (n + 2) % 4, n + 2);
            }
            if (warmedUp || n % 4 == 2)
                stepUndo(-1);
            if (warmedUp || n % 4 == 3)
                stepUndo(1);
            return;
        case Gesture::undoRedo:
            if (n < 2) {
                drag(n);
                return;
            }
            if (n == 2)
                undoLabels(undo, top);
            client->setUndoPosition(n % 2 ? top : top - 1);
            return;
        case Gesture::programs:
            client->setCurrentProgram(registryId, n % 2);
            return;
        case Gesture::romPresets:
            client->activateRomPreset(registryId, n % 2);
            return;
        }
    }

private:
    void drag(int n) { drag(n % 2 ? sdelay : adelay, n % 4, 0, n); }
    // Four steps of one digit of a group.
    void drag(CParamBridgeAudio* knob, int group, int element, int n)
    {
        const double low = knob->getMinValue(0), high = knob->getMaxValue(0);
        knob->beginChange(group, 0, 0);
        for (int step = 1; step <= 4; ++step) {
            const double value = low + (high - low) * double((n * 13 + step * 7) % 20) / 20.0;
            knob->setValues(group, element, 1, &value, false);
        }
        knob->endChange();
    }
    // One step back (-1) or forward (1) in the undo history, as the
    // history's buttons ask.
    void stepUndo(int32_t step)
    {
        int32_t position = 0;
        undoLabels(undo, position);
        client->setUndoPosition(position + step);
    }

    CParamBridgeAudio* adelay;
    CParamBridgeAudio* sdelay;
    CParamBridgeAudio* instanceName;
    CAudioInterfaceClient* client;
    CAudioParamUndo* undo;
    Gesture kind;
    QuietRegistryListener listener;
    int32_t registryId = -1;
    int32_t top = 0;  // the undo position after the drags
    int afterWarmUp = 0;  // gestures made since the warm-up
};

}  // namespace

// Host automation of every exposed parameter in every block, the editor's
// gestures (made on this thread, as the editor's are, and committed on the
// audio thread: knob drags and typing, undo and redo, program changes, ROM
// presets activated, channel groups set after the warm-up, bursts of
// gestures in one block), or both, at the host's smallest and its usual
// block size, while the editor's thread first stops serving its messages
// (its gestures go on), then catches up. With late blocks, each gesture is
// made while the audio thread waits before its next block, as when the
// host's callback comes late, so that all its changes commit in one block.
// After a warm-up under the same load and block size, the audio thread makes
// no call to the C heap or to the small-object allocator in either phase,
// and the editor then shows what the engine holds.
TEST(AudioThreadHeap, AutomationAndGesturesAtEveryBlockSizeMakeNoneAfterWarmUp)
{
    struct Case {
        int frames;
        bool automation;
        Gesture gestures;
        bool lateBlocks;
        const char* load;
    };
    const Case cases[] = {
        {64, true, Gesture::none, false, "automation"},
        {64, false, Gesture::knobs, false, "gestures"},
        {64, true, Gesture::knobs, false, "both"},
        {64, false, Gesture::undoRedo, false, "undo and redo"},
        {64, false, Gesture::programs, false, "program changes"},
        {64, false, Gesture::romPresets, false, "ROM presets"},
        {64, false, Gesture::channelGroups, false, "channel groups"},
        {64, true, Gesture::bursts, true, "bursts in one block, with automation"},
        {512, true, Gesture::none, false, "automation"},
        {512, false, Gesture::knobs, false, "gestures"},
        {512, true, Gesture::knobs, false, "both"},
        {512, false, Gesture::undoRedo, false, "undo and redo"},
        {512, false, Gesture::programs, false, "program changes"},
        {512, false, Gesture::romPresets, false, "ROM presets"},
        {512, false, Gesture::channelGroups, false, "channel groups"},
        {512, true, Gesture::bursts, true, "bursts in one block, with automation"},
    };
    const int automated = 9;  // Bypass, then ADelay0..3 and SDelay0..3
    // Blocks, at least half a second (the delay stage's changes wait for
    // its latency), with at least warmUpGestures gestures.
    auto warmUpBlocks = [](int frames) { return std::max(100, 24000 / frames); };
    const int warmUpGestures = 8;
    const int perPhase = 300;  // blocks at least, with at least phaseGestures gestures
    const int phaseGestures = 16;
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.frames) + " frames, " + c.load;
        SCOPED_TRACE(name);
        // Late blocks make the two threads wait for each other.
        zemtest::Watchdog watchdog(name, std::chrono::seconds(120));
        OpenEffect effect = openEffect();
        ASSERT_NE(effect, nullptr);
        AEffect* record = effect->getAeffect();
        resume(record, 48000.0f, c.frames);
        ASSERT_GE(record->numParams, automated);
        zemtest::HostWindow host;
        ProductEditorTree editor(effect.get(), host.get());
        ASSERT_EQ(editor.error, "");
        auto* connector =
            dynamic_cast<CAudioInterfaceClientConnector*>(editor.root->findObject("ui.interface-client-connector"));
        ASSERT_NE(connector, nullptr);
        for (int i = 0; i < 20; ++i) {
            pumpMessages();
            Sleep(1);
        }
        EditorGestures gestures(editor.root, undoOf(effect.get()), c.gestures);
        ASSERT_TRUE(gestures.ready());
        const bool gesturing = c.gestures != Gesture::none;

        struct Phase {
            const char* name;
            int64_t heap = 0, pool = 0;
            int blocks = 0;
        };
        Phase stalled{"stalled"};
        Phase catchingUp{"catching up"};
        HostBuffers buffers(record, c.frames);
        std::atomic<int> stage{0};  // 0 warm-up, 1 stalled, 2 catching up, 3 over
        std::atomic<int> made{0};   // gestures made
        std::atomic<int> late{0};   // late blocks: 1 asked, 2 the audio thread waits
        std::thread audio([&] {
            auto block = [&](int b) {
                if (late == 1) {
                    late = 2;
                    while (late == 2)
                        Sleep(0);
                }
                if (c.automation)
                    for (int p = 0; p < automated; ++p)
                        record->setParameter(record, p, float((b * 37 + p * 11) % 100) / 100.0f);
                record->processReplacing(record, buffers.in.data(), buffers.out.data(), c.frames);
                Sleep(1);
            };
            // Each stage lasts its blocks and, with gestures, until the
            // editor has made its share.
            auto run = [&](int& b, int blocks, int gestureCount) {
                const int from = made;
                int i = 0;
                for (; i < blocks || (gesturing && made - from < gestureCount); ++i)
                    block(b++);
                return i;
            };
            int b = 0;
            run(b, warmUpBlocks(c.frames), warmUpGestures);
            zemtest::HeapWatch watch;
            auto take = [&](Phase& phase, int blocks, int64_t heap0, int64_t pool0) {
                phase.blocks = blocks;
                phase.heap = watch.heapCalls() - heap0;
                phase.pool = watch.poolCalls() - pool0;
            };
            stage = 1;
            take(stalled, run(b, perPhase, phaseGestures), 0, 0);
            const int64_t heap0 = watch.heapCalls(), pool0 = watch.poolCalls();
            stage = 2;
            take(catchingUp, run(b, perPhase, phaseGestures), heap0, pool0);
            stage = 3;
        });
        // Serves the editor's messages outside the stall; makes a gesture
        // every few milliseconds when the case has them.
        for (int n = 0; stage != 3; ++n) {
            if (stage != 1)
                pumpMessages();
            if (gesturing && n % 4 == 0) {
                if (c.lateBlocks) {
                    late = 1;
                    while (late == 1 && stage != 3)
                        Sleep(0);
                }
                asSystemEntry([&] { gestures.make(made, stage != 0); });
                ++made;
                late = 0;
            }
            Sleep(1);
        }
        audio.join();
        for (int i = 0; i < 20 || connector->getQueuedCount() > 0; ++i) {
            pumpMessages();
            Sleep(1);
        }
        for (const Phase& phase : {stalled, catchingUp}) {
            SCOPED_TRACE(phase.name);
            EXPECT_EQ(phase.heap, 0) << "in " << phase.blocks << " blocks";
            EXPECT_EQ(phase.pool, 0) << "in " << phase.blocks << " blocks";
        }
        EXPECT_EQ(effect->getCollector()->getEventsBeyondReserve(), 0);
        expectEditorShowsEngine(effect.get(), editor.root);
    }
}
