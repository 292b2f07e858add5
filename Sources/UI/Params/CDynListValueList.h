#pragma once
// The value-list dynamic list: the entries of one value list ("value-list")
// as a single flat dynamic list. An entry "text", separator, number shows
// the text and carries the number as its item value; other entries carry
// their index. The value list's "values-changed" is raised again as
// "dynamic-list-updated".
//
// bindDynamicList resolves an owner's list attribute: a dynamic list is
// bound directly, a value list is wrapped in a run-time child made from the
// template "ui:dynlist-value-list" (no definition of this product has it,
// so binding a value list fails there with the object model's error).
//
// User-interface thread only; no lock. The value list is not owned.

#include "UI/Params/CDynList.h"

namespace zem {

class CClassInfo;
class CValueList;

class CDynListValueList : public CDynListObject {
public:
    static void initClassInfo(CClassInfo* info);

    // Resolves "value-list" (required) and follows its changes.
    [[nodiscard]] CErrorList* init() override;
    void getItems(int32_t listId, CStringArray& items) override;
    [[nodiscard]] virtual CErrorList* onValuesChanged();

    CValueList* valueList = nullptr;
};

// Sets `list` to the dynamic list named by the owner's attribute, wrapping a
// value list; with a handler name the owner listens to its
// "dynamic-list-updated". Naming nothing suitable leaves `list` null, an
// error only when `required`.
[[nodiscard]] CErrorList* bindDynamicList(CObject& owner, CDynListObject*& list, const CString& attributeName,
                                          const CString& handlerName, bool required);

}  // namespace zem
