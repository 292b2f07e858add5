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
// A settled shot (the script's "settled") is taken once the look has come
// to rest after input: a fade run out, a popup opened, nothing left to
// paint. Shots are taken with `between` (the host's idle calls, which
// render) before each, until one equals the one before it pixel for pixel;
// a machine however slow only takes more of them. The wait is bounded only
// by kSettleHangMs, a hang's limit: a look that keeps changing that long
// never comes to rest.
//
// Threads: the thread of the windows (the editor's), which takes its
// messages meanwhile.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zem {
namespace host {

constexpr DWORD kShownMs = 30000;
constexpr DWORD kSettleHangMs = 120000;

// The client area of `window` (top-down rows, 4 bytes a pixel: blue, green,
// red, unused); false with `error` when it cannot be read, or the screen
// did not come to show this process's windows within kShownMs.
bool captureShown(HWND window, int& width, int& height, std::vector<uint8_t>& pixels, std::string& error);

// The same once the look has settled (see above); false with `error` as
// captureShown's, or when the look still changed after kSettleHangMs. With
// `from` (a shot of the same window), first shots until one differs from
// it inside `area` (client pixels; the script's "changed": a caret's next
// blink) by more than a fade's last faint steps, and the settled look still
// does, within the same bound.
bool captureSettled(HWND window, const std::function<void()>& between, int& width, int& height,
                    std::vector<uint8_t>& pixels, std::string& error, const std::vector<uint8_t>* from = nullptr,
                    const RECT& area = RECT{});

}  // namespace host
}  // namespace zem
