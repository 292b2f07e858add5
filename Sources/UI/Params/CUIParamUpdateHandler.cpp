/*
 * Routes the reports of child parameters to their host, either straight to the virtual operations
 * or, once registerUIParam has set registered, through the slot table. In registered mode
 * performRegisterUIParam ties a parameter to its slot, and binding, activation, deactivation and
 * value changes each run checkUIParamActivity. That check refreshes allActive, which gates
 * delivery in handleUIParam, and sets the disabled state of a host that is a view.
 */
#include "UI/Params/CUIParamUpdateHandler.h"

#include "Core/CObject.h"
#include "Core/Log.h"
#include "UI/Params/CUIParam.h"
#include "UI/View/CViewBasePlacement.h"

namespace zem {

void CUIParamUpdateHandler::registerUIParam(int id, const CString& name)
{
    registered = true;
    registeredSlots.findOrInsert(id).name = name;
    if (debugLog)
        logFormatted(emptyString, "registerUIParam %i %s", id, name.narrowedCopy().text());
}

CErrorList* CUIParamUpdateHandler::performRegisterUIParam(CUIParam* param)
{
    if (!registered) {
        uiParamAdded(param);
        return nullptr;
    }
    // Path expansion and the full name come from CObject, which this interface does not derive
    // from, so the host is cross-cast.
    CObject* host = dynamic_cast<CObject*>(this);
    if (!host)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CUIParamUpdateHandler_registerUIParam_NotObject Not an object.");
    for (auto& slot : registeredSlots) {
        // Slot names are relative, so they are expanded against the host before the comparison.
        // The first match takes the parameter; one without a match is logged in debug mode and is
        // not an error.
        if (host->expandPath(slot.value().name) != param->getFullName())
            continue;
        slot.value().param = param;
        if (debugLog)
            logFormatted(emptyString, "performRegisterUIParam %i %s %p", slot.key(),
                         slot.value().name.narrowedCopy().text(), static_cast<void*>(param));
        CErrorList* err = checkUIParamActivity();
        return err ? ZEM_ERROR(err, host->getFullName()) : nullptr;
    }
    if (debugLog)
        logFormatted(emptyString, "performRegisterUIParam NOT HANDLED %s",
                     param->getFullName().narrowedCopy().text());
    return nullptr;
}

CErrorList* CUIParamUpdateHandler::activateUIParam(CUIParam* param)
{
    if (!registered) {
        uiParamActivated(param);
        return nullptr;
    }
    // The parameter itself is not needed here, since the check asks the parameter of the slots
    // again for their state.
    CErrorList* err = checkUIParamActivity();
    return err ? ZEM_ERROR(err) : nullptr;
}

CErrorList* CUIParamUpdateHandler::deactivateUIParam(CUIParam* param)
{
    if (!registered) {
        uiParamDeactivated(param);
        return nullptr;
    }
    CErrorList* err = checkUIParamActivity();
    return err ? ZEM_ERROR(err) : nullptr;
}

CErrorList* CUIParamUpdateHandler::handleUIParam(CUIParam* param, int first, int count)
{
    if (!registered) {
        CErrorList* err = updateUIParam(param, first, count);
        return err ? ZEM_ERROR(err) : nullptr;
    }
    if (CErrorList* err = checkUIParamActivity())
        return ZEM_ERROR(err);
    if (debugLog)
        logFormatted(emptyString, "handleUIParam active=%i", int(allActive));
    // A change that arrives while a slot is empty or inactive is dropped, not queued.
    if (!allActive)
        return nullptr;
    for (auto& slot : registeredSlots) {
        if (slot.value().param != param)
            continue;
        CUIParamUpdateRecord record;
        record.first = first;
        record.count = count;
        record.param = param;
        // The slot number lets the host tell its parameters apart without comparing pointers or
        // names.
        record.id = slot.key();
        CErrorList* err = updateRegisteredUIParam(record);
        return err ? ZEM_ERROR(err) : nullptr;
    }
    return nullptr;
}

CErrorList* CUIParamUpdateHandler::checkUIParamActivity()
{
    allActive = true;
    for (auto& slot : registeredSlots) {
        CUIParam* param = slot.value().param;
        // An empty slot counts as inactive, so allActive stays false until each slot has been
        // bound.
        if (!param || !param->updateActive()) {
            allActive = false;
            break;
        }
    }
    // With both options off, the view's disabled state is left untouched, though allActive has
    // been updated.
    if (!disableOnMissing && !disableOnInactive)
        return nullptr;
    bool disable = false;
    for (auto& slot : registeredSlots) {
        CUIParam* param = slot.value().param;
        // The two causes are switched separately: with only disableOnMissing set, a bound but
        // inactive parameter blocks delivery and still leaves the view enabled.
        if ((disableOnMissing && !param) || (disableOnInactive && param && !param->updateActive())) {
            disable = true;
            break;
        }
    }
    if (debugLog)
        logFormatted(emptyString, "checkUIParamActivity active=%i disable=%i", int(allActive), int(disable));
    if (auto* view = dynamic_cast<CViewBasePlacement*>(this)) {
        CErrorList* err = view->setDisabled(disable);
        return err ? ZEM_ERROR(err, view->getFullName()) : nullptr;
    }
    return nullptr;
}

}  // namespace zem
