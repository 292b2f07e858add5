#pragma once
// The window-drag area ("ui:window-drag"): a frame that may move its window
// when the user drags it. The root views of the editor's windows are such
// areas. This holds the area's state; the drag itself (press, move, release
// through a drag tracker) is not wired yet, so presses and moves do what a
// view's do: run the view's commands.
//
// User-interface thread only. The window object is borrowed.

#include "UI/Controls/CFrame.h"

namespace zem {

class CWinDrag : public CFrame {
public:
    CWinDrag() = default;
    ~CWinDrag() override = default;

    // The frame's init, then whether the view tree lets this area move its
    // window ("is-window-draggable").
    [[nodiscard]] CErrorList* init() override;

    bool getIsDragEnabled() const { return isDragEnabled; }
    bool getIsDragging() const { return isDragging; }
    double getStartX() const { return startX; }
    double getStartY() const { return startY; }
    CObject* getWindow() const { return window; }

protected:
    bool isDragEnabled = false;
    bool isDragging = false;
    double startX = 0.0;
    double startY = 0.0;
    CObject* window = nullptr;
};

}  // namespace zem
