#pragma once
// The script's "dialog PATH": the system's file dialogs are modal and run
// inside the editor's message handling, so a script cannot go on to type
// into one. A watcher thread does it instead: it waits for the next file
// dialog of this process, writes PATH into its file name field and presses
// OK; a question the dialog then asks (a file to replace) is answered Yes,
// and a dialog that keeps its name is cancelled. A dialog that has taken the
// name (it hid, or its question was answered Yes) is pressed nothing again,
// only waited for while it closes. Input given for the dialog
// (the script's "while-dialog") goes first, through the system's input
// queue, while the dialog is open; the answer waits until the dialog's
// thread has taken and handled it (TakenInput.h): the answer is sent, and a
// thread serves sent messages before its queued input. Input at a point on
// no window of the dialog's thread (the desktop, another program's window)
// is made and not waited for: no thread of the host takes it. A dialog that
// input closed is not answered. The presses of its OK and Cancel are made
// on the dialog's own thread (a hook), only while it is shown, so input
// handled late that closes it first is never pressed over; the answer
// counts as taken only when the dialog began to close inside its OK (or
// once its question was answered Yes).
//
// Contract: start and finish run on the script's thread; the watcher sends
// messages to the dialog's windows (each with a time-out), hooks the
// dialog's thread while it makes the input and while it answers (one
// answer at a time in the process), and runs the caller's
// `moment`, so a script that never opens a dialog costs the wait and
// nothing else.

#include <windows.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace zem {
namespace host {

class DialogAnswer {
public:
    DialogAnswer() = default;
    ~DialogAnswer();
    DialogAnswer(const DialogAnswer&) = delete;
    DialogAnswer& operator=(const DialogAnswer&) = delete;

    // One step of input made while the dialog is open: the cursor moved to
    // a screen point (when hasCursor; the move is input too), then the
    // events. A step that ends a gesture (`settle`) is taken and handled
    // before the next; the steps inside one (a drag's moves) follow one
    // another at once.
    struct Input {
        std::vector<INPUT> events;
        POINT cursor;
        bool hasCursor;
        bool settle = true;
    };

    // Waits for the previous answer (see finish), then watches for the next
    // dialog: once it shows, `first` goes in, in order, then the answer.
    // `moment`, when given, runs on the watcher once the dialog has shown
    // (false) and, when the dialog has a name field to answer with, once the
    // input has been handled, just before the answer (true).
    void start(const std::string& path, const std::vector<Input>& first, std::ostream& out,
               std::function<void(bool answering)> moment = {});
    // Waits for the watcher and reports what it did: "dialog: answered with
    // PATH, no question asked", "dialog: answered with PATH, after N
    // question(s) (the last showed: TEXT)", "dialog: refused PATH, cancelled"
    // (the dialog stayed open after OK), "dialog: closed before its answer"
    // (its input closed it, before or while the answer was given) or
    // "dialog: none appeared"; input the dialog's
    // thread did not take in time adds a line before it, and so does each
    // step of input that landed on no window of that thread ("dialog: the
    // input at screen point X, Y landed on the desktop, which the dialog's
    // thread does not take: not waited for"). Nothing when none was
    // started.
    void finish(std::ostream& out);

private:
    static DWORD WINAPI watch(void* self);

    HANDLE thread = nullptr;
    std::wstring path;
    std::vector<Input> first;
    std::function<void(bool)> moment;
    DWORD process = 0;
    bool answered = false;
    bool refused = false;      // a dialog came but kept its name
    bool closedFirst = false;  // it went before its answer (its input closed it)
    bool inputLate = false;    // input for it not taken in time
    std::string elsewhereLines;  // input that landed where its thread does not take it
    int asked = 0;             // questions of the dialog's own answered
    std::wstring question;  // the texts of its last question, or of the dialog it left
};

}  // namespace host
}  // namespace zem
