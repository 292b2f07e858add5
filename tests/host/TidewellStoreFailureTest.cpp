// Settings the user changes in the editor that the store cannot keep, on the
// built Tidewell.dll through the host: a folder stands where the setting's
// file would be, so every write of it fails for good. Each change opens the
// message window that says so, and once OK closes it the window shows the
// value it showed before: nothing looks saved that was not. A setting whose
// file another program holds waits for it, and is either written or logged
// as not saved when the plug-in closes, which unloads at once.

#include "HostTestSupport.h"

#include "EditorPoints.h"
#include "PngCompare.h"
#include "ProcessUse.h"
#include "UIScaleEntry.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

using namespace zem::host;
using namespace hosttest;

namespace {

const std::string kSettingsButton = zemtest::at("settings");
const std::string kMoreSettings = zemtest::at("global-settings");
const std::string kAway = zemtest::at("footer:upper row");
const std::string kSettingsOk = zemtest::at("buttons.ok:over the settings");
const std::string kGlobalOk = zemtest::at("buttons.ok:over the mouse and keys");

// The message window opens at a fixed place in the window the user works
// in: the settings window (320 x 300 at 60, 10), the global-settings window
// (300 x 144 at 70, 88).
constexpr Rect kSettingsMessage{90, 120, 260, 88};
constexpr Rect kGlobalMessage{90, 108, 260, 88};
constexpr Rect kSettingsWindow{60, 10, 320, 300};
constexpr Rect kGlobalWindow{70, 88, 300, 144};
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

// A shot once the look has settled (a button's hover fading).
SettledShot settled(const zemtest::FileTestFolder& folder, const char* name) { return {pathIn(folder, name)}; }

std::string shot(zemtest::FileTestFolder& folder, const char* name)
{
    return "frames 10\n" + settled(folder, name).script();
}

// The text the "ui-scale" file holds, as another process reads it.
std::string storedScale()
{
    zem::CByteBuffer payload;
    zem::CLocalData::instance.read("ui-scale", payload, zem::kChunkIdString, true);
    return payload.getSize() > 4 ? std::string(reinterpret_cast<const char*>(payload.getData()) + 4,
                                               size_t(payload.getSize() - 4))
                                 : std::string();
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The interface size changed while another program holds its file (a
// reader that does not share deletion): the editor does not wait, and the
// host closes the plug-in and frees the DLL with the change still waiting,
// or after the holder let go. Either way nothing hangs, the DLL is gone
// once freed, and no thread of it stays behind. Held to the end, the file
// keeps the old size and the log names the setting not saved; let go
// before, the new size lands and nothing is logged.
TEST(TidewellStoreFailure, ASettingLeftWaitingForAHolderIsWrittenOrLoggedAtTheClose)
{
    struct Case {
        const char* name;
        bool letGo;          // the holder lets go while the editor is open
        const char* stored;  // the size the file holds after the run
    } const cases[] = {
        {"held to the close", false, "1.0"},
        {"let go before the close", true, "1.2500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreEntries clean({L"ui-scale"}, {});
        zemtest::storeUIScale("1.0");
        HANDLE held = CreateFileW(zemtest::uiScaleFile().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const std::set<DWORD> threadsBefore = zemtest::processThreadIds();
        zemtest::FileTestFolder folder;
        // The holder lets go once the size has been clicked (the script's shot
        // then is the sign), while the editor still runs for four seconds.
        const std::string clicked = pathIn(folder, "clicked.png");
        std::thread letGo;
        if (c.letGo)
            letGo = std::thread([&held, &clicked] {
                for (int i = 0; i < 24000 && GetFileAttributesA(clicked.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
                    Sleep(5);
                CloseHandle(held);
                held = INVALID_HANDLE_VALUE;
            });
        const std::string script = std::string("move ") + kAway + "\n" + click(kSettingsButton) +
                                   click(zemtest::at("ui-scale-selector.button#2:125 %")) + "shot " + clicked +
                                   "\nframes 160\n";
        const std::string log = pathIn(folder, "run.log");
        HostRunResult run;
        {
            // An unload that waits on a thread of the plug-in never ends.
            zemtest::Watchdog watchdog(c.name, std::chrono::seconds(120));
            run = runHost({beside("Tidewell.dll"), "--editor", "--script", writeScript(folder, "script.txt", script),
                           "--log", log});
        }
        if (letGo.joinable())
            letGo.join();
        EXPECT_EQ(GetModuleHandleW(L"Tidewell.dll"), nullptr) << "the DLL is gone once freed";
        std::set<DWORD> threadsAfter = zemtest::processThreadIds();
        for (DWORD id : threadsBefore)
            threadsAfter.erase(id);
        EXPECT_TRUE(threadsAfter.empty()) << threadsAfter.size() << " thread(s) left behind";
        const std::string logged = fileText(log);
        const bool toldNotSaved = logged.find("'ui-scale' not saved") != std::string::npos;
        EXPECT_EQ(toldNotSaved, !c.letGo) << logged;
        EXPECT_EQ(run.code, c.letGo ? 0 : kExitMismatch) << run.out << run.err;
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ(storedScale(), c.stored);
    }
}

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
        // Once OK closed it: 1, the window is as before; 0, it is not.
        bool keepsItsLook;
        const char* logged;   // the failure as the log has it
    } cases[] = {
        {"a check box", L"ui-show-hints", false, click(kSettingsButton), click(zemtest::at("show-hints")), kSettingsWindow,
         kSettingsMessage, kSettingsOk, true, "The setting 'ui-show-hints' could not be saved."},
        {"a colour scheme", L"ui-color-scheme", false, click(kSettingsButton), click(zemtest::at("palette-selector.button#2:Red")),
         kDefaultScheme, kSettingsMessage, kSettingsOk, true, "The setting 'ui-color-scheme' could not be saved."},
        {"an interface size", L"ui-scale", false, click(kSettingsButton), click(zemtest::at("ui-scale-selector.button#2:125 %")),
         kSize100, kSettingsMessage, kSettingsOk, true, "The setting 'ui-scale' could not be saved."},
        // The check itself happened: the day is shown, only not kept.
        {"the update check's day", L"last-check-date", false, click(kSettingsButton), click(zemtest::at("check")),
         kSettingsWindow, kSettingsMessage, kSettingsOk, false, "The day of the check could not be saved."},
        // The drag ends over the message's OK, which it lights: the mouse
        // then rests on the message beside it.
        {"the drag precision strip", L"drag-precision", true, click(kSettingsButton) + click(kMoreSettings),
         "drag " + zemtest::at("drag-precision.track.surface") + " " +
             zemtest::at("drag-precision.track.surface:coarser") + " 2\nframes 10\nmove " +
             zemtest::at("buttons.ok:over the mouse and keys", 1.0, -60) + "\nframes 10\n",
         kGlobalWindow, kGlobalMessage, kGlobalOk, true,
         "The setting 'drag-precision' could not be saved."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreEntries clean({L"ui-show-hints", L"ui-color-scheme", L"ui-scale", L"last-check-date"},
                           {L"drag-precision"});
        BlockedEntry blocked(c.entry, c.global);
        zemtest::FileTestFolder folder;
        const std::string script = std::string("move ") + kAway + "\n" + c.open + shot(folder, "before") +
                                   c.change + shot(folder, "message") + click(c.ok) + shot(folder, "after");
        const std::string log = pathIn(folder, "run.log");
        const HostRunResult run = runHost({beside("Tidewell.dll"), "--editor", "--script",
                                           writeScript(folder, "script.txt", script), "--log", log});
        // The log's error lines end the run with a mismatch: the failure is
        // logged with its cause.
        ASSERT_EQ(run.code, kExitMismatch) << run.out << run.err;
        EXPECT_TRUE(run.logged(c.logged)) << run.out;
        zemtest::PngImage before, message, after;
        ASSERT_EQ(settled(folder, "before").load(before), "");
        ASSERT_EQ(settled(folder, "message").load(message), "");
        ASSERT_EQ(settled(folder, "after").load(after), "");

        // The rounded corners show what lies under the message: left out.
        const Rect& m = c.message;
        const int in = 4;
        const zemtest::PngImage shown = crop(message, Rect{m.x, m.y, m.width, m.height});
        EXPECT_EQ(matchReference(shown, beside("store-failure-message.png"),
                                 {Rect{in, in, m.width - 2 * in, m.height - 2 * in}}),
                  "");
        EXPECT_EQ(changedPixels(after, before, c.kept) == 0, c.keepsItsLook);
    }
}
