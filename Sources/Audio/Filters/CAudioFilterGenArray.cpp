/*
 * Builds a lookup table from small integers to filter generators. An item resolves its generator
 * and checks its index in its own init; the array then files item pointers by index in initChilds,
 * after the base call, and getGenerator reads them.
 */
#include "Audio/Filters/CAudioFilterGenArray.h"

#include "Audio/Filters/CAudioFilterGen.h"

namespace zem {

CErrorList* CAudioFilterGenArray::initChilds()
{
    if (CErrorList* err = CObject::initChilds())
        return ZEM_ERROR(err, getFullName());
    for (int i = 0; i < getChildCount(); ++i) {
        auto* item = dynamic_cast<CAudioFilterGenArrayItem*>(getChild(i));
        if (!item || item->index < 0)
            continue;
        // Grows only for an index past the end: with two slots, index 5 resizes to 6.
        if (slots.getCount() <= item->index)
            slots.resize(item->index + 1);
        slots[item->index] = item;
    }
    return nullptr;
}

CAudioFilterGen* CAudioFilterGenArray::getGenerator(int32_t index) const
{
    if (index < 0 || index >= slots.getCount())
        return nullptr;
    const CAudioFilterGenArrayItem* item = slots[index];
    return item ? item->generator : nullptr;
}

CErrorList* CAudioFilterGenArrayItem::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    if (!dynamic_cast<CAudioFilterGenArray*>(getParent()))
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioFilterGenArrayItem_init_InvalidParent CAudioFilterGenArray class parent "
                         "expected.");
    if (CErrorList* err = findObjectByAttr(generator, "fltgen", true))
        return ZEM_ERROR(err, getFullName());
    // The default equals the refused value, so a missing attribute and an explicit -1 end in the
    // same error.
    index = getIntAttr("index", -1);
    // An index far beyond the family's size would make the array allocate
    // for it: refused like a missing one.
    if (index == -1 || index > kMaxIndex) {
        const CString text = getStringAttr("index");
        // Back to the unset value, so that a refused 5000 can never size the array's slots.
        index = -1;
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioFilterGenArrayItem_initChilds_InvalidIndex Invalid audio filter index '%1' "
                         "specified ",
                         text);
    }
    return nullptr;
}

}  // namespace zem
