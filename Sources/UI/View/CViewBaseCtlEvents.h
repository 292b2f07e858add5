#pragma once
// The control-event base of every view: the four flags the windows' mouse
// and focus routing read (click-through, focusable, intercepting, and
// intercepting while letting the view's children have the events). The
// event handlers themselves arrive with the input routing.
//
// User-interface thread only.

#include "Core/CErrorList.h"
#include "UI/View/CViewBaseState.h"

namespace zem {

class CClassInfo;

class CViewBaseCtlEvents : public CViewBaseState {
public:
    CViewBaseCtlEvents() = default;
    ~CViewBaseCtlEvents() override = default;

    // The state base's init, then the four flags (a missing one is false).
    [[nodiscard]] CErrorList* init() override;

    static void registerScheme(CClassInfo* info);

    bool getIsClickThrough() const { return isClickThrough; }
    bool getIsFocusable() const { return isFocusable; }
    bool getIsIntercepting() const { return isIntercepting; }
    bool getIsInterceptingAllowChilds() const { return isInterceptingAllowChilds; }

protected:
    // Fields, in this order.
    bool isClickThrough = true;
    bool isFocusable = false;
    bool isIntercepting = false;
    bool isInterceptingAllowChilds = false;
};

}  // namespace zem
