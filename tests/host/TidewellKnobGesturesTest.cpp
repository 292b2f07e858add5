// The delay knobs and their read-outs driven through the host on the built
// Tidewell.dll, as a user moves them: drags that follow the pointer over
// their whole distance (up and down, with and without Shift, a second drag
// after a first), the wheel over a read-out (which changes nothing),
// gestures in the channel groups 2 to 4 and on a digit a short factory
// program does not hold, presses that change nothing leaving no undo
// step, and a hovered knob's scale fading out whole at 80 %. The host sees
// the digits of group 1 (the script's "params") and measures their click
// delay; the digits of the other groups are read off the editor's screen,
// against the same digits typed into the read-outs and in a fresh instance
// given the editor's chunk (the host's channels all belong to group 1, so a
// click through it keeps the bare latency).

#include "EditorPoints.h"
#include "HostTestSupport.h"
#include "PngCompare.h"
#include "UIScaleEntry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace zem::host;
using namespace hosttest;

namespace {

// Each digit's knob and the read-out under it (the editor points table's).
struct DigitPoints {
    const char* param;
    const char* knob;
    const char* readout;
};
constexpr DigitPoints kDigits[] = {
    {"ADelay3", "adelay3.knob-base", "adelay3.knob-base.readout"}, {"ADelay2", "adelay2.knob-base", "adelay2.knob-base.readout"},
    {"ADelay1", "adelay1.knob-base", "adelay1.knob-base.readout"}, {"ADelay0", "adelay0.knob-base", "adelay0.knob-base.readout"},
    {"SDelay3", "sdelay3.knob-base", "sdelay3.knob-base.readout"}, {"SDelay2", "sdelay2.knob-base", "sdelay2.knob-base.readout"},
    {"SDelay1", "sdelay1.knob-base", "sdelay1.knob-base.readout"}, {"SDelay0", "sdelay0.knob-base", "sdelay0.knob-base.readout"},
};
// The channel-group buttons 1 to 4, the history's undo button, the quick
// preset list's field, its Factory ROM bank and that bank's second preset
// ("16"), and a place where the pointer rests on no control.
constexpr const char* kGroups[4] = {"group0.button", "group1.button", "group2.button", "group3.button"};
const std::string kUndo = zemtest::at("button-undo");
const std::string kQuickList = zemtest::at("quick-presets");
const std::string kFactoryBank = zemtest::at("list:Factory ROM");
const std::string kProgram16 = zemtest::at("list:16");
const std::string kRest = zemtest::at("offline-holder");

const DigitPoints& digit(const std::string& param)
{
    for (const DigitPoints& d : kDigits)
        if (param == d.param)
            return d;
    ADD_FAILURE() << "no points for " << param;
    return kDigits[0];
}

std::string knob(const std::string& param) { return zemtest::at(digit(param).knob); }
std::string readout(const std::string& param) { return zemtest::at(digit(param).readout); }
std::string group(int n) { return "click " + zemtest::at(kGroups[n - 1]) + "\nframes 5\n"; }

// A vertical drag of the knob by `pixels` (negative: up) in moves of 20.
std::string drag(const std::string& param, int pixels, bool shift = false)
{
    const DigitPoints& d = digit(param);
    return "drag " + zemtest::at(d.knob) + " " + zemtest::at(d.knob, 1.0, 0, pixels) + " " +
           std::to_string(std::abs(pixels) / 20) + (shift ? " shift" : "") + "\nframes 2\n";
}
std::string wheel(const std::string& point, int delta)
{
    return "wheel " + point + " " + std::to_string(delta) + "\nframes 2\n";
}
std::string typeInto(const std::string& param, int value)
{
    return "click " + readout(param) + "\nframes 20\ntype " + std::to_string(value) + "\nkey enter\nframes 10\n";
}
std::string settledShot(const std::string& stem)
{
    return "move " + std::string(kRest) + "\nframes 20\n" + SettledShot{stem}.script();
}

HostRunResult runScript(const zemtest::FileTestFolder& folder, const std::string& text)
{
    const std::string script = writeScript(folder, "script.txt", "frames 3\n" + text);
    return runHost({beside("Tidewell.dll"), "--editor", "--script", script});
}

// The click delay of a fresh instance with these digits of group 1.
std::string clickDelayWith(const std::vector<std::pair<std::string, std::string>>& digits)
{
    std::vector<std::string> args = {beside("Tidewell.dll"), "--click"};
    for (const auto& d : digits) {
        args.push_back("--param");
        args.push_back(d.first + "=" + d.second);
    }
    const HostRunResult click = runHost(args);
    EXPECT_EQ(click.code, kExitOk) << click.out << click.err;
    return clickDelay(click.out);
}

// The steps a drag of `pixels` gives a digit at the default drag precision
// (0.05 x 0.02^0.8 a pixel, a digit's step 1/9), Shift's fine factor
// 1 / (1.5 x (20/3)^0.5) with it: rounded half away from zero.
int stepsFor(int pixels, bool shift)
{
    const double perPixel = 0.05 * std::pow(0.02, 0.8) * (shift ? 1.0 / (1.5 * std::sqrt(20.0 / 3.0)) : 1.0);
    return int(std::floor(std::abs(pixels) * perPixel * 9.0 + 0.5));
}

// A scripted drag of 200 pixels moves a digit by the whole distance: about
// four steps at the default precision, one with Shift, down as well as up;
// a second drag on the same knob goes on from the first.
TEST(TidewellKnobGestures, DragsFollowThePointerOverTheirWholeDistance)
{
    EXPECT_EQ(stepsFor(200, false), 4);
    EXPECT_EQ(stepsFor(200, true), 1);
    EXPECT_EQ(stepsFor(100, false), 2);
    struct Case {
        const char* what;
        const char* param;
        std::string script;
        std::string digit;
    } cases[] = {
        {"200 px up", "SDelay0", drag("SDelay0", -200), std::to_string(stepsFor(200, false))},
        {"200 px up with Shift", "SDelay1", drag("SDelay1", -200, true), std::to_string(stepsFor(200, true))},
        {"200 px down", "SDelay2", typeInto("SDelay2", 9) + drag("SDelay2", 200),
         std::to_string(9 - stepsFor(200, false))},
        {"200 px down with Shift", "SDelay3", typeInto("SDelay3", 9) + drag("SDelay3", 200, true),
         std::to_string(9 - stepsFor(200, true))},
        {"two drags of 100 px", "SDelay3", drag("SDelay3", -100) + drag("SDelay3", -100),
         std::to_string(2 * stepsFor(100, false))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zemtest::FileTestFolder folder;
        const HostRunResult run = runScript(folder, c.script + "params\n");
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        EXPECT_EQ(lastParamText(run.out, c.param), c.digit) << run.out;
        const int place = c.param[6] - '0';
        const int samples = std::stoi(c.digit) * int(std::pow(10, place));
        EXPECT_EQ(clickDelayWith({{c.param, c.digit}}), std::to_string(10000 - samples));
    }
}

// The wheel over a read-out changes nothing, up or down, with one notch or
// several: only its knob wheels. The host hears of no edit.
TEST(TidewellKnobGestures, TheWheelOverAReadOutChangesNothing)
{
    zemtest::FileTestFolder folder;
    const std::string point = readout("SDelay3");
    const HostRunResult run = runScript(folder, wheel(point, 1) + "params\n" + wheel(point, 3) + "params\n" +
                                                    typeInto("SDelay3", 5) + wheel(point, -1) + "params\n");
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    EXPECT_EQ(paramTexts(run.out, "SDelay3"), (std::vector<std::string>{"0", "0", "5"})) << run.out;
    // The typed digit alone is an edit.
    EXPECT_TRUE(run.says("host calls: automate x1, beginEdit x1, endEdit x1\n")) << run.out;
}

// After program "16" (two digits held), a drag on the fourth sample digit
// sets it, and the program's own digits stay.
TEST(TidewellKnobGestures, ADigitAShortProgramDoesNotHoldFollowsADrag)
{
    zemtest::FileTestFolder folder;
    const std::string text = "click " + std::string(kQuickList) + "\nframes 8\nclick " + kFactoryBank +
                             "\nframes 8\nclick " + kProgram16 + "\nframes 8\nparams\n" + drag("SDelay3", -100) +
                             "params\n";
    const HostRunResult run = runScript(folder, text);
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    EXPECT_EQ(paramTexts(run.out, "SDelay0"), (std::vector<std::string>{"6", "6"})) << run.out;
    EXPECT_EQ(paramTexts(run.out, "SDelay1"), (std::vector<std::string>{"1", "1"})) << run.out;
    EXPECT_EQ(paramTexts(run.out, "SDelay3"), (std::vector<std::string>{"0", "2"})) << run.out;
    EXPECT_EQ(clickDelayWith({{"SDelay0", "6"}, {"SDelay1", "1"}, {"SDelay3", "2"}}), std::to_string(10000 - 2016));
}

// In the channel groups 2 and 4 a drag, three wheel notches and a double
// click each change that group's digit: the read-outs and the latency panel
// then show what the same digits typed into the read-outs show, and group
// 1's digits stay; the instance's chunk carries them into a fresh instance.
TEST(TidewellKnobGestures, GesturesChangeTheDigitsOfEveryChannelGroup)
{
    for (int g : {2, 4}) {
        SCOPED_TRACE("group " + std::to_string(g));
        zemtest::FileTestFolder folder;
        const std::string untouched = pathIn(folder, "untouched"), gestures = pathIn(folder, "gestures"),
                          typed = pathIn(folder, "typed");
        // Drag: 2; three notches: 3; a double click takes a typed 5 back to 0;
        // one notch over the knob: 1.
        const std::string chunk = pathIn(folder, "gestures.chunk");
        const std::string byGestures =
            group(g) + settledShot(untouched) + drag("SDelay0", -100) + wheel(knob("SDelay1"), 1) +
            wheel(knob("SDelay1"), 1) + wheel(knob("SDelay1"), 1) + typeInto("SDelay2", 5) + "dclick " +
            knob("SDelay2") + "\nframes 5\n" + wheel(knob("SDelay3"), 1) + wheel(knob("ADelay3"), 1) +
            settledShot(gestures) + group(1) + "params\nchunk " + chunk + "\n";
        HostRunResult run = runScript(folder, byGestures);
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        for (const DigitPoints& d : kDigits)
            EXPECT_EQ(lastParamText(run.out, d.param), "0") << d.param << "\n" << run.out;

        // The instance's chunk carries the group's digits: a fresh instance
        // that takes it shows them in that group. What is heard stays: the
        // host's channels all belong to group 1, so a click through it keeps
        // the bare latency on every output.
        const std::string reloaded = pathIn(folder, "reloaded");
        const std::string reload = writeScript(folder, "reload.txt", "frames 3\n" + group(g) + settledShot(reloaded));
        run = runHost({beside("Tidewell.dll"), "--load-chunk", chunk, "--editor", "--script", reload});
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        const HostRunResult click = runHost({beside("Tidewell.dll"), "--load-chunk", chunk, "--click"});
        ASSERT_EQ(click.code, kExitOk) << click.out << click.err;
        EXPECT_TRUE(click.says("click delay: 10000 samples on all 8 outputs\n")) << click.out;

        const std::string byTyping = group(g) + typeInto("SDelay0", 2) + typeInto("SDelay1", 3) +
                                     typeInto("SDelay3", 1) + typeInto("ADelay3", 1) + settledShot(typed);
        run = runScript(folder, byTyping);
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;

        zemtest::PngImage image[4];
        ASSERT_EQ(SettledShot{untouched}.load(image[0]), "");
        ASSERT_EQ(SettledShot{gestures}.load(image[1]), "");
        ASSERT_EQ(SettledShot{typed}.load(image[2]), "");
        ASSERT_EQ(SettledShot{reloaded}.load(image[3]), "");
        // The digits' read-outs and the latency panel beside them.
        const Rect readouts[] = {{20, 158, 280, 18}, {20, 268, 280, 18}};
        const Rect panel{322, 200, 110, 80};
        for (const Rect& r : readouts) {
            EXPECT_GT(changedPixels(image[0], image[1], r), 0) << r.y;
            EXPECT_EQ(changedPixels(image[1], image[2], r), 0) << r.y;
            EXPECT_EQ(changedPixels(image[1], image[3], r), 0) << r.y;
        }
        EXPECT_EQ(changedPixels(image[1], image[2], panel), 0);
        EXPECT_EQ(changedPixels(image[1], image[3], panel), 0);
    }
}

// A press that moves nothing, with either button, leaves no undo step and
// tells the host of no edit: the history's undo then takes back the wheel
// step before it.
TEST(TidewellKnobGestures, APressThatChangesNothingLeavesNoUndoStep)
{
    const std::string point = knob("SDelay3");
    struct Case {
        const char* what;
        std::string press;
    } cases[] = {
        {"right", "press " + point + " right\nframes 2\nrelease " + point + " right\nframes 5\n"},
        {"left", "press " + point + "\nframes 2\nrelease " + point + "\nframes 5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zemtest::FileTestFolder folder;
        const HostRunResult run = runScript(folder, wheel(point, 1) + c.press + "params\nclick " + kUndo +
                                                        "\nframes 8\nparams\n");
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        EXPECT_EQ(paramTexts(run.out, "SDelay3"), (std::vector<std::string>{"1", "0"})) << run.out;
        // The wheel step and its undo: two edits, none for the press.
        EXPECT_TRUE(run.says("host calls: automate x2, beginEdit x1, endEdit x1\n")) << run.out;
    }
}

// At 80 % a hovered knob's scale fades out whole when the pointer leaves it
// for the panel below, also when it presses there while the fade runs: the
// knob row then looks as it does with the pointer brought straight there.
// The scale's right-hand digits reach over a 128-pixel column of the
// window's render grid, beyond the knob's own rectangle.
TEST(TidewellKnobGestures, AScaleFadingOutLeavesNoDigitsBehindAtSmallScale)
{
    StoreEntries entries{{L"ui-scale"}, {}};
    zemtest::storeUIScale("0.8");
    const std::string over = zemtest::at("adelay2.knob-base", 0.8, 0, -3);
    const std::string below = zemtest::at("adelay2.knob-base", 0.8, 0, 35);
    auto shoot = [](const std::string& steps) {
        zemtest::FileTestFolder folder;
        const SettledShot settled{pathIn(folder, "shot")};
        const HostRunResult run = runScript(folder, "frames 5\n" + steps + settled.script());
        EXPECT_EQ(run.code, kExitOk) << run.out << run.err;
        zemtest::PngImage image;
        EXPECT_EQ(settled.load(image), "");
        return image;
    };
    const zemtest::PngImage straight = shoot("move " + below + "\nframes 30\n");
    struct Case {
        const char* what;
        std::string away;
    } cases[] = {
        {"moved away", "move " + below + "\nframes 24\n"},
        {"pressed during the fade", "move " + below + "\nframes 4\nclick " + below + "\nframes 20\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const zemtest::PngImage shot = shoot("move " + over + "\nframes 20\n" + c.away);
        // The knob row with the reach of its scales, above the read-outs.
        const Rect row{0, 60, 352, 60};
        EXPECT_EQ(changedPixels(straight, shot, row), 0) << difference(shot, straight, row);
    }
}

}  // namespace
