/*
 * Finds or makes parameters by name, offers them to registries and carries their changes to the
 * bound processes. A change either goes to the bindings at once or waits in a pending batch that
 * the next commit delivers. The commit first applies the events delivered earlier to the engine
 * storages and only then delivers the batch, so an engine storage trails its bindings until a
 * later commit. addBinding closes that gap for a new process by sending the engine state first and
 * the events not yet applied after it.
 */
#include "Audio/Params/CAudioParamCollector.h"

#include "Audio/Params/CAudioParamEnvironment.h"
#include "Audio/Params/CAudioParamRegistryHooks.h"

namespace zem {

// The lists of raw parameter and registry pointers are emptied before the parameters die. The
// batches are deleted in the body, while the event reserve, a member, still lives, so events that
// came from it can return to it.
CAudioParamCollector::~CAudioParamCollector()
{
    pendingParams.setCount(0);
    remaps.clear();
    registryList.setCount(0);
    registriesByLength.clear();
    params.clear();
    delete pendingBatch;
    for (CAudioParamChangeQueue* spare : spareBatches)
        delete spare;
}

CErrorList* CAudioParamCollector::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    CAudioParamEnvironment* found = nullptr;
    if (CErrorList* err = findObjectByAttr(found, "env", true))
        return ZEM_ERROR(err, getFullName());
    // The member changes only after the lookup succeeded; until then envLock falls back to
    // ownEnvLock.
    env = found;
    commitCounter = 0;
    bound = false;
    pendingParams.setCount(0);
    deliveredNow = false;
    events.reserve(kReservedEvents);
    return nullptr;
}

// ---- Parameters and registries ---------------------------------------------

void CAudioParamCollector::offer(const CString& name, CAudioParam* param)
{
    // registryList is sorted longest prefix first, so among enumerated registries the one with the
    // longest prefix is asked first. One that accepts ends the search, and the non-enumerated
    // registries never see the parameter.
    for (CAudioParamRegistryHooks* registry : registryList)
        if (registry->isEnumerated() && registry->addParam(name, param))
            return;
    for (CAudioParamRegistryHooks* registry : registryList)
        if (!registry->isEnumerated())
            registry->addParam(name, param);
}

CAudioParam* CAudioParamCollector::getParam(const CString& name)
{
    CLock held(lock);
    CAudioParam& param = params.findOrInsert(name);
    // A null collector marks an entry that findOrInsert has just made. The name then points at the
    // map's own key, which outlives the caller's string. Before binding nothing is offered here;
    // bindRegistries does that later.
    if (!param.collector) {
        param.name = &params.find(name).key();
        param.collector = this;
        if (bound)
            offer(*param.name, &param);
    }
    return &param;
}

const CString& CAudioParamCollector::remapTarget(const CString& name)
{
    // With A to B and B to C in the table, A steps to B, then to C, which has no entry and is
    // returned. The result refers into the table or to the argument, so it holds only under the
    // lock. The depth limit is needed although addRemap has one too: addRemap measures the chain
    // behind a new target, not the entries that already lead to the new name.
    const CString* current = &name;
    for (int32_t step = 0;; ++step) {
        auto it = remaps.find(*current);
        if (!it || it.value().target.compare(*current) == 0)
            return *current;
        if (step == kMaxRemapDepth) {
            logError(ZEM_ERROR(nullptr, getFullName(),
                               "@zemstr_CAudioParamCollector_getParamRemapped_TooDeep Remapping of '%1' goes "
                               "deeper than %2 steps.",
                               name, CString::fromInt(kMaxRemapDepth)));
            return name;
        }
        current = &it.value().target;
    }
}

CAudioParam* CAudioParamCollector::getParamRemapped(const CString& name)
{
    CLock held(lock);
    // Copied, since the reference points into the remap table. getParam enters the same lock
    // again, so the lock must be re-entrant.
    const CString target = remapTarget(name);
    return getParam(target);
}

bool CAudioParamCollector::isRemapped(const CString& name)
{
    CLock held(lock);
    auto it = remaps.find(name);
    return it && it.value().target.compare(name) != 0;
}

void CAudioParamCollector::addDefinitionRoot(const CString& processName, const CString& defName)
{
    definitionRoots.findOrInsert(processName) = defName;
}

CString CAudioParamCollector::getDefinitionName(const CString& paramName) const
{
    for (const auto& root : definitionRoots) {
        const CString& process = root.key();
        const int32_t n = process.getLength();
        // With the root "synth" defined as "lib.pad", "synth.osc.pitch" gives "lib.pad.osc.pitch":
        // mid(n) keeps the dot. The dot test rejects "synth2.pitch", and the length test wants at
        // least one character after the dot.
        if (paramName.getLength() > n + 1 && paramName.charAt(n) == '.' && paramName.mid(0, n).compare(process) == 0)
            return root.value() + paramName.mid(n);
    }
    return CString();
}

CErrorList* CAudioParamCollector::addRemap(const CString& orig, const CString& target)
{
    CLock held(lock);
    if (orig.isEmpty() || orig.compare(target) == 0)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioParamCollector_addRemap_SelfTarget Parameter '%1' cannot be remapped "
                         "onto itself.",
                         orig);
    // Follows the chain from the target before anything is written. With B to C and C to A
    // present, adding A to B visits B, C, then A, and is refused. Stopping at step 64 leaves the
    // target at most 63 hops of its own, 64 with the new one, which is as many as remapTarget
    // follows.
    const CString* current = &target;
    for (int32_t step = 0;; ++step) {
        if (current->compare(orig) == 0 || step == kMaxRemapDepth)
            return ZEM_ERROR(nullptr, getFullName(),
                             "@zemstr_CAudioParamCollector_addRemap_Cycle Remapping '%1' onto '%2' makes a "
                             "cycle or a chain too long.",
                             orig, target);
        auto it = remaps.find(*current);
        if (!it)
            break;
        current = &it.value().target;
    }
    // An existing entry is reused: its target is overwritten and its count grows, so two calls for
    // one name need two releaseRemap calls before the entry goes.
    CAudioParamRemapEntry& entry = remaps.findOrInsert(orig);
    entry.target = target;
    ++entry.useCount;
    return nullptr;
}

void CAudioParamCollector::releaseRemap(const CString& orig)
{
    CLock held(lock);
    auto it = remaps.find(orig);
    if (!it)
        return;
    if (it.value().useCount <= 1)
        remaps.erase(it);
    else
        --it.value().useCount;
}

int32_t CAudioParamCollector::getRemapUseCount(const CString& orig)
{
    CLock held(lock);
    auto it = remaps.find(orig);
    return it ? it.value().useCount : 0;
}

CAudioParamRegistryHooks* CAudioParamCollector::findRegistry(const CString& name)
{
    CLock held(lock);
    for (CAudioParamRegistryHooks* registry : registryList)
        if (registry->getRegistryName().compare(name) == 0)
            return registry;
    return nullptr;
}

void CAudioParamCollector::bindRegistries()
{
    // A snapshot, because the callbacks run after the lock is dropped and registryList may be
    // rebuilt by then.
    CArray<CAudioParamRegistryHooks*, 8> registries;
    {
        CLock held(lock);
        if (bound)
            return;
        // Set under the same lock that getParam holds: a parameter made earlier is offered by the
        // loop below, one made later by getParam itself, and none falls between.
        bound = true;
        for (auto& entry : params)
            offer(entry.key(), &entry.value());
        for (CAudioParamRegistryHooks* registry : registryList)
            registries.append(registry);
    }
    // Outside the collector's lock: a registry applies its first program
    // under its own lock, and registries reach the collector (undo makes
    // missing parameters) while holding theirs.
    for (CAudioParamRegistryHooks* registry : registries)
        registry->onParamsBound();
}

void CAudioParamCollector::rebuildRegistryList()
{
    registryList.setCount(0);
    // Longest prefix first: walk the lengths downwards.
    CArray<CArray<CAudioParamRegistryHooks*, 8>*, 8> groups;
    // Relies on the map yielding its keys in ascending order. Prefix lengths 0, 6 and 14 are
    // gathered in that order and listed as 14, 6, 0; registries of equal length keep the order in
    // which they were attached.
    for (auto& entry : registriesByLength)
        groups.append(&entry.value());
    for (int i = groups.getCount() - 1; i >= 0; --i)
        for (CAudioParamRegistryHooks* registry : *groups[i])
            registryList.append(registry);
}

void CAudioParamCollector::attachRegistry(CAudioParamRegistryHooks* registry)
{
    CLock held(lock);
    // Existing parameters are not offered here. That happens once, in bindRegistries, so a
    // registry that is to get them from it must be attached before.
    registriesByLength.findOrInsert(registry->getHierarchyPrefix().getLength()).append(registry);
    rebuildRegistryList();
}

void CAudioParamCollector::detachRegistry(CAudioParamRegistryHooks* registry)
{
    CLock held(lock);
    // The group is looked up by prefix length, so the registry's prefix must have the same length
    // as when it was attached. A group left empty stays in the map and adds nothing to the rebuilt
    // list.
    auto it = registriesByLength.find(registry->getHierarchyPrefix().getLength());
    if (!it)
        return;
    CArray<CAudioParamRegistryHooks*, 8>& group = it.value();
    for (int i = 0; i < group.getCount(); ++i) {
        if (group[i] == registry) {
            group.removeAt(i);
            break;
        }
    }
    rebuildRegistryList();
}

void CAudioParamCollector::attachParam(CAudioParam* param, const CString& name)
{
    // A parameter that already has a collector is left as it is. An adopted one is not entered in
    // params, so the walks over that map, such as reserveCommitRoom, do not reach it.
    if (param->collector)
        return;
    param->name = &name;
    param->collector = this;
    if (bound)
        offer(name, param);
}

int32_t CAudioParamCollector::getParamCount()
{
    CLock held(lock);
    return params.getCount();
}

// ---- The audio side --------------------------------------------------------

CCriticalSection& CAudioParamCollector::envLock()
{
    return env ? env->getEnvLock() : ownEnvLock;
}

bool CAudioParamCollector::envPrepared()
{
    // No environment counts as not prepared, so changes queued before init may still be merged.
    return env && env->isEnvPrepared();
}

bool CAudioParamCollector::hasPendingBatch()
{
    CLock held(envLock());
    return pendingBatch != nullptr;
}

void CAudioParamCollector::markPending(CAudioParam* param)
{
    // The stamp keeps a parameter from being listed twice without a search. At counter 5 the first
    // change lists it and stamps 5, and a second change finds 5 and skips. The commit raises the
    // counter to 6, which makes all those stamps stale at once.
    if (param->commitStamp != commitCounter) {
        pendingParams.append(param);
        param->commitStamp = commitCounter;
    }
}

CAudioParamChangeQueue* CAudioParamCollector::takeSpareBatch(bool make)
{
    for (CAudioParamChangeQueue*& spare : spareBatches) {
        if (spare) {
            CAudioParamChangeQueue* taken = spare;
            spare = nullptr;
            return taken;
        }
    }
    if (!make)
        return nullptr;
    auto* made = new CAudioParamChangeQueue();
    made->reserve(kReservedEvents);
    return made;
}

void CAudioParamCollector::deliver(CAudioParamChangeEvent* event)
{
    for (CAudioParamBinding* b = event->param->bindings; b; b = b->nextOfParam) {
        // Each matching queue takes its own reference to the same event. The dirty flag is set
        // only when the append succeeded, so a queue that got nothing is not announced as changed.
        if (b->matches(event->change) && b->queue->append(event))
            *b->dirtyFlag = true;
    }
}

void CAudioParamCollector::queueChange(CAudioParam* param, const CAudioParamChange& change, bool deliverNow,
                                       double time)
{
    if (deliverNow) {
        // The audio thread takes a spare; only a burst beyond the reserve
        // makes one (counted, not logged: a log line allocates too), as a
        // change dropped here would leave the engine on an older value.
        CAudioParamChangeEvent* spare = events.take();
        if (!spare) {
            eventsBeyondReserve.fetch_add(1, std::memory_order_relaxed);
            spare = events.make();
        }
        // The event must enter the parameter's own queue as well as the bindings: the next commit
        // reads that queue to update the engine storage. On failure push has already released the
        // spare, and nothing is delivered.
        CAudioParamChangeEvent* event = param->changeQueue.push(param, change, time, spare);
        if (!event)
            return;
        markPending(param);
        deliver(event);
        deliveredNow = true;
        return;
    }
    CLock held(envLock());
    if (!pendingBatch) {
        // Stored atomically because commitPendingChanges peeks at the pointer without the lock.
        __atomic_store_n(&pendingBatch, takeSpareBatch(true), __ATOMIC_RELEASE);
    }
    // Once the environment is prepared, every change keeps an event of its own. The time here is
    // an offset to which the commit adds engineTime: 0.5 committed at 10.0 is delivered at 10.5.
    // With deliverNow the time is used as given.
    if (!envPrepared() && pendingBatch->tryMerge(param, change, time))
        return;
    // Off the audio thread an event made here joins the reserve when freed.
    CAudioParamChangeEvent* spare = events.take();
    pendingBatch->push(param, change, time, spare ? spare : events.make());
}

void CAudioParamCollector::mergeBatch(CAudioParamChangeQueue*& batch)
{
    if (!batch)
        return;
    // It may become the pending batch, which the audio thread fills too.
    batch->reserve(kReservedEvents);
    CLock held(envLock());
    if (!pendingBatch) {
        // The batch is adopted whole, so its events are neither copied nor merged with one another
        // here.
        __atomic_store_n(&pendingBatch, batch, __ATOMIC_RELEASE);
        // A spare goes to the caller: the commit then always finds a spare
        // slot free and never frees a batch on the audio thread.
        batch = takeSpareBatch(false);
        return;
    }
    const bool prepared = envPrepared();
    for (const CAudioParamChangeQueue::Node* n = batch->first(); n; n = n->next) {
        CAudioParamChangeEvent* event = n->event;
        // A merged event has its values folded into the pending one, while an appended one gains a
        // reference. Either way the caller's batch keeps its own references, and deleting it
        // afterwards cannot destroy an event still pending.
        if (!prepared && pendingBatch->tryMerge(event->param, event->change, event->time))
            continue;
        pendingBatch->append(event);
    }
}

void CAudioParamCollector::commitPendingChanges(double engineTime)
{
    // Most calls find nothing: the lock is taken only when a batch is there
    // (it is set under the lock; a batch set meanwhile waits for the next call).
    CAudioParamChangeQueue* batch = nullptr;
    if (__atomic_load_n(&pendingBatch, __ATOMIC_ACQUIRE)) {
        CLock held(envLock());
        // Only this function sets the pointer to null, so it is still set here. Taking the lock
        // waits for a thread that is still adding to the batch; after the swap no other thread
        // reaches it through the collector.
        batch = pendingBatch;
        __atomic_store_n(&pendingBatch, nullptr, __ATOMIC_RELEASE);
    }
    // Changes delivered now (the audio thread's own: the host's tempo,
    // transport, offline state) are retired without a batch as well, so they
    // do not pile up in the parameters' queues until the next one comes.
    const bool retire = deliveredNow && pendingParams.getCount() > 0;
    deliveredNow = false;
    if (!batch && !retire)
        return;

    // These events were delivered by earlier commits or by deliverNow. They have to be applied
    // before the new batch is appended to the same queues, or clear would drop the new events
    // along with them.
    for (CAudioParam* param : pendingParams) {
        for (const CAudioParamChangeQueue::Node* n = param->changeQueue.first(); n; n = n->next)
            param->engineStorage.applyChange(n->event->change, &n->event->engineItems);
        param->changeQueue.clear();
    }
    pendingParams.setCount(0);
    // Raised after the list is emptied and before the batch is delivered, so that markPending
    // lists the batch's parameters anew for the next commit.
    ++commitCounter;
    if (!batch)
        return;

    for (const CAudioParamChangeQueue::Node* n = batch->first(); n; n = n->next) {
        CAudioParamChangeEvent* event = n->event;
        // Shifted before the event is shared, since a delivered event must not change.
        event->time += engineTime;
        CAudioParam* param = event->param;
        // An event the parameter's queue cannot hold is not delivered either; otherwise the
        // bindings would have a value that the engine storage never receives.
        if (!param->changeQueue.append(event))
            continue;
        markPending(param);
        deliver(event);
    }

    // Drops only the batch's references; the queues that took the events hold their own.
    batch->clear();
    CLock held(envLock());
    // A spare slot is free here: only the commit fills them, and a batch is
    // made (or a caller's adopted, a spare handed out) only while none is
    // pending and none is spare, so at most this batch and one other exist.
    for (CAudioParamChangeQueue*& spare : spareBatches) {
        if (!spare) {
            spare = batch;
            return;
        }
    }
}

void CAudioParamCollector::reserveCommitRoom(int32_t groups)
{
    CLock held(lock);
    for (auto& entry : params) {
        CAudioParam& param = entry.value();
        // Unbound parameters (the digits, the names) commit as well.
        param.changeQueue.reserve(kReservedParamEvents);
        int32_t values = 0, paramGroups = 0;
        {
            CLock described(param.lock);
            // Without a valid description the layout is unknown, so only the event queue, reserved
            // above, gets its room.
            if (!param.info.isValid)
                continue;
            const int32_t elements = param.controlStorage.getDefaultElementCount();
            // Both factors count as at least 1: 4 default elements with an esize of 2 give 8
            // values, and 0 elements with an esize of 0 still give 1.
            values = (elements > 1 ? elements : 1) * (param.info.layout.esize > 1 ? param.info.layout.esize : 1);
            paramGroups = param.info.isSingleGroup ? 1 : groups;
        }
        param.engineStorage.reserve(paramGroups, values);
        // A negative scope means all groups. A binding of group 3 needs room for 4, since groups
        // are indexed from 0.
        for (CAudioParamBinding* b = param.bindings; b; b = b->nextOfParam)
            b->slot->reserve(b->groupScope < 0 ? paramGroups : b->groupScope + 1, values);
    }
}

CAudioParamBinding* CAudioParamCollector::addBinding(CAudioParam* param, CAudioParamChangeQueue* queue,
                                                     CAudioParamStorage* slot, bool* dirtyFlag, int32_t groupScope,
                                                     int32_t elementScope, double time)
{
    CAudioParamBinding* b = param->bindingPool.take();
    if (!b)
        return nullptr;
    // The commit fills the delivered events' queue on the audio thread.
    param->changeQueue.reserve(kReservedParamEvents);
    b->param = param;
    b->queue = queue;
    b->slot = slot;
    b->dirtyFlag = dirtyFlag;
    b->groupScope = groupScope;
    b->elementScope = elementScope;
    // Linked in at the front, so deliver reaches the newest binding first.
    b->nextOfParam = param->bindings;
    param->bindings = b;

    const CAudioParamStorage& engine = param->engineStorage;
    // The slot gets only the layout and the defaults directly; the current values follow as one
    // event per group, in the same queue as later changes.
    if (engine.valid) {
        slot->reset(engine.layout);
        slot->importValues(engine.defaults, engine.data);
        for (int32_t g = 0; g < engine.getGroupCount(); ++g) {
            if (groupScope != -1 && g != groupScope)
                continue;
            CAudioParamChange change;
            change.group = g;
            change.count = engine.getElementCount(g);
            // Truncating makes the group end at exactly this count, so an empty group is sent as
            // well, with count 0 and no values.
            change.truncate = true;
            change.source = this;
            change.setLayout(engine.layout);
            change.values = change.count > 0 ? engine.getGroupValues(g) : nullptr;
            change.data = &engine.data;
            // push copies the values into a new event, so the queue does not depend on the engine
            // storage, which a later commit changes.
            queue->push(param, change, time);
        }
        *dirtyFlag = true;
    }
    // These events are newer than the engine state, which has not taken them yet, so they must
    // follow it in the queue. They are shared by reference, not copied.
    for (const CAudioParamChangeQueue::Node* n = param->changeQueue.first(); n; n = n->next) {
        if (b->matches(n->event->change) && queue->append(n->event))
            *dirtyFlag = true;
    }
    return b;
}

}  // namespace zem
