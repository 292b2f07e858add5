#pragma once
// The screenshots of --shot and the script's "shot": a window's client area
// as the screen shows it, with every window of this process over it (the
// editor's popups, a dialog), taken once the screen shows what those windows
// have painted.
//
// A window shown or painted a moment ago may not be on the screen yet: the
// system copies what a window painted to the display only when its thread
// takes messages, and the display server draws it in its own time. So every
// window of the process is brought up to date first, and the screen is read
// until, over the area, it equals the windows' own pixels laid over one
// another in their order (what they painted), taking this thread's messages
// between reads; bounded by kShownMs. A window of another program over the
// area keeps the two apart: the shot then fails, naming it.
//
// Threads: the thread of the windows (the editor's), which takes its
// messages meanwhile.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zem {
namespace host {

constexpr DWORD kShownMs = 30000;

// The client area of `window` (top-down rows, 4 bytes a pixel: blue, green,
// red, unused); false with `error` when it cannot be read, or the screen
// did not come to show this process's windows within kShownMs.
bool captureShown(HWND window, int& width, int& height, std::vector<uint8_t>& pixels, std::string& error);

}  // namespace host
}  // namespace zem
