#include "UI/View/CViewColorSlot.h"

#include "Core/Log.h"
#include "UI/Resources/CViewDrawData.h"
#include "UI/View/CView.h"

namespace zem {

CErrorList* CViewColorSlot::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, fullName);
    parentView = dynamic_cast<CView*>(parent);
    if (!parentView)
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CViewColorSlot_init_InvalidParent Parent object is not a view.");
    const int index = getIntAttr("slot-index", 0);
    const CString color = getStringAttr("color");
    if (index < 0) {
        // The slot names have no entry below 0; a definition fault, not one
        // worth failing the editor for.
        logFormatted(fullName, "Color slot index below 0: %d", index);
        return nullptr;
    }
    if (parentView->drawData)
        parentView->drawData->setSlotNameAt(index, color);
    return nullptr;
}

}  // namespace zem
