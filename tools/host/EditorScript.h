#pragma once
// --script: drives an open editor from a script, one command a line, as a
// user would: mouse and key input reach the editor's windows as the
// system's own messages (or as synthesised input), so the plug-in's routing
// runs. Points are editor pixels (the host window's client area, which is
// the editor at its current scale).
//
//   move X Y | press X Y [left|right] | release X Y [left|right]
//   click X Y | dclick X Y | drag X1 Y1 X2 Y2 [STEPS] [shift|ctrl]
//   wheel X Y DELTA | key [ctrl+][shift+][alt+]NAME | type TEXT
//   frames N | shot FILE.png | settled FILE.png | changed FILE.png X Y W H
//   params | close | open | dialog PATH
//   while-dialog click X Y | while-dialog key [ctrl+][shift+][alt+]NAME
//   while-dialog drag X1 Y1 X2 Y2 [STEPS]
//
// DELTA is -273 to -1 or 1 to 273 notches, what one wheel message carries.
// Blank lines and lines starting with '#' are skipped. The whole script is
// read and checked before anything runs; an unknown command or a malformed
// line stops it with "line N: ...".

#include <cstddef>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include <windows.h>

namespace zem {
namespace host {

struct ScriptCommand {
    int line = 0;
    std::string name;
    std::vector<std::string> args;
};

bool parseEditorScript(std::istream& in, std::vector<ScriptCommand>& commands, std::string& error);

// What a script needs of the editor run.
struct EditorScriptHost {
    HWND window = nullptr;                   // the host window the editor is in
    std::function<void(int)> frames;         // idle N frames
    std::function<bool(const std::string&, std::string&)> shot;
    // A shot once the look has settled; "changed": once it has changed from
    // the last shot inside the area (editor pixels) and settled again
    // (ScreenShot.h, captureSettled).
    std::function<bool(const std::string&, std::string&)> settled;
    std::function<bool(const std::string&, const RECT&, std::string&)> changed;
    std::function<void(std::ostream&)> params;
    // Writes the instance's chunk (as --chunk says) to the file.
    std::function<bool(const std::string&, std::string&)> chunk;
    std::function<bool(std::string&)> open;  // the editor again
    std::function<void()> close;
    // Optional: called before command `index` runs; false stops the script
    // with its `error`.
    std::function<bool(size_t index, std::string& error)> before;
    // Optional: runs on the dialog watcher's thread when a "dialog"'s
    // dialog has shown (false) and just before it is answered (true)
    // (DialogAnswer::start), then `dialogDone` on the script's thread after
    // the dialog's report line.
    std::function<void(bool answering)> dialogMoment;
    std::function<void(std::ostream&)> dialogDone;
};

bool runEditorScript(const std::vector<ScriptCommand>& commands, EditorScriptHost& host, std::ostream& out,
                     std::string& error);

// The virtual key of a key name ("enter", "a", "f5", ...); 0 when unknown.
int virtualKeyOf(const std::string& name);

}  // namespace host
}  // namespace zem
