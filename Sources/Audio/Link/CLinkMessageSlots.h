#pragma once
// Storage for the message blobs that reach an editor-side connector from
// threads other than its own (the host's audio thread above all), sized
// once when the editor connects, so that queuing a message there makes no
// heap call. Two equal arrays of fixed-size slots: one fills while the drain
// reads the other, which stays the drain's until its next take.
//
// No lock of its own: the connector's queue lock guards `reserve`, `push`,
// `take` and the counts. What `take` handed out is read by the drain
// (user-interface thread) without the lock, before the next take.

#include <cstdint>

namespace zem {

class CLinkMessageSlots {
public:
    // Slots per array, and the most bytes one slot holds: a host change of
    // one value takes 44, a whole group of a few elements about a hundred.
    static constexpr int32_t kSlotCount = 512;
    static constexpr int32_t kSlotBytes = 120;

    CLinkMessageSlots() = default;
    CLinkMessageSlots(const CLinkMessageSlots&) = delete;
    CLinkMessageSlots& operator=(const CLinkMessageSlots&) = delete;
    ~CLinkMessageSlots();

    // Takes the storage; called on the thread that connects, before any push.
    // Calling it again keeps what is there.
    void reserve();
    bool isReserved() const { return filling != nullptr; }

    // Copies one blob into the next free slot with its arrival number; false
    // (nothing stored) when none is reserved, the slots are full or the blob
    // is larger than a slot. Never allocates.
    bool push(uint32_t sequence, const uint8_t* data, int32_t size);
    int32_t getCount() const { return fillCount; }

    // Hands the filled slots to the drain and starts filling the other array.
    void take();
    int32_t getTakenCount() const { return takenCount; }
    uint32_t getTakenSequence(int32_t i) const { return taken[i].sequence; }
    const uint8_t* getTakenData(int32_t i) const { return taken[i].bytes; }
    int32_t getTakenSize(int32_t i) const { return taken[i].size; }

private:
    struct Slot {
        uint32_t sequence;
        int32_t size;
        uint8_t bytes[kSlotBytes];
    };

    Slot* filling = nullptr;
    Slot* taken = nullptr;
    int32_t fillCount = 0;
    int32_t takenCount = 0;
};

}  // namespace zem
