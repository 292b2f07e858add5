// Where the editor's input goes, through the host on the built Tidewell.dll:
// a modal window takes the clicks meant for the window under it until it
// closes, and the button that opened it loses its hover look; the settings
// windows free the main window however they close; a drag leaves no text
// selected in the views it passes over; and a
// press takes the keyboard focus except in a Steinberg host, which keeps the
// focus for its own keys.

#include "EditorPoints.h"
#include "HostTestSupport.h"
#include "PngCompare.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace zem::host;
using namespace hosttest;

namespace {

// From the editor points table: the knobs and read-outs the drags start on
// (any knob will do), the section titles they cross, and the title bar,
// preset manager, settings and modal windows' controls the clicks land on.
struct KnobPoint {
    const char* what;
    const char* knob;  // the knob dragged
    int readoutY;      // its row of read-outs
    Rect title;        // the section title above it
};
constexpr Rect kAudioTitle{14, 76, 90, 16};
constexpr Rect kSampleTitle{14, 186, 96, 16};
const KnobPoint kKnobs[] = {
    {"audio knob", "adelay3.knob-base", zemtest::editorPoint("adelay1.knob-base.readout").y, kAudioTitle},
    {"sample knob", "sdelay3.knob-base", zemtest::editorPoint("sdelay1.knob-base.readout").y, kSampleTitle},
};
// The read-out two columns to the right of a dragged knob (a value the drag
// does not change), and the status line.
const int kOtherReadoutX = zemtest::editorPoint("adelay1.knob-base.readout").x;
constexpr Rect kStatusLine{0, 303, 300, 16};
constexpr Rect kNameField{165, 6, 170, 22};
const std::string kName = zemtest::at("instance-name");
const std::string kAway = zemtest::at("footer:upper row");  // the status line: lights nothing
const std::string kBypass = zemtest::at("bypass");
const std::string kSettings = zemtest::at("settings");
const std::string kCloseSettings = zemtest::at("close:settings");
const std::string kMoreSettings = zemtest::at("global-settings");
const std::string kCloseGlobal = zemtest::at("close:global settings");
const std::string kManager = zemtest::at("preset-manager");
const std::string kFactoryBank = zemtest::at("banks.frame.list:Factory ROM");
const std::string kPreset256 = zemtest::at("presets.frame.list:sixth");
const std::string kPresetActivate = zemtest::at("presets.buttons.activate");
const std::string kPresetDefault = zemtest::at("presets.buttons.set-default");
const std::string kConfirmCancel = zemtest::at("buttons.cancel");
const std::string kBankLoad = zemtest::at("banks.buttons.load");
const std::string kMessageOk = zemtest::at("buttons.ok:message");

std::string click(const std::string& at, int frames = 6)
{
    return std::string("click ") + at + "\nframes " + std::to_string(frames) + "\n";
}

// Each modal window opened over a window: the same clicks on the window
// under it change nothing while the modal window is open, and do their work
// once it is closed. The host's parameters tell which.
TEST(TidewellWindowInput, AClickUnderAModalWindowChangesNothingUntilItCloses)
{
    struct Case {
        const char* what;
        std::string open;     // opens the modal window
        std::string clicks;   // on the window under it, beside the modal one
        std::string close;    // closes the modal window
        const char* param;
        std::vector<std::string> texts;  // after the clicks: under the modal window, then after it
    };
    const std::string manager = click(kManager, 10);
    const Case cases[] = {
        {"the settings window over the main window", click(kSettings, 10), click(kBypass), click(kCloseSettings, 10),
         "Bypass", {"Off", "On"}},
        // The settings window's close box under the pointer settings: the
        // settings stay open, so Bypass stays blocked as well.
        {"the pointer settings over the settings window", click(kSettings, 10) + click(kMoreSettings, 10),
         click(kCloseSettings, 10) + click(kBypass), click(kCloseGlobal, 10), "Bypass", {"Off", "On"}},
        {"a confirmation over the preset manager",
         manager + click(kFactoryBank) + click(kPreset256) + click(kPresetDefault, 10), click(kPresetActivate, 10),
         click(kConfirmCancel, 10), "SDelay0", {"0", "6"}},
        // A bank file that does not read: its message window.
        {"a message window over the preset manager",
         manager + click(kFactoryBank) + click(kPreset256) + "dialog {damaged}\n" + click(kBankLoad, 20),
         click(kPresetActivate, 10), click(kMessageOk, 10), "SDelay0", {"0", "6"}},
    };
    makeProfileFolders();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zemtest::FileTestFolder folder;
        std::string text = "frames 5\n" + c.open + c.clicks + "params\n" + c.close + c.clicks + "params\n";
        if (const size_t at = text.find("{damaged}"); at != std::string::npos) {
            // The file dialog takes a Windows path.
            std::string damaged = writeScript(folder, "damaged.cbf", "not a bank");
            std::replace(damaged.begin(), damaged.end(), '/', '\\');
            text.replace(at, 9, damaged);
        }
        const HostRunResult run =
            runHost({beside("Tidewell.dll"), "--editor", "--script", writeScript(folder, "modal.txt", text)});
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        EXPECT_EQ(paramTexts(run.out, c.param), c.texts) << run.out;
    }
}

// "Delete preset?" over the preset manager: clicks on the main window's
// Bypass, Undo, A/B, gear and preset field change nothing, on the screen
// or in the parameters, and leave the question open. Answered by OK or by
// Cancel, it frees the editor: Bypass switches (closing the manager, as a
// click beside it does) and Undo undoes that.
TEST(TidewellWindowInput, AConfirmationOverThePresetManagerShutsOutTheMainWindow)
{
    StoreEntries entries{{L"shared-banks"}, {}};
    const char* const clicks[] = {"bypass", "button-undo", "ab", "settings", "preset-field"};
    const std::string asked = std::string("wheel ") + zemtest::at("sdelay3.knob-base") + " 1\nframes 3\n" +
                              click(kManager, 10) + click(zemtest::at("banks.buttons.add")) +
                              click(zemtest::at("win-preset-manager:title")) +
                              click(zemtest::at("presets.buttons.add"), 8) +
                              click(zemtest::at("presets.frame.list:first")) +
                              click(zemtest::at("presets.buttons.delete"), 10);
    struct Case {
        const char* what;
        std::string answer;
    } const cases[] = {
        {"Cancel", click(kConfirmCancel, 10)},
        {"OK", click(zemtest::at("buttons.ok:confirmation"), 10)},
    };
    const Rect whole{0, 0, 440, 320};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zemtest::FileTestFolder folder;
        // Each shot once the look has settled.
        auto settled = [&](const char* name) { return SettledShot{pathIn(folder, name)}; };
        std::string text = "frames 5\n" + asked + settled("asked").script();
        for (const char* view : clicks)
            text += click(zemtest::at(view), 10) + settled(view).script();
        text += "params\n" + c.answer + click(kBypass, 10) + "params\n" + click(zemtest::at("button-undo"), 10) +
                "params\n";
        const HostRunResult run =
            runHost({beside("Tidewell.dll"), "--editor", "--script", writeScript(folder, "confirm.txt", text)});
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        EXPECT_EQ(paramTexts(run.out, "Bypass"), (std::vector<std::string>{"Off", "On", "Off"})) << run.out;
        EXPECT_EQ(paramTexts(run.out, "SDelay3"), (std::vector<std::string>{"1", "1", "1"})) << run.out;
        zemtest::PngImage before;
        ASSERT_EQ(settled("asked").load(before), "");
        for (const char* view : clicks) {
            zemtest::PngImage after;
            ASSERT_EQ(settled(view).load(after), "");
            EXPECT_EQ(changedPixels(before, after, whole), 0) << view;
        }
    }
}

// A file dialog of the preset manager shuts the editor out until it closes,
// as any window open over it does: a real click on Bypass or on the manager
// made while the dialog is open changes nothing, and the name the user then
// confirms is written. An Escape after the click on the manager is the
// dialog's own (it cancels) and leaves the manager open: its Save works
// again.
TEST(TidewellWindowInput, AFileDialogShutsOutTheEditorUntilItCloses)
{
    makeProfileFolders();
    const std::string presetSave = zemtest::at("presets.buttons.save");
    const std::string bankSave = zemtest::at("banks.buttons.save");
    const std::string clickBypass = "while-dialog click " + kBypass + "\n";
    const std::string clickManager = "while-dialog click " + zemtest::at("win-preset-manager:title") + "\n";
    struct Case {
        const char* what;
        std::string select;     // in the manager, before the dialog
        std::string meanwhile;  // while the dialog is open
        std::string save;       // the button that opens it
        const char* file;
        bool isCancelled;       // the meanwhile input ends the dialog: Save is clicked again
    } const cases[] = {
        {"a preset's Save, Bypass clicked", click(kFactoryBank) + click(kPreset256), clickBypass, presetSave,
         "preset.cpf", false},
        {"a bank's Save, Bypass clicked", click(kFactoryBank), clickBypass, bankSave, "bank.cbf", false},
        {"a preset's Save, the manager clicked, then Escape", click(kFactoryBank) + click(kPreset256),
         clickManager + "while-dialog key escape\n", presetSave, "again.cpf", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zemtest::FileTestFolder folder;
        std::string file = pathIn(folder, c.file);
        std::replace(file.begin(), file.end(), '/', '\\');
        std::string text = "frames 5\n" + click(kManager, 10) + c.select + c.meanwhile + "dialog " + file + "\n" +
                           click(c.save, 20) + "frames 10\n";
        if (c.isCancelled)
            text += "dialog " + file + "\n" + click(c.save, 20) + "frames 10\n";
        text += "params\n";
        const HostRunResult run =
            runHost({beside("Tidewell.dll"), "--editor", "--script", writeScript(folder, "save.txt", text)});
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        // The Escape was the dialog's: it was taken before any answer.
        if (c.isCancelled) {
            EXPECT_TRUE(run.says("dialog: closed before its answer\n")) << run.out;
        }
        EXPECT_TRUE(run.says("dialog: answered with ")) << run.out;
        EXPECT_NE(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES) << run.out;
        EXPECT_EQ(paramTexts(run.out, "Bypass"), (std::vector<std::string>{"Off"})) << run.out;
    }
}

// A button that opened a modal window looks as its unhovered neighbour of
// the same kind, under the same veil, once the mouse leaves it for the
// blocked window under the modal one.
TEST(TidewellWindowInput, AButtonThatOpenedAModalWindowLosesItsHoverBehindIt)
{
    struct Case {
        const char* what;
        std::string open;  // what is done before the button is clicked
        std::string button;
        Rect fill;         // a patch of the button's face beside its label
        Rect neighbour;    // the same patch of a plain button beside it
    };
    const Case cases[] = {
        {"the preset manager's Default under its confirmation (Save beside it)",
         click(kManager, 10) + click(kFactoryBank) + click(kPreset256), kPresetDefault, Rect{329, 293, 3, 8},
         Rect{270, 293, 3, 8}},
        {"Mouse and keys under the pointer settings (Product page above it)", click(kSettings, 10), kMoreSettings,
         Rect{73, 280, 3, 8}, Rect{233, 251, 3, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zemtest::FileTestFolder folder;
        const SettledShot shot{pathIn(folder, "left")};
        const std::string text = "frames 5\n" + c.open + "move " + c.button + "\nframes 12\n" + click(c.button, 15) +
                                 "move " + kAway + "\nframes 20\n" + shot.script();
        const HostRunResult run =
            runHost({beside("Tidewell.dll"), "--editor", "--script", writeScript(folder, "hover.txt", text)});
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        zemtest::PngImage image;
        ASSERT_EQ(shot.load(image), "");
        EXPECT_EQ(difference(crop(image, c.fill), crop(image, c.neighbour)), "");
    }
}

// The pointer settings over the settings window, the two closed in each
// order by Escape or by their close boxes: one Escape closes only the window
// in front, and once both are gone the main window is as it was before, its
// veil gone, and its preset manager button opens the manager.
TEST(TidewellWindowInput, TheSettingsWindowsCloseInEitherWayAndFreeTheMainWindow)
{
    const std::string escape = "key escape\nframes 20\n";
    struct Case {
        const char* what;
        std::string closeGlobal, closeSettings;
    } const cases[] = {
        {"Escape, Escape", escape, escape},
        {"Escape, close box", escape, click(kCloseSettings, 20)},
        {"close box, Escape", click(kCloseGlobal, 20), escape},
        {"close box, close box", click(kCloseGlobal, 20), click(kCloseSettings, 20)},
    };
    const std::string away = std::string("move ") + kAway + "\nframes 10\n";
    const Rect whole{0, 0, 440, 320};
    makeProfileFolders();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zemtest::FileTestFolder folder;
        // Each shot once the look has settled (the veil fading out).
        const char* const names[] = {"start", "settings", "global-closed", "closed", "manager"};
        std::vector<SettledShot> settled;
        std::string shots[5];
        for (int i = 0; i < 5; ++i) {
            settled.push_back({pathIn(folder, names[i])});
            shots[i] = settled.back().script();
        }
        const std::string text = "frames 5\n" + away + shots[0] + click(kSettings, 20) + away + shots[1] +
                                 click(kMoreSettings, 20) + c.closeGlobal + away + shots[2] + c.closeSettings +
                                 away + shots[3] + click(kManager, 30) + shots[4];
        const HostRunResult run =
            runHost({beside("Tidewell.dll"), "--editor", "--script", writeScript(folder, "close.txt", text)});
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        zemtest::PngImage shot[5];
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(settled[size_t(i)].load(shot[i]), "") << names[i];
        EXPECT_EQ(changedPixels(shot[1], shot[2], whole), 0) << "not the settings window alone";
        EXPECT_EQ(changedPixels(shot[0], shot[3], whole), 0) << "the main window not as before";
        EXPECT_GT(changedPixels(shot[3], shot[4], whole), 1000) << "the preset manager did not open";
    }
}

// A knob dragged across its section's title, across another knob's read-out
// and onto the status line, and a drag over the titles and the status line
// themselves: these look as before (no selection block).
TEST(TidewellWindowInput, ADragSelectsNoTextOfTheViewsItCrosses)
{
    struct Case {
        const char* what;
        std::string drag;
    };
    std::vector<Case> cases;
    auto at = [](int x, int y) { return " " + std::to_string(x) + " " + std::to_string(y); };
    auto on = [](const char* view, int dx = 0) { return " " + zemtest::at(view, 1.0, dx); };
    for (const KnobPoint& k : kKnobs) {
        const zemtest::EditorPoint& p = zemtest::editorPoint(k.knob);
        cases.push_back({k.what, "drag" + at(p.x, p.y) + at(p.x + 20, k.title.y + 8) + " 12\ndrag" + at(p.x, p.y) +
                                     at(kOtherReadoutX, k.readoutY) + " 12\ndrag" + at(p.x, p.y) +
                                     on("footer", -50) + " 12\n"});
    }
    cases.push_back({"the titles themselves", "drag" + on("audio-delay:caption") + on("audio-delay:caption", 75) +
                                                  " 10\ndrag" + on("sample-delay:caption") +
                                                  on("sample-delay:caption", 75) + " 10\ndrag" +
                                                  on("footer", -190) + on("footer", 50) + " 10\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zemtest::FileTestFolder folder;
        const SettledShot before{pathIn(folder, "before")}, after{pathIn(folder, "after")};
        const std::string text = std::string("frames 5\nmove ") + kAway + "\nframes 10\n" + before.script() +
                                 c.drag + "move " + kAway + "\nframes 20\n" + after.script();
        const HostRunResult run =
            runHost({beside("Tidewell.dll"), "--editor", "--script", writeScript(folder, "drag.txt", text)});
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        zemtest::PngImage shot[2];
        ASSERT_EQ(before.load(shot[0]), "");
        ASSERT_EQ(after.load(shot[1]), "");
        const Rect readouts[] = {{kOtherReadoutX - 25, kKnobs[0].readoutY - 8, 50, 16},
                                 {kOtherReadoutX - 25, kKnobs[1].readoutY - 8, 50, 16}};
        for (const Rect& r : {kAudioTitle, kSampleTitle, kStatusLine, readouts[0], readouts[1]})
            EXPECT_EQ(difference(shot[1], shot[0], r), "") << r.x << "," << r.y;
    }
}

// The name field after each name typed into it (and the editor closed and
// opened again after the last), cropped from its shots.
std::vector<zemtest::PngImage> nameFields(const std::vector<std::string>& names)
{
    zemtest::FileTestFolder folder;
    // Each shot once the look has settled (the field's light fading out).
    auto settled = [&](const std::string& name) { return SettledShot{pathIn(folder, name.c_str())}; };
    std::string text = "frames 5\n";
    for (size_t i = 0; i < names.size(); ++i)
        text += click(kName, 15) + "key ctrl+a\ntype " + names[i] + "\nkey enter\nframes 10\nmove " + kAway +
                "\nframes 10\n" + settled(std::to_string(i)).script();
    text += "close\nopen\nframes 10\n" + settled("reopened").script();
    const HostRunResult run =
        runHost({beside("Tidewell.dll"), "--editor", "--script", writeScript(folder, "name.txt", text)});
    EXPECT_EQ(run.code, kExitOk) << run.out << run.err;
    std::vector<zemtest::PngImage> fields;
    for (size_t i = 0; i <= names.size(); ++i) {
        zemtest::PngImage shot;
        const std::string name = i < names.size() ? std::to_string(i) : std::string("reopened");
        EXPECT_EQ(settled(name).load(shot), "") << name;
        fields.push_back(crop(shot, kNameField));
    }
    return fields;
}

// Typed text is the name as it stands: braces do not read other values
// ("{title}" would show the old name), parentheses and letters beyond ASCII
// (typed as Unicode packets) are kept, a character the fonts lack shows as
// "?", and the name comes back so in a new editor.
TEST(TidewellWindowInput, TheInstanceNameKeepsWhatWasTyped)
{
    const std::vector<zemtest::PngImage> fields =
        nameFields({"xyz", "x(y)z", "Gre", "Gr\u00fc\u00dfe", "x?y", "x\u65e5y", "{title}"});
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_NE(difference(fields[1], fields[0]), "") << "parentheses dropped";
    EXPECT_NE(difference(fields[3], fields[2]), "") << "letters beyond ASCII dropped";
    EXPECT_EQ(difference(fields[5], fields[4]), "") << "a character without a glyph not shown as ?";
    EXPECT_NE(difference(fields[6], fields[5]), "") << "a brace read the old name";
    EXPECT_EQ(difference(fields[7], fields[6]), "") << "the name changed in a new editor";
}

// Counts the focus moves of this thread onto the editor's windows.
class FocusWatch {
public:
    FocusWatch() { hook = SetWindowsHookExW(WH_CBT, &FocusWatch::onHook, nullptr, GetCurrentThreadId()); }
    ~FocusWatch() { UnhookWindowsHookEx(hook); }
    bool isWatching() const { return hook != nullptr; }
    static int moves;

private:
    static LRESULT CALLBACK onHook(int code, WPARAM wParam, LPARAM lParam)
    {
        if (code == HCBT_SETFOCUS && wParam) {
            wchar_t name[64] = {};
            GetClassNameW(HWND(wParam), name, 64);
            if (std::wstring(name) == L"QuorvaneTidewellUIWindow")
                ++moves;
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    HHOOK hook;
};
int FocusWatch::moves = 0;

// A press on the editor gives it the keyboard focus, unless the host is
// Steinberg's: that host keeps the focus for its own shortcuts.
TEST(TidewellWindowInput, APressTakesTheFocusExceptInASteinbergHost)
{
    struct Case {
        const char* vendor;
        bool takesFocus;
    } cases[] = {
        {"Steinberg", false},
        {"Steinberg Media Technologies", true},
        {"Cockos", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vendor);
        zemtest::FileTestFolder folder;
        const std::string text = std::string("frames 3\n") + click(kAway) + click(kBypass) + click(kBypass);
        FocusWatch watch;
        ASSERT_TRUE(watch.isWatching());
        FocusWatch::moves = 0;
        const HostRunResult run = runHost({beside("Tidewell.dll"), "--editor", "--host-vendor", c.vendor, "--script",
                                           writeScript(folder, "focus.txt", text)});
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        if (c.takesFocus)
            EXPECT_GE(FocusWatch::moves, 1);
        else
            EXPECT_EQ(FocusWatch::moves, 0);
    }
}

}  // namespace
