// The preset manager's dialogs and buttons on the built Tidewell.dll, driven
// through the host's editor scripts: a confirmation names the bank or preset
// it acts on and keeps its OK and Cancel apart; the manager's buttons follow
// the bank kind (the Session Bank and the Factory ROM take no new, replaced
// or deleted presets); a manager opened in a burst of clicks shows no
// enabled button over empty lists; the wheel scrolls a list by whole rows;
// a long instance name shows its start.

#include "EditorPoints.h"
#include "HostTestSupport.h"
#include "PngCompare.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

using namespace zem::host;
using namespace hosttest;

namespace {

// Editor pixels at 100 %: the manager's button in the tool bar; inside the
// manager (over the main window's body) its bank rows, its title and its
// buttons; the confirmation's buttons.
const std::string kManager = zemtest::at("preset-manager");
const std::string kSessionBank = zemtest::at("banks.frame.list:Session Bank");
const std::string kFactoryBank = zemtest::at("banks.frame.list:Factory ROM");
const std::string kThirdBank = zemtest::at("banks.frame.list:third");
const std::string kManagerTitle = zemtest::at("win-preset-manager:title");
const std::string kBankAdd = zemtest::at("banks.buttons.add");
const std::string kBankDelete = zemtest::at("banks.buttons.delete");
const std::string kPresetAdd = zemtest::at("presets.buttons.add");
const std::string kConfirmCancel = zemtest::at("buttons.cancel");
const std::string kAway = zemtest::at("footer:upper row");
const std::string kPresetList = zemtest::at("presets.frame.list:middle");
const std::string kName = zemtest::at("instance-name");
const std::string kFirstPreset = zemtest::at("presets.frame.list:first");
const std::string kSixthPreset = zemtest::at("presets.frame.list:sixth");
const std::string kPresetLoad = zemtest::at("presets.buttons.load");
const std::string kPresetSave = zemtest::at("presets.buttons.save");
const std::string kBankSave = zemtest::at("banks.buttons.save");
const std::string kPresetReplace = zemtest::at("presets.buttons.replace");
const std::string kPresetDelete = zemtest::at("presets.buttons.delete");
const std::string kPresetActivate = zemtest::at("presets.buttons.activate");
const std::string kPresetDefault = zemtest::at("presets.buttons.set-default");
// The last digit of the sample delay: a knob of the main window's body.
const std::string kKnob = zemtest::at("sdelay3.knob-base");

// The confirmation's line under its question.
constexpr Rect kConfirmSecondLine{96, 210, 244, 18};
// The manager's bank buttons (both rows) and its first row of preset
// buttons (Add, Replace, Delete, Activate).
constexpr Rect kBankButtons{22, 266, 130, 42};
constexpr Rect kPresetButtonRow1{172, 266, 240, 20};
// The preset list's rows, left of its scroll bar; the name field's text
// area, and its left part.
constexpr Rect kPresetRows{168, 107, 232, 152};
constexpr Rect kNameLeft{172, 8, 90, 16};
constexpr Rect kNameRight{262, 8, 68, 16};
// The whole field, where its caret blinks.
constexpr Rect kNameField{172, 8, 158, 16};

std::string sharedBanksFile()
{
    wchar_t folder[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, folder), S_OK);
    std::string out;
    for (const wchar_t* c = folder; *c; ++c)
        out += char(*c);
    return out + "\\Quorvane\\Audio Plug-Ins\\Tidewell\\shared-banks";
}

struct NoSharedBanks {
    NoSharedBanks() { DeleteFileA(sharedBanksFile().c_str()); }
    ~NoSharedBanks() { DeleteFileA(sharedBanksFile().c_str()); }
};

std::string click(const std::string& point, int frames = 6)
{
    return std::string("click ") + point + "\nframes " + std::to_string(frames) + "\n";
}

// A point of the second editor (--second-editor): the view's point moved
// right by the first editor's width and 20, and down by dy.
std::string secondEditorAt(const char* view, int dy)
{
    const zemtest::EditorPoint& p = zemtest::editorPoint(view);
    return std::to_string(p.x + 460) + " " + std::to_string(p.y + dy);
}

// What the second instance called the host while the run's last dialog was
// open, before its answer ("" when the report says nothing of it).
std::string secondInstanceCallsInDialog(const std::string& out)
{
    const std::string key = "dialog: host calls while it was open, before its answer: first instance: ";
    const size_t at = out.rfind(key);
    if (at == std::string::npos)
        return "";
    const std::string line = out.substr(at, out.find('\n', at) - at);
    const std::string secondKey = "; second instance: ";
    const size_t from = line.find(secondKey);
    return from == std::string::npos ? "" : line.substr(from + secondKey.size());
}

// One drag of one parameter, whole: its begin, automation and end.
bool isOneWholeDrag(const std::string& calls)
{
    return std::regex_match(calls, std::regex(R"(beginEdit\((\d+)\), automate\(\1\)( x\d+)?, endEdit\(\1\))"));
}

// Runs a script whose "@name" lines take a shot with the mouse away once
// the look has settled (the hover faded), "!name" lines one at once, and
// "~name" lines, where the name field's caret blinks, one settled shot in
// each phase of the blink ("name" and "name~", whichever phase comes
// first: the second once the field has changed); keeps the shots by name.
struct Shots {
    zemtest::FileTestFolder folder;
    std::vector<std::string> names;
    std::vector<bool> isSettled;  // per name: "@" (else "!")
    std::vector<zemtest::PngImage> images;
    HostRunResult run;

    void play(const std::string& script)
    {
        std::string text = "frames 5\n";
        size_t from = 0;
        while (from < script.size()) {
            size_t end = script.find('\n', from);
            if (end == std::string::npos)
                end = script.size();
            const std::string line = script.substr(from, end - from);
            from = end + 1;
            if (!line.empty() && (line[0] == '@' || line[0] == '!')) {
                names.push_back(line.substr(1));
                isSettled.push_back(line[0] == '@');
                if (line[0] == '@')
                    text += "move " + std::string(kAway) + "\nframes 12\n" + settled(names.back()).script();
                else
                    text += "shot " + path(names.back()) + "\n";
            } else if (!line.empty() && line[0] == '~') {
                for (const std::string& name : {line.substr(1), line.substr(1) + "~"}) {
                    names.push_back(name);
                    isSettled.push_back(true);
                }
                const Rect& f = kNameField;
                text += settled(names[names.size() - 2]).script() + "changed " + settled(names.back()).path() + " " +
                        std::to_string(f.x) + " " + std::to_string(f.y) + " " + std::to_string(f.width) + " " +
                        std::to_string(f.height) + "\n";
            } else {
                text += line + "\n";
            }
        }
        run = runHost({beside("Tidewell.dll"), "--editor", "--script", writeScript(folder, "script.txt", text)});
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        EXPECT_FALSE(run.says("warning:")) << run.out;
        images.resize(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            if (isSettled[i])
                ASSERT_EQ(settled(names[i]).load(images[i]), "");
            else
                ASSERT_EQ(loadPng(path(names[i]), images[i]), "") << names[i];
        }
    }

    const zemtest::PngImage& operator[](const std::string& name) const
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return images[i];
        static const zemtest::PngImage none;
        ADD_FAILURE() << "no shot " << name;
        return none;
    }

    std::string path(const std::string& name) { return pathIn(folder, (name + ".png").c_str()); }
    SettledShot settled(const std::string& name) { return {pathIn(folder, name.c_str())}; }
};

}  // namespace

// The widest run of pixels of row y between x0 and x1 that match the colour
// at (panelX, y) within the tolerance: the gap between two buttons on a panel.
int widestPanelGap(const zemtest::PngImage& image, int y, int x0, int x1, int panelX)
{
    const uint32_t panel = image.at(panelX, y);
    int widest = 0, run = 0;
    for (int x = x0; x < x1; ++x) {
        if (channelDistance(image.at(x, y), panel) <= kTolerance)
            widest = std::max(widest, ++run);
        else
            run = 0;
    }
    return widest;
}

// The first pixel row of `r` holding text (light pixels), or -1.
int firstTextRow(const zemtest::PngImage& image, const Rect& r)
{
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const uint32_t p = image.at(x, y);
            if (int(p & 0xFF) + int((p >> 8) & 0xFF) + int((p >> 16) & 0xFF) > 450)
                return y;
        }
    return -1;
}

// A bank's delete asks about that bank by name: two banks give two
// different questions; the OK and Cancel buttons stand apart on the panel.
TEST(TidewellDialogs, ABanksDeleteConfirmationNamesTheBankAndSpacesItsButtons)
{
    NoSharedBanks clean;
    Shots shots;
    const std::string named = "key ctrl+a\ntype Live Set\nkey enter\nframes 8\n";
    const std::string other = "key ctrl+a\ntype Drums\nkey enter\nframes 8\n";
    shots.play(click(kManager, 10) + click(kBankAdd, 10) + named + click(kBankDelete, 10) + "@live\n" +
               click(kConfirmCancel, 10) + click(kBankAdd, 10) + other + click(kBankDelete, 10) + "@drums\n" +
               click(kConfirmCancel, 10));
    const zemtest::PngImage& live = shots["live"];
    const zemtest::PngImage& drums = shots["drums"];
    ASSERT_FALSE(live.pixels.empty());
    ASSERT_FALSE(drums.pixels.empty());
    EXPECT_GT(changedPixels(live, drums, kConfirmSecondLine), 30);
    // The buttons' row at their middle: the panel between them, left of OK.
    for (const zemtest::PngImage* image : {&live, &drums})
        EXPECT_GE(widestPanelGap(*image, 246, 200, 236, 100), 6);
}

// The Session Bank and the Factory ROM take no new, replaced or deleted
// preset and cannot be deleted: those buttons look as they do with no bank
// selected; a shared bank enables Add and Delete of the bank and Add of the
// presets.
TEST(TidewellDialogs, TheEngineBanksKeepAddReplaceAndDeleteDisabled)
{
    NoSharedBanks clean;
    Shots shots;
    shots.play(click(kManager, 10) + click(kBankAdd, 10) + click(kManagerTitle) + click(kSessionBank) +
               "@session\n" + click(kFactoryBank) + "@factory\n" + click(kThirdBank) + click(kPresetAdd, 8) +
               "key enter\nframes 8\n@shared\n");
    const zemtest::PngImage& session = shots["session"];
    const zemtest::PngImage& factory = shots["factory"];
    const zemtest::PngImage& shared = shots["shared"];
    ASSERT_FALSE(shared.pixels.empty());
    EXPECT_EQ(changedPixels(session, factory, kBankButtons), 0);
    EXPECT_EQ(changedPixels(session, factory, kPresetButtonRow1), 0);
    EXPECT_GT(changedPixels(session, shared, kBankButtons), 20);
    EXPECT_GT(changedPixels(session, shared, kPresetButtonRow1), 20);
}

// The manager opened and closed in a burst of clicks: while its lists are
// still empty even the bank's Add (enabled in every settled state) is not
// yet enabled; once they are filled the buttons are as they settle.
TEST(TidewellDialogs, AManagerStillFillingItsListsShowsNoEnabledButton)
{
    NoSharedBanks clean;
    Shots shots;
    std::string burst;
    for (int i = 0; i < 25; ++i)
        burst += std::string("click ") + kManager + "\n";
    shots.play(burst + "frames 8\n!burst\nframes 60\n@settled\n");
    const zemtest::PngImage& early = shots["burst"];
    const zemtest::PngImage& settled = shots["settled"];
    constexpr Rect kLists{16, 110, 390, 148};
    const bool filled = changedPixels(early, settled, kLists) == 0;
    constexpr Rect kBankAddButton{24, 267, 62, 19};
    const bool addEnabled = changedPixels(early, settled, kBankAddButton) == 0;
    EXPECT_EQ(filled, addEnabled);
}

// Wheel notches over the Factory ROM's presets, on to the end and back,
// move the list by whole rows: after each, no text is cut at the list's
// top edge (the top row's text starts no higher than the first row's
// before any scrolling; at the end the last row rests on the bottom edge).
TEST(TidewellDialogs, TheWheelScrollsAListByWholeRows)
{
    NoSharedBanks clean;
    Shots shots;
    const std::vector<std::string> notches = {"-1", "-1", "-1", "-1", "1", "1"};
    // The list keeps its selection in view for a second after it fills.
    std::string script = click(kManager, 10) + click(kFactoryBank, 60) + "move " + kPresetList + "\nframes 5\n!top\n";
    for (size_t i = 0; i < notches.size(); ++i)
        script += std::string("wheel ") + kPresetList + " " + notches[i] + "\nframes 6\n!notch" + std::to_string(i) + "\n";
    shots.play(script);
    const int top = firstTextRow(shots["top"], kPresetRows);
    ASSERT_GT(top, kPresetRows.y);
    int moved = 0;
    for (size_t i = 0; i < notches.size(); ++i) {
        const zemtest::PngImage& shot = shots["notch" + std::to_string(i)];
        SCOPED_TRACE(i);
        EXPECT_GE(firstTextRow(shot, kPresetRows), top - 1);
        moved += changedPixels(shots["top"], shot, kPresetRows) > 100;
    }
    EXPECT_GE(moved, 2);
}

// Two names too long for the field, of different lengths, start alike at
// its left edge instead of each being centred and cut at both ends.
TEST(TidewellDialogs, ALongInstanceNameShowsItsStart)
{
    Shots shots;
    const std::string rename = click(kName, 15) + "key ctrl+a\ntype ";
    shots.play(rename + "Lorem ipsum dolor sit amet 0123\nkey enter\nframes 10\n@longer\n" + rename +
               "Lorem ipsum dolor sit amet\nkey enter\nframes 10\n@long\n");
    EXPECT_EQ(changedPixels(shots["longer"], shots["long"], kNameLeft), 0);
    EXPECT_GT(firstTextRow(shots["long"], kNameLeft), 0);
}

// Whether the looks `a` and `b`, each shot in both phases of a caret's
// blink ("~" lines), are the same inside `r`: phase for phase, whichever
// phase each caught first.
bool sameLook(const Shots& shots, const std::string& a, const std::string& b, const Rect& r)
{
    auto same = [&](const std::string& x, const std::string& y) { return changedPixels(shots[x], shots[y], r) == 0; };
    return (same(a, b) && same(a + "~", b + "~")) || (same(a, b + "~") && same(a + "~", b));
}

// A name too long for the field, being typed: the field slides so that the
// caret stays in it. Two names that end alike show the same end while the
// caret is there; two that start alike show the same start after Home.
TEST(TidewellDialogs, ALongNameBeingTypedKeepsTheCaretInItsField)
{
    Shots shots;
    const std::string rename = click(kName, 15) + "key ctrl+a\ntype ";
    // The caret blinks in each shot, the mouse still on the field: each look
    // is taken in both phases of the blink.
    const std::string ends = "~{}-typed\nkey home\n~{}-home\nkey end\n~{}-end\nkey enter\nframes 10\n";
    auto named = [&](const char* name) {
        std::string text = ends;
        for (size_t at; (at = text.find("{}")) != std::string::npos;)
            text.replace(at, 2, name);
        return text;
    };
    shots.play(rename + "Lorem ipsum dolor sit amet 0123\n" + named("lorem") + rename +
               "Sed do eiusmod tempor amet 0123\n" + named("sed") + rename + "Lorem ipsum dolor sit amet 4567\n" +
               named("lorem2"));
    for (const char* name : {"lorem", "sed", "lorem2"}) {
        SCOPED_TRACE(name);
        const std::string n(name);
        // Typing ends with the caret at the end, as End puts it.
        EXPECT_TRUE(sameLook(shots, n + "-typed", n + "-end", kNameLeft));
        EXPECT_TRUE(sameLook(shots, n + "-typed", n + "-end", kNameRight));
        EXPECT_GT(changedPixels(shots[n + "-home"], shots[n + "-end"], kNameLeft), 100);
    }
    EXPECT_TRUE(sameLook(shots, "lorem-end", "sed-end", kNameRight));
    EXPECT_GT(changedPixels(shots["lorem-end"], shots["sed-end"], kNameLeft), 100);
    EXPECT_TRUE(sameLook(shots, "lorem-home", "lorem2-home", kNameLeft));
    EXPECT_GT(firstTextRow(shots["lorem-home"], kNameLeft), 0);
}

// The file dialogs leave the host's current directory as they found it:
// after the manager's dialogs went to another folder, a shot by a relative
// name lands in the folder the host was in. The cases share the other
// folder (the load reads the preset the first case saved).
TEST(TidewellDialogs, FileDialogsLeaveTheHostsCurrentDirectory)
{
    makeProfileFolders();
    zemtest::FileTestFolder folder;
    const std::string start = pathIn(folder, "start"), other = pathIn(folder, "other");
    ASSERT_TRUE(CreateDirectoryA(start.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(other.c_str(), nullptr));
    std::string otherDialog = other;
    std::replace(otherDialog.begin(), otherDialog.end(), '/', '\\');
    struct Case {
        const char* what;
        std::string dialog;
        const char* shot;
    } cases[] = {
        {"a preset saved",
         click(kFactoryBank) + click(kSixthPreset) + "dialog " + otherDialog + "\\256.cpf\n" + click(kPresetSave, 20),
         "saved.png"},
        {"a preset loaded", click(kSessionBank) + "dialog " + otherDialog + "\\256.cpf\n" + click(kPresetLoad, 20),
         "loaded.png"},
        {"a bank saved", click(kFactoryBank) + "dialog " + otherDialog + "\\rom.cbf\n" + click(kBankSave, 20),
         "bank.png"},
    };
    char before[MAX_PATH] = {};
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, before), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SetCurrentDirectoryA(start.c_str()));
        const std::string script = writeScript(folder, "script.txt",
                                               "frames 5\n" + click(kManager, 10) + c.dialog + click(kManager, 6) +
                                                   "shot " + c.shot + "\n");
        const HostRunResult run = runHost({beside("Tidewell.dll"), "--editor", "--script", script});
        char after[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, after);
        SetCurrentDirectoryA(before);
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        EXPECT_TRUE(run.says("dialog: answered with ")) << run.out;
        EXPECT_NE(GetFileAttributesA((start + "/" + c.shot).c_str()), INVALID_FILE_ATTRIBUTES) << run.out;
        EXPECT_EQ(GetFileAttributesA((other + "/" + c.shot).c_str()), INVALID_FILE_ATTRIBUTES) << run.out;
        std::string afterPath(after);
        std::replace(afterPath.begin(), afterPath.end(), '\\', '/');
        EXPECT_EQ(afterPath, start);
    }
}

// A second instance's editor, open beside the first on the same thread, is
// used while the first's preset Save dialog (the system's) is open: its knob
// drag reaches the host before the dialog is answered, whole (the begin, the
// automation and the end of one parameter, in order), and the Save goes on.
TEST(TidewellDialogs, AnotherEditorsDragReachesTheHostWhileASaveDialogIsOpen)
{
    makeProfileFolders();
    NoSharedBanks clean;
    zemtest::FileTestFolder folder;
    std::string preset = pathIn(folder, "saved.cpf");
    std::replace(preset.begin(), preset.end(), '/', '\\');
    const std::string script =
        writeScript(folder, "script.txt",
                    "frames 5\n" + click(kManager, 10) + click(kFactoryBank) + click(kSixthPreset) +
                        "while-dialog drag " + secondEditorAt("sdelay0.knob-base", 0) + " " +
                        secondEditorAt("sdelay0.knob-base", -60) + " 6\ndialog " + preset + "\n" +
                        click(kPresetSave, 20));
    const HostRunResult run = runHost({beside("Tidewell.dll"), "--editor", "--second-editor", "--script", script});
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    EXPECT_TRUE(run.says("second editor: 440 x 320 pixels, open at the script's 460 0\n")) << run.out;
    EXPECT_TRUE(run.says("dialog: answered with " + preset + ", no question asked\n")) << run.out;
    EXPECT_NE(GetFileAttributesA(preset.c_str()), INVALID_FILE_ATTRIBUTES) << run.out;
    EXPECT_TRUE(isOneWholeDrag(secondInstanceCallsInDialog(run.out))) << run.out;
    EXPECT_TRUE(run.says("second instance: edits: 1 begun, 1 ended, balanced\n")) << run.out;
}

// A click on the selected preset opens its name box once the double-click
// time has passed; Save or Load clicked before then drops that rename. While
// the dialog is open no name box or on-screen keyboard opens under it: a
// second editor on the thread takes a drag made after the click's time has
// passed (two clicks on its status bar first). Once the dialog has closed
// the manager looks as it did before the click (but for the name a load
// gives the program, in the preset field and on the first row), and Enter
// renames nothing: the saved project keeps the program's name.
TEST(TidewellDialogs, SaveOrLoadRightAfterAClickOnTheSelectedPresetStartsNoRename)
{
    makeProfileFolders();
    NoSharedBanks clean;
    const StoreEntries keyboardOn{{}, {L"show-virtual-keyboard"}};  // its default: on
    zemtest::FileTestFolder folder;
    auto dialogPath = [&](const char* name) {
        std::string path = pathIn(folder, name);
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    };
    const std::string saved = dialogPath("saved.cpf"), rom = dialogPath("256.cpf");
    // The first row selected by a click, the list at its top.
    const std::string selectFirst = "wheel " + kPresetList + " 10\nframes 10\n" + click(kPresetList, 30) +
                                    click(kFirstPreset, 30);
    // Below the first row (where its keyboard would open), and the first
    // row right of its name.
    constexpr Rect kBelowFirstRow{0, 127, 440, 193};
    constexpr Rect kFirstRowEnd{300, 108, 100, 17};
    struct Case {
        const char* what;
        std::string setUp;
        const std::string& button;
        std::string file;
        std::vector<Rect> unchanged;
        const char* program;  // the current program's name in the saved project
    };
    const Case cases[] = {
        {"save", click(kManager, 10) + selectFirst, kPresetSave, saved, {{0, 0, 440, 320}}, "Default"},
        {"load",
         click(kManager, 10) + click(kFactoryBank) + click(kSixthPreset) + "dialog " + rom + "\n" +
             click(kPresetSave, 20) + click(kSessionBank, 20) + selectFirst,
         kPresetLoad, rom, {kBelowFirstRow, kFirstRowEnd}, "256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SettledShot before{pathIn(folder, (std::string(c.what) + "-before").c_str())};
        const SettledShot after{pathIn(folder, (std::string(c.what) + "-after").c_str())};
        const std::string chunk = pathIn(folder, (std::string(c.what) + ".chunk").c_str());
        const std::string away = "move " + kAway + "\nframes 12\n";
        const std::string statusBar = "while-dialog click " + secondEditorAt("footer", 0) + "\n";
        const std::string text = "frames 5\n" + c.setUp + away + before.script() + "click " + kFirstPreset + "\n" +
                                 statusBar + statusBar + "while-dialog drag " + secondEditorAt("sdelay0.knob-base", 0) +
                                 " " + secondEditorAt("sdelay0.knob-base", -60) + " 6\ndialog " + c.file + "\n" +
                                 click(c.button, 20) + away + after.script() + "key enter\nframes 8\nchunk " + chunk +
                                 "\n";
        const HostRunResult run = runHost({beside("Tidewell.dll"), "--editor", "--second-editor", "--script",
                                           writeScript(folder, "script.txt", text)});
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        EXPECT_TRUE(run.says("dialog: answered with " + c.file + ", no question asked\n")) << run.out;
        EXPECT_TRUE(isOneWholeDrag(secondInstanceCallsInDialog(run.out))) << run.out;

        zemtest::PngImage shot[2];
        ASSERT_EQ(before.load(shot[0]), "");
        ASSERT_EQ(after.load(shot[1]), "");
        for (const Rect& r : c.unchanged)
            EXPECT_EQ(difference(shot[1], shot[0], r), "");
        const HostRunResult info = runHost({beside("Tidewell.dll"), "--load-chunk", chunk, "--info"});
        ASSERT_EQ(info.code, kExitOk) << info.out << info.err;
        EXPECT_TRUE(info.says(std::string("current 0 (") + c.program + ")\n")) << info.out;
    }
}

// A click on the selected row starts its rename half a second later; a
// button that asks first (Delete of a bank or of a preset, Replace,
// Default) clicked before then ends that rename as its question opens. Past
// the delay no name box or on-screen keyboard has opened under the
// question, which takes the keys: Escape leaves everything as it was, Enter
// does what was asked. The preset, stored at SDelay3 1, is left at 2: a
// replaced one holds 2, and a new instance starts in the default one at 1.
TEST(TidewellDialogs, AQuestionRightAfterAClickOnTheSelectedRowTakesItsKeys)
{
    const std::string open = click(kManager, 10);
    const std::string notch = "wheel " + kKnob + " 1\nframes 3\n";
    // The bank chosen by a click on another row first, so that its own
    // click starts no rename; the manager opens with its first preset
    // selected.
    const std::string toBank = click(kFactoryBank) + click(kThirdBank);
    // The preset activated once the settings moved on again (SDelay3 3).
    const std::string activated = click(kManager, 4) + notch + open + toBank + click(kPresetActivate, 8) +
                                  click(kManager, 4) + "params\n";
    struct Kind {
        const char* what;
        const std::string& row;  // the selected row clicked
        const std::string& button;
        std::string after;        // the script after the answer
        const char* sDelay3;      // after it: the last "params" ("" none), or a new instance
        bool newInstance;
    };
    const Kind kinds[] = {
        {"a bank's delete", kThirdBank, kBankDelete, "", "", false},
        {"a preset's delete", kFirstPreset, kPresetDelete, "", "", false},
        {"replace", kFirstPreset, kPresetReplace, activated, "2", false},
        {"default", kFirstPreset, kPresetDefault, "", "1", true},
    };
    // What is as it was after the answer, against a shot before the
    // question. Escape's, and Enter's where nothing shows its work: the
    // whole editor but the manager's four corner pixels (a question leaves
    // them darker, whatever its answer). A deleted bank's: the bank list
    // below its first two rows as the manager first showed it; a deleted
    // preset's: the preset list as the new bank showed it.
    const std::vector<Rect> kAsBefore = {{0, 0, 440, 64}, {10, 64, 420, 252}, {0, 316, 440, 4}};
    constexpr Rect kBankListBelowTwo{16, 148, 142, 110};
    constexpr Rect kPresetList{166, 110, 240, 148};
    for (const Kind& kind : kinds) {
        for (const bool enter : {false, true}) {
            SCOPED_TRACE(std::string(kind.what) + (enter ? ", Enter" : ", Escape"));
            const StoreEntries entries{{L"shared-banks", L"default-preset"}, {L"show-virtual-keyboard"}};
            Shots shots;
            // Past the rename's delay (half a second), then the answer.
            shots.play(notch + open + "@opened\n" + click(kBankAdd) + click(kManagerTitle) + "@empty\n" +
                       click(kPresetAdd, 8) + "key enter\nframes 8\n" + click(kManager, 4) + notch + open + toBank +
                       "@before\nclick " + kind.row + "\nclick " + kind.button + "\nframes 30\n" +
                       (enter ? "key enter" : "key escape") + "\nframes 8\n@after\n" + kind.after);
            const zemtest::PngImage& after = shots["after"];
            if (enter && kind.button == kBankDelete) {
                EXPECT_EQ(difference(after, shots["opened"], kBankListBelowTwo), "");
            } else if (enter && kind.button == kPresetDelete) {
                EXPECT_EQ(difference(after, shots["empty"], kPresetList), "");
            } else {
                for (const Rect& r : kAsBefore)
                    EXPECT_EQ(difference(after, shots["before"], r), "");
            }
            if (!*kind.sDelay3)
                continue;
            // Escape left the preset at 1 and the default as it was.
            const std::string expected = enter ? kind.sDelay3 : kind.newInstance ? "0" : "1";
            if (!kind.newInstance) {
                EXPECT_EQ(lastParamText(shots.run.out, "SDelay3"), expected) << shots.run.out;
                continue;
            }
            const HostRunResult info = runHost({beside("Tidewell.dll"), "--info"});
            ASSERT_EQ(info.code, kExitOk) << info.out << info.err;
            EXPECT_EQ(lastParamText(info.out, "SDelay3"), expected) << info.out;
        }
    }
}

// A click outside every window of the host (beside both editors) while the
// manager's Save or Open dialog is open leaves the manager open under the
// dialog: the name chosen is taken (the file written, the preset loaded into
// the Session Bank's program), and the manager looks as it did before. No
// thread of the host takes that click, so the answer goes on without
// waiting for it, saying where it landed. Run as a child process with a
// watchdog: a name refused for a closed manager is told in a message box
// that nobody answers.
TEST(TidewellDialogs, AClickOutsideTheHostLeavesTheManagerUnderItsDialogOpen)
{
    makeProfileFolders();
    NoSharedBanks clean;
    zemtest::FileTestFolder folder;
    std::string file = pathIn(folder, "256.cpf");
    std::replace(file.begin(), file.end(), '/', '\\');
    // Near the screen's bottom right corner: a script's points are the
    // first editor's pixels, whose window starts at the screen's top left.
    const std::string outside = "while-dialog click " + std::to_string(GetSystemMetrics(SM_CXSCREEN) - 40) + " " +
                                std::to_string(GetSystemMetrics(SM_CYSCREEN) - 40) + "\n";
    const std::string chosen = click(kManager, 10) + click(kFactoryBank) + click(kSixthPreset);
    // Below the first row and right of its name: a load names the program
    // there and in the preset field.
    constexpr Rect kBelowFirstRow{0, 127, 440, 193};
    constexpr Rect kFirstRowEnd{300, 108, 100, 17};
    struct Case {
        const char* what;
        std::string setUp;
        const std::string& button;
        std::vector<Rect> unchanged;
        std::vector<std::pair<const char*, const char*>> params;  // the 256 preset's digits
    };
    const Case cases[] = {
        {"save", chosen, kPresetSave, {{0, 0, 440, 320}}, {}},
        {"open", chosen + "dialog " + file + "\n" + click(kPresetSave, 20) + click(kSessionBank, 20), kPresetLoad,
         {kBelowFirstRow, kFirstRowEnd}, {{"SDelay0", "6"}, {"SDelay1", "5"}, {"SDelay2", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(file.c_str());
        const SettledShot before{pathIn(folder, (std::string(c.what) + "-before").c_str())};
        const SettledShot after{pathIn(folder, (std::string(c.what) + "-after").c_str())};
        const std::string away = "move " + kAway + "\nframes 12\n";
        const std::string script =
            writeScript(folder, "script.txt",
                        "frames 5\n" + c.setUp + away + before.script() + outside + "dialog " + file + "\n" +
                            click(c.button, 20) + away + after.script() + "params\n");
        const ChildRun run = runProgram("\"" + beside("Tidewell.dll") + "\" --editor --second-editor --watchdog 90 --script \"" +
                                        script + "\"");
        ASSERT_EQ(run.code, DWORD(kExitOk)) << run.out << run.err;
        EXPECT_NE(run.out.find("dialog: answered with " + file + ", no question asked\n"), std::string::npos)
            << run.out;
        EXPECT_TRUE(std::regex_search(run.out, std::regex("\ndialog: the input at screen point [0-9]+, [0-9]+ landed "
                                                          "on the desktop, which the dialog's thread does not take: "
                                                          "not waited for\n")))
            << run.out;
        EXPECT_EQ(run.out.find("was not taken"), std::string::npos) << run.out;
        EXPECT_NE(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES) << run.out;
        for (const auto& p : c.params)
            EXPECT_EQ(lastParamText(run.out, p.first), p.second) << p.first << "\n" << run.out;
        zemtest::PngImage shot[2];
        ASSERT_EQ(before.load(shot[0]), "");
        ASSERT_EQ(after.load(shot[1]), "");
        for (const Rect& r : c.unchanged)
            EXPECT_EQ(difference(shot[1], shot[0], r), "");
    }
}
