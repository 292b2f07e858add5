#pragma once
// Turns the messages of an editor window into calls of the window object's
// named methods ("mouse-move", "paint", "key-press", ...) with the message's
// data as integer parameters. Every translated message answers 0 to the
// system; the others go to the default procedure.
//
// User-interface thread only, no lock.

#include "Core/CErrorList.h"

#include <windows.h>

#include <cstdint>

namespace zem {

class CWindow;

// Whether a press gives the keyboard focus to the window; the effect's start
// turns it off for hosts that take the focus back themselves.
extern bool focusOnClick;

class CWindowProc {
public:
    [[nodiscard]] static CErrorList* processMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                                    CWindow* window, LRESULT& result);
    // The key code of a virtual key that types nothing (0: none).
    static uint16_t translateKey(WPARAM virtualKey);
    // A typed unit as the key code the views receive.
    static uint16_t keyCodeOf(uint16_t unit, bool isCtrl);
};

}  // namespace zem
