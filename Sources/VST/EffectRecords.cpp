#include "VST/EffectRecords.h"

#include "Core/CMemPool.h"

#include <windows.h>

#include <cstring>

namespace zem {

namespace {

struct Slot {
    vst::AEffect record;  // first: a record's address is its slot's
    Slot* next;           // while retired: the one retired after it
    CRecordUse use;       // zeroed with the slot, kept across its instances
};

// Constant-initialised and without a destructor: instances come and go
// whatever the order of the statics.
SRWLOCK lock = SRWLOCK_INIT;
Slot* oldest = nullptr;
Slot* newest = nullptr;
int waiting = 0;

// What an instance set; the entries stay for a host that still calls them.
void clearData(vst::AEffect& record)
{
    record.numPrograms = 0;
    record.numParams = 0;
    record.numInputs = 0;
    record.numOutputs = 0;
    record.flags = 0;
    record.resvd1 = 0;
    record.resvd2 = 0;
    record.initialDelay = 0;
    record.realQualities = 0;
    record.offQualities = 0;
    record.ioRatio = 0.0f;
    record.user = nullptr;
    record.uniqueID = 0;
    record.version = 0;
    std::memset(record.future, 0, sizeof record.future);
}

}  // namespace

CRecordUse& useOfRecord(vst::AEffect& record)
{
    return reinterpret_cast<Slot*>(&record)->use;
}

vst::AEffect& takeEffectRecord()
{
    Slot* slot = nullptr;
    AcquireSRWLockExclusive(&lock);
    if (waiting > kEffectRecordQuarantine) {
        slot = oldest;
        oldest = slot->next;
        if (!oldest)
            newest = nullptr;
        --waiting;
    }
    ReleaseSRWLockExclusive(&lock);
    if (slot) {
        clearData(slot->record);
        return slot->record;
    }
    // No host has seen a new one yet.
    slot = static_cast<Slot*>(memAlloc(sizeof(Slot)));
    // Zero is every field's empty state, the use counts' too.
    std::memset(static_cast<void*>(slot), 0, sizeof *slot);
    return slot->record;
}

void retireEffectRecord(vst::AEffect& record)
{
    Slot* slot = reinterpret_cast<Slot*>(&record);
    slot->next = nullptr;
    AcquireSRWLockExclusive(&lock);
    if (newest)
        newest->next = slot;
    else
        oldest = slot;
    newest = slot;
    ++waiting;
    ReleaseSRWLockExclusive(&lock);
}

}  // namespace zem
