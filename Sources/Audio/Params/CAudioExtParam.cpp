/*
 * Connects one element of a parameter with one host parameter and keeps its normalised value in
 * cachedValue. Values from the host enter through setNormalized, which converts them and calls the
 * parameter's applyChange. Changes by others come in through update, and refresh recaches the
 * element and defers a report to the host bridge. In both directions a value equal to the cached
 * one stops there, which keeps host and parameter from echoing each other. init must have bound
 * the parameter before update or refresh can work, and setHost supplies the bridge later.
 */
#include "Audio/Params/CAudioExtParam.h"

#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"

#include <cmath>

namespace zem {

CErrorList* CAudioExtParam::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    cachedValue = 0.0;
    // With no bridge set, the refresh at the end of init fills the cache without reporting to the
    // host.
    hostBridge = nullptr;
    if (CErrorList* err = findObjectByAttr(collector, "param-collector", true))
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = attrExtName())
        return ZEM_ERROR(err, getFullName());
    elementIndex = getIntAttr("element-index", 0);
    group = getIntAttr("group", 0);
    param = collector->getParam(getStringAttr("param-name"));
    // Attached before the first refresh: a change made between the two is either read by refresh
    // or announced to update. In the other order it could be missed.
    attach(collector, CBridgeChannel(reinterpret_cast<uintptr_t>(param)));
    CAudioParamLockContext context(param->getLock(), nullptr);
    refresh(context);
    return nullptr;
}

CErrorList* CAudioExtParam::attrExtName()
{
    extName = getStringAttr("ext-name");
    // Seven characters pass and eight fail; an empty name is refused with the same error.
    if (extName.isEmpty() || extName.getLength() > 7)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioExtParam_attrExtName_LongName Externalized parameter name '%1' is too long",
                         extName);
    return nullptr;
}

void CAudioExtParam::deinit()
{
    attach(nullptr, 0);
    CObject::deinit();
}

void CAudioExtParam::setHost(int32_t index, CAudioExtParamHostBridge* bridge)
{
    hostIndex = index;
    hostBridge = bridge;
}

void CAudioExtParam::refresh(CAudioParamLockContext& context)
{
    const CAudioParamInfo& info = param->info;
    CAudioParamConverter* converter = info.getConverter(0);
    if (!info.isValid || !converter)
        return;
    const double norm = converter->valueToNorm(info, 0, param->controlStorage.getElementValue(group, elementIndex));
    if (norm == cachedValue.load(std::memory_order_relaxed))
        return;
    // Cached before the report is deferred, so a host that reads the value back from inside
    // automate finds the new one.
    cachedValue.store(norm, std::memory_order_relaxed);
    if (hostBridge)
        context.defer(hostBridge, hostIndex, norm);
}

void CAudioExtParam::update(const CBridgeNotice* notice)
{
    const auto* n = static_cast<const CAudioParamChangeNotice*>(notice);
    if (!n || n->param != param || !n->change || !n->lockContext)
        return;
    const CAudioParamChange& c = *n->change;
    // A change of elements 2 to 4 (element 2, count 3) concerns entries 2, 3 and 4; entry 5 is
    // passed over unless the change truncates. The entry's own changes are skipped because
    // setNormalized has cached the host's value already. A whole-storage change refreshes without
    // these tests, whatever its source.
    if (c.group != kParamGroupAll) {
        // A truncating change (a program or preset with a shorter group)
        // also drops the elements past its end: the host must then be shown
        // what the audio uses for them, not the digit it had before.
        if (c.source == static_cast<const void*>(this) || c.group != group || elementIndex < c.element ||
            (!c.truncate && int64_t(elementIndex) >= int64_t(c.element) + c.count))
            return;
    }
    refresh(*n->lockContext);
}

void CAudioExtParam::setNormalized(double value)
{
    // NaN has to be caught here: both comparisons of the limiter below are false for it, so it
    // would pass through.
    if (!param || !std::isfinite(value))
        return;
    value = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    CAudioParamLockContext context(param->getLock(), nullptr);
    const CAudioParamInfo& info = param->info;
    CAudioParamConverter* converter = info.getConverter(0);
    if (!info.isValid || !converter || value == cachedValue.load(std::memory_order_relaxed))
        return;
    // The cache keeps the host's own number, even where the converter rounds it to a discrete
    // step. It must be set before applyChange, because update ignores the notice of that change.
    cachedValue.store(value, std::memory_order_relaxed);
    const double converted = converter->normToValue(info, 0, value);
    const CAudioParamStorage& storage = param->controlStorage;
    // Only with one plain double per element can a stored value be compared with the converted one
    // or copied as filling.
    const bool plainDoubles =
        storage.valid && storage.layout.esize == 1 && storage.layout.dtype == kParamDataDouble;
    // A group the storage does not have yet counts as empty.
    const int32_t have = group < storage.getGroupCount() ? storage.getElementCount(group) : 0;
    // A value the element already holds (a discrete one the host's value
    // rounds to again) changes nothing: no change to queue or report. A
    // registry's selector is the exception: picking the same program again
    // reloads it.
    if (!param->registry && plainDoubles && elementIndex >= 0 && elementIndex < have &&
        storage.getElementValue(group, elementIndex) == converted)
        return;
    CAudioParamChange change = CAudioParamChange::single(group, elementIndex, storage.layout, &converted, this,
                                                         &storage.data);
    // An element past the end of a shorter group (a digit a short program
    // does not hold) would be refused while the host shows it: the group
    // grows to it in one change, the elements between taking the values
    // the host is shown for them.
    double values[kMaxFilledElements + 1];
    // With 2 elements held and element 5 set, values takes elements 2, 3 and 4 and then the new
    // value, sent as element 2, count 4. An element directly after the last needs no filling. Past
    // 32 missing elements the change stays a single one, which applyChange refuses because it
    // would leave a gap.
    if (plainDoubles && elementIndex > have && elementIndex - have <= kMaxFilledElements) {
        for (int32_t j = have; j < elementIndex; ++j)
            values[j - have] = storage.getElementValue(group, j);
        values[elementIndex - have] = converted;
        change.element = have;
        change.count = elementIndex - have + 1;
        change.values = values;
    }
    // The lock is already held, so its context is handed on; reports deferred by other entries
    // wait until it is left.
    param->applyChange(change, &context, CAudioParamChangeOptions());
}

void CAudioExtParam::getDisplay(CString& out)
{
    normalizedToText(out, cachedValue.load(std::memory_order_relaxed));
}

void CAudioExtParam::normalizedToText(CString& out, double value)
{
    out = CString();
    if (!param)
        return;
    CAudioParamLockContext context(param->getLock(), nullptr);
    const CAudioParamInfo& info = param->info;
    CAudioParamConverter* converter = info.getConverter(0);
    if (!info.isValid || !converter) {
        out = CString();
        return;
    }
    // The value takes the same way back as in setNormalized, so the text shows what the parameter
    // would hold for it, rounding included.
    out = converter->valueToText(info, 0, converter->normToValue(info, 0, value), &param->controlStorage.data,
                                 kConvertHost);
}

void CAudioExtParam::getLabel(CString& out)
{
    out = CString();
    if (!param)
        return;
    CAudioParamLockContext context(param->getLock(), nullptr);
    CAudioParamConverter* converter = param->info.getConverter(0);
    out = param->info.isValid && converter ? converter->label : CString();
}

double CAudioExtParam::elementDefault()
{
    const CAudioParamStorage& storage = param->controlStorage;
    const int32_t n = storage.getDefaultElementCount();
    if (n == 0)
        return 0.0;
    // An index past the defaults, or a negative one, falls back to the first default.
    const int32_t e = elementIndex >= 0 && elementIndex < n ? elementIndex : 0;
    // Defaults lie one after another with esize doubles each, so this is the first double of
    // element e.
    return storage.defaults.getValues()[int64_t(e) * storage.layout.esize];
}

double CAudioExtParam::textToNormalized(const CString& text)
{
    if (!param)
        return 0.5;
    CAudioParamLockContext context(param->getLock(), nullptr);
    const CAudioParamInfo& info = param->info;
    CAudioParamConverter* converter = info.getConverter(0);
    if (!info.isValid || !converter)
        return 0.5;
    bool ok = false;
    double value = converter->textToValue(info, 0, text, &ok);
    // Whatever textToValue returned for an unreadable text is replaced before it is normalised.
    if (!ok)
        value = elementDefault();
    return converter->valueToNorm(info, 0, value);
}

// Gives the default, not the current value, which getCachedValue returns.
double CAudioExtParam::getNormalized()
{
    if (!param)
        return 0.5;
    CAudioParamLockContext context(param->getLock(), nullptr);
    const CAudioParamInfo& info = param->info;
    CAudioParamConverter* converter = info.getConverter(0);
    if (!info.isValid || !converter)
        return 0.5;
    return converter->valueToNorm(info, 0, elementDefault());
}

// ---- The list --------------------------------------------------------------

CErrorList* CAudioExtParamList::childAdded(CObject* child)
{
    if (auto* entry = dynamic_cast<CAudioExtParam*>(child))
        params.append(entry);
    return nullptr;
}

// The pointer is only compared, so a child of another type, which childAdded passed over, matches
// nothing and changes nothing.
void CAudioExtParamList::childRemoving(CObject* child)
{
    for (int i = 0; i < params.getCount(); ++i) {
        if (params[i] == child) {
            params.removeAt(i);
            return;
        }
    }
}

}  // namespace zem
