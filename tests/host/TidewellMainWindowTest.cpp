// The main window's other controls driven through the host on the built
// Tidewell.dll: a digit typed into a knob's read-out, the A/B comparison
// with copy and the master reset, the undo button of the history control
// and the channel-group buttons. Each case checks the host-visible
// parameters (the script's "params"); the typed digit and the undo also the
// click delay measured with the parameters the editor left.

#include "EditorPoints.h"
#include "HostTestSupport.h"

#include "PixelCompare.h"
#include "PngCompare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

using namespace zem::host;
using namespace hosttest;

namespace {

// Editor pixels: the "Sample delay" thousands knob (its last digit element)
// and its read-out, the A/B,
// copy and reset buttons and the history's undo button in the preset bar,
// and the channel-group buttons 1 and 3.
const std::string kLastSampleKnob = zemtest::at("sdelay3.knob-base");
const std::string kLastSampleReadout = zemtest::at("sdelay3.knob-base.readout");
const std::string kAB = zemtest::at("ab");
const std::string kCopy = zemtest::at("copy");
const std::string kReset = zemtest::at("reset");
const std::string kUndo = zemtest::at("button-undo");
const std::string kHistoryList = zemtest::at("button-select");
const std::string kFirstHistoryStep = zemtest::at("list:first step");  // the popup's first row
const std::string kGroup1 = zemtest::at("group0.button");
const std::string kGroup3 = zemtest::at("group2.button");

std::string step(const char* command, const std::string& point, int frames = 5)
{
    return std::string(command) + " " + point + "\nframes " + std::to_string(frames) + "\n";
}

std::string notch(const std::string& point) { return "wheel " + std::string(point) + " 1\nframes 2\n"; }

HostRunResult runScript(const zemtest::FileTestFolder& folder, const std::string& text)
{
    const std::string path = pathIn(folder, "script.txt");
    std::ofstream(path, std::ios::binary) << "frames 3\n" << text;
    return runHost({beside("Tidewell.dll"), "--editor", "--script", path});
}

// Each case: a script and the last sample digit after each of its "params".
TEST(TidewellMainWindow, ControlsSetTheDigitsAsTheHostSeesThem)
{
    struct Case {
        const char* what;
        std::string script;
        std::vector<std::string> digits;
    } cases[] = {
        {"a digit typed into the read-out",
         step("click", kLastSampleReadout, 20) + "type 7\nkey enter\nframes 10\nparams\n", {"7"}},
        {"A/B swaps two settings",
         notch(kLastSampleKnob) + step("click", kAB) + "params\n" + notch(kLastSampleKnob) + "params\n" +
             step("click", kAB) + "params\n" + step("click", kAB) + "params\n",
         {"1", "2", "1", "2"}},
        {"copy copies A to B", notch(kLastSampleKnob) + step("click", kAB) + notch(kLastSampleKnob) +
                                   step("click", kAB) + step("click", kCopy) + step("click", kAB) + "params\n",
         {"1"}},
        {"reset returns to the defaults, the history's undo brings the values back",
         notch(kLastSampleKnob) + notch(kLastSampleKnob) + step("click", kReset) + "params\n" + step("click", kUndo) +
             "params\n",
         {"0", "2"}},
        {"with group 3 chosen the knobs leave group 1's digits alone",
         step("click", kGroup3) + notch(kLastSampleKnob) + "params\n" + step("click", kGroup1) +
             notch(kLastSampleKnob) + "params\n",
         {"0", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zemtest::FileTestFolder folder;
        const HostRunResult run = runScript(folder, c.script);
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        EXPECT_EQ(paramTexts(run.out, "SDelay3"), c.digits) << run.out;
    }
}

// A/B across a close and open of the editor: the sample delay's ones digit
// at 1, a click on A/B (B shown), the digit at 2, then the editor closed
// and opened again. The reopened editor must show B, the side whose values
// it holds, and the next click must show A with A's values; the A/B and
// copy buttons are held against shots of the same run on A (at the start)
// and on B (before the close), each taken with the mouse away from them
// once the look has settled.
TEST(TidewellMainWindow, ABShowsTheSideItPlaysAfterTheEditorIsOpenedAgain)
{
    zemtest::FileTestFolder folder;
    const zemtest::Rect compareButtons{244, 33, 80, 26};  // A/B and copy
    const std::string onesKnob = zemtest::at("sdelay0.knob-base");
    const char* names[] = {"a", "b", "reopened", "clicked"};
    std::vector<SettledShot> looks;
    for (const char* name : names)
        looks.push_back({pathIn(folder, name)});
    auto shot = [&](int index) {
        return "move " + zemtest::at("footer") + "\nframes 5\n" + looks[size_t(index)].script();
    };
    const HostRunResult run =
        runScript(folder, shot(0) + notch(onesKnob) + step("click", kAB) + notch(onesKnob) + shot(1) +
                              "params\nclose\nopen\nframes 10\n" + shot(2) + "params\n" + step("click", kAB) +
                              shot(3) + "params\n");
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    // B's values after the reopen, A's after the click.
    EXPECT_EQ(paramTexts(run.out, "SDelay0"), (std::vector<std::string>{"2", "2", "1"})) << run.out;
    zemtest::PngImage shots[4];
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(looks[size_t(i)].load(shots[i]), "");
    ASSERT_NE(difference(shots[0], shots[1], compareButtons), "") << "A and B look alike";
    EXPECT_EQ(difference(shots[2], shots[1], compareButtons), "") << "reopened: not B's look";
    EXPECT_EQ(difference(shots[3], shots[0], compareButtons), "") << "clicked after the reopen: not A's look";
}

// The typed digit reaches the audio, and an undo through the history
// control gives back the audio of before: each run's last digit, then the
// click delay with that digit.
TEST(TidewellMainWindow, TypedDigitAndHistoryUndoReachTheAudio)
{
    struct Case {
        const char* what;
        std::string script;
        const char* digit;
        const char* hostCalls;  // "" when not checked
        const char* delay;
    } cases[] = {
        {"typed", step("click", kLastSampleReadout, 20) + "type 3\nkey enter\nframes 10\nparams\n", "3",
         "automate x1, beginEdit x1, endEdit x1", "7000"},
        {"a knob gesture undone",
         "drag " + kLastSampleKnob + " " + zemtest::at("sdelay3.knob-base", 1.0, 0, -30) + " 6\nframes 2\n" +
             notch(kLastSampleKnob) + step("click", kUndo) + "params\n",
         "1", "",
         "9000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zemtest::FileTestFolder folder;
        const HostRunResult run = runScript(folder, c.script);
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        const std::vector<std::string> digits = paramTexts(run.out, "SDelay3");
        ASSERT_FALSE(digits.empty()) << run.out;
        EXPECT_EQ(digits.back(), c.digit) << run.out;
        if (*c.hostCalls) {
            EXPECT_TRUE(run.says(std::string("host calls: ") + c.hostCalls + "\n")) << run.out;
        }
        const HostRunResult click =
            runHost({beside("Tidewell.dll"), "--click", "--param", std::string("SDelay3=") + c.digit});
        ASSERT_EQ(click.code, kExitOk) << click.out << click.err;
        EXPECT_EQ(clickDelay(click.out), c.delay) << click.out;
    }
}

// A digit typed into a read-out is one undo step, whether Enter or Tab ends
// it: the history's undo takes each typed digit back, redo sets it again,
// and the history's popup names the steps as it names wheel steps of the
// same digits.
TEST(TidewellMainWindow, ATypedDigitIsOneUndoStep)
{
    const std::string kSample2 = zemtest::at("sdelay2.knob-base.readout");
    const std::string kSample1 = zemtest::at("sdelay1.knob-base");
    // The history's popup, taken once its look has settled.
    const std::string kHistoryShot = "move " + zemtest::at("footer") + "\nframes 5\n" +
                                     step("click", kHistoryList, 10) + "%skey escape\nframes 8\n";
    struct Case {
        const char* what;
        std::string typing;  // the steps
        std::string wheels;  // the same steps as wheel notches on the knobs
        std::vector<std::pair<const char*, std::vector<std::string>>> digits;
    } cases[] = {
        {"Enter", step("click", kLastSampleReadout, 20) + "type 7\nkey enter\nframes 10\n",
         notch(kLastSampleKnob),
         {{"SDelay3", {"7", "0", "0", "7"}}}},
        // The read-out after the thousands one in reading order is the
        // hundreds one; Tab keeps the first digit and goes on there.
        {"Tab", step("click", kSample2, 20) + "type 4\nkey tab\nframes 20\ntype 7\nkey enter\nframes 10\n",
         notch(zemtest::at("sdelay2.knob-base")) + notch(kSample1),
         {{"SDelay2", {"4", "4", "0", "4"}}, {"SDelay1", {"7", "0", "0", "0"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zemtest::FileTestFolder folder;
        const SettledShot typed{pathIn(folder, "typed")}, wheeled{pathIn(folder, "wheeled")};
        auto shotAt = [&](const SettledShot& shot) {
            std::string text = kHistoryShot;
            return text.replace(text.find("%s"), 2, shot.script());
        };
        // Params after typing, after one undo, after a second undo and
        // after one redo.
        const HostRunResult run =
            runScript(folder, c.typing + "params\n" + shotAt(typed) + step("click", kUndo, 10) + "params\n" +
                                  step("click", kUndo, 10) + "params\n" + step("click", zemtest::at("button-redo"), 10) +
                                  "params\n");
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        for (const auto& d : c.digits)
            EXPECT_EQ(paramTexts(run.out, d.first), d.second) << d.first << "\n" << run.out;
        const HostRunResult byWheel = runScript(folder, c.wheels + shotAt(wheeled));
        ASSERT_EQ(byWheel.code, kExitOk) << byWheel.out << byWheel.err;
        zemtest::PngImage shots[2];
        const zemtest::Rect popup{236, 60, 200, 64};
        ASSERT_EQ(typed.load(shots[0]), "");
        ASSERT_EQ(wheeled.load(shots[1]), "");
        EXPECT_EQ(difference(shots[0], shots[1], popup), "");
    }
}

// Three settings changed, then the history's popup list: picking its first
// step ("Undo history start") takes all three back at once, which no single
// undo does.
TEST(TidewellMainWindow, APickFromTheHistoryPopupGoesBackToThatStep)
{
    zemtest::FileTestFolder folder;
    const std::string text = notch(zemtest::at("adelay0.knob-base")) + notch(zemtest::at("adelay1.knob-base")) +
                             notch(kLastSampleKnob) + "params\n" +
                             step("click", kHistoryList, 10) + step("click", kFirstHistoryStep, 10) + "params\n";
    const HostRunResult run = runScript(folder, text);
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    const std::pair<const char*, std::vector<std::string>> expected[] = {
        {"ADelay0", {"1", "0"}}, {"ADelay1", {"1", "0"}}, {"SDelay3", {"1", "0"}}};
    for (const auto& e : expected)
        EXPECT_EQ(paramTexts(run.out, e.first), e.second) << e.first << "\n" << run.out;
}

// Text selected in the instance name is inverted over the field, glyphs
// and all (red and green wholly, blue by a quarter): the field's dark
// background turns light, whatever the palette's selection colour is.
TEST(TidewellMainWindow, SelectedTextIsInvertedOverTheField)
{
    zemtest::FileTestFolder folder;
    const std::string shot = pathIn(folder, "selected.png");
    const HostRunResult run =
        runScript(folder, "click " + zemtest::at("instance-name") + "\nframes 8\nkey ctrl+a\nframes 5\nshot " + shot +
                              "\n");
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(readFileBytes(shot, bytes, error)) << error;
    zemtest::PngImage image;
    ASSERT_EQ(zemtest::readPng(bytes, image), "");
    // Default's field background #1f2326, inverted: #e0dc66; Default's
    // selection colour at half opacity over it would be #6b4e30.
    int inverted = 0, selectionColour = 0;
    for (int y = 8; y < 25; ++y)
        for (int x = 220; x < 300; ++x) {
            inverted += zemtest::channelDistance(image.at(x, y), 0x1f2326 ^ 0xffff40) <= 12;
            selectionColour += zemtest::channelDistance(image.at(x, y), 0x6b4e30) <= 12;
        }
    EXPECT_GT(inverted, 200);
    EXPECT_EQ(selectionColour, 0);
}

}  // namespace
