// Whole runs of the host against the fixture effect: every action, its
// report and its refusals, in this process.

#include "HostTestSupport.h"
#include "TextUtil.h"
#include "Render.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

using namespace zem::host;
using namespace hosttest;

namespace {

// The fixture's first program: gain 1, 64 samples of delay.
constexpr int kFixtureDelay = 64;

// The readers' failures are EXPECTs, because an ASSERT cannot stand in a function that returns a
// value. A failed read is therefore recorded and the test goes on with whatever content holds, so
// check the channel count before indexing where it matters.
WavContent readBack(const std::string& path)
{
    WavContent content;
    std::string error;
    EXPECT_TRUE(readWavFile(path, content, error)) << error;
    return content;
}

// Takes a failed run apart: the exit code, the wanted text, and the shape of the message. It uses
// EXPECTs only, so one bad case in a list of calls does not hide the ones after it.
void expectOneLineError(const HostRunResult& run, int code, const std::string& text)
{
    EXPECT_EQ(run.code, code) << run.out << run.err;
    EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
    // The first newline must also be the last character, which makes the message exactly one line.
    // For an empty err both sides come out as npos and this passes, so it is the text check above
    // and the prefix check below that catch a silent failure.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    // rfind with position 0 can only match at the very start, so this is a starts-with test.
    EXPECT_EQ(run.err.rfind("tidewell-host: ", 0), 0u) << run.err;
}

// The fixture effect loaded in this process and one instance of it; load()
// gives "" or why it failed.
struct FixtureInstance {
    // The order of these members matters: they are destroyed from the last to the first, so the
    // instance goes while the callback and the module it was created from still exist.
    CPluginModule module;
    CHostCallback host;
    std::unique_ptr<CPluginInstance> plugin;

    // Creates the instance only once the module has loaded; after a failed load plugin stays null
    // and the module's error is returned. Tests compare the result with "" so that a failure
    // prints its reason.
    std::string load()
    {
        std::string error;
        if (module.load(fixturePath(), error))
            plugin = CPluginInstance::create(module, host, error);
        return plugin ? "" : error;
    }
};

}  // namespace

TEST(HostRun, InfoShowsIdentityParametersProgramsAndLatency)
{
    const HostRunResult run = runHost({fixturePath()});
    ASSERT_EQ(run.code, 0) << run.err;
    // Each text is searched for anywhere in the report, so the order of the separate texts is not
    // checked. Texts that span several lines do fix their neighbours: the three programs stand in
    // one string because "#0" and "#1" also number the parameters. The id shows both ways of
    // writing the same four bytes: 'T' 0x54, 'w' 0x77, 'F' 0x46, 'x' 0x78.
    for (const char* line : {"(entry VSTPluginMain)\n", "effect name: Host fixture\n", "vendor: Tidewell Tests\n",
                             "product: Tidewell Tests Host fixture\n", "vendor version: 0x00010203\n",
                             "unique id: 'TwFx' (0x54774678)\n", "version: 7\n", "VST version: 2400\n",
                             "channels: 8 in, 8 out\n", "flags: has-editor can-replacing program-chunks can-double-replacing\n",
                             "editor: 440 x 300 pixels\n",
                             "category: effect (1)\n",
                             "can do: receiveVstTimeInfo=1 receiveVstMidiEvent=0 hasCockosExtensions=0xbeef0000\n",
                             "parameters: 2\n", "  #0 Gain = 1.000 x (0.500000)\n",
                             "  #1 Latency = 64 smp (0.064000)\n", "programs: 3, current 0 (Unity)\n",
                             "  #0 Unity\n  #1 Quiet\n  #2 Late\n",
                             "latency: 64 samples (initialDelay at 44100 Hz, block 512)\n"})
        EXPECT_TRUE(run.says(line)) << line << "\n" << run.out;
    EXPECT_FALSE(run.says("warning")) << run.out;
}

TEST(HostRun, InfoFollowsProgramAndParameters)
{
    // The two settings use the two forms of a value. "0.5" is display text on a gain range of 0 to
    // 2, so it becomes 0.25 normalized; the "n" in "0.25n" marks a normalized value, which is 250
    // of 1000 samples. Program 2 alone has a latency of 500, so the 250 below also shows that
    // parameters are set after the program.
    const HostRunResult run = runHost({fixturePath(), "--program", "2", "--param", "Gain=0.5", "--param", "#1=0.25n"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(run.says("programs: 3, current 2 (Late)\n")) << run.out;
    EXPECT_TRUE(run.says("  #0 Gain = 0.500 x (0.250000)\n")) << run.out;
    EXPECT_TRUE(run.says("latency: 250 samples")) << run.out;
    // The fixture asks for a display refresh on every program change.
    EXPECT_TRUE(run.says("host calls: updateDisplay x2\n")) << run.out;
}

TEST(HostRun, LoaderFallsBackToMain)
{
    const HostRunResult run = runHost({beside("HostFixtureMain.dll")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(run.says("(entry main)\n")) << run.out;
    EXPECT_TRUE(run.says("effect name: Host fixture\n")) << run.out;
}

TEST(HostRun, FailuresAreOneLineWithAnExitCode)
{
    expectOneLineError(runHost({beside("NoSuchPlugin.dll")}), kExitFailure, "cannot load the plug-in");
    // kernel32.dll is a module that loads but has no plug-in entry, so this reaches the step after
    // the one the missing file stops at.
    expectOneLineError(runHost({"kernel32.dll"}), kExitFailure, "exports neither VSTPluginMain nor main");
    // The fixture's entry returns null when the host gives its version as 0, which stands for a
    // plug-in that declines the host.
    expectOneLineError(runHost({fixturePath(), "--host-version", "0"}), kExitFailure,
                       "the plug-in refused to start: VSTPluginMain returned null");
    expectOneLineError(runHost({fixturePath(), "--param", "Volume=1n"}), kExitFailure,
                       "the plug-in has no parameter 'Volume'");
    expectOneLineError(runHost({fixturePath(), "--param", "Gain=loud"}), kExitFailure,
                       "does not accept the text 'loud' for parameter 0");
    // The fixture's programs are numbered 0 to 2, so 3 is the first number out of range.
    expectOneLineError(runHost({fixturePath(), "--program", "3"}), kExitFailure, "there is no program 3");
    expectOneLineError(runHost({fixturePath(), "--click", "--in", beside("missing.wav")}), kExitFailure,
                       "cannot open '");
    // The two cases with kExitUsage are wrong command lines; the others are well formed and fail
    // when carried out, which gives kExitFailure.
    expectOneLineError(runHost({fixturePath(), "--block"}), kExitUsage, "--block needs a value");
    expectOneLineError(runHost({fixturePath(), "--bench-against", beside("HostFixtureMain.dll")}), kExitUsage,
                       "--bench-against only goes with --bench");
    // The same two load errors as above, now for the second plug-in: the option's name in front
    // tells the user which of the two modules is meant.
    expectOneLineError(runHost({fixturePath(), "--bench", "--smoke", "--bench-against", beside("NoSuchPlugin.dll")}),
                       kExitFailure, "--bench-against: cannot load the plug-in");
    expectOneLineError(runHost({fixturePath(), "--bench", "--smoke", "--bench-against", "kernel32.dll"}), kExitFailure,
                       "--bench-against: 'kernel32.dll' exports neither VSTPluginMain nor main");
}

TEST(HostRun, ProcessesTheToneIntoAWav)
{
    zemtest::FileTestFolder folder;
    const std::string out = pathIn(folder, "out.wav");
    const HostRunResult run = runHost({fixturePath(), "--out", out, "--seconds", "0.1", "--param", "Gain=0.5"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(run.says("output: " + out + " (8 channels, 4410 frames at 44100 Hz, float, 32-bit processing, block 512)\n"))
        << run.out;
    EXPECT_TRUE(run.says("latency: 64 samples reported\n")) << run.out;
    const WavContent wav = readBack(out);
    // The expected input is made again here with the host's own tone generator: 0.1 seconds at
    // 44100 Hz is 4410 frames, on the 8 inputs the fixture has.
    const AudioData tone = makeTestSignal(8, 44100.0, 4410);
    ASSERT_EQ(wav.audio.channels.size(), 8u);
    for (size_t c = 0; c < 8; ++c) {
        for (size_t f = 0; f < 4410; ++f) {
            // Frame f carries the tone of frame f - 64 at half gain, so frame 100 is half of tone
            // frame 36. The first 64 frames are the empty delay line, and testing for them first
            // also keeps the unsigned subtraction from wrapping. The tone is narrowed to float
            // because the run processes in 32 bits.
            const double expected = f < kFixtureDelay ? 0.0 : 0.5 * double(float(tone.channels[c][f - kFixtureDelay]));
            ASSERT_NEAR(wav.audio.channels[c][f], expected, 1e-7) << "channel " << c << " frame " << f;
        }
    }
}

TEST(HostRun, ProcessesAFileInItsFormat)
{
    zemtest::FileTestFolder folder;
    const std::string in = pathIn(folder, "in.wav"), out = pathIn(folder, "out.wav");
    WavContent source;
    source.format = SampleFormat::Pcm16;
    source.audio = makeTestSignal(2, 22050.0, 1000);
    std::string error;
    ASSERT_TRUE(writeWavFile(in, source, error)) << error;
    // The comparison below uses the file as read back, not the tone it was made from: storing as
    // 16-bit PCM rounds the samples, and only the rounded ones reach the plug-in.
    const WavContent pcm = readBack(in);

    // No format or rate is given, so the output must take both from the input file. The fixture's
    // 64 samples of delay do not divide the block of 100, so delayed samples cross block borders.
    const HostRunResult run = runHost({fixturePath(), "--in", in, "--out", out, "--block", "100"});
    ASSERT_EQ(run.code, 0) << run.err;
    const WavContent wav = readBack(out);
    EXPECT_EQ(wav.format, SampleFormat::Pcm16);
    EXPECT_EQ(wav.audio.sampleRate, 22050.0);
    ASSERT_EQ(wav.audio.channels.size(), 8u);
    // Starts at the delay so that f - 64 cannot go below zero. At gain 1 the 16-bit samples must
    // come through unchanged, hence an exact comparison without a tolerance.
    for (size_t f = kFixtureDelay; f < 1000; ++f) {
        ASSERT_EQ(wav.audio.channels[1][f], pcm.audio.channels[1][f - kFixtureDelay]) << f;
        // Inputs the file does not fill are silent.
        ASSERT_EQ(wav.audio.channels[2][f], 0.0) << f;
    }

    // Given options win over what the input file says. The run writes over the earlier output, so
    // the two checks below read the new file.
    const HostRunResult pcm24 = runHost({fixturePath(), "--in", in, "--out", out, "--format", "pcm24", "--rate", "48000"});
    ASSERT_EQ(pcm24.code, 0) << pcm24.err;
    EXPECT_EQ(readBack(out).format, SampleFormat::Pcm24);
    EXPECT_EQ(readBack(out).audio.sampleRate, 48000.0);
}

TEST(HostRun, BlockSizesAndPrecisionsAgree)
{
    zemtest::FileTestFolder folder;
    const std::string reference = pathIn(folder, "ref.wav");
    // The reference is the default run, 32-bit in blocks of 512. Its 2205 frames make four whole
    // blocks and a last one of 157, so a short last block is already part of what the cases are
    // compared with.
    ASSERT_EQ(runHost({fixturePath(), "--out", reference, "--seconds", "0.05"}).code, 0);
    const WavContent expected = readBack(reference);
    struct Case {
        std::vector<std::string> options;
        double tolerance;
    };
    // A tolerance of 0.0 asks for equal samples: in 32 bits the block size must not change the
    // sound at all. Block 4096 is longer than the whole run of 2205 frames, and block 33 leaves 27
    // frames for the last one. The double cases get 1e-7 because the reference was rounded by
    // 32-bit processing.
    const Case cases[] = {
        {{"--block", "1"}, 0.0},
        {{"--block", "7"}, 0.0},
        {{"--block", "4096"}, 0.0},
        {{"--double"}, 1e-7},
        {{"--double", "--block", "33"}, 1e-7},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {fixturePath(), "--out", pathIn(folder, "o.wav"), "--seconds", "0.05"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The last argument is enough to tell the cases apart in a failure: a block size or
        // "--double".
        SCOPED_TRACE(args.back());
        const HostRunResult run = runHost(args);
        ASSERT_EQ(run.code, 0) << run.err;
        const WavContent got = readBack(pathIn(folder, "o.wav"));
        ASSERT_EQ(got.audio.channels.size(), expected.audio.channels.size());
        for (size_t ch = 0; ch < got.audio.channels.size(); ++ch)
            for (size_t f = 0; f < got.audio.frames(); ++f)
                ASSERT_NEAR(got.audio.channels[ch][f], expected.audio.channels[ch][f], c.tolerance) << ch << ":" << f;
    }
}

TEST(HostRun, RampsMoveAParameterEveryBlock)
{
    zemtest::FileTestFolder folder;
    const std::string in = pathIn(folder, "dc.wav"), out = pathIn(folder, "out.wav");
    WavContent dc;
    dc.audio.sampleRate = 44100.0;
    // A constant input turns the output into a reading of the gain. The 6400 frames are exactly
    // 100 blocks of 64, and as a block is as long as the fixture's delay, block 0 is silent
    // throughout and every later block is filled with the constant. This is why the loop below
    // starts at 1.
    dc.audio.channels.assign(1, std::vector<double>(6400, 0.25));
    std::string error;
    ASSERT_TRUE(writeWavFile(in, dc, error)) << error;
    const HostRunResult run = runHost({fixturePath(), "--in", in, "--out", out, "--block", "64", "--ramp", "Gain=0n..1n"});
    ASSERT_EQ(run.code, 0) << run.err;
    const WavContent wav = readBack(out);
    const std::vector<double>& y = wav.audio.channels[0];
    ASSERT_EQ(y.size(), 6400u);
    // Block k starts at 64k: the gain there is 2 * 64k / 6399, one value per block.
    for (size_t k = 1; k < 100; ++k) {
        // The ramp runs from 0 at frame 0 to 1 at the last frame, 6399, and the fixture's gain is
        // twice the normalized value. For k = 50 that is 3200 / 6399, a gain of about 1.00016 and
        // an output of about 0.25004. The cast to float follows the plug-in interface, which takes
        // parameter values as floats.
        const double gain = 2.0 * double(float(64.0 * double(k) / 6399.0));
        ASSERT_NEAR(y[64 * k], 0.25 * gain, 1e-6) << k;
        // The first and last frame of a block are equal to the bit, since the parameter moves
        // between blocks and not within one.
        ASSERT_EQ(y[64 * k], y[64 * k + 63]) << k;
    }
}

TEST(HostRun, LatencyChangesReachTheHostOncePerChange)
{
    zemtest::FileTestFolder folder;
    // Texts through the plug-in: 64 to 128 samples over 9 blocks, 8 changes.
    const HostRunResult run = runHost({fixturePath(), "--out", pathIn(folder, "o.wav"), "--seconds", "0.1", "--ramp",
                             "Latency=64..128"});
    ASSERT_EQ(run.code, 0) << run.err;
    // The first block asks for 64, the latency the fixture already has, so only the eight later
    // blocks announce a change. The delay the host reads still stands at 64 after them, because
    // the new one takes effect at the next resume.
    EXPECT_TRUE(run.says("host calls: ioChanged x8 (initialDelay then 64)\n")) << run.out;
    // The last block starts at frame 4096 of 4410: 64 + 64 * 4096 / 4409 samples.
    EXPECT_TRUE(run.says("latency after the change: 123 samples at the next resume\n")) << run.out;
}

TEST(HostRun, ClickDelayStandsNextToTheLatency)
{
    struct Case {
        std::vector<std::string> options;
        const char* fault;
        const char* delay;
        const char* latency;
    };
    // Measured and reported latency are separate lines, so a case can set them apart. The
    // "latency" fault makes the click arrive at 65 while 64 is reported. With the gain at 0 there
    // is no click to find, which counts as differing, not as agreeing. Program 2 gives 500
    // samples, here with another rate and block size.
    const Case cases[] = {
        {{}, "", "click delay: 64 samples on all 8 outputs\n", "reported latency: 64 samples; they agree\n"},
        {{"--param", "Latency=300", "--double"}, "", "click delay: 300 samples on all 8 outputs\n",
         "reported latency: 300 samples; they agree\n"},
        {{"--rate", "96000", "--block", "1000", "--program", "2"}, "", "click delay: 500 samples on all 8 outputs\n",
         "reported latency: 500 samples; they agree\n"},
        {{}, "latency", "click delay: 65 samples on all 8 outputs\n", "reported latency: 64 samples; they differ\n"},
        {{"--param", "Gain=0"}, "", "click delay: none (the output is silent)\n",
         "reported latency: 64 samples; they differ\n"},
        {{"--param", "Latency=1"}, "", "click delay: 1 sample on all 8 outputs\n",
         "reported latency: 1 sample; they agree\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        // The fault must be set before the run loads the plug-in. It ends with this pass of the
        // loop, so it does not reach the next case.
        FixtureFault fault(c.fault);
        std::vector<std::string> args = {fixturePath(), "--click"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const HostRunResult run = runHost(args);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(run.says(c.delay)) << run.out;
        EXPECT_TRUE(run.says(c.latency)) << run.out;
    }
}

// A count of one in the report takes its noun in the singular.
TEST(HostRun, ACountOfOneIsSaidInTheSingular)
{
    zemtest::FileTestFolder folder;
    const std::string script = writeScript(folder, "one.txt", "frames 1\n");
    const std::string wav = pathIn(folder, "out.wav");
    struct Case {
        std::vector<std::string> options;
        const char* says;
    };
    // Each expected text goes on past the noun, with a bracket, a word or the line's end. Without
    // that, "1 sample" would also be found in "1 samples" and the test could not fail.
    const Case cases[] = {
        {{"--info", "--param", "Latency=1"}, "latency: 1 sample (initialDelay at 44100 Hz"},
        {{"--out", wav, "--param", "Latency=1"}, "latency: 1 sample reported\n"},
        {{"--editor", "--frames", "1"}, "editor: closed after 1 idle call\n"},
        {{"--editor", "--script", script}, "script: 1 command\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {fixturePath()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const HostRunResult run = runHost(args);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(run.says(c.says)) << c.says << "\n" << run.out;
    }
}

TEST(HostRun, ChunksRestoreIntoAFreshInstance)
{
    zemtest::FileTestFolder folder;
    const std::string chunk = pathIn(folder, "bank.chunk");
    // Gain and latency are both moved off the fixture's starting values. A fresh instance starts
    // at gain 1 and 64 samples, so identical outputs mean that the chunk carried the state over.
    const HostRunResult bank = runHost({fixturePath(), "--chunk-check", "--save-chunk", chunk, "--seconds", "0.05", "--param",
                              "Gain=0.3", "--param", "Latency=10"});
    ASSERT_EQ(bank.code, 0) << bank.err;
    // Magic, current program and three programs of a 24-byte name and two values.
    EXPECT_TRUE(bank.says("chunk: bank, 104 bytes written to " + chunk + "\n")) << bank.out;
    EXPECT_TRUE(bank.says("chunk check: bank chunk of 104 bytes restored into a fresh instance; outputs identical "
                          "(8 channels, 2205 frames)\n"))
        << bank.out;
    // The file itself is read as well, so that the size in the report is checked against the bytes
    // on disk: 4 + 4 + 3 * (24 + 2 * 4) = 104.
    const std::string bytes = zemtest::readRaw(zem::host::widen(chunk));
    ASSERT_EQ(bytes.size(), 104u);
    EXPECT_EQ(bytes.substr(0, 4), "BFWT");

    const HostRunResult program = runHost({fixturePath(), "--chunk-check", "--chunk", "program", "--program", "1", "--seconds",
                                 "0.05", "--double"});
    ASSERT_EQ(program.code, 0) << program.err;
    // A program chunk holds a single program's 24 + 2 * 4 = 32 bytes and 4 bytes more, 36 in all,
    // against 104 for the bank.
    EXPECT_TRUE(program.says("chunk check: program chunk of 36 bytes restored")) << program.out;
}

// Beside a bank chunk the current program travels in FILE.program, set
// again after the chunk (here over the fixture's own record of it); a file
// there that names no program of the plug-in's ends the run.
TEST(HostRun, TheCurrentProgramTravelsBesideABankChunk)
{
    zemtest::FileTestFolder folder;
    const std::string chunk = pathIn(folder, "bank.chunk");
    // Saved with program 2 current, so the bank chunk itself records 2. A later report of program
    // 1 can then only come from the file beside it.
    const HostRunResult saved = runHost({fixturePath(), "--program", "2", "--save-chunk", chunk});
    ASSERT_EQ(saved.code, 0) << saved.err;
    EXPECT_TRUE(saved.says("chunk: current program 2 written to " + chunk + ".program\n")) << saved.out;
    EXPECT_EQ(zemtest::readRaw(zem::host::widen(chunk + ".program")), "2\n");
    struct Case {
        const char* beside;
        int code;
        const char* said;  // in the report, or in the error
    };
    // Either line ending is taken. Text, an empty file and a negative number are all "no program
    // number", while 3 is a number the plug-in has no program for and gets its own message. The
    // expected errors leave out the folder, which differs from run to run.
    const Case cases[] = {
        {"1\n", kExitOk, "programs: 3, current 1 (Quiet)\n"},
        {"1\r\n", kExitOk, "programs: 3, current 1 (Quiet)\n"},
        {"three\n", kExitFailure, "bank.chunk.program' holds no program number"},
        {"", kExitFailure, "bank.chunk.program' holds no program number"},
        {"-1\n", kExitFailure, "bank.chunk.program' holds no program number"},
        {"3\n", kExitFailure, "there is no program 3 to set after the chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beside);
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // the run reads it. Binary mode keeps "\r\n" and "\n" as they are written in the table.
        std::ofstream(chunk + ".program", std::ios::binary) << c.beside;
        const HostRunResult run = runHost({fixturePath(), "--load-chunk", chunk});
        if (c.code == kExitOk) {
            ASSERT_EQ(run.code, kExitOk) << run.err;
            EXPECT_TRUE(run.says(c.said)) << run.out;
        } else {
            expectOneLineError(run, c.code, c.said);
        }
    }
}

// A text a parameter does not take (no such display, a number outside the
// numbers it shows) ends the run naming the parameter and what it takes,
// with or without the text extension; a text it takes sets it, and the
// displays read meanwhile leave it and the others as they were.
TEST(HostRun, TextsAParameterDoesNotTakeAreRefused)
{
    struct Case {
        const char* fault;
        const char* setting;
        int code;
        const char* said;  // in the report, or in the error
    };
    // The end of the message is shared by every refusal of a parameter. The limits are in the
    // parameter's own display format: whole samples for Latency, three decimals for Gain.
    const char* const kLatency = "for parameter 1 (Latency), which takes numbers from 0 to 1000";
    const char* const kGain = "for parameter 0 (Gain), which takes numbers from 0.000 to 2.000";
    // Refusals appear with the text extension and without it ("nocockos"), and must read the same.
    // The accepted cases expect both parameters' lines in one text, so they also show that the
    // other parameter did not move: Gain=1.5 gives 1.5 / 2 = 0.75 and leaves Latency at 64.
    const Case cases[] = {
        {"", "Latency=2000", kExitFailure, kLatency},
        {"nocockos", "Latency=2000", kExitFailure, kLatency},
        {"", "Latency=-5", kExitFailure, kLatency},
        {"nocockos", "Gain=2.5", kExitFailure, kGain},
        {"", "Gain=loud", kExitFailure, kGain},
        {"nocockos", "Gain=loud", kExitFailure, kGain},
        {"", "Gain=1.5", kExitOk, "  #0 Gain = 1.500 x (0.750000)\n  #1 Latency = 64 smp (0.064000)\n"},
        {"nocockos", "Gain=1.5", kExitOk, "  #0 Gain = 1.500 x (0.750000)\n  #1 Latency = 64 smp (0.064000)\n"},
        {"nocockos", "Latency=250", kExitOk, "  #0 Gain = 1.000 x (0.500000)\n  #1 Latency = 250 smp (0.250000)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + c.setting);
        FixtureFault fault(c.fault);
        const HostRunResult run = runHost({fixturePath(), "--param", c.setting});
        if (c.code == kExitOk) {
            ASSERT_EQ(run.code, kExitOk) << run.err;
            EXPECT_TRUE(run.says(c.said)) << run.out;
        } else {
            expectOneLineError(run, c.code, c.said);
        }
    }
}

TEST(HostRun, ChunkCheckFindsAStateThatDoesNotTravel)
{
    FixtureFault fault("chunk");
    // The tone starts at zero: the first sample that differs follows the delay by one.
    const HostRunResult run = runHost({fixturePath(), "--chunk-check", "--seconds", "0.05", "--param", "Gain=0.3"});
    // A mismatch has its own exit code, which lets a caller tell a check that ran and found a
    // difference from a run that could not be done.
    expectOneLineError(run, kExitMismatch,
                       "chunk check: the bank chunk of 104 bytes did not restore the sound: output 1, frame 65:");
}

TEST(HostRun, TextFaultsOfThePluginAreReported)
{
    FixtureFault fault("overrun");
    const HostRunResult run = runHost({fixturePath()});
    // What the plug-in does wrong with its texts is a warning in the report, not an error: the run
    // still ends with 0.
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(run.says("warning: getParamName(0) wrote past the 8 bytes of its buffer\n")) << run.out;
    EXPECT_TRUE(run.says("warning: getParamName(0) left its text unterminated\n")) << run.out;
}

TEST(HostRun, TextsReachValuesThroughEitherPath)
{
    for (const char* faultName : {"", "nocockos"}) {
        SCOPED_TRACE(faultName);
        FixtureFault fault(faultName);
        // Created after the fault is set, since the fault counts for instances started in its
        // lifetime, and destroyed before the fault is taken back.
        FixtureInstance fixture;
        ASSERT_EQ(fixture.load(), "");
        CPluginInstance* plugin = fixture.plugin.get();
        std::string error;
        for (bool extension : {true, false}) {
            double value = 0.0;
            const char* how = "";
            // how receives the name of the path that was used. The value must be the same either
            // way, 1.5 on a range of 0 to 2 being 0.75.
            ASSERT_TRUE(plugin->textToNormalized(0, "1.5", value, error, extension, &how)) << error;
            EXPECT_FLOAT_EQ(value, 0.75f);
            // The extension is used only if the caller allows it and the plug-in offers it; in the
            // other three of the four combinations string2Parameter does the work.
            const bool viaExtension = extension && *faultName == 0;
            EXPECT_STREQ(how, viaExtension ? "text extension" : "string2Parameter");
            EXPECT_FALSE(plugin->textToNormalized(0, "loud", value, error, extension));
        }
        EXPECT_EQ(plugin->findParameter("Latency"), 1);
        EXPECT_EQ(plugin->findParameter("Latency in samples"), 1) << "cut to the reported length";
        EXPECT_EQ(plugin->findParameter("#0"), 0);
        // The fixture has parameters 0 and 1 only, so "#2" finds nothing. The next line shows that
        // names are matched with their case: "gain" is not "Gain".
        EXPECT_EQ(plugin->findParameter("#2"), -1);
        EXPECT_EQ(plugin->findParameter("gain"), -1);
        EXPECT_TRUE(plugin->warnings().empty());
    }
}

// A text is looked up among a parameter's displays through the extension:
// an end of the range where it is shown there, else the middle of the
// steps that show it; none without the extension or without such a text.
TEST(HostRun, DisplayTextsAreFoundAmongTheDisplays)
{
    struct Case {
        const char* fault;
        int param;
        const char* text;
        bool found;
        double value;
    };
    // "0" and "1000" are the ends of the range and must give exactly those ends. "250" is shown by
    // a run of neighbouring values around 0.25, of which the middle is taken, so the result does
    // not lean to either side.
    const Case cases[] = {
        {"", 1, "0", true, 0.0},       {"", 1, "1000", true, 1.0}, {"", 1, "250", true, 0.25},
        {"", 0, "1.500", true, 0.75},  {"", 0, "loud", false, 0.0}, {"nocockos", 1, "250", false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + c.text);
        FixtureFault fault(c.fault);
        FixtureInstance fixture;
        ASSERT_EQ(fixture.load(), "");
        CPluginInstance* plugin = fixture.plugin.get();
        // Starts outside the normalized range of 0 to 1, so a search that claims success without
        // setting the value fails the comparison below.
        double value = -1.0;
        EXPECT_EQ(plugin->findDisplayed(c.param, c.text, value), c.found);
        if (c.found) {
            EXPECT_NEAR(value, c.value, 1e-9);
        }
    }
}

// Alone, and against the fixture again as a module of its own (the copy
// that exports main), which adds a column and a summary and nothing else.
TEST(HostRun, BenchSmokeRunsEveryRow)
{
    for (bool against : {false, true}) {
        SCOPED_TRACE(against ? "against" : "alone");
        std::vector<std::string> args = {fixturePath(), "--bench", "--smoke", "--bench-param", "Latency"};
        if (against)
            args.insert(args.end(), {"--bench-against", beside("HostFixtureMain.dll")});
        const HostRunResult run = runHost(args);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(run.says("automated rows set 'Latency' every block\n")) << run.out;
        EXPECT_TRUE(run.says("ring: a plain delay of 10000 samples")) << run.out;
        // 1, 2 and 8 channels, three blocks, steady and automated: no "Bypass".
        EXPECT_TRUE(run.says("smoke run: 18 rows measured, outputs finite\n")) << run.out;
        for (const char* row : {"       1     32  steady", "       2     32  steady", "       2    512  Latency automated",
                                "       8   4096  steady", "       1   4096  Latency automated"})
            EXPECT_TRUE(run.says(row)) << row << "\n" << run.out;
        // A smoke run only shows that every row can be measured; it passes no verdict on speed.
        EXPECT_FALSE(run.says("PASS") || run.says("FAIL")) << run.out;
        // Comparing with against checks presence and absence in one line. The two headers exclude
        // each other, because the shorter text has its newline straight after "ratio".
        EXPECT_EQ(run.says("ring ms/s   ratio  vs other\n"), against) << run.out;
        EXPECT_EQ(run.says("ring ms/s   ratio\n"), !against) << run.out;
        EXPECT_EQ(run.says("against: " + beside("HostFixtureMain.dll") + ", set up alike"), against) << run.out;
        EXPECT_EQ(run.says("vs other, the range of the rows by block: 32 frames "), against) << run.out;
        if (!against)
            continue;
        // Every row ends in a ratio above zero: both plug-ins were timed.
        std::istringstream lines(run.out);
        // A line counts as a row if it starts with two numbers, channels and block, which headings
        // and summaries do not. The total must come to 3 * 3 * 2 = 18, or the ratios would have
        // been checked on some rows only.
        int rows = 0;
        for (std::string line; std::getline(lines, line);)
            if (int channels, block; std::sscanf(line.c_str(), "%d %d", &channels, &block) == 2) {
                ++rows;
                // What follows the last space is the last column, "vs other", present only in this
                // pass.
                EXPECT_GT(std::stod(line.substr(line.find_last_of(' ') + 1)), 0.0) << line;
            }
        EXPECT_EQ(rows, 18) << run.out;
    }
}

TEST(HostRun, HostAnswersFollowTheOptions)
{
    HostOptions options;
    std::string error;
    ASSERT_TRUE(parseCommandLine({fixturePath(), "--host-version", "2300", "--host-vendor", "Vendor", "--host-product",
                                  "Product", "--offline", "--tempo", "93"},
                                 options, error))
        << error;
    CPluginModule module;
    ASSERT_TRUE(module.load(fixturePath(), error)) << error;
    // Declared after the module, so the session and its instance are gone before the module is.
    // The session must be started before the questions below, since they are asked in the name of
    // its effect.
    Session session;
    ASSERT_TRUE(startSession(module, options, session, error)) << error;
    zem::vst::AEffect* effect = session.instance->effect();
    // Calls the host's callback directly, as the plug-in would, with the index, value and float
    // argument at zero. The answers can be checked this way without a fixture that asks for each
    // of them.
    auto ask = [&](zem::vst::VstInt32 opcode, void* ptr = nullptr) {
        return CHostCallback::callback(effect, opcode, 0, 0, ptr, 0.0f);
    };
    EXPECT_EQ(ask(zem::vst::kHostVersion), 2300);
    EXPECT_EQ(ask(zem::vst::kHostGetCurrentProcessLevel), zem::vst::kProcessLevelOffline);
    char text[zem::vst::kVendorStringSize] = {};
    ask(zem::vst::kHostGetVendorString, text);
    EXPECT_STREQ(text, "Vendor");
    ask(zem::vst::kHostGetProductString, text);
    EXPECT_STREQ(text, "Product");
    // The answer to this opcode is a pointer returned as an integer, so it is cast back and tested
    // for null before use.
    const auto* time = reinterpret_cast<const zem::vst::VstTimeInfo*>(ask(zem::vst::kHostGetTime));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->tempo, 93.0);
}

TEST(HostRun, TheToneTakesTheChannelsAsked)
{
    zemtest::FileTestFolder folder;
    const std::string out = pathIn(folder, "out.wav");
    const HostRunResult run = runHost({fixturePath(), "--out", out, "--seconds", "0.01", "--channels", "3"});
    ASSERT_EQ(run.code, 0) << run.err;
    const WavContent wav = readBack(out);
    ASSERT_EQ(wav.audio.channels.size(), 8u);
    double energy[8] = {};
    // Sums of squares, so that positive and negative samples cannot cancel out.
    for (size_t c = 0; c < 8; ++c)
        for (double s : wav.audio.channels[c])
            energy[c] += s * s;
    // The file has all 8 outputs whatever the tone's width. Only the first three may carry sound,
    // and the rest must be exactly zero.
    for (size_t c = 0; c < 8; ++c)
        EXPECT_EQ(energy[c] > 0.0, c < 3) << c;
}

TEST(HostRun, EditGesturesAreCheckedForBalancePerParameter)
{
    struct Case {
        std::vector<std::pair<zem::vst::VstInt32, zem::vst::VstInt32>> calls;  // opcode, parameter
        const char* balance;
    };
    const zem::vst::VstInt32 b = zem::vst::kHostBeginEdit, e = zem::vst::kHostEndEdit, a = zem::vst::kHostAutomate;
    // Each parameter is followed by itself and in order. One end before its begin is unbalanced
    // although the totals are 1 and 1, and two begins on parameter 4 need two ends. Automation
    // calls between begin and end add to neither total.
    const Case cases[] = {
        {{}, "0 begun, 0 ended, balanced"},
        {{{b, 2}, {a, 2}, {a, 2}, {e, 2}}, "1 begun, 1 ended, balanced"},
        // Gestures on two parameters may overlap.
        {{{b, 1}, {b, 2}, {e, 1}, {e, 2}}, "2 begun, 2 ended, balanced"},
        {{{b, 1}, {e, 2}, {e, 1}}, "1 begun, 2 ended, unbalanced: parameter 2 ended without a begin"},
        {{{e, 1}, {b, 1}}, "1 begun, 1 ended, unbalanced: parameter 1 ended without a begin"},
        {{{b, 1}, {e, 1}, {b, 3}}, "2 begun, 1 ended, unbalanced: parameter 3 left begun"},
        {{{b, 4}, {b, 4}, {e, 4}}, "2 begun, 1 ended, unbalanced: parameter 4 left begun"},
    };
    for (const Case& c : cases) {
        std::vector<HostCall> calls;
        for (const auto& call : c.calls) {
            // Only the opcode and the parameter matter to the balance, so the other fields keep
            // their defaults and no plug-in is needed.
            HostCall h;
            h.opcode = call.first;
            h.index = call.second;
            calls.push_back(h);
        }
        EXPECT_EQ(editBalance(calls), c.balance);
    }
}
