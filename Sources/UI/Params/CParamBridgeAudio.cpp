/*
 * Connects one engine parameter to the editor through the interface client. Setting "param"
 * subscribes the bridge; the engine's description then sets up the cache, and its value messages
 * update the cache and are passed on as "param-change". Reads come from that cache, with the
 * parameter's defaults standing in for elements it lacks. Writes do not touch the cached group
 * values: they go to the client as a change under the current transaction, if one is open.
 */
#include "UI/Params/CParamBridgeAudio.h"

#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "Core/CMath.h"

#include <cmath>

namespace zem {

void CParamBridgeAudio::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addAttrHandler("param", attrHandler<CParamBridgeAudio, &CParamBridgeAudio::updateParamAttr>);
    info->addMethodHandler("reset", methodHandler<CParamBridgeAudio, &CParamBridgeAudio::onReset>);
}

CErrorList* CParamBridgeAudio::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    if (!findAttribute("interface-client"))
        getStringAttr("interface-client");
    if (CErrorList* err = findObjectByAttr(interfaceClient, "interface-client", true))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

// The client holds a pointer to this bridge as a listener, so it is removed before the object goes
// away. An edit still open is cancelled rather than left pending. The ids return to -1, which
// makes a second call harmless.
void CParamBridgeAudio::deinit()
{
    if (interfaceClient) {
        if (listenerId != -1)
            interfaceClient->removeParamListener(listenerId);
        if (transactionId != -1)
            interfaceClient->cancelEdit(transactionId);
    }
    listenerId = -1;
    transactionId = -1;
    CObject::deinit();
}

CErrorList* CParamBridgeAudio::updateParamAttr()
{
    const CString name = getStringAttrCopy("param", emptyString);
    if (!findAttribute("param"))
        getStringAttr("param");
    if (!interfaceClient)
        return nullptr;
    // The old subscription ends before a new one starts, since only one listener id is kept. The
    // description belongs to the old parameter and is marked invalid until the new one has been
    // loaded.
    if (listenerId != -1) {
        interfaceClient->removeParamListener(listenerId);
        listenerId = -1;
        info.isValid = false;
    }
    if (!name.isEmpty())
        listenerId = interfaceClient->addParamListener(name, this);
    return nullptr;
}

CErrorList* CParamBridgeAudio::onReset(CEventParams* params)
{
    if (!isReady() || !params)
        return nullptr;
    const int group = params->getInt("group", 0);
    const int element = params->getInt("element", 0);
    const int undoId = params->getInt("undo-id", 0);
    const bool create = params->getBool("do-create-undo", false);
    const bool first = params->getBool("use-first-element", false);
    resetToDefault(group, element, undoId, create, first);
    return nullptr;
}

// ---- Engine messages ----------------------------------------------------------------

CErrorList* CParamBridgeAudio::updateParamInfo(CInputStream& in)
{
    if (CErrorList* err = info.load(in)) {
        info.isValid = false;
        // The error ends here: the bridge owns it, deletes it and reports success, leaving only
        // the invalid description as a trace.
        delete err;
        return nullptr;
    }
    if (!info.isValid)
        return nullptr;
    // The layout has to be in place before the defaults are imported, because it sets how many
    // values make up an element.
    valueCache.reset(info.layout);
    if (info.defValues.getCount() > 0)
        valueCache.importValues(*info.defValues[0], info.defData);
    CEventParams params;
    params.param("element-offset").setInt(0);
    params.param("element-count").setInt(0);
    // A new description affects groups 0 to 7 alike, so each gets its own event. The element count
    // of 0 tells these apart from an event that reports changed elements.
    for (int g = 0; g < 8; ++g) {
        params.param("group").setInt(g);
        logError(sendEventWithParams("param-change", params, false));
    }
    return nullptr;
}

void CParamBridgeAudio::updateParamValues(const CAudioParamChange& change)
{
    // A change with another layout is dropped: its values would be cut into elements of the wrong
    // size.
    if (!isReady() || change.getLayout() != valueCache.layout)
        return;
    // Applied before the event, so listeners that read back get the new values.
    valueCache.applyChange(change);
    CEventParams params;
    params.param("group").setInt(change.group);
    params.param("element-offset").setInt(change.element);
    params.param("element-count").setInt(change.count);
    params.param("is-replacing").setInt(change.truncate ? 1 : 0);
    logError(sendEventWithParams("param-change", params, false));
}

// ---- Reads and conversions ----------------------------------------------------------

void CParamBridgeAudio::lookup(int group, int element, double* out, int n) const
{
    // Zeroes everything asked for, so values beyond the element's size, or with no source at all,
    // read as 0.
    for (int i = 0; i < n; ++i)
        out[i] = 0.0;
    const int esize = valueCache.layout.esize;
    if (esize < 1 || n < 1)
        return;
    // Stops at the element's end; otherwise the copy would run into the next element's values.
    if (n > esize)
        n = esize;
    const double* from = nullptr;
    if (valueCache.valid && group >= 0 && group < valueCache.getGroupCount() && element >= 0 &&
        element < valueCache.getElementCount(group)) {
        // Elements lie one after another: with esize 2, element 3 starts at value 6. The product
        // is formed in 64 bits so that it cannot overflow an int.
        from = valueCache.getGroupValues(group) + int64_t(element) * esize;
    } else {
        // An element the group does not hold reads from the defaults: its own default element if
        // there is one, else element 0. With two default elements, element 1 reads default 1 and
        // element 5 reads default 0.
        const int held = valueCache.getDefaultElementCount();
        if (held > 0)
            from = valueCache.defaults.getValues() + int64_t(element >= 0 && element < held ? element : 0) * esize;
    }
    if (from)
        for (int i = 0; i < n; ++i)
            out[i] = from[i];
}

int CParamBridgeAudio::outCount() const
{
    const int esize = valueCache.layout.esize;
    return esize < kUIParamMaxValues ? esize : kUIParamMaxValues;
}

double CParamBridgeAudio::fromNormalized(double normalized, int index)
{
    CAudioParamConverter* cvt = isReady() ? info.getConverter(index) : nullptr;
    return cvt ? cvt->normToValue(info, index, normalized) : 0.0;
}

CString& CParamBridgeAudio::formatNormalized(CString& out, double normalized, int index, int mode)
{
    CAudioParamConverter* cvt = isReady() ? info.getConverter(index) : nullptr;
    if (!cvt) {
        out.clear();
        return out;
    }
    // Goes through the plain value, so both format methods give the same text for the same
    // setting.
    return formatValue(out, cvt->normToValue(info, index, normalized), index, mode);
}

double CParamBridgeAudio::toNormalized(double value, int index)
{
    CAudioParamConverter* cvt = isReady() ? info.getConverter(index) : nullptr;
    return cvt ? cvt->valueToNorm(info, index, value) : 0.0;
}

CString& CParamBridgeAudio::formatValue(CString& out, double value, int index, int mode)
{
    CAudioParamConverter* cvt = isReady() ? info.getConverter(index) : nullptr;
    if (!cvt) {
        out.clear();
        return out;
    }
    // A negative mode stands for the parameter's own text mode. The cache's data is passed along
    // because a value can be an id into it.
    out = cvt->valueToText(info, index, value, &valueCache.data, mode < 0 ? getTextMode() : mode);
    return out;
}

// Reads plain values into the caller's array and converts them in place. Entries from outCount()
// on are not written, so the caller must preset them if it reads all four.
void CParamBridgeAudio::getNormalizedValues(int group, int element, double* out)
{
    const int n = outCount();
    lookup(group, element, out, n);
    for (int i = 0; i < n; ++i)
        out[i] = toNormalized(out[i], i);
}

void CParamBridgeAudio::getValues(int group, int element, double* out)
{
    lookup(group, element, out, outCount());
}

double CParamBridgeAudio::getDefaultNormalizedValue(int element, int index)
{
    // Not ready gives 0.5 here, while getDefaultValue gives 0.
    if (!isReady())
        return 0.5;
    return toNormalized(getDefaultValue(element, index), index);
}

double CParamBridgeAudio::getDefaultValue(int element, int index)
{
    if (!isReady() || !validIndex(index))
        return 0.0;
    const int esize = valueCache.layout.esize;
    const int held = valueCache.getDefaultElementCount();
    if (held == 0)
        return 0.0;
    // Picks the default element by the same rule as lookup, so a default matches what an element
    // missing from the group reads as.
    return valueCache.defaults.getValues()[int64_t(element >= 0 && element < held ? element : 0) * esize + index];
}

CString& CParamBridgeAudio::formatDefaultValue(CString& out, int element, int index, int mode)
{
    return formatNormalized(out, getDefaultNormalizedValue(element, index), index, mode);
}

// A group that is not cached counts as empty, which lets setValues treat a write to it as starting
// from zero elements.
int CParamBridgeAudio::getElementCount(int group)
{
    if (group < 0 || !valueCache.valid || group >= valueCache.getGroupCount())
        return 0;
    return valueCache.getElementCount(group);
}

double CParamBridgeAudio::getMaxValue(int index)
{
    return validIndex(index) ? info.getMaxValue(index) : 0.0;
}

double CParamBridgeAudio::getMinValue(int index)
{
    return validIndex(index) ? info.getMinValue(index) : 0.0;
}

void CParamBridgeAudio::getValueText(int group, int element, int index, CString& out, int mode)
{
    CAudioParamConverter* cvt = validIndex(index) ? info.getConverter(index) : nullptr;
    if (!cvt) {
        out.clear();
        return;
    }
    double values[kUIParamMaxValues];
    // lookup copies from value 0 onward, so index + 1 slots are needed to reach the one wanted.
    // The fixed array covers indexes 0 to 3; larger ones take the growing array below.
    if (index < kUIParamMaxValues) {
        lookup(group, element, values, index + 1);
        out = cvt->valueToText(info, index, values[index], &valueCache.data, mode);
        return;
    }
    CArray<double, 8> wide;
    wide.setCount(index + 1);
    lookup(group, element, wide.getData(), index + 1);
    out = cvt->valueToText(info, index, wide[index], &valueCache.data, mode);
}

const CByteBuffer& CParamBridgeAudio::getRawData(int group, int element, int index)
{
    if (!validIndex(index))
        return emptyByteBuffer;
    CArray<double, 8> values;
    values.setCount(index + 1);
    lookup(group, element, values.getData(), index + 1);
    // For raw data the stored double is an id into the cache's data, hence the rounding to an
    // integer.
    return valueCache.data.getRaw(roundToInt(values[index]));
}

// ---- Writes -------------------------------------------------------------------------------

void CParamBridgeAudio::setValues(int group, int first, int count, const double* values, bool isReplacing)
{
    // A count of 0 may come with a null pointer; any other count needs values.
    if (!isReady() || !interfaceClient || count < 0 || first < 0 || (count > 0 && !values))
        return;
    changed = true;
    const int esize = valueCache.layout.esize;
    const int held = getElementCount(group);
    CAudioParamChange change;
    change.group = group;
    change.truncate = isReplacing;
    change.setLayout(valueCache.layout);
    // String and raw values are only ids, so the change has to carry the store that resolves them.
    change.data = &valueCache.data;
    // Writing inside the group or directly at its end leaves no gap, so the caller's values are
    // sent as they are.
    if (first <= held) {
        change.element = first;
        change.count = count;
        change.values = values;
        interfaceClient->setParamValues(listenerId, change, transactionId);
        return;
    }
    // Elements held..first-1 take their template values.
    const int total = first + count - held;
    // Holds the gap and the written elements in one run. With 2 elements held and one written at
    // 4, total is 3: elements 2 and 3 come from the defaults through lookup, and the written one
    // goes to slot 4 - 2 = 2. The change then starts at element 2.
    CArray<double, 16> run;
    run.setCount(total * esize);
    for (int e = held; e < first; ++e)
        lookup(group, e, run.getData() + int64_t(e - held) * esize, esize);
    for (int i = 0; i < count * esize; ++i)
        run[(first - held) * esize + i] = values[i];
    change.element = held;
    change.count = total;
    change.values = run.getData();
    interfaceClient->setParamValues(listenerId, change, transactionId);
}

void CParamBridgeAudio::setNormalizedValue(int group, int element, CUIParamValues normalized)
{
    if (!isReady())
        return;
    const int esize = valueCache.layout.esize;
    if (esize < 1)
        return;
    CArray<double, 8> values;
    values.setCount(esize);
    // Starts from the element's current values, because a write sends whole elements while the
    // caller supplies at most four values. With esize 6, values 0 to 3 are replaced and values 4
    // and 5 keep what they had.
    lookup(group, element, values.getData(), esize);
    for (int i = 0; i < outCount(); ++i)
        values[i] = fromNormalized(normalized.values[i], i);
    setValues(group, element, 1, values.getData(), false);
}

void CParamBridgeAudio::setNormalizedValues(int group, int first, int count, const double* normalized,
                                            bool isReplacing)
{
    if (!isReady() || count < 0 || (count > 0 && !normalized))
        return;
    const int esize = valueCache.layout.esize;
    if (esize < 1)
        return;
    CArray<double, 16> run;
    run.setCount(count * esize);
    for (int e = 0; e < count; ++e) {
        double* at = run.getData() + int64_t(e) * esize;
        lookup(group, first + e, at, esize);
        // The two sides have different strides: the source always has four doubles per element,
        // the target esize. With esize 2, element 3 is read from index 12 and written at index 6.
        for (int i = 0; i < outCount(); ++i)
            at[i] = fromNormalized(normalized[e * kUIParamMaxValues + i], i);
    }
    setValues(group, first, count, run.getData(), isReplacing);
}

void CParamBridgeAudio::setValue(int group, int element, CUIParamValues values)
{
    const int esize = valueCache.layout.esize;
    if (!isReady() || esize < 1)
        return;
    CArray<double, 8> run;
    run.setCount(esize);
    // Values past the fourth keep their current contents, as in setNormalizedValue.
    lookup(group, element, run.getData(), esize);
    for (int i = 0; i < outCount(); ++i)
        run[i] = values.values[i];
    setValues(group, element, 1, run.getData(), false);
}

void CParamBridgeAudio::setValueText(int group, int element, int index, const CString& text)
{
    if (!isReady() || !validIndex(index))
        return;
    double value = 0.0;
    if (valueCache.layout.dtype == kParamDataDouble) {
        CAudioParamConverter* cvt = info.getConverter(index);
        bool ok = false;
        if (!cvt)
            return;
        value = cvt->textToValue(info, index, text, &ok);
        // Text that cannot be parsed leaves the parameter as it was.
        if (!ok)
            return;
    } else {
        // The text goes into the cache's data first, and the id returned for it becomes the value
        // that is written.
        value = valueCache.data.addString(text);
    }
    CArray<double, 8> run;
    run.setCount(valueCache.layout.esize);
    lookup(group, element, run.getData(), valueCache.layout.esize);
    run[index] = value;
    setValues(group, element, 1, run.getData(), false);
}

void CParamBridgeAudio::setRawData(int group, int element, int index, const CByteBuffer& data)
{
    if (!isReady() || !validIndex(index) || valueCache.layout.dtype != kParamDataRaw)
        return;
    const int32_t id = valueCache.data.addRaw(data);
    CArray<double, 8> run;
    run.setCount(valueCache.layout.esize);
    // Only the value at index changes; the rest of the element is sent back as read.
    lookup(group, element, run.getData(), valueCache.layout.esize);
    run[index] = id;
    setValues(group, element, 1, run.getData(), false);
}

void CParamBridgeAudio::copyGroup(int sourceGroup, int targetGroup, int transaction)
{
    if (!isReady() || !interfaceClient)
        return;
    CAudioParamChange change;
    change.group = targetGroup;
    change.element = 0;
    // The target is replaced rather than merged, so it takes over the source's element count.
    change.truncate = true;
    change.setLayout(valueCache.layout);
    change.data = &valueCache.data;
    const int n = getElementCount(sourceGroup);
    // An empty or unknown source group sends a count of 0 with no values.
    change.count = n;
    change.values = n > 0 ? valueCache.getGroupValues(sourceGroup) : nullptr;
    // Uses the transaction passed in, not the one opened by beginChange.
    interfaceClient->setParamValues(listenerId, change, transaction);
}

// ---- Transactions ----------------------------------------------------------------------------

CString CParamBridgeAudio::labelFor(const char* verb, int group, bool withGroup)
{
    // The verb brings its own leading space: a parameter shown as "Gain" gives "Gain change",
    // followed by the group's name in brackets if wanted.
    CString label = info.visualName;
    label.appendText(verb);
    if (withGroup && interfaceClient) {
        label.appendText(" (");
        label.append(interfaceClient->getGroupName(group));
        label.appendText(")");
    }
    return label;
}

void CParamBridgeAudio::beginChange(int group, int merge, int mergeId)
{
    if (!isReady() || !interfaceClient)
        return;
    // Only one transaction id is kept, so an edit still open is cancelled; overwriting its id
    // would leave nobody able to end it.
    if (transactionId != -1)
        interfaceClient->cancelEdit(transactionId);
    // The group serves only the label here; each write names its own group.
    transactionId = interfaceClient->beginEdit(labelFor(" change", group, !info.isSingleGroup), merge != 0, mergeId);
    changed = false;
}

void CParamBridgeAudio::endChange()
{
    // Without an open transaction this does nothing, so an extra call has no effect.
    if (transactionId == -1 || !interfaceClient)
        return;
    interfaceClient->endEdit(transactionId, emptyString);
    transactionId = -1;
}

void CParamBridgeAudio::setUndoStep(int id)
{
    // Passing -1 only lets go of the id, without ending or cancelling the edit at the client. It
    // is handled before the readiness check, so letting go works at any time.
    if (id == -1) {
        transactionId = -1;
        return;
    }
    if (!isReady() || !interfaceClient)
        return;
    if (transactionId != -1)
        interfaceClient->cancelEdit(transactionId);
    changed = false;
    // Later writes join this edit, and endChange ends it just like one begun here.
    transactionId = id;
}

void CParamBridgeAudio::resetToDefault(int group, int element, int undoId, bool createUndo, bool useFirstElement)
{
    if (!interfaceClient)
        return;
    // With no edit given and one wanted, the reset gets an edit of its own, begun and ended around
    // it. Its id stays local, so a transaction opened by beginChange is not disturbed.
    if (undoId == -1 && createUndo) {
        const int32_t id =
            interfaceClient->beginEdit(labelFor(" reset", group, group != -1 && !info.isSingleGroup), false, -1);
        interfaceClient->resetParamToDefault(listenerId, group, element, id, useFirstElement);
        interfaceClient->endEdit(id, emptyString);
        return;
    }
    // Otherwise the caller's id is passed on unchanged, and ending that edit is left to the
    // caller.
    interfaceClient->resetParamToDefault(listenerId, group, element, undoId, useFirstElement);
}

}  // namespace zem
