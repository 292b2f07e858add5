#include "Audio/Link/CLinkMessageSlots.h"

#include "Core/CMemPool.h"

#include <cstring>

namespace zem {

CLinkMessageSlots::~CLinkMessageSlots()
{
    memFree(filling);
    memFree(taken);
}

void CLinkMessageSlots::reserve()
{
    if (filling)
        return;
    filling = static_cast<Slot*>(memAlloc(uint32_t(sizeof(Slot)) * uint32_t(kSlotCount)));
    taken = static_cast<Slot*>(memAlloc(uint32_t(sizeof(Slot)) * uint32_t(kSlotCount)));
}

bool CLinkMessageSlots::push(uint32_t sequence, const uint8_t* data, int32_t size)
{
    if (!filling || fillCount == kSlotCount || size < 0 || size > kSlotBytes)
        return false;
    Slot& slot = filling[fillCount++];
    slot.sequence = sequence;
    slot.size = size;
    if (size)
        memcpy(slot.bytes, data, size_t(size));
    return true;
}

void CLinkMessageSlots::take()
{
    Slot* spare = taken;
    taken = filling;
    filling = spare;
    takenCount = fillCount;
    fillCount = 0;
}

}  // namespace zem
