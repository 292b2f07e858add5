/*
 * Links clients, told apart by index, to the parameters, registries, visualisation data and undo
 * history behind one audio host. Listeners kept under ids turn changes into messages, which leave
 * through sendTo(); clientOfId() gets the client back from the id. Edits made between beginEdit()
 * and endEdit() under one transaction number share an undo record and are announced to the host as
 * gestures. The undo lock guards the listener, transaction and request maps and is taken before a
 * parameter's lock. The registry list also has registryLock, held only for short map accesses,
 * because registry notices arrive with the registry's own lock held.
 */
#include "Audio/Link/CAudioInterfaceBase.h"

#include "Audio/Link/CAudioInterfaceConnector.h"
#include "Audio/Link/CAudioInterfaceHost.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Link/CEngineLinkWriter.h"
#include "Audio/Link/EngineLink.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamLockContext.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndoRecord.h"

#include <cstring>

namespace zem {

CAudioInterfaceBase::~CAudioInterfaceBase()
{
    delete exportSlotNameListener;
    for (auto& e : registryListeners)
        delete e.value();
    for (auto& e : paramListeners)
        delete e.value();
    // Only transactions neither ended nor cancelled are still here. Their records were never
    // passed to addRecord(), so they are freed along with the entries.
    for (auto& e : transactions) {
        delete e.value()->record;
        delete e.value();
    }
}

// Each lookup must succeed before the next step: the parameter collector is needed by
// setCollector() and the visualisation collector by the slot-name listener. The first failure
// returns at once, wrapped with this object's full name.
CErrorList* CAudioInterfaceBase::init()
{
    if (CErrorList* err = CAudioParamUndo::init())
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = findObjectByAttr(connector, "base-connector", true))
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = findObjectByAttr(paramCollector, "param-collector", true))
        return ZEM_ERROR(err, getFullName());
    setCollector(paramCollector);
    if (CErrorList* err = findObjectByAttr(vizCollector, "viz-collector", true))
        return ZEM_ERROR(err, getFullName());
    // Deleting the old listener first lets init() run again without leaking it.
    delete exportSlotNameListener;
    exportSlotNameListener = new CExportSlotNameListener();
    exportSlotNameListener->setOwner(this);
    exportSlotNameListener->attach(vizCollector, 0);
    return nullptr;
}

// Detaches this object from everything that could still call into it. The listener objects stay in
// their maps for the destructor to delete; only the visualisation requests are dropped here.
void CAudioInterfaceBase::deinit()
{
    if (exportSlotNameListener)
        exportSlotNameListener->attach(nullptr, 0);
    {
        CLock hold(getUndoLock());
        for (auto& e : paramListeners)
            e.value()->attach(nullptr, 0);
        // Each request is withdrawn while its entry still holds the slot and name. Clearing the
        // map first would leave the requests standing in the collector.
        for (auto& e : vizRequests)
            withdraw(e.value());
        vizRequests.clear();
        // Detached outside the list's lock, as removeRegistryListener does: a
        // registry's notify holds its bridge lock and takes the list's. The
        // undo lock keeps removeRegistryListener from deleting one meanwhile.
        CArray<CRegistryListener*, 8> listeners;
        {
            CLock listHold(registryLock);
            for (auto& e : registryListeners)
                listeners.append(e.value());
        }
        for (CRegistryListener* listener : listeners)
            listener->attach(nullptr, 0);
    }
    if (connector && host)
        connector->setBase(nullptr);
    CObject::deinit();
}

// The host is stored before setBase(), so anything the connector asks for during that call already
// comes from the new host. The connector must have been found by init() by then: a host set
// earlier is only stored, and init() does not tell the connector later.
void CAudioInterfaceBase::setHost(CAudioInterfaceHost* newHost)
{
    host = newHost;
    if (connector)
        connector->setBase(this);
}

int32_t CAudioInterfaceBase::getParamListenerCount()
{
    CLock hold(getUndoLock());
    return paramListeners.getCount();
}

int32_t CAudioInterfaceBase::getTransactionCount()
{
    CLock hold(getUndoLock());
    return transactions.getCount();
}

void CAudioInterfaceBase::sendTo(int32_t clientIndex, CEngineLinkWriter& message)
{
    if (!connector)
        return;
    // A short message goes from the writer's scratch: no heap or pool call.
    if (const uint8_t* bytes = message.getScratch()) {
        connector->sendBytes(clientIndex, bytes, message.getScratchSize());
        return;
    }
    // The buffer is gone when this function returns, so send() must have used or copied the bytes
    // by then.
    CByteBuffer blob;
    message.finish(blob);
    connector->send(clientIndex, &blob);
}

// ---- Transactions ----------------------------------------------------------------

void CAudioInterfaceBase::beginEdit(int32_t transaction, const CString& label, bool merge, int32_t mergeId)
{
    CLock hold(getUndoLock());
    // A new number yields a null pointer, which is how a fresh transaction is told from one opened
    // again.
    CTransaction*& entry = transactions.findOrInsert(transaction);
    if (!entry) {
        entry = new CTransaction();
    } else {
        // A transaction opened again starts afresh; the earlier step is dropped.
        delete entry->record;
        entry->touched.clear();
    }
    // The transaction owns this record until endEdit() passes it to addRecord() or cancelEdit()
    // deletes it.
    entry->record = new CAudioParamUndoRecord(label, merge, mergeId);
}

// Announces each element of a group to the host once per transaction, however many changes follow.
// Element and group are packed into one key: element 3 of group 2 gives 3 * 256 + 2 = 770, and
// endHostEdits() unpacks 770 & 0xFF = 2 and 770 >> 8 = 3. The packing holds only for groups 0 to
// 255. Callers invoke it before applying the change, so the host hears the begin first.
void CAudioInterfaceBase::beginHostEdits(CTransaction& transaction, CAudioParam* param, int32_t group,
                                         int32_t first, int32_t count)
{
    CMap<int32_t, int32_t>& touched = transaction.touched.findOrInsert(param);
    for (int32_t e = first; e < first + count; ++e) {
        const int32_t key = e * 256 + group;
        if (touched.find(key))
            continue;
        if (host)
            host->beginParamEdit(param, group, e);
        touched.findOrInsert(key) = 1;
    }
}

// Works from the recorded keys, so an element changed many times in the transaction still gets a
// single end.
void CAudioInterfaceBase::endHostEdits(CTransaction& transaction)
{
    if (!host)
        return;
    for (auto& p : transaction.touched)
        for (auto& k : p.value())
            host->endParamEdit(p.key(), k.key() & 0xFF, k.key() >> 8);
}

// Takes the entry out of the map, closes its host gestures and hands the entry with its record to
// the caller, who must free or pass on both. An unknown number gives null, so ending or cancelling
// the same transaction twice does nothing. The undo lock must be held.
CAudioInterfaceBase::CTransaction* CAudioInterfaceBase::takeTransaction(int32_t transaction)
{
    auto found = transactions.find(transaction);
    if (!found)
        return nullptr;
    // Read before the erase, after which the found position no longer refers to an entry.
    CTransaction* entry = found.value();
    transactions.erase(found);
    endHostEdits(*entry);
    return entry;
}

void CAudioInterfaceBase::endEdit(int32_t transaction, const CString& label)
{
    CLock hold(getUndoLock());
    CTransaction* entry = takeTransaction(transaction);
    if (!entry)
        return;
    // An empty label keeps the one given to beginEdit().
    if (!label.isEmpty())
        entry->record->setLabel(label);
    // addRecord() takes over the record, so only the entry itself is deleted afterwards.
    addRecord(entry->record, true);
    delete entry;
}

// Drops the undo record but plays nothing back: the edits were applied as they arrived, and their
// values stay. The host still hears the end of each gesture, through takeTransaction().
void CAudioInterfaceBase::cancelEdit(int32_t transaction)
{
    CLock hold(getUndoLock());
    CTransaction* entry = takeTransaction(transaction);
    if (!entry)
        return;
    delete entry->record;
    delete entry;
}

// ---- Parameters ------------------------------------------------------------------

void CAudioInterfaceBase::addParamListener(const CString& name, int32_t listenerId)
{
    CLock hold(getUndoLock());
    // An id already in use keeps its first parameter; the second request is ignored and no state
    // is sent again.
    if (paramListeners.find(listenerId))
        return;
    CParamListener* listener = new CParamListener();
    listener->owner = this;
    listener->listenerId = listenerId;
    listener->param = paramCollector->getParam(name);
    paramListeners.findOrInsert(listenerId) = listener;
    CAudioParam* param = listener->param;
    // Holding the parameter's lock from before the attach until the first values are sent means
    // that no change made under that lock can fall between this first state and the notices that
    // follow.
    CLock paramHold(param->getLock());
    // The parameter's address serves as the channel number, which separates its notices from those
    // of other parameters on the same collector.
    listener->attach(paramCollector, CBridgeChannel(reinterpret_cast<uintptr_t>(param)));
    sendParamInfo(listenerId, param->info);
    // The info goes out even when invalid, so the client learns of that; values are sent only when
    // there is a valid layout to describe them.
    if (param->info.isValid)
        sendGroupValues(listenerId, *param);
}

// Sends each group as one truncating change starting at element 0, so the message describes the
// whole group rather than a difference. The caller must hold the parameter's lock, because the
// change points straight into the parameter's storage.
void CAudioInterfaceBase::sendGroupValues(int32_t listenerId, const CAudioParam& param)
{
    const CAudioParamStorage& storage = param.controlStorage;
    // An empty group 0 makes every group go out as empty: with element counts of 0 and 4, both are
    // sent with count 0.
    const bool firstEmpty = storage.getGroupCount() == 0 || storage.getElementCount(0) == 0;
    for (int32_t g = 0; g < storage.getGroupCount(); ++g) {
        CAudioParamChange change;
        change.group = g;
        change.element = 0;
        change.count = firstEmpty ? 0 : storage.getElementCount(g);
        change.truncate = true;
        change.source = this;
        change.setLayout(param.info.layout);
        change.values = change.count ? storage.getGroupValues(g) : nullptr;
        change.data = &storage.data;
        sendParamValues(listenerId, change);
    }
}

void CAudioInterfaceBase::sendParamValueStates(int32_t clientIndex)
{
    sendParamStates(clientIndex, false);
}

void CAudioInterfaceBase::sendParamInfoStates(int32_t clientIndex)
{
    sendParamStates(clientIndex, true);
}

// Repeats the current state to one client, for all its parameter listeners. Each parameter's lock
// is held only for its own messages, so info and values sent together belong to the same state.
void CAudioInterfaceBase::sendParamStates(int32_t clientIndex, bool withInfo)
{
    CLock hold(getUndoLock());
    for (auto& entry : paramListeners) {
        if (clientOfId(entry.key()) != clientIndex)
            continue;
        CAudioParam* param = entry.value()->param;
        CLock paramHold(param->getLock());
        if (withInfo)
            sendParamInfo(entry.key(), param->info);
        if (param->info.isValid)
            sendGroupValues(entry.key(), *param);
    }
}

void CAudioInterfaceBase::removeParamListener(int32_t listenerId)
{
    CLock hold(getUndoLock());
    auto found = paramListeners.find(listenerId);
    if (!found)
        return;
    CParamListener* listener = found.value();
    paramListeners.erase(found);
    // Detached before deletion, so that the collector holds no pointer to a freed listener.
    listener->attach(nullptr, 0);
    delete listener;
}

// Applies a client's edit, with undo and host gestures if its transaction is open. An unknown
// listener id or an unfit change is dropped without a reply.
void CAudioInterfaceBase::setParamValues(int32_t listenerId, const CAudioParamChange& change, int32_t transaction)
{
    // A registry's rename of its program (a preset-name parameter changed
    // here or turned into "User") takes the registry lock: it runs once the
    // base lock and the parameters' are left.
    CAudioParamLockContext afterLocks = CAudioParamLockContext::outer();
    CLock hold(getUndoLock());
    auto found = paramListeners.find(listenerId);
    if (!found)
        return;
    CAudioParam* param = found.value()->param;
    CAudioParamLockContext context = CAudioParamLockContext::enterInside(param->getLock(), afterLocks);
    // The client may have built the change for a layout that has since been replaced. Comparing
    // element size, data type and revision keeps values of one shape from being written into
    // storage of another.
    const CAudioParamLayout& layout = param->info.layout;
    if (!param->info.isValid || change.esize != layout.esize || change.dtype != layout.dtype ||
        change.revision != layout.revision || !isSoundChange(change))
        return;
    // A number with no open transaction is allowed: the change is still applied, but without an
    // undo record and without announcing a gesture to the host.
    auto open = transactions.find(transaction);
    CTransaction* entry = open ? open.value() : nullptr;
    CAudioParamUndoRecord* record = entry ? entry->record : nullptr;
    // A change to all groups names no single group that could go into a gesture key.
    if (entry && change.group != kParamGroupAll)
        beginHostEdits(*entry, param, change.group, change.element, change.count);
    // Uses the same record and lock context as the change below, so that the names and the values
    // are undone in one step.
    if (param->info.isStorable)
        param->setLinkedNamesToUser(change.group, record, context);
    CAudioParamChangeOptions options;
    options.undo = record;
    param->applyChange(change, &context, options);
}

// Resets all groups when group is negative, one whole group when element is -1, and otherwise a
// single element. With firstDefault that element takes the default of element 0 instead of its
// own.
void CAudioInterfaceBase::resetParamToDefault(int32_t listenerId, int32_t group, int32_t element, int32_t transaction,
                                              bool firstDefault)
{
    CLock hold(getUndoLock());
    auto found = paramListeners.find(listenerId);
    if (!found)
        return;
    CAudioParam* param = found.value()->param;
    CAudioParamLockContext context(param->getLock(), nullptr);
    if (!param->info.isValid || group >= CAudioParamStorage::kMaxGroups || element < -1)
        return;
    auto open = transactions.find(transaction);
    CTransaction* entry = open ? open.value() : nullptr;
    CAudioParamChangeOptions options;
    options.undo = entry ? entry->record : nullptr;
    const CAudioParamStorage& defs = param->defaultStorage;
    // A size below 1 counts as 1, so that the offsets and allocation sizes below cannot become
    // zero or negative through it.
    const int32_t esize = param->info.layout.esize > 0 ? param->info.layout.esize : 1;
    const int32_t defaultCount = defs.getDefaultElementCount();
    const double* defaults = defs.defaults.getData();
    auto apply = [&](int32_t g, int32_t first, int32_t count, bool truncate, const double* values) {
        CAudioParamChange change;
        change.group = g;
        change.element = first;
        change.count = count;
        change.truncate = truncate;
        change.source = this;
        change.setLayout(param->info.layout);
        change.values = values;
        change.data = &defs.data;
        // A reset in a transaction is a gesture like any edit: the host
        // hears its begin before the automation.
        if (entry)
            beginHostEdits(*entry, param, g, first, count);
        param->applyChange(change, &context, options);
    };
    // The default of an element: its own, or the first one beyond the defaults.
    auto defaultOf = [&](int32_t e) { return defaults + size_t(e < defaultCount ? e : 0) * size_t(esize); };
    // Group 2 alone runs the loop just for g = 2, while a negative group covers every stored one.
    // The truncating change cuts a group longer than the defaults back to their count.
    if (group < 0 || element == -1) {
        const int32_t groups = group < 0 ? param->controlStorage.getGroupCount() : group + 1;
        for (int32_t g = group < 0 ? 0 : group; g < groups; ++g)
            apply(g, 0, defaultCount, true, defaults);
        return;
    }
    // There is no value to give a single element. A whole-group reset has already gone through
    // above, with a count of 0.
    if (defaultCount == 0)
        return;
    // A group never holds more than the storage's limit: an element beyond
    // it is refused before the group is grown towards it.
    if (int64_t(element) * esize >= CAudioParamStorage::kMaxValues)
        return;
    const CAudioParamStorage& now = param->controlStorage;
    // A group not yet stored counts as holding no elements, so it is filled from element 0
    // upwards.
    const int32_t held = group < now.getGroupCount() ? now.getElementCount(group) : 0;
    // Groups have no gaps, so the elements in between come first. With 2 held, 4 defaults and a
    // reset of element 5, this adds elements 2, 3 and 4: the first two get their own defaults and
    // element 4, being past the defaults, gets that of element 0. Element 5 is then written by the
    // last call.
    if (held < element) {
        // The new elements in one change, each with its default.
        CDoubleBuffer grown;
        grown.allocate((element - held) * esize);
        for (int32_t e = held; e < element; ++e)
            memcpy(grown.getData() + size_t(e - held) * size_t(esize), defaultOf(e), size_t(esize) * sizeof(double));
        apply(group, held, element - held, false, grown.getData());
    }
    apply(group, element, 1, false, firstDefault ? defaults : defaultOf(element));
}

void CAudioInterfaceBase::sendParamInfo(int32_t listenerId, const CAudioParamInfo& info)
{
    CEngineLinkWriter message(kMsgParamInfo);
    message.putInt(listenerId);
    // A save error goes to the writer through check(), since this function has no result to return
    // it in.
    message.check(info.save(message.stream()));
    sendTo(clientOfId(listenerId), message);
}

void CAudioInterfaceBase::sendParamValues(int32_t listenerId, const CAudioParamChange& change)
{
    CEngineLinkWriter message(kMsgParamValues);
    message.putInt(listenerId);
    message.check(change.save(message.stream()));
    sendTo(clientOfId(listenerId), message);
}

// Passes a collector notice on to the client. A change to all groups is answered with the
// parameter's info instead of values; a notice without a change is ignored.
void CAudioInterfaceBase::CParamListener::update(const CBridgeNotice* notice)
{
    const auto* n = static_cast<const CAudioParamChangeNotice*>(notice);
    if (!n || !n->change)
        return;
    if (n->change->group == kParamGroupAll) {
        // The info is read from the live parameter and needs its lock, whereas the values in the
        // other branch come with the notice.
        CLock hold(param->getLock());
        owner->sendParamInfo(listenerId, param->info);
    } else {
        owner->sendParamValues(listenerId, *n->change);
    }
}

// ---- Registries ------------------------------------------------------------------

void CAudioInterfaceBase::addRegistryListener(const CString& name, int32_t listenerId)
{
    CAudioParamRegistry* registry = nullptr;
    {
        // Held from the duplicate check to the insertion. The list's own lock is released in
        // between, and this one keeps another call from adding the same id meanwhile.
        CLock hold(getUndoLock());
        {
            CLock listHold(registryLock);
            if (registryListeners.find(listenerId))
                return;
        }
        // Null if the name is unknown or belongs to another type. The listener is kept even so:
        // its id is taken and can be removed, but it is never attached and findRegistry() does not
        // return it.
        registry = dynamic_cast<CAudioParamRegistry*>(paramCollector->findRegistry(name));
        CRegistryListener* listener = new CRegistryListener();
        listener->owner = this;
        listener->listenerId = listenerId;
        listener->registry = registry;
        {
            CLock listHold(registryLock);
            registryListeners.findOrInsert(listenerId) = listener;
        }
        // Attached after the list's lock is released, because a registry's notify takes the two
        // locks in the opposite order.
        if (registry)
            listener->attach(registry, 0);
    }
    // The first states go out without the base lock: reading the program
    // list takes the registry's lock.
    if (registry) {
        sendRegistryState(listenerId, 0);
        sendRegistryState(listenerId, 1);
    }
}

void CAudioInterfaceBase::sendRegistryStates(int32_t clientIndex)
{
    // Listed first: the states go out without the list's lock, since reading
    // the program list takes the registry's.
    CArray<int32_t, 8> ids;
    {
        CLock hold(registryLock);
        for (auto& entry : registryListeners)
            if (clientOfId(entry.key()) == clientIndex)
                ids.append(entry.key());
    }
    // An id removed since the list was made does no harm: sendRegistryState() looks it up again
    // and sends nothing if it is gone.
    for (int32_t id : ids) {
        sendRegistryState(id, 0);
        sendRegistryState(id, 1);
    }
}

void CAudioInterfaceBase::removeRegistryListener(int32_t listenerId)
{
    CLock hold(getUndoLock());
    CRegistryListener* listener = nullptr;
    {
        CLock listHold(registryLock);
        auto found = registryListeners.find(listenerId);
        if (!found)
            return;
        listener = found.value();
        // Once erased, the listener can no longer be found by findRegistry() or
        // sendRegistryState(), so no new use starts before the deletion.
        registryListeners.erase(found);
    }
    // Detached outside the list's lock: a notify in flight may be waiting for it.
    delete listener;
}

// The listener is returned after the lock is released, so the pointer is good only until
// removeRegistryListener() deletes it. Null covers both an unknown id and a listener without a
// registry.
CAudioInterfaceRegistry* CAudioInterfaceBase::findRegistry(int32_t listenerId)
{
    CLock hold(registryLock);
    auto found = registryListeners.find(listenerId);
    return found && found.value()->registry ? found.value() : nullptr;
}

// Form 0 is sent for any registry, form 1 only for a master. The registry pointer is copied under
// the list's lock and used after it is released, because getProgramList() takes the registry's
// lock.
void CAudioInterfaceBase::sendRegistryState(int32_t listenerId, int32_t form)
{
    CAudioParamRegistry* registry = nullptr;
    {
        CLock hold(registryLock);
        auto found = registryListeners.find(listenerId);
        if (found)
            registry = found.value()->registry;
    }
    if (!registry || (form == 1 && !registry->isMaster()))
        return;
    CStringArray names;
    int32_t current = -1;
    registry->getProgramList(form != 0, names, current);
    CEngineLinkWriter message(kMsgRegistryState);
    // A reader must take the fields in this order. The name count precedes the names, as nothing
    // else marks where they end and the closing flag begins.
    message.putInt(listenerId).putFlag(form != 0).putString(registry->getId()).putInt(current);
    message.putInt(names.getCount());
    for (int i = 0; i < names.getCount(); ++i)
        message.putString(names.get(i));
    message.putFlag(registry->isShowingB());
    sendTo(clientOfId(listenerId), message);
}

// Only form 0 follows a notice. Form 1 goes out when the listener is added and through
// sendRegistryStates().
void CAudioInterfaceBase::CRegistryListener::update(const CBridgeNotice*)
{
    owner->sendRegistryState(listenerId, 0);
}

// This and the forwarding methods below use the registry without a null check, relying on
// findRegistry() to return only listeners that have one.
void CAudioInterfaceBase::CRegistryListener::setCurrentProgram(int32_t index, const void* origin)
{
    registry->setCurrentProgram(index, origin);
}

void CAudioInterfaceBase::CRegistryListener::renameProgram(int32_t index, const CString& name, const void* origin)
{
    registry->renameProgram(index, name, origin);
}

void CAudioInterfaceBase::CRegistryListener::activateRomPreset(int32_t index)
{
    registry->activateRomPreset(index);
}

CErrorList* CAudioInterfaceBase::CRegistryListener::activatePreset(CInputStream& in, bool fromHostState, int32_t group)
{
    return registry->activatePreset(in, fromHostState, group);
}

CErrorList* CAudioInterfaceBase::CRegistryListener::acquirePreset(bool fromFactory, int32_t index, int32_t group,
                                                                  COutputStream& out, bool includePersistent)
{
    return registry->acquirePreset(fromFactory, index, group, out, includePersistent);
}

CErrorList* CAudioInterfaceBase::CRegistryListener::acquireBank(bool fromFactory, COutputStream& out,
                                                                bool includePersistent)
{
    return registry->acquireBank(fromFactory, out, includePersistent);
}

void CAudioInterfaceBase::CRegistryListener::applyPresetData(CInputStream& in)
{
    registry->applyPresetData(in);
}

void CAudioInterfaceBase::CRegistryListener::resetMaster()
{
    registry->resetMaster();
}

void CAudioInterfaceBase::CRegistryListener::switchAB()
{
    registry->switchAB();
}

void CAudioInterfaceBase::CRegistryListener::copyAB()
{
    registry->copyAB();
}

// ---- Visualisation ---------------------------------------------------------------

void CAudioInterfaceBase::withdraw(const CVizRequestEntry& entry)
{
    // The collector can be absent if init() stopped before finding it; there is then nothing to
    // withdraw from.
    if (!vizCollector)
        return;
    // Must mirror addVizRequest(): slot -1 marks a local request, removed by its request object,
    // while other slots are removed by slot number and name.
    if (entry.slot == -1)
        vizCollector->removeLocalRequest(entry.request);
    else
        vizCollector->removeSlotRequest(entry.slot, entry.name);
}

void CAudioInterfaceBase::addVizRequest(int32_t sourceSlot, const CString& name, int32_t requestId)
{
    CLock hold(getUndoLock());
    // A repeated id must not reach the collector again, because removeVizRequest() withdraws just
    // once per id.
    if (vizRequests.find(requestId))
        return;
    CVizRequestEntry& entry = vizRequests.findOrInsert(requestId);
    entry.slot = sourceSlot;
    if (sourceSlot == -1) {
        // The request object is kept in the entry, since a local request is withdrawn by that
        // object and not by name.
        entry.request = vizCollector->getRequest(name);
        vizCollector->addLocalRequest(entry.request);
    } else {
        entry.name = name;
        vizCollector->addSlotRequest(sourceSlot, name);
    }
}

void CAudioInterfaceBase::removeVizRequest(int32_t requestId)
{
    CLock hold(getUndoLock());
    auto found = vizRequests.find(requestId);
    if (!found)
        return;
    // Comes before the erase, because the entry is passed by reference and still supplies the slot
    // and name.
    withdraw(found.value());
    vizRequests.erase(found);
}

CErrorList* CAudioInterfaceBase::writeVizData(COutputStream& out)
{
    if (CErrorList* err = vizCollector->writeVizData(out))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

void CAudioInterfaceBase::sendExportSlotNames(int32_t clientIndex)
{
    CEngineLinkWriter message(kMsgExportSlotNames);
    message.check(vizCollector->writeExportSlotNames(message.stream()));
    sendTo(clientIndex, message);
}

void CAudioInterfaceBase::CExportSlotNameListener::update(const CBridgeNotice*)
{
    // The notice names no particular client, so the new slot names go to all of them.
    owner->sendExportSlotNames(kAllClients);
}

// ---- Counts, rate, history -------------------------------------------------------

void CAudioInterfaceBase::sendUndoHistory(int32_t clientIndex)
{
    CStringArray labels;
    int32_t position = 0;
    // Fills both the labels and the current position, which then go out as position, label count
    // and labels.
    writeHistory(labels, position);
    CEngineLinkWriter message(kMsgUndoHistory);
    message.putInt(position).putInt(labels.getCount());
    for (int i = 0; i < labels.getCount(); ++i)
        message.putString(labels.get(i));
    sendTo(clientIndex, message);
}

void CAudioInterfaceBase::sendClear()
{
    CEngineLinkWriter message(kMsgClear);
    sendTo(kAllClients, message);
}

void CAudioInterfaceBase::sendInternalChannelCount(int32_t clientIndex)
{
    CEngineLinkWriter message(kMsgInternalChannelCount);
    // Without a host the client still gets an answer, with a count of 0; the group and channel
    // counts below do the same.
    message.putInt(host ? host->getInternalChannelCount() : 0);
    sendTo(clientIndex, message);
}

void CAudioInterfaceBase::sendGroupCount(int32_t clientIndex)
{
    CEngineLinkWriter message(kMsgGroupCount);
    message.putInt(host ? host->getGroupCount() : 0);
    sendTo(clientIndex, message);
}

void CAudioInterfaceBase::sendChannelCounts(int32_t clientIndex)
{
    int32_t inputs = 0, outputs = 0, sideChain = 0;
    if (host)
        host->getChannelCounts(inputs, outputs, sideChain);
    CEngineLinkWriter message(kMsgChannelCounts);
    message.putInt(inputs).putInt(outputs).putInt(sideChain);
    sendTo(clientIndex, message);
}

void CAudioInterfaceBase::sendSampleRate(int32_t clientIndex)
{
    CEngineLinkWriter message(kMsgSampleRate);
    // Unlike the counts, the rate falls back to 44100 rather than 0 when there is no host.
    message.putDouble(host ? host->getSampleRate() : 44100.0);
    sendTo(clientIndex, message);
}

void CAudioInterfaceBase::importChannelLabels()
{
    if (host)
        host->importChannelLabels();
}

}  // namespace zem
