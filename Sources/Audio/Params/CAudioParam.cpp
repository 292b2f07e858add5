#include "Audio/Params/CAudioParam.h"

#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/ParamFilters/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistryHooks.h"
#include "Audio/Params/CAudioParamUndoCapture.h"

#include <cstring>
#include <initializer_list>

namespace zem {

bool isSoundChange(const CAudioParamChange& c)
{
    if (c.element < 0 || c.count < 0 || c.esize < 0)
        return false;
    if (c.group != kParamGroupAll && (c.group < 0 || c.group >= CAudioParamStorage::kMaxGroups))
        return false;
    const int64_t esize = c.esize > 1 ? c.esize : 1;
    return (int64_t(c.element) + c.count) * esize <= CAudioParamStorage::kMaxValues;
}

void CAudioParam::queueForAudio(const CAudioParamChange& change, const CAudioParamChangeOptions& options)
{
    if (options.queue)
        options.queue->push(this, change, options.time);
    else if (collector)
        collector->queueChange(this, change, options.deliverNow, options.time);
}

void CAudioParam::notifyListeners(const CAudioParamChange& change, CAudioParamLockContext& context)
{
    if (!collector)
        return;
    CAudioParamChangeNotice notice;
    notice.sender = change.source;
    notice.key = CBridgeKey(reinterpret_cast<uintptr_t>(this));
    notice.param = this;
    notice.change = &change;
    notice.lockContext = &context;
    collector->notify(&notice);
}

void CAudioParam::applyChange(const CAudioParamChange& change, CAudioParamLockContext* held,
                              const CAudioParamChangeOptions& options)
{
    // Values from the engine link are refused before the lock is taken.
    if (!isSoundChange(change))
        return;
    CAudioParamLockContext context(lock, held);
    if (readOnly)
        return;
    const CAudioParamStorage& s = controlStorage;
    if (change.group < s.getGroupCount() ? change.element > s.getElementCount(change.group) : change.element > 0)
        return;

    if (options.undo) {
        options.undo->captureBefore(*name, change.group, controlStorage, false);
        controlStorage.applyChange(change);
        options.undo->captureAfter(*name, change.group, controlStorage, false);
    } else {
        controlStorage.applyChange(change);
    }
    queueForAudio(change, options);
    if (registry)
        registry->onSelectorChanged(change, options);
    notifyListeners(change, context);
    for (int i = 0; i < filters.getCount(); ++i)
        filters[i]->apply(this, change, options);
}

void CAudioParam::setInfo(const CAudioParamInfo& newInfo, CAudioParamLockContext* held,
                          const CAudioParamChangeOptions& options)
{
    CAudioParamLockContext context(lock, held);
    if (info.isValid && info.name.compare(newInfo.name) == 0 && info.layout.esize == newInfo.layout.esize &&
        info.layout.dtype == newInfo.layout.dtype)
        return;

    const int32_t revision = info.layout.revision + 1;
    info.copyFields(newInfo);
    info.isValid = true;
    info.layout.revision = revision;
    const CAudioParamLayout layout = info.layout;
    const int32_t esize = layout.esize > 0 ? layout.esize : 1;

    CAudioParamValueBuffer noValues;
    const CAudioParamValueBuffer& group0 = info.defValues.getCount() > 0 ? *info.defValues[0] : noValues;
    for (CAudioParamStorage* storage : {&controlStorage, &defaultStorage}) {
        storage->reset(layout);
        storage->importValues(group0, info.defData);
    }

    registry = nullptr;
    if (!info.registryName.isEmpty() && layout.esize == 1 && layout.dtype == kParamDataDouble && collector)
        registry = dynamic_cast<CAudioParamRegistryHooks*>(collector->findObject(info.registryName));

    CAudioParamChange whole;
    whole.group = kParamGroupAll;
    whole.count = group0.getCount() / esize;
    whole.truncate = true;
    whole.source = this;
    whole.setLayout(layout);
    whole.values = group0.getValues();
    whole.data = &info.defData;
    queueForAudio(whole, options);
    notifyListeners(whole, context);

    CAudioParamChangeOptions groupOptions;
    groupOptions.queue = options.queue;
    groupOptions.deliverNow = options.deliverNow;
    groupOptions.time = options.time;
    for (int32_t g = 0; g < info.defValues.getCount(); ++g) {
        const CAudioParamValueBuffer& values = *info.defValues[g];
        CAudioParamChange change;
        change.group = g;
        change.count = values.getCount() / esize;
        change.truncate = true;
        change.source = this;
        change.setLayout(layout);
        change.values = values.getValues();
        change.data = &info.defData;
        applyChange(change, &context, groupOptions);
        defaultStorage.applyChange(change);
    }
}

CString CAudioParam::getStringValue(int32_t group, int32_t element)
{
    if (!info.isValid || info.layout.dtype != kParamDataString)
        return CString();
    return controlStorage.data.getString(roundToInt32(controlStorage.getElementValue(group, element)));
}

void CAudioParam::getRawValue(int32_t group, int32_t element, CByteBuffer& out)
{
    out.release();
    if (!info.isValid || info.layout.dtype != kParamDataRaw)
        return;
    const CByteBuffer& bytes = controlStorage.data.getRaw(roundToInt32(controlStorage.getElementValue(group, element)));
    out.allocate(bytes.getSize());
    if (bytes.getSize() > 0)
        memcpy(out.getData(), bytes.getData(), size_t(bytes.getSize()));
}

void CAudioParam::setItemValue(int32_t dtype, int32_t group, int32_t element, CAudioParamData& items, int32_t id,
                               const void* source, CAudioParamUndoCapture* undo, CAudioParamChangeQueue* queue)
{
    CAudioParamLockContext context(lock, nullptr);
    if (!info.isValid || info.layout.dtype != dtype)
        return;
    const double value = id;
    CAudioParamChange change;
    change.group = group;
    change.element = element;
    change.count = 1;
    change.source = source;
    change.setLayout(info.layout);
    change.values = &value;
    change.data = &items;
    CAudioParamChangeOptions options;
    options.undo = undo;
    options.queue = queue;
    applyChange(change, &context, options);
}

void CAudioParam::setStringValue(int32_t group, int32_t element, const CString& text, const void* source,
                                 CAudioParamUndoCapture* undo, CAudioParamChangeQueue* queue)
{
    CAudioParamData items;
    const int32_t id = items.addString(text);
    setItemValue(kParamDataString, group, element, items, id, source, undo, queue);
}

void CAudioParam::setRawValue(int32_t group, int32_t element, const CByteBuffer& bytes, const void* source,
                              CAudioParamUndoCapture* undo, CAudioParamChangeQueue* queue)
{
    CAudioParamData items;
    const int32_t id = items.addRaw(bytes);
    setItemValue(kParamDataRaw, group, element, items, id, source, undo, queue);
}

void CAudioParam::addFilter(CAudioParamFilter* filter, double time)
{
    filters.append(filter);
    CAudioParamChangeOptions options;
    options.deliverNow = true;
    options.time = time;
    for (int32_t g = 0; g < controlStorage.getGroupCount(); ++g) {
        CAudioParamChange change;
        change.group = g;
        change.count = controlStorage.getElementCount(g);
        change.truncate = true;
        change.source = this;
        change.setLayout(info.layout);
        change.values = change.count > 0 ? controlStorage.getGroupValues(g) : nullptr;
        change.data = &controlStorage.data;
        filter->apply(this, change, options);
    }
}

void CAudioParam::removeFilter(CAudioParamFilter* filter)
{
    for (int i = 0; i < filters.getCount(); ++i) {
        if (filters[i] == filter) {
            filters.removeAt(i);
            return;
        }
    }
}

void CAudioParam::setLinkedNamesToUser(int32_t group, CAudioParamUndoCapture* undo)
{
    CLock linked(linkLock);
    static const CString user("User");
    for (CAudioParam* p : linkedNameParams) {
        CAudioParamLockContext context(p->lock, nullptr);
        if (!p->info.isValid || p->info.layout.dtype != kParamDataString)
            continue;
        if (p->getStringValue(group, 0).compare(user) == 0)
            continue;
        CAudioParamData items;
        const double id = items.addString(user);
        CAudioParamChange change;
        change.group = group;
        change.count = 1;
        change.source = this;
        change.setLayout(p->info.layout);
        change.values = &id;
        change.data = &items;
        CAudioParamChangeOptions options;
        options.undo = undo;
        p->applyChange(change, &context, options);
    }
}

void CAudioParam::addLinkedNameParam(CAudioParam* nameParam)
{
    CLock linked(linkLock);
    linkedNameParams.append(nameParam);
}

void CAudioParam::removeLinkedNameParam(CAudioParam* nameParam)
{
    CLock linked(linkLock);
    for (int i = 0; i < linkedNameParams.getCount(); ++i) {
        if (linkedNameParams[i] == nameParam) {
            linkedNameParams.removeAt(i);
            return;
        }
    }
}

void CAudioParam::releaseBinding(CAudioParamBinding* binding)
{
    for (CAudioParamBinding** link = &bindings; *link; link = &(*link)->nextOfParam) {
        if (*link == binding) {
            *link = binding->nextOfParam;
            bindingPool.give(binding);
            return;
        }
    }
}

CString getParamElementText(const CAudioParamInfo& info, const CAudioParamStorage& storage, int32_t index)
{
    if (!info.isValid)
        return CString::fromInt(index + 1);
    CAudioParamConverter* converter = info.getConverter(0);
    if (!converter)
        return CString();
    return converter->valueToText(info, 0, storage.getElementValue(0, index), &storage.data, kConvertNormal);
}

}  // namespace zem
