#pragma once
// "ui:readout": a text view that shows the display text of one element of a
// UI parameter and takes typed text back as that element's value. It makes
// its own UI parameter child "ui-param" from its "bridge", "group-selector"
// and "shared-attribute" (template "ui:ui-param") and, with
// "needs-ui-param-controller", a controller child (template
// "ui:ui-param-controller") through which a press-drag and the wheel edit
// the value as a knob's do. Without a binding it is a plain one-line field.
// A value too wide for the field shows its start and "...".
//
// A negative "element" means none: the read-out is disabled, shows
// "default-value", and neither commits nor drags.
//
// User-interface thread only; no lock. The children are owned by the tree;
// the pointers here are borrowed.

#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Text/CTextView.h"

#include <cstdint>

namespace zem {

class CUIParam;
class CUIParamController;

class CReadOut : public CTextView, public CUIParamUpdateHandler {
public:
    CReadOut() = default;
    ~CReadOut() override = default;

    static void registerScheme(CClassInfo* info);

    // The text view's init, then the UI parameter child and, when asked,
    // the controller.
    [[nodiscard]] CErrorList* init() override;
    // The text view's, then the first reading of "element".
    [[nodiscard]] CErrorList* initChilds() override;
    [[nodiscard]] CErrorList* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorList* onMouseRelease(CEventParams* params) override;
    // A press whose release lands elsewhere (on the edit box it opened, with
    // its keypad up) ends the drag as a release does: left running, the next
    // move over the read-out would drag its digit with no button held.
    [[nodiscard]] CErrorList* onMouseCancel() override;
    [[nodiscard]] CErrorList* onMouseWheel(CEventParams* params) override;
    // The commit of typed text.
    [[nodiscard]] CErrorList* onTextChanged() override;
    [[nodiscard]] virtual CErrorList* handleElementUpdate();

    void uiParamAdded(CUIParam* param) override;
    void uiParamActivated(CUIParam* param) override;
    void uiParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorList* updateUIParam(CUIParam* param, int first, int count) override;

    const CString& getDisplayText() const { return displayText; }
    int32_t getElement() const { return element; }
    CUIParam* getUIParam() const { return uiParam; }
    CUIParamController* getController() const { return controller; }

private:
    [[nodiscard]] CErrorList* updateDisabled();
    // The element's value text, or "default-value" when there is none.
    CString valueText(CUIParam* param);

    // Fields, in this order.
    CString displayText;
    int32_t element = -1;
    bool hasSharedAttribute = false;
    CUIParam* uiParam = nullptr;
    CUIParamController* controller = nullptr;
};

}  // namespace zem
