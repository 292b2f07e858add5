/*
 * Changes the values of a parameter and passes each change on to those who depend on it.
 * applyChange is the main way in: it checks a change, writes it to controlStorage and lets
 * followChange send it to the audio queue, the registry, the listeners and the filters. Item
 * setters, resets and loads of a single preset group build changes for it, while setInfo and
 * loadAllGroups replace storage contents directly and announce them afterwards. These operations
 * hold the parameter's lock through a lock context; a caller already inside passes its own as
 * held.
 */
#include "Audio/Params/CAudioParam.h"

#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/ParamFilters/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistryHooks.h"
#include "Audio/Params/CAudioParamUndoCapture.h"
#include "Core/CMath.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include <cstring>
#include <initializer_list>

namespace zem {

// Checks a change against the storage's fixed limits, not against what the storage holds now. The
// sum and the product are formed in 64 bits, where no int32 fields can overflow them. Element 10
// with count 6 and esize 2 needs (10 + 6) * 2 = 32 values; an esize of 0 counts as 1.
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
    // A caller's queue takes the place of the collector's, and deliverNow plays no part there.
    // Without a queue and without a collector nothing is queued.
    if (options.queue) {
        // A caller's batch (undo, presets) also takes the collector's events:
        // the audio thread drops the last reference, which returns them there.
        CAudioParamChangeEvent* spare = nullptr;
        // Without a collector there is no reserve, and push is given a null spare.
        if (collector) {
            spare = collector->getEventReserve().take();
            if (!spare)
                spare = collector->getEventReserve().make();
        }
        options.queue->push(this, change, options.time, spare);
    } else if (collector)
        collector->queueChange(this, change, options.deliverNow, options.time);
}

void CAudioParam::notifyListeners(const CAudioParamChange& change, CAudioParamLockContext& context)
{
    if (!collector)
        return;
    CAudioParamChangeNotice notice;
    notice.sender = change.source;
    // The parameter's address is the key, matching the channel that CAudioExtParam::init attaches
    // with.
    notice.key = CBridgeKey(reinterpret_cast<uintptr_t>(this));
    notice.param = this;
    notice.change = &change;
    // Listeners use the context to defer work until the outermost lock is left. The notice lives
    // on this stack, so they must not keep its address.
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
    // A change may start directly after the last element but not leave a gap: with 3 elements
    // held, element 3 is accepted and element 4 refused. A group that does not exist yet has to
    // start at element 0.
    if (change.group < s.getGroupCount() ? change.element > s.getElementCount(change.group) : change.element > 0)
        return;

    // The two captures must enclose the write, or the undo step would hold the same state twice.
    // The refusals above come first, so a refused change leaves no undo state.
    if (options.undo) {
        options.undo->captureBefore(*name, change.group, controlStorage, false);
        controlStorage.applyChange(change);
        options.undo->captureAfter(*name, change.group, controlStorage, false);
    } else {
        controlStorage.applyChange(change);
    }
    // Runs after the write because receivers read the storage and not only the change:
    // CAudioExtParam::refresh, for one, takes its value from controlStorage.
    followChange(change, context, options, true);
}

// Expects the change to be in controlStorage already and the lock to be held through context. The
// filters come last and get the same options, so their own changes can join the caller's undo step
// and queue. loadAllGroups passes tellRegistry as false for groups that have gone.
void CAudioParam::followChange(const CAudioParamChange& change, CAudioParamLockContext& context,
                               const CAudioParamChangeOptions& options, bool tellRegistry)
{
    queueForAudio(change, options);
    if (tellRegistry && registry)
        registry->onSelectorChanged(change, options);
    notifyListeners(change, context);
    for (int i = 0; i < filters.getCount(); ++i)
        filters[i]->apply(this, change, options);
}

void CAudioParam::setInfo(const CAudioParamInfo& newInfo, CAudioParamLockContext* held,
                          const CAudioParamChangeOptions& options)
{
    CAudioParamLockContext context(lock, held);
    // The same name with the same element layout counts as the same definition, and the current
    // values stay. A difference in other fields alone does not replace it.
    if (info.isValid && info.name.compare(newInfo.name) == 0 && info.layout.esize == newInfo.layout.esize &&
        info.layout.dtype == newInfo.layout.dtype)
        return;

    // Taken before copyFields and put back after it, so the number goes on from this parameter's
    // own: revision 4 becomes 5, whatever newInfo carries.
    const int32_t revision = info.layout.revision + 1;
    info.copyFields(newInfo);
    info.isValid = true;
    info.layout.revision = revision;
    const CAudioParamLayout layout = info.layout;
    const int32_t esize = layout.esize > 0 ? layout.esize : 1;

    // Stands in for group 0 when the definition has no default values, so the code below needs no
    // null check.
    CAudioParamValueBuffer noValues;
    const CAudioParamValueBuffer& group0 = info.defValues.getCount() > 0 ? *info.defValues[0] : noValues;
    // Both storages change layout together, because resetToDefault later copies values from
    // defaultStorage into controlStorage.
    for (CAudioParamStorage* storage : {&controlStorage, &defaultStorage}) {
        storage->reset(layout);
        storage->importValues(group0, info.defData);
    }

    // Cleared first, so a registry of the former definition is not told of later changes. Only
    // parameters with one double per element get a new one.
    registry = nullptr;
    if (!info.registryName.isEmpty() && layout.esize == 1 && layout.dtype == kParamDataDouble && collector)
        registry = dynamic_cast<CAudioParamRegistryHooks*>(collector->findObject(info.registryName));

    // Announces the new layout with group 0's values as one whole-storage change. It goes to the
    // queue and the listeners directly; the registry and the filters are reached by the changes
    // per group below.
    CAudioParamChange whole;
    whole.group = kParamGroupAll;
    // Counts are in elements, not doubles: 6 values with an esize of 2 make 3 elements.
    whole.count = group0.getCount() / esize;
    whole.truncate = true;
    whole.source = this;
    whole.setLayout(layout);
    whole.values = group0.getValues();
    whole.data = &info.defData;
    queueForAudio(whole, options);
    notifyListeners(whole, context);

    // Copies the options except undo, so filling in a definition's defaults records no undo state.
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
        // A read-only parameter refuses this change, while defaultStorage, written directly, takes
        // the group all the same.
        applyChange(change, &context, groupOptions);
        defaultStorage.applyChange(change);
    }
}

CString CAudioParam::getStringValue(int32_t group, int32_t element)
{
    if (!info.isValid || info.layout.dtype != kParamDataString)
        return CString();
    // For strings the stored double is the id of an item in the storage's data, so it is rounded
    // before the lookup.
    return controlStorage.data.getString(roundToInt(controlStorage.getElementValue(group, element)));
}

void CAudioParam::getRawValue(int32_t group, int32_t element, CByteBuffer& out)
{
    // Emptied before the checks, so a parameter of another type leaves no old bytes in out.
    out.release();
    if (!info.isValid || info.layout.dtype != kParamDataRaw)
        return;
    const CByteBuffer& bytes = controlStorage.data.getRaw(roundToInt(controlStorage.getElementValue(group, element)));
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
    // The element's value is the item's id within items. The change carries items along because
    // the id has no meaning in the storage's own data.
    const double value = id;
    const CAudioParamChange change = CAudioParamChange::single(group, element, info.layout, &value, source, &items);
    CAudioParamChangeOptions options;
    options.undo = undo;
    options.queue = queue;
    applyChange(change, &context, options);
}

void CAudioParam::setStringValue(int32_t group, int32_t element, const CString& text, const void* source,
                                 CAudioParamUndoCapture* undo, CAudioParamChangeQueue* queue)
{
    // The item is made in a local set before setItemValue takes the lock, which keeps the work
    // under the lock short.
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
    // Feeds the stored groups to the new filter, so its destination follows at once instead of at
    // the next change. Only this filter runs; listeners and the other filters are not told again.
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

void CAudioParam::setLinkedNamesToUser(int32_t group, CAudioParamUndoCapture* undo, CAudioParamLockContext& outer)
{
    // Keeps the list unchanged during the walk, as adding and removing take the same lock.
    CLock linked(linkLock);
    const CString user("User");  // inline: no heap, no guarded static
    for (CAudioParam* p : linkedNameParams) {
        // Ends with each turn of the loop, so the lock of one linked parameter is left before the
        // next is entered.
        CAudioParamLockContext context = CAudioParamLockContext::enterInside(p->lock, outer);
        if (!p->info.isValid || p->info.layout.dtype != kParamDataString)
            continue;
        // A name that already reads "User" is passed over, so it adds no undo state and no queued
        // change.
        if (p->getStringValue(group, 0).compare(user) == 0)
            continue;
        CAudioParamData items;
        const double id = items.addString(user);
        const CAudioParamChange change = CAudioParamChange::single(group, 0, p->info.layout, &id, this, &items);
        CAudioParamChangeOptions options;
        options.undo = undo;
        p->applyChange(change, &context, options);
    }
}

void CAudioParam::addLinkedNameParam(CAudioParam* nameParam)
{
    // Duplicates are not checked for: a parameter added twice has to be removed twice.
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
    // link points at the pointer that leads to the current binding, first bindings itself and then
    // each nextOfParam, so the head is unlinked like any other. A binding that is not in this list
    // is not given to the pool.
    for (CAudioParamBinding** link = &bindings; *link; link = &(*link)->nextOfParam) {
        if (*link == binding) {
            *link = binding->nextOfParam;
            // Follows the unlinking, since a binding in the pool can be handed out again and its
            // link overwritten.
            bindingPool.give(binding);
            return;
        }
    }
}

// ---- Resets and preset entries ------------------------------------------------

namespace {

// One element of a storage's defaults (the first when past them), or, with
// no defaults, zeros or an empty item.
struct DefaultElement {
    // values and data point either into the storage or into this object's own blank and items. The
    // object must therefore outlive the change made from it, and a copy would still point into the
    // first one.
    DefaultElement(const CAudioParamStorage& storage, int32_t element)
    {
        const int32_t esize = storage.layout.esize > 0 ? storage.layout.esize : 1;
        const int32_t n = storage.getDefaultElementCount();
        data = &storage.data;
        if (n > 0) {
            // With 3 defaults of esize 2, element 2 starts at double 4, and element 7 falls back
            // to the first at double 0.
            values = storage.defaults.getValues() + int64_t(element >= 0 && element < n ? element : 0) * esize;
            return;
        }
        blank.allocate(esize);
        for (int32_t k = 0; k < esize; ++k)
            blank.getValues()[k] = 0.0;
        // For strings and raw data the number is an item id, so it must name an empty item that
        // exists in items; data is switched to items below for that reason.
        if (storage.layout.dtype == kParamDataString)
            blank.getValues()[0] = items.addString(emptyString);
        else if (storage.layout.dtype == kParamDataRaw)
            blank.getValues()[0] = items.addRaw();
        values = blank.getValues();
        data = &items;
    }
    const double* values = nullptr;
    const CAudioParamData* data = nullptr;
    CAudioParamValueBuffer blank;
    CAudioParamData items;
};

CAudioParamChange makeChange(const void* source, const CAudioParamLayout& layout, int32_t group, int32_t element,
                             int32_t count, bool truncate, const double* values, const CAudioParamData* data)
{
    CAudioParamChange change;
    change.group = group;
    change.element = element;
    change.count = count;
    change.truncate = truncate;
    change.source = source;
    change.setLayout(layout);
    // An empty change carries no pointer, as there is nothing behind it to read.
    change.values = count > 0 ? values : nullptr;
    change.data = data;
    return change;
}

// The definition of that name in the shared tree, or null.
CAudioParamDef* findDefinition(const CString& name)
{
    CObject* shared = CObject::getSharedRoot();
    // An object of that name but of another type also gives null.
    return shared && !name.isEmpty() ? dynamic_cast<CAudioParamDef*>(shared->findObject(name)) : nullptr;
}

}  // namespace

// Takes values from defaultStorage, which a preset can fill, and falls back to the control
// storage's own defaults. A negative group resets all groups, a negative element the whole group.
void CAudioParam::resetToDefault(int32_t group, int32_t element, CAudioParamLockContext* held,
                                 const CAudioParamChangeOptions& options, bool fromFirstDefault)
{
    CAudioParamLockContext context(lock, held);
    if (!info.isValid || group >= controlStorage.getGroupCount())
        return;
    const CAudioParamStorage& defaults = defaultStorage;
    const auto wholeGroup = [&](int32_t g) {
        // A group that defaultStorage lacks gets a truncating change of count 0, which empties it.
        const bool has = defaults.valid && g < defaults.getGroupCount();
        const int32_t count = has ? defaults.getElementCount(g) : 0;
        applyChange(makeChange(this, defaults.layout, g, 0, count, true, has ? defaults.getGroupValues(g) : nullptr,
                               &defaults.data),
                    &context, options);
    };
    if (group < 0) {
        // The larger count is used so that both sides are covered. With 2 groups held and 4 in the
        // defaults, groups 2 and 3 are added; the other way round, groups 2 and 3 are emptied.
        const int32_t n = controlStorage.getGroupCount() > defaults.getGroupCount() ? controlStorage.getGroupCount()
                                                                                    : defaults.getGroupCount();
        for (int32_t g = 0; g < n; ++g)
            wholeGroup(g);
        return;
    }
    if (element < 0) {
        wholeGroup(group);
        return;
    }
    // A short group grows up to the element from the control defaults.
    const int32_t held0 = controlStorage.getElementCount(group);
    // With 3 elements held and element 5 asked for, elements 3 and 4 are appended here one by one,
    // since applyChange refuses a gap. If the element is already held, the loop does not run.
    for (int32_t e = controlStorage.valid && element < held0 ? element : held0; e < element; ++e) {
        DefaultElement d(controlStorage, e);
        applyChange(makeChange(this, controlStorage.layout, group, e, 1, false, d.values, d.data), &context, options);
    }
    // Chooses only where the value is read from; it is still written to group and element.
    const int32_t sg = fromFirstDefault ? 0 : group, se = fromFirstDefault ? 0 : element;
    if (defaults.valid && sg < defaults.getGroupCount() && se < defaults.getElementCount(sg)) {
        const double* values = defaults.getGroupValues(sg) + int64_t(se) * defaults.layout.esize;
        applyChange(makeChange(this, defaults.layout, group, element, 1, false, values, &defaults.data), &context,
                    options);
        return;
    }
    DefaultElement d(controlStorage, se);
    applyChange(makeChange(this, controlStorage.layout, group, element, 1, false, d.values, d.data), &context, options);
}

// Unlike resetToDefault, this uses the defaults inside controlStorage and ignores values that a
// preset put into defaultStorage.
void CAudioParam::restoreDefaults(int32_t group, int32_t element, CAudioParamLockContext* held,
                                  const CAudioParamChangeOptions& options)
{
    CAudioParamLockContext context(lock, held);
    const CAudioParamStorage& s = controlStorage;
    const auto shapeGroup = [&](int32_t g) {
        // Those defaults describe group 0 alone, so any other group is emptied.
        const int32_t d = g == 0 ? s.getDefaultElementCount() : 0;
        applyChange(makeChange(this, s.layout, g, 0, d, true, s.defaults.getValues(), &s.data), &context, options);
    };
    if (group < 0) {
        // At least one turn, so that a storage without groups still gets group 0 with its
        // defaults.
        const int32_t n = s.getGroupCount() > 1 ? s.getGroupCount() : 1;
        for (int32_t g = 0; g < n; ++g)
            shapeGroup(g);
    } else if (element < 0) {
        shapeGroup(group);
    } else {
        DefaultElement d(s, 0);
        applyChange(makeChange(this, s.layout, group, element, 1, false, d.values, d.data), &context, options);
    }
}

// An entry is a definition name followed by a saved storage, as savePresetEntry writes it. The
// load goes to defaultStorage, to all groups, or to one group or part of it, depending on
// toDefaults, group and element.
CErrorList* CAudioParam::loadPresetEntry(const CByteBuffer& entry, CAudioParamLockContext* held, bool toDefaults,
                                         const CAudioParamChangeOptions& options, int32_t group, int32_t element,
                                         const CString& defPrefix)
{
    CAudioParamLockContext context(lock, held);
    if (readOnly)
        return nullptr;
    CMemoryReader reader(entry.getData(), entry.getSize());
    CString defName;
    if (CErrorList* err = reader.readString(defName))
        return ZEM_ERROR(err, *name);
    int32_t oldCount = controlStorage.getGroupCount();
    if (!info.isValid) {
        // This parameter's own definition first, the one its process will
        // give it: another one that the entry names (or its own name alone,
        // "adelay") would be replaced then, and the values with it.
        CAudioParamDef* def = collector ? findDefinition(collector->getDefinitionName(*name)) : nullptr;
        if (!def)
            def = findDefinition(defName);
        // savePresetEntry can cut a prefix off the name, so the name is tried again with the
        // prefix put back.
        if (!def)
            def = findDefinition(defPrefix + defName);
        // An entry whose definition is not found is skipped without an error.
        if (!def)
            return nullptr;
        setInfo(def->info, &context, options);
        if (!info.isStorable)
            return nullptr;
        // The groups setInfo has just made do not count as old, so undo treats them as created by
        // this load.
        oldCount = 0;
    }
    if (toDefaults) {
        // Only the defaults change here: nothing is queued or announced, and the values show up at
        // a later resetToDefault.
        if (CErrorList* err = defaultStorage.load(reader))
            return ZEM_ERROR(err, *name);
        defaultStorage.clampToInfo(info);
        return nullptr;
    }
    if (group < 0)
        return loadAllGroups(reader, context, options, oldCount);

    CAudioParamStorage loaded;
    loaded.reset(info.layout);
    if (CErrorList* err = loaded.load(reader))
        return ZEM_ERROR(err, *name);
    loaded.clampToInfo(info);
    // Only the first loaded group is used, whichever group is the target. With a negative element
    // it replaces the whole group; with element 4 and 3 loaded elements it overwrites 4, 5 and 6
    // and cuts nothing off. An entry without elements restores the defaults instead.
    if (loaded.getGroupCount() > 0 && loaded.getElementCount(0) > 0)
        applyChange(makeChange(this, loaded.layout, group, element < 0 ? 0 : element, loaded.getElementCount(0),
                               element < 0, loaded.getGroupValues(0), &loaded.data),
                    &context, options);
    else
        restoreDefaults(group, element, &context, options);
    return nullptr;
}

CErrorList* CAudioParam::loadAllGroups(CInputStream& in, CAudioParamLockContext& context,
                                       const CAudioParamChangeOptions& options, int32_t oldCount)
{
    // Read and checked apart: a bad entry leaves the values as they were,
    // with no undo state taken and nothing announced.
    CAudioParamStorage loaded;
    loaded.reset(controlStorage.layout);
    if (CErrorList* err = loaded.load(in))
        return ZEM_ERROR(err, *name);
    loaded.clampToInfo(info);
    const int32_t newCount = loaded.getGroupCount();

    CAudioParamUndoCapture* undo = options.undo;
    // The last argument of the captures marks a group that does not exist on that side. Going from
    // 2 groups to 4, groups 2 and 3 are marked in the state before; going from 4 to 2, they are
    // marked in the state after.
    if (undo)
        for (int32_t g = 0; g < oldCount; ++g)
            undo->captureBefore(*name, g, controlStorage, false);
    controlStorage.setGroupCount(newCount);
    // Written straight to the storage, so that receivers see all groups in place when the first
    // one is announced below.
    for (int32_t g = 0; g < newCount; ++g)
        controlStorage.applyChange(makeChange(this, loaded.layout, g, 0, loaded.getElementCount(g), true,
                                              loaded.getGroupValues(g), &loaded.data));
    if (undo) {
        for (int32_t g = oldCount; g < newCount; ++g)
            undo->captureBefore(*name, g, controlStorage, true);
        for (int32_t g = 0; g < newCount; ++g)
            undo->captureAfter(*name, g, controlStorage, false);
        for (int32_t g = newCount; g < oldCount; ++g)
            undo->captureAfter(*name, g, controlStorage, true);
    }
    const CAudioParamStorage& s = controlStorage;
    // Built from the storage and not from loaded, so values and item ids match the data that the
    // change points to.
    for (int32_t g = 0; g < newCount; ++g)
        followChange(makeChange(this, s.layout, g, 0, s.getElementCount(g), true, s.getGroupValues(g), &s.data),
                     context, options, true);
    // Groups that are gone are announced as empty, so the audio side, listeners and filters drop
    // their elements.
    for (int32_t g = newCount; g < oldCount; ++g)
        followChange(makeChange(this, s.layout, g, 0, 0, true, nullptr, &s.data), context, options, false);
    return nullptr;
}

void CAudioParam::savePresetEntry(CByteBuffer& out, CAudioParamLockContext* held, int32_t group, int32_t prefixLength)
{
    CAudioParamLockContext context(lock, held);
    CString defName;
    // With a prefixLength of 2, "abcde" is written as "cde". A prefix as long as the name or
    // longer leaves the name empty.
    if (prefixLength < 1)
        defName = info.name;
    else if (prefixLength < info.name.getLength())
        defName = info.name.mid(prefixLength);
    CMemoryWriteBuffer buffer;
    CErrorList* err = buffer.writeString(defName);
    if (!err)
        err = controlStorage.save(buffer, group);
    if (err)
        logError(ZEM_ERROR(err, *name));
    buffer.moveTo(out, false);
}

CString getParamElementText(const CAudioParamInfo& info, const CAudioParamStorage& storage, int32_t index)
{
    // Without a definition the text is the position counted from 1, so index 0 reads "1".
    // Otherwise the element is taken from group 0.
    if (!info.isValid)
        return CString::fromInt(index + 1);
    CAudioParamConverter* converter = info.getConverter(0);
    if (!converter)
        return CString();
    return converter->valueToText(info, 0, storage.getElementValue(0, index), &storage.data, kConvertNormal);
}

}  // namespace zem
