#include "UI/Controls/CWinDrag.h"

using namespace zem;

CErrorList* CWinDrag::init()
{
    if (CErrorList* err = CFrame::init())
        return ZEM_ERROR(err, fullName);
    // The setting is the window's: its root view holds it.
    isDragEnabled = viewRoot && viewRoot->getIsWindowDraggable();
    return nullptr;
}

CErrorList* CWinDrag::onMousePress(CEventParams* params)
{
    if (CErrorList* err = runEventCommands("mouse-press", params))
        return ZEM_ERROR(err, fullName);
    if (!isDragEnabled)
        return nullptr;
    window = findWindowObject();
    if (!window)
        return nullptr;
    isDragging = true;
    startX = window->getDoubleAttr("actual-x", 0.0);
    startY = window->getDoubleAttr("actual-y", 0.0);
    if (CErrorList* err = dragInfo.startDrag(this, nullptr, false, false, false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CWinDrag::onMouseMove(CEventParams* params)
{
    // A move that belongs to no drag is not this area's: not even its
    // commands run.
    if (!isDragging || !isDragEnabled || !window)
        return nullptr;
    if (CErrorList* err = runEventCommands("mouse-move", params))
        return ZEM_ERROR(err, fullName);
    dragInfo.updateDrag(false);
    // "x" waits for "y", so the window moves once with both.
    if (CErrorList* err = window->setDoubleAttr("x", startX + dragInfo.value.x, false))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = window->setDoubleAttr("y", startY + dragInfo.value.y, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CWinDrag::onMouseRelease(CEventParams* params)
{
    if (CErrorList* err = runEventCommands("mouse-release", params))
        return ZEM_ERROR(err, fullName);
    if (!isDragEnabled)
        return nullptr;
    isDragging = false;
    dragInfo.stopDrag();
    if (!window)
        return nullptr;
    if (CErrorList* err = window->callMethod("constrain-window"))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}
