/*
 * Tests file collection, folder creation and lookup, path resolution, event posting, message boxes
 * and the clipboard against the real Windows API. The file tests work inside a temporary folder,
 * several after making it the process's current directory, which the fixture puts back at the end.
 * Calls that return an error chain signal success with null, and takeMessage turns a failure into
 * text that can be compared. The message box tests rely on a timer callback that runs while the
 * box blocks the thread and that answers it through shared globals.
 */
#include "Core/CErrorList.h"
#include "Core/CSystem.h"

#include "FileTestFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace zem;
using zemtest::FileTestFolder;
using zemtest::str;
using zemtest::takeMessage;

namespace {

std::wstring wideOf(const CString& s)
{
    return FileTestFolder::wide(s);
}

// Returns the directory in the system's own form, with '\' separators. On success
// GetCurrentDirectoryW gives the length without the terminator, so the string takes exactly that
// many units; a failed call gives 0 and so an empty string.
std::wstring currentDirectory()
{
    wchar_t buffer[MAX_PATH * 2];
    DWORD n = GetCurrentDirectoryW(MAX_PATH * 2, buffer);
    return std::wstring(buffer, n);
}

// Puts the process's current directory back when the test ends.
class CurrentDirectoryKeeper {
public:
    CurrentDirectoryKeeper() : saved(currentDirectory()) {}
    ~CurrentDirectoryKeeper() { SetCurrentDirectoryW(saved.c_str()); }

private:
    std::wstring saved;
};

// "D relative/path" or "F relative/path" for every entry, in list order;
// deletes the entries.
std::vector<std::string> takeEntries(CFileEntryList& list, const CString& base)
{
    std::vector<std::string> out;
    const std::string prefix = str(base);
    // The list holds raw pointers and the entries belong to the caller, so they are freed here as
    // soon as their text has been copied.
    for (CFileEntry* entry : list) {
        std::string path = str(entry->path);
        EXPECT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
        // substr throws when its start lies past the end, so the start is clamped: a path shorter
        // than the prefix fails the check above and goes on with an empty remainder. In the name
        // check below, a top-level entry has no '/', rfind gives npos, and npos + 1 wraps to 0,
        // which compares the whole remainder.
        std::string relative = path.substr(std::min(prefix.size(), path.size()));
        // The name is the path's last component.
        EXPECT_EQ(relative.substr(relative.rfind('/') + 1), str(entry->name));
        out.push_back((entry->isFolder ? "D " : "F ") + relative);
        delete entry;
    }
    // The pointers dangle after the loop, so the list is emptied before anything can read or
    // delete them again.
    list.setCount(0);
    return out;
}

class CSystemFiles : public ::testing::Test {
protected:
    // CreateDirectoryW makes a single level, so parents come first, as with "a" before "a/b". A
    // failed ASSERT leaves just this helper; the test records the failure and runs on.
    void makeFolder(const char* name) { ASSERT_TRUE(CreateDirectoryW(wideOf(folder.path(name)).c_str(), nullptr)); }
    void makeFile(const char* name) { FileTestFolder::writeFile(folder.path(name), "x"); }
    // The folder as a caller writes it: '/' separators, with the trailing '/'.
    CString base() const { return folder.path(""); }

    FileTestFolder folder;
    // Declared after folder so that it is destroyed first: the process leaves the temporary folder
    // before folder's own destructor runs. Windows keeps a process's current directory open, which
    // would block its removal.
    CurrentDirectoryKeeper keeper;
};

// The folder is passed without a trailing '/' but the message shows one, because the walk appends
// it before the search starts.
TEST_F(CSystemFiles, CollectFilesOfMissingFolderReportsTheSearchError)
{
    CFileEntryList list;
    const CString missing = folder.path("missing");
    const std::string message = takeMessage(CSystem::collectFiles(missing, true, true, list));
    EXPECT_EQ(list.getCount(), 0);
    // Wine and Windows answer 3 (path not found) or 2 (file not found).
    const std::string tail = " while collecting files list in '" + str(missing) + "/' path.";
    const bool known = message == "Error 2" + tail || message == "Error 3" + tail;
    EXPECT_TRUE(known) << message;
}

TEST_F(CSystemFiles, CollectFilesOfEmptyFolderFindsNothing)
{
    makeFolder("empty");
    CFileEntryList list;
    EXPECT_EQ(CSystem::collectFiles(folder.path("empty"), true, true, list), nullptr);
    EXPECT_EQ(list.getCount(), 0);
}

// Builds two nested folders, one empty folder and a file on each of three levels, so the four flag
// combinations give distinguishable results.
TEST_F(CSystemFiles, CollectFilesListsWhatTheFlagsAskFor)
{
    makeFile("top.txt");
    makeFolder("a");
    makeFile("a/x.txt");
    makeFolder("a/b");
    makeFile("a/b/y.txt");
    makeFolder("c");

    struct Case {
        bool recursive;
        bool includeFolders;
        std::vector<std::string> expected;  // sorted
    };
    const std::vector<Case> cases = {
        {false, false, {"F top.txt"}},
        // A flat search never lists folders.
        {false, true, {"F top.txt"}},
        {true, false, {"F a/b/y.txt", "F a/x.txt", "F top.txt"}},
        {true, true, {"D a", "D a/b", "D c", "F a/b/y.txt", "F a/x.txt", "F top.txt"}},
    };
    for (const Case& c : cases) {
        CFileEntryList list;
        EXPECT_EQ(CSystem::collectFiles(base(), c.recursive, c.includeFolders, list), nullptr);
        std::vector<std::string> found = takeEntries(list, base());
        // The order in which the file system returns siblings is not part of the contract, so both
        // sides are compared sorted. "D" sorts before "F", which puts the folders first in the
        // expected lists.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected) << "recursive " << c.recursive << ", folders " << c.includeFolders;
    }
}

TEST_F(CSystemFiles, CollectFilesListsAFolderBeforeItsContent)
{
    makeFolder("a");
    makeFile("a/x.txt");
    makeFolder("a/b");
    makeFile("a/b/y.txt");

    CFileEntryList list;
    ASSERT_EQ(CSystem::collectFiles(base(), true, true, list), nullptr);
    const std::vector<std::string> found = takeEntries(list, base());
    // Gives an entry's index, or found.size() when it is absent. An absent right-hand entry would
    // therefore pass a less-than check, which is why the size is asserted before the comparisons.
    // The order of the siblings "a/x.txt" and "a/b" is left open.
    auto at = [&](const std::string& entry) { return std::find(found.begin(), found.end(), entry) - found.begin(); };
    ASSERT_EQ(found.size(), 4u);
    EXPECT_LT(at("D a"), at("F a/x.txt"));
    EXPECT_LT(at("D a"), at("D a/b"));
    EXPECT_LT(at("D a/b"), at("F a/b/y.txt"));
}

TEST_F(CSystemFiles, CollectFilesKeepsTheCallersFolderAsWritten)
{
    makeFolder("a");
    makeFile("a/x.txt");
    // Written with '\' and no trailing '/': the walk appends '/' and joins
    // with '/', the caller's part stays as it was.
    CString written = folder.path("a");
    written.replaceChar('/', '\\');
    CString withBackslash = written;
    withBackslash.appendText("\\");

    // The two inputs end in "\a" and "\a\", and the expected paths end in "\a/x.txt" and
    // "\a\/x.txt": a trailing '\' does not count as the separator, so '/' is added in both cases.
    for (const CString& given : {written, withBackslash}) {
        CFileEntryList list;
        ASSERT_EQ(CSystem::collectFiles(given, false, false, list), nullptr);
        ASSERT_EQ(list.getCount(), 1);
        EXPECT_EQ(str(list[0]->path), str(given) + "/x.txt");
        EXPECT_EQ(str(list[0]->name), "x.txt");
        EXPECT_FALSE(list[0]->isFolder);
        delete list[0];
    }
}

TEST_F(CSystemFiles, CreateDirectoriesMakesEveryMissingFolder)
{
    // An empty path is a failure here, although directoryExists answers true for one.
    EXPECT_FALSE(CSystem::createDirectories(CString()));

    const CString path = folder.path("t/a/b/");
    EXPECT_TRUE(CSystem::createDirectories(path));
    for (const char* made : {"t", "t/a", "t/a/b"})
        EXPECT_TRUE(CSystem::directoryExists(folder.path(made))) << made;
    // A second call finds them all.
    EXPECT_TRUE(CSystem::createDirectories(path));

    // Either separator, runs of them, no trailing one.
    CString mixed = folder.path("m");
    // Unescaped, the added text is two backslashes, "n", two slashes, "o", one backslash and "p".
    // Runs must collapse to one separator, and the last component must be made even though no
    // separator follows it.
    mixed.appendText("\\\\n//o\\p");
    EXPECT_TRUE(CSystem::createDirectories(mixed));
    EXPECT_TRUE(CSystem::directoryExists(folder.path("m/n/o/p")));
}

// A file in the middle of the path must stop the walk: the call reports failure and nothing
// appears below the file.
TEST_F(CSystemFiles, CreateDirectoriesFailsBelowAFile)
{
    makeFile("file.txt");
    EXPECT_FALSE(CSystem::createDirectories(folder.path("file.txt/x/y")));
    EXPECT_FALSE(FileTestFolder::exists(folder.path("file.txt/x")));
}

TEST_F(CSystemFiles, CreateDirectoriesOfANetworkPathMakesNothingAtTheDriveRoot)
{
    // Working in the temp folder: the root of its drive is where a network
    // path misread as "/server/..." would land.
    ASSERT_TRUE(SetCurrentDirectoryW(wideOf(base()).c_str()));
    // The process id makes the name unlikely to match a real server or a folder left by another
    // run, so whatever is found at the root comes from this call.
    const std::string server = "tidewell-no-server-" + std::to_string(GetCurrentProcessId());
    const CString unc(("\\\\" + server + "\\share\\dir").c_str());
    EXPECT_FALSE(CSystem::createDirectories(unc));
    // One leading backslash means the root of the current drive, which is the drive of the
    // temporary folder after the change above. Widening character by character is enough because
    // the name is plain ASCII.
    const std::wstring atRoot = L"\\" + std::wstring(server.begin(), server.end());
    const bool made = GetFileAttributesW(atRoot.c_str()) != INVALID_FILE_ATTRIBUTES;
    EXPECT_FALSE(made);
    if (made) {
        // RemoveDirectoryW removes only empty folders, so the cleanup goes from the deepest level
        // up.
        RemoveDirectoryW((atRoot + L"\\share\\dir").c_str());
        RemoveDirectoryW((atRoot + L"\\share").c_str());
        RemoveDirectoryW(atRoot.c_str());
    }
}

TEST_F(CSystemFiles, DirectoryExistsLeavesTheCurrentDirectoryAlone)
{
    makeFolder("sub");
    makeFile("file.txt");
    CString backslashed = folder.path("sub");
    backslashed.replaceChar('/', '\\');

    struct Case {
        CString path;
        bool exists;
    };
    // The empty path and the bare drive "C:" count as existing folders, a trailing '/' and either
    // separator are accepted, and an existing file is not a folder.
    const std::vector<Case> cases = {
        {CString(), true},
        {folder.path("sub"), true},
        {folder.path("sub/"), true},
        {backslashed, true},
        {CString("C:"), true},
        {folder.path("file.txt"), false},
        {folder.path("missing"), false},
        {folder.path("missing/deeper"), false},
    };
    ASSERT_TRUE(SetCurrentDirectoryW(wideOf(base()).c_str()));
    // Read back from the system instead of taken from base(), so both sides of the later
    // comparison have the same spelling.
    const std::wstring before = currentDirectory();
    for (const Case& c : cases) {
        EXPECT_EQ(CSystem::directoryExists(c.path), c.exists) << str(c.path);
        EXPECT_EQ(currentDirectory(), before) << str(c.path);
    }
}

// The current directory belongs to the whole process. A lookup that switched to the folder and
// back would look clean to its own thread, so a second thread polls the directory during 2000
// lookups to catch the moment in between.
TEST_F(CSystemFiles, DirectoryExistsNeverShowsAnotherThreadAChangedCurrentDirectory)
{
    makeFolder("other");
    ASSERT_TRUE(SetCurrentDirectoryW(wideOf(base()).c_str()));
    const std::wstring before = currentDirectory();
    std::atomic<bool> done{false};
    std::atomic<int> changed{0};
    std::thread watcher([&] {
        while (!done.load())
            if (currentDirectory() != before)
                ++changed;
    });
    const CString other = folder.path("other");
    for (int i = 0; i < 2000; ++i)
        CSystem::directoryExists(other);
    // The flag must be set before the join, or the watcher would loop forever. The join must come
    // before the test returns, because the thread uses these locals by reference and destroying a
    // joinable std::thread ends the program.
    done = true;
    watcher.join();
    EXPECT_EQ(changed.load(), 0);
}

TEST_F(CSystemFiles, CurrentDirectoryComesBackWithSlashesAndNoTrailingOne)
{
    // Windows reports a drive root as "C:\" with its separator but other folders without one. The
    // root case thus shows the trailing separator being removed, giving "C:".
    std::wstring root = L"C:\\";
    std::wstring here = wideOf(base());
    std::replace(here.begin(), here.end(), L'/', L'\\');

    CString expectedHere = folder.path("");
    // folder.path("") ends in '/', so one unit is cut to get the form expected from
    // getCurrentDirectory.
    expectedHere.setLength(expectedHere.getLength() - 1, true);
    struct Case {
        std::wstring set;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{{root, "C:"}, {here, str(expectedHere)}}) {
        ASSERT_TRUE(SetCurrentDirectoryW(c.set.c_str()));
        const CString dir = CSystem::getCurrentDirectory();
        EXPECT_TRUE(dir.isWide());
        EXPECT_EQ(str(dir), c.expected);
    }
}

TEST_F(CSystemFiles, FullPathResolvesAgainstTheCurrentDirectory)
{
    ASSERT_TRUE(SetCurrentDirectoryW(wideOf(base()).c_str()));
    CString here = folder.path("");
    here.setLength(here.getLength() - 1, true);

    struct Case {
        const char* name;
        std::string expected;
    };
    // Covers the empty name, which stays empty instead of becoming the current directory, a
    // relative name, "." and ".." segments, and an absolute path that ignores the current
    // directory. The files need not exist, since resolving works on the text alone.
    const std::vector<Case> cases = {
        {"", ""},
        {"sub\\file.txt", str(here) + "/sub/file.txt"},
        {"./a/../b.txt", str(here) + "/b.txt"},
        {"C:\\x\\..\\y", "C:/y"},
    };
    for (const Case& c : cases) {
        const CString full = CSystem::getFullPath(CString(c.name));
        EXPECT_EQ(str(full), c.expected) << c.name;
    }
    // A path the system cannot fit into 512 units gives nothing.
    EXPECT_EQ(str(CSystem::getFullPath(CString(std::string(600, 'a').c_str()))), "");
}

TEST(CSystem, ModulePathNamesTheRunningModuleWithSlashes)
{
    // Both static fields are cleared first, so the values checked below must come from this
    // initModulePath call and not from an earlier one.
    CSystem::modulePath = CString();
    CSystem::moduleFolder = CString();
    CSystem::initModulePath();

    wchar_t raw[1024];
    const DWORD n = GetModuleFileNameW(nullptr, raw, 1024);
    std::string expected;
    for (DWORD i = 0; i < n; ++i)
        expected += char(raw[i] == L'\\' ? '/' : raw[i]);
    EXPECT_EQ(str(CSystem::modulePath), expected);
    EXPECT_EQ(str(CSystem::moduleFolder), expected.substr(0, expected.rfind('/') + 1));
    EXPECT_EQ(str(CSystem::moduleFolder).back(), '/');
    EXPECT_EQ(str(CSystem::modulePath).find('\\'), std::string::npos);
}

// The window is created on the test's own thread, so the posted message lands in this thread's
// queue and can be taken out without a message loop. The filter on WM_APP + 7 keeps other messages
// for the window out of the check.
TEST(CSystem, SendEventPostsTheParameterOrReportsTheError)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    int marker = 0;
    const LPARAM parameter = reinterpret_cast<LPARAM>(&marker);  // pointer-sized on both builds
    EXPECT_EQ(CSystem::sendEvent(window, WM_APP + 7, parameter), nullptr);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, window, WM_APP + 7, WM_APP + 7, PM_REMOVE));
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_EQ(message.lParam, parameter);
    DestroyWindow(window);

    // Destroyed: ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(takeMessage(CSystem::sendEvent(window, WM_APP + 7, 1)), "Post message error 1400.");
}

// The message box the calling thread shows, its text, and a click on a button.
struct BoxSeen {
    std::wstring caption;
    std::wstring text;
    // Stays false when no box was caught, which tells that apart from a box with empty texts.
    bool found = false;
};

// A timer callback gets no user pointer, so runBox passes the result slot and the button to
// answerBox through these two globals. boxSeen points at a local of runBox and is valid only while
// that call runs.
BoxSeen* boxSeen = nullptr;
int boxAnswer = 0;

BOOL CALLBACK findBox(HWND window, LPARAM found)
{
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    // "#32770" is the system's dialog class, which message boxes use. A box that is not visible
    // yet is passed over and left for a later tick. Returning FALSE ends the enumeration with the
    // window stored.
    if (std::wstring(className) == L"#32770" && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Runs on the thread that is blocked in the message box, because the box's own message loop
// dispatches the timer. While no box is up it returns with the timer still running, so the next
// tick tries again.
void CALLBACK answerBox(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findBox, reinterpret_cast<LPARAM>(&box));
    if (!box)
        return;
    // Stopped before the answer is posted, so that a further tick cannot post a second click.
    KillTimer(nullptr, timer);
    wchar_t text[256] = {};
    GetWindowTextW(box, text, 256);
    boxSeen->caption = text;
    // Cleared so that a failed read of the body text gives an empty string and not the caption
    // again.
    text[0] = 0;
    GetDlgItemTextW(box, 0xFFFF, text, 256);
    boxSeen->text = text;
    boxSeen->found = true;
    // Imitates the notification a clicked button sends. It is posted, not sent, so this callback
    // returns before the box handles it and closes.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(boxAnswer, BN_CLICKED), LPARAM(GetDlgItem(box, boxAnswer)));
}

// The timer must be set before show(), which blocks until the posted click closes the box. The
// second KillTimer covers a show() that returns without a box having been found.
BoxSeen runBox(int answer, const std::function<void()>& show)
{
    BoxSeen seen;
    boxSeen = &seen;
    boxAnswer = answer;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, answerBox);
    show();
    KillTimer(nullptr, timer);
    boxSeen = nullptr;
    return seen;
}

TEST(CSystem, MessageBoxesShowTheWidenedTextsAndReturnTheAnswer)
{
    // Caf\xE9: the 8-bit byte 0xE9 is the code unit U+00E9.
    const CString caption("Caf\xE9");
    const CString text("Proceed?");
    struct Case {
        int button;
        bool expected;
    };
    for (const Case& c : {Case{IDYES, true}, Case{IDNO, false}}) {
        // Starts as the opposite of the expected answer, so a call that left it untouched would
        // fail.
        bool answer = !c.expected;
        const BoxSeen seen = runBox(c.button, [&] { answer = CSystem::askYesNo(caption, text); });
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(seen.caption, L"Caf\u00e9");
        EXPECT_EQ(seen.text, L"Proceed?");
    }

    for (bool warning : {true, false}) {
        const BoxSeen seen = runBox(IDOK, [&] { CSystem::showMessage(CString("Note"), CString("Saved."), warning); });
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(seen.caption, L"Note");
        EXPECT_EQ(seen.text, L"Saved.");
    }
}

class CClipboardTest : public ::testing::Test {
protected:
    static std::wstring rawText()
    {
        std::wstring out = L"<none>";
        if (!OpenClipboard(nullptr))
            return L"<closed>";
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            out = static_cast<const wchar_t*>(GlobalLock(data));
            GlobalUnlock(data);
        }
        CloseClipboard();
        return out;
    }
    static void emptyClipboard()
    {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        CloseClipboard();
    }
};

TEST_F(CClipboardTest, SetTextPutsUnicodeText)
{
    CString wide("Euro ");
    wide.appendWideChar(0x20AC);
    struct Case {
        CString text;
        std::wstring expected;
    };
    const std::vector<Case> cases = {
        {CString("abc"), L"abc"},
        {CString("Caf\xE9"), L"Caf\u00e9"},  // widened byte by byte
        {wide, L"Euro \u20ac"},
        {CString(), L""},
    };
    for (const Case& c : cases) {
        CClipboard::setText(c.text);
        EXPECT_EQ(rawText(), c.expected) << str(c.text);
    }
}

TEST_F(CClipboardTest, GetTextReadsBackAsSixteenBit)
{
    CString wide("x");
    wide.appendWideChar(0x20AC);
    CClipboard::setText(wide);
    // Starts with 8-bit text so that both the content and the width must be replaced.
    CString out("previous content");
    CClipboard::getText(out);
    EXPECT_TRUE(out.isWide());
    EXPECT_TRUE(out == wide);

    // At this point out still holds the wide text from above, so the checks show that a clipboard
    // without text resets the length and the width.
    emptyClipboard();
    CClipboard::getText(out);
    EXPECT_EQ(out.getLength(), 0);
    EXPECT_FALSE(out.isWide());
}

}  // namespace
