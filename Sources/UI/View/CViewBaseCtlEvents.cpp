#include "UI/View/CViewBaseCtlEvents.h"

namespace zem {

CErrorList* CViewBaseCtlEvents::init()
{
    if (CErrorList* err = CViewBaseState::init())
        return ZEM_ERROR(err, fullName);
    isClickThrough = getBoolAttr("is-click-through", false);
    isFocusable = getBoolAttr("is-focusable", false);
    isIntercepting = getBoolAttr("is-intercepting", false);
    isInterceptingAllowChilds = getBoolAttr("is-intercepting-allow-childs", false);
    return nullptr;
}

void CViewBaseCtlEvents::registerScheme(CClassInfo* info)
{
    CViewBaseState::registerScheme(info);
}

}  // namespace zem
