#pragma once
// The process-wide table of 48 export slots through which one plug-in
// instance shows the visualisation data of a channel group to the editors of
// other instances, with a display name per slot. It exists only once a
// collector exports (created under a global lock by the first one that
// needs it) and is destroyed with every record it holds when the library is
// unloaded.
//
// Locks (no two held at once; rank 21, VizSlots, Core/CLock.h: leaves):
// the manager's lock guards names, owners and
// the names version; a slot's first lock guards free, owner and the data
// lists; its second lock only the readers' pending request deltas, so that
// readers never wait for an exporter that prunes or appends. A slot's
// request counts belong to the collector that holds it.
//
// Slot numbers outside 0..47 are refused by every operation.

#include "Audio/Link/CAudioVizData.h"
#include "Core/CArray.h"
#include "Core/CLock.h"
#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

class COutputStream;

// One exported record in a data list.
struct CAudioVizSlotItem {
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }
    ~CAudioVizSlotItem() { delete record; }

    double time = 0.0;
    CAudioVizData* record = nullptr;  // owned
    CArray<int32_t, 8> served;       // instance ids of the readers served
    int32_t expected = 0;            // readers expected when appended
    CAudioVizSlotItem* next = nullptr;
    CAudioVizSlotItem* previous = nullptr;
};

// The items of one data name, oldest first; owns them.
class CAudioVizSlotList {
public:
    CAudioVizSlotList() = default;
    ~CAudioVizSlotList() { clear(); }
    CAudioVizSlotList(const CAudioVizSlotList&) = delete;
    CAudioVizSlotList& operator=(const CAudioVizSlotList&) = delete;

    void append(CAudioVizSlotItem* item);
    void unlink(CAudioVizSlotItem* item);
    void clear();

    CAudioVizSlotItem* head = nullptr;
    CAudioVizSlotItem* tail = nullptr;
};

using CAudioVizNameCounts = CMap<CString, int32_t>;

class CAudioVizSlot {
public:
    CAudioVizSlot() = default;
    ~CAudioVizSlot();
    CAudioVizSlot(const CAudioVizSlot&) = delete;
    CAudioVizSlot& operator=(const CAudioVizSlot&) = delete;

    // Frees the slot and its data; the readers' requests stay for the next holder.
    void release();
    // Destroys the items older than now - 0.75 s.
    void prune(double now);
    // Appends a record (ownership passes) at the tail of the name's list.
    void append(const CString& name, CAudioVizData* record, double time, int32_t expected);
    // Destroys every data list (under the first lock).
    void dropData();

    CCriticalSection firstLock{LockRank::VizSlots, "viz slot first"};
    bool free = true;
    int32_t owner = -1;
    CCriticalSection secondLock{LockRank::VizSlots, "viz slot second"};
    CAudioVizNameCounts* pendingDeltas = nullptr;
    CAudioVizNameCounts* requestCounts = nullptr;
    CMap<CString, CAudioVizSlotList>* dataLists = nullptr;
};

class CAudioVizSlotManager {
public:
    static constexpr double kKeepSeconds = 0.75;

    CAudioVizSlotManager();
    ~CAudioVizSlotManager();
    CAudioVizSlotManager(const CAudioVizSlotManager&) = delete;
    CAudioVizSlotManager& operator=(const CAudioVizSlotManager&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // The table, created when the process has none, and a new instance id
    // for the caller (1, 2, ...), under the global lock.
    static CAudioVizSlotManager* take(int32_t& instanceId);
    // The table or null.
    static CAudioVizSlotManager* get();

    // The slot when it was free (now held by `owner`), else null.
    CAudioVizSlot* acquireSlot(int32_t slot, int32_t owner);
    CAudioVizSlot* getSlot(int32_t slot) { return isSlot(slot) ? &slots[slot] : nullptr; }
    void addRequest(int32_t slot, const CString& name);
    void removeRequest(int32_t slot, const CString& name);
    // Names owned by `owner` that the map lacks are cleared; each entry of
    // the map is set and owned by `owner`. True when anything changed.
    bool setSlotNames(const CMap<int32_t, CString>& names, int32_t owner);
    // True when the text changed.
    bool setSlotName(int32_t slot, const CString& name, int32_t owner);
    // The payload of message 41.
    [[nodiscard]] CErrorList* writeSlotNames(COutputStream& out);
    int32_t getNamesVersion();
    CString getSlotName(int32_t slot);
    int32_t getNameOwner(int32_t slot);

    static bool isSlot(int32_t slot) { return slot >= 0 && slot < kVizSlotCount; }

private:
    void changeRequest(int32_t slot, const CString& name, int32_t delta);

    CCriticalSection lock{LockRank::VizSlots, "viz slot manager"};
    int32_t namesVersion = 0;
    CString names[kVizSlotCount];
    int32_t nameOwners[kVizSlotCount];
    CAudioVizSlot slots[kVizSlotCount];
    int32_t instanceCounter = 0;
};

}  // namespace zem
