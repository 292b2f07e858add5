// The product's knobs driven through the host on the built Tidewell.dll:
// each scripted gesture (a vertical drag, a wheel notch, a double click)
// must set its digit as the host sees it (the script's "params"), reach the
// host as begin-edit, automation and end-edit (a double click's reset too),
// and the click delay measured
// with the parameters the editor left must follow the digit.

#include "EditorPoints.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace zem::host;
using namespace hosttest;

namespace {

using zemtest::at;

// Under the re-centring distance of an endless drag: the synthetic moves
// stay where the script puts them.
constexpr int kDragPixels = 30;

std::string writeScript(const zemtest::FileTestFolder& folder, const std::string& text)
{
    const std::string path = pathIn(folder, "script.txt");
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string dragUp(const char* knob)
{
    return "drag " + at(knob) + " " + at(knob, 1.0, 0, -kDragPixels) + " 6\nframes 2\n";
}

std::string wheel(const char* knob, int delta)
{
    return "wheel " + at(knob) + " " + std::to_string(delta) + "\nframes 2\n";
}

TEST(TidewellControls, KnobGesturesSetDigitsAndTheAudioFollows)
{
    struct Case {
        const char* what;
        std::string script;
        const char* param;
        const char* digit;
        const char* hostCalls;
        const char* edits;  // each gesture framed: its begins and ends balanced
        const char* delay;  // samples: 10000 less the sample delay and the audio delay
    } cases[] = {
        {"drag on the last sample digit", dragUp("sdelay3.knob-base"), "SDelay3", "1",
         "automate x1, beginEdit x1, endEdit x1", "1 begun, 1 ended", "9000"},
        {"two drags on the third sample digit", dragUp("sdelay2.knob-base") + dragUp("sdelay2.knob-base"),
         "SDelay2", "2", "automate x2, beginEdit x2, endEdit x2", "2 begun, 2 ended", "9800"},
        {"a wheel notch on the first sample digit", wheel("sdelay0.knob-base", 1), "SDelay0", "1",
         "automate x1, beginEdit x1, endEdit x1", "1 begun, 1 ended", "9999"},
        {"a wheel notch on the last audio digit", wheel("adelay3.knob-base", 1), "ADelay3", "1",
         "automate x1, beginEdit x1, endEdit x1", "1 begun, 1 ended", "9559"},
        {"three notches up, one down",
         wheel("sdelay1.knob-base", 1) + wheel("sdelay1.knob-base", 1) + wheel("sdelay1.knob-base", 1) +
             wheel("sdelay1.knob-base", -1),
         "SDelay1", "2", "automate x4, beginEdit x4, endEdit x4", "4 begun, 4 ended", "9980"},
        {"a double click resets", dragUp("sdelay3.knob-base") + "dclick " + at("sdelay3.knob-base") + "\nframes 2\n",
         "SDelay3", "0", "automate x2, beginEdit x2, endEdit x2", "2 begun, 2 ended", "10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zemtest::FileTestFolder folder;
        const std::string script = writeScript(folder, "frames 3\n" + c.script + "params\n");
        const HostRunResult run = runHost({beside("Tidewell.dll"), "--editor", "--script", script});
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        EXPECT_EQ(lastParamText(run.out, c.param), c.digit) << run.out;
        EXPECT_TRUE(run.says(std::string("host calls: ") + c.hostCalls + "\n")) << run.out;
        EXPECT_TRUE(run.says(std::string("edits: ") + c.edits + ", balanced\n")) << run.out;
        // Every other digit stays at the factory program's 0.
        for (const char* other : {"ADelay0", "ADelay1", "ADelay2", "ADelay3", "SDelay0", "SDelay1", "SDelay2",
                                  "SDelay3"})
            if (std::string(other) != c.param) {
                EXPECT_EQ(lastParamText(run.out, other), "0") << other;
            }

        const std::string value = lastParamText(run.out, c.param);
        const HostRunResult click =
            runHost({beside("Tidewell.dll"), "--click", "--param", std::string(c.param) + "=" + value});
        ASSERT_EQ(click.code, kExitOk) << click.out << click.err;
        EXPECT_EQ(clickDelay(click.out), c.delay) << click.out;
    }
}

// The bypass button in the title bar: each click switches the host's
// "Bypass" as one edit, and the audio follows: bypassed, the dry signal is
// delayed by the whole reported latency, so a sample delay no longer shows.

// The normalized value the last "params" printed for a parameter (the
// host's --param takes it with an "n" after it).
std::string lastParamValue(const std::string& out, const std::string& name)
{
    const std::string key = " " + name + " = ";
    const size_t at = out.rfind(key);
    if (at == std::string::npos)
        return "";
    const size_t open = out.find(" (", at);
    const size_t close = out.find(')', open);
    if (open == std::string::npos || close == std::string::npos)
        return "";
    return out.substr(open + 2, close - open - 2);
}

TEST(TidewellControls, BypassButtonSwitchesTheBypassAndTheAudioFollows)
{
    struct Case {
        int clicks;
        const char* text;
        const char* hostCalls;
        const char* delay;  // with the last sample digit at 1
    } cases[] = {
        {1, "On", "automate x1, beginEdit x1, endEdit x1", "10000"},
        {2, "Off", "automate x2, beginEdit x2, endEdit x2", "9000"},
    };
    const std::string click = "click " + at("bypass") + "\nframes 3\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicks);
        zemtest::FileTestFolder folder;
        std::string text = "frames 3\n";
        for (int i = 0; i < c.clicks; ++i)
            text += click;
        const std::string script = writeScript(folder, text + "params\n");
        const HostRunResult run = runHost({beside("Tidewell.dll"), "--editor", "--script", script});
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        EXPECT_EQ(lastParamText(run.out, "Bypass"), c.text) << run.out;
        EXPECT_TRUE(run.says(std::string("host calls: ") + c.hostCalls + "\n")) << run.out;

        const std::string value = lastParamValue(run.out, "Bypass");
        ASSERT_FALSE(value.empty()) << run.out;
        const HostRunResult audio = runHost(
            {beside("Tidewell.dll"), "--click", "--param", "SDelay3=1", "--param", "Bypass=" + value + "n"});
        ASSERT_EQ(audio.code, kExitOk) << audio.out << audio.err;
        EXPECT_EQ(clickDelay(audio.out), c.delay) << audio.out;
    }
}

}  // namespace
