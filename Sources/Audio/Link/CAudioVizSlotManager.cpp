/*
 * Keeps the process's table of export slots, the records queued in them and their display names.
 * Once take has made the table, acquireSlot marks a slot held until release; in between, append
 * queues records by data name and prune deletes those past their time. Requests run beside this:
 * changeRequest nets them per name in pendingDeltas under the slot's second lock, and release
 * leaves them alone. Names sit in the manager under its own lock, and a call that changes a name's
 * text raises namesVersion by one.
 */
#include "Audio/Link/CAudioVizSlotManager.h"

#include "Audio/Link/LinkStaticOrder.h"
#include "Core/CStream.h"

namespace zem {

namespace {

// The global lock and the table; the table dies with the library, every
// record it still holds with it.
struct CSlotManagerHolder {
    ~CSlotManagerHolder() { delete manager; }
    CCriticalSection lock{LockRank::VizSlots, "viz slot manager holder"};
    CAudioVizSlotManager* manager = nullptr;
};

CSlotManagerHolder holder ZEM_STATIC_ORDER(kStaticVizSlotManager);

}  // namespace

// ---- Lists -------------------------------------------------------------------

void CAudioVizSlotList::append(CAudioVizSlotItem* item)
{
    item->next = nullptr;
    item->previous = tail;
    if (tail)
        tail->next = item;
    else
        head = item;
    tail = item;
}

void CAudioVizSlotList::unlink(CAudioVizSlotItem* item)
{
    if (item->previous)
        item->previous->next = item->next;
    else
        head = item->next;
    if (item->next)
        item->next->previous = item->previous;
    else
        tail = item->previous;
    item->next = item->previous = nullptr;
}

void CAudioVizSlotList::clear()
{
    // Each item's successor is read before the item is deleted; the links are not repaired on the
    // way because the whole list goes.
    while (head) {
        CAudioVizSlotItem* item = head;
        head = item->next;
        delete item;
    }
    tail = nullptr;
}

// ---- Slots -------------------------------------------------------------------

CAudioVizSlot::~CAudioVizSlot()
{
    delete dataLists;
    delete requestCounts;
    delete pendingDeltas;
}

void CAudioVizSlot::dropData()
{
    CLock hold(firstLock);
    delete dataLists;
    dataLists = nullptr;
}

void CAudioVizSlot::release()
{
    CLock hold(firstLock);
    free = true;
    owner = -1;
    delete dataLists;
    dataLists = nullptr;
}

void CAudioVizSlot::prune(double now)
{
    CLock hold(firstLock);
    if (!dataLists)
        return;
    // Relies on append being called with non-decreasing times: the walk stops at the first item
    // young enough. With now = 10.0 the limit is 9.25, so an item at 9.2 goes and one at exactly
    // 9.25 stays. An emptied list keeps its entry in the map.
    const double limit = now - CAudioVizSlotManager::kKeepSeconds;
    for (auto& e : *dataLists) {
        CAudioVizSlotList& list = e.value();
        while (list.head && list.head->time < limit) {
            CAudioVizSlotItem* item = list.head;
            list.unlink(item);
            delete item;
        }
    }
}

void CAudioVizSlot::append(const CString& name, CAudioVizData* record, double time, int32_t expected)
{
    CLock hold(firstLock);
    // Made on demand, since release and dropData leave the pointer null.
    if (!dataLists)
        dataLists = new CMap<CString, CAudioVizSlotList>();
    CAudioVizSlotItem* item = new CAudioVizSlotItem();
    item->time = time;
    item->record = record;
    item->expected = expected;
    dataLists->findOrInsert(name).append(item);
}

// ---- Manager -----------------------------------------------------------------

CAudioVizSlotManager::CAudioVizSlotManager()
{
    for (int32_t& o : nameOwners)
        o = -1;
}

CAudioVizSlotManager::~CAudioVizSlotManager() = default;

CAudioVizSlotManager* CAudioVizSlotManager::take(int32_t& instanceId)
{
    CLock hold(holder.lock);
    if (!holder.manager)
        holder.manager = new CAudioVizSlotManager();
    instanceId = ++holder.manager->instanceCounter;
    return holder.manager;
}

CAudioVizSlotManager* CAudioVizSlotManager::get()
{
    CLock hold(holder.lock);
    return holder.manager;
}

CAudioVizSlot* CAudioVizSlotManager::acquireSlot(int32_t slot, int32_t owner)
{
    if (!isSlot(slot))
        return nullptr;
    // Test and claim happen under one hold of the lock, so two callers can't both find the slot
    // free.
    CAudioVizSlot& s = slots[slot];
    CLock hold(s.firstLock);
    if (!s.free)
        return nullptr;
    s.free = false;
    s.owner = owner;
    return &s;
}

void CAudioVizSlotManager::changeRequest(int32_t slot, const CString& name, int32_t delta)
{
    if (!isSlot(slot))
        return;
    CAudioVizSlot& s = slots[slot];
    CLock hold(s.secondLock);
    if (!s.pendingDeltas)
        s.pendingDeltas = new CAudioVizNameCounts();
    // Deltas add up until they cancel: an add then a remove gives 1, then 0, and the entry is
    // erased. A remove with no entry stores -1, which cancels a request counted earlier.
    auto entry = s.pendingDeltas->find(name);
    if (!entry) {
        s.pendingDeltas->findOrInsert(name) = delta;
    } else if ((entry.value() += delta) == 0) {
        s.pendingDeltas->erase(entry);
    }
}

void CAudioVizSlotManager::addRequest(int32_t slot, const CString& name)
{
    changeRequest(slot, name, 1);
}

void CAudioVizSlotManager::removeRequest(int32_t slot, const CString& name)
{
    changeRequest(slot, name, -1);
}

bool CAudioVizSlotManager::setSlotNames(const CMap<int32_t, CString>& newNames, int32_t owner)
{
    CLock hold(lock);
    bool changed = false;
    // First pass: only names this owner holds are cleared, so other owners' names survive a map
    // that lacks them.
    for (int32_t s = 0; s < kVizSlotCount; ++s) {
        if (nameOwners[s] == owner && !newNames.find(s)) {
            nameOwners[s] = -1;
            names[s].clear();
            changed = true;
        }
    }
    for (const auto& e : newNames) {
        const int32_t s = e.key();
        if (!isSlot(s))
            continue;
        // The same text under another owner still counts as a change, because ownership moves to
        // the caller.
        if (nameOwners[s] == owner && names[s].compare(e.value()) == 0)
            continue;
        nameOwners[s] = owner;
        names[s] = e.value();
        changed = true;
    }
    if (changed)
        ++namesVersion;
    return changed;
}

bool CAudioVizSlotManager::setSlotName(int32_t slot, const CString& name, int32_t owner)
{
    if (!isSlot(slot))
        return false;
    CLock hold(lock);
    // Ownership is taken even when the text is equal and the call returns false.
    nameOwners[slot] = owner;
    if (names[slot].compare(name) == 0)
        return false;
    names[slot] = name;
    ++namesVersion;
    return true;
}

CErrorList* CAudioVizSlotManager::writeSlotNames(COutputStream& out)
{
    CLock hold(lock);
    // The count precedes the entries, so names are counted first; one lock spans both passes to
    // keep them in agreement. Names in slots 3 and 7 give 2, 3, name, 7, name.
    int32_t count = 0;
    for (const CString& n : names)
        count += n.isEmpty() ? 0 : 1;
    if (CErrorList* err = out.writeInt32(count))
        return ZEM_ERROR(err);
    for (int32_t s = 0; s < kVizSlotCount; ++s) {
        if (names[s].isEmpty())
            continue;
        CErrorList* err = out.writeInt32(s);
        if (!err)
            err = out.writeString(names[s]);
        if (err)
            return ZEM_ERROR(err);
    }
    return nullptr;
}

int32_t CAudioVizSlotManager::getNamesVersion()
{
    CLock hold(lock);
    return namesVersion;
}

CString CAudioVizSlotManager::getSlotName(int32_t slot)
{
    CLock hold(lock);
    return isSlot(slot) ? names[slot] : CString();
}

int32_t CAudioVizSlotManager::getNameOwner(int32_t slot)
{
    CLock hold(lock);
    return isSlot(slot) ? nameOwners[slot] : -1;
}

}  // namespace zem
