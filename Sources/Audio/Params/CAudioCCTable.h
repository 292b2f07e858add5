#pragma once
// "audio:cctable" (the object "plugin.cctable" of every instance): 128 slots,
// one per MIDI controller number, each naming the runtime parameter the
// controller is assigned to, filled from the per-user store entry "ccmap"
// ('adat': int32 count, then per assignment an int32 controller number and
// the parameter's object path) when the instance is built. A later change
// of the entry leaves the table as it is.
//
// Threads: the table lock guards the slots; whoever reads them takes it
// (rank 19, CCTable, Core/CLock.h: a leaf).

#include "Core/CApplicationData.h"
#include "Core/CLock.h"
#include "Core/CObject.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CAudioParam;
class CInputStream;

class CAudioCCTable : public CObject, public CApplicationDataBridge<CObject> {
public:
    CAudioCCTable() : CApplicationDataBridge<CObject>(this) {}
    ~CAudioCCTable() override;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Attaches to the store's "ccmap" entry and loads the table; a failed
    // load is logged and the object is built all the same.
    [[nodiscard]] CErrorList* initChilds() override;
    // Detaches from the store.
    void deinit() override;
    // Clears every slot and fills them from the store's entry.
    [[nodiscard]] CErrorList* load();
    // Fills the slots from the content of a "ccmap" entry. An assignment
    // whose controller number lies outside 0..127 is skipped; a damaged
    // content ends the load with an error, the slots filled so far staying.
    [[nodiscard]] CErrorList* loadFrom(CInputStream& in);

    // The parameter assigned to a controller, or null.
    CAudioParam* getSlot(int32_t controller);

    static constexpr int32_t kSlotCount = 128;

private:
    CCriticalSection tableLock{LockRank::CCTable, "CC table"};
    CAudioParam* slots[kSlotCount] = {};
};

}  // namespace zem
