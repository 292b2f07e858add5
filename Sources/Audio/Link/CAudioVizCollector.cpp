/*
 * Requests for named data come in two ways, from this instance's own editor and through the export
 * slots it holds, and both end in adjustRequest, which switches the name's enable parameter. Other
 * threads leave their changes in pending lists, and collect takes these over on the audio thread
 * before it touches any count. Records travel the other way: publish queues them for writeVizData
 * and, where a held slot has requests, appends a copy to that slot. writeSlotData then reads the
 * slots this instance asked for, so data crosses between instances only through the slot manager.
 * init has to run first, because it finds the parameter collector and the environment used by the
 * rest.
 */
#include "Audio/Link/CAudioVizCollector.h"

#include "Audio/Params/CAudioParamEnvironment.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/CMath.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CStream.h"

#include <cmath>
#include <initializer_list>

namespace zem {

namespace {

// The parameter's address serves as its channel, so two live parameters cannot share one and a
// listener attached with it is tied to that parameter.
CBridgeChannel channelOf(CAudioParam* param)
{
    return CBridgeChannel(reinterpret_cast<uintptr_t>(param));
}

}  // namespace

CAudioVizCollector::CAudioVizCollector()
{
    for (int32_t& s : exportSlots)
        s = -1;
}

CAudioVizCollector::~CAudioVizCollector()
{
    delete exportSlotListener;
    delete groupNamesListener;
    delete instanceNameListener;
    delete pendingSlotRequests;
    destroyQueue(queue);
    delete pendingLocal;
}

// Frees the records as well as the map, because the arrays hold plain pointers that own nothing by
// themselves. Null is accepted, so callers can pass a queue that was never created.
void CAudioVizCollector::destroyQueue(CMap<CAudioVizRequest*, CAudioVizRecordArray>* taken)
{
    if (!taken)
        return;
    for (auto& e : *taken)
        for (int i = 0; i < e.value().getCount(); ++i)
            delete e.value()[i];
    delete taken;
}

CErrorList* CAudioVizCollector::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = findObjectChecked(enableDef, "shared::audio.param-enable-viz"))
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = findObjectByAttr(env, "env", true))
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = findObjectByAttr(paramCollector, "param-collector", true))
        return ZEM_ERROR(err, getFullName());
    const CString slotParam = getStringAttr("export-slot-param");
    // Without a slot parameter nothing is exported. The null slotManager is what collect,
    // changeSlot and the writers test later, and the listeners stay null too.
    if (slotParam.isEmpty()) {
        slotManager = nullptr;
        return nullptr;
    }
    slotManager = CAudioVizSlotManager::take(instanceId);
    // writeSlotData compares this with the manager's version, so -1 makes its first call report a
    // change for any other version.
    namesVersionSeen = -1;
    exportSlotParam = paramCollector->getParam(slotParam);
    exportSlotListener = new CExportSlotParamListener();
    // The owner is set before attaching, since update uses it without a check and a notice may
    // arrive as soon as the listener is attached.
    exportSlotListener->owner = this;
    exportSlotListener->attach(paramCollector, channelOf(exportSlotParam));
    groupNamesParam = paramCollector->getParam("plugin.modMain.io-params.group-names");
    groupNamesListener = new CNameParamListener();
    groupNamesListener->owner = this;
    groupNamesListener->attach(paramCollector, channelOf(groupNamesParam));
    instanceNameParam = paramCollector->getParam("plugin.modMain.instance-name");
    instanceNameListener = new CNameParamListener();
    instanceNameListener->owner = this;
    instanceNameListener->attach(paramCollector, channelOf(instanceNameParam));
    // Runs after the listeners are attached: a change that arrives in between sets
    // exportSlotsChanged, and the next collect picks it up. The other order could lose it.
    updateExportSlots();
    return nullptr;
}

void CAudioVizCollector::deinit()
{
    // The listeners are detached before the slots are given up, so that parameter changes stop
    // reaching this object while it shuts down. They are deleted later, in the destructor.
    for (CBridge* listener : {static_cast<CBridge*>(exportSlotListener), static_cast<CBridge*>(groupNamesListener),
                              static_cast<CBridge*>(instanceNameListener)})
        if (listener)
            listener->attach(nullptr, 0);
    for (int32_t g = 0; g < kVizGroupCount; ++g) {
        if (!acquiredSlots[g])
            continue;
        // The name is cleared while exportSlots[g] still gives the number of the held slot.
        // slotManager needs no null test here, because a slot is acquired only when there is a
        // manager.
        slotManager->setSlotName(exportSlots[g], emptyString, -1);
        acquiredSlots[g]->release();
        acquiredSlots[g] = nullptr;
        --acquiredCount;
    }
    CObject::deinit();
}

double CAudioVizCollector::now()
{
    return env->getEngineTime();
}

// ---- Export slots --------------------------------------------------------------

void CAudioVizCollector::readSlotNumbers(int32_t (&numbers)[kVizGroupCount])
{
    CAudioParam* p = exportSlotParam;
    // One lock spans the loop, so all groups are read from the same state of the parameter. A
    // group with no element of its own takes the default's first element, and an invalid parameter
    // leaves 0.0, which means not exported.
    CLock hold(p->getLock());
    for (int32_t g = 0; g < kVizGroupCount; ++g) {
        double value = 0.0;
        if (p->info.isValid) {
            const CAudioParamStorage& s = p->controlStorage;
            if (g < s.getGroupCount() && s.getElementCount(g) > 0)
                value = s.getElementValue(g, 0);
            else
                value = p->defaultStorage.getElementValue(0, 0);
        }
        // Values 1..48 name the slots; anything else (NaN included) means
        // "not exported".
        const double number = roundHalfAway(value);
        // Turns the parameter's 1-based number into a 0-based index: 1.0 gives 0, 48.0 gives 47,
        // while 0.0 and 49.0 give -1. The range is tested on the double, before the cast, because
        // casting NaN or a huge value to int32_t is undefined.
        numbers[g] = number >= 1.0 && number <= double(kVizSlotCount) ? int32_t(number) - 1 : -1;
    }
}

// Brings the held slots in line with the parameter, group by group. Runs from init and afterwards
// from collect, since it changes request counts and the slot arrays that publish reads without a
// lock.
void CAudioVizCollector::updateExportSlots()
{
    int32_t numbers[kVizGroupCount];
    readSlotNumbers(numbers);
    for (int32_t g = 0; g < kVizGroupCount; ++g) {
        if (numbers[g] == exportSlots[g])
            continue;
        if (CAudioVizSlot* held = acquiredSlots[g]) {
            --acquiredCount;
            // Requests that came through the old slot leave with it. If that slot counted 2 for a
            // name, the name's total and perSlot[g] each drop by 2, and the parameter goes to 0.0
            // if nothing else asks for it.
            if (held->requestCounts)
                for (auto& e : *held->requestCounts)
                    adjustRequest(getRequest(e.key()), -e.value(), g);
            held->release();
            acquiredSlots[g] = nullptr;
        }
        // Stored before the slot is acquired and kept if that fails, so exportSlots[g] is the
        // wanted slot and acquiredSlots[g] the held one. The comparison above then skips the group
        // until its number changes.
        exportSlots[g] = numbers[g];
        if (numbers[g] < 0)
            continue;
        CAudioVizSlot* slot = slotManager->acquireSlot(numbers[g], instanceId);
        if (!slot)
            continue;
        acquiredSlots[g] = slot;
        ++acquiredCount;
        // A slot can arrive with requests already counted, so they are added here in one go. Later
        // changes come as pendingDeltas in collect.
        if (slot->requestCounts)
            for (auto& e : *slot->requestCounts)
                adjustRequest(getRequest(e.key()), e.value(), g);
    }
}

// Reads the numbers afresh instead of using exportSlots, which collect may not have updated yet.
// Each parameter's lock is left before the next is taken.
void CAudioVizCollector::updateExportSlotNames()
{
    int32_t numbers[kVizGroupCount];
    readSlotNumbers(numbers);
    CString instanceName;
    {
        CLock hold(instanceNameParam->getLock());
        instanceName = instanceNameParam->getStringValue(0, 0);
    }
    CMap<int32_t, CString> slotNames;
    {
        CLock hold(groupNamesParam->getLock());
        for (int32_t g = 0; g < kVizGroupCount; ++g) {
            if (numbers[g] < 0)
                continue;
            // Index 2 with instance name "Lead" and group name "Drums" gives "3: Lead (Drums)".
            // The map is keyed by slot, so when two groups name the same slot the higher group's
            // text replaces the other.
            slotNames.findOrInsert(numbers[g]) = CString::fromInt(numbers[g] + 1) + ": " + instanceName + " (" +
                                                  groupNamesParam->getStringValue(0, g) + ")";
        }
    }
    if (slotManager->setSlotNames(slotNames, instanceId))
        notify(nullptr);
}

namespace {

// Runs `receiver` once the notice's parameter lock is left; at once for a
// notice without one.
void afterParamLock(const CBridgeNotice* notice, CAudioParamDeferredReceiver* receiver)
{
    // The cast is unchecked: a notice passed here must be null or a CAudioParamChangeNotice.
    const auto* n = static_cast<const CAudioParamChangeNotice*>(notice);
    if (n && n->lockContext)
        n->lockContext->defer(receiver, 0, 0.0);
    else
        receiver->runDeferred(0, 0.0);
}

}  // namespace

void CAudioVizCollector::CExportSlotParamListener::update(const CBridgeNotice* notice)
{
    {
        // Only a flag is set here, because this can run on any thread while the slots belong to
        // the audio thread. collect does the switching, and the names follow separately through
        // runDeferred.
        CLock hold(owner->lock1);
        __atomic_store_n(&owner->exportSlotsChanged, true, __ATOMIC_RELEASE);
    }
    afterParamLock(notice, this);
}

void CAudioVizCollector::CExportSlotParamListener::runDeferred(int32_t, double)
{
    owner->updateExportSlotNames();
}

void CAudioVizCollector::CNameParamListener::update(const CBridgeNotice* notice)
{
    afterParamLock(notice, this);
}

void CAudioVizCollector::CNameParamListener::runDeferred(int32_t, double)
{
    owner->updateExportSlotNames();
}

// ---- Requests -------------------------------------------------------------------

CAudioVizRequest* CAudioVizCollector::getRequest(const CString& name)
{
    CLock hold(lock3);
    auto found = requests.find(name);
    if (!found) {
        requests.findOrInsert(name);
        // Looked up again after the insert to reach the key stored in the map. name points at that
        // key, so it lives as long as the entry and needs no copy.
        found = requests.find(name);
        found.value().owner = this;
        found.value().name = &found.key();
    }
    return &found.value();
}

// Merges changes per request until collect takes the list: two adds and one remove leave a single
// entry with delta 1. An entry that ends at 0 stays in the list and has no effect in
// adjustRequest.
void CAudioVizCollector::changeLocal(CAudioVizRequest* request, int32_t delta)
{
    CLock hold(lock2);
    if (!pendingLocal)
        __atomic_store_n(&pendingLocal, new CArray<CAudioVizDelta, 4>(), __ATOMIC_RELEASE);
    for (int i = 0; i < pendingLocal->getCount(); ++i) {
        if ((*pendingLocal)[i].request == request) {
            (*pendingLocal)[i].delta += delta;
            return;
        }
    }
    pendingLocal->append(CAudioVizDelta{request, delta});
}

void CAudioVizCollector::addLocalRequest(CAudioVizRequest* request)
{
    changeLocal(request, 1);
}

void CAudioVizCollector::removeLocalRequest(CAudioVizRequest* request)
{
    changeLocal(request, -1);
}

void CAudioVizCollector::changeSlot(int32_t slot, const CString& name, int32_t delta)
{
    if (!CAudioVizSlotManager::isSlot(slot))
        return;
    // The manager is told at once so that the exporting instance can start producing, and before
    // lock5 is taken so the two are not nested. The pending pair below is this instance's own note
    // of which slots to read.
    if (slotManager)
        delta > 0 ? slotManager->addRequest(slot, name) : slotManager->removeRequest(slot, name);
    CLock hold(lock5);
    if (!pendingSlotRequests)
        pendingSlotRequests = new CAudioVizRequestMap();
    auto& pairs = pendingSlotRequests->findOrInsert(name);
    for (int i = 0; i < pairs.getCount(); ++i) {
        if (pairs[i].slot == slot) {
            pairs[i].count += delta;
            return;
        }
    }
    pairs.append(CAudioVizSlotCount{slot, delta});
}

void CAudioVizCollector::addSlotRequest(int32_t slot, const CString& name)
{
    changeSlot(slot, name, 1);
}

void CAudioVizCollector::removeSlotRequest(int32_t slot, const CString& name)
{
    changeSlot(slot, name, -1);
}

// Applies a change to a name's counts and writes its enable parameter only when the total leaves
// or reaches zero. With total 0, delta 2 switches it on; a following -1 changes nothing, and
// another -1 switches it off. Group -1 marks a local request, which counts in the total but not
// towards export.
void CAudioVizCollector::adjustRequest(CAudioVizRequest* request, int32_t delta, int32_t group)
{
    const bool on = request->total == 0 && delta >= 1;
    const bool off = delta != 0 && request->total + delta == 0;
    if (group >= 0) {
        request->exported += delta;
        request->perSlot[group] += delta;
    }
    request->total = request->total + delta > 0 ? request->total + delta : 0;
    if (!on && !off)
        return;
    CAudioParam* param = paramCollector->getParam(*request->name + "-enable");
    CAudioParamChangeOptions options;
    CAudioParamLockContext context(param->getLock(), nullptr);
    // A parameter without valid info takes it from enableDef first, because the value change below
    // reads the layout from that info.
    if (!param->info.isValid)
        param->setInfo(enableDef->info, &context, options);
    const double value = on ? 1.0 : 0.0;
    param->applyChange(CAudioParamChange::single(0, 0, param->info.layout, &value, this), &context, options);
}

// ---- Audio thread ---------------------------------------------------------------

void CAudioVizCollector::collect()
{
    if (slotManager) {
        bool changed = false;
        // The locks are taken only when there is something to take: both
        // values are set under their locks, and one set meanwhile waits for
        // the next call.
        if (__atomic_load_n(&exportSlotsChanged, __ATOMIC_ACQUIRE)) {
            CLock hold(lock1);
            changed = exportSlotsChanged;
            __atomic_store_n(&exportSlotsChanged, false, __ATOMIC_RELEASE);
        }
        if (changed)
            updateExportSlots();
        if (acquiredCount > 0) {
            const double t = now();
            for (int32_t g = 0; g < kVizGroupCount; ++g) {
                CAudioVizSlot* slot = acquiredSlots[g];
                if (!slot)
                    continue;
                slot->prune(t);
                CAudioVizNameCounts* deltas = nullptr;
                {
                    // The deltas are detached under the slot's lock and worked through after it is
                    // left, so instances adding requests do not wait while parameters are changed.
                    CLock hold(slot->secondLock);
                    deltas = slot->pendingDeltas;
                    slot->pendingDeltas = nullptr;
                }
                if (!deltas)
                    continue;
                if (!slot->requestCounts)
                    slot->requestCounts = new CAudioVizNameCounts();
                for (auto& e : *deltas) {
                    // requestCounts keeps the slot's running sum per name, which updateExportSlots
                    // needs to add or withdraw everything at once. A name whose sum returns to 0
                    // is erased.
                    auto count = slot->requestCounts->find(e.key());
                    if (!count)
                        slot->requestCounts->findOrInsert(e.key()) = e.value();
                    else if ((count.value() += e.value()) == 0)
                        slot->requestCounts->erase(count);
                    adjustRequest(getRequest(e.key()), e.value(), g);
                }
                delete deltas;
            }
        }
    }
    // The list is taken whole and applied after lock2 is left, because adjustRequest takes a
    // parameter's lock and the collector's locks must stay innermost.
    CArray<CAudioVizDelta, 4>* taken = nullptr;
    if (__atomic_load_n(&pendingLocal, __ATOMIC_ACQUIRE)) {
        CLock hold(lock2);
        taken = pendingLocal;
        __atomic_store_n(&pendingLocal, nullptr, __ATOMIC_RELEASE);
    }
    if (!taken)
        return;
    for (int i = 0; i < taken->getCount(); ++i)
        adjustRequest((*taken)[i].request, (*taken)[i].delta, -1);
    delete taken;
}

// Owns the record from here on: it is either deleted or put in the queue. Must run on the thread
// that runs collect, since the counts and slots are read without a lock.
void CAudioVizCollector::publish(CAudioVizRequest* request, CAudioVizData* record)
{
    const int32_t g = record->group;
    if (g < 0 || g >= kVizGroupCount) {
        delete record;
        return;
    }
    // The copy has to be made before the record is queued. Once lock4 is left, writeVizData may
    // take the record and delete it.
    CAudioVizData* copy = nullptr;
    if (request->exported > 0 && request->perSlot[g] > 0 && acquiredSlots[g]) {
        copy = CAudioVizData::clone(*record);
        copy->time = 0.0;
        copy->slot = exportSlots[g];
    }
    {
        CLock hold(lock4);
        if (!queue)
            queue = new CMap<CAudioVizRequest*, CAudioVizRecordArray>();
        CAudioVizRecordArray& records = queue->findOrInsert(request);
        // A full queue gives up its oldest record: with 64 waiting, the next one pushes out
        // records[0], so a reader that falls behind gets the latest data.
        if (records.getCount() >= kMaxQueuedRecords) {
            delete records[0];
            records.removeAt(0);
        }
        record->slot = -1;
        records.append(record);
    }
    if (copy)
        acquiredSlots[g]->append(*request->name, copy, now(), request->perSlot[g]);
}

void CAudioVizCollector::dropPendingData()
{
    CLock hold(lock4);
    destroyQueue(queue);
    // Must be reset, because publish creates a new map only when the pointer is null.
    queue = nullptr;
    for (CAudioVizSlot* slot : acquiredSlots)
        if (slot)
            slot->dropData();
}

int32_t CAudioVizCollector::getQueuedCount(CAudioVizRequest* request)
{
    CLock hold(lock4);
    if (!queue)
        return 0;
    auto found = queue->find(request);
    return found ? found.value().getCount() : 0;
}

// ---- Writers --------------------------------------------------------------------

CErrorList* CAudioVizCollector::writeRecordBatch(COutputStream& out, const CString& name,
                                                 CAudioVizRecordArray& records)
{
    // A batch is the record count, the name, then one envelope per record. publish appends to each
    // entry it creates, so the count is at least 1 and cannot be mistaken for the closing 0 of
    // writeVizData.
    CErrorList* err = out.writeInt32(records.getCount());
    if (!err)
        err = out.writeString(name);
    CMemoryWriteBuffer scratch;
    for (int i = 0; i < records.getCount() && !err; ++i)
        err = CAudioVizData::writeEnvelope(out, *records[i], scratch);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

// Uses the layout of a batch with a count of 1, so slot data can follow local batches in the same
// stream.
CErrorList* CAudioVizCollector::writeSlotItem(COutputStream& out, const CString& name, const CAudioVizData& record)
{
    CErrorList* err = out.writeInt32(1);
    if (!err)
        err = out.writeString(name);
    CMemoryWriteBuffer scratch;
    if (!err)
        err = CAudioVizData::writeEnvelope(out, record, scratch);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CAudioVizCollector::writeSlotData(COutputStream& out)
{
    const int32_t version = slotManager->getNamesVersion();
    const bool namesChanged = version != namesVersionSeen;
    namesVersionSeen = version;
    if (namesChanged)
        notify(nullptr);
    CAudioVizRequestMap* taken = nullptr;
    {
        CLock hold(lock5);
        taken = pendingSlotRequests;
        pendingSlotRequests = nullptr;
    }
    if (taken) {
        for (auto& e : *taken) {
            for (int i = 0; i < e.value().getCount(); ++i) {
                const CAudioVizSlotCount& change = e.value()[i];
                // A request added and removed between two calls sums to 0 and leaves slotRequests
                // untouched.
                if (change.count == 0)
                    continue;
                auto& pairs = slotRequests.findOrInsert(e.key());
                int k = 0;
                while (k < pairs.getCount() && pairs[k].slot != change.slot)
                    ++k;
                if (k == pairs.getCount()) {
                    if (change.count > 0)
                        pairs.append(change);
                } else if ((pairs[k].count += change.count) <= 0) {
                    pairs.removeAt(k);
                }
                // Also removes the empty entry that findOrInsert makes when a negative change
                // meets a name with no pairs.
                if (pairs.getCount() == 0)
                    slotRequests.erase(e.key());
            }
        }
        delete taken;
    }
    for (auto& e : slotRequests) {
        for (int i = 0; i < e.value().getCount(); ++i) {
            CAudioVizSlot* slot = slotManager->getSlot(e.value()[i].slot);
            if (!slot)
                continue;
            CLock hold(slot->firstLock);
            auto list = slot->dataLists ? slot->dataLists->find(e.key()) : CMap<CString, CAudioVizSlotList>::iterator();
            if (!list)
                continue;
            // Walks from the tail backwards and stops at the first item this instance has already
            // had, as the ones before it were handled by an earlier pass. Items therefore go out
            // latest first.
            CAudioVizSlotItem* item = list.value().tail;
            while (item) {
                bool served = false;
                for (int k = 0; k < item->served.getCount() && !served; ++k)
                    served = item->served[k] == instanceId;
                if (served)
                    break;
                // Fetched now because the item may be deleted below.
                CAudioVizSlotItem* older = item->previous;
                if (CErrorList* err = writeSlotItem(out, e.key(), *item->record))
                    return ZEM_ERROR(err, getFullName());
                // The last expected reader deletes the item: with expected 3 and two ids in
                // served, this instance is the third. Otherwise its id is noted. A failed write
                // returns before this, leaving the item unserved.
                if (item->served.getCount() + 1 == item->expected) {
                    list.value().unlink(item);
                    delete item;
                } else {
                    item->served.append(instanceId);
                }
                item = older;
            }
        }
    }
    return nullptr;
}

CErrorList* CAudioVizCollector::writeVizData(COutputStream& out)
{
    CMap<CAudioVizRequest*, CAudioVizRecordArray>* taken = nullptr;
    {
        // Taking the whole map keeps the lock short; publish starts a new one while this one is
        // written.
        CLock hold(lock4);
        taken = queue;
        queue = nullptr;
    }
    CErrorList* err = out.writeDouble(now());
    if (taken)
        for (auto it = taken->begin(); it && !err; ++it)
            err = writeRecordBatch(out, *it.key()->name, it.value());
    if (!err && slotManager)
        err = writeSlotData(out);
    // A count of 0 where the next batch would begin ends the list.
    if (!err)
        err = out.writeInt32(0);
    // Runs on failure too, so records that were taken but not written are dropped, not queued
    // again.
    destroyQueue(taken);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CAudioVizCollector::writeExportSlotNames(COutputStream& out)
{
    // Without a slot manager a single 0 stands in for the list of names.
    CErrorList* err = slotManager ? slotManager->writeSlotNames(out) : out.writeInt32(0);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

}  // namespace zem
