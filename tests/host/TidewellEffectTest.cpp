// Tidewell.dll's effect record driven call by call: hostile chunks, speaker
// arrangements and text extensions, buffers in the layout of the entry
// point, the latency report, parameters, programs and queries.

#include "CHostCallback.h"
#include "CPluginInstance.h"
#include "CPluginModule.h"
#include "ClickDelay.h"
#include "HostTestSupport.h"
#include "Render.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace zem;
using namespace zem::host;
using namespace hosttest;

namespace {

class TidewellEffect : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(module.load(beside("Tidewell.dll"), error)) << error;
        plugin = CPluginInstance::create(module, host, error);
        ASSERT_NE(plugin, nullptr) << error;
        plugin->setSampleRate(44100.0);
        plugin->setBlockSize(512);
    }

    std::vector<uint8_t> chunk(bool program)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(plugin->getChunk(program, bytes, error)) << error;
        return bytes;
    }

    CPluginModule module;
    CHostCallback host;
    std::unique_ptr<CPluginInstance> plugin;
};

// A float buffer with guard floats after `frames`.
struct GuardedChannel {
    static constexpr int kGuard = 64;
    static constexpr float kMark = 12345.0f;
    explicit GuardedChannel(int frames) : frames(frames), data(size_t(frames + kGuard), kMark) {}
    bool guardIntact() const
    {
        for (int i = frames; i < frames + kGuard; ++i)
            if (data[size_t(i)] != kMark)
                return false;
        return true;
    }
    int frames;
    std::vector<float> data;
};

}  // namespace

TEST_F(TidewellEffect, DamagedChunksAreRefusedAndChangeNothing)
{
    plugin->setParameter(1, 0.5f);
    plugin->setParameter(6, 0.25f);
    for (bool program : {false, true}) {
        const std::vector<uint8_t> good = chunk(program);
        ASSERT_GT(good.size(), 28u);
        EXPECT_EQ(std::memcmp(good.data() + 16, program ? "aprs" : "abnk", 4), 0);
        std::mt19937 random(program ? 7u : 11u);
        int refused = 0;
        for (int round = 0; round < 2000; ++round) {
            std::vector<uint8_t> bad = good;
            switch (round % 4) {
            case 0:  // flipped bits past the header
                for (int k = 0; k < 1 + int(random() % 4); ++k)
                    bad[16 + random() % (bad.size() - 16)] ^= uint8_t(1u << (random() % 8));
                break;
            case 1:  // cut short, but longer than the header
                bad.resize(17 + random() % (bad.size() - 17));
                break;
            case 2:  // trailing garbage inside the compressed length, or a longer claim
                bad[20 + random() % 8] = uint8_t(random());
                break;
            default:  // random bytes of random length
                bad.resize(17 + random() % 400);
                for (size_t i = 16; i < bad.size(); ++i)
                    bad[i] = uint8_t(random());
                break;
            }
            if (bad == good)
                continue;
            std::string error;
            refused += plugin->setChunk(program, bad, error) ? 0 : 1;
            ASSERT_EQ(chunk(program), good) << "round " << round;
        }
        EXPECT_GT(refused, 1900) << (program ? "program" : "bank");
        // The kind is checked: a bank is no program.
        std::string error;
        EXPECT_FALSE(plugin->setChunk(!program, good, error));
    }
}

TEST_F(TidewellEffect, ChunksOfTheHeaderOnlyAreAcceptedUnchanged)
{
    const std::vector<uint8_t> before = chunk(true);
    for (bool program : {true, false}) {
        // 0 bytes come with a null pointer.
        for (size_t size : {0u, 1u, 8u, 16u}) {
            std::string error;
            EXPECT_TRUE(plugin->setChunk(program, std::vector<uint8_t>(size, 0xAB), error)) << size;
        }
    }
    EXPECT_EQ(chunk(true), before);
}

// Digits set by the host past a program's short group are stored: a chunk
// restored into a fresh instance shows every digit as the first one did.
TEST_F(TidewellEffect, HostDigitsPastAShortGroupReachTheChunk)
{
    struct Case {
        int program;
        std::vector<std::pair<int, int>> digits;  // host index, digit
    };
    // Indexes: 1-4 ADelay0-3, 5-8 SDelay0-3.
    const Case cases[] = {{3, {{3, 5}, {4, 2}}}, {3, {{4, 1}}}, {7, {{4, 2}, {3, 5}}}, {11, {{7, 3}}}};
    for (const Case& c : cases) {
        for (bool program : {false, true}) {
            std::string error;
            std::unique_ptr<CPluginInstance> first = CPluginInstance::create(module, host, error);
            ASSERT_NE(first, nullptr) << error;
            first->dispatch(vst::kEffectSetProgram, 0, c.program);
            for (const auto& d : c.digits)
                first->setParameter(d.first, float(d.second) / 9.0f);
            for (const auto& d : c.digits)
                ASSERT_EQ(first->paramDisplay(d.first), std::to_string(d.second)) << c.program;
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(first->getChunk(program, bytes, error)) << error;
            std::unique_ptr<CPluginInstance> fresh = CPluginInstance::create(module, host, error);
            ASSERT_NE(fresh, nullptr) << error;
            ASSERT_TRUE(fresh->setChunk(program, bytes, error)) << error;
            // A bank holds every program; the host selects the current one
            // after restoring it.
            if (!program)
                fresh->dispatch(vst::kEffectSetProgram, 0, c.program);
            for (int i = 1; i <= 8; ++i)
                EXPECT_EQ(fresh->paramDisplay(i), first->paramDisplay(i))
                    << "program " << c.program << (program ? " program" : " bank") << " chunk, parameter " << i;
        }
    }
}

// A program whose digit group is shorter than the one before drops the
// digits past its end: the host is shown what the audio uses for them (0),
// never the digit the earlier program had, and the click follows the shown
// digits. Indexes: 1-4 ADelay0-3, 5-8 SDelay0-3.
TEST_F(TidewellEffect, DigitsPastAShorterProgramsGroupShowWhatTheAudioUses)
{
    struct Case {
        int before, after;  // programs
        int digit;          // host index of a digit past the later group's end
        int64_t click;      // the latency (10000) less the later program's delay
    };
    const Case cases[] = {
        {7, 5, 8, 10000 - 256},   // "1024" (4 "sdelay" digits) then "256" (3)
        {5, 1, 7, 10000 - 16},    // "256" then "16" (2 digits)
        {8, 1, 8, 10000 - 16},    // "2048" then "16"
        {7, 11, 8, 10000 - 441},  // "1024" then "10 ms" (one "sdelay" digit)
        {11, 1, 4, 10000 - 16},   // "10 ms" (4 "adelay" digits) then "16" (one)
        {12, 1, 3, 10000 - 16},   // "25 ms" then "16"
    };
    for (const Case& c : cases) {
        std::string error;
        std::unique_ptr<CPluginInstance> fx = CPluginInstance::create(module, host, error);
        ASSERT_NE(fx, nullptr) << error;
        fx->dispatch(vst::kEffectSetProgram, 0, c.before);
        ASSERT_NE(fx->paramDisplay(c.digit), "0") << "program " << c.before << " parameter " << c.digit;
        fx->dispatch(vst::kEffectSetProgram, 0, c.after);
        EXPECT_EQ(fx->paramDisplay(c.digit), "0") << c.before << " then " << c.after << ", parameter " << c.digit;
        EXPECT_EQ(fx->getParameter(c.digit), 0.0f) << c.before << " then " << c.after;

        RenderPlan plan;
        ASSERT_TRUE(prepareInstance(*fx, plan, false, error)) << error;
        constexpr size_t kAt = 1024;
        const AudioData in = makeClickSignal(fx->numInputs(), plan.sampleRate, kAt + 2 * 10000 + 512, kAt);
        AudioData out;
        ASSERT_TRUE(renderAudio(*fx, plan, in, out, error)) << error;
        const ClickDelay d = measureClickDelay(out.channels[0], kAt);
        ASSERT_TRUE(d.found) << c.before << " then " << c.after;
        EXPECT_EQ(d.delay, c.click) << c.before << " then " << c.after;
    }
}

TEST_F(TidewellEffect, ProgramChunkRestoresTheSavedValues)
{
    plugin->setParameter(1, 0.75f);
    const std::string saved = plugin->paramDisplay(1);
    ASSERT_NE(saved, plugin->paramDisplay(2));
    const std::vector<uint8_t> bytes = chunk(true);
    plugin->setParameter(1, 0.0f);
    ASSERT_NE(plugin->paramDisplay(1), saved);
    std::string error;
    ASSERT_TRUE(plugin->setChunk(true, bytes, error)) << error;
    EXPECT_EQ(plugin->paramDisplay(1), saved);
    EXPECT_GT(plugin->getParameter(1), 0.5f);
}

TEST_F(TidewellEffect, SpeakerArrangementsFromTheHostAreChecked)
{
    std::vector<uint8_t> inBytes(vst::speakerArrangementSize(32)), outBytes(vst::speakerArrangementSize(32));
    auto* in = reinterpret_cast<vst::VstSpeakerArrangement*>(inBytes.data());
    auto* out = reinterpret_cast<vst::VstSpeakerArrangement*>(outBytes.data());
    struct Case {
        int inputs, outputs;
        vst::VstIntPtr answer;
    };
    for (const Case& c : {Case{-1, 2, 0}, Case{2, -5, 0}, Case{9, 8, 0}, Case{8, 9, 0}, Case{4, 4, 1}, Case{0, 0, 1}}) {
        in->numChannels = c.inputs;
        out->numChannels = c.outputs;
        // Names filling their whole field, unterminated.
        for (auto& speaker : in->speakers)
            std::memset(speaker.name, 'S', sizeof speaker.name);
        EXPECT_EQ(plugin->dispatch(vst::kEffectSetSpeakerArrangement, 0, vst::VstIntPtr(in), out), c.answer)
            << c.inputs << " " << c.outputs;
    }
}

TEST_F(TidewellEffect, TextToValueExtensionIsClampedAndBounded)
{
    for (const char* text : {"99999999", "-5000", "0", "garbage"}) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        std::strcpy(buffer, text);
        const size_t written = std::strlen(text) + 1;
        ASSERT_EQ(plugin->dispatch(vst::kEffectVendorSpecific, 27, 1, buffer), 0xBEEF) << text;
        const double value = std::atof(buffer);
        EXPECT_GE(value, 0.0) << buffer;
        EXPECT_LE(value, 1.0) << buffer;
        EXPECT_EQ(std::strlen(buffer), 8u) << buffer;  // "%f": six decimals
        for (size_t i = std::max<size_t>(9, written); i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], '#') << text << " byte " << i;
    }
    char empty[8] = "abc";
    EXPECT_EQ(plugin->dispatch(vst::kEffectVendorSpecific, 27, 99, empty), 0xBEEF);
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(plugin->dispatch(vst::kEffectVendorSpecific, 27, 1, nullptr), 0);
    EXPECT_EQ(plugin->dispatch(vst::kEffectVendorSpecific, 28, 1, empty), 0);
}

// After 64-bit precision the 32-bit entry still gets floats: nothing is
// written past the host's float buffers, and the delay holds.
TEST_F(TidewellEffect, SampleLayoutFollowsTheEntryPoint)
{
    std::string error;
    ASSERT_TRUE(plugin->setDoublePrecision(true, error)) << error;
    plugin->resume();
    const int channels = plugin->numInputs();
    const int delay = plugin->initialDelay();
    ASSERT_EQ(delay, 10000);
    const int frames = 512;
    std::vector<GuardedChannel> ins, outs;
    for (int c = 0; c < channels; ++c) {
        ins.emplace_back(frames);
        outs.emplace_back(frames);
    }
    std::vector<float*> inPtrs, outPtrs;
    for (int c = 0; c < channels; ++c) {
        std::fill(ins[size_t(c)].data.begin(), ins[size_t(c)].data.begin() + frames, 0.0f);
        inPtrs.push_back(ins[size_t(c)].data.data());
        outPtrs.push_back(outs[size_t(c)].data.data());
    }
    int found = -1;
    for (int block = 0; block * frames < delay + 2 * frames && found < 0; ++block) {
        ins[0].data[0] = block == 0 ? 1.0f : 0.0f;
        plugin->process(inPtrs.data(), outPtrs.data(), frames);
        for (int c = 0; c < channels; ++c)
            ASSERT_TRUE(outs[size_t(c)].guardIntact()) << "channel " << c << " block " << block;
        for (int i = 0; i < frames && found < 0; ++i)
            if (outs[0].data[size_t(i)] > 0.5f)
                found = block * frames + i;
    }
    EXPECT_EQ(found, delay);
}

TEST_F(TidewellEffect, NullBuffersAndNegativeCountsAreSilence)
{
    plugin->resume();
    std::vector<float> out(512, 7.0f);
    std::vector<float*> outs(size_t(plugin->numOutputs()), nullptr);
    outs[0] = out.data();
    std::vector<float*> ins(size_t(plugin->numInputs()), nullptr);
    plugin->effect()->processReplacing(plugin->effect(), ins.data(), outs.data(), 512);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
    plugin->effect()->processReplacing(plugin->effect(), nullptr, nullptr, 512);
    plugin->effect()->processReplacing(plugin->effect(), ins.data(), outs.data(), -5);
    out.assign(512, 7.0f);
    plugin->effect()->processReplacing(plugin->effect(), ins.data(), outs.data(), 512);
    EXPECT_EQ(out[100], 0.0f);
}

// A process call before any resume tells the host once; a resume reports
// the latency and later calls stay quiet.
TEST_F(TidewellEffect, LatencyReachesTheHostOnce)
{
    std::vector<float> buffer(64, 0.0f);
    std::vector<float*> ptrs(size_t(plugin->numInputs()), buffer.data());
    host.clearRecord();
    plugin->process(ptrs.data(), ptrs.data(), 64);
    plugin->process(ptrs.data(), ptrs.data(), 64);
    EXPECT_EQ(host.count(vst::kHostIOChanged), 1);
    plugin->resume();
    EXPECT_EQ(plugin->initialDelay(), 10000);
    host.clearRecord();
    for (int i = 0; i < 4; ++i)
        plugin->process(ptrs.data(), ptrs.data(), 64);
    EXPECT_EQ(host.count(vst::kHostIOChanged), 0);
}

// The latency is known from creation: a host that reads it before any
// resume compensates the right amount, and resume reports the same.
TEST_F(TidewellEffect, InitialDelayIsKnownBeforeAnyResume)
{
    EXPECT_EQ(plugin->initialDelay(), 10000);
    plugin->resume();
    EXPECT_EQ(plugin->initialDelay(), 10000);
}

// Every declared output is written on every call: after a narrower speaker
// arrangement the outputs beyond it are silence, whatever their buffers
// held, in both sample layouts and over several slices.
TEST_F(TidewellEffect, OutputsBeyondTheArrangementAreSilence)
{
    struct Case {
        int arranged;  // 0: no arrangement, every declared output in use
        bool isDouble;
        int frames;
    };
    const Case cases[] = {{2, false, 512}, {2, true, 512}, {1, false, 1300}, {7, true, 37}, {0, false, 512}};
    for (const Case& c : cases) {
        std::string error;
        std::unique_ptr<CPluginInstance> fx = CPluginInstance::create(module, host, error);
        ASSERT_NE(fx, nullptr) << error;
        fx->setSampleRate(44100.0);
        fx->setBlockSize(c.frames);
        if (c.arranged > 0) {
            ASSERT_TRUE(fx->setSpeakerArrangement(c.arranged)) << c.arranged;
        }
        if (c.isDouble) {
            ASSERT_TRUE(fx->setDoublePrecision(true, error)) << error;
        }
        fx->resume();
        const int declared = fx->numOutputs();
        ASSERT_EQ(declared, 8);
        const int used = c.arranged > 0 ? c.arranged : declared;
        const double pattern = 0.625;
        std::vector<std::vector<double>> in(size_t(declared), std::vector<double>(size_t(c.frames), 0.25));
        std::vector<std::vector<double>> out(size_t(declared), std::vector<double>(size_t(c.frames)));
        std::vector<std::vector<float>> inF(size_t(declared), std::vector<float>(size_t(c.frames), 0.25f));
        std::vector<std::vector<float>> outF(size_t(declared), std::vector<float>(size_t(c.frames)));
        std::vector<double*> inPtrs, outPtrs;
        std::vector<float*> inPtrsF, outPtrsF;
        for (int k = 0; k < declared; ++k) {
            inPtrs.push_back(in[size_t(k)].data());
            outPtrs.push_back(out[size_t(k)].data());
            inPtrsF.push_back(inF[size_t(k)].data());
            outPtrsF.push_back(outF[size_t(k)].data());
        }
        for (int call = 0; call < 3; ++call) {
            for (int k = 0; k < declared; ++k) {
                std::fill(out[size_t(k)].begin(), out[size_t(k)].end(), pattern);
                std::fill(outF[size_t(k)].begin(), outF[size_t(k)].end(), float(pattern));
            }
            if (c.isDouble)
                fx->processDouble(inPtrs.data(), outPtrs.data(), c.frames);
            else
                fx->process(inPtrsF.data(), outPtrsF.data(), c.frames);
            for (int k = 0; k < declared; ++k) {
                for (int i = 0; i < c.frames; ++i) {
                    const double v = c.isDouble ? out[size_t(k)][size_t(i)] : double(outF[size_t(k)][size_t(i)]);
                    // Within the latency the used outputs are silent too;
                    // none may keep the pattern.
                    ASSERT_EQ(v, 0.0) << "arranged " << c.arranged << " output " << k << " of " << used
                                      << " call " << call << " frame " << i;
                }
            }
        }
    }
}

TEST_F(TidewellEffect, ParametersProgramsAndQueries)
{
    EXPECT_EQ(plugin->paramName(1), "ADelay0");
    EXPECT_EQ(plugin->paramName(0), "Bypass");
    EXPECT_EQ(plugin->paramName(99), "");
    plugin->setParameter(-1, 0.5f);
    plugin->setParameter(plugin->numParams(), 0.5f);
    EXPECT_EQ(plugin->getParameter(plugin->numParams()), 0.0f);
    EXPECT_EQ(plugin->getParameter(-1), 0.0f);

    EXPECT_EQ(plugin->programName(), "Default");
    EXPECT_EQ(plugin->programNameIndexed(9999), "");
    plugin->dispatch(vst::kEffectSetProgramName, 0, 0, const_cast<char*>("Mine"));
    EXPECT_EQ(plugin->programName(), "Mine");
    plugin->dispatch(vst::kEffectSetProgram, 0, 2);
    EXPECT_EQ(plugin->dispatch(vst::kEffectGetProgram), 2);
    EXPECT_EQ(plugin->programName(), plugin->programNameIndexed(2));

    struct Query {
        const char* text;
        vst::VstIntPtr answer;
    };
    for (const Query& q : {Query{"hasCockosExtensions", vst::VstIntPtr(0xBEEF0000)}, Query{"receiveVstMidiEvent", 1},
                           Query{"receiveVstTimeInfo", 1}, Query{"ReceiveVstTimeInfo", 0}, Query{"sendVstMidiEvent", 0}})
        EXPECT_EQ(vst::VstInt32(plugin->canDo(q.text)), vst::VstInt32(q.answer)) << q.text;
    EXPECT_EQ(plugin->dispatch(vst::kEffectGetVendorVersion), 0x010000);
}

TEST(TidewellEntry, AHostWithoutVersionGetsNoInstance)
{
    CPluginModule module;
    std::string error;
    ASSERT_TRUE(module.load(beside("Tidewell.dll"), error)) << error;
    CHostCallback host;
    host.version = 0;
    EXPECT_EQ(CPluginInstance::create(module, host, error), nullptr);
}

TEST_F(TidewellEffect, MidiEventsAreAnsweredAndIgnored)
{
    vst::VstMidiEvent note{};
    note.type = vst::kEventMidi;
    note.byteSize = sizeof note;
    note.deltaFrames = 10;
    note.midiData[0] = char(0x90);
    note.midiData[1] = char(0xBC);  // beyond 7 bits
    note.midiData[2] = 100;
    vst::VstEvent other{};
    other.type = 6;  // not MIDI
    struct {
        vst::VstInt32 numEvents;
        vst::VstIntPtr reserved;
        vst::VstEvent* events[3];
    } list = {3, 0, {reinterpret_cast<vst::VstEvent*>(&note), &other, nullptr}};
    EXPECT_EQ(plugin->dispatch(vst::kEffectProcessEvents, 0, 0, &list), 1);
}
