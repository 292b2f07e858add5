#include "UI/View/CViewBaseState.h"

#include <initializer_list>

namespace zem {

CErrorList* CViewBaseState::init()
{
    if (CErrorList* err = CViewBasePlacement::init())
        return ZEM_ERROR(err, fullName);
    ownColorState = getStringAttr("color-state");
    ownRangeName = getStringAttr("image-set-range");
    for (CViewLook* look : {&currentLook, &targetLook, &queuedLook}) {
        look->stateNames.clear();
        look->colorState = ownColorState;
        look->rangeName = ownRangeName;
    }
    return nullptr;
}

void CViewBaseState::registerScheme(CClassInfo* info)
{
    CViewBasePlacement::registerScheme(info);
}

CErrorList* CViewBaseState::runCommands(const CString&, CEventParams*)
{
    return nullptr;
}

}  // namespace zem
