// The product's Tidewell.dll driven by the host as a user would: identity,
// latency and the measured delay, processing in both precisions and odd
// block sizes, chunks restored into a fresh instance, host quirks by
// version and product.

#include "EditorPoints.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

using namespace hosttest;

namespace {

std::string pluginPath() { return beside("Tidewell.dll"); }

HostRunResult runPlugin(std::vector<std::string> args)
{
    args.insert(args.begin(), pluginPath());
    return runHost(args);
}

}  // namespace

TEST(TidewellPlugin, IdentityLatencyAndClickDelay)
{
    const HostRunResult run = runPlugin({"--info", "--click"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    for (const char* line : {"(entry VSTPluginMain)\n", "effect name: Tidewell\n", "vendor: Quorvane\n",
                             "product: Quorvane Tidewell\n", "vendor version: 0x00010000\n",
                             "unique id: 'Tdwl' (0x5464776c)\n", "channels: 8 in, 8 out\n",
                             "flags: has-editor can-replacing program-chunks can-double-replacing\n",
                             "editor: 440 x 320 pixels\n",
                             "can do: receiveVstTimeInfo=1 receiveVstMidiEvent=1 hasCockosExtensions=0xbeef0000\n",
                             "parameters: 9\n", "  #1 ADelay0 = ", "programs: 13, current 0 (Default)\n",
                             "latency: 10000 samples", "click delay: 10000 samples on all 8 outputs\n",
                             "they agree\n"})
        EXPECT_TRUE(run.says(line)) << line << "\n" << run.out;
}

// Slices of 512 frames inside larger and uneven host blocks, and both
// sample layouts, keep the delay exact.
TEST(TidewellPlugin, ClickDelayOverBlockSizesAndPrecisions)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--block", "1300"}, {"--block", "4096"}, {"--block", "1"},  {"--block", "37", "--double"},
        {"--double"},        {"--rate", "96000"},   {"--offline"}, {"--offline", "--rate", "192000"},
        {"--tempo", "90"},
    };
    for (const auto& extra : cases) {
        std::vector<std::string> args = {"--click"};
        args.insert(args.end(), extra.begin(), extra.end());
        const HostRunResult run = runPlugin(args);
        EXPECT_EQ(run.code, 0) << extra[0] << run.out << run.err;
        EXPECT_TRUE(run.says("click delay: 10000 samples on all 8 outputs")) << extra[0] << "\n" << run.out;
        EXPECT_TRUE(run.says("they agree")) << extra[0] << "\n" << run.out;
    }
}

TEST(TidewellPlugin, ChunksRestoreIntoAFreshInstance)
{
    for (const char* kind : {"bank", "program"}) {
        const HostRunResult run =
            runPlugin({"--chunk-check", "--chunk", kind, "--param", "ADelay0=0.5n", "--param", "SDelay1=0.25n"});
        EXPECT_EQ(run.code, 0) << kind << "\n" << run.out << run.err;
    }
}

// Programs that store a short digit group: a host set of a digit past the
// group's end extends it, the skipped digits as the host is shown them
// (0 here). The click follows the shown digits at 48 kHz (10000 samples
// less the delay); the chunks are tested in TidewellEffect.
TEST(TidewellPlugin, HostDigitsPastAShortGroupAreApplied)
{
    struct Case {
        const char* program;
        std::vector<std::string> params;
        const char* shown;  // one of the digits as the host shows it
        const char* click;
    };
    const Case cases[] = {
        // 25 ms (1200 samples) and "Sample delay" 64.
        {"3", {"ADelay2=5", "ADelay3=2"}, "  #4 ADelay3 = 2 ", "click delay: 8736 samples on all 8 outputs"},
        // Two digits skipped: 10 ms (480) and 64.
        {"3", {"ADelay3=1"}, "  #4 ADelay3 = 1 ", "click delay: 9456 samples on all 8 outputs"},
        // 25 ms and "Sample delay" 1024.
        {"7", {"ADelay2=5", "ADelay3=2"}, "  #3 ADelay2 = 5 ", "click delay: 7776 samples on all 8 outputs"},
        // 10 ms and "Sample delay" 300, past its one digit.
        {"11", {"SDelay2=3"}, "  #7 SDelay2 = 3 ", "click delay: 9220 samples on all 8 outputs"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--info", "--click", "--rate", "48000", "--program", c.program};
        for (const std::string& p : c.params) {
            args.push_back("--param");
            args.push_back(p);
        }
        const HostRunResult run = runPlugin(args);
        ASSERT_EQ(run.code, 0) << c.program << run.out << run.err;
        EXPECT_TRUE(run.says(c.shown)) << c.program << "\n" << run.out;
        EXPECT_TRUE(run.says(c.click)) << c.program << "\n" << run.out;
    }
}

// A parameter's own display text sets what its number does: the plug-in
// reads numbers only, so "On" is found among Bypass's displays. Bypassed,
// the click comes out dry, at the bare latency.
TEST(TidewellPlugin, DisplayTextsSetWhatTheirNumbersDo)
{
    struct Case {
        const char* bypass;
        const char* shown;
        const char* click;
    };
    const Case cases[] = {
        {"Bypass=On", "  #0 Bypass = On (1.000000)\n", "click delay: 10000 samples on all 8 outputs"},
        {"Bypass=1", "  #0 Bypass = On (1.000000)\n", "click delay: 10000 samples on all 8 outputs"},
        {"Bypass=Off", "  #0 Bypass = Off (0.000000)\n", "click delay: 9000 samples on all 8 outputs"},
        {"Bypass=0", "  #0 Bypass = Off (0.000000)\n", "click delay: 9000 samples on all 8 outputs"},
    };
    for (const Case& c : cases) {
        const HostRunResult run = runPlugin({"--info", "--click", "--param", "SDelay3=1", "--param", c.bypass});
        ASSERT_EQ(run.code, 0) << c.bypass << run.out << run.err;
        EXPECT_TRUE(run.says(c.shown)) << c.bypass << "\n" << run.out;
        EXPECT_TRUE(run.says("  #8 SDelay3 = 1 (0.111111)\n")) << c.bypass << "\n" << run.out;
        EXPECT_TRUE(run.says(c.click)) << c.bypass << "\n" << run.out;
    }
}

// A value Bypass or a digit does not take ends the run, naming the
// parameter and what it takes: a text it does not show, a number outside
// its steps or between them (Bypass's steps count 0 and 1). Bypass's texts
// are taken without regard to case.
TEST(TidewellPlugin, ValuesAParameterDoesNotTakeAreRefused)
{
    struct Case {
        const char* setting;
        int code;
        const char* said;  // in the report, or in the error
    };
    const char* const kBypass = "for parameter 0 (Bypass), which takes Off or On (0 to 1)";
    const Case cases[] = {
        {"Bypass=xyz", 1, kBypass},
        {"Bypass=2", 1, kBypass},
        {"Bypass=0.5", 1, kBypass},
        {"ADelay3=2.5", 1, "for parameter 4 (ADelay3), which takes 0 to 9 in whole steps"},
        {"ADelay3=12", 1, "for parameter 4 (ADelay3), which takes 0 to 9 in whole steps"},
        {"SDelay0=-1", 1, "for parameter 5 (SDelay0), which takes 0 to 9 in whole steps"},
        {"Bypass=on", 0, "  #0 Bypass = On (1.000000)\n"},
        {"ADelay3=7.0", 0, "  #4 ADelay3 = 7 (0.777778)\n"},
    };
    for (const Case& c : cases) {
        const HostRunResult run = runPlugin({"--param", c.setting});
        EXPECT_EQ(run.code, c.code) << c.setting << "\n" << run.out << run.err;
        EXPECT_TRUE(c.code == 0 ? run.says(c.said) : run.err.find(c.said) != std::string::npos)
            << c.setting << "\n" << run.out << run.err;
    }
}

// A host keeps the current program beside the bank chunk: the Session
// Bank's "64" made current in the preset manager and saved by the script's
// chunk, or program 3 saved by --save-chunk, comes back with the chunk, and
// the click follows it (10000 samples less 64); the chunk check restores it.
TEST(TidewellPlugin, TheCurrentProgramComesBackWithTheBankChunk)
{
    StoreEntries clean({L"shared-banks"}, {});
    zemtest::FileTestFolder folder;
    const std::string byScript = pathIn(folder, "script.chunk"), byOption = pathIn(folder, "option.chunk");
    auto click = [](const char* point, int frames) {
        return "click " + zemtest::at(point) + "\nframes " + std::to_string(frames) + "\n";
    };
    const std::string text = "frames 5\n" + click("preset-manager", 10) + click("banks.frame.list:Session Bank", 6) +
                             click("presets.frame.list:middle", 6) + click("presets.buttons.activate", 8) +
                             click("preset-manager", 8) + "chunk " + byScript + "\n";
    const HostRunResult edited = runPlugin({"--editor", "--script", writeScript(folder, "activate.txt", text)});
    ASSERT_EQ(edited.code, 0) << edited.out << edited.err;
    const HostRunResult saved = runPlugin({"--program", "3", "--save-chunk", byOption});
    ASSERT_EQ(saved.code, 0) << saved.out << saved.err;
    for (const std::string& chunk : {byScript, byOption}) {
        const HostRunResult run = runPlugin({"--load-chunk", chunk, "--click"});
        ASSERT_EQ(run.code, 0) << chunk << "\n" << run.out << run.err;
        EXPECT_TRUE(run.says("click delay: 9936 samples on all 8 outputs\n")) << chunk << "\n" << run.out;
    }
    const HostRunResult check = runPlugin({"--chunk-check", "--program", "3", "--seconds", "0.5"});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
}

// Two channels for old hosts and for one product by its exact name.
TEST(TidewellPlugin, HostQuirksChooseTheChannelCount)
{
    struct Case {
        std::vector<std::string> args;
        const char* channels;
    };
    const Case cases[] = {
        {{"--host-version", "2299"}, "channels: 2 in, 2 out\n"},
        {{"--host-version", "2300"}, "channels: 8 in, 8 out\n"},
        {{"--host-product", "Sony ACID Pro"}, "channels: 2 in, 2 out\n"},
        {{"--host-product", "Sony ACID Pro 7"}, "channels: 8 in, 8 out\n"},
        {{"--host-product", "sony acid pro"}, "channels: 8 in, 8 out\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--info", "--click"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const HostRunResult run = runPlugin(args);
        EXPECT_EQ(run.code, 0) << c.args[1] << run.out << run.err;
        EXPECT_TRUE(run.says(c.channels)) << c.args[1] << "\n" << run.out;
        EXPECT_TRUE(run.says("they agree")) << c.args[1] << "\n" << run.out;
    }
}
