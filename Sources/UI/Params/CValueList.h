#pragma once
// "ui:value-list-manual": an ordered list of display strings announced by
// "values-changed". The shown entries are cut before the last occurrence of
// "separator-char"; the whole entries stay in the full list. A refresh puts
// "---" ("add-empty-value") and the definition's items ("is-add-manual-items")
// in front, then what fillValues yields (the definition's children here),
// limited by "max-capacity", and raises the event only when something
// changed. setValues replaces the entries as given and always raises it.
//
// collectChildValues is the walk over "content", "ui:textview-br" and
// "ui:textview-p" children that the text views use for their paragraphs.
//
// User-interface thread only; no lock.

#include "Core/CObject.h"
#include "Core/CStringArray.h"

#include <cstdint>

namespace zem {

void collectChildValues(CObject* object, CStringArray& out);

class CValueList : public CObject {
public:
    CValueList() = default;
    ~CValueList() override = default;

    static void initClassInfo(CClassInfo* info);
    // The entry with the engine's "[N/A]" mark in front (once), or with
    // `remove` without a leading one; the text views strip and show it.
    static CString notAvailableText(const CString& text, bool remove);

    [[nodiscard]] CErrorList* init() override;
    [[nodiscard]] CErrorList* initChilds() override;
    [[nodiscard]] virtual CErrorList* handleMaxCapacityUpdate();
    [[nodiscard]] virtual CErrorList* onUpdateValues();
    // Appends the list's own entries.
    [[nodiscard]] virtual CErrorList* fillValues(CStringArray& out);

    [[nodiscard]] CErrorList* refreshValues();
    [[nodiscard]] CErrorList* setValues(const CStringArray& items);
    // The whole entries (full) or the shown ones.
    const CStringArray& getValues(bool full) const { return full ? fullValues : values; }

    int32_t prefixCount = 0;
    bool addEmptyValue = false;
    bool addManualItems = false;
    int32_t maxCapacity = 0;
    CString separator;

protected:
    CStringArray values;
    CStringArray fullValues;
};

}  // namespace zem
