#pragma once
// The control-event base of every view: the four flags the windows' mouse
// and focus routing read (click-through, focusable, intercepting, and
// intercepting while letting the view's children have the events), and the
// control events the windows send by name. Here the mouse events run the
// view's commands of the same name; controls override the slots they need.
// "block-window" and "unblock-window" put a veil (the "ui:window-blocker"
// template) over the blocked window's root view and take it away again; the
// blocks are counted, so the veil goes with the last unblock.
//
// User-interface thread only. The root view and the window are found anew
// at every use, never stored.

#include "Core/CErrorList.h"
#include "UI/View/CViewBaseState.h"

#include <cstdint>

namespace zem {

class CClassInfo;
class CEventParams;

class CViewBaseCtlEvents : public CViewBaseState {
public:
    CViewBaseCtlEvents() = default;
    ~CViewBaseCtlEvents() override = default;

    // The state base's init, then the four flags (a missing one is false).
    [[nodiscard]] CErrorList* init() override;

    static void registerScheme(CClassInfo* info);

    // ---- Control events ---------------------------------------------------------
    [[nodiscard]] virtual CErrorList* attrIsClickThrough();
    [[nodiscard]] virtual CErrorList* onBlockWindow(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onBlur();
    [[nodiscard]] virtual CErrorList* onFocus(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onKeyPress(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onKeyRelease(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onMouseCancel();
    [[nodiscard]] virtual CErrorList* onMouseCancelR();
    [[nodiscard]] virtual CErrorList* onMouseEnter();
    [[nodiscard]] virtual CErrorList* onMouseExit();
    [[nodiscard]] virtual CErrorList* onMouseTopExit();
    [[nodiscard]] virtual CErrorList* onMouseMove(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onMousePress(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onMousePressR(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onMouseRelease(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onMouseReleaseR(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onMouseWheel(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onUnblockWindow();

    // Asks the view's window to drop the key focus ("focus-lost"); nothing
    // without a window.
    [[nodiscard]] CErrorList* dropFocus();
    // The window object named by the root view's "window"; null when none.
    CObject* findViewWindow();

    bool getIsClickThrough() const { return isClickThrough; }
    bool getIsFocusable() const { return isFocusable; }
    bool getIsIntercepting() const { return isIntercepting; }
    bool getIsInterceptingAllowChilds() const { return isInterceptingAllowChilds; }
    // How many blocks the veil over this root view stands for.
    int32_t getBlockCount() const { return blockCount; }

protected:
    // Runs the view's commands of the event with this base's trace entry.
    [[nodiscard]] CErrorList* runEventCommands(const char* event, CEventParams* params);

    // Fields, in this order.
    bool isClickThrough = true;
    bool isFocusable = false;
    bool isIntercepting = false;
    bool isInterceptingAllowChilds = false;
    int32_t blockCount = 0;  // on a root view
};

}  // namespace zem
