/*
 * Turns the value of a UI parameter into one of two cases and puts that case on a set of target
 * objects. Initialisation reads the attributes, registers with the union object if one is named,
 * resolves the targets and ends with a first update. After that a parameter change goes through
 * updateFromParam, which picks the case and either hands it to applyState or sends it to the union
 * object, whose answer reaches applyState through onUnionUpdate. Errors travel up as lists, with
 * the object's full name added on the way.
 */
#include "UI/Controls/CViewStateSwitch.h"

#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "Core/CMath.h"
#include "Core/CStringArray.h"
#include "Core/Log.h"
#include "UI/Params/CUIParam.h"

#include <cmath>

namespace zem {

namespace {

// The attribute's text; a missing one is logged and reads `fallback`.
CString readText(CObject* object, const char* name, const char* fallback)
{
    if (!object->findAttribute(name)) {
        // Called for its log entry alone; the result is dropped.
        object->getStringAttr(name);
        return CString(fallback);
    }
    return object->getStringAttrCopy(name, emptyString);
}

}  // namespace

void CViewStateSwitch::registerScheme(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addMethodHandler("union-update", methodHandler<CViewStateSwitch, &CViewStateSwitch::onUnionUpdate>);
}

// Splits at spaces, then at '=': "x=5 y=7" gives two entries. A piece that does not split into
// exactly two parts, such as "a=b=c", is logged and skipped without failing the initialisation, so
// a value can hold neither a space nor '='. A repeated key keeps its last value.
void CViewStateSwitch::parseAttrs(const char* attribute, const char* message, CAttrMap& out)
{
    CStringArray pairs;
    readText(this, attribute, "").split(pairs, ' ', true);
    for (int i = 0; i < pairs.getCount(); ++i) {
        CStringArray parts;
        pairs.get(i).split(parts, '=', true);
        if (parts.getCount() != 2) {
            logFormatted(getFullName(), "%s", message);
            continue;
        }
        out.findOrInsert(parts.get(0)).setString(parts.get(1));
    }
}

CErrorList* CViewStateSwitch::initChilds()
{
    if (CErrorList* err = CObject::initChilds())
        return ZEM_ERROR(err, getFullName());
    // Emptied first, so that a second run does not add to the old list.
    values.setCount(0);
    CStringArray pieces;
    readText(this, "value", "0").split(pieces, ' ', true);
    for (int i = 0; i < pieces.getCount(); ++i)
        values.append(pieces.get(i).toInt(0));

    const CString unionPath = readText(this, "union", "");
    if (!unionPath.isEmpty()) {
        unionObject = findObject(unionPath);
        if (!unionObject)
            return ZEM_ERROR(nullptr, getFullName(),
                             "@zemstr_CViewStateSwitch_initChilds_NoUnionObject View disabler union object not found.");
        // 0 is also what a missing "union-id" reads as, so it cannot serve as an id.
        unionId = getIntAttr("union-id", 0);
        if (unionId == 0)
            return ZEM_ERROR(nullptr, getFullName(),
                             "@zemstr_CViewStateSwitch_initChilds_InvalidID Invalid ID of view disabler.");
        CEventParams params;
        params.param("id").setInt(unionId);
        params.param("full-name").setString(getFullName());
        if (CErrorList* err = unionObject->callMethodWithParams("view-state-switch-register", params))
            return ZEM_ERROR(err, getFullName());
    }

    CStringArray paths;
    readText(this, "target", "").split(paths, ' ', true);
    if (paths.getCount() == 0)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CViewStateSwitch_initChilds_NoTargets No target views specified.");
    targets.setCount(0);
    for (int i = 0; i < paths.getCount(); ++i) {
        CObject* target = findObject(paths.get(i));
        if (!target)
            return ZEM_ERROR(nullptr, getFullName(),
                             "@zemstr_CViewStateSwitch_initChilds_NoTargetView Unable to locate target view.");
        targets.append(target);
    }
    parseAttrs("active-attrs", "Invalid active-attrs syntax.", activeAttrs);
    parseAttrs("inactive-attrs", "Invalid inactive-attrs syntax.", inactiveAttrs);
    activeTag = readText(this, "tag1", "");
    inactiveTag = readText(this, "tag0", "");
    // One tag is enough for tag mode, and the attribute maps then go unused. Set before the first
    // update, because applyState chooses by it.
    isTagMode = !activeTag.isEmpty() || !inactiveTag.isEmpty();
    CErrorList* err = updateFromParam();
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

void CViewStateSwitch::deinit()
{
    // Leaves the union before the base class shuts down, with the id and name used to register.
    // This method returns nothing, so an error is logged and its list deleted here.
    if (unionObject) {
        CEventParams params;
        params.param("id").setInt(unionId);
        params.param("full-name").setString(getFullName());
        if (CErrorList* err = unionObject->callMethodWithParams("view-state-switch-unregister", params)) {
            err->log();
            delete err;
        }
    }
    CObject::deinit();
}

CErrorList* CViewStateSwitch::onUnionUpdate(CEventParams* params)
{
    // Without parameters or without "state" the active case applies.
    const bool state = params && params->getBool("state", false);
    CErrorList* err = applyState(state);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CViewStateSwitch::updateUIParam(CUIParam*, int, int)
{
    CErrorList* err = updateFromParam();
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CViewStateSwitch::updateFromParam()
{
    // An update that comes before the targets are resolved is dropped; initChilds makes up for it
    // with its own at the end.
    if (targets.getCount() == 0 || !uiParam)
        return nullptr;
    const double v = uiParam->getValue(0).values[0];
    // With "1 3" listed, 2.8 rounds to 3 and is active. NaN and infinity count as 0.
    const int n = std::isfinite(v) ? roundToInt(v) : 0;
    bool inactive = true;
    for (int value : values)
        if (value == n) {
            inactive = false;
            break;
        }
    if (unionObject) {
        CEventParams params;
        params.param("id").setInt(unionId);
        params.param("state").setInt(inactive ? 1 : 0);
        CErrorList* err = unionObject->callMethodWithParams("view-state-switch-update", params);
        return err ? ZEM_ERROR(err, getFullName()) : nullptr;
    }
    CErrorList* err = applyState(inactive);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

// Stops at the first error and leaves what is already changed. The case is not compared with the
// previous one, so repeating it does the work again and, in tag mode, rebuilds the child.
CErrorList* CViewStateSwitch::applyState(bool inactive)
{
    if (!isTagMode) {
        // Attributes named only by the other case keep what it set: going from "x=5 y=7" to "x=0"
        // leaves y at 7.
        const CAttrMap& attrs = inactive ? inactiveAttrs : activeAttrs;
        for (const auto& entry : attrs) {
            CString text;
            entry.value().getString(text, emptyString);
            for (CObject* target : targets)
                if (CErrorList* err = target->setAttribute(entry.key(), text, true))
                    return ZEM_ERROR(err, getFullName());
        }
        return nullptr;
    }
    const CString& tag = inactive ? inactiveTag : activeTag;
    for (CObject* target : targets) {
        // The old child goes first because the new one takes the same name; with an empty tag the
        // target is left without one.
        if (CObject* old = target->findObject(".view-state-switch-object"))
            old->release();
        if (tag.isEmpty())
            continue;
        CObject* child = nullptr;
        if (CErrorList* err = target->createChild(child, tag, "view-state-switch-object", true, nullptr, nullptr))
            return ZEM_ERROR(err, getFullName());
    }
    return nullptr;
}

}  // namespace zem
