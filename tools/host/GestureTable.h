#pragma once
// The gestures of a long editor session: a table of the main window's
// controls, each with the gestures a user makes on it, and a generator that
// picks N of them with a seed and writes them as an editor script (see
// EditorScript.h). A new control joins by adding its row to the table.
//
// Points are editor pixels at 100 % scale, taken from the editor points the
// tests share (tests/support/EditorPoints.h, header-only); each control is
// named after the view its point hits.

#include <cstdint>
#include <string>
#include <vector>

namespace zem {
namespace host {

enum class Gesture {
    KnobDrag,         // a vertical drag up or down
    KnobWheel,        // one or two wheel steps either way
    DoubleClick,      // a knob's reset
    Click,            // a button
    TypeEnter,        // a text read-out: click, replace the last letters, Enter
    TypeEscape,       // the same, left with Escape
    RightPopupByKeyboard,  // the control's popup opened by a right click, closed with Escape
    RightPopupByMouse,     // the control's popup opened and closed by right clicks
    ClickPopupByKeyboard,  // the control's popup (or window) opened by a click, closed with Escape
    ClickPopupByMouse,     // the control's popup (or window) opened by a click, closed by a click beside it
    ReopenMidDrag,    // the editor closed and opened again while the button is down
    ReopenMidTyping,  // the editor closed and opened again while a text is being typed
};

struct ControlGestures {
    const char* name;
    int x, y;
    std::vector<Gesture> gestures;
};

// The main window's controls.
const std::vector<ControlGestures>& mainWindowControls();

// `count` gestures across `controls`, chosen by `seed`, as script text: each
// gesture ends with an idle frame. The same seed gives the same script.
// Each gesture starts and ends with the editor open, no button down and no
// text being typed.
std::vector<std::string> generateGestures(const std::vector<ControlGestures>& controls, int count, uint32_t seed);
// The same gestures as one script.
std::string generateGestureScript(const std::vector<ControlGestures>& controls, int count, uint32_t seed);

// Every gesture of every control once, in table order: a warm-up that fills
// what the system and the plug-in keep once (caches, the first popup).
std::string warmUpGestureScript(const std::vector<ControlGestures>& controls, uint32_t seed);

}  // namespace host
}  // namespace zem
