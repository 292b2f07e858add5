#include "TakenInput.h"

#include "RunWatchdog.h"

#include <atomic>

namespace zem {
namespace host {

namespace {

constexpr DWORD kPollMs = 5;

// What the hooks of the one TakenInputCount count: the messages its thread
// took. The hooks run on that thread, the count is read on the caller's.
std::atomic<DWORD> countedThread{0};
std::atomic<long> takenMessages{0};

LRESULT CALLBACK onKey(int code, WPARAM wParam, LPARAM lParam)
{
    // HC_ACTION: taken from the queue (a peek that leaves it is HC_NOREMOVE).
    if (code == HC_ACTION && GetCurrentThreadId() == countedThread.load())
        ++takenMessages;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK onMouse(int code, WPARAM wParam, LPARAM lParam)
{
    // Moves are merged in the queue: only buttons and the wheel are counted.
    if (code == HC_ACTION && wParam != WM_MOUSEMOVE && wParam != WM_NCMOUSEMOVE &&
        GetCurrentThreadId() == countedThread.load())
        ++takenMessages;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The message a TakenInputCount sends to move the cursor from its thread:
// the point's x in wParam, its y in lParam.
UINT moveMessage()
{
    static const UINT message = RegisterWindowMessageW(L"tidewell-host: move the cursor");
    return message;
}

LRESULT CALLBACK onSent(int code, WPARAM wParam, LPARAM lParam)
{
    const auto& sent = *reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent.message == moveMessage() && GetCurrentThreadId() == countedThread.load())
        SetCursorPos(int(sent.wParam), int(sent.lParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The messages the events make in the queue: one a key, one each button
// change or wheel turn of a mouse event.
long messagesOf(const std::vector<INPUT>& events)
{
    long count = 0;
    for (const INPUT& event : events) {
        if (event.type == INPUT_KEYBOARD) {
            ++count;
        } else if (event.type == INPUT_MOUSE) {
            for (DWORD flag : {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP,
                               MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP,
                               MOUSEEVENTF_WHEEL, MOUSEEVENTF_HWHEEL})
                if (event.mi.dwFlags & flag)
                    ++count;
        }
    }
    return count;
}

}  // namespace

DWORD remainingMs(DWORD start, DWORD now, DWORD boundMs)
{
    const DWORD spent = now - start;
    return spent >= boundMs ? 0 : boundMs - spent;
}

void takeOwnMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        dispatchNoted(message);
}

bool sendInputHere(std::vector<INPUT>& inputs)
{
    if (!inputs.empty())
        SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    // The queue's bits of a kind of message stay set until a look for one
    // finds none: after the messages were taken, they tell what is left.
    const DWORD start = GetTickCount();
    for (;;) {
        takeOwnMessages();
        if (HIWORD(GetQueueStatus(QS_KEY | QS_MOUSEBUTTON)) == 0)
            break;
        if (GetTickCount() - start >= kInputTakenMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT);
    }
    takeOwnMessages();
    return true;
}

TakenInputCount::TakenInputCount(DWORD thread)
{
    countedThread = thread;
    takenMessages = 0;
    keyboard = SetWindowsHookExW(WH_KEYBOARD, onKey, nullptr, thread);
    mouse = SetWindowsHookExW(WH_MOUSE, onMouse, nullptr, thread);
    moveMessage();
    moves = SetWindowsHookExW(WH_CALLWNDPROC, onSent, nullptr, thread);
}

TakenInputCount::~TakenInputCount()
{
    if (keyboard)
        UnhookWindowsHookEx(keyboard);
    if (mouse)
        UnhookWindowsHookEx(mouse);
    if (moves)
        UnhookWindowsHookEx(moves);
    countedThread = 0;
}

bool TakenInputCount::moveCursor(HWND window, POINT at)
{
    DWORD_PTR result = 0;
    return isCounting() && SendMessageTimeoutW(window, moveMessage(), WPARAM(at.x), LPARAM(at.y), SMTO_NORMAL,
                                               kInputTakenMs, &result) != 0;
}

bool TakenInputCount::send(std::vector<INPUT>& events, HWND window, bool wait, HWND closing)
{
    expected += messagesOf(events);
    if (!events.empty())
        SendInput(UINT(events.size()), events.data(), sizeof(INPUT));
    if (!wait)
        return true;
    if (!isCounting())
        return false;
    const DWORD start = GetTickCount();
    while (takenMessages.load() < expected) {
        if (closing && (!IsWindow(closing) || !IsWindowVisible(closing)))
            break;
        if (GetTickCount() - start >= kInputTakenMs)
            return false;
        Sleep(kPollMs);
    }
    // The last message counted is taken, and may still be handled: a message
    // sent now is served once the thread looks for messages again.
    const DWORD left = remainingMs(start, GetTickCount(), kInputTakenMs);
    DWORD_PTR result = 0;
    return !IsWindow(window) ||
           SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, left, &result) != 0 || !IsWindow(window);
}

}  // namespace host
}  // namespace zem
