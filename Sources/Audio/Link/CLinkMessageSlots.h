#pragma once
// Storage for the message blobs that reach an editor-side connector from
// threads other than its own (the host's audio thread above all), sized
// once when the editor connects, so that queuing a message there makes no
// heap call. Two equal halves: one fills while the drain reads the other,
// which stays the drain's until its next take. A half holds fixed-size slots
// for parameter values and a room of variable-size records for any other
// message.
//
// No lock of its own: the connector's queue lock guards `reserve`, `push`,
// `pushRecord`, `take` and the counts. What `take` handed out is read by the
// drain (user-interface thread) without the lock, before the next take.

#include <cstdint>

namespace zem {

class CLinkMessageSlots {
public:
    // Slots per half, and the most bytes one slot holds: a host change of
    // one value takes 44, a whole group of a few elements about a hundred.
    static constexpr int32_t kSlotCount = 512;
    static constexpr int32_t kSlotBytes = 120;
    // Bytes of records per half: the registry states of a host switching
    // programs on its audio thread, a few kilobytes each.
    static constexpr int32_t kRoomBytes = 64 * 1024;

    // One taken message.
    struct Message {
        uint32_t sequence;
        const uint8_t* data;
        int32_t size;
    };

    CLinkMessageSlots() = default;
    CLinkMessageSlots(const CLinkMessageSlots&) = delete;
    CLinkMessageSlots& operator=(const CLinkMessageSlots&) = delete;
    ~CLinkMessageSlots();

    // Takes the storage; called on the thread that connects, before any push.
    // Calling it again keeps what is there.
    void reserve();
    bool isReserved() const { return filling.slots != nullptr; }

    // Copies one blob into the next free slot with its arrival number; false
    // (nothing stored) when none is reserved, the slots are full or the blob
    // is larger than a slot. Never allocates.
    bool push(uint32_t sequence, const uint8_t* data, int32_t size);
    // Copies one blob of any size into the room; false (nothing stored) when
    // none is reserved or it does not fit in what is left. Never allocates.
    bool pushRecord(uint32_t sequence, const uint8_t* data, int32_t size);
    // Messages stored since the last take.
    int32_t getCount() const { return filling.slotCount + filling.recordCount; }

    // Hands what was stored to the drain and starts filling the other half.
    void take();
    // The messages taken, one by one in arrival order: false once all were read.
    bool nextTaken(Message& message);

private:
    struct Slot {
        uint32_t sequence;
        int32_t size;
        uint8_t bytes[kSlotBytes];
    };
    // A record in the room: this header, then the bytes, padded to 4.
    struct RecordHeader {
        uint32_t sequence;
        int32_t size;
    };
    struct Half {
        Slot* slots = nullptr;
        uint8_t* room = nullptr;
        int32_t slotCount = 0;
        int32_t recordCount = 0;
        int32_t roomUsed = 0;
    };

    Half filling;
    Half taken;
    // Where nextTaken reads next in the taken half.
    int32_t readSlot = 0;
    int32_t readRoom = 0;
};

}  // namespace zem
