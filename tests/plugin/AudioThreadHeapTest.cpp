// The host's audio thread once the instance is resumed: the first block
// after resume makes no heap call (its delay lines' rings and the engine's
// buffers were taken at resume), and automation with its cross-fades after
// a short warm-up, with the editor open, makes no call to the C heap.
// The blocks run on a thread of their own while this thread keeps the
// editor's window alive, as a host's audio and UI threads do.

#include "HeapCounter.h"
#include "WrapperTestSupport.h"

#include "EditorCycle.h"

#include <atomic>
#include <functional>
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
    explicit HostBuffers(const AEffect* record)
        : ins(size_t(record->numInputs), std::vector<float>(kBlockFrames)),
          outs(size_t(record->numOutputs), std::vector<float>(kBlockFrames))
    {
        for (size_t c = 0; c < ins.size(); ++c)
            for (int i = 0; i < kBlockFrames; ++i)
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

void resume(AEffect* record, float rate)
{
    dispatch(record, kEffectSetSampleRate, 0, 0, nullptr, rate);
    dispatch(record, kEffectSetBlockSize, 0, kBlockFrames);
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
