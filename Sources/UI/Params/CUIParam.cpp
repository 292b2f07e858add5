/*
 * Links a control to its value source, either a bridge or a shared attribute, and carries reads,
 * writes and change notices between them. init picks the source and registers with the parent
 * handler; initChilds starts listening to the bridge and gives the first notice. From then on
 * bridge and group events arrive in onParamChange and onGroupChange and go on to
 * handler->handleUIParam, or into pendingUpdates while updates are deferred. The value setters
 * first open a waiting gesture through sendPendingBegin, then recheck activity with refreshActive,
 * and end in the bridge or in saveShared.
 */
#include "UI/Params/CUIParam.h"

#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "Core/CGlobalSettings.h"
#include "Core/CSharedAttribute.h"
#include "Core/Log.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/View/SaveFailure.h"

#include <cmath>

namespace zem {

void CUIParam::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addAttrHandler("bridge", attrHandler<CUIParam, &CUIParam::updateBridgeAttr>);
    info->addAttrHandler("element", attrHandler<CUIParam, &CUIParam::updateElementAttr>);
    info->addAttrHandler("shared-attribute-value", attrHandler<CUIParam, &CUIParam::updateSharedValueAttr>);
    info->addMethodHandler("group-change", methodHandler<CUIParam, &CUIParam::onGroupChange>);
    info->addMethodHandler("param-change", methodHandler<CUIParam, &CUIParam::onParamChange>);
}

// ---- Life cycle ----------------------------------------------------------------

CErrorList* CUIParam::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    // The parent is kept as the handler for the object's whole life. Event handlers below call it
    // without a null check, because init subscribes to events only after this lookup has
    // succeeded.
    handler = dynamic_cast<CUIParamUpdateHandler*>(getParent());
    if (!handler)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CUIParam_init_InvalidParent Parent object does not support ui-param.");
    const CString sharedPath = getStringAttrCopy("shared-attribute", emptyString);
    if (!findAttribute("shared-attribute"))
        getStringAttr("shared-attribute");  // the missing-attribute line
    // A shared attribute takes precedence: with a path set, "bridge", "element" and
    // "group-selector" are not read, and bridge stays null.
    if (!sharedPath.isEmpty()) {
        sharedAttribute = dynamic_cast<CSharedAttribute*>(findObject(sharedPath));
        if (!sharedAttribute)
            return ZEM_ERROR(nullptr, getFullName(),
                             "@zemstr_CUIParam_init_NoSharedAttribute Invalid parameter shared attribute '%1'.",
                             sharedPath);
        active = true;
    } else {
        if (CErrorList* err = findObjectByAttr(bridge, "bridge", false))
            return ZEM_ERROR(err, getFullName());
        element = getIntAttr("element", 0);
        active = bridge != nullptr;
        if (CErrorList* err = findObjectByAttr(groupSelector, "group-selector", false))
            return ZEM_ERROR(err, getFullName());
        if (groupSelector) {
            // The selector's current group is copied here because "group-change" is raised only
            // for later changes.
            group = groupSelector->groupIndex;
            listenObject(groupSelector->getFullName(), "group-change", "group-change");
        } else {
            group = 0;
        }
    }
    // Registration comes before activation, so the handler knows this parameter by the time it is
    // told whether it is active.
    if (CErrorList* err = handler->performRegisterUIParam(this))
        return ZEM_ERROR(err, getFullName());
    CErrorList* err = nullptr;
    if (bridge) {
        // The handler is told the starting state outright. refreshActive would not do, since it
        // reports only a difference from the stored flag.
        active = bridge->isReady();
        err = active ? handler->activateUIParam(this) : handler->deactivateUIParam(this);
    } else if (sharedAttribute) {
        err = handler->activateUIParam(this);
    }
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CUIParam::initChilds()
{
    if (CErrorList* err = CObject::initChilds())
        return ZEM_ERROR(err, getFullName());
    if (bridge)
        listenObject(bridge->getFullName(), "param-change", "param-change");
    // Offset 0 with count 0 asks for a refresh of the whole parameter, not of an empty run. The
    // same pair is used wherever the source, element or group changes.
    if (CErrorList* err = handler->handleUIParam(this, 0, 0))
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = sendEvent("ui-param-ready", false))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CUIParam::updateBridgeAttr()
{
    // init reads "bridge" itself, so a change that comes below state 3 or before there is a
    // handler is ignored here.
    if (getState() < 3 || !handler)
        return nullptr;
    // The old bridge must be unsubscribed while the pointer still gives its name; after the switch
    // its events could no longer be told apart from the new one's.
    if (bridge)
        unlistenObject(bridge->getFullName(), "param-change");
    CParamBridge* found = nullptr;
    CErrorList* err = findObjectByAttr(found, "bridge", false);
    if (err) {
        // A name of another class leaves no bridge; a missing object keeps it.
        if (findObject(getStringAttr("bridge")))
            bridge = nullptr;
        else if (bridge)
            listenObject(bridge->getFullName(), "param-change", "param-change");
        return ZEM_ERROR(err, getFullName());
    }
    bridge = found;
    // The flag is set directly, so the handler hears activate or deactivate even when the activity
    // is the same for the old and the new bridge.
    active = bridge && bridge->isReady();
    err = active ? handler->activateUIParam(this) : handler->deactivateUIParam(this);
    if (!err)
        err = handler->handleUIParam(this, 0, 0);
    if (bridge)
        listenObject(bridge->getFullName(), "param-change", "param-change");
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CUIParam::updateElementAttr()
{
    const int value = getIntAttr("element", 0);
    if (value == element || !handler)
        return nullptr;
    element = value;
    CErrorList* err = handler->handleUIParam(this, 0, 0);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CUIParam::updateSharedValueAttr()
{
    sharedValue = getStringAttrCopy("shared-attribute-value", emptyString);
    if (!findAttribute("shared-attribute-value"))
        getStringAttr("shared-attribute-value");
    if (deferUpdates) {
        // Key -1 marks the whole parameter as changed. flushPendingUpdates looks for it first and
        // then sends one full refresh in place of the single runs.
        pendingUpdates.findOrInsert(-1) = 1;
        return nullptr;
    }
    if (!handler)
        return nullptr;
    CErrorList* err = handler->handleUIParam(this, 0, 0);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

// Moves the parameter to the selector's new group. An event without "index" reads as -1, and a
// group equal to the current one causes no refresh.
CErrorList* CUIParam::onGroupChange(CEventParams* params)
{
    const int index = params ? params->getInt("index", -1) : -1;
    if (index == group)
        return nullptr;
    group = index;
    refreshActive();
    if (deferUpdates) {
        pendingUpdates.findOrInsert(-1) = 1;
        return nullptr;
    }
    CErrorList* err = handler->handleUIParam(this, 0, 0);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CUIParam::onParamChange(CEventParams* params)
{
    if (!params || params->getInt("group", 0) != group)
        return nullptr;
    // The bridge also raises this event when its description arrives, which can change isReady, so
    // activity is settled before the handler reads values.
    updateActive();
    const bool replacing = params->getBool("is-replacing", false);
    const int offset = params->getInt("element-offset", 0);
    // A replacing change may alter the number of elements, so it is passed on with count 0, a full
    // refresh.
    const int count = replacing ? 0 : params->getInt("element-count", 0);
    if (!deferUpdates) {
        CErrorList* err = handler->handleUIParam(this, offset, count);
        return err ? ZEM_ERROR(err, getFullName()) : nullptr;
    }
    // One key per element lets overlapping changes fold together: offset 4 with count 3, then
    // offset 5 with count 3, leaves the keys 4, 5, 6 and 7.
    for (int i = 0; i < count; ++i)
        pendingUpdates.findOrInsert(offset + i) = 1;
    return nullptr;
}

// ---- Activity and gestures ---------------------------------------------------------

bool CUIParam::updateActive()
{
    refreshActive();
    return active;
}

void CUIParam::saveShared(const CString& text)
{
    if (CErrorList* err = sharedAttribute->saveValue(text)) {
        tellSaveFailure(this, ZEM_ERROR(err, getFullName()));
        // The control shows the value that is kept again, not the one lost.
        logError(updateSharedValueAttr());
    }
}

bool CUIParam::refreshActive()
{
    bool now;
    if (sharedAttribute)
        now = true;
    else
        now = bridge && element >= 0 && bridge->isReady();
    if (now != active) {
        // Stored before the handler is called, so a read or write the handler makes from inside
        // that call sees the new state and does not report it a second time.
        active = now;
        if (handler)
            logError(active ? handler->activateUIParam(this) : handler->deactivateUIParam(this));
    }
    return active;
}

int CUIParam::beginChange(bool merge, int mergeId)
{
    // Only the outermost call sets the merge options; those of nested calls are dropped. Nothing
    // goes to the bridge yet, so a click that changes no value leaves no undo step.
    if (changeDepth == 0) {
        beginPending = true;
        pendingMerge = merge;
        pendingMergeId = mergeId;
    }
    return ++changeDepth;
}

int CUIParam::endChange()
{
    if (changeDepth <= 0) {
        logFormatted(getFullName(), "endChange without beginChange ignored");
        changeDepth = 0;
        return 0;
    }
    // Inner ends only lower the depth. With two begins the first end returns 1 and keeps the
    // transaction open, and the second returns 0 and closes it.
    if (--changeDepth != 0)
        return changeDepth;
    if (!bridge || !refreshActive())
        return 0;
    // changeBegun is set only where sendPendingBegin has opened a transaction, so the bridge gets
    // no end without a begin.
    if (changeBegun)
        bridge->endChange();
    // A gesture that wrote nothing opened nothing and leaves nothing pending.
    pendingMergeId = -1;
    changeBegun = false;
    beginPending = false;
    pendingMerge = false;
    return 0;
}

// Opens the bridge's transaction for a waiting gesture. The value setters call it before they
// write, so the first write already falls inside the transaction; later calls find beginPending
// cleared and return at once.
void CUIParam::sendPendingBegin()
{
    if (!beginPending)
        return;
    if (bridge && refreshActive()) {
        bridge->beginChange(group, pendingMerge, pendingMergeId);
        changeBegun = true;
    }
    pendingMergeId = -1;
    beginPending = false;
    pendingMerge = false;
}

// Lets a caller open the transaction ahead of the first write. The result is 0 in every case and
// carries no information.
int CUIParam::flushPendingBegin()
{
    sendPendingBegin();
    return 0;
}

void CUIParam::beginDeferredUpdates()
{
    // A second call while deferring must not reach the clear below, or the changes gathered so far
    // would be lost.
    if (deferUpdates)
        return;
    deferUpdates = true;
    pendingUpdates.clear();
}

CErrorList* CUIParam::flushPendingUpdates()
{
    if (!deferUpdates)
        return nullptr;
    // Cleared first, so a change raised while the handler runs is delivered directly and does not
    // alter the set being walked.
    deferUpdates = false;
    if (pendingUpdates.find(-1)) {
        if (CErrorList* err = handler->handleUIParam(this, 0, 0))
            return ZEM_ERROR(err, getFullName());
    } else {
        int first = 0, length = 0;
        // Joins neighbouring keys into runs, where length 0 means no run is open. Keys met as 3,
        // 4, 5, 9 give the calls (3, 3) and (9, 1).
        for (auto& entry : pendingUpdates) {
            const int at = entry.key();
            if (length > 0 && at == first + length) {
                ++length;
                continue;
            }
            if (length > 0)
                if (CErrorList* err = handler->handleUIParam(this, first, length))
                    return ZEM_ERROR(err, getFullName());
            first = at;
            length = 1;
        }
        // The loop sends a run only when the next one starts, so the last run is still open here.
        if (length > 0)
            if (CErrorList* err = handler->handleUIParam(this, first, length))
                return ZEM_ERROR(err, getFullName());
    }
    pendingUpdates.clear();
    return nullptr;
}

// ---- Values ----------------------------------------------------------------------------

void CUIParam::setValueText(int elementOffset, const CString& text)
{
    sendPendingBegin();
    if (!refreshActive())
        return;
    if (bridge)
        bridge->setValueText(group, element + elementOffset, 0, text);
    else if (sharedAttribute)
        saveShared(text);
}

void CUIParam::setValue(int elementOffset, double first, double second, double third, double fourth, int g)
{
    sendPendingBegin();
    if (!refreshActive())
        return;
    if (bridge) {
        CUIParamValues v;
        v.values[0] = first, v.values[1] = second, v.values[2] = third, v.values[3] = fourth;
        bridge->setValue(groupOf(g), element + elementOffset, v);
    } else if (sharedAttribute) {
        // A shared attribute holds a single text, so only the first value is saved and the group
        // is ignored.
        saveShared(CString::fromDouble(first, 4));
    }
}

void CUIParam::setNormalizedValue(int elementOffset, double first, double second, double third, double fourth,
                                  int g)
{
    sendPendingBegin();
    if (!refreshActive())
        return;
    if (bridge) {
        CUIParamValues v;
        v.values[0] = first, v.values[1] = second, v.values[2] = third, v.values[3] = fourth;
        bridge->setNormalizedValue(groupOf(g), element + elementOffset, v);
    } else if (sharedAttribute) {
        saveShared(CString::fromDouble(first, 4));
    }
}

void CUIParam::setNormalizedValues(int elementOffset, int count, const CUIParamValues* values, bool isReplacing,
                                   int g)
{
    sendPendingBegin();
    if (!refreshActive())
        return;
    if (bridge) {
        // The bridge gets a flat pointer to the first element's doubles and finds the next
        // elements behind it, so CUIParamValues must stay a plain array of kUIParamMaxValues
        // doubles. A null values is passed on as null.
        bridge->setNormalizedValues(groupOf(g), element + elementOffset, count,
                                    values ? values->values : nullptr, isReplacing);
    } else if (sharedAttribute && count >= 1 && values) {
        saveShared(CString::fromDouble(values[0].values[0], 4));
    }
}

// Raw data goes to the parameter's own group only, and a shared attribute has none to write.
void CUIParam::setRawData(int elementOffset, int index, const CByteBuffer& data)
{
    sendPendingBegin();
    if (!refreshActive())
        return;
    if (bridge)
        bridge->setRawData(group, element + elementOffset, index, data);
}

void CUIParam::resetToDefault(int elementIndex, bool createUndo, bool useFirstElement)
{
    if (!refreshActive())
        return;
    if (bridge) {
        bridge->resetToDefault(group, elementIndex, -1, createUndo, useFirstElement);
    } else if (sharedAttribute) {
        saveShared(sharedAttribute->getStringAttrCopy("def-value", emptyString));
        // As in init, this plain read serves only to give the missing-attribute line.
        if (!sharedAttribute->findAttribute("def-value"))
            sharedAttribute->getStringAttr("def-value");
    }
}

// Common body of getValue and getNormalizedValue. An inactive parameter returns the values as
// CUIParamValues constructs them, without asking the bridge.
CUIParamValues CUIParam::readValues(int elementOffset, int g, bool normalized)
{
    CUIParamValues out;
    if (!refreshActive())
        return out;
    if (bridge) {
        const int at = element + elementOffset;
        const int gg = groupOf(g);
        if (at < bridge->getElementCount(gg)) {
            if (normalized)
                bridge->getNormalizedValues(gg, at, out.values);
            else
                bridge->getValues(gg, at, out.values);
        } else {
            // Past the group's end the element reads as its defaults.
            const int n = bridge->getParamCount() < kUIParamMaxValues ? bridge->getParamCount() : kUIParamMaxValues;
            // n is capped at kUIParamMaxValues because out.values has no room for more, even if
            // the bridge's elements are larger.
            for (int i = 0; i < n; ++i)
                out.values[i] = normalized ? bridge->getDefaultNormalizedValue(at, i) : bridge->getDefaultValue(at, i);
        }
    } else if (sharedAttribute) {
        // The sliders of the pointer precisions: they show what the drags use.
        const double fallback = parseDecimal(sharedAttribute->getStringAttrCopy("def-value", emptyString));
        // normalized plays no part for a shared attribute, so both getters give the same number.
        out.values[0] = CGlobalSettings::precisionOf(sharedValue.toDouble(0.0), fallback);
    }
    return out;
}

CUIParamValues CUIParam::getValue(int elementOffset, int g)
{
    return readValues(elementOffset, g, false);
}

CUIParamValues CUIParam::getNormalizedValue(int elementOffset, int g)
{
    return readValues(elementOffset, g, true);
}

void CUIParam::getValueText(int elementOffset, CString& out, int mode, int g)
{
    if (!refreshActive()) {
        out.clear();
        return;
    }
    if (bridge) {
        // A negative mode means the bridge's own text mode, looked up here so that both calls
        // below format alike.
        if (mode < 0)
            mode = bridge->getTextMode();
        const int at = element + elementOffset;
        const int gg = groupOf(g);
        if (at < bridge->getElementCount(gg))
            bridge->getValueText(gg, at, 0, out, mode);
        else
            bridge->formatDefaultValue(out, at, 0, mode);
    } else if (sharedAttribute) {
        // The text is handed out as stored, while readValues passes its number through
        // precisionOf, so the two can differ.
        out = sharedValue;
    } else {
        out.clear();
    }
}

// Reads 0 while inactive and for a shared attribute, which has no range here; getMaxValue does the
// same.
double CUIParam::getMinValue(int index)
{
    if (!refreshActive() || !bridge)
        return 0.0;
    return bridge->getMinValue(index);
}

double CUIParam::getMaxValue(int index)
{
    if (!refreshActive() || !bridge)
        return 0.0;
    return bridge->getMaxValue(index);
}

int CUIParam::getParamCount()
{
    if (sharedAttribute)
        return 1;
    if (!refreshActive() || !bridge)
        return 0;
    return bridge->getParamCount();
}

int CUIParam::getElementCount(int g)
{
    if (sharedAttribute)
        return 1;
    if (!refreshActive() || !bridge)
        return 0;
    return bridge->getElementCount(groupOf(g));
}

int CUIParam::getMaxElementCount()
{
    if (sharedAttribute)
        return 1;
    if (!refreshActive() || !bridge)
        return 0;
    // With 8 elements at most and element 3, offsets 0 to 4 remain and the result is 5. An element
    // of 10 would give -2, which is raised to 0.
    const int most = bridge->getMaxElementCount() - element;
    return most > 0 ? most : 0;
}

double CUIParam::getDefaultValue(int elementOffset, int index)
{
    // Activity is not checked, so the bridge is asked for its default even before it is ready.
    return bridge ? bridge->getDefaultValue(element + elementOffset, index) : 0.0;
}

double CUIParam::getDefaultNormalizedValue(int elementOffset, int index)
{
    return bridge ? bridge->getDefaultNormalizedValue(element + elementOffset, index) : 0.0;
}

double CUIParam::getDisplayNumber(double normalized, int index)
{
    if (!bridge)
        return 0.0;
    CString text;
    bridge->formatNormalized(text, normalized, index, -1);
    const int n = text.getLength();
    // At least one character must remain before the suffix. "12K" is cut to "12" and gives 12000,
    // while a lone "k" goes to parseDecimal whole.
    if (n >= 2) {
        const int last = text.isWide() ? text.wideText()[n - 1] : static_cast<unsigned char>(text.text()[n - 1]);
        if (last == 'k' || last == 'K')
            return parseDecimal(text.mid(0, n - 1)) * 1000.0;
    }
    return parseDecimal(text);
}

const CByteBuffer* CUIParam::getRawData(int elementOffset, int index)
{
    if (!refreshActive() || !bridge)
        return nullptr;
    const int at = element + elementOffset;
    if (at >= bridge->getElementCount(group))
        return nullptr;
    // Points into the buffer the bridge returned by reference, so the caller must not free it. The
    // null results above cover an inactive parameter, a shared attribute and an element past the
    // group's end.
    return &bridge->getRawData(group, at, index);
}

// Copies every element of the current group in one transaction of its own, opened on the target
// group. All values are read into a buffer first and then written with a single replacing call.
void CUIParam::copyGroupTo(int targetGroup)
{
    if (targetGroup == group || !bridge || !refreshActive())
        return;
    bridge->beginChange(targetGroup, false, -1);
    const int n = bridge->getElementCount(group);
    CArray<double, 32> values;
    values.setCount(n * kUIParamMaxValues);
    for (int i = 0; i < n; ++i) {
        double* at = values.getData() + i * kUIParamMaxValues;
        // The bridge may fill fewer than kUIParamMaxValues places, so the rest are zeroed to keep
        // leftover memory out of the write below.
        for (int k = 0; k < kUIParamMaxValues; ++k)
            at[k] = 0.0;
        bridge->getNormalizedValues(group, i, at);
    }
    bridge->setNormalizedValues(targetGroup, 0, n, values.getData(), true);
    bridge->endChange();
}

double CUIParam::parseDecimal(const CString& text)
{
    bool ok = false;
    const double value = text.toDouble(0.0, &ok);
    // Infinity and NaN are turned into 0 as well, so callers can calculate with the result
    // unchecked.
    return ok && std::isfinite(value) ? value : 0.0;
}

}  // namespace zem
