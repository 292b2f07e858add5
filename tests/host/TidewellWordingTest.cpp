// What the editor's windows say, read through the host on the built
// Tidewell.dll: the day of the last update check shows with its whole year
// at each interface scale, the settings window says when a new size applies,
// the hints read as their reference crops (one form, the sample digits by
// name), a knob's hint follows the way knobs turn, and the question before a
// preset becomes the default is its two lines, whichever preset it is
// about. The crops of tests/host/fixtures/wording-*.png are this test's own
// references.

#include "EditorPoints.h"
#include "HostTestSupport.h"
#include "PngCompare.h"
#include "UIScaleEntry.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

using namespace zem::host;
using namespace hosttest;

namespace {

const std::string kAway = zemtest::at("footer:upper row");  // the status line: lights nothing
// The settings window at 100 %, and the line under its size buttons.
constexpr Rect kSettingsWindow{60, 10, 320, 300};
constexpr Rect kSizeNote{170, 88, 200, 16};
// The status line's hint, from its margin to the offline badge's slot.
constexpr Rect kHint{0, 302, 380, 16};
// The confirmation window over the preset manager, as the acceptance
// table's crop of it.
constexpr Rect kConfirmWindow{88, 184, 260, 76};

// Clicks a point (at a scale) and moves the mouse where it lights nothing.
std::string click(const char* view, double scale = 1.0)
{
    return "click " + zemtest::at(view, scale) + "\nframes 8\nmove " + zemtest::at("footer:upper row", scale) +
           "\nframes 4\n";
}

// One host run of the built DLL's editor with a script; "@" takes a shot
// once the look has settled, loaded in order.
struct Session {
    zemtest::FileTestFolder folder;
    HostRunResult run;
    std::vector<zemtest::PngImage> shots;

    void play(const std::string& steps)
    {
        std::string text = "frames 3\n";
        int n = 0;
        for (char c : steps) {
            if (c == '@')
                text += "frames 10\n" + settled(n++).script();
            else
                text += c;
        }
        run = runHost({beside("Tidewell.dll"), "--editor", "--script", writeScript(folder, "script.txt", text)});
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        shots.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(settled(i).load(shots[size_t(i)]), "") << i;
    }

    SettledShot settled(int index) const { return {pathIn(folder, ("shot" + std::to_string(index)).c_str())}; }
};

Rect scaled(const Rect& r, double scale)
{
    return {zemtest::scaledPixel(r.x, scale), zemtest::scaledPixel(r.y, scale), zemtest::scaledPixel(r.width, scale),
            zemtest::scaledPixel(r.height, scale)};
}

class TidewellWording : public ::testing::Test {
protected:
    StoreEntries entries{{L"ui-scale", L"last-check-date", L"shared-banks", L"default-preset"},
                         {L"radial-knob-mode"}};
};

// The longest day ("May", two digits) recorded twice, a year apart: when the
// date is cut before its end, the two settings windows look the same.
TEST_F(TidewellWording, TheLastCheckDateShowsItsYearWhole)
{
    for (const char* scale : {"0.8", "1.0", "1.25"}) {
        SCOPED_TRACE(scale);
        const double factor = std::stod(scale);
        zemtest::storeUIScale(scale);
        std::vector<zemtest::PngImage> windows;
        for (const char* day : {"May 28, 2026", "May 28, 2027"}) {
            zemtest::storeLocalText("last-check-date", day);
            Session s;
            ASSERT_NO_FATAL_FAILURE(s.play(click("settings", factor) + "@"));
            windows.push_back(s.shots[0]);
        }
        EXPECT_NE(difference(windows[0], windows[1], scaled(kSettingsWindow, factor)), "");
    }
}

// The size buttons choose the size of the next start: the line under them
// says so.
TEST_F(TidewellWording, TheSettingsSayWhenANewSizeApplies)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.play(click("settings") + "@"));
    EXPECT_EQ(matchReference(crop(s.shots[0], kSizeNote), beside("wording-size-note.png")), "");
}

// Buttons say what they do in one form ("Open the settings.", as the
// history's "Undo change."); the sample digits are named, not written as
// "1000s", which reads as seconds.
TEST_F(TidewellWording, HintsReadAsTheirReferences)
{
    const struct {
        const char* view;
        const char* reference;
    } cases[] = {
        {"settings", "wording-hint-settings.png"},
        {"bypass", "wording-hint-bypass.png"},
        {"preset-manager", "wording-hint-preset-manager.png"},
        {"reset", "wording-hint-reset.png"},
        {"sdelay3.knob-base", "wording-hint-thousands.png"},
        {"sdelay0.knob-base", "wording-hint-ones.png"},
        {"sdelay0.knob-base.readout", "wording-hint-ones-readout.png"},
    };
    std::string steps;
    for (const auto& c : cases)
        steps += "move " + kAway + "\nframes 4\nmove " + zemtest::at(c.view) + "\n@";
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.play(steps));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(matchReference(crop(s.shots[i], kHint), beside(cases[i].reference)), "") << cases[i].view;
}

// With the settings' box for knobs turned by pointing, a knob's hint no
// longer says to drag it; its read-out's hint (typing) stays; the box
// cleared again brings the dragging hint back.
TEST_F(TidewellWording, AKnobsHintFollowsTheWayKnobsTurn)
{
    const std::string hover = "move " + kAway + "\nframes 4\nmove " + zemtest::at("adelay1.knob-base") + "\n@move " +
                              kAway + "\nframes 4\nmove " + zemtest::at("adelay1.knob-base.readout") + "\n@";
    // The main window's veil fades out after the settings close: wait for it.
    const std::string pointingBox =
        click("settings") + click("radial-knob-mode") + click("close:settings") + "frames 20\n";
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.play(hover + pointingBox + hover + pointingBox + hover));
    const auto& shot = s.shots;
    EXPECT_NE(difference(shot[2], shot[0], kHint), "");  // the knob, pointing
    EXPECT_EQ(difference(shot[3], shot[1], kHint), "");  // its read-out
    EXPECT_EQ(difference(shot[4], shot[0], kHint), "");  // the knob, dragging again
    EXPECT_EQ(matchReference(crop(shot[2], kHint), beside("wording-hint-pointing.png")), "");
}

// "Set as Default?" asks "Use this preset as default preset?" and no more
// (the preset is the one selected beside it): the same window for two
// presets, the acceptance table's picture of it.
TEST_F(TidewellWording, TheDefaultQuestionIsTheSameForEveryPreset)
{
    const std::string ask = click("presets.buttons.set-default") + "@" + click("buttons.cancel");
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.play(click("preset-manager") + click("banks.frame.list:Factory ROM") +
                                   click("presets.frame.list:first") + ask + click("presets.frame.list:sixth") + ask));
    EXPECT_EQ(difference(s.shots[0], s.shots[1], kConfirmWindow), "");
    zemtest::PngImage asked;
    ASSERT_EQ(loadPng(beside("accept-confirm-default.png"), asked), "");
    EXPECT_EQ(difference(crop(s.shots[1], kConfirmWindow), asked), "");
}

}  // namespace
