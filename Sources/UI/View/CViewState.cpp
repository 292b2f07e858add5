/*
 * Makes a state object known to its parent view by name, and fails if the parent is no view or the
 * name is empty.
 */
#include "UI/View/CViewState.h"

#include "UI/View/CView.h"

namespace zem {

CErrorList* CViewState::initChilds()
{
    if (CErrorList* err = CObject::initChilds())
        return ZEM_ERROR(err, fullName);
    parentView = dynamic_cast<CView*>(parent);
    if (!parentView)
        return ZEM_ERROR(nullptr, fullName, "@zemstr_CViewState_initChilds_InvalidParent Parent object is not a view.");
    stateName = getStringAttr("state-name");
    if (stateName.isEmpty())
        return ZEM_ERROR(nullptr, fullName, "@zemstr_CViewState_initChilds_NoStateName State name is empty.");
    parentView->registerState(stateName, this);
    return nullptr;
}

void CViewState::detach()
{
    // Uses the stored name, so the key matches the registration even if the attribute has changed
    // since.
    if (parentView)
        parentView->unregisterState(stateName);
    parentView = nullptr;
    CObject::detach();
}

}  // namespace zem
