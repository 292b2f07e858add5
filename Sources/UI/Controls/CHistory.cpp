/*
 * Connects an undo list, a select button and undo and redo buttons to the audio interface client's
 * history. Clicks and popup choices only request a position from the client. Its change event
 * leads back to onHistoryChange, which copies labels and position into the controls and then
 * updates the buttons.
 */
#include "UI/Controls/CHistory.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "UI/Params/CValueList.h"

using namespace zem;

namespace {

// Wraps a member function as the plain function that registration takes, and adds the object's
// full name to an error on its way out.
template <CErrorList* (CHistory::*Method)()>
CErrorList* historyHandler(CObject* object)
{
    CErrorList* err = (static_cast<CHistory*>(object)->*Method)();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

}  // namespace

void CHistory::registerScheme(CClassInfo* info)
{
    CView::registerScheme(info);
    info->addMethodHandlerNoParams("history-change", historyHandler<&CHistory::onHistoryChange>);
    info->addMethodHandlerNoParams("redo-clicked", historyHandler<&CHistory::onRedoClicked>);
    info->addMethodHandlerNoParams("undo-clicked", historyHandler<&CHistory::onUndoClicked>);
}

CErrorList* CHistory::init()
{
    if (CErrorList* err = CView::init())
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = findObjectByAttr<CAudioInterfaceClient>(interfaceClient, "interface-client", true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CHistory::initChilds()
{
    if (CErrorList* err = CView::initChilds())
        return ZEM_ERROR(err, fullName);
    redoButton = findObject(".button-redo");
    if (!redoButton)
        return ZEM_ERROR(nullptr, fullName, "@zemstr_CHistory_initChilds_NoRedoButton Unable to locate 'redo' button.");
    selectButton = findObject(".button-select");
    if (!selectButton)
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CHistory_initChilds_NoSelectButton Unable to locate 'select' button.");
    undoButton = findObject(".button-undo");
    if (!undoButton)
        return ZEM_ERROR(nullptr, fullName, "@zemstr_CHistory_initChilds_NoUndoButton Unable to locate 'undo' button.");
    // The cast gives null both for a missing object and for one of another type, so either ends in
    // the error below.
    historyList = dynamic_cast<CValueList*>(findObject(".history-list"));
    if (!historyList)
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CHistory_initChilds_NoHistoryList Unable to locate 'history list' container.");
    // Listening starts only once all four controls are found, because updateButtons uses both
    // buttons without a null check. The direct call after it fills the display without waiting for
    // a first event.
    listenObject(interfaceClient->getFullName(), "undo-history-changed", "history-change");
    if (CErrorList* err = onHistoryChange())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CHistory::onHistoryChange()
{
    if (!interfaceClient || !historyList || !selectButton)
        return nullptr;
    // A listener's failure on the list's event must not stop the refresh.
    if (CErrorList* err = historyList->setValues(interfaceClient->undoLabels))
        delete err;
    // Must precede updateButtons, which reads the selected item back from this button.
    if (CErrorList* err = selectButton->setIntAttr("selected-item", interfaceClient->undoPosition, true))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = updateButtons())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CHistory::updateButtons()
{
    const int32_t count = historyList->getValues(true).getCount();
    const int32_t selected = selectButton->getIntAttr("selected-item", 0);
    // An empty list or a selection of -1 disables both buttons. With 3 entries, position 2
    // disables redo, position 0 disables undo, and position 1 leaves both enabled. A single
    // selected entry disables both.
    const bool any = count != 0 && selected != -1;
    if (CErrorList* err = redoButton->setIntAttr("is-disabled", !any || selected == count - 1 ? 1 : 0, true))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = undoButton->setIntAttr("is-disabled", !any || selected == 0 ? 1 : 0, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Counts from the position displayed by the select button: with 2 selected, undo passes -1 and so
// requests 1, while redo requests 3.
void CHistory::stepUndoPosition(int32_t delta)
{
    // Nothing changes here: the engine's new history brings the display.
    if (!interfaceClient || !selectButton)
        return;
    interfaceClient->setUndoPosition(selectButton->getIntAttr("selected-item", 0) + delta);
}

CErrorList* CHistory::onUndoClicked()
{
    stepUndoPosition(-1);
    return nullptr;
}

CErrorList* CHistory::onRedoClicked()
{
    stepUndoPosition(1);
    return nullptr;
}

// The index is an absolute history position, not a step like those of the two buttons. Missing
// parameters or a missing index request position 0.
CErrorList* CHistory::onPopupResult(CEventParams* params)
{
    if (interfaceClient)
        interfaceClient->setUndoPosition(params ? params->getInt("index", 0) : 0);
    return nullptr;
}
