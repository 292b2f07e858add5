#include "VST/EffectRecords.h"

#include "Core/CMemPool.h"

#include <windows.h>

#include <cstring>

namespace zem {

namespace {

struct Slot {
    vst::AEffect record;  // first: a record's address is its slot's
    Slot* next;           // while retired
};

// Constant-initialised and without a destructor: instances come and go
// whatever the order of the statics.
SRWLOCK lock = SRWLOCK_INIT;
Slot* retired = nullptr;

}  // namespace

vst::AEffect& takeEffectRecord()
{
    AcquireSRWLockExclusive(&lock);
    Slot* slot = retired;
    if (slot)
        retired = slot->next;
    ReleaseSRWLockExclusive(&lock);
    if (!slot)
        slot = static_cast<Slot*>(memAlloc(sizeof(Slot)));
    std::memset(slot, 0, sizeof *slot);
    return slot->record;
}

void retireEffectRecord(vst::AEffect& record)
{
    Slot* slot = reinterpret_cast<Slot*>(&record);
    AcquireSRWLockExclusive(&lock);
    slot->next = retired;
    retired = slot;
    ReleaseSRWLockExclusive(&lock);
}

}  // namespace zem
