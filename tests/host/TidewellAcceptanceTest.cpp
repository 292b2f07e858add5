// The editor's acceptance table: one case per thing a user does, each a
// script run through the host on the built Tidewell.dll with the plug-in's
// log on (any error line fails the run). A case checks what the host sees
// afterwards (the parameters of the last "params", the edit gestures it was
// told of), the audio where the case changes it (the click delay with the
// parameters the editor left), and what the user sees: crops of its shots
// against a reference image or against another shot of the same run.
//
// Covered elsewhere, and left out here: the knobs' drag, wheel and double
// click with their audio (TidewellControls), the bypass with its audio
// (TidewellControls), a digit typed into a read-out with Enter, A/B, copy,
// reset, the history's undo and a pick from its popup (TidewellMainWindow),
// the instance name's typing keys and its copy-and-paste label
// (TidewellEditor), adding a bank and a preset, activating it and the lists'
// scrolling (TidewellPresets), the quick list applying a preset
// (TidewellPresets), the settings window's schemes, scales, hints and drag
// precision with its reference images (TidewellSettings), the palettes and
// scales (TidewellLooks).
//
// Keys go where a user's go: to the plug-in's window that is active (a
// popup, a confirmation), so Escape and Enter answer those windows
// themselves.
//
// The crops of tests/host/fixtures/accept-*.png are this test's own
// references (scripts/retake-references.sh retakes them); the whole-editor
// references belong to the tests that take those shots.

#include "EditorPoints.h"
#include "HostTestSupport.h"
#include "PngCompare.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace zem::host;
using namespace hosttest;

namespace {

// Points of the main window (the editor points table has them all).
const std::string kReadout = zemtest::at("sdelay3.knob-base.readout");  // the last sample digit's read-out (thousands)
const std::string kKnob = zemtest::at("sdelay3.knob-base");     // its knob
const std::string kBypass = zemtest::at("bypass");
const std::string kName = zemtest::at("instance-name");
const std::string kManager = zemtest::at("preset-manager");
const std::string kQuickList = zemtest::at("quick-presets");
const std::string kUndo = zemtest::at("button-undo");
const std::string kHistory = zemtest::at("button-select");
const std::string kRedo = zemtest::at("button-redo");
const std::string kSettings = zemtest::at("settings");
const std::string kAway = zemtest::at("footer:upper row");  // the status line: lights nothing
// The preset manager (over the main window's body).
const std::string kSessionBank = zemtest::at("banks.frame.list:Session Bank");
const std::string kFactoryBank = zemtest::at("banks.frame.list:Factory ROM");
const std::string kThirdBank = zemtest::at("banks.frame.list:third");
const std::string kFirstPreset = zemtest::at("presets.frame.list:first");
const std::string kPreset256 = zemtest::at("presets.frame.list:sixth");  // the Factory ROM's sixth
const std::string kManagerTitle = zemtest::at("win-preset-manager:title");
const std::string kBankAdd = zemtest::at("banks.buttons.add");
const std::string kBankDelete = zemtest::at("banks.buttons.delete");
const std::string kBankLoad = zemtest::at("banks.buttons.load");
const std::string kBankSave = zemtest::at("banks.buttons.save");
const std::string kPresetAdd = zemtest::at("presets.buttons.add");
const std::string kPresetReplace = zemtest::at("presets.buttons.replace");
const std::string kPresetDelete = zemtest::at("presets.buttons.delete");
const std::string kPresetActivate = zemtest::at("presets.buttons.activate");
const std::string kPresetLoad = zemtest::at("presets.buttons.load");
const std::string kPresetSave = zemtest::at("presets.buttons.save");
const std::string kPresetDefault = zemtest::at("presets.buttons.set-default");
// The confirmation window's buttons and the message window's.
const std::string kConfirmOk = zemtest::at("buttons.ok:confirmation");
const std::string kConfirmCancel = zemtest::at("buttons.cancel");
const std::string kMessageOk = zemtest::at("buttons.ok:message");
// The settings window: its check boxes, the update check, the information
// list's arrows.
const std::string kCloseSettings = zemtest::at("close:settings");
const std::string kKnobScalesBox = zemtest::at("show-knob-labels");
const std::string kKeyboardBox = zemtest::at("show-virtual-keyboard");
const std::string kPointingBox = zemtest::at("radial-knob-mode");
const std::string kCheckUpdates = zemtest::at("check");
const std::string kInfoPrev = zemtest::at("nav.prev");
const std::string kInfoNext = zemtest::at("nav.next");
// The global-settings window (from the settings window's "Mouse and keys"):
// its close box and the thumbs of the wheel and shift-key strips at their
// middle defaults, dragged towards the left end. (A thumb shown again by a
// new editor may sit a rounding away from where it was dropped.)
const std::string kMoreSettings = zemtest::at("global-settings");
const std::string kCloseGlobal = zemtest::at("close:global settings");
const std::string kWheelStripDrag =
    "drag " + zemtest::at("wheel-precision.track.surface") + " " + zemtest::at("wheel-precision.track.surface", 1.0, -65) + " 10\n";
const std::string kShiftStripDrag =
    "drag " + zemtest::at("shift-precision.track.surface") + " " + zemtest::at("shift-precision.track.surface", 1.0, -65) + " 10\n";

constexpr Rect kWhole{0, 0, 440, 320};
// A caret's pixels: 2 wide, a line high.
constexpr int kCaretPixels = 2 * 20;
constexpr Rect kReadoutArea{25, 262, 60, 18};
constexpr Rect kSampleRow{10, 205, 300, 85};
constexpr Rect kTitleName{165, 6, 170, 22};
constexpr Rect kHistoryPopup{236, 60, 200, 64};
constexpr Rect kQuickPopups{40, 56, 400, 250};
// The confirmation window itself: the list rows around it are no part of
// what it asks.
constexpr Rect kConfirmWindow{88, 184, 260, 76};
constexpr Rect kMessageWindow{140, 156, 256, 72};
constexpr Rect kBankList{16, 110, 142, 148};
constexpr Rect kPresetList{166, 110, 240, 148};
constexpr Rect kBankRow3{16, 148, 140, 14};
// The first three bank rows and the first preset row: a name's edit box
// covers its row and no other.
constexpr Rect kBankRows{16, 110, 142, 54};
constexpr Rect kPresetRow1{166, 108, 240, 24};
constexpr Rect kCheckBoxes{68, 108, 20, 80};
constexpr Rect kLastCheck{70, 190, 175, 22};
constexpr Rect kInfoList{70, 210, 300, 70};
constexpr Rect kWheelStrip{200, 123, 160, 20};
constexpr Rect kShiftStrip{200, 152, 160, 20};

std::string at(const char* command, const std::string& point, int frames = 6)
{
    return std::string(command) + " " + point + "\nframes " + std::to_string(frames) + "\n";
}

std::string click(const std::string& point, int frames = 6) { return at("click", point, frames); }

// A Unix program run through Wine, which starts a program that is not a
// Windows one as a Unix process and gives no handle to wait on.
bool startUnixProgram(const std::string& commandLine)
{
    std::wstring command = zem::host::widen(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    if (process.hProcess)
        CloseHandle(process.hProcess);
    if (process.hThread)
        CloseHandle(process.hThread);
    return true;
}

// Whether the folder lists the name (a link to a device has no attributes
// of its own to ask for).
bool listed(const std::string& path)
{
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(zem::host::widen(path).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FindClose(h);
    return true;
}

bool waitUntilListed(const std::string& path, bool wanted)
{
    for (int i = 0; i < 1000; ++i) {
        if (listed(path) == wanted)
            return true;
        Sleep(10);
    }
    return false;
}

// A preset name in a folder of the test's own whose save fails as on a full
// disk: the temporary the editor writes it through ("<name>.<pid>-<tid>.tmp",
// written by the editor's thread, this one) is a link to /dev/full, made at
// the start and removed at the end, also when a check fails. Wine makes no
// symbolic link and deletes none to a device, so Unix programs do both.
class FullDiskPreset {
public:
    FullDiskPreset()
    {
        path = pathIn(folder, "full-disk.cpf");
        for (char& ch : path)
            if (ch == '/')
                ch = '\\';
        link = path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetCurrentThreadId()) + ".tmp";
        using UnixName = char*(CDECL*)(const wchar_t*);
        const auto unixName = reinterpret_cast<UnixName>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        char* name = unixName ? unixName(zem::host::widen(link).c_str()) : nullptr;
        if (!name) {
            ADD_FAILURE() << "no Unix name for " << link;
            return;
        }
        unixLink = name;
        HeapFree(GetProcessHeap(), 0, name);
        EXPECT_TRUE(startUnixProgram("/bin/ln -s /dev/full \"" + unixLink + "\""));
        EXPECT_TRUE(waitUntilListed(link, true)) << "no link " << unixLink;
    }
    ~FullDiskPreset()
    {
        if (unixLink.empty() || !listed(link))
            return;
        EXPECT_TRUE(startUnixProgram("/bin/rm -f \"" + unixLink + "\""));
        EXPECT_TRUE(waitUntilListed(link, false)) << "link left: " << unixLink;
    }

    zemtest::FileTestFolder folder;
    std::string path;  // the preset file to save, Windows-style

private:
    std::string link;
    std::string unixLink;
};

// The value in parentheses the last "params" printed for a parameter.
std::string lastParamValue(const std::string& out, const std::string& name)
{
    const size_t at = out.rfind(" " + name + " = ");
    if (at == std::string::npos)
        return "";
    const size_t open = out.find(" (", at), close = out.find(')', open);
    return open == std::string::npos || close == std::string::npos ? "" : out.substr(open + 2, close - open - 2);
}


// What a case checks on its shots: a crop of shot `shot` against the same
// crop of another shot of the run ("@name"), or of a reference image beside
// the test; `same` false asks for a visible difference from the other shot
// instead. `slack` pixels may differ from a reference: a caret that blinks.
struct Look {
    const char* shot;
    const char* against;
    Rect area;
    bool same = true;
    int slack = 0;
};

struct Case {
    const char* what;
    // The script after the editor opened; "@name" on a line of its own takes
    // a shot with the mouse moved away once the look has settled (the hover
    // faded), "!name" one at once with the mouse where it is; "{dir}" is the case's folder, which holds a damaged preset file
    // "damaged.cpf".
    std::string script;
    std::vector<std::pair<const char*, const char*>> params;  // texts of the last "params"
    std::vector<const char*> says;                             // lines the run prints
    // The click run's --param arguments ("NAME=?": the value the last
    // "params" showed; "" alone: none, a fresh instance); empty: the case
    // does not change the audio.
    std::vector<std::string> audio;
    const char* delay = "";
    std::vector<Look> looks;
};

// One case's run: the script with its shots, then the checks.
class Runner {
public:
    explicit Runner(const Case& c) : c(c) {}

    void run()
    {
        std::ofstream(pathIn(folder, "damaged.cpf"), std::ios::binary) << "not a preset file";
        std::string text = "frames 5\n";
        std::string dir = pathIn(folder, "");
        for (char& ch : dir)
            if (ch == '/')
                ch = '\\';
        std::string line;
        std::istringstream in(c.script);
        while (std::getline(in, line)) {
            for (size_t p = line.find("{dir}"); p != std::string::npos; p = line.find("{dir}"))
                line.replace(p, 5, dir);
            if (!line.empty() && (line[0] == '@' || line[0] == '!')) {
                const std::string name = line.substr(1);
                if (line[0] == '@')
                    text += "move " + std::string(kAway) + "\nframes 10\n" + settled(name).script();
                else
                    text += "frames 10\nshot " + shotPath(name) + "\n";
                names.push_back(name);
                isSettled.push_back(line[0] == '@');
            } else {
                text += line + "\n";
            }
        }
        const std::string log = pathIn(folder, "log.txt");
        result = runHost({beside("Tidewell.dll"), "--editor", "--script", writeScript(folder, "script.txt", text),
                          "--log", log});
        ASSERT_EQ(result.code, kExitOk) << result.out << result.err;
        EXPECT_FALSE(result.says("log error:")) << result.out;
        EXPECT_FALSE(result.says("warning:")) << result.out;
        for (const auto& p : c.params)
            EXPECT_EQ(lastParamText(result.out, p.first), p.second) << p.first << "\n" << result.out;
        for (const char* line : c.says)
            EXPECT_TRUE(result.says(line)) << line << "\n" << result.out;
        for (size_t i = 0; i < names.size(); ++i) {
            if (isSettled[i])
                ASSERT_EQ(settled(names[i]).load(shots[names[i]]), "");
            else
                ASSERT_EQ(loadPng(shotPath(names[i]), shots[names[i]]), "") << names[i];
        }
        for (const Look& look : c.looks)
            checkLook(look);
        if (!c.audio.empty())
            checkAudio();
    }

    std::string shotPath(const std::string& name) { return pathIn(folder, (name + ".png").c_str()); }
    SettledShot settled(const std::string& name) { return {pathIn(folder, name.c_str())}; }

    zemtest::FileTestFolder folder;
    HostRunResult result;
    std::map<std::string, zemtest::PngImage> shots;

private:
    void checkLook(const Look& look)
    {
        SCOPED_TRACE(std::string(look.shot) + " against " + look.against);
        ASSERT_EQ(shots.count(look.shot), 1u);
        const zemtest::PngImage& shot = shots[look.shot];
        const Rect& r = look.area;
        if (look.against[0] == '@') {
            ASSERT_EQ(shots.count(look.against + 1), 1u);
            const int changed = changedPixels(shot, shots[look.against + 1], r);
            if (look.same)
                EXPECT_EQ(changed, 0);
            else
                EXPECT_GT(changed, 10);
            return;
        }
        ASSERT_TRUE(look.same) << "a shot is told apart from another shot, not from a reference";
        const std::string name = look.against;
        if (name.rfind("accept-", 0) == 0)
            EXPECT_EQ(matchReference(crop(shot, r), beside(name.c_str()), {{}, look.slack}), "");
        else
            EXPECT_EQ(matchReference(shot, beside(name.c_str()), {r, look.slack, false}), "");
    }

    void checkAudio()
    {
        std::vector<std::string> args = {beside("Tidewell.dll"), "--click"};
        for (const std::string& p : c.audio) {
            if (p.empty())
                continue;
            std::string value = p;
            // "NAME=?" takes the value the case's last "params" showed.
            if (value.size() > 2 && value.compare(value.size() - 2, 2, "=?") == 0) {
                const std::string param = value.substr(0, value.size() - 2);
                value = param + "=" + lastParamValue(result.out, param) + "n";
            }
            args.push_back("--param");
            args.push_back(value);
        }
        const HostRunResult click = runHost(args);
        ASSERT_EQ(click.code, kExitOk) << click.out << click.err;
        EXPECT_EQ(clickDelay(click.out), c.delay) << click.out;
    }

    const Case& c;
    std::vector<std::string> names;
    std::vector<bool> isSettled;  // per name: "@" (else "!")
};

void runTable(const std::vector<Case>& cases)
{
    makeProfileFolders();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreEntries entries({L"shared-banks", L"default-preset", L"ui-show-hints", L"show-knob-labels",
                              L"last-check-date", L"ui-color-scheme", L"ui-scale"},
                             {L"show-virtual-keyboard", L"radial-knob-mode", L"show-knob-labels",
                              L"mouse-wheel-precision", L"shift-key-precision", L"drag-precision"});
        Runner runner(c);
        runner.run();
    }
}

const std::vector<std::pair<const char*, const char*>> kAllZero = {
    {"ADelay0", "0"}, {"ADelay1", "0"}, {"ADelay2", "0"}, {"ADelay3", "0"},
    {"SDelay0", "0"}, {"SDelay1", "0"}, {"SDelay2", "0"}, {"SDelay3", "0"}};

}  // namespace

// The main window: read-outs, history, instance name, popups, and the
// editor closed in the middle of a gesture.
TEST(TidewellAcceptance, MainWindow)
{
    const std::string notch = std::string("wheel ") + kKnob + " 1\nframes 3\n";
    runTable({
        {"a read-out: a digit typed, Escape gives back the old one",
         click(kReadout, 20) + "type 5\nframes 3\nkey escape\nframes 8\nparams\n@typed\n",
         {{"SDelay3", "0"}},
         {},
         {},
         "",
         {{"typed", "editor-reference.png", kReadoutArea}}},
        {"a read-out refuses a letter: nothing typed, no message, the digit stays",
         click(kReadout, 20) + "type x\nframes 3\nkey enter\nframes 8\nparams\n@refused\n",
         {{"SDelay3", "0"}},
         {},
         {},
         "",
         {{"refused", "editor-reference.png", kSampleRow}}},
        {"the history names each change; undo and redo step through them",
         notch + click(kBypass) + click(kUndo, 10) + "params\n" + click(kRedo, 10) + "params\n" +
             click(kHistory, 10) + "@history\nkey escape\nframes 8\n@closed\n",
         {{"SDelay3", "1"}, {"Bypass", "On"}},
         {},
         {"SDelay3=1", "Bypass=?"},
         "10000",
         {{"history", "accept-history.png", kHistoryPopup}, {"closed", "@history", kHistoryPopup, false}}},
        {"the history popup closes by its button too, changing nothing",
         notch + click(kHistory, 10) + "@open\n" + click(kHistory, 10) + "params\n@closed\n",
         {{"SDelay3", "1"}},
         {},
         {},
         "",
         {{"open", "@closed", kHistoryPopup, false}, {"closed", "editor-reference.png", kHistoryPopup}}},
        // The name is the instance's: a new editor shows it.
        {"the instance name typed, Enter keeps it, the editor opened again shows it",
         click(kName, 10) + "key ctrl+a\ntype Bus A\nkey enter\nframes 5\nparams\n@typed\nclose\nopen\nframes 10\n@reopened\n",
         kAllZero,
         {},
         {},
         "",
         {{"typed", "accept-instance-name.png", kTitleName}, {"reopened", "accept-instance-name.png", kTitleName}}},
        {"the quick preset list closed by Escape and by a click beside it",
         click(kQuickList, 10) + "@open\nkey escape\nframes 8\n@escaped\n" + click(kQuickList, 10) +
             click(zemtest::at("list:Factory ROM"), 10) + click(zemtest::at("footer"), 10) + "params\n@beside\n",
         kAllZero,
         {},
         {},
         "",
         {{"open", "@escaped", kQuickPopups, false},
          {"escaped", "editor-reference.png", kQuickPopups},
          {"beside", "editor-reference.png", kQuickPopups}}},
        // Keys reach the popup itself: another key leaves it open, Escape
        // closes it without a change or an undo step.
        {"the history popup stays open for another key and closes by Escape",
         notch + "@before\n" + click(kHistory, 10) + "@open\nkey a\nframes 8\n@kept\nkey escape\nframes 8\n"
             "@closed\nparams\n" + click(kUndo, 10) + "params\n",
         {{"SDelay3", "0"}},
         {},
         {},
         "",
         {{"kept", "@open", kHistoryPopup}, {"closed", "@open", kHistoryPopup, false},
          {"closed", "@before", kHistoryPopup}}},
        {"the quick preset list stays open for another key and closes by Escape",
         click(kQuickList, 10) + "@open\nkey a\nframes 8\n@kept\nkey escape\nframes 8\n@closed\nparams\n",
         kAllZero,
         {},
         {},
         "",
         {{"kept", "@open", kQuickPopups}, {"closed", "editor-reference.png", kQuickPopups}}},
        {"the editor closed and opened again in the middle of a knob drag",
         "press " + kKnob + "\nmove " + zemtest::at("sdelay3.knob-base", 1.0, 0, -10) + "\nmove " +
             zemtest::at("sdelay3.knob-base", 1.0, 0, -20) + "\nmove " + zemtest::at("sdelay3.knob-base", 1.0, 0, -30) +
             "\nframes 3\nclose\nopen\nframes 5\nrelease " + zemtest::at("sdelay3.knob-base", 1.0, 0, -30) +
             "\nframes 5\nparams\n",
         {{"SDelay3", "1"}},
         {"host calls: automate x1, beginEdit x1, endEdit x1\n"},
         {"SDelay3=1"},
         "9000",
         {}},
        {"the editor closed and opened again while a read-out is typed",
         click(kReadout, 20) + "type 7\nframes 3\nclose\nopen\nframes 10\nparams\n@reopened\n",
         {{"SDelay3", "0"}},
         {},
         {},
         "",
         {{"reopened", "editor-reference.png", kSampleRow}}},
    });
}

// The preset manager: every button, the confirmations answered, the files.
TEST(TidewellAcceptance, PresetManager)
{
    const std::string open = click(kManager, 10);
    const std::string newBank = click(kBankAdd) + click(kManagerTitle);
    const auto notchOn = [](const char* digit) {
        return "wheel " + zemtest::at((std::string(digit) + ".knob-base").c_str()) + " 1\nframes 3\n";
    };
    runTable({
        {"a bank's delete asks first: Cancel keeps it, OK deletes it",
         open + "@opened\n" + newBank + click(kBankDelete, 10) + "@asked\n" + click(kConfirmCancel, 10) +
             click(kManager, 4) + open + "@kept\n" + click(kThirdBank) + click(kBankDelete, 10) +
             click(kConfirmOk, 10) + click(kManager, 4) + open + "@deleted\n",
         {},
         {},
         {},
         "",
         {{"asked", "accept-confirm-delete-bank.png", kConfirmWindow},
          {"kept", "@opened", kBankRow3, false},
          {"deleted", "@opened", kBankList}}},
        // The bank opens with its first preset selected: a click on it would
        // start its rename, whose box would open over the confirmation.
        {"a preset's replace asks first; OK stores the current settings into it",
         open + newBank + click(kPresetAdd, 8) + click(kManager, 4) + "wheel " + std::string(kKnob) + " 1\nframes 3\n" + open +
             click(kThirdBank) + click(kPresetReplace, 10) + "@asked\n" +
             click(kConfirmOk, 10) + click(kManager, 4) + "wheel " + std::string(kKnob) + " 1\nframes 3\nparams\n" + open +
             click(kThirdBank) + click(kFirstPreset) + click(kPresetActivate, 8) + click(kManager, 4) + "params\n",
         {{"SDelay3", "1"}},
         {},
         {"SDelay3=1"},
         "9000",
         {{"asked", "accept-confirm-replace.png", kConfirmWindow}}},
        {"a preset's delete asks first; OK deletes it",
         open + newBank + "@empty\n" + click(kPresetAdd, 8) + click(kFirstPreset) + click(kPresetDelete, 10) +
             "@asked\n" + click(kConfirmOk, 10) + "params\n@deleted\n",
         kAllZero,
         {},
         {},
         "",
         {{"asked", "accept-confirm-delete-preset.png", kConfirmWindow},
          {"deleted", "@empty", kPresetList}}},
        {"a new bank named by keys in a box on its row",
         open + click(kBankAdd, 10) + "@box\nkey ctrl+a\ntype Live Set\nkey enter\nframes 8\n@named\n",
         {},
         {},
         {},
         "",
         {{"box", "accept-bank-rename.png", kBankRows, true, kCaretPixels},
          {"named", "accept-bank-named.png", kBankList}}},
        // The new preset's own name box is confirmed first; the click after
        // a confirmed name only takes the list's focus back, the next one on
        // the selected preset opens its name half a second later.
        {"a preset renamed by keys: a click on the selected preset opens its name on its row",
         open + newBank + click(kPresetAdd, 8) + "key enter\nframes 8\n" + click(kFirstPreset, 40) +
             click(kFirstPreset, 30) + "@box\nkey ctrl+a\ntype Intro\nkey enter\nframes 8\n@named\n",
         {},
         {},
         {},
         "",
         {{"box", "accept-preset-rename.png", kPresetRow1, true, kCaretPixels},
          {"named", "accept-preset-named.png", kPresetList}}},
        // The confirmation answers the keys itself; the manager under it is
        // the open popup again once it is gone, so Escape then closes that.
        {"a confirmation answered by keys: Escape keeps the bank, Enter deletes it",
         open + "@opened\n" + newBank + "@added\n" + click(kBankDelete, 10) + "@asked\nkey escape\nframes 8\n"
             "@kept\n" + click(kBankDelete, 10) + "key enter\nframes 8\n@deleted\nkey escape\nframes 8\n@closed\n",
         {},
         {},
         {},
         "",
         {{"asked", "accept-confirm-delete-bank.png", kConfirmWindow},
          {"kept", "@added", kBankList},
          {"deleted", "@kept", kBankRow3, false},
          {"deleted", "@opened", kBankRow3},
          {"closed", "editor-reference.png", kQuickPopups}}},
        {"a preset file saved and loaded back into the session",
         open + click(kFactoryBank) + click(kPreset256) + "dialog {dir}256.cpf\n" + click(kPresetSave, 20) +
             // The manager's buttons wait for the bank's list: Load is
             // clicked once it is built.
             click(kSessionBank, 20) + "dialog {dir}256.cpf\n" + click(kPresetLoad, 20) + click(kManager, 6) +
             "params\n",
         {{"SDelay0", "6"}, {"SDelay1", "5"}, {"SDelay2", "2"}, {"SDelay3", "0"}},
         {"dialog: answered with "},
         {"SDelay0=6", "SDelay1=5", "SDelay2=2"},
         "9744",
         {}},
        {"a bank file saved and loaded as a new bank",
         open + "@opened\n" + click(kFactoryBank) + "dialog {dir}rom.cbf\n" + click(kBankSave, 20) +
             "dialog {dir}rom.cbf\n" + click(kBankLoad, 20) + click(kManager, 4) + "params\n" + open + "@loaded\n",
         kAllZero,
         {},
         {},
         "",
         {{"loaded", "@opened", kBankRow3, false}}},
        // A preset of the user's own bank and a Session Bank program are
        // stored as this build names their entries; a new instance starts
        // in them as it does in a Factory ROM preset.
        {"a preset of the user's bank as default: a new instance starts in it",
         notchOn("adelay2") + notchOn("sdelay1") + open + newBank + click(kPresetAdd, 8) + "key enter\nframes 8\n" +
             click(kPresetDefault, 10) + click(kConfirmOk, 10) + click(kManager, 4) + "params\n",
         {{"ADelay2", "1"}, {"SDelay1", "1"}},
         {},
         {""},
         "9946",
         {}},
        {"a Session Bank program as default: a new instance starts in it",
         notchOn("sdelay2") + open + click(kSessionBank) + click(kPresetDefault, 10) + click(kConfirmOk, 10) +
             click(kManager, 4) + "params\n",
         {{"SDelay2", "1"}},
         {},
         {""},
         "9900",
         {}},
        {"set as default asks first; this instance keeps its settings, a new one starts in the preset",
         open + click(kFactoryBank) + click(kPreset256) + click(kPresetDefault, 10) + "@asked\n" +
             click(kConfirmOk, 10) + click(kManager, 4) + "close\nopen\nframes 10\nparams\n",
         kAllZero,
         {},
         {""},  // a fresh instance
         "9744",
         {{"asked", "accept-confirm-default.png", kConfirmWindow}}},
    });
}

// The errors a user can cause, each shown in its message window; OK closes it.
TEST(TidewellAcceptance, ErrorsShowTheirMessages)
{
    const FullDiskPreset fullDisk;
    const std::string open = click(kManager, 10);
    runTable({
        {"a damaged preset file", open + "@opened\ndialog {dir}damaged.cpf\n" + click(kPresetLoad, 20) +
                                      "@message\n" + click(kMessageOk, 10) + "@closed\nparams\n",
         kAllZero,
         {"dialog: answered with "},
         {},
         "",
         {{"message", "accept-message-preset-load.png", kMessageWindow},
          {"closed", "@opened", kWhole}}},
        {"a damaged bank file", open + "dialog {dir}damaged.cpf\n" + click(kBankLoad, 20) + "@message\n" +
                                    click(kMessageOk, 10),
         {},
         {"dialog: answered with "},
         {},
         "",
         {{"message", "accept-message-bank-load.png", kMessageWindow}}},
        {"a full disk when a preset is saved", open + click(kFactoryBank) + "dialog " + fullDisk.path + "\n" +
                                                   click(kPresetSave, 20) + "@message\n" + click(kMessageOk, 10),
         {},
         {"dialog: answered with "},
         {},
         "",
         {{"message", "accept-message-preset-save.png", kMessageWindow}}},
    });
}

// The settings window: the check boxes, the update check's date, the
// information list; a second click on a box gives the window back as it was.
TEST(TidewellAcceptance, SettingsWindow)
{
    const std::string open = click(kSettings, 10);
    runTable({
        {"the check boxes switch and switch back",
         open + "@start\n" + click(kKnobScalesBox) + click(kKeyboardBox) + click(kPointingBox) + "@switched\n" +
             click(kKnobScalesBox) + click(kKeyboardBox) + click(kPointingBox) + "@back\n",
         {},
         {},
         {},
         "",
         {{"switched", "@start", kCheckBoxes, false}, {"back", "settings-reference.png", {60, 10, 320, 300}}}},
        {"knob scales switched off: the knob under the mouse shows none",
         std::string("@away\nmove ") + kKnob + "\n!scale\n" + open + click(kKnobScalesBox) +
             click(kCloseSettings) + "move " + kKnob + "\n!none\n",
         {},
         {},
         {},
         "",
         {{"scale", "@away", kSampleRow, false}, {"none", "@scale", kSampleRow, false}}},
        {"the update check records the day and shows it",
         open + "@before\n" + click(kCheckUpdates, 10) + "@after\n",
         {},
         {},
         {},
         "",
         {{"after", "@before", kLastCheck, false}}},
        // The drag strip's effect on a knob is TidewellSettings'.
        {"the wheel strip's thumb moves, and the next editor shows it where it was left",
         open + click(kMoreSettings) + "@before\n" + kWheelStripDrag + "@moved\n" + click(kCloseGlobal) +
             click(kCloseSettings) + "close\nopen\nframes 10\n" + open + click(kMoreSettings) + "@again\n",
         {},
         {},
         {},
         "",
         {{"moved", "@before", kWheelStrip, false}, {"moved", "@before", kShiftStrip}, {"again", "@before", kWheelStrip, false}}},
        {"the shift-key strip's thumb moves, and the next editor shows it where it was left",
         open + click(kMoreSettings) + "@before\n" + kShiftStripDrag + "@moved\n" + click(kCloseGlobal) +
             click(kCloseSettings) + "close\nopen\nframes 10\n" + open + click(kMoreSettings) + "@again\n",
         {},
         {},
         {},
         "",
         {{"moved", "@before", kShiftStrip, false}, {"moved", "@before", kWheelStrip}, {"again", "@before", kShiftStrip, false}}},
        {"the information list's arrows",
         open + "@before\n" + click(kInfoNext) + click(kInfoPrev) + "@after\n",
         {},
         {},
         {},
         "",
         {{"after", "@before", kInfoList}}},
    });
}
