#pragma once
// The mouse and modifier state of one editor interface, held by its shared
// window data: the last known mouse position, the position drags measure
// against (both screen pixels), buttons, modifiers, whether the interface
// shows the cursor, and the active drags that must hear when the positions
// are set from outside the mouse messages.
//
// User-interface thread only. The drags are not owned.

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace zem {

class CEventParams;

// An object that follows the positions of a CHIDInfo (a drag).
class CHIDInfoUpdateHandler : public CCheckedObject {
public:
    // The positions were set from outside the mouse messages.
    virtual void onHIDInfoUpdate() = 0;
};

struct CHIDPoint {
    double x;
    double y;
};

class CHIDInfo {
public:
    CHIDInfo() = default;
    CHIDInfo(const CHIDInfo&) = delete;
    CHIDInfo& operator=(const CHIDInfo&) = delete;

    // From the system: with readCursor the cursor position (and, with
    // copyToDrag, the drag position too); always the five key and button
    // flags from the asynchronous key state.
    void update(bool readCursor, bool copyToDrag);
    // "x", "y", "is-button-l", "is-button-r", "is-alt", "is-ctrl",
    // "is-shift"; then the drag position follows the position.
    void setFromEventParams(CEventParams& params);
    // "is-alt", "is-ctrl", "is-shift" only.
    void setModifiersFromEventParams(CEventParams& params);

    // Fields, in this order.
    CHIDPoint position{0, 0};
    CHIDPoint dragPosition{0, 0};
    bool isAlt = false;
    bool isCtrl = false;
    bool isCursorVisible = true;
    bool isButtonL = false;
    bool isButtonR = false;
    bool isShift = false;
    CArray<CHIDInfoUpdateHandler*, 8> updateHandlers;
};

}  // namespace zem
