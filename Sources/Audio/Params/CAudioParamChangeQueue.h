#pragma once
// The audio side's copies of parameter changes. A CAudioParamChangeEvent is
// a time-stamped, reference-counted copy of one change (values inline up to
// 16, items in its own dictionary); every queue that holds it holds one
// reference, and the holder dropping the last one destroys it. An event
// changes only while it sits in a batch not yet delivered (merge, the
// commit's time shift); once delivered it never changes, but for its engine
// items: the copies of its items, made with it, that the commit exchanges
// for the items the parameter's engine storage held. Those old items, and
// the items of an event reused for a change of doubles, are freed when the
// event next carries string or raw data (made off the audio thread) or dies,
// so the audio thread reusing an event frees nothing.
//
// A CAudioParamEventReserve keeps spare events for a thread that must not
// allocate (the host's audio thread): an event taken from it goes back to
// it when its last reference drops, on whatever thread that happens. Only
// reserve and make allocate (setup or the user-interface thread); take and
// the return hold the reserve's own lock for a pointer swap (rank 18,
// EventReserve, Core/CLock.h: a leaf, taken under a parameter's lock). Events still
// out when the reserve dies are freed by their last holder.
//
// A CAudioParamChangeQueue is a first-in first-out list of events whose nodes
// come from a pool the queue owns: blocks of 1, 2, 4 ... nodes, at most
// kMaxBlocks of them, recycled and never freed while the queue lives. Taking
// and recycling nodes allocates nothing once the pool is large enough; the
// owner of a queue the audio thread fills reserves it where it is made.
//
// Threads: a queue has no lock; its owner serialises it (the environment's
// lock for the collector's pending batch, the audio thread for a parameter's
// delivered events and a process's input queue, the owning thread for a
// caller's batch). Event references are counted atomically, since the last
// holder may be on any of those threads.

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamLayout.h"
#include "Core/CMath.h"
#include "Core/CMemPool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zem {

class CAudioParam;
class CAudioParamEventReserve;
struct CAudioParamEventHome;

class CAudioParamChangeEvent {
public:
    CAudioParamChangeEvent() = default;
    CAudioParamChangeEvent(const CAudioParamChangeEvent&) = delete;
    CAudioParamChangeEvent& operator=(const CAudioParamChangeEvent&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    void addRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys the event.
    void release();
    int32_t getRefCount() const { return refCount.load(std::memory_order_relaxed); }

    // Folds a later change of the same parameter and group into this one
    // (the later values win where they overlap; a truncating change cuts the
    // range at its end); false when they neither overlap nor touch, or their
    // layouts differ.
    bool merge(const CAudioParamChange& c);
    // Makes this event's change a copy of `c`: values into the buffer, items
    // into the own dictionary.
    void assign(const CAudioParamChange& c);

    double time = 0.0;
    CAudioParam* param = nullptr;
    CAudioParamChange change;  // values and data point into this event
    CAudioParamValueBuffer values;
    CAudioParamData data;
    // String and raw data: copies of data's items under the same ids, for
    // the parameter's engine storage (see the top of this file).
    CAudioParamData engineItems;

private:
    ~CAudioParamChangeEvent() = default;
    // Removes the items of elements from..to-1 (string and raw data).
    void removeItems(int32_t from, int32_t to);
    // Writes c's elements at element `at`, items copied into the dictionary.
    void writeValues(int32_t at, const CAudioParamChange& c);
    // String and raw data: the engine items become copies of data's items.
    void prepareEngineItems();

    std::atomic<int32_t> refCount{1};
    // The reserve the event returns to; null for one freed on its release.
    CAudioParamEventHome* home = nullptr;
    CAudioParamChangeEvent* nextSpare = nullptr;  // while kept by the reserve

    friend class CAudioParamEventReserve;
};

class CAudioParamEventReserve {
public:
    CAudioParamEventReserve();
    // Frees the spare events; those still held are freed by their holders.
    ~CAudioParamEventReserve();
    CAudioParamEventReserve(const CAudioParamEventReserve&) = delete;
    CAudioParamEventReserve& operator=(const CAudioParamEventReserve&) = delete;

    // Allocates spares until `count` are kept (setup, user-interface thread).
    void reserve(int32_t count);
    // A spare event with one reference, or null when none is left. Any
    // thread; allocates nothing.
    CAudioParamChangeEvent* take();
    // A new event that returns here once released, growing the reserve
    // (allocates: never on the audio thread).
    CAudioParamChangeEvent* make();
    int32_t getSpareCount();

private:
    friend class CAudioParamChangeEvent;
    // The last reference of a reserve's event dropped.
    static void giveBack(CAudioParamChangeEvent* event);

    CAudioParamEventHome* home;
};

class CAudioParamChangeQueue {
public:
    struct Node {
        CAudioParamChangeEvent* event;
        Node* next;
    };

    CAudioParamChangeQueue() = default;
#if defined(__i386__)
    static_assert(sizeof(Node) == 8, "event, next");
#endif
    // Releases one reference of every event held, then frees the node blocks.
    ~CAudioParamChangeQueue();
    CAudioParamChangeQueue(const CAudioParamChangeQueue&) = delete;
    CAudioParamChangeQueue& operator=(const CAudioParamChangeQueue&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // A new event for the change (`spare` when given, else one from the
    // heap), appended with the creator's reference; null (logged, nothing
    // queued, the spare released) when the node pool is exhausted.
    CAudioParamChangeEvent* push(CAudioParam* param, const CAudioParamChange& change, double time,
                                 CAudioParamChangeEvent* spare = nullptr);
    // Appends an event made elsewhere, adding a reference; false (logged,
    // nothing added) when the node pool is exhausted.
    bool append(CAudioParamChangeEvent* event);
    // Merges the change into the newest event of the same parameter and
    // group after the last whole-storage event, when that event has the same
    // time (within 2^-52 s) and the ranges overlap or touch.
    bool tryMerge(CAudioParam* param, const CAudioParamChange& change, double time);

    bool isEmpty() const { return head == nullptr; }
    const Node* first() const { return head; }
    CAudioParamChangeEvent* front() const { return head ? head->event : nullptr; }
    // Drops the front event's reference and recycles its node.
    void popFront();
    // Drops every event; the nodes return to the pool.
    void clear();

    // Grows the pool until it holds at least `nodes` nodes (or reaches its
    // block limit); allocates, so never on the audio thread after warm-up.
    void reserve(int32_t nodes);

    int32_t getCapacity() const { return capacity; }
    int32_t getBlockCount() const { return blockCount; }
    // Lowers the block limit (tests of exhaustion); at most kMaxBlocks.
    void setBlockLimit(int32_t limit) { blockLimit = limit < kMaxBlocks ? limit : kMaxBlocks; }

    static constexpr int32_t kMaxBlocks = 24;

private:
    Node* takeNode();
    // Grows the pool by one block; false at the limit.
    bool grow();

    int32_t capacity = 0;
    int32_t blockCount = 0;
    Node* blocks[kMaxBlocks] = {};
    Node* freeNodes = nullptr;
    Node* head = nullptr;
    Node* tail = nullptr;
    int32_t blockLimit = kMaxBlocks;
};

}  // namespace zem
