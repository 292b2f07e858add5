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
