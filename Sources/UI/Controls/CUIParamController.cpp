/*
 * Turns drags, wheel steps and direct values into writes to one UI parameter. A gesture runs
 * `beginDrag`, then `drag` or `setValue` repeatedly, then `endDrag`; `beginDrag` snapshots the
 * selected elements, and each drag step is computed from that snapshot. Results go through
 * `writeElement` at once, or wait in `pendingValues` while an update timer exists. `isChangeBegun`
 * is shared by these paths, so that one change of the parameter spans the gesture. The parameters
 * are looked up lazily, so entry points call `resolveUIParams` first and return when there is
 * none.
 */
#include "UI/Controls/CUIParamController.h"

#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "Core/CGlobalSettings.h"
#include "Core/CMath.h"
#include "Core/Log.h"
#include "UI/Params/CUIParam.h"

#include <cmath>

namespace zem {

namespace {

// Makes a plain function out of a member function, as the scheme tables take handlers that receive
// a CObject. The cast relies on the handler being registered for this class or a subclass.
template <CErrorList* (CUIParamController::*Method)()>
CErrorList* controllerHandler(CObject* object)
{
    CErrorList* err = (static_cast<CUIParamController*>(object)->*Method)();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

template <CErrorList* (CUIParamController::*Method)(CEventParams*)>
CErrorList* controllerMethod(CObject* object, CEventParams* params)
{
    CErrorList* err = (static_cast<CUIParamController*>(object)->*Method)(params);
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

// An int parameter of a method call; missing or not an integer: -1.
int32_t intParam(CEventParams* params, const char* name)
{
    // The fallback of -1 is also the mark for "every element", so a call without "element" or
    // "element-count" acts on the whole group.
    if (!params)
        return -1;
    auto it = params->find(name);
    if (!it || it.value().getType() != kAttrInt)
        return -1;
    return it.value().getInt(-1);
}

}  // namespace

void CUIParamController::registerScheme(CClassInfo* info)
{
    CView::registerScheme(info);
    info->addAttrHandler("update-fps", controllerHandler<&CUIParamController::attrUpdateFps>);
    info->addMethodHandler("advance-scale", controllerMethod<&CUIParamController::onAdvanceScale>);
    info->addMethodHandlerNoParams("finish-scale", controllerHandler<&CUIParamController::onFinishScale>);
    info->addMethodHandler("scale", controllerMethod<&CUIParamController::onScale>);
    info->addMethodHandler("start-scale", controllerMethod<&CUIParamController::onStartScale>);
    info->addMethodHandlerNoParams("update-timer", controllerHandler<&CUIParamController::onUpdateTimer>);
}

// ---- Arithmetic -----------------------------------------------------------------

double CUIParamController::clampUnit(double v)
{
    // A NaN fails both comparisons and is returned as it is; `writeElement` then refuses it.
    if (v < 0.0)
        return 0.0;
    if (v > 1.0)
        return 1.0;
    return v;
}

double CUIParamController::centreOf(const double* values, int32_t count)
{
    // The bounds start crossed, so the first value in [0, 1] sets them and an empty list yields
    // 0.5. The result is the middle of the range, not the mean: 0.2, 0.3 and 0.8 give 0.5.
    double lo = 1.0, hi = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        if (values[i] < lo)
            lo = values[i];
        if (values[i] > hi)
            hi = values[i];
    }
    return 0.5 * (lo + hi);
}

// ---- Life ---------------------------------------------------------------------

CErrorList* CUIParamController::init()
{
    if (CErrorList* err = CView::init())
        return ZEM_ERROR(err, fullName);
    isAxisZero = getBoolAttr("is-axis-zero", false);
    useFirstElementReset = getBoolAttr("use-first-element-reset", false);
    if (CErrorList* err = findObjectChecked(globalSettings, "ui.global-settings"))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

void CUIParamController::deinit()
{
    // The UI parameter may be a later sibling already gone: close only when
    // the path still leads to it.
    if (isChangeBegun && uiParam) {
        // `uiParam` is only compared until the path has led to the same object; calling it earlier
        // could touch a destroyed one.
        const CString& path = getStringAttr("ui-param");
        if (!path.isEmpty() && findObject(path) == uiParam)
            uiParam->endChange();
    }
    isChangeBegun = false;
    CView::deinit();
}

CErrorList* CUIParamController::resolveOne(CUIParam*& param, const char* attr)
{
    CErrorList* err = findObjectByAttr(param, attr, false);
    // A failed look-up leaves null, which makes the next `resolveUIParams` try again.
    if (err)
        param = nullptr;
    return err;
}

void CUIParamController::resolveUIParams()
{
    if (!uiParam) {
        logError(resolveOne(uiParam, "ui-param"));
        // `valueIndex` is set once, when the parameter is found: two values per element select
        // index 1, any other number index 0.
        if (uiParam)
            valueIndex = uiParam->getParamCount() == 2 ? 1 : 0;
    }
    if (!uiParamCount)
        logError(resolveOne(uiParamCount, "ui-param-count"));
}

int32_t CUIParamController::getElementCount()
{
    if (!uiParam)
        return 0;
    if (!uiParamCount)
        return uiParam->getElementCount();
    // A count read from a value: never beyond what the parameter can hold.
    const int32_t n = roundToInt(uiParamCount->getValue(0).values[0]);
    const int32_t most = uiParam->getMaxElementCount();
    return n < 0 ? 0 : (n > most ? most : n);
}

void CUIParamController::resolveSelection(int32_t& first, int32_t& count)
{
    // One -1 is enough to drop the other argument as well: first 3 with count -1 becomes 0 and the
    // full element count.
    if (first == -1 || count == -1) {
        first = 0;
        count = getElementCount();
    }
    // Outside input (a rounded plain value, a method parameter) must not
    // drive the loops, or the bridge's gap filling, beyond the capacity.
    const int32_t most = uiParam ? uiParam->getMaxElementCount() : 0;
    if (first < 0 || count < 0 || first >= most) {
        first = first < 0 ? 0 : first;
        count = 0;
        return;
    }
    // Subtracting avoids the overflow that first + count could have. With a capacity of 8, first 6
    // and count 5 leave a count of 2.
    if (count > most - first)
        count = most - first;
}

double CUIParamController::getNormalizedElementValue(int32_t element)
{
    return uiParam ? uiParam->getNormalizedValue(element).values[valueIndex] : 0.0;
}

double CUIParamController::getElementValue(int32_t element)
{
    return uiParam ? uiParam->getValue(element).values[valueIndex] : 0.0;
}

void CUIParamController::setNormalizedElementValue(int32_t element, double value)
{
    writeElement(element, value);
}

void CUIParamController::setElementValue(int32_t element, double value)
{
    if (!uiParam)
        return;
    if (!std::isfinite(value)) {
        writeElement(element, value);  // logs the skip
        return;
    }
    // The whole element is read first because `setValue` takes all four values; only the one at
    // `valueIndex` is replaced.
    CUIParamValues v = uiParam->getValue(element);
    v.values[valueIndex] = value;
    uiParam->setValue(element, v.values[0], v.values[1], v.values[2], v.values[3]);
}

void CUIParamController::writeElement(int32_t element, double v)
{
    if (!uiParam)
        return;
    if (!std::isfinite(v)) {
        // The flag is never reset, so one controller logs this once in its life, however many
        // elements are skipped.
        if (!loggedNonFinite) {
            loggedNonFinite = true;
            CString line("Non-finite value not written: ");
            line.append(fullName.narrowedCopy());
            logLine(line);
        }
        return;
    }
    CUIParamValues values = uiParam->getNormalizedValue(element);
    // The comparison is exact, with no tolerance, so even the smallest difference is written.
    if (values.values[valueIndex] == v)
        return;
    values.values[valueIndex] = v;
    uiParam->setNormalizedValue(element, values.values[0], values.values[1], values.values[2], values.values[3]);
}

double CUIParamController::computeCentre()
{
    if (isAxisZero)
        return 0.5;
    // The range covers the whole group, not the selection, so scaling a few elements still moves
    // them about the centre of all.
    const int32_t n = getElementCount();
    double lo = 1.0, hi = 0.0;
    for (int32_t e = 0; e < n; ++e) {
        const double x = getNormalizedElementValue(e);
        if (x < lo)
            lo = x;
        if (x > hi)
            hi = x;
    }
    return 0.5 * (lo + hi);
}

void CUIParamController::openChange()
{
    // Called before each write of a gesture, but only the first call opens the change; `endDrag`
    // or `deinit` closes it. The caller must have checked `uiParam`.
    if (isChangeBegun)
        return;
    uiParam->beginChange(false, -1);
    isChangeBegun = true;
}

// ---- Gestures -------------------------------------------------------------------

void CUIParamController::beginDrag(int32_t mode, int32_t first, int32_t count, CUIParamController* master)
{
    resolveUIParams();
    if (!uiParam)
        return;
    // The factor is read once per gesture, so a settings change in the middle does not make the
    // values jump.
    dragPrecision = globalSettings ? globalSettings->dragFactor : 0.0;
    dragMode = mode;
    resolveSelection(first, count);
    firstElement = first;
    // These normalized values are the base of every later `drag`. Because steps do not build on
    // written values, clamping loses nothing: elements pushed against 1 return to their old
    // spacing when the pointer comes back.
    startValues.setCount(0);
    for (int32_t i = 0; i < count; ++i)
        startValues.append(getNormalizedElementValue(first + i));
    centreValue = computeCentre();
    // A drag that follows a master leaves the cursor to it: hiding, warping
    // or restoring it here would move the master's pointer mid-gesture and
    // lose that motion.
    isCursorHandled = mode != kDirectMode && !master;
    logError(dragInfo.startDrag(this, master ? &master->dragInfo : nullptr, true, isCursorHandled, isCursorHandled));
    isChangeBegun = false;
    isDragActive = true;
}

double CUIParamController::drag(bool fine, bool invert, bool limitAtEnds)
{
    // Direct mode has no pointer distance to apply; its values come through `setValue`.
    if (!isDragActive || dragMode == kDirectMode)
        return 0.0;
    resolveUIParams();
    if (!uiParam)
        return 0.0;
    dragInfo.updateDrag(fine);
    if (isCursorHandled && dragInfo.getDistanceFromStart() > kRecenterDistance)
        dragInfo.recenterCursor();
    double d = dragInfo.value.y;
    if (invert)
        d = -d;
    double result = 0.0;
    const int32_t n = startValues.getCount();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t element = firstElement + i;
        const double s = startValues[i];
        // With d = -20 and a precision of 0.005, dp is -0.1. Offset mode then takes a start of 0.5
        // to 0.6; scale mode with centre 0.5 takes a start of 0.8 to 1.1 * 0.3 + 0.5 = 0.83.
        const double dp = d * dragPrecision;
        double g = 0.0;
        if (dragMode == kOffsetMode)
            g = offsetValue(s, dp);
        else if (dragMode == kScaleMode)
            g = scaleValue(s, centreValue, dp);
        // The test uses the value before clamping, and the margin of 0.0001 keeps rounding errors
        // at 0 and 1 from counting as an overrun.
        if (limitAtEnds && (g < -0.0001 || g > 1.0001))
            dragInfo.limitAtCurrentValue();
        double v = clampUnit(g);
        if (updateTimer) {
            pendingValues.findOrInsert(element) = v;
        } else {
            openChange();
            // A discrete parameter is rounded in plain units and converted back. If the bridge
            // maps [0, 1] evenly onto 0 to 4, 0.6 becomes 2.4, then 2, then 0.5.
            if (uiParam->updateActive() && uiParam->getBridge() && uiParam->getBridge()->isDiscrete()) {
                CParamBridge* bridge = uiParam->getBridge();
                const double p = roundHalfAway(bridge->fromNormalized(v, valueIndex));
                v = bridge->toNormalized(p, valueIndex);
            }
            writeElement(element, v);
        }
        // The caller gets the first element's value after clamping and any rounding, even when it
        // is still waiting for the timer.
        if (i == 0)
            result = v;
    }
    return result;
}

void CUIParamController::endDrag()
{
    // The flush must come before `endChange`: it may be what opens the change, and its writes
    // belong to the same undo step.
    if (updateTimer)
        logError(onUpdateTimer());
    if (isChangeBegun) {
        if (uiParam)
            uiParam->endChange();
        isChangeBegun = false;
    }
    if (isDragActive)
        dragInfo.stopDrag();
    startValues.setCount(0);
    isDragActive = false;
}

CErrorList* CUIParamController::onUpdateTimer()
{
    // Reached both from the timer's tick and from `endDrag`. Without a parameter the waiting
    // values have no target and are dropped.
    if (!uiParam) {
        pendingValues.clear();
        return nullptr;
    }
    for (auto& entry : pendingValues) {
        openChange();
        writeElement(entry.key(), entry.value());
    }
    pendingValues.clear();
    return nullptr;
}

void CUIParamController::wheel(double delta, int32_t first, int32_t count, bool fine)
{
    // The wheel opens and closes a change of its own, which must not happen inside one that a drag
    // has open.
    if (isChangeBegun)
        return;
    resolveUIParams();
    if (!uiParam)
        return;
    double step = 0.0;
    CParamBridge* bridge = uiParam->getBridge();
    if (uiParam->updateActive() && bridge && bridge->isDiscrete()) {
        // For a discrete parameter neither the size of `delta` nor `fine` matters; the step is the
        // normalized form of 1 or -1.
        step = bridge->toNormalized(delta > 0.01 ? 1.0 : -1.0, valueIndex);
    } else {
        const double wheelFactor = globalSettings ? globalSettings->wheelFactor : 0.0;
        const double fineFactor = fine && globalSettings ? globalSettings->shiftFactor : 1.0;
        // With a wheel factor of 0.05, a delta of 2 and a shift factor of 0.1, the step is 0.01 in
        // fine mode and 0.1 otherwise.
        step = wheelFactor * delta * fineFactor;
    }
    // Within the parameter's capacity only; a count below 1 writes nothing.
    const int64_t most = uiParam->getMaxElementCount();
    // The sum is made in 64 bits because first + count may exceed 32. With a capacity of 8, first
    // 2 and count 2147483647 end at 8.
    const int64_t end = int64_t(first) + (count > 0 ? count : 0);
    const int32_t last = int32_t(end < most ? end : most);
    uiParam->beginChange(true, count == 1 ? first : -1);
    // A negative first starts at 0 without moving the end: first -1 and count 3 write elements 0
    // and 1.
    for (int32_t e = first < 0 ? 0 : first; e < last; ++e)
        writeElement(e, clampUnit(getNormalizedElementValue(e) + step));
    uiParam->endChange();
    // A drag may be active that has not written yet. Its start values move by the same step, so
    // its next update continues from the wheel's result instead of undoing it.
    for (int32_t i = 0; i < startValues.getCount(); ++i) {
        const int32_t element = firstElement + i;
        if (element >= first && int64_t(element) < int64_t(first) + count)
            startValues[i] += step;
    }
}

void CUIParamController::setValue(double value)
{
    resolveUIParams();
    if (!uiParam || !isDragActive || dragMode != kDirectMode)
        return;
    const double v = clampUnit(value);
    // Direct mode uses the snapshot only for its length, which is the number of elements
    // `beginDrag` selected.
    for (int32_t i = 0; i < startValues.getCount(); ++i) {
        const int32_t element = firstElement + i;
        if (updateTimer) {
            pendingValues.findOrInsert(element) = v;
        } else {
            openChange();
            writeElement(element, v);
        }
    }
}

void CUIParamController::resetValue(int32_t first, int32_t count)
{
    resolveUIParams();
    if (!uiParam)
        return;
    resolveSelection(first, count);
    // The parameter restores its own default, so `writeElement` and the waiting values play no
    // part here.
    for (int32_t e = first; e < first + count; ++e)
        uiParam->resetToDefault(e, true, useFirstElementReset);
}

void CUIParamController::scaleElements(double factor, int32_t first, int32_t count)
{
    resolveUIParams();
    if (!uiParam)
        return;
    // The centre is taken before any write, as each write can shift it. Values 0.2 and 0.8 with
    // factor 0.5 become 0.35 and 0.65; computing it again after the first write would use 0.575
    // for the second.
    const double c = computeCentre();
    resolveSelection(first, count);
    uiParam->beginChange(false, -1);
    // Each call starts from the current values, so repeated calls multiply, unlike a scale drag,
    // which starts from its snapshot.
    for (int32_t e = first; e < first + count; ++e)
        writeElement(e, clampUnit(c + (getNormalizedElementValue(e) - c) * factor));
    uiParam->endChange();
}

// ---- Methods ----------------------------------------------------------------------

CErrorList* CUIParamController::onStartScale(CEventParams* params)
{
    // With no master, this drag handles the cursor itself.
    beginDrag(kScaleMode, intParam(params, "element"), intParam(params, "element-count"), nullptr);
    return nullptr;
}

CErrorList* CUIParamController::onAdvanceScale(CEventParams* params)
{
    // Does nothing unless a drag is active; the returned value is not needed here.
    drag(paramBool(params, "is-shift"), false, false);
    return nullptr;
}

CErrorList* CUIParamController::onFinishScale()
{
    endDrag();
    return nullptr;
}

CErrorList* CUIParamController::onScale(CEventParams* params)
{
    scaleElements(paramDouble(params, "scale"), intParam(params, "element"), intParam(params, "element-count"));
    return nullptr;
}

CErrorList* CUIParamController::attrUpdateFps()
{
    const int32_t n = getIntAttr("update-fps", 0);
    if (n < 1) {
        if (updateTimer) {
            // Listening stops while the timer can still give its name. With the pointer null,
            // later drags write directly again.
            unlistenObject(updateTimer->getFullName(), "tick");
            updateTimer->releaseBridged();
            updateTimer = nullptr;
            pendingValues.clear();
        }
        return nullptr;
    }
    // An existing timer only gets the new rate, so the tick is not listened to twice.
    if (updateTimer) {
        if (CErrorList* err = updateTimer->setIntAttr("fps", n, true))
            return ZEM_ERROR(err, fullName);
        return nullptr;
    }
    CAttrMap creation;
    creation.findOrInsert("fps").setInt(n);
    CObject* timer = nullptr;
    CErrorList* err = createChild(timer, "core:timer", "update-timer", true, &creation, nullptr);
    updateTimer = timer;
    if (err)
        return ZEM_ERROR(err, fullName);
    // Each tick calls this object's "update-timer" method, which `registerScheme` binds to
    // `onUpdateTimer`.
    listenObject(updateTimer->getFullName(), "tick", "update-timer");
    return nullptr;
}

}  // namespace zem
