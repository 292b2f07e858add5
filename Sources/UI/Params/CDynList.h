#pragma once
// Dynamic lists: a tree of string lists that an object offers to views (text
// views' popup lists, buttons). Each list has an integer id; list -1 is the
// root, whose only child is list 0; an item can open a child list, one item
// of a list can be the active one, and single items can be flagged
// unavailable. A definition object that offers lists raises
// "dynamic-list-updated" whenever they change.
//
// User-interface thread only; no lock.

#include "Core/CCheckedObject.h"
#include "Core/CErrorList.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

#include <cstdint>

namespace zem {

class CDynList : public CCheckedObject {
public:
    struct ItemState {
        bool unavailable = false;
        int32_t value = -1;
    };

    CDynList() = default;
    ~CDynList() override = default;

    // -1 when the list has no active item.
    virtual int32_t getActiveIndex(int32_t listId);
    // Named parameters a view copies into its result event for the item.
    [[nodiscard]] virtual CErrorList* getItemParams(int32_t listId, int32_t index, CMap<CString, CString>& params);
    // The list an item opens: list 0 for the root, else -1 (none).
    virtual int32_t getChildListId(int32_t listId, int32_t index);
    // Appends the list's items; the caller has emptied `items`.
    virtual void getItems(int32_t listId, CStringArray& items) = 0;
    // Records the list's item states by fetching it into a scratch array.
    virtual void updateItemStates(int32_t listId);

    // What views call: empties `items` and the list's states, then fills both.
    void fetchItems(int32_t listId, CStringArray& items, bool requestFlag);
    // Fetches the list's states first when none are recorded.
    bool isItemUnavailable(int32_t listId, int32_t index);
    // The item's recorded number, -1 when none.
    int32_t getItemValue(int32_t listId, int32_t index);

    bool requestFlag = false;
    CMap<int32_t, CMap<int32_t, ItemState>> itemStates;
};

// Dynamic lists that are definition objects.
class CDynListObject : public CObject, public CDynList {
public:
    // Forgets every item state and raises "dynamic-list-updated".
    [[nodiscard]] CErrorList* notifyListsUpdated();
};

}  // namespace zem
