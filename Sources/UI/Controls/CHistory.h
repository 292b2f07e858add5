#pragma once
// "ui:history": the editor's undo-history control. It shows the engine's
// undo history, as the interface client ("interface-client") keeps it, in
// its child ".history-list" and the current position in the "selected-item"
// of ".button-select"; ".button-undo" and ".button-redo" are disabled where
// there is nothing to step to. Undo, redo and a pick from the popup list
// ("popup-result" with "index") each send one set-undo-position command and
// change nothing here: the display follows only the engine's answer, the
// client's "undo-history-changed".
//
// The children are the tree's; the control owns nothing. User-interface
// thread only; no lock.

#include "UI/View/CView.h"

#include <cstdint>

namespace zem {

class CAudioInterfaceClient;
class CClassInfo;
class CValueList;

class CHistory : public CView {
public:
    CHistory() = default;
    ~CHistory() override = default;

    static void registerScheme(CClassInfo* info);

    // CView's, then the client named by "interface-client".
    [[nodiscard]] CErrorList* init() override;
    // CView's, then the four children (missing ones reported redo, select,
    // undo, list), the listener on the client and a first refresh.
    [[nodiscard]] CErrorList* initChilds() override;
    // Moves to the picked row; the result goes no further.
    [[nodiscard]] CErrorList* onPopupResult(CEventParams* params) override;
    [[nodiscard]] virtual CErrorList* onHistoryChange();
    [[nodiscard]] virtual CErrorList* onRedoClicked();
    [[nodiscard]] virtual CErrorList* onUndoClicked();

protected:
    [[nodiscard]] CErrorList* updateButtons();
    void stepUndoPosition(int32_t delta);

    // Fields, in this order; none owned.
    CObject* undoButton = nullptr;
    CObject* selectButton = nullptr;
    CObject* redoButton = nullptr;
    CValueList* historyList = nullptr;
    CAudioInterfaceClient* interfaceClient = nullptr;
};

}  // namespace zem
