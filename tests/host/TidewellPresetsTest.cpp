// The preset manager and its lists on the built Tidewell.dll, driven through
// the host's editor scripts: a preset stored into a shared bank of the user
// comes back when activated after the settings changed, the bank outlives
// the editor, the preset list scrolls by its scroll bar and the wheel, and
// the undo of a master reset gives a program made current there its name
// back. The screenshots are checked on their pixels and against the reference
// image of the manager's window.

#include "EditorPoints.h"
#include "HostTestSupport.h"
#include "PngCompare.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

using namespace zem::host;
using namespace hosttest;

namespace {

// Points of the editor (pixels): the preset manager's button in the tool
// bar, and inside the manager's window (over the main window's body) the
// rows of its two lists, its buttons and the preset list's scroll bar.
const std::string kManagerButton = zemtest::at("preset-manager");
const std::string kBankRow[3] = {zemtest::at("banks.frame.list:Session Bank"), zemtest::at("banks.frame.list:Factory ROM"),
                                 zemtest::at("banks.frame.list:third")};
const std::string kFirstPresetRow = zemtest::at("presets.frame.list:first");
const std::string kBankAdd = zemtest::at("banks.buttons.add");
const std::string kPresetAdd = zemtest::at("presets.buttons.add");
const std::string kPresetActivate = zemtest::at("presets.buttons.activate");
const std::string kManagerTitle = zemtest::at("win-preset-manager:title");
// The last digit of the sample delay: a knob of the main window's body.
const std::string kKnob = zemtest::at("sdelay3.knob-base");

// The user's shared banks, a file of the per-user store: every run starts
// and ends without it.
std::wstring sharedBanksFile()
{
    wchar_t folder[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, folder), S_OK);
    return std::wstring(folder) + L"\\Quorvane\\Audio Plug-Ins\\Tidewell\\shared-banks";
}

struct NoSharedBanks {
    NoSharedBanks() { DeleteFileW(sharedBanksFile().c_str()); }
    ~NoSharedBanks() { DeleteFileW(sharedBanksFile().c_str()); }
};

// How many pixels of the rectangle from (x0, y0) to (x1, y1) differ.
int changedPixels(const zemtest::PngImage& a, const zemtest::PngImage& b, int x0, int y0, int x1, int y1)
{
    return hosttest::changedPixels(a, b, Rect{x0, y0, x1 - x0, y1 - y0});
}

std::string click(const std::string& point, int frames)
{
    return std::string("click ") + point + "\nframes " + std::to_string(frames) + "\n";
}

}  // namespace

// Stores the current settings as a preset of a new shared bank, changes a
// setting, activates the preset again: the host sees the stored values. The
// editor closed and opened again lists the bank.
TEST(TidewellPresets, AStoredPresetComesBackAndItsBankOutlivesTheEditor)
{
    NoSharedBanks clean;
    zemtest::FileTestFolder folder;
    const char* const shots[] = {"opened", "saved", "activated"};
    std::string path[3];
    for (int i = 0; i < 3; ++i)
        path[i] = pathIn(folder, (std::string(shots[i]) + ".png").c_str());
    // The new editor's manager, held against the reference once its look
    // has settled (the button under the mouse lit).
    const SettledShot reopened{pathIn(folder, "reopened")};
    const std::string wheelUp = std::string("wheel ") + kKnob + " 1\nframes 2\n";
    const std::string text =
        "frames 5\n" + wheelUp + wheelUp + "params\n" +
        click(kManagerButton, 10) + "shot " + path[0] + "\n" +
        // A new bank, its name as proposed; a preset of the current settings.
        // (No key: keys bring the host's window to the front, which closes
        // the manager as a click elsewhere does.)
        // The on-screen keyboard opens under the new bank's name; a press on
        // the manager's title keeps the name and closes it.
        click(kBankAdd, 6) + click(kManagerTitle, 6) + click(kPresetAdd, 8) +
        "shot " + path[1] + "\n" + click(kManagerButton, 6) +
        // Another setting, then the preset again.
        wheelUp + "params\n" + click(kManagerButton, 10) + click(kBankRow[2], 4) + click(kFirstPresetRow, 4) +
        click(kPresetActivate, 8) + "shot " + path[2] + "\n" + click(kManagerButton, 6) + "params\n" +
        // The bank is the user's: a new editor shows it.
        "close\nopen\nframes 5\n" + click(kManagerButton, 10) + reopened.script();
    const std::string script = writeScript(folder, "presets.txt", text);
    const HostRunResult run = runHost({beside("Tidewell.dll"), "--editor", "--script", script});
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    EXPECT_FALSE(run.says("warning:")) << run.out;
    // Two notches, a third, and the preset's two again.
    EXPECT_EQ(paramTexts(run.out, "SDelay3"), (std::vector<std::string>{"2", "3", "2"})) << run.out;
    for (const char* other : {"ADelay0", "ADelay1", "ADelay2", "ADelay3", "SDelay0", "SDelay1", "SDelay2"})
        EXPECT_EQ(paramTexts(run.out, other), (std::vector<std::string>{"0", "0", "0"})) << other;

    zemtest::PngImage image[4];
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(loadPng(path[i], image[i]), "") << shots[i];
    ASSERT_EQ(reopened.load(image[3]), "");
    // The third row of the bank list (the new bank) is empty at first, then
    // written (and selected), and written again in the new editor.
    const int bankRow[4] = {16, 148, 150, 162};
    EXPECT_GT(changedPixels(image[0], image[1], bankRow[0], bankRow[1], bankRow[2], bankRow[3]), 20);
    EXPECT_GT(changedPixels(image[0], image[3], bankRow[0], bankRow[1], bankRow[2], bankRow[3]), 20);
    // The preset list of the new bank holds the preset once it was added.
    EXPECT_GT(changedPixels(image[0], image[1], 170, 110, 300, 124), 20);

    EXPECT_EQ(matchReference(image[3], beside("preset-manager-reference.png")), "");
}

// The preset list of the Factory ROM (13 presets) is longer than its view:
// dragging its scroll bar's thumb scrolls it down, the wheel over the list
// back up by a few rows.
TEST(TidewellPresets, ThePresetListScrollsByItsBarAndTheWheel)
{
    NoSharedBanks clean;
    zemtest::FileTestFolder folder;
    const char* const shots[] = {"top", "dragged", "wheeled"};
    // Each shot waits out the hover fade of the button under the pointer.
    std::vector<SettledShot> settled;
    std::string shot[3];
    for (int i = 0; i < 3; ++i) {
        settled.push_back({pathIn(folder, shots[i])});
        shot[i] = "frames 12\n" + settled.back().script();
    }
    const std::string rest = zemtest::at("presets.buttons.save");
    const std::string text = "frames 5\n" + click(kManagerButton, 10) + click(kBankRow[1], 5) + "move " + rest +
                             "\n" + shot[0] + "drag " + zemtest::at("presets.frame.list:scroll bar") + " " +
                             zemtest::at("presets.frame.list:scroll bar", 1.0, 0, 70) + " 8\nframes 5\nmove " + rest +
                             "\n" + shot[1] + "wheel " + zemtest::at("presets.frame.list:middle") +
                             " 2\nframes 5\nmove " + rest + "\n" + shot[2];
    const std::string script = writeScript(folder, "scroll.txt", text);
    const HostRunResult run = runHost({beside("Tidewell.dll"), "--editor", "--script", script});
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    zemtest::PngImage image[3];
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(settled[size_t(i)].load(image[i]), "") << shots[i];
    // The rows (left of the bar) and the thumb (in the bar's column) move
    // with each step; the bank list and the buttons stay.
    const int rows[4] = {170, 110, 400, 258};
    const int thumb[4] = {406, 110, 420, 258};
    for (int i = 1; i < 3; ++i) {
        EXPECT_GT(changedPixels(image[i - 1], image[i], rows[0], rows[1], rows[2], rows[3]), 200) << shots[i];
        EXPECT_GT(changedPixels(image[i - 1], image[i], thumb[0], thumb[1], thumb[2], thumb[3]), 20) << shots[i];
        EXPECT_EQ(changedPixels(image[i - 1], image[i], 16, 110, 158, 258), 0) << shots[i];
        EXPECT_EQ(changedPixels(image[i - 1], image[i], 16, 266, 420, 308), 0) << shots[i];
    }
    // Two notches up from the end do not reach the top again.
    EXPECT_GT(changedPixels(image[0], image[2], rows[0], rows[1], rows[2], rows[3]), 200);
}

// The quick preset list in the tool bar: the banks, the Factory ROM's
// presets beside them, and a chosen preset applied at once; the field then
// shows its name.
TEST(TidewellPresets, TheQuickListAppliesAFactoryPreset)
{
    NoSharedBanks clean;
    zemtest::FileTestFolder folder;
    // Each shot once the look has settled (the popups fading out).
    const SettledShot before{pathIn(folder, "before")}, after{pathIn(folder, "after")};
    // The field (124, 47); the bank list opens below it, the Factory ROM
    // second (100, 90); its presets beside it, "256" the sixth (270, 186).
    const std::string text = "frames 5\n" + before.script() + click(zemtest::at("quick-presets"), 8) +
                             click(zemtest::at("list:Factory ROM"), 8) + click(zemtest::at("list:256"), 8) +
                             after.script() + "params\n";
    const std::string script = writeScript(folder, "quick.txt", text);
    const HostRunResult run = runHost({beside("Tidewell.dll"), "--editor", "--script", script});
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    const std::pair<const char*, const char*> digits[] = {
        {"SDelay0", "6"}, {"SDelay1", "5"}, {"SDelay2", "2"}, {"SDelay3", "0"}, {"ADelay0", "0"}, {"ADelay3", "0"},
    };
    for (const auto& d : digits)
        EXPECT_EQ(paramTexts(run.out, d.first), std::vector<std::string>{d.second}) << d.first << "\n" << run.out;
    zemtest::PngImage image[2];
    ASSERT_EQ(before.load(image[0]), "");
    ASSERT_EQ(after.load(image[1]), "");
    // The field's text ("Default", then "256"); the popups are closed again.
    EXPECT_GT(changedPixels(image[0], image[1], 44, 40, 200, 55), 20);
    EXPECT_EQ(changedPixels(image[0], image[1], 330, 60, 440, 170), 0);
}

// The Session Bank's "64" made current in the manager, then the master
// reset and the history's undo and redo: the undo gives back the digits and
// the program's name, which the field shows and a saved project keeps (the
// chunk saved after each step, read back by a fresh instance); the redo
// names the program "Default" again.
TEST(TidewellPresets, UndoOfAResetGivesTheProgramItsNameBack)
{
    NoSharedBanks clean;
    zemtest::FileTestFolder folder;
    const char* steps[] = {"activated", "reset", "undone", "redone"};
    std::vector<SettledShot> shot;
    std::string chunk[4];
    for (int i = 0; i < 4; ++i) {
        shot.push_back({pathIn(folder, steps[i])});
        chunk[i] = pathIn(folder, (std::string(steps[i]) + ".chunk").c_str());
    }
    // The mouse rests on the status line for each shot, lighting nothing,
    // taken once the look has settled.
    const auto record = [&](int i) {
        return "move " + zemtest::at("footer") + "\nframes 5\n" + shot[size_t(i)].script() + "params\nchunk " +
               chunk[i] + "\n";
    };
    const std::string text = "frames 5\n" + click(kManagerButton, 10) + click(kBankRow[0], 6) +
                             click(zemtest::at("presets.frame.list:middle"), 6) + click(kPresetActivate, 8) +
                             click(kManagerButton, 8) + record(0) + click(zemtest::at("reset"), 10) + record(1) +
                             click(zemtest::at("button-undo"), 10) + record(2) +
                             click(zemtest::at("button-redo"), 10) + record(3);
    const HostRunResult run =
        runHost({beside("Tidewell.dll"), "--editor", "--script", writeScript(folder, "reset.txt", text)});
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    EXPECT_EQ(paramTexts(run.out, "SDelay0"), (std::vector<std::string>{"4", "0", "4", "0"})) << run.out;
    EXPECT_EQ(paramTexts(run.out, "SDelay1"), (std::vector<std::string>{"6", "0", "6", "0"})) << run.out;

    // The host's program names as the project keeps them.
    const char* current[] = {"64", "Default", "64", "Default"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(steps[i]);
        const HostRunResult info = runHost({beside("Tidewell.dll"), "--load-chunk", chunk[i], "--info"});
        ASSERT_EQ(info.code, kExitOk) << info.out << info.err;
        EXPECT_TRUE(info.says(std::string("current 3 (") + current[i] + ")\n")) << info.out;
        EXPECT_TRUE(info.says(std::string("  #3 ") + current[i] + "\n")) << info.out;
        EXPECT_TRUE(info.says("  #0 Default\n")) << info.out;
    }

    zemtest::PngImage image[4];
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(shot[size_t(i)].load(image[i]), "") << steps[i];
    // The field: "64", "Default", "64" again, "Default" again.
    EXPECT_GT(changedPixels(image[0], image[1], 44, 38, 204, 56), 20);
    EXPECT_EQ(changedPixels(image[0], image[2], 44, 38, 204, 56), 0);
    EXPECT_EQ(changedPixels(image[1], image[3], 44, 38, 204, 56), 0);
}
