#pragma once
// The button ("ui:button-base"): a frame whose look is driven by named
// states it sets itself: "pushed" while the mouse button is held on it,
// "hover" under the mouse, "active" while switched on (unless "is-inverse"
// swaps it) and "temp-pushed" while "is-temp-pushed" holds it down. What a
// click does is up to its view commands; the button raises no event of its
// own.
//
// Optional bindings, combinable:
// - the child UI parameter "ui-param-activity": its value drives the active
//   flag, and a switch made here is written back (one change gesture unless
//   "is-undo-disabled"); an inactive parameter disables the button. With
//   "activity-value" (an int of 0 or more) the button is one choice of
//   several on that parameter instead: active while the parameter's
//   rounded value is that value, switching on writes it, and switching off
//   the active choice keeps it on and writes nothing;
// - "shared-attribute": "shared-attr-toggle" flips the stored setting, which
//   the definitions link back into "is-active";
// - "item-list" (a dynamic list, or a value list served through a
//   "ui:dynlist-value-list" child; naming anything else leaves the button
//   without a list): a drop-down selector; it publishes
//   "is-item-list-empty" and "is-value-undefined", is active while its
//   popup is open, and with two items or fewer steps in place instead
//   ("popup-toggle-check-press" / "popup-toggle-check-release").
// In picture mode ("is-picture") it draws one image of its range instead of
// the frame.
//
// User-interface thread only; no lock. The list, the shared attribute and
// the activity parameter are borrowed (the parameter is a child).

#include "UI/Controls/CFrame.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>

namespace zem {

class CDynList;
class CSharedAttribute;
class CUIParam;

class CButton : public CFrame, public CUIParamUpdateHandler {
public:
    CButton() = default;
    ~CButton() override = default;

    static void registerScheme(CClassInfo* info);

    [[nodiscard]] CErrorList* init() override;
    void paint() override;
    bool isDrawable() override;
    [[nodiscard]] CErrorList* handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip) override;
    [[nodiscard]] CErrorList* updateCompactSize() override;

    // ---- Mouse --------------------------------------------------------------
    [[nodiscard]] CErrorList* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMousePressR(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseRelease(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseReleaseR(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseCancel() override;
    [[nodiscard]] CErrorList* onMouseCancelR() override;
    // Replace the view's hover handling: while a press is held, leaving
    // releases the button's look and coming back pushes it again.
    [[nodiscard]] CErrorList* onMouseEnter() override;
    [[nodiscard]] CErrorList* onMouseExit() override;

    // ---- Popup and item list ---------------------------------------------------
    [[nodiscard]] CErrorList* onPopupToggle(CEventParams* params) override;
    [[nodiscard]] CErrorList* onPopupClosed(CEventParams* params) override;
    [[nodiscard]] virtual CErrorList* onPopupToggleCheckPress(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onPopupToggleCheckRelease();
    [[nodiscard]] virtual CErrorList* onItemListUpdated();
    [[nodiscard]] virtual CErrorList* onSharedAttrToggle();
    // Publishes "is-value-undefined" and "is-item-list-empty".
    [[nodiscard]] CErrorList* updateValueFlags();
    // The list's item count for list 0; -1 without a list.
    int32_t getItemCount();

    // ---- Attributes ------------------------------------------------------------
    [[nodiscard]] CErrorList* attrIsDisabled() override;
    [[nodiscard]] virtual CErrorList* attrIsActive();
    [[nodiscard]] virtual CErrorList* attrIsTempPushed();
    [[nodiscard]] virtual CErrorList* attrIsItemListEmpty();
    [[nodiscard]] virtual CErrorList* attrImageSetIndex();
    [[nodiscard]] virtual CErrorList* attrSelectedItem();
    [[nodiscard]] virtual CErrorList* attrTitle();
    // Stores the flag and shows it; with `write`, also writes it to the
    // activity parameter. Setting the current value does nothing.
    [[nodiscard]] CErrorList* setActive(bool active, bool write);
    // Called right after the pushed look is entered (true) or left (false).
    [[nodiscard]] virtual CErrorList* onPushedChanged(bool pushed);

    // ---- CUIParamUpdateHandler ---------------------------------------------------
    void uiParamAdded(CUIParam* param) override;
    void uiParamActivated(CUIParam* param) override;
    void uiParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorList* updateUIParam(CUIParam* param, int first, int count) override;

    bool getIsActive() const { return isActive; }
    bool getIsPressed() const { return isPressed; }
    bool getIsPicture() const { return isPicture; }
    bool getIsInverse() const { return isInverse; }
    bool getIsTempPushed() const { return isTempPushed; }
    int32_t getPicAlignH() const { return picAlignH; }
    int32_t getPicAlignV() const { return picAlignV; }
    int32_t getPictureIndex() const { return pictureIndex; }
    CDynList* getItemList() const { return itemList; }
    CUIParam* getActivityParam() const { return activityParam; }
    CSharedAttribute* getSharedAttribute() const { return sharedAttribute; }

protected:
    // The shared steps of the press and of the release/cancel handlers.
    [[nodiscard]] CErrorList* press(const char* event, CEventParams* params);
    [[nodiscard]] CErrorList* release(const char* event, CEventParams* params);

    // Fields, in this order.
    int32_t picAlignH = -1;
    int32_t picAlignV = -1;
    int32_t pictureIndex = 0;
    bool isActive = false;
    bool isInverse = false;
    bool isPicture = false;
    bool isPressed = false;
    bool isRightClickAllowed = false;
    bool isTempPushed = false;
    bool isUndoDisabled = false;
    // The value this choice stands for; -1: a plain on/off button.
    int32_t activityValue = -1;
    CDynList* itemList = nullptr;
    CUIParam* activityParam = nullptr;
    struct {
        int32_t x = 0;
        int32_t y = 0;
    } picturePos;
    CSharedAttribute* sharedAttribute = nullptr;
};

}  // namespace zem
