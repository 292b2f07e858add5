/*
 * Stores messages in one half while the other is read. push and pushRecord copy into the filling
 * half, take swaps the halves, and nextTaken merges the taken half's slots and records back into
 * one sequence.
 */
#include "Audio/Link/CLinkMessageSlots.h"

#include "Core/CMemPool.h"

#include <cstring>

namespace zem {

namespace {

constexpr int32_t kRecordAlign = 4;

int32_t recordBytes(int32_t headerBytes, int32_t size)
{
    // Rounds the content up to a multiple of 4 so the next header starts aligned: 5 bytes after an
    // 8-byte header occupy 16.
    return headerBytes + (size + kRecordAlign - 1) / kRecordAlign * kRecordAlign;
}

}  // namespace

CLinkMessageSlots::~CLinkMessageSlots()
{
    Half* halves[] = {&filling, &taken};
    for (Half* half : halves) {
        memFree(half->slots);
        memFree(half->room);
    }
}

void CLinkMessageSlots::reserve()
{
    if (filling.slots)
        return;
    Half* halves[] = {&filling, &taken};
    for (Half* half : halves) {
        half->slots = static_cast<Slot*>(memAlloc(uint32_t(sizeof(Slot)) * uint32_t(kSlotCount)));
        half->room = static_cast<uint8_t*>(memAlloc(uint32_t(kRoomBytes)));
    }
}

bool CLinkMessageSlots::push(uint32_t sequence, const uint8_t* data, int32_t size)
{
    if (!filling.slots || filling.slotCount == kSlotCount || size < 0 || size > kSlotBytes)
        return false;
    Slot& slot = filling.slots[filling.slotCount++];
    slot.sequence = sequence;
    slot.size = size;
    if (size)
        memcpy(slot.bytes, data, size_t(size));
    return true;
}

bool CLinkMessageSlots::pushRecord(uint32_t sequence, const uint8_t* data, int32_t size)
{
    const int32_t header = int32_t(sizeof(RecordHeader));
    // The size is bounded before recordBytes runs, so its rounding can't overflow on a huge value.
    if (!filling.room || size < 0 || size > kRoomBytes - header ||
        recordBytes(header, size) > kRoomBytes - filling.roomUsed)
        return false;
    uint8_t* at = filling.room + filling.roomUsed;
    const RecordHeader head{sequence, size};
    memcpy(at, &head, sizeof(head));
    if (size)
        memcpy(at + header, data, size_t(size));
    filling.roomUsed += recordBytes(header, size);
    ++filling.recordCount;
    return true;
}

void CLinkMessageSlots::take()
{
    // Only pointers and counts change hands. The counts of the half that now fills are zeroed, so
    // messages left unread in it are dropped: read to the end before taking again.
    Half spare = taken;
    taken = filling;
    filling = spare;
    filling.slotCount = 0;
    filling.recordCount = 0;
    filling.roomUsed = 0;
    readSlot = 0;
    readRoom = 0;
}

bool CLinkMessageSlots::nextTaken(Message& message)
{
    const bool slotLeft = readSlot < taken.slotCount;
    const bool recordLeft = readRoom < taken.roomUsed;
    if (!slotLeft && !recordLeft)
        return false;
    RecordHeader head{0, 0};
    if (recordLeft)
        memcpy(&head, taken.room + readRoom, sizeof(head));
    // The signed difference keeps the order when the number wraps: slot 0xFFFFFFFF against record
    // 0 gives -1, so the slot goes first. This holds while the two are less than 2^31 apart.
    if (slotLeft && (!recordLeft || int32_t(taken.slots[readSlot].sequence - head.sequence) < 0)) {
        const Slot& slot = taken.slots[readSlot++];
        message = {slot.sequence, slot.bytes, slot.size};
    } else {
        // The message points into the room, not at a copy.
        message = {head.sequence, taken.room + readRoom + sizeof(head), head.size};
        readRoom += recordBytes(int32_t(sizeof(head)), head.size);
    }
    return true;
}

}  // namespace zem
