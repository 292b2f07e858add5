#include "DialogAnswer.h"

#include "RunWatchdog.h"
#include "TakenInput.h"
#include "TextUtil.h"

#include <atomic>
#include <utility>

namespace zem {
namespace host {

namespace {

constexpr DWORD kWaitMs = 30000;   // for the dialog to appear
constexpr DWORD kCloseMs = 30000;  // for a dialog that took its name to go
constexpr int kTries = 3;
constexpr DWORD kPollMs = 20;
constexpr UINT kSendMs = 30000;    // for the dialog's thread to serve a message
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

struct Owned {
    HWND owner;
    HWND found;
};

// A dialog window owned by `owner`, shown or not yet: a message box is
// shown once its loop first finds its queue empty.
BOOL CALLBACK findOwned(HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<Owned*>(data);
    wchar_t name[16] = {};
    if (GetWindow(window, GW_OWNER) != search.owner || !GetClassNameW(window, name, 16) ||
        lstrcmpW(name, L"#32770") != 0)
        return TRUE;
    search.found = window;
    return FALSE;
}

HWND ownedDialog(HWND owner)
{
    Owned search{owner, nullptr};
    EnumWindows(findOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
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

// Waits until the window's thread serves a message: it has handled what
// was sent to it before, or runs a loop of its own inside it (a question).
void roundTrip(HWND window)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kSendMs, &result);
}

// Presses a button of a dialog as a click on it does, without waiting for
// what it runs (a press of OK may ask a question in a loop of its own),
// then waits until the dialog's thread serves a message again.
void pressButton(HWND dialog, int id)
{
    SendNotifyMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    roundTrip(dialog);
}

// The file dialog's end as its own thread sees it. Input made while it is
// open may end it (a cancel) at any time before the answer's press is
// handled, and a press then would land on a dialog already closing. So the
// answer's presses are made on the dialog's thread, by a hook, and only
// while the dialog is shown; the hook also notes whether the dialog hid
// inside such a press of OK, which is how the dialog took its answer.
// One watch at a time in the process (the hook records into one place).
std::atomic<HWND> watchedDialog{nullptr};
std::atomic<int> pressing{0};           // the id being pressed now, on the dialog's thread
std::atomic<bool> hidden{false};        // the dialog began to hide
std::atomic<bool> hiddenByOk{false};    // ... inside a press of OK
std::atomic<bool> pressRefused{false};  // a press came when it was no longer shown

UINT pressMessage()
{
    static const UINT message = RegisterWindowMessageW(L"tidewell-host: press a dialog button");
    return message;
}

LRESULT CALLBACK onDialogMessage(int code, WPARAM wParam, LPARAM lParam)
{
    const auto& sent = *reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent.hwnd && sent.hwnd == watchedDialog.load()) {
        if (sent.message == pressMessage()) {
            const int id = int(sent.wParam);
            if (hidden.load() || !IsWindowVisible(sent.hwnd)) {
                pressRefused = true;
            } else {
                pressing = id;
                SendMessageW(sent.hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(sent.hwnd, id)));
                pressing = 0;
                // In case the system called no hook inside this one's call.
                if (!hidden.load() && (!IsWindow(sent.hwnd) || !IsWindowVisible(sent.hwnd))) {
                    hiddenByOk = id == IDOK;
                    hidden = true;
                }
            }
        } else if (sent.message == WM_WINDOWPOSCHANGING && !hidden.load() &&
                   (reinterpret_cast<const WINDOWPOS*>(sent.lParam)->flags & SWP_HIDEWINDOW) &&
                   IsWindowVisible(sent.hwnd)) {
            hiddenByOk = pressing.load() == IDOK;
            hidden = true;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Hooks the dialog's thread for the time of one answer.
class DialogEndWatch {
public:
    explicit DialogEndWatch(HWND dialog)
    {
        pressMessage();
        pressing = 0;
        hidden = false;
        hiddenByOk = false;
        pressRefused = false;
        watchedDialog = dialog;
        hook = SetWindowsHookExW(WH_CALLWNDPROC, onDialogMessage, nullptr, GetWindowThreadProcessId(dialog, nullptr));
    }
    ~DialogEndWatch()
    {
        if (hook)
            UnhookWindowsHookEx(hook);
        watchedDialog = nullptr;
    }
    DialogEndWatch(const DialogEndWatch&) = delete;
    DialogEndWatch& operator=(const DialogEndWatch&) = delete;

    bool isWatching() const { return hook != nullptr; }

    // Presses a button of the dialog from its own thread, as pressButton
    // does, unless it has begun to close; false then.
    bool press(HWND dialog, int id)
    {
        if (!hook) {
            pressButton(dialog, id);
            return true;
        }
        if (!SendNotifyMessageW(dialog, pressMessage(), WPARAM(id), 0))
            return false;  // gone
        roundTrip(dialog);
        return !pressRefused.load();
    }

    // Whether the dialog began to close inside a press of OK: it took the
    // answer. Read once it has hidden or gone.
    bool tookTheAnswer() const { return hidden.load() && hiddenByOk.load(); }
    bool hasHidden() const { return hidden.load(); }

private:
    HHOOK hook = nullptr;
};

void waitUntilGone(HWND window, DWORD ms)
{
    const DWORD until = GetTickCount() + ms;
    while (IsWindow(window) && int32_t(until - GetTickCount()) > 0)
        Sleep(kPollMs);
}

bool isGone(HWND dialog)
{
    return !IsWindow(dialog) || !IsWindowVisible(dialog);
}

// What lies at a screen point when no window of `thread` does: "the
// desktop", "another program's window" or "another thread's window";
// nullptr when one of the thread's windows does.
const char* elsewhere(POINT at, DWORD thread)
{
    const HWND under = WindowFromPoint(at);
    DWORD process = 0;
    if (under && GetWindowThreadProcessId(under, &process) == thread)
        return nullptr;
    if (!under || under == GetDesktopWindow())
        return "the desktop";
    return process == GetCurrentProcessId() ? "another thread's window" : "another program's window";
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
    closedFirst = false;
    inputLate = false;
    elsewhereLines.clear();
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
    out << elsewhereLines;
    if (inputLate)
        out << "dialog: the input made while it was open was not taken within " << kInputTakenMs / 1000 << " s\n";
    if (answered && asked == 0)
        out << "dialog: answered with " << narrow(path) << ", no question asked\n";
    else if (answered)
        out << "dialog: answered with " << narrow(path) << ", after " << counted(asked, "question")
            << " (the last showed: " << narrow(question) << ")\n";
    else if (closedFirst)
        out << "dialog: closed before its answer\n";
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
    // The input goes in once the dialog's loop runs; each step that ends a
    // gesture is handled before the next, and all of it before the answer:
    // the answer is sent, and a thread serves sent messages before queued
    // input.
    HWND owner = GetAncestor(dialog, GA_ROOTOWNER);
    if (!owner)
        owner = dialog;
    roundTrip(dialog);
    {
        const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
        TakenInputCount count(thread);
        for (Input& input : answer.first) {
            if (input.hasCursor && !count.moveCursor(owner, input.cursor))
                answer.inputLate = true;
            // Input at a point where no window of the dialog's thread lies
            // goes to another thread, which never counts it: it is made,
            // said where it landed, and not waited for.
            const char* other = input.hasCursor && !input.events.empty() ? elsewhere(input.cursor, thread) : nullptr;
            if (other) {
                SendInput(UINT(input.events.size()), input.events.data(), sizeof(INPUT));
                answer.elsewhereLines += "dialog: the input at screen point " + std::to_string(input.cursor.x) + ", " +
                                         std::to_string(input.cursor.y) + " landed on " + other +
                                         ", which the dialog's thread does not take: not waited for\n";
            } else if (!count.send(input.events, owner, input.settle, dialog)) {
                answer.inputLate = true;
            }
        }
    }
    // Input may have closed it (an Escape): it is not answered then.
    if (isGone(dialog)) {
        answer.closedFirst = true;
        return 0;
    }
    HWND field = GetDlgItem(dialog, kFileNameEdit);
    if (!field) {
        const HWND combo = GetDlgItem(dialog, kFileNameCombo);
        if (combo)
            EnumChildWindows(combo, findEdit, reinterpret_cast<LPARAM>(&field));
    }
    DialogEndWatch ending(dialog);
    if (!field) {
        ending.press(dialog, IDCANCEL);
        return 0;
    }
    // A question of the dialog's own (replace the file?) is owned by it and
    // answered Yes; one with OK alone (the name refused) is closed. A dialog
    // that hid or went, or whose question was answered Yes, has taken its
    // name and is closing: pressed again it would ask again and clean up
    // twice, so it is only waited for. A dialog still shown after OK and its
    // questions lost the name or refused it: it is given again, and after
    // the tries cancelled, so that the script goes on. Input handled late
    // may still close it meanwhile: then it is pressed nothing, and what
    // closed it tells whether it took the answer.
    if (answer.moment)
        answer.moment(true);
    bool taken = false;
    bool closedByInput = false;
    for (int attempt = 0; attempt < kTries && !taken && !isGone(dialog); ++attempt) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer.path.c_str()), SMTO_NORMAL,
                            kSendMs, &result);
        if (!ending.press(dialog, IDOK)) {
            closedByInput = true;
            break;
        }
        while (!taken && IsWindow(dialog)) {
            const HWND question = ownedDialog(dialog);
            if (!question)
                break;
            answer.question = windowTexts(question);
            ++answer.asked;
            const bool yes = GetDlgItem(question, IDYES) != nullptr;
            pressButton(question, yes ? IDYES : IDOK);
            // The question's loop has ended; the dialog's handling of OK
            // goes on until it serves a message again.
            roundTrip(dialog);
            taken = yes;
        }
        taken = taken || isGone(dialog);
    }
    if (taken || closedByInput)
        waitUntilGone(dialog, kCloseMs);
    // A dialog that hid other than inside the answer's OK was closed by the
    // input made while it was open (its cancel handled late).
    if (ending.isWatching() && isGone(dialog) && ending.hasHidden() && !ending.tookTheAnswer())
        closedByInput = true;
    if (closedByInput) {
        answer.closedFirst = true;
        answer.asked = 0;
        answer.question.clear();
        return 0;
    }
    answer.answered = taken;
    if (!answer.answered) {
        if (answer.question.empty())
            answer.question = windowTexts(dialog);
        if (!ending.press(dialog, IDCANCEL)) {
            answer.closedFirst = true;
            answer.asked = 0;
            answer.question.clear();
        }
    }
    return 0;
}

}  // namespace host
}  // namespace zem
