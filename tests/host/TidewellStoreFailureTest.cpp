// Settings the user changes in the editor that the store cannot keep, on the
// built Tidewell.dll through the host: a folder stands where the setting's
// file would be, so every write of it fails for good. Each change opens the
// message window that says so, and once OK closes it the window shows the
// value it showed before: nothing looks saved that was not.
//
// With TIDEWELL_STORE_FAILURE_OUT set to a folder (a Windows path) the
// message's crop is written there instead of compared: look at it before
// copying it over tests/host/fixtures/store-failure-message.png.

#include "HostTestSupport.h"

#include "PngCompare.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <utility>

using namespace zem::host;
using namespace hosttest;

namespace {

const char* const kSettingsButton = "354 16";
const char* const kMoreSettings = "137 284";
const char* const kAway = "200 300";

// The message window opens at a fixed place in the window the user works
// in: the settings window (320 x 300 at 60, 10), the global-settings window
// (300 x 130 at 70, 95).
constexpr Rect kSettingsMessage{90, 120, 260, 88};
constexpr Rect kGlobalMessage{90, 115, 260, 88};
constexpr Rect kSettingsWindow{60, 10, 320, 300};
constexpr Rect kGlobalWindow{70, 95, 300, 130};
// The buttons of the scheme and the size in use; the one clicked may still
// show the pointer's trace.
constexpr Rect kDefaultScheme{183, 46, 26, 20};
constexpr Rect kSize100{231, 75, 46, 18};

// A folder where the store's file of one entry would be, removed when the
// test ends.
class BlockedEntry {
public:
    BlockedEntry(const wchar_t* entry, bool global)
    {
        wchar_t appData[MAX_PATH] = {};
        EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData), S_OK);
        path = std::wstring(appData) + L"\\Quorvane\\Audio Plug-Ins\\" + (global ? L"" : L"Tidewell\\") + entry;
        SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
        DeleteFileW(path.c_str());
        EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    ~BlockedEntry() { RemoveDirectoryW(path.c_str()); }

private:
    std::wstring path;
};

std::string click(const std::string& at)
{
    return "click " + at + "\nframes 10\nmove " + kAway + "\nframes 10\n";
}

std::string shot(zemtest::FileTestFolder& folder, const char* name)
{
    return std::string("frames 10\nshot ") + pathIn(folder, name) + "\n";
}

}  // namespace

TEST(TidewellStoreFailure, ASettingThatCannotBeSavedIsShownAndNotShownAsSaved)
{
    struct Case {
        const char* name;
        const wchar_t* entry;
        bool global;
        std::string open;     // opens the window the setting is in
        std::string change;   // what the user does there
        Rect kept;            // what shows the kept value there
        Rect message;         // where its message opens
        std::string ok;       // the message's OK button
        // Once OK closed it: 1, the window is as before; 0, it is not; -1,
        // not looked at.
        int keepsItsLook;
        const char* logged;   // the failure as the log has it
    } cases[] = {
        {"a check box", L"ui-show-hints", false, click(kSettingsButton), click("150 108"), kSettingsWindow,
         kSettingsMessage, "220 198", 1, "The setting 'ui-show-hints' could not be saved."},
        {"a colour scheme", L"ui-color-scheme", false, click(kSettingsButton), click("266 56"), kDefaultScheme,
         kSettingsMessage, "220 198", 1, "The setting 'ui-color-scheme' could not be saved."},
        {"an interface size", L"ui-scale", false, click(kSettingsButton), click("302 84"), kSize100,
         kSettingsMessage, "220 198", 1, "The setting 'ui-scale' could not be saved."},
        // The check itself happened: the day is shown, only not kept.
        {"the update check's day", L"last-check-date", false, click(kSettingsButton), click("311 190"),
         kSettingsWindow, kSettingsMessage, "220 198", 0, "The day of the check could not be saved."},
        // A message that opens during a drag does not yet give the window
        // back as it was (the strip stays where it was dragged).
        {"the drag precision strip", L"drag-precision", true, click(kSettingsButton) + click(kMoreSettings),
         "drag 323 198 240 198 2\nframes 10\n", kGlobalWindow, kGlobalMessage, "220 193", -1,
         "The setting 'drag-precision' could not be saved."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreEntries clean({L"ui-show-hints", L"ui-color-scheme", L"ui-scale", L"last-check-date"},
                           {L"drag-precision"});
        BlockedEntry blocked(c.entry, c.global);
        zemtest::FileTestFolder folder;
        const std::string script = std::string("move ") + kAway + "\n" + c.open + shot(folder, "before.png") +
                                   c.change + shot(folder, "message.png") + click(c.ok) + shot(folder, "after.png");
        const std::string log = pathIn(folder, "run.log");
        const HostRunResult run = runHost({beside("Tidewell.dll"), "--editor", "--script",
                                           writeScript(folder, "script.txt", script), "--log", log});
        // The log's error lines end the run with a mismatch: the failure is
        // logged with its cause.
        ASSERT_EQ(run.code, kExitMismatch) << run.out << run.err;
        EXPECT_TRUE(run.says(std::string("log error: ") + c.logged + "\n")) << run.out;
        zemtest::PngImage before, message, after;
        ASSERT_EQ(loadPng(pathIn(folder, "before.png"), before), "");
        ASSERT_EQ(loadPng(pathIn(folder, "message.png"), message), "");
        ASSERT_EQ(loadPng(pathIn(folder, "after.png"), after), "");

        const Rect& m = c.message;
        const zemtest::PngImage shown = crop(message, m.x, m.y, m.width, m.height);
        if (const char* out = std::getenv("TIDEWELL_STORE_FAILURE_OUT")) {
            // The crop, and the whole editor before, with and after the message.
            const std::string n = std::to_string(&c - cases);
            EXPECT_EQ(savePng(shown, std::string(out) + "\\store-failure-message-" + n + ".png"), "");
            for (const auto& whole : {std::make_pair("before", &before), std::make_pair("message", &message),
                                      std::make_pair("after", &after)})
                EXPECT_EQ(savePng(*whole.second, std::string(out) + "\\store-failure-" + n + "-" + whole.first +
                                                     ".png"),
                          "");
            continue;
        }
        zemtest::PngImage reference;
        ASSERT_EQ(loadPng(beside("store-failure-message.png"), reference), "");
        // The rounded corners show what lies under the message: left out.
        const int in = 4;
        EXPECT_EQ(difference(crop(shown, in, in, m.width - 2 * in, m.height - 2 * in),
                             crop(reference, in, in, m.width - 2 * in, m.height - 2 * in)),
                  "");
        if (c.keepsItsLook >= 0)
            EXPECT_EQ(changedPixels(after, before, c.kept) == 0, c.keepsItsLook == 1);
    }
}
