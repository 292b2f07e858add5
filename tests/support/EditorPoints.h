#pragma once
// The editor points that scripts click, move to and drag from: one table,
// each point named after the view it hits (its name, with as many parent
// names in front as make it unique, as in the editor's definition), in
// editor pixels at 100 % scale. A name may end in ":" and a note when one
// view holds several points (the rows of a list). Points of popups and
// windows opened over the editor are editor pixels too, where that window
// opens at 100 %.
//
// A name that is the window's own stands for the window's root view.
//
// The plug-in tests check that each point hits its view in the built layout
// (the main window and the windows its controls open), so a layout change
// fails there rather than as a click on a neighbour. Header-only and
// standard C++ alone: the host's benchmark gestures use it as well as the
// tests.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zemtest {

struct EditorPoint {
    const char* window;  // the window's root view in the definition
    const char* view;    // the view hit, with an optional ":" note
    int x, y;
};

// The windows' root views.
constexpr const char* kMainWindow = "main-window";
constexpr const char* kPresetManager = "win-preset-manager";
constexpr const char* kConfirmation = "win-confirmation";
constexpr const char* kMessage = "win-message";
constexpr const char* kSettings = "win-settings";
constexpr const char* kGlobalSettings = "win-global-settings";
constexpr const char* kHistoryPopup = "history-popup";
constexpr const char* kQuickList = "quick-list";
constexpr const char* kQuickListPresets = "quick-list-presets";

// clang-format off
constexpr EditorPoint kEditorPoints[] = {
    // The title bar.
    {kMainWindow, "header:brand", 60, 16},
    {kMainWindow, "instance-field", 167, 16},
    {kMainWindow, "instance-name", 252, 16},
    {kMainWindow, "settings", 354, 16},
    {kMainWindow, "bypass", 403, 16},
    // The preset bar.
    {kMainWindow, "preset-manager", 20, 47},
    {kMainWindow, "preset-field", 42, 46},
    {kMainWindow, "quick-presets", 124, 47},
    {kMainWindow, "ab", 268, 46},
    {kMainWindow, "copy", 306, 46},
    {kMainWindow, "reset", 334, 46},
    {kMainWindow, "button-undo", 372, 46},
    {kMainWindow, "button-select", 397, 46},
    {kMainWindow, "button-redo", 422, 46},
    // The delay panel: section captions, knobs (digit element 3, the most
    // significant, on the left) and their read-outs.
    {kMainWindow, "audio-delay:caption", 25, 84},
    {kMainWindow, "adelay3.knob-base", 55, 131},
    {kMainWindow, "adelay2.knob-base", 125, 131},
    {kMainWindow, "adelay1.knob-base", 195, 131},
    {kMainWindow, "adelay0.knob-base", 265, 131},
    {kMainWindow, "adelay3.knob-base.readout", 55, 160},
    {kMainWindow, "adelay2.knob-base.readout", 125, 160},
    {kMainWindow, "adelay1.knob-base.readout", 195, 160},
    {kMainWindow, "adelay0.knob-base.readout", 265, 160},
    {kMainWindow, "delay:between the rows", 160, 180},
    {kMainWindow, "sample-delay:caption", 25, 194},
    {kMainWindow, "sdelay3.knob-base", 55, 242},
    {kMainWindow, "sdelay2.knob-base", 125, 242},
    {kMainWindow, "sdelay1.knob-base", 195, 242},
    {kMainWindow, "sdelay0.knob-base", 265, 242},
    {kMainWindow, "sdelay3.knob-base.readout", 55, 271},
    {kMainWindow, "sdelay2.knob-base.readout", 125, 271},
    {kMainWindow, "sdelay1.knob-base.readout", 195, 271},
    {kMainWindow, "sdelay0.knob-base.readout", 265, 271},
    // The side panels: channel groups 1 to 4 and the set delay.
    {kMainWindow, "channels", 330, 84},
    {kMainWindow, "group0.button", 352, 119},
    {kMainWindow, "group1.button", 400, 119},
    {kMainWindow, "group2.button", 352, 145},
    {kMainWindow, "group3.button", 400, 145},
    {kMainWindow, "latency", 370, 195},
    {kMainWindow, "readout-slot.time:panel middle", 376, 234},
    {kMainWindow, "readout-slot.time", 360, 230},
    {kMainWindow, "readout-slot.samples", 360, 266},
    // The status line, which lights nothing.
    {kMainWindow, "footer", 200, 310},
    {kMainWindow, "footer:upper row", 200, 300},
    {kMainWindow, "offline-holder", 420, 300},
    // The history's popup list and the quick preset list (banks on the
    // left, the chosen bank's presets beside them).
    {kHistoryPopup, "list:first step", 300, 72},
    {kQuickList, "list:Factory ROM", 100, 90},
    {kQuickListPresets, "list:16", 270, 110},
    {kQuickListPresets, "list:256", 270, 186},
    // The preset manager, over the main window's body.
    {kPresetManager, "win-preset-manager:title", 60, 75},
    {kPresetManager, "banks.frame.list:Session Bank", 60, 117},
    {kPresetManager, "banks.frame.list:Factory ROM", 60, 136},
    {kPresetManager, "banks.frame.list:third", 60, 155},
    {kPresetManager, "presets.frame.list:first", 280, 117},
    {kPresetManager, "presets.frame.list:middle", 280, 180},
    {kPresetManager, "presets.frame.list:sixth", 280, 212},
    {kPresetManager, "presets.frame.list:scroll bar", 413, 130},
    {kPresetManager, "banks.buttons.add", 55, 276},
    {kPresetManager, "banks.buttons.delete", 118, 276},
    {kPresetManager, "banks.buttons.load", 55, 297},
    {kPresetManager, "banks.buttons.save", 118, 297},
    {kPresetManager, "presets.buttons.add", 205, 277},
    {kPresetManager, "presets.buttons.replace", 265, 277},
    {kPresetManager, "presets.buttons.delete", 325, 277},
    {kPresetManager, "presets.buttons.activate", 385, 277},
    {kPresetManager, "presets.buttons.load", 235, 297},
    {kPresetManager, "presets.buttons.save", 295, 297},
    {kPresetManager, "presets.buttons.set-default", 355, 297},
    // The confirmation and message windows over the manager or the editor.
    {kConfirmation, "buttons.ok:confirmation", 181, 246},
    {kConfirmation, "buttons.cancel", 253, 246},
    {kMessage, "buttons.ok:message", 268, 216},
    {kMessage, "buttons.ok:notice over the manager", 268, 299},
    {kMessage, "buttons.ok:over the settings", 220, 198},
    {kMessage, "buttons.ok:over the mouse and keys", 220, 193},
    // The settings window.
    {kSettings, "close:settings", 363, 22},
    {kSettings, "palette-selector.button#2:Red", 266, 56},
    {kSettings, "ui-scale-selector.button#2:125 %", 302, 84},
    {kSettings, "show-hints", 150, 118},
    {kSettings, "show-knob-labels", 77, 138},
    {kSettings, "show-virtual-keyboard", 77, 158},
    {kSettings, "radial-knob-mode", 77, 178},
    {kSettings, "check", 311, 200},
    {kSettings, "nav.prev", 189, 264},
    {kSettings, "nav.next", 212, 264},
    {kSettings, "global-settings", 137, 294},
    // The global settings (from the settings window): its close box and the
    // precision strips' thumbs at their middle defaults.
    {kGlobalSettings, "close:global settings", 352, 100},
    {kGlobalSettings, "wheel-precision.track.surface", 280, 133},
    {kGlobalSettings, "shift-precision.track.surface", 280, 162},
    {kGlobalSettings, "drag-precision.track.surface", 323, 191},
    {kGlobalSettings, "drag-precision.track.surface:coarser", 240, 191},
};
// clang-format on

// The point of a view (or view with its note); a name the table lacks stops
// the program: it is a typing error in a test.
inline const EditorPoint& editorPoint(const char* view)
{
    for (const EditorPoint& p : kEditorPoints)
        if (std::strcmp(p.view, view) == 0)
            return p;
    std::fprintf(stderr, "no editor point named '%s'\n", view);
    std::abort();
}

// A coordinate at a scale, rounded half away from zero as the editor sizes
// its window.
inline int scaledPixel(int pixel, double scale)
{
    return int(std::lround(pixel * scale));
}

// "x y" for editor scripts, at a scale, moved by (dx, dy) 100 % pixels first.
inline std::string at(const char* view, double scale = 1.0, int dx = 0, int dy = 0)
{
    const EditorPoint& p = editorPoint(view);
    return std::to_string(scaledPixel(p.x + dx, scale)) + " " + std::to_string(scaledPixel(p.y + dy, scale));
}

}  // namespace zemtest
