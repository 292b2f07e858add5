#pragma once
// Input made through the system's input queue (SendInput), and the wait
// until the thread it goes to has taken it: a step of a script checks what
// its input did only once the input was handled, however late a loaded
// machine runs the thread.
//
// Sent messages are served before queued input, so a message sent to the
// thread proves nothing about the input queued before it. What does:
//   - on the calling thread, its queue holding no key or mouse-button input
//     any more while this thread takes its own messages;
//   - on another thread of this process, hooks on that thread (WH_KEYBOARD,
//     WH_MOUSE) counting each key and mouse-button message it takes from its
//     queue, then a message sent to one of its windows, which returns once
//     the thread has handled the last of them and looks for messages again.
//     The cursor is moved by that thread too (see moveCursor).
// Each wait is bounded by kInputTakenMs; a caller reports input not taken
// in time as a failure of its step.
//
// Threads: sendInputHere and takeOwnMessages on the thread whose windows
// get the input; TakenInputCount on any thread for another thread of the
// process, one count at a time in the process (the hooks count into one
// record). No lock is held while a message is sent or dispatched.

#include <windows.h>

#include <vector>

namespace zem {
namespace host {

constexpr DWORD kInputTakenMs = 30000;

// What is left at `now` of a wait of `boundMs` started at `start` (counts
// of GetTickCount, which wrap): 0 once the bound has passed, however long
// the waiting thread was kept from running past it.
DWORD remainingMs(DWORD start, DWORD now, DWORD boundMs);

// Takes and dispatches every message this thread has waiting (the posted
// messages that handlers post meanwhile included), without waiting.
void takeOwnMessages();

// Sends `inputs` through the input queue to this thread's windows (the
// active one has the keyboard) and takes this thread's messages until its
// queue holds no key or mouse-button input, then those the input caused;
// false when input is still queued after kInputTakenMs.
bool sendInputHere(std::vector<INPUT>& inputs);

// Counts the key and mouse-button messages (a mouse move is none) that
// another thread of this process takes from its queue while it lives.
class TakenInputCount {
public:
    explicit TakenInputCount(DWORD thread);
    ~TakenInputCount();
    TakenInputCount(const TakenInputCount&) = delete;
    TakenInputCount& operator=(const TakenInputCount&) = delete;

    // Whether the hooks are in place (a thread that has ended takes none).
    bool isCounting() const { return keyboard && mouse && moves; }

    // Moves the cursor to a screen point from that thread, through a
    // message sent to `window` (of that thread), and returns once it has.
    // The display reports every move made from another thread back to the
    // thread under the cursor, in its own time: a report of an earlier
    // move then takes the cursor away from a later one. Made from the one
    // thread, the moves reach the display in order and come back as none.
    bool moveCursor(HWND window, POINT at);

    // Sends the events; with `wait`, returns once the thread has taken as
    // many key and button messages as they make and `window` (of that
    // thread) has served a message sent after them, that is once the
    // thread handled them; or once `closing` (when given) is hidden or
    // gone: input made after it closed may find no window to go to. False
    // when neither came within kInputTakenMs (or the hooks are not in
    // place).
    bool send(std::vector<INPUT>& events, HWND window, bool wait, HWND closing = nullptr);

private:
    HHOOK keyboard = nullptr;
    HHOOK mouse = nullptr;
    HHOOK moves = nullptr;  // serves moveCursor
    long expected = 0;  // messages the events sent so far make
};

}  // namespace host
}  // namespace zem
