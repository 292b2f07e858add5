// The product's editor as the host shows it: tidewell-host opens the built
// Tidewell.dll's editor, lets it render a few frames and takes a screenshot,
// which must match the reference image stored beside the test within a small
// per-pixel tolerance.

#include "EditorPoints.h"
#include "HostTestSupport.h"
#include "PngCompare.h"
#include "WavFile.h"

#include "PngReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

using namespace zem::host;
using namespace hosttest;

namespace {

TEST(TidewellEditor, TheScreenshotMatchesTheReference)
{
    zemtest::FileTestFolder folder;
    const std::string shot = pathIn(folder, "tidewell.png");
    const HostRunResult run = runHost({beside("Tidewell.dll"), "--shot", shot, "--frames", "5"});
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    EXPECT_TRUE(run.says("editor: 440 x 320 pixels, open\n")) << run.out;
    EXPECT_TRUE(run.says("screenshot: " + shot + " (440 x 320)\n")) << run.out;
    EXPECT_FALSE(run.says("warning:")) << run.out;
    zemtest::PngImage taken;
    ASSERT_EQ(loadPng(shot, taken), "");
    EXPECT_EQ(matchReference(taken, beside("editor-reference.png")), "");
}

// The brightness of a pixel: the sum of its three channels.
int brightness(uint32_t pixel)
{
    return int(pixel & 0xFF) + int((pixel >> 8) & 0xFF) + int((pixel >> 16) & 0xFF);
}

// A session with the built DLL's editor through real window input: the panel
// under the mouse lights up and follows a drag; a right press on the
// instance name opens its copy-and-paste label below it, which a press
// outside closes; the wheel and keys over the panels change nothing the user
// sees. Each step is checked on the screen's pixels.
TEST(TidewellEditor, AScriptedSessionLightsPanelsAndOpensAndClosesAPopup)
{
    zemtest::FileTestFolder folder;
    const char* const shots[] = {"base", "hover", "popup", "closed", "dragged", "keys"};
    // Each shot once the look has settled (a panel's light fading in or out).
    std::vector<SettledShot> settled;
    std::string shot[6];
    for (int i = 0; i < 6; ++i) {
        settled.push_back({pathIn(folder, shots[i])});
        shot[i] = "frames 20\n" + settled.back().script();
    }
    // Points in the editor: the channels panel (370, 120), the set-delay
    // panel (370, 230), which holds no control and never lights, the delay
    // panel between the knob rows (160, 180), the instance name (250, 16) and
    // just below it, where its label opens (250, 38). A lit panel shows best
    // above its gradient band: the checks look at (400, 100) beside the group
    // buttons, (370, 200) and (160, 75).
    using zemtest::at;
    const std::string channels = at("group0.button"), name = at("instance-name"),
                      delay = at("delay:between the rows"), setDelay = at("readout-slot.time", 1.0, 10);
    const std::string text = shot[0] + "move " + channels + "\n" + shot[1] + "press " + name + " right\nrelease " +
                             name + " right\n" + shot[2] + "press " + delay + "\nrelease " + delay + "\n" + shot[3] +
                             "drag " + channels + " " + setDelay + " 8\n" + shot[4] + "wheel " + setDelay +
                             " -2\nkey tab\nkey ctrl+z\ntype 42\n" + shot[5] + "params\n";
    const std::string script = writeScript(folder, "session.txt", text);
    const HostRunResult run = runHost({beside("Tidewell.dll"), "--editor", "--script", script});
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    EXPECT_TRUE(run.says("script: 23 commands\n")) << run.out;
    EXPECT_TRUE(run.says("#1 ADelay0 = 0 (0.000000)\n")) << run.out;
    zemtest::PngImage image[6];
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(settled[size_t(i)].load(image[i]), "") << shots[i];

    struct Check {
        int shot;
        int x, y;
        int change;  // against the first shot: +1 lit, 0 as it was, -1 anything but as it was
    };
    const Check checks[] = {
        {1, 400, 100, +1}, {1, 370, 200, 0}, {1, 160, 75, 0},   // the mouse over the channels
        {2, 250, 38, -1},                                         // the label below the name
        {3, 250, 38, 0},   {3, 160, 75, +1}, {3, 400, 100, 0},   // closed by the press on the delay panel
        {4, 370, 200, 0},  {4, 400, 100, 0},  {4, 160, 75, 0},   // the drag ends over the set delay
        {5, 370, 200, 0},  {5, 400, 100, 0},  {5, 250, 38, 0},    // wheel and keys change nothing seen
    };
    for (const Check& c : checks) {
        const uint32_t before = image[0].at(c.x, c.y), now = image[c.shot].at(c.x, c.y);
        const std::string where = std::string(shots[c.shot]) + " at " + std::to_string(c.x) + ", " +
                                  std::to_string(c.y);
        if (c.change > 0)
            EXPECT_GT(brightness(now), brightness(before) + 20) << where;
        else if (c.change == 0)
            EXPECT_LE(std::abs(brightness(now) - brightness(before)), 3 * kTolerance) << where;
        else
            EXPECT_NE(now, before) << where;
    }
    EXPECT_EQ(difference(image[5], image[4]), "");
}

// A scripted typing session in the instance name (the read-out in the title
// bar, "Unnamed instance" at first): select all, type, backspace, undo, redo, copy and paste
// through the system clipboard, and Escape, which gives back the text the
// field had when it took the focus. The field's inside is x 170 to 333, y 8
// to 24 of the editor. Each step's screenshot is compared with
// the others inside the field: steps that must show the same text match
// (the caret, 2 pixels wide, may blink), steps that must differ do.
TEST(TidewellEditor, ATypingSessionInTheInstanceName)
{
    zemtest::FileTestFolder folder;
    const std::string steps[][2] = {
        {"move " + zemtest::at("instance-name"), "start"},  // the field lit under the mouse in every shot
        {"click " + zemtest::at("instance-name") + "\nframes 8\nkey ctrl+a\ntype Bus A", "typed"},
        {"key backspace", "erased"},
        {"key ctrl+z", "undone"},
        {"key ctrl+y", "redone"},
        {"key ctrl+a\nkey ctrl+c\nkey end\nkey ctrl+v", "pasted"},
        {"key ctrl+a\ntype Bus Bus\nkey space", "retyped"},
        {"key escape", "escaped"},
    };
    // Each shot once the look has settled (the field's light fading in).
    auto settled = [&](const std::string& name) { return SettledShot{pathIn(folder, name.c_str())}; };
    std::string script = "frames 5\n";
    for (const auto& step : steps) {
        if (!step[0].empty())
            script += step[0] + "\n";
        script += "frames 8\n" + settled(step[1]).script();
    }
    const std::string scriptPath = pathIn(folder, "typing.txt");
    std::ofstream(scriptPath, std::ios::binary) << script;
    const HostRunResult run = runHost({beside("Tidewell.dll"), "--editor", "--script", scriptPath});
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    EXPECT_FALSE(run.says("warning:")) << run.out;

    std::map<std::string, zemtest::PngImage> shots;
    for (const auto& step : steps)
        ASSERT_EQ(settled(step[1]).load(shots[step[1]]), "") << step[1];
    constexpr Rect kFieldInside{170, 8, 164, 17};
    constexpr int kCaretPixels = 2 * 20;
    struct Pair {
        const char* a;
        const char* b;
        bool same;
    };
    const Pair pairs[] = {
        {"start", "typed", false}, {"typed", "erased", false}, {"typed", "undone", true},
        {"erased", "redone", true}, {"redone", "pasted", false}, {"pasted", "retyped", true},
        {"start", "escaped", true},
    };
    for (const Pair& p : pairs) {
        const int n = changedPixels(shots[p.a], shots[p.b], kFieldInside);
        if (p.same)
            EXPECT_LE(n, kCaretPixels) << p.a << " / " << p.b;
        else
            EXPECT_GT(n, 3 * kCaretPixels) << p.a << " / " << p.b;
    }
}

}  // namespace
