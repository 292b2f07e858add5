#include "DialogAnswer.h"

#include "RunWatchdog.h"
#include "TextUtil.h"

#include <utility>

namespace zem {
namespace host {

namespace {

constexpr DWORD kWaitMs = 10000;   // for the dialog to appear
constexpr DWORD kSettleMs = 200;   // for the dialog to fill in its fields
constexpr DWORD kAskMs = 2000;     // for the dialog to close after OK
constexpr DWORD kCloseMs = 10000;  // for a dialog that took its name to go
constexpr DWORD kInputMs = 300;    // for input made meanwhile to be handled
constexpr int kTries = 3;
constexpr DWORD kPollMs = 20;
constexpr UINT kSendMs = 2000;
constexpr int kFileNameEdit = 0x480;   // edt1 of the common dialogs
constexpr int kFileNameCombo = 0x47c;  // cmb13: the name's combo box, its edit further down

struct Search {
    DWORD process;
    HWND skip;
    bool fileDialog;  // only a dialog with a file name field
    HWND found;
};

// A visible dialog window ("#32770") of the process, other than `skip`.
BOOL CALLBACK findDialog(HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[16] = {};
    if (owner != search.process || window == search.skip || !IsWindowVisible(window) ||
        !GetClassNameW(window, name, 16) || lstrcmpW(name, L"#32770") != 0)
        return TRUE;
    if (search.fileDialog && !GetDlgItem(window, kFileNameEdit) && !GetDlgItem(window, kFileNameCombo))
        return TRUE;
    search.found = window;
    return FALSE;
}

BOOL CALLBACK findEdit(HWND window, LPARAM data)
{
    wchar_t name[8] = {};
    if (!GetClassNameW(window, name, 8) || lstrcmpiW(name, L"Edit") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(data) = window;
    return FALSE;
}

HWND waitForDialog(DWORD process, HWND skip, bool fileDialog, DWORD ms)
{
    const DWORD until = GetTickCount() + ms;
    for (;;) {
        Search search{process, skip, fileDialog, nullptr};
        EnumWindows(findDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        if (int32_t(until - GetTickCount()) <= 0)
            return nullptr;
        Sleep(kPollMs);
    }
}

void waitUntilGone(HWND window, DWORD ms)
{
    const DWORD until = GetTickCount() + ms;
    while (IsWindow(window) && int32_t(until - GetTickCount()) > 0)
        Sleep(kPollMs);
}

BOOL CALLBACK appendText(HWND window, LPARAM data)
{
    wchar_t text[256] = {};
    if (GetWindowTextW(window, text, 256) > 0) {
        auto& all = *reinterpret_cast<std::wstring*>(data);
        all += (all.empty() ? L"" : L" / ");
        all += oneLine(text);
    }
    return TRUE;
}

// The texts of a window and its controls, for the report.
std::wstring windowTexts(HWND window)
{
    std::wstring all;
    appendText(window, reinterpret_cast<LPARAM>(&all));
    EnumChildWindows(window, appendText, reinterpret_cast<LPARAM>(&all));
    return all;
}

void send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kSendMs, &result);
}

void pressButton(HWND dialog, int id)
{
    send(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

}  // namespace

DialogAnswer::~DialogAnswer()
{
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

void DialogAnswer::start(const std::string& text, const std::vector<Input>& inputs, std::ostream& out,
                         std::function<void(bool)> at)
{
    finish(out);
    path = widen(text);
    first = inputs;
    moment = std::move(at);
    process = GetCurrentProcessId();
    answered = false;
    refused = false;
    asked = 0;
    question.clear();
    thread = CreateThread(nullptr, 0, watch, this, 0, nullptr);
}

void DialogAnswer::finish(std::ostream& out)
{
    if (!thread)
        return;
    // The dialog runs in this thread's message handling: keep it going
    // while the watcher works.
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            dispatchNoted(message);
    }
    CloseHandle(thread);
    thread = nullptr;
    if (answered && asked == 0)
        out << "dialog: answered with " << narrow(path) << ", no question asked\n";
    else if (answered)
        out << "dialog: answered with " << narrow(path) << ", after " << counted(asked, "question")
            << " (the last showed: " << narrow(question) << ")\n";
    else if (refused)
        out << "dialog: refused " << narrow(path) << ", cancelled"
            << (question.empty() ? "" : " (it showed: " + narrow(question) + ")") << "\n";
    else
        out << "dialog: none appeared\n";
}

DWORD WINAPI DialogAnswer::watch(void* self)
{
    auto& answer = *static_cast<DialogAnswer*>(self);
    const HWND dialog = waitForDialog(answer.process, nullptr, true, kWaitMs);
    if (!dialog)
        return 0;
    answer.refused = true;
    if (answer.moment)
        answer.moment(false);
    Sleep(kSettleMs);
    for (Input& input : answer.first) {
        if (input.hasCursor)
            SetCursorPos(input.cursor.x, input.cursor.y);
        if (!input.events.empty())
            SendInput(UINT(input.events.size()), input.events.data(), sizeof(INPUT));
        // The editor's thread takes the input from the dialog's loop.
        Sleep(input.settle ? kInputMs : kPollMs);
    }
    HWND field = GetDlgItem(dialog, kFileNameEdit);
    if (!field) {
        const HWND combo = GetDlgItem(dialog, kFileNameCombo);
        if (combo)
            EnumChildWindows(combo, findEdit, reinterpret_cast<LPARAM>(&field));
    }
    if (!field) {
        pressButton(dialog, IDCANCEL);
        return 0;
    }
    // A dialog may still be filling in its fields when it shows: an answer
    // it lost is given again. A question of the dialog's own (replace the
    // file?) is owned by it and answered Yes. A dialog that hid, or whose
    // question was answered Yes, has taken its name and is closing: pressed
    // again it would ask again and clean up twice, so it is only waited for.
    // A dialog still shown after the tries refused the name: it is
    // cancelled, so that the script goes on.
    Sleep(kSettleMs);
    if (answer.moment)
        answer.moment(true);
    bool taken = false;
    for (int attempt = 0; attempt < kTries && !taken && IsWindow(dialog); ++attempt) {
        send(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer.path.c_str()));
        pressButton(dialog, IDOK);
        const DWORD until = GetTickCount() + kAskMs;
        while (!taken && IsWindow(dialog) && int32_t(until - GetTickCount()) > 0) {
            const HWND question = waitForDialog(answer.process, dialog, false, 0);
            if (question && GetWindow(question, GW_OWNER) == dialog) {
                answer.question = windowTexts(question);
                ++answer.asked;
                if (GetDlgItem(question, IDYES)) {
                    pressButton(question, IDYES);
                    taken = true;
                } else {  // a message with OK alone
                    pressButton(question, IDOK);
                }
            }
            taken = taken || (IsWindow(dialog) && !IsWindowVisible(dialog));
            if (!taken)
                Sleep(kPollMs);
        }
    }
    taken = taken || (IsWindow(dialog) && !IsWindowVisible(dialog));
    if (taken)
        waitUntilGone(dialog, kCloseMs);
    answer.answered = taken || !IsWindow(dialog);
    if (!answer.answered) {
        if (answer.question.empty())
            answer.question = windowTexts(dialog);
        pressButton(dialog, IDCANCEL);
    }
    return 0;
}

}  // namespace host
}  // namespace zem
