/*
 * Keeps one engine edit open between gestures and lends its id to the bridges of the parameters
 * that join. addParam fills the current step; commit and commitMerging close it through closeStep,
 * which gathers the changed names, ends or cancels the edit and releases the bridges, and then
 * open the next step at once. A stepId of -1 means that no edit is open, which is also what
 * openStep leaves when attach has not supplied a client.
 */
#include "UI/Params/CUIParamUndoGroup.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "UI/Params/CUIParam.h"

namespace zem {

void CUIParamUndoGroup::attach(CAudioInterfaceClient* client)
{
    interfaceClient = client;
    openStep(false);
}

void CUIParamUndoGroup::detach()
{
    changedNames.clear();
    // The cancel needs both the id and the client, so it runs before either is reset.
    if (interfaceClient && stepId != -1)
        interfaceClient->cancelEdit(stepId);
    stepId = -1;
    releaseParams();
    interfaceClient = nullptr;
}

void CUIParamUndoGroup::addParam(CUIParam* param)
{
    if (!param || !param->getBridge())
        return;
    for (CUIParam* listed : params)
        if (listed == param)
            return;
    params.append(param);
    // One parameter that is not single-group is enough to put group names into the label;
    // releaseParams sets the flag back.
    if (!param->getBridge()->isSingleGroup())
        allSingleGroup = false;
    param->getBridge()->setUndoStep(stepId);
}

void CUIParamUndoGroup::collectParam(int index)
{
    CUIParam* param = params[index];
    CParamBridge* bridge = param->getBridge();
    if (!bridge || !bridge->isChanged() || !interfaceClient)
        return;
    const CString groupName = interfaceClient->getGroupName(param->getGroup());
    const CString& name = bridge->getInfo()->visualName;
    // Names are kept once per group, so two changed parameters called Gain in one group count as a
    // single name.
    CStringArray& names = changedNames.findOrInsert(groupName);
    for (int i = 0; i < names.getCount(); ++i)
        if (names.get(i) == name)
            return;
    names.append(name);
}

CString CUIParamUndoGroup::buildLabel(const CString& label) const
{
    auto first = changedNames.begin();
    if (first == changedNames.end())
        return label;
    const CStringArray& firstNames = first.value();
    CString out;
    // A lone name replaces the caller's label: Gain in group Main gives "Gain change (Main)", or
    // "Gain change" when allSingleGroup holds.
    if (firstNames.getCount() == 1) {
        out = firstNames.get(0);
        out.appendText(" change");
        if (!allSingleGroup) {
            out.appendText(" (");
            out.append(first.key());
            out.appendText(")");
        }
        return out;
    }
    out = label;
    if (out.isEmpty() && firstNames.getCount() > 0) {
        out = firstNames.get(0);
        out.appendText(" change");
    }
    if (!allSingleGroup)
        for (auto entry = changedNames.begin(); entry != changedNames.end(); ++entry) {
            out.appendText(" (");
            out.append(entry.key());
            out.appendText(")");
        }
    return out;
}

void CUIParamUndoGroup::closeStep(const CString& label)
{
    changedNames.clear();
    if (stepId != -1 && interfaceClient) {
        // Collecting must precede releaseParams, which empties the list walked here.
        for (int i = 0; i < params.getCount(); ++i)
            collectParam(i);
        if (changedNames.getCount() == 0)
            interfaceClient->cancelEdit(stepId);
        else
            interfaceClient->endEdit(stepId, buildLabel(label));
        stepId = -1;
    }
    releaseParams();
}

void CUIParamUndoGroup::openStep(bool merge)
{
    // The edit starts unnamed because its label depends on what changes; endEdit supplies it.
    stepId = interfaceClient ? interfaceClient->beginEdit(emptyString, merge, -1) : -1;
}

void CUIParamUndoGroup::releaseParams()
{
    for (CUIParam* param : params)
        if (param->getBridge())
            param->getBridge()->setUndoStep(-1);
    params.setCount(0);
    allSingleGroup = true;
}

void CUIParamUndoGroup::commit(const CString& label)
{
    closeStep(label);
    openStep(false);
}

void CUIParamUndoGroup::commitMerging()
{
    closeStep(emptyString);
    openStep(true);
}

void CUIParamUndoGroup::restart()
{
    // Unlike commit, this cancels the edit even when parameters have changed.
    changedNames.clear();
    if (stepId != -1 && interfaceClient) {
        interfaceClient->cancelEdit(stepId);
        stepId = -1;
    }
    releaseParams();
    openStep(false);
}

}  // namespace zem
