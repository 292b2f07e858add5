// The editor's cost over a long session, through tidewell-host on the built
// Tidewell.dll (beside the build's top folder, or the path given): the host
// processes 64-frame blocks in real time on a second thread throughout,
// 20 s with the editor closed (the host loop's own idle calls and drag),
// then opens it and measures, in one run:
//   - the editor idle for 10 s: the user-interface thread's processor time
//     as a share of wall time (and the process's less the audio thread's),
//   - a knob dragged by one pixel every frame at 40 frames a second for
//     10 s, the same shares,
//   - 10,000 generated gestures across every control of the main window,
//     the editor closed between two gestures every 2 s it has been open,
//     for as many blocks as it was open (the closed and the open editor's
//     calls from the same minutes, whatever else the machine does then),
// closes it, and processes closed until the closed editor has had as many
// calls as the open one. It prints the process call's
// 99.9th percentile with the editor open against closed, and whether
// windows, GDI objects, handles, timers and heap came back to their
// baseline. Targets: idle under 1 % of a core, dragging under 5 %, the
// 99.9th percentile open within 1.2x of closed. --smoke: a second per
// phase and 40 gestures, checked (the resources at their baseline, process
// calls timed in both phases; the editor closed every 0.5 s of the
// gestures), no timing verdict.

#include "Actions.h"
#include "BuiltPlugin.h"

#include <windows.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    bool smoke = false;
    std::string plugin;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else
            plugin = argv[i];
    }
    if (plugin.empty())
        plugin = builtPlugin();
    std::vector<std::string> args = {plugin,   "--editor", "--bench",    "--audio-thread",     "--block",
                                     "64",     "--gestures", smoke ? "40" : "10000", "--check-resources"};
    if (smoke)
        args.push_back("--smoke");
    return zem::host::runHost(args, std::cout, std::cerr);
}
