/*
 * Carries parameter changes as reference-counted events in linked queues. A push copies the change
 * into an event, so the caller's values and dictionary may go afterwards; a merge folds a later
 * change into an event already queued. Events come from a reserve or from the heap, and the last
 * release sends each back where it belongs. Queue nodes are recycled through a free list, and the
 * queue itself takes no lock, unlike the reserve.
 */
#include "Audio/Params/CAudioParamChangeQueue.h"

#include "Core/CErrorList.h"
#include "Core/CLock.h"
#include "Core/CMath.h"

#include <cmath>
#include <cstring>

namespace zem {

// ---- Events ----------------------------------------------------------------

void CAudioParamChangeEvent::release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes the other holders' writes visible before the event is reused
    // or deleted.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (home)
        CAudioParamEventReserve::giveBack(this);
    else
        delete this;
}

// ---- Reserves --------------------------------------------------------------

// Shared by a reserve and its events, so an event released after the
// reserve died still finds it; freed with the last of them.
struct CAudioParamEventHome {
    CCriticalSection lock{LockRank::EventReserve, "event reserve"};
    CAudioParamChangeEvent* spares = nullptr;
    int32_t spareCount = 0;
    int32_t alive = 0;  // events made and not freed
    // Once set, returning events are deleted instead of becoming spares.
    bool closed = false;
};

CAudioParamEventReserve::CAudioParamEventReserve() : home(new CAudioParamEventHome()) {}

CAudioParamEventReserve::~CAudioParamEventReserve()
{
    CAudioParamChangeEvent* spares = nullptr;
    bool last = false;
    {
        CLock held(home->lock);
        home->closed = true;
        spares = home->spares;
        home->spares = nullptr;
        // Just the spares are freed here; events still referenced keep the home alive. With 4
        // events made and 3 spare, alive drops to 1, and the release of the fourth deletes the
        // home.
        home->alive -= home->spareCount;
        home->spareCount = 0;
        last = home->alive == 0;
    }
    while (spares) {
        CAudioParamChangeEvent* next = spares->nextSpare;
        delete spares;
        spares = next;
    }
    // The lock lives inside the home, so it must be left before the delete.
    if (last)
        delete home;
}

CAudioParamChangeEvent* CAudioParamEventReserve::make()
{
    auto* event = new CAudioParamChangeEvent();
    event->home = home;
    CLock held(home->lock);
    ++home->alive;
    return event;
}

void CAudioParamEventReserve::reserve(int32_t count)
{
    while (getSpareCount() < count) {
        CAudioParamChangeEvent* event = make();
        // Dropping the creator's reference runs giveBack, which is what makes the new event a
        // spare.
        event->release();
    }
}

CAudioParamChangeEvent* CAudioParamEventReserve::take()
{
    CAudioParamChangeEvent* event = nullptr;
    {
        CLock held(home->lock);
        event = home->spares;
        if (!event)
            return nullptr;
        home->spares = event->nextSpare;
        --home->spareCount;
    }
    event->nextSpare = nullptr;
    // The count reached 0 when the event was given back, so it starts again at the taker's single
    // reference. Relaxed order is enough because the event changed hands under the lock.
    event->refCount.store(1, std::memory_order_relaxed);
    return event;
}

int32_t CAudioParamEventReserve::getSpareCount()
{
    CLock held(home->lock);
    return home->spareCount;
}

void CAudioParamEventReserve::giveBack(CAudioParamChangeEvent* event)
{
    CAudioParamEventHome* home = event->home;
    bool last = false;
    {
        CLock held(home->lock);
        if (!home->closed) {
            event->nextSpare = home->spares;
            home->spares = event;
            ++home->spareCount;
            return;
        }
        last = --home->alive == 0;
    }
    delete event;
    if (last)
        delete home;
}

// Drops the items of a range of values, counted from the event's first element. It finds them by
// the ids still in `values`, so it must run before those are overwritten or moved.
void CAudioParamChangeEvent::removeItems(int32_t from, int32_t to)
{
    if (change.dtype == kParamDataDouble)
        return;
    for (int32_t j = from; j < to && j < values.getCount(); ++j)
        data.remove(roundToInt(values.getValues()[j]));
}

// Copies c's values in from element `at`; the buffer must already be large enough. With esize 3,
// at 2 starts at double 6. Missing values become zeros for doubles, and -1 (no item) for strings
// and raw data.
void CAudioParamChangeEvent::writeValues(int32_t at, const CAudioParamChange& c)
{
    const int32_t esize = c.esize;
    double* target = values.getValues() + int64_t(at) * esize;
    if (c.count <= 0)
        return;
    if (c.dtype == kParamDataDouble) {
        if (c.values)
            memcpy(target, c.values, size_t(c.count) * size_t(esize) * sizeof(double));
        else
            memset(target, 0, size_t(c.count) * size_t(esize) * sizeof(double));
        return;
    }
    for (int32_t k = 0; k < c.count; ++k)
        target[k] = c.values && c.data ? data.copyItem(roundToInt(c.values[k]), *c.data) : -1;
}

void CAudioParamChangeEvent::prepareEngineItems()
{
    // A second copy of the dictionary, so it has to be rebuilt after each change of `data`; assign
    // and merge both end with it.
    if (change.dtype != kParamDataDouble)
        engineItems.copyFrom(data);
}

void CAudioParamChangeEvent::assign(const CAudioParamChange& c)
{
    change = c;
    // A change of doubles reads no items: an earlier use's stay for now.
    if (c.dtype != kParamDataDouble)
        data.clear();
    if (c.count > 0) {
        values.allocate(c.count * c.esize);
        writeValues(0, c);
        change.values = values.getValues();
    } else {
        values.release();
        change.values = nullptr;
    }
    change.data = &data;
    prepareEngineItems();
}

// Folds c into this event so that its range covers both, c winning where they overlap. False
// leaves the event untouched: the layouts differ, or elements between the two would have no value.
bool CAudioParamChangeEvent::merge(const CAudioParamChange& c)
{
    CAudioParamChange& e = change;
    if (c.getLayout() != e.getLayout())
        return false;
    const int32_t esize = e.esize;
    const int32_t e0 = e.element, en = e.count, c0 = c.element, cn = c.count;
    if (c0 > e0) {
        if (c0 > e0 + en)
            return false;  // a gap
        // For an event of elements 4..7 and a change of 6..8, off is 2 and end is 5: the items of
        // 6 and 7 go, and the event grows to 4..8.
        const int32_t off = c0 - e0, end = off + cn;
        removeItems(off, end < en ? end : en);
        if (end > en) {
            e.count = end;
            values.resize(end * esize);
        }
        writeValues(off, c);
        if (c.truncate) {
            // Elements past a truncating change no longer exist, so their values leave the event
            // too.
            removeItems(end, en);
            e.truncate = true;
            e.count = end;
        }
    } else if (c.truncate) {
        // Truncating at or before the event's start replaces all it held, so a gap does not matter
        // here.
        removeItems(0, en);
        values.resize(cn * esize);
        e.element = c0;
        e.count = cn;
        e.truncate = true;
        writeValues(0, c);
    } else {
        if (int64_t(c0) + cn < e0)
            return false;  // a gap
        const int32_t d = e0 - c0, end = d + en;
        if (cn < end) {
            // c ends inside e: c's elements, then the rest of e's.
            CAudioParamValueBuffer merged;
            merged.allocate(end * esize);
            // For an event of 4..7 and a change of 2..4, d is 2, end is 6 and keep is 1: element 4
            // is replaced, and 5..7 move to positions 3..5 behind the change's three.
            const int32_t keep = cn - d;
            memcpy(merged.getValues() + int64_t(cn) * esize, values.getValues() + int64_t(keep) * esize,
                   size_t(en - keep) * size_t(esize) * sizeof(double));
            removeItems(0, keep);
            values.assign(merged.getValues(), merged.getCount());
            e.count = end;
        } else {
            removeItems(0, en);
            values.resize(cn * esize);
            e.count = cn;
        }
        writeValues(0, c);
        e.element = c0;
    }
    // Resizing may have moved the buffer, so the pointer is taken anew.
    e.values = e.count > 0 ? values.getValues() : nullptr;
    prepareEngineItems();
    return true;
}

// ---- Queues ----------------------------------------------------------------

CAudioParamChangeQueue::~CAudioParamChangeQueue()
{
    // Must come first: clear still writes to nodes inside the blocks.
    clear();
    for (int32_t b = 0; b < blockCount; ++b)
        memFree(blocks[b]);
}

bool CAudioParamChangeQueue::grow()
{
    if (blockCount >= blockLimit)
        return false;
    // Block b holds 2^b nodes; the pool doubles with each block.
    const int32_t b = blockCount;
    const int32_t n = int32_t(1) << b;
    Node* block = static_cast<Node*>(memAlloc(uint32_t(n) * uint32_t(sizeof(Node))));
    blocks[b] = block;
    blockCount = b + 1;
    // Capacity runs 0, 1, 3, 7, so blockLimit blocks hold 2^blockLimit - 1 nodes.
    capacity = capacity * 2 + 1;
    // Pushed in reverse, so the nodes come off the free list in index order.
    for (int32_t i = n - 1; i >= 0; --i) {
        block[i].event = nullptr;
        block[i].next = freeNodes;
        freeNodes = &block[i];
    }
    return true;
}

void CAudioParamChangeQueue::reserve(int32_t nodes)
{
    while (capacity < nodes && grow()) {
    }
}

CAudioParamChangeQueue::Node* CAudioParamChangeQueue::takeNode()
{
    if (!freeNodes && !grow()) {
        logError(ZEM_ERROR(nullptr, emptyString,
                           "@zemstr_CAudioParamChangeQueue_takeNode_PoolFull Change queue full (%1 events); "
                           "change dropped.",
                           CString::fromInt(capacity)));
        return nullptr;
    }
    Node* node = freeNodes;
    freeNodes = node->next;
    node->next = nullptr;
    return node;
}

bool CAudioParamChangeQueue::append(CAudioParamChangeEvent* event)
{
    Node* node = takeNode();
    if (!node)
        return false;
    // The event may sit in several queues; each node holds its own reference.
    event->addRef();
    node->event = event;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    return true;
}

CAudioParamChangeEvent* CAudioParamChangeQueue::push(CAudioParam* param, const CAudioParamChange& change, double time,
                                                     CAudioParamChangeEvent* spare)
{
    // The node is taken first, so a full queue fails before any event is made or filled. The spare
    // belongs to this call either way and is released on failure.
    Node* node = takeNode();
    if (!node) {
        if (spare)
            spare->release();
        return nullptr;
    }
    CAudioParamChangeEvent* event = spare ? spare : new CAudioParamChangeEvent();
    event->time = time;
    event->param = param;
    event->assign(change);
    node->event = event;  // the creator's reference
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    // The queue owns the reference: a caller that keeps the pointer beyond the event's removal
    // needs its own.
    return event;
}

bool CAudioParamChangeQueue::tryMerge(CAudioParam* param, const CAudioParamChange& change, double time)
{
    // Only the newest event of the parameter and group may take the change:
    // folding it into an older one would let a newer event overwrite it.
    // Nothing merges across a whole-storage event.
    CAudioParamChangeEvent* candidate = nullptr;
    for (const Node* n = head; n; n = n->next) {
        CAudioParamChangeEvent* e = n->event;
        if (e->change.group == kParamGroupAll)
            candidate = nullptr;
        else if (e->param == param && e->change.group == change.group)
            candidate = e;
    }
    // An event has a single time, so a change at another time needs its own event.
    if (!candidate || std::fabs(candidate->time - time) > kDoubleEpsilon)
        return false;
    return candidate->merge(change);
}

void CAudioParamChangeQueue::popFront()
{
    Node* node = head;
    if (!node)
        return;
    head = node->next;
    if (!head)
        tail = nullptr;
    // The event is read out before the node is recycled, and released last, since that may delete
    // it.
    CAudioParamChangeEvent* event = node->event;
    node->event = nullptr;
    node->next = freeNodes;
    freeNodes = node;
    event->release();
}

void CAudioParamChangeQueue::clear()
{
    while (head)
        popFront();
}

}  // namespace zem
