// Tidewell.dll playing a steady tone on an audio thread while the host's
// main thread loads the instance's own chunks, or changes its rate and block
// size and resumes without a suspend: the output stays the input delayed by
// the reported latency, with no silent block for a chunk and at most one
// for a change that a block must not run into.

#include "CHostCallback.h"
#include "CPluginInstance.h"
#include "CPluginModule.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

using namespace zem;
using namespace zem::host;
using namespace zem::vst;
using namespace hosttest;

namespace {

// The tone at frame `t` of the stream: no block length is a whole number
// of its periods, so a stream a block late differs.
float tone(int64_t t)
{
    const double turns = std::fmod(double(t) * 440.3 / 44100.0, 1.0);
    return float(0.5 * std::sin(6.283185307179586 * turns));
}

// What the host heard, checked against the input delayed by `latency`.
struct Heard {
    int silentBlocks = 0;     // whole blocks of silence past the latency
    int64_t wrongFrames = 0;  // past the latency, outside the silent blocks
    int64_t firstWrong = -1;
    std::string describe() const
    {
        std::ostringstream text;
        text << silentBlocks << " silent blocks, " << wrongFrames << " frames not the delayed input (first at "
             << firstWrong << ")";
        return text.str();
    }
};

// The main thread's calls into the resume: held inside it (in the host's
// process-level question, which resume asks first) until the audio thread
// has played one block that began meanwhile.
std::atomic<DWORD> holdThread{0};
std::atomic<bool> heldInResume{false}, blockInResume{false};

VstIntPtr ZEM_VST_CALL holdingCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                       float opt)
{
    if (opcode == kHostGetCurrentProcessLevel && GetCurrentThreadId() == holdThread) {
        heldInResume = true;
        while (!blockInResume)
            Sleep(1);
    }
    return CHostCallback::callback(effect, opcode, index, value, ptr, opt);
}

PluginEntry moduleEntry = nullptr;

AEffect* ZEM_VST_CALL holdingEntry(HostCallback) { return moduleEntry(&holdingCallback); }

// Plays the tone through every input on its own thread, block after block,
// and keeps channel 0 of what came out. While `changing` is set it plays
// only once the main thread is held inside the resume, one block.
class Player {
public:
    explicit Player(CPluginInstance& plugin) : plugin(plugin) {}
    ~Player() { stop(); }

    void start()
    {
        thread = std::thread([this] { run(); });
    }
    void stop()
    {
        done = true;
        if (thread.joinable())
            thread.join();
    }
    // Waits until `count` blocks have been played in all.
    void waitForBlocks(int count) const
    {
        while (blocks < count)
            Sleep(1);
    }
    int played() const { return blocks; }

    Heard heard(int64_t latency) const
    {
        Heard result;
        int64_t at = 0;
        for (int n : blockFrames) {
            bool silent = at >= latency;
            for (int i = 0; i < n && silent; ++i)
                silent = out[size_t(at + i)] == 0.0f;
            if (silent)
                ++result.silentBlocks;
            for (int i = 0; i < n && !silent; ++i) {
                const int64_t t = at + i;
                if (t >= latency && out[size_t(t)] != tone(t - latency)) {
                    if (result.firstWrong < 0)
                        result.firstWrong = t;
                    ++result.wrongFrames;
                }
            }
            at += n;
        }
        return result;
    }

    std::atomic<int> frames{256};
    // Set by the main thread around a load: the blocks that began meanwhile.
    std::atomic<bool> loading{false};
    std::atomic<int> blocksInLoads{0};
    // Set by the main thread before a change; the player stops at the next
    // block's start (paused) until the main thread is held inside the resume.
    std::atomic<bool> changing{false};
    std::atomic<bool> paused{false};
    void waitUntilPaused() const
    {
        while (!paused)
            Sleep(0);
    }

private:
    void run()
    {
        const int channels = plugin.numInputs() > plugin.numOutputs() ? plugin.numInputs() : plugin.numOutputs();
        std::vector<std::vector<float>> ins(static_cast<size_t>(channels)), outs(static_cast<size_t>(channels));
        std::vector<float*> inPtrs(size_t(channels), nullptr), outPtrs(size_t(channels), nullptr);
        while (!done) {
            bool inResume = false;
            if (changing) {
                paused = true;
                if (!heldInResume || blockInResume) {
                    Sleep(0);
                    continue;
                }
                inResume = true;
            }
            const bool inLoad = loading;
            const int n = frames;
            for (int c = 0; c < channels; ++c) {
                ins[size_t(c)].resize(size_t(n));
                outs[size_t(c)].assign(size_t(n), 7.0f);
                for (int i = 0; i < n; ++i)
                    ins[size_t(c)][size_t(i)] = tone(position + i);
                inPtrs[size_t(c)] = ins[size_t(c)].data();
                outPtrs[size_t(c)] = outs[size_t(c)].data();
            }
            plugin.process(inPtrs.data(), outPtrs.data(), n);
            out.insert(out.end(), outs[0].begin(), outs[0].end());
            blockFrames.push_back(n);
            position += n;
            ++blocks;
            if (inResume)
                blockInResume = true;
            if (inLoad && loading)
                ++blocksInLoads;
        }
    }

    CPluginInstance& plugin;
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    int64_t position = 0;
    std::vector<float> out;
    std::vector<int> blockFrames;
};

class TidewellPlaying : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(module.load(beside("Tidewell.dll"), error)) << error;
        moduleEntry = module.entry();
        plugin = CPluginInstance::create(&holdingEntry, module.entryName(), host, error);
        ASSERT_NE(plugin, nullptr) << error;
        plugin->setSampleRate(44100.0);
        plugin->setBlockSize(256);
        plugin->resume();
        latency = plugin->initialDelay();
        ASSERT_GT(latency, 0);
    }
    void TearDown() override
    {
        holdThread = 0;
        plugin.reset();
    }

    // Blocks of 256 frames that outlast the latency.
    int blocksPastLatency() const { return latency / 256 + 2; }

    CPluginModule module;
    CHostCallback host;
    std::unique_ptr<CPluginInstance> plugin;
    int latency = 0;
};

}  // namespace

// The host steps through its presets, undoes and compares: the instance's
// own program and bank chunk, and a damaged one it refuses, loaded about
// every 100 ms of audio while it plays. No block goes silent and nothing
// jumps.
TEST_F(TidewellPlaying, ChunksLoadedWhilePlayingCostNoBlock)
{
    std::vector<uint8_t> program, bank;
    std::string error;
    ASSERT_TRUE(plugin->getChunk(true, program, error)) << error;
    ASSERT_TRUE(plugin->getChunk(false, bank, error)) << error;
    std::vector<uint8_t> damaged(program.begin(), program.begin() + ptrdiff_t(program.size() / 2));
    const struct {
        const char* name;
        bool program;
        const std::vector<uint8_t>& bytes;
        bool taken;
    } loads[] = {
        {"program", true, program, true},
        {"bank", false, bank, true},
        {"damaged program", true, damaged, false},
    };
    Player player(*plugin);
    player.start();
    // Loads go on, a round of the three every 300 ms of audio, until blocks
    // have begun inside loads six times.
    const int kBlocksApart = 17;  // 99 ms at 44100 Hz
    const int kBlocksInLoads = 6;
    int rounds = 0;
    int next = kBlocksApart;
    while (rounds < 4 || player.blocksInLoads < kBlocksInLoads) {
        for (const auto& load : loads) {
            player.waitForBlocks(next);
            next = player.played() + kBlocksApart;
            player.loading = true;
            EXPECT_EQ(plugin->setChunk(load.program, load.bytes, error), load.taken) << load.name << ": " << error;
            player.loading = false;
        }
        ++rounds;
    }
    std::printf("%d rounds of loads, %d blocks began inside one\n", rounds, player.blocksInLoads.load());
    player.waitForBlocks(player.played() + blocksPastLatency());
    player.stop();
    EXPECT_EQ(plugin->initialDelay(), latency);
    const Heard heard = player.heard(latency);
    EXPECT_EQ(heard.silentBlocks, 0) << heard.describe();
    EXPECT_EQ(heard.wrongFrames, 0) << heard.describe();
}

// A host that changes the rate or the block size and resumes without a
// suspend while its audio thread plays, a block arriving inside each
// resume: that block alone is silent, its input still goes into the delay,
// so the rest is the input delayed by the latency.
TEST_F(TidewellPlaying, ARateOrBlockSizeChangeWithoutSuspendKeepsTheTimeline)
{
    const struct {
        double rate;
        int frames;
    } changes[] = {{48000.0, 256}, {44100.0, 256}, {44100.0, 512}, {44100.0, 128}, {48000.0, 64}, {44100.0, 256}};
    Player player(*plugin);
    holdThread = GetCurrentThreadId();
    player.start();
    for (const auto& change : changes) {
        player.waitForBlocks(player.played() + 8);
        player.paused = false;
        player.changing = true;
        player.waitUntilPaused();
        plugin->setSampleRate(change.rate);
        plugin->setBlockSize(change.frames);
        plugin->effect()->dispatcher(plugin->effect(), kEffectMainsChanged, 0, 1, nullptr, 0.0f);
        player.frames = change.frames;
        heldInResume = false;
        blockInResume = false;
        player.changing = false;
        EXPECT_EQ(plugin->initialDelay(), latency) << change.rate << " Hz, " << change.frames << " frames";
    }
    player.waitForBlocks(player.played() + blocksPastLatency());
    player.stop();
    const Heard heard = player.heard(latency);
    EXPECT_LE(heard.silentBlocks, int(sizeof changes / sizeof changes[0])) << heard.describe();
    EXPECT_EQ(heard.wrongFrames, 0) << heard.describe();
}

// A host that never resumes hears the plug-in: init made its storage.
TEST(TidewellNeverResumed, ProcessCallsBeforeAnyResumeAreProcessed)
{
    CPluginModule module;
    CHostCallback host;
    std::string error;
    ASSERT_TRUE(module.load(beside("Tidewell.dll"), error)) << error;
    std::unique_ptr<CPluginInstance> plugin = CPluginInstance::create(module, host, error);
    ASSERT_NE(plugin, nullptr) << error;
    const int latency = plugin->initialDelay();
    ASSERT_GT(latency, 0);
    const int channels = plugin->numInputs();
    const int frames = 512;
    std::vector<std::vector<float>> ins(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    std::vector<std::vector<float>> outs(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    std::vector<float*> inPtrs, outPtrs;
    for (int c = 0; c < channels; ++c) {
        inPtrs.push_back(ins[size_t(c)].data());
        outPtrs.push_back(outs[size_t(c)].data());
    }
    int64_t wrong = 0, heardFrames = 0;
    for (int64_t at = 0; at < latency + 4 * frames; at += frames) {
        for (auto& in : ins)
            for (int i = 0; i < frames; ++i)
                in[size_t(i)] = tone(at + i);
        plugin->process(inPtrs.data(), outPtrs.data(), frames);
        for (int i = 0; i < frames; ++i) {
            const int64_t t = at + i;
            const float expected = t >= latency ? tone(t - latency) : 0.0f;
            wrong += outs[0][size_t(i)] != expected ? 1 : 0;
            heardFrames += t >= latency && outs[0][size_t(i)] != 0.0f ? 1 : 0;
        }
    }
    EXPECT_GT(heardFrames, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(host.count(kHostIOChanged), 1) << "told once that the latency is there";
}
