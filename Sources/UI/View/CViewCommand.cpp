/*
 * Ties a command object to its parent view for as long as it is attached; a parent that is not a
 * view makes init() fail.
 */
#include "UI/View/CViewCommand.h"

#include "UI/View/CView.h"

namespace zem {

CErrorList* CViewCommand::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, fullName);
    parentView = dynamic_cast<CView*>(parent);
    if (!parentView)
        return ZEM_ERROR(nullptr, fullName, "@zemstr_CViewCommand_init_InvalidParent Parent object is not a view.");
    parentView->registerCommand(getStringAttr("on-event"), this);
    return nullptr;
}

void CViewCommand::detach()
{
    // Null after a failed init() or an earlier detach(), and then there is nothing to unregister.
    if (parentView)
        parentView->unregisterCommand(getStringAttr("on-event"), this);
    parentView = nullptr;
    CObject::detach();
}

}  // namespace zem
