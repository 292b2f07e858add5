// The script's dialog answer on the system's own Save and Open dialogs,
// opened here with the editor's flags and no plug-in: a Save over a file
// present or absent, by a dialog that closes at once or stays two seconds
// after it hides. A dialog that has taken its name is pressed nothing again:
// it asks "replace?" once at most, its call returns, the heap stays whole and
// a Load answered afterwards finds the file. The report is one line, a
// question of several lines joined.

#include "DialogAnswer.h"
#include "FileTestFolder.h"
#include "HostTestSupport.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commdlg.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

using zem::host::DialogAnswer;

namespace {

// The editor's flags for its Save and Open dialogs.
constexpr DWORD kSaveFlags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
constexpr DWORD kOpenFlags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
constexpr int kFileNameEdit = 0x480;
constexpr int kFileNameCombo = 0x47c;

bool isDialogWindow(HWND window)
{
    wchar_t name[16] = {};
    return GetClassNameW(window, name, 16) && lstrcmpW(name, L"#32770") == 0 &&
           !(GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD);
}

bool isFileDialog(HWND window)
{
    return window && isDialogWindow(window) &&
           (GetDlgItem(window, kFileNameEdit) || GetDlgItem(window, kFileNameCombo));
}

// What the hook on the dialog's thread counts, and how long a file dialog
// stays once hidden before it goes on to close.
struct SlowClose {
    DWORD hiddenMs = 0;
    int questions = 0;  // dialogs the file dialog opened over itself
};
SlowClose slowClose;

// Waits `ms` taking the messages other threads send meanwhile, as a close
// that calls another thread or process does.
void waitTakingSentMessages(DWORD ms)
{
    const DWORD until = GetTickCount() + ms;
    for (;;) {
        const int32_t left = int32_t(until - GetTickCount());
        if (left <= 0)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(left), QS_SENDMESSAGE);
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

LRESULT CALLBACK afterMessage(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const auto& sent = *reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        if (sent.message == WM_INITDIALOG && isDialogWindow(sent.hwnd) && !isFileDialog(sent.hwnd) &&
            isFileDialog(GetWindow(sent.hwnd, GW_OWNER)))
            ++slowClose.questions;
        if (sent.message == WM_WINDOWPOSCHANGED && slowClose.hiddenMs > 0 && isFileDialog(sent.hwnd) &&
            (reinterpret_cast<const WINDOWPOS*>(sent.lParam)->flags & SWP_HIDEWINDOW))
            waitTakingSentMessages(slowClose.hiddenMs);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

struct ThreadHook {
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, afterMessage, nullptr, GetCurrentThreadId());
    ~ThreadHook() { UnhookWindowsHookEx(hook); }
};

// A dialog whose thread is busy for a while once it shows, before it takes
// the input queued for it: it finds a message of its own first and sleeps
// on taking it, serving nothing meanwhile, as a thread a loaded machine
// leaves unscheduled does.
constexpr UINT kBusyMessage = WM_APP + 0x2A;
struct BusyShow {
    DWORD ms = 0;
};
BusyShow busyShow;

LRESULT CALLBACK onShow(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && busyShow.ms > 0) {
        const auto& sent = *reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (sent.message == WM_SHOWWINDOW && sent.wParam && isFileDialog(sent.hwnd))
            PostMessageW(sent.hwnd, kBusyMessage, 0, 0);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK onTake(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && wParam == PM_REMOVE && reinterpret_cast<const MSG*>(lParam)->message == kBusyMessage)
        Sleep(busyShow.ms);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

struct BusyHooks {
    HHOOK show = SetWindowsHookExW(WH_CALLWNDPROC, onShow, nullptr, GetCurrentThreadId());
    HHOOK take = SetWindowsHookExW(WH_GETMESSAGE, onTake, nullptr, GetCurrentThreadId());
    ~BusyHooks()
    {
        UnhookWindowsHookEx(show);
        UnhookWindowsHookEx(take);
    }
};

struct DialogRun {
    BOOL accepted = FALSE;
    std::wstring name;   // what the dialog returned
    std::string report;  // what the answer reported
    int questions = 0;
};

using FileDialogCall = BOOL(WINAPI*)(OPENFILENAMEW*);

// One dialog on this thread, answered with `path` by the watcher, as the
// editor's thread runs it inside a script's step.
DialogRun runDialog(FileDialogCall call, DWORD flags, const std::wstring& folder, const std::string& path,
                    const char* step, std::chrono::seconds limit = std::chrono::seconds(15),
                    const std::vector<DialogAnswer::Input>& meanwhile = {})
{
    wchar_t name[MAX_PATH] = {};
    OPENFILENAMEW record{};
    record.lStructSize = sizeof record;
    record.lpstrFilter = L"Preset (*.cpf)\0*.cpf\0";
    record.nFilterIndex = 1;
    record.lpstrFile = name;
    record.nMaxFile = MAX_PATH - 1;
    record.lpstrInitialDir = folder.c_str();
    record.Flags = flags;

    DialogRun run;
    std::ostringstream out;
    slowClose.questions = 0;
    {
        const zemtest::Watchdog watchdog(step, limit);
        DialogAnswer answer;
        answer.start(path, meanwhile, out);
        run.accepted = call(&record);
        answer.finish(out);
    }
    run.questions = slowClose.questions;
    run.name = name;
    run.report = out.str();
    return run;
}

std::string narrowText(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// A window's text of several lines, as the report shows it.
TEST(DialogAnswer, AQuestionsLinesAreJoinedWithASpace)
{
    const struct {
        const wchar_t* text;
        const wchar_t* line;
    } cases[] = {
        {L"one line", L"one line"},
        {L"C:\\a.cpf already exists.\nDo you want to replace it?",
         L"C:\\a.cpf already exists. Do you want to replace it?"},
        {L"exists.\r\nDo you", L"exists. Do you"},
        {L"blanks  \n  around", L"blanks around"},
        {L"an empty\n\nline", L"an empty line"},
        {L"\nfirst and last\n", L"first and last"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zem::host::narrow(zem::host::oneLine(c.text)), zem::host::narrow(c.line));
}

TEST(DialogAnswerOnSystemDialogs, SavesThenLoadsWithoutPressingATakenDialogAgain)
{
    struct Case {
        const char* name;
        bool present;    // the file to save over is there
        DWORD hiddenMs;  // how long the dialog stays once hidden
        int questions;   // "replace?" asked
    };
    const Case cases[] = {
        {"new file", false, 0, 0},
        {"new file, slow close", false, 2000, 0},
        {"over a file", true, 0, 1},
        {"over a file, slow close", true, 2000, 1},
    };
    hosttest::makeProfileFolders();
    const ThreadHook hook;
    ASSERT_NE(hook.hook, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const zemtest::FileTestFolder folder;
        const zem::CString file = folder.path("preset.cpf");
        std::wstring path = zemtest::FileTestFolder::wide(file);
        for (wchar_t& ch : path)
            if (ch == L'/')
                ch = L'\\';
        const std::wstring where = path.substr(0, path.find_last_of(L'\\'));
        if (c.present)
            zemtest::FileTestFolder::writeFile(file, "old");
        slowClose.hiddenMs = c.hiddenMs;

        const DialogRun save =
            runDialog(GetSaveFileNameW, kSaveFlags, where, narrowText(path), (std::string("save: ") + c.name).c_str());
        EXPECT_TRUE(save.accepted);
        EXPECT_EQ(narrowText(save.name), narrowText(path));
        EXPECT_EQ(save.report.rfind("dialog: answered with " + narrowText(path) +
                                        (c.questions ? ", after 1 question (the last showed: " : ", no question asked\n"),
                                    0),
                  0u)
            << save.report;
        EXPECT_EQ(save.report.find('\n'), save.report.size() - 1) << save.report;
        EXPECT_EQ(save.questions, c.questions);
        EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));

        // The editor writes the preset; a Load then finds it.
        zemtest::FileTestFolder::writeFile(file, "new");
        const DialogRun load =
            runDialog(GetOpenFileNameW, kOpenFlags, where, narrowText(path), (std::string("load: ") + c.name).c_str());
        EXPECT_TRUE(load.accepted);
        EXPECT_EQ(narrowText(load.name), narrowText(path));
        EXPECT_EQ(load.report, "dialog: answered with " + narrowText(path) + ", no question asked\n");
        EXPECT_EQ(load.questions, 0);
        EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
    }
    slowClose.hiddenMs = 0;
}

// Keys typed while the dialog is open are taken before it is answered,
// however long its thread takes to come to them: an Escape cancels it, and
// the report says it closed before its answer (no name given); a Tab moves
// its focus, and the name is given after it.
TEST(DialogAnswerOnSystemDialogs, AnswersOnlyOnceTheInputMadeMeanwhileWasTaken)
{
    struct Case {
        const char* name;
        WORD key;
        BOOL accepted;
        const char* report;  // the start of the report; "{path}" the name given
    };
    const Case cases[] = {
        {"Escape", VK_ESCAPE, FALSE, "dialog: closed before its answer\n"},
        {"Tab", VK_TAB, TRUE, "dialog: answered with {path}, no question asked\n"},
    };
    hosttest::makeProfileFolders();
    const ThreadHook hook;
    const BusyHooks busy;
    ASSERT_NE(busy.show, nullptr);
    ASSERT_NE(busy.take, nullptr);
    slowClose.hiddenMs = 0;
    busyShow.ms = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const zemtest::FileTestFolder folder;
        std::wstring path = zemtest::FileTestFolder::wide(folder.path("preset.cpf"));
        for (wchar_t& ch : path)
            if (ch == L'/')
                ch = L'\\';
        const std::wstring where = path.substr(0, path.find_last_of(L'\\'));
        DialogAnswer::Input key{{}, {}, false};
        for (DWORD up : {DWORD(0), DWORD(KEYEVENTF_KEYUP)}) {
            INPUT event{};
            event.type = INPUT_KEYBOARD;
            event.ki.wVk = c.key;
            event.ki.dwFlags = up;
            key.events.push_back(event);
        }
        const DialogRun save = runDialog(GetSaveFileNameW, kSaveFlags, where, narrowText(path),
                                         (std::string("save, ") + c.name).c_str(), std::chrono::seconds(40), {key});
        std::string report = c.report;
        const size_t at = report.find("{path}");
        if (at != std::string::npos)
            report.replace(at, 6, narrowText(path));
        EXPECT_EQ(save.report, report);
        EXPECT_EQ(save.accepted, c.accepted);
        EXPECT_EQ(narrowText(save.name), c.accepted ? narrowText(path) : "");
    }
    busyShow.ms = 0;
}

// Input whose cancel the dialog's thread comes to late: the key is taken
// and handled at once, but the cancel it causes reaches the dialog only as
// the answer begins (inside the name's WM_SETTEXT), after the watcher found
// the dialog still open. The answer is not pressed over it and the report
// says the input closed it; a key that closes nothing leaves the answer.
struct LateCancel {
    bool onKey = false;  // the key arms it
    bool armed = false;
};
LateCancel lateCancel;

LRESULT CALLBACK onKeyTaken(int code, WPARAM wParam, LPARAM lParam)
{
    const auto& taken = *reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && taken.message == WM_KEYUP && taken.wParam == VK_F9 &&
        lateCancel.onKey)
        lateCancel.armed = true;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK onNameSet(int code, WPARAM wParam, LPARAM lParam)
{
    const auto& sent = *reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent.message == WM_SETTEXT && lateCancel.armed) {
        const HWND dialog = GetAncestor(sent.hwnd, GA_ROOT);
        if (dialog != sent.hwnd && isFileDialog(dialog)) {
            lateCancel.armed = false;
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(DialogAnswerOnSystemDialogs, TellsACancelHandledLateFromTheAnswer)
{
    struct Case {
        const char* name;
        bool cancels;
        BOOL accepted;
        const char* report;  // "{path}" the name given
    };
    const Case cases[] = {
        {"a key that closes nothing", false, TRUE, "dialog: answered with {path}, no question asked\n"},
        {"a key whose cancel comes as the answer begins", true, FALSE, "dialog: closed before its answer\n"},
    };
    hosttest::makeProfileFolders();
    const ThreadHook hook;
    ASSERT_NE(hook.hook, nullptr);
    const HHOOK keys = SetWindowsHookExW(WH_GETMESSAGE, onKeyTaken, nullptr, GetCurrentThreadId());
    const HHOOK names = SetWindowsHookExW(WH_CALLWNDPROC, onNameSet, nullptr, GetCurrentThreadId());
    ASSERT_NE(keys, nullptr);
    ASSERT_NE(names, nullptr);
    slowClose.hiddenMs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const zemtest::FileTestFolder folder;
        std::wstring path = zemtest::FileTestFolder::wide(folder.path("preset.cpf"));
        for (wchar_t& ch : path)
            if (ch == L'/')
                ch = L'\\';
        const std::wstring where = path.substr(0, path.find_last_of(L'\\'));
        DialogAnswer::Input key{{}, {}, false};
        for (DWORD up : {DWORD(0), DWORD(KEYEVENTF_KEYUP)}) {
            INPUT event{};
            event.type = INPUT_KEYBOARD;
            event.ki.wVk = VK_F9;
            event.ki.dwFlags = up;
            key.events.push_back(event);
        }
        lateCancel = LateCancel{c.cancels, false};
        const DialogRun save = runDialog(GetSaveFileNameW, kSaveFlags, where, narrowText(path), c.name,
                                         std::chrono::seconds(40), {key});
        std::string report = c.report;
        const size_t at = report.find("{path}");
        if (at != std::string::npos)
            report.replace(at, 6, narrowText(path));
        EXPECT_EQ(save.report, report);
        EXPECT_EQ(save.accepted, c.accepted);
        EXPECT_EQ(narrowText(save.name), c.accepted ? narrowText(path) : "");
        EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
    }
    lateCancel = LateCancel{};
    UnhookWindowsHookEx(keys);
    UnhookWindowsHookEx(names);
}

// A name the dialog refuses (its folder is missing) keeps the dialog shown:
// its message, which has OK alone, is closed at each try, and the dialog is
// cancelled at the end, its call returning no name.
TEST(DialogAnswerOnSystemDialogs, CancelsADialogThatKeepsRefusingTheName)
{
    hosttest::makeProfileFolders();
    const ThreadHook hook;
    ASSERT_NE(hook.hook, nullptr);
    slowClose.hiddenMs = 0;
    const zemtest::FileTestFolder folder;
    std::wstring path = zemtest::FileTestFolder::wide(folder.path("missing/preset.cpf"));
    for (wchar_t& ch : path)
        if (ch == L'/')
            ch = L'\\';
    const std::wstring where = path.substr(0, path.find(L"\\missing"));
    // Each try waits on the dialog's message: more than the usual bound.
    const DialogRun save =
        runDialog(GetSaveFileNameW, kSaveFlags, where, narrowText(path), "refused save", std::chrono::seconds(40));
    EXPECT_FALSE(save.accepted);
    EXPECT_EQ(save.report.rfind("dialog: refused " + narrowText(path) + ", cancelled", 0), 0u) << save.report;
    EXPECT_GE(save.questions, 1);
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

}  // namespace
