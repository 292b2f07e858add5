#pragma once
// The window-drag area ("ui:window-drag"): a frame that moves its window
// when the user presses on it and drags. The root views of the editor's
// windows are such areas. A press (when the view tree lets its window be
// dragged, "is-window-draggable" of the root view) finds the window named
// by the root view's "window" and notes its position; each move sets the
// window's "x" and "y" to that position plus the drag's accumulated
// movement, so the window moves once per move; a release ends the drag and
// has the window bring itself back onto its monitor ("constrain-window").
// Each handler first runs the view's commands for its event, except a move
// that belongs to no drag. It draws as a frame.
//
// User-interface thread only. The window object is borrowed; an active drag
// stops with the tracker.

#include "UI/Controls/CFrame.h"
#include "UI/Window/CDragInfo.h"

namespace zem {

class CEventParams;

class CWinDrag : public CFrame {
public:
    CWinDrag() = default;
    ~CWinDrag() override = default;

    // The frame's init, then whether the view tree lets this area move its
    // window ("is-window-draggable").
    [[nodiscard]] CErrorList* init() override;
    [[nodiscard]] CErrorList* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseRelease(CEventParams* params) override;

    bool getIsDragEnabled() const { return isDragEnabled; }
    bool getIsDragging() const { return isDragging; }
    double getStartX() const { return startX; }
    double getStartY() const { return startY; }
    CObject* getWindow() const { return window; }
    const CDragInfo& getDrag() const { return dragInfo; }

protected:
    // Fields, in this order.
    CDragInfo dragInfo;
    bool isDragEnabled = false;
    bool isDragging = false;
    double startX = 0.0;
    double startY = 0.0;
    CObject* window = nullptr;
};

}  // namespace zem
