#pragma once
// The A/B button ("ui:button-ab"): a button that remembers which of the
// plug-in's two states is shown and marks it in bold on its labels, the
// children ".labels.a" and ".labels.b" of ".labels". Every left release
// flips the side; the switch itself is the definitions' business (their
// commands raise the plug-in control's "on-ab"). While the button looks
// pushed the labels sit one unit lower and further right. A new button
// shows A; showSide moves it to the side the engine shows when an editor
// opens.
//
// User-interface thread only. The three label views are borrowed children.

#include "UI/Controls/CButton.h"

namespace zem {

class CButtonAB : public CButton {
public:
    CButtonAB() = default;
    ~CButtonAB() override = default;

    // CView's initChilds, then the three label views.
    [[nodiscard]] CErrorList* initChilds() override;
    // Flips the side, then the button's release.
    [[nodiscard]] CErrorList* onMouseRelease(CEventParams* params) override;
    // Shifts the labels and shows the current side.
    [[nodiscard]] CErrorList* onPushedChanged(bool pushed) override;
    // Shows that side: when it is not the side shown, flips to it and runs
    // the "side-change" commands (the definitions mark the side there as a
    // release does).
    [[nodiscard]] CErrorList* showSide(bool stateA);

    bool getIsStateA() const { return isStateA; }

private:
    // Fields, in this order.
    bool isStateA = true;
    CView* labelsView = nullptr;
    CView* labelA = nullptr;
    CView* labelB = nullptr;
};

}  // namespace zem
