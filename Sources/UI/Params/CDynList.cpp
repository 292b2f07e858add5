/*
 * Keeps the default answers of a dynamic list and a cache of item states per list id. fetchItems
 * resets a list's states and has getItems refill them along with the texts. The state queries
 * start such a fetch when the list has no entry yet, and notifyListsUpdated empties the cache, so
 * the next query fetches again.
 */
#include "UI/Params/CDynList.h"

namespace zem {

int32_t CDynList::getActiveIndex(int32_t)
{
    return -1;
}

CErrorList* CDynList::getItemParams(int32_t, int32_t, CMap<CString, CString>& params)
{
    params.clear();
    return nullptr;
}

int32_t CDynList::getChildListId(int32_t listId, int32_t)
{
    return listId == -1 ? 0 : -1;
}

void CDynList::updateItemStates(int32_t listId)
{
    CStringArray scratch;
    fetchItems(listId, scratch, false);
}

void CDynList::fetchItems(int32_t listId, CStringArray& items, bool flag)
{
    items.clear();
    // Leaves an entry even when getItems records no states, so later queries for this list do not
    // fetch again.
    itemStates.findOrInsert(listId).clear();
    requestFlag = flag;
    getItems(listId, items);
}

bool CDynList::isItemUnavailable(int32_t listId, int32_t index)
{
    if (!itemStates.find(listId))
        updateItemStates(listId);
    auto list = itemStates.find(listId);
    if (!list)
        return false;
    auto item = list.value().find(index);
    return item ? item.value().unavailable : false;
}

int32_t CDynList::getItemValue(int32_t listId, int32_t index)
{
    if (!itemStates.find(listId))
        updateItemStates(listId);
    auto list = itemStates.find(listId);
    if (!list)
        return -1;
    auto item = list.value().find(index);
    return item ? item.value().value : -1;
}

CErrorList* CDynListObject::notifyListsUpdated()
{
    // Cleared before the event, so a listener that asks for states during it gets newly fetched
    // ones.
    itemStates.clear();
    if (CErrorList* err = sendEvent("dynamic-list-updated", false))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

}  // namespace zem
