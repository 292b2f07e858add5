#pragma once
// The base of a row of generated buttons of which at most one is active, as
// radio buttons are. The buttons come from the run-time template named by
// "button-tag", one per title of "button-title-list" (a value list) or
// "button-count" of them titled "?"; each gets its index in a child
// "run-event-params" and six view commands that call the selector back
// ("button-released" with "index", and the enter/exit/right-button ones).
// A subclass decides what a choice means (`selectButton`) and which button
// follows its own source attribute.
//
// Titles may carry a key after the last "separator-char": a rebuild keeps
// the selection only when the active entry's key is unchanged, else the
// first button is chosen and published.
//
// User-interface thread only; no lock. The buttons are the selector's own
// children; old ones are released through posted releases, so `buttons`
// only refers to the buttons the last rebuild made whole. The title list is
// borrowed from the tree.

#include "Core/CArray.h"
#include "Core/CString.h"
#include "UI/View/CView.h"

#include <cstdint>

namespace zem {

class CEventParams;
class CValueList;

class CSelector : public CView {
public:
    // The index before the first selection.
    static constexpr int32_t kUnset = -2;

    CSelector() = default;
    ~CSelector() override = default;

    static void registerScheme(CClassInfo* info);

    [[nodiscard]] virtual CErrorList* applyActiveButton();
    // Makes the button at index active; a subclass stores the choice when it
    // changed and `publish` is set.
    [[nodiscard]] virtual CErrorList* selectButton(int index, bool publish) = 0;
    [[nodiscard]] virtual CErrorList* attrActiveButton();
    [[nodiscard]] virtual CErrorList* onButtonEnter(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onButtonExit(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onButtonCancelledR(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onButtonPressedR(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onButtonReleased(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onButtonReleasedR(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onRebuildButtons();

    // The part of initChilds the subclasses run: CView's, the title list,
    // the row and "active-button".
    [[nodiscard]] CErrorList* initSelector();
    [[nodiscard]] CErrorList* rebuildButtons();
    // Index outside the row: no button active and the index -1.
    [[nodiscard]] CErrorList* setActiveIndex(int index);

    // The part of a title entry shown ("a|b|c" gives "a|b" with "|") and its
    // key ("c"); without the separator the entry is both.
    static CString titleOf(const CString& entry, const CString& separator);
    static CString keyOf(const CString& entry, const CString& separator);

    int32_t getActiveButton() const { return activeButton; }
    const CArray<CObject*, 8>& getButtons() const { return buttons; }
    CValueList* getTitleList() const { return titleList; }

protected:
    // Fields, in this order.
    int32_t activeButton = kUnset;
    CArray<CObject*, 8> buttons;
    CValueList* titleList = nullptr;
    CString separator;
};

}  // namespace zem
