#pragma once
// --watchdog S: a run is ended with exit code 1 and one line naming what
// each of the host's threads was doing once a thread has stayed inside one
// call for S s: "tidewell-host: hung: THREAD in one call for S s; ...", or
// for a thread with a dialog open (a file dialog, a message box), which
// waits for its user, "tidewell-host: still running, THREAD waiting for the
// user in a dialog ("TITLE") for S s; ..."; or once no thread moved at all
// for S s (entered or left no call, used no processor time), "tidewell-host:
// still running, nothing moved for S s, no thread in a call; ...". A run
// that is only slow, its threads still moving, is never ended, however long
// it takes: a deadlock between host and plug-in
// is a failure with a reason rather than a process that never ends, and a
// busy machine fails nothing. S is printed as given ("for 2.5 s").
//
// What the threads do is noted as they go: a thread names itself once, and
// every call into the plug-in and every callback the host answers notes
// itself for as long as it runs (a few levels deep). The notes are fixed
// slots of static texts written by their own thread with no heap call or
// lock (the audio thread writes them), read by the watchdog as they stand.

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace zem {
namespace host {

// Names the calling thread in the report (a static text); a thread that
// never names itself is not noted. A name given before reuses its slot.
void nameThread(const char* name);

// One step of what the calling thread is doing, from construction to
// destruction: `what` a static text, `index` shown after it when 0 or more.
// A window message is noted with its window (see dispatchNoted).
class ThreadNote {
public:
    explicit ThreadNote(const char* what, int index = -1);
    ThreadNote(UINT message, HWND window);
    ~ThreadNote();
    ThreadNote(const ThreadNote&) = delete;
    ThreadNote& operator=(const ThreadNote&) = delete;

private:
    bool noted_ = false;
};

// The dispatcher opcode's name for a note ("effEditIdle"); "dispatcher"
// for one without a name here.
const char* dispatcherNoteName(int opcode);
// What the note shows in brackets: the parameter of a parameter's text, the
// program of effSetProgram, the opcode of one without a name; -1 for none.
int dispatcherNoteArgument(int opcode, int index, intptr_t value);

// Translates and dispatches one message of a loop of the host's, noted as
// the call it is: the window's procedure may be the plug-in's, and what it
// runs may be long (a modal file dialog it opens runs inside). The note
// names a system message by its name ("WM_LBUTTONUP"); any other by what it
// is and the class of the window it went to: "a private window message
// (5123) to CLASS" (WM_USER and WM_APP on: the window's own), "the
// registered window message "NAME" to CLASS", "a system window message
// (N) to CLASS" for one this table does not name.
void dispatchNoted(const MSG& message);
// A message sent straight to a window, noted the same way.
LRESULT sendNoted(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// "main thread: effEditIdle > beginEdit(3) > waiting for the host's lock;
// audio thread: process" into `text` (always terminated).
void describeThreads(char* text, size_t size);

class CRunWatchdog {
public:
    CRunWatchdog() = default;
    CRunWatchdog(const CRunWatchdog&) = delete;
    CRunWatchdog& operator=(const CRunWatchdog&) = delete;
    // Stops the watch: the run finished.
    ~CRunWatchdog();
    // From now on, `seconds` is how long a thread may stay in one call, and
    // the run stand still; false when the thread cannot start.
    bool start(double seconds);

private:
    static DWORD WINAPI threadMain(void* self);

    HANDLE finished_ = nullptr;
    HANDLE thread_ = nullptr;
    double seconds_ = 0.0;
};

}  // namespace host
}  // namespace zem
