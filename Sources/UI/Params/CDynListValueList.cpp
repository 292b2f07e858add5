/*
 * Turns the entries of a value list into the items and item states of a dynamic list, and binds
 * owners to either kind of list. init finds the value list and listens to it; a change there runs
 * onValuesChanged, which drops the cached states and tells the views, whose next fetch reads the
 * entries again through getItems.
 */
#include "UI/Params/CDynListValueList.h"

#include "Core/CClassInfo.h"
#include "UI/Params/CValueList.h"

namespace zem {

void CDynListValueList::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addMethodHandlerNoParams("values-changed",
                                   methodHandlerNoParams<CDynListValueList, &CDynListValueList::onValuesChanged>);
}

CErrorList* CDynListValueList::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = findObjectByAttr(valueList, "value-list", true))
        return ZEM_ERROR(err, getFullName());
    listenObject(valueList->getFullName(), "values-changed", "values-changed");
    return nullptr;
}

void CDynListValueList::getItems(int32_t listId, CStringArray& items)
{
    if (!valueList)
        return;
    const CStringArray& entries = valueList->getValues(true);
    const CString& separator = valueList->separator;
    // fetchItems has already emptied this map; the entries are the same for whichever list id is
    // asked.
    CMap<int32_t, ItemState>& states = itemStates.findOrInsert(listId);
    for (int32_t i = 0; i < entries.getCount(); ++i) {
        const CString& entry = entries.get(i);
        // The last separator counts: with "|", the entry "A|B|7" shows "A|B" and has the value 7.
        // At index 2, "A|x" shows "A" but keeps the value 2, because "x" is no number. Without a
        // separator the whole entry is the text.
        const int p = separator.isEmpty() ? -1 : entry.reverseFindString(separator);
        int32_t value = i;
        CString text = entry;
        if (p >= 0) {
            text = entry.mid(0, p);
            bool ok = false;
            const int32_t number = entry.mid(p + separator.getLength()).toInt(0, &ok);
            if (ok)
                value = number;
        }
        states.findOrInsert(i).value = value;
        items.append(text);
    }
}

CErrorList* CDynListValueList::onValuesChanged()
{
    if (CErrorList* err = notifyListsUpdated())
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* bindDynamicList(CObject& owner, CDynListObject*& list, const CString& attributeName,
                            const CString& handlerName, bool required)
{
    // Nulled first, so every failing path leaves the caller with no list.
    list = nullptr;
    const CString path = owner.getStringAttrCopy(attributeName, CString());
    CObject* target = path.isEmpty() ? nullptr : owner.findObject(path);
    if (auto* values = dynamic_cast<CValueList*>(target)) {
        CAttrMap attributes;
        attributes.findOrInsert("value-list").setString(values->getFullName());
        CDynListObject* child = nullptr;
        if (CErrorList* err = owner.createChild(child, "ui:dynlist-value-list", "dynlist-value-list", true,
                                                &attributes, nullptr))
            return ZEM_ERROR(err, owner.getFullName());
        list = child;
    } else {
        // A null target, from an empty path or a failed search, also ends up here and casts to
        // null.
        list = dynamic_cast<CDynListObject*>(target);
    }
    if (list) {
        // An empty handler name binds the list without listening to it.
        if (!handlerName.isEmpty())
            owner.listenObject(list->getFullName(), "dynamic-list-updated", handlerName);
        return nullptr;
    }
    if (required)
        return ZEM_ERROR(nullptr, owner.getFullName(),
                         "@zemstr_bindDynamicList_Invalid Name attribute '%1' refers to invalid dynamic/value list "
                         "'%2' (in '%3').",
                         attributeName, path, owner.getFullName());
    return nullptr;
}

}  // namespace zem
