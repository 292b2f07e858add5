/*
 * Takes the flagged children, once the base class has set them up, into a table that colour
 * lookups by number read.
 */
#include "UI/Resources/CColorSwatch.h"

namespace zem {

CErrorList* CColorSwatch::initChilds()
{
    if (CErrorList* err = CObject::initChilds())
        return ZEM_ERROR(err, getFullName());
    for (int i = 0; i < getChildCount(); ++i) {
        CObject* child = getChild(i);
        if (!child->getBoolAttr("is-color", false))
            continue;
        // A child without an index is stored under 0.
        const int32_t index = child->getIntAttr("index", 0);
        names.findOrInsert(index) = child->getStringAttr("color");
    }
    return nullptr;
}

const CString& CColorSwatch::getColorName(int32_t number) const
{
    auto found = names.find(number);
    return found ? found.value() : emptyString;
}

}  // namespace zem
