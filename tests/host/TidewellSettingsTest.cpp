// The settings windows through the host on the built Tidewell.dll: the
// header's settings button opens the settings window over the veiled main
// window, and that window the global-settings window; both look as their
// reference screenshots. A colour scheme chosen repaints the editor and the
// next instance starts in it; a scale chosen is the next instance's size; a
// check box switches its setting (the status line's hints); and the drag
// precision set on its strip changes how far a knob moves, and the strip
// shows what the drags use whatever text the store holds.

#include "EditorPoints.h"
#include "HostTestSupport.h"

#include "PngCompare.h"
#include "UIScaleEntry.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zem::host;
using namespace hosttest;

namespace {

// Editor pixels. The settings window (320 x 300) and the global-settings
// window (300 x 144) open centred over the window that opens them.
constexpr Rect kSettingsWindow{60, 10, 320, 300};
constexpr Rect kGlobalWindow{70, 88, 300, 144};
constexpr Rect kStatusLine{0, 303, 300, 16};
const std::string kSettingsButton = zemtest::at("settings");
const std::string kCloseSettings = zemtest::at("close:settings");
const std::string kCloseGlobal = zemtest::at("close:global settings");
const std::string kMoreSettings = zemtest::at("global-settings");
const std::string kRedScheme = zemtest::at("palette-selector.button#2:Red");
const std::string kScale125 = zemtest::at("ui-scale-selector.button#2:125 %");
const std::string kShowHints = zemtest::at("show-hints");
const std::string kAway = zemtest::at("footer:upper row");  // the status line: lights nothing
// The drag-precision strip's thumb at the default 0.8, and a point nearer
// the coarse end of its track.
const std::string kDragThumb = zemtest::at("drag-precision.track.surface");
const std::string kDragCoarser = zemtest::at("drag-precision.track.surface:coarser");
// The last sample digit's knob, dragged up by 30 pixels: one step at the
// default drag precision.
const std::string kKnobDrag =
    "drag " + zemtest::at("sdelay3.knob-base") + " " + zemtest::at("sdelay3.knob-base", 1.0, 0, -30) + " 6\n";

constexpr Rect kWhole{0, 0, 440, 320};


// One host run of the built DLL's editor with a script; the shots it names,
// each taken once the look has settled, are loaded in order.
struct Session {
    zemtest::FileTestFolder folder;
    HostRunResult run;
    std::vector<zemtest::PngImage> shots;

    // `steps` holds "@" where a shot is taken.
    void play(const std::string& steps, const std::vector<std::string>& extraArgs = {})
    {
        std::string text;
        int n = 0;
        for (char c : steps) {
            if (c == '@')
                text += "frames 20\n" + settled(n++).script();
            else
                text += c;
        }
        std::vector<std::string> args = {beside("Tidewell.dll"), "--editor", "--script",
                                         writeScript(folder, "script.txt", text)};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        run = runHost(args);
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        shots.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(settled(i).load(shots[size_t(i)]), "") << i;
    }

    SettledShot settled(int index) const { return {pathIn(folder, ("shot" + std::to_string(index)).c_str())}; }
};

std::string click(const std::string& at)
{
    return std::string("click ") + at + "\nmove " + kAway + "\n";
}

TEST(TidewellSettings, TheWindowsOpenFromTheHeaderAndLookAsTheirReferences)
{
    StoreEntries entries({}, {});
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.play(std::string("move ") + kAway + "\n@" + click(kSettingsButton) + "@" +
                                   click(kMoreSettings) + "@" + click(kCloseGlobal) + "@" + click(kCloseSettings) +
                                   "@"));
    const auto& shot = s.shots;
    EXPECT_EQ(matchReference(shot[1], beside("settings-reference.png"), {kSettingsWindow}), "");
    EXPECT_EQ(matchReference(shot[2], beside("global-settings-reference.png"), {kGlobalWindow}), "");
    // Closing the global settings gives the settings window back as it was;
    // closing that lifts the veil from the main window.
    EXPECT_EQ(difference(shot[3], shot[1], kSettingsWindow), "");
    EXPECT_EQ(difference(shot[4], shot[0], kWhole), "");
    // While a window is open the one under it is veiled: darker beside it.
    const Rect left{10, 150, 40, 40};
    EXPECT_NE(difference(shot[1], shot[0], left), "");
    EXPECT_NE(difference(shot[2], shot[1], Rect{70, 240, 40, 20}), "");  // the settings window's lower part
}

TEST(TidewellSettings, AChosenSchemeRepaintsTheEditorAndTheNextInstanceStartsInIt)
{
    StoreEntries entries({L"ui-color-scheme", L"ui-scale"}, {});
    Session first;
    ASSERT_NO_FATAL_FAILURE(first.play(std::string("move ") + kAway + "\n@" + click(kSettingsButton) + "@" +
                                       click(kRedScheme) + "@" + click(kScale125) + click(kCloseSettings) + "@"));
    const auto& shot = first.shots;
    // The open editor repaints at once, the settings window with it.
    EXPECT_NE(difference(shot[2], shot[1], kSettingsWindow), "");
    EXPECT_NE(difference(shot[3], shot[0], kWhole), "");
    // The scale waits for the next start: this editor keeps its size.
    EXPECT_TRUE(first.run.says("screenshot: " + first.settled(3).path() + " (440 x 320)\n")) << first.run.out;

    // A second instance, in another host process, starts in the scheme and
    // at the scale chosen.
    Session second;
    ASSERT_NO_FATAL_FAILURE(second.play(std::string("move ") + kAway + "\n@"));
    EXPECT_TRUE(second.run.says("editor: 550 x 400 pixels, open\n")) << second.run.out;
    // At the chosen scheme but the default scale, it is the first editor's
    // last look.
    {
        StoreEntries scale({L"ui-scale"}, {});
        Session third;
        ASSERT_NO_FATAL_FAILURE(third.play(std::string("move ") + kAway + "\n@"));
        EXPECT_EQ(difference(third.shots[0], shot[3], kWhole), "");
    }
}

TEST(TidewellSettings, ACheckBoxSwitchesItsSetting)
{
    StoreEntries entries({L"ui-show-hints"}, {});
    Session s;
    // The gear under the mouse names itself in the status line while hints
    // are shown; the check box turns them off.
    ASSERT_NO_FATAL_FAILURE(s.play(std::string("move ") + kAway + "\n@move " + kSettingsButton + "\n@" +
                                   click(kSettingsButton) + "@" + click(kShowHints) + "@" + click(kCloseSettings) +
                                   "move " + kSettingsButton + "\n@"));
    const auto& shot = s.shots;
    EXPECT_NE(difference(shot[1], shot[0], kStatusLine), "");  // the hint is shown
    EXPECT_NE(difference(shot[3], shot[2], Rect{70, 110, 20, 16}), "");  // the box lost its tick
    EXPECT_EQ(difference(shot[4], shot[0], kStatusLine), "");  // no hint any more
}

TEST(TidewellSettings, TheDragPrecisionStripSetsHowFarAKnobMoves)
{
    StoreEntries entries({}, {L"drag-precision"});
    struct Case {
        const char* what;
        std::string strip;  // what is done in the global-settings window
        bool coarser;
    } cases[] = {
        {"left as it is", "", false},
        {"dragged towards coarse", std::string("drag ") + kDragThumb + " " + kDragCoarser + " 10\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        ASSERT_NO_FATAL_FAILURE(s.play(click(kSettingsButton) + click(kMoreSettings) + "@" + c.strip + "@" +
                                       click(kCloseGlobal) + click(kCloseSettings) + "frames 10\n" + kKnobDrag +
                                       "frames 2\nparams\n"));
        EXPECT_EQ(difference(s.shots[1], s.shots[0], kGlobalWindow).empty(), !c.coarser);
        const std::string digit = lastParamText(s.run.out, "SDelay3");
        if (c.coarser) {
            EXPECT_GT(std::atoi(digit.c_str()), 1) << s.run.out;
        } else {
            EXPECT_EQ(digit, "1") << s.run.out;
        }
    }
}

// The drag precision's store entry as a user or another program may leave
// it: the strip shows the precision the knobs' drags use, the one a stored
// number gives. A text that is no number is the coarse end; digits past the
// double range keep the default; a number beyond the track is its end.
TEST(TidewellSettings, TheDragPrecisionStripShowsWhatTheDragsUse)
{
    StoreEntries entries({}, {L"drag-precision"});
    // The strip's look and the knob's digit after the drag.
    struct Seen {
        zemtest::PngImage strip;
        std::string digit;
    };
    const auto see = [](const std::string& stored, Seen& seen) {
        zemtest::storeGlobalText("drag-precision", stored);
        Session s;
        ASSERT_NO_FATAL_FAILURE(s.play(click(kSettingsButton) + click(kMoreSettings) + "@" + click(kCloseGlobal) +
                                       click(kCloseSettings) + "frames 10\n" + kKnobDrag + "frames 2\nparams\n"));
        seen.strip = s.shots[0];
        seen.digit = lastParamText(s.run.out, "SDelay3");
        ASSERT_NE(seen.digit, "") << s.run.out;
    };
    struct Case {
        const char* what;
        std::string stored;
        const char* number;  // the stored number it stands for
    } const cases[] = {
        {"an empty text", "", "0"},
        {"a word", "fine", "0"},
        {"digits past the double range", "1" + std::string(400, '0'), "0.8"},
        {"a number beyond the track", "40", "1"},
    };
    std::vector<std::pair<std::string, Seen>> numbers;
    for (const char* number : {"0", "0.8", "1"}) {
        numbers.emplace_back(number, Seen());
        ASSERT_NO_FATAL_FAILURE(see(number, numbers.back().second));
    }
    // The three numbers tell apart, both on the strip and in the drag.
    EXPECT_NE(difference(numbers[0].second.strip, numbers[1].second.strip, kGlobalWindow), "");
    EXPECT_NE(numbers[0].second.digit, numbers[1].second.digit);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen;
        ASSERT_NO_FATAL_FAILURE(see(c.stored, seen));
        const Seen* expected = nullptr;
        for (const auto& n : numbers)
            if (n.first == c.number)
                expected = &n.second;
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(difference(seen.strip, expected->strip, kGlobalWindow), "");
        EXPECT_EQ(seen.digit, expected->digit);
    }
}

}  // namespace
