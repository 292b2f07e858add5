/*
 * Fills the mouse and modifier state either from the system or from an event's parameters.
 * Position and dragPosition are kept apart so that a system update can move one without the other;
 * an event sets both.
 */
#include "UI/Window/CHIDInfo.h"

#include "Core/CEventParams.h"

#include <windows.h>

namespace zem {

namespace {

bool isKeyDown(int virtualKey)
{
    // The high bit tells whether the key is down at this moment; the low bit is masked out.
    return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

}  // namespace

void CHIDInfo::update(bool readCursor, bool copyToDrag)
{
    if (readCursor) {
        POINT point{0, 0};
        // When the cursor cannot be read, the last known position stays.
        if (GetCursorPos(&point)) {
            position.x = point.x;
            position.y = point.y;
        }
    }
    isAlt = isKeyDown(VK_MENU);
    isCtrl = isKeyDown(VK_CONTROL);
    isButtonL = isKeyDown(VK_LBUTTON);
    isButtonR = isKeyDown(VK_RBUTTON);
    isShift = isKeyDown(VK_SHIFT);
    if (readCursor && copyToDrag)
        dragPosition = position;
}

void CHIDInfo::setFromEventParams(CEventParams& params)
{
    position.x = params.getDouble("x", 0.0);
    position.y = params.getDouble("y", 0.0);
    isButtonL = params.getBool("is-button-l", false);
    isButtonR = params.getBool("is-button-r", false);
    setModifiersFromEventParams(params);
    dragPosition = position;
}

void CHIDInfo::setModifiersFromEventParams(CEventParams& params)
{
    isAlt = params.getBool("is-alt", false);
    isCtrl = params.getBool("is-ctrl", false);
    isShift = params.getBool("is-shift", false);
}

}  // namespace zem
