/*
 * Logs a failed save, then lets the root view above the given object run its commands for that
 * event.
 */
#include "UI/View/SaveFailure.h"

#include "Core/CErrorList.h"
#include "UI/View/CView.h"

namespace zem {

void tellSaveFailure(CObject* from, CErrorList* err)
{
    logError(err);
    CView* view = nullptr;
    for (CObject* at = from; at && !view; at = at->getParent())
        view = dynamic_cast<CView*>(at);
    CView* root = view ? dynamic_cast<CView*>(view->getRootView()) : nullptr;
    if (!root)
        return;
    // If the popup path leads to an existing object, the failure is only logged.
    if (!root->getPopupPath().isEmpty() && root->findObject(root->getPopupPath()))
        return;
    if (CErrorList* shown = root->runCommands(CString(kSaveFailureEvent), nullptr))
        logError(ZEM_ERROR(shown, root->getFullName()));
}

}  // namespace zem
