/*
 * Keeps one group index and announces each change of it as "group-change". Three paths lead to
 * selectGroup: the attribute handler, the UI parameter in slot 0, and the revalidation event,
 * which init takes from the client and initChilds from the optional list. selectGroup checks the
 * index, stores it, writes it back to slot 0 and then raises the event.
 */
#include "UI/Params/CParamGroupSelector.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "Core/CMath.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

#include <cmath>

namespace zem {

void CParamGroupSelector::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addAttrHandler("group-index", attrHandler<CParamGroupSelector, &CParamGroupSelector::handleGroupIndexUpdate>);
    info->addMethodHandlerNoParams("update-group-count",
                                   methodHandlerNoParams<CParamGroupSelector, &CParamGroupSelector::onUpdateGroupCount>);
}

CErrorList* CParamGroupSelector::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    disableOnMissing = false;
    registerUIParam(0, ".ui-param-group");
    if (CErrorList* err = findObjectByAttr(interfaceClient, "interface-client", true))
        return ZEM_ERROR(err, getFullName());
    listenObject(interfaceClient->getFullName(), "update-group-count", "update-group-count");
    groupIndex = 0;
    return nullptr;
}

CErrorList* CParamGroupSelector::initChilds()
{
    if (CErrorList* err = CObject::initChilds())
        return ZEM_ERROR(err, getFullName());
    if (!findAttribute("active-groups-list"))
        getStringAttr("active-groups-list");
    if (CErrorList* err = findObjectByAttr(activeGroups, "active-groups-list", false))
        return ZEM_ERROR(err, getFullName());
    if (activeGroups)
        listenObject(activeGroups->getFullName(), "values-changed", "update-group-count");
    return nullptr;
}

CErrorList* CParamGroupSelector::handleGroupIndexUpdate()
{
    CErrorList* err = selectGroup(getIntAttr("group-index", 0));
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

// Runs the stored index through the check again. Without a list it equals groupIndex and nothing
// happens; with one, a group that has left the list falls back to 0.
CErrorList* CParamGroupSelector::onUpdateGroupCount()
{
    CErrorList* err = selectGroup(groupIndex);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CParamGroupSelector::updateRegisteredUIParam(const CUIParamUpdateRecord&)
{
    auto slot = registeredSlots.find(0);
    if (!slot || !slot.value().param)
        return nullptr;
    const double v = slot.value().param->getValue(0).values[0];
    // A NaN or infinite value cannot be rounded to an index, so it selects group 0.
    CErrorList* err = selectGroup(std::isfinite(v) ? roundToInt(v) : 0);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CParamGroupSelector::selectGroup(int index)
{
    if (activeGroups && index >= 0) {
        const CStringArray& entries = activeGroups->getValues(false);
        bool found = false;
        for (int i = 0; i < entries.getCount() && !found; ++i) {
            const CString& entry = entries.get(i);
            // The last semicolon is taken, so the label may hold others. For "Drums;3" number is
            // 3, which matches index 2.
            const int at = entry.reverseFind(';');
            if (at < 0)
                continue;
            bool ok = false;
            int number = entry.mid(at + 1).toInt(0, &ok);
            // Zero stands for index -1, which the outer test of index >= 0 has ruled out, so
            // unreadable text matches no group.
            if (!ok)
                number = 0;
            found = number - 1 == index;
        }
        if (!found)
            index = 0;
    }
    if (index == groupIndex)
        return nullptr;
    // Stored before the write-back and the event, so a nested call with the same index ends at the
    // test above.
    groupIndex = index;
    CEventParams params;
    params.param("index").setInt(index);
    if (registered && allActive) {
        auto slot = registeredSlots.find(0);
        if (slot && slot.value().param)
            slot.value().param->setValue(0, index, 0, 0, 0, -1);
    }
    CErrorList* err = sendEventWithParams("group-change", params, false);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

}  // namespace zem
