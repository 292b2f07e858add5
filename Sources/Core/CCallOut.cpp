#include "Core/CCallOut.h"

#include "Core/CLock.h"
#include "Core/CThreadSlot.h"
#include "Core/Log.h"
#include "Core/StaticOrder.h"

#include <atomic>
#include <cstdio>
#include <new>

namespace zem {

namespace {

struct Item {
    CCallOutTarget* target;
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
    CCallOut::Merge merge;
};

// One thread's waiting calls, oldest first, in a ring.
struct Record {
    std::atomic<bool> claimed{false};
    Record* nextExtra = nullptr;  // the heap records made past the pool
    // Taken by the owner for a copy and by forget for its scan.
    CCriticalSection lock{LockRank::CallOut, "call-out record"};
    Item items[CCallOut::kCapacity];
    int head = 0;
    int count = 0;
    int dropped = 0;  // since the owner's calls last ran

    Item& at(int i) { return items[(head + i) % CCallOut::kCapacity]; }
    // Keeps, in order, the calls `keep` answers true for.
    template <typename Keep>
    void keepOnly(Keep keep)
    {
        int kept = 0;
        for (int i = 0; i < count; ++i)
            if (keep(at(i)))
                at(kept++) = at(i);
        count = kept;
    }
};

constexpr int kPooled = 32;

// Constant-initialised: before the statics below are built and after they
// are gone every post runs at once, as outside every entry.
std::atomic<bool> ready{false};
std::atomic<Record*> extras{nullptr};

struct CallOutState {
    CallOutState() { ready.store(true, std::memory_order_release); }
    ~CallOutState()
    {
        ready.store(false, std::memory_order_release);
        for (Record* r = extras.exchange(nullptr); r;) {
            Record* next = r->nextExtra;
            delete r;
            r = next;
        }
    }
    CThreadSlot depth;   // the thread's guarded entries running
    CThreadSlot base;    // the depth at which the innermost loop we started runs
    CThreadSlot record;  // the thread's Record, while it has one
    Record pool[kPooled];
};

CallOutState state ZEM_STATIC_ORDER(kStaticCallOut);

bool isReady() { return ready.load(std::memory_order_acquire); }

bool claim(Record& r)
{
    bool expected = false;
    return !r.claimed.load(std::memory_order_relaxed) &&
           r.claimed.compare_exchange_strong(expected, true, std::memory_order_acquire);
}

// The calling thread's record, claimed when it has none; null only when the
// heap has no room either.
Record* recordHere()
{
    if (Record* mine = reinterpret_cast<Record*>(state.record.get()))
        return mine;
    Record* found = nullptr;
    for (Record& r : state.pool)
        if (claim(r)) {
            found = &r;
            break;
        }
    for (Record* r = extras.load(std::memory_order_acquire); !found && r; r = r->nextExtra)
        if (claim(*r))
            found = r;
    if (!found) {
        // More threads post at once than the pool holds: a record of its
        // own, kept for reuse until the module goes.
        found = new (std::nothrow) Record;
        if (!found)
            return nullptr;
        found->claimed.store(true, std::memory_order_relaxed);
        Record* first = extras.load(std::memory_order_relaxed);
        do
            found->nextExtra = first;
        while (!extras.compare_exchange_weak(first, found, std::memory_order_release, std::memory_order_relaxed));
    }
    state.record.set(reinterpret_cast<intptr_t>(found));
    return found;
}

void giveBack(Record* r)
{
    state.record.set(0);
    r->claimed.store(false, std::memory_order_release);
}

template <typename Visit>
void forEachRecord(Visit visit)
{
    for (Record& r : state.pool)
        visit(r);
    for (Record* r = extras.load(std::memory_order_acquire); r; r = r->nextExtra)
        visit(*r);
}

// Under the record's lock: the waiting call the new one merges into, or null.
Item* mergeTarget(Record& r, CCallOutTarget* target, int32_t opcode, int32_t index, CCallOut::Merge merge)
{
    if (merge == CCallOut::Merge::Never)
        return nullptr;
    for (int i = r.count - 1; i >= 0; --i) {
        Item& item = r.at(i);
        if (item.target != target)
            continue;
        if (merge == CCallOut::Merge::SameOpcode && item.opcode == opcode)
            return &item;
        // The newest call on the index: automation merges, anything else between stops it.
        if (merge == CCallOut::Merge::SameIndex && item.index == index)
            return item.opcode == opcode ? &item : nullptr;
    }
    return nullptr;
}

// Under the record's lock, when it is full: drops the oldest automation and
// answers true, or false when none waits.
bool dropOldestAutomation(Record& r)
{
    for (int i = 0; i < r.count; ++i)
        if (r.at(i).merge == CCallOut::Merge::SameIndex) {
            for (int j = i; j + 1 < r.count; ++j)
                r.at(j) = r.at(j + 1);
            --r.count;
            return true;
        }
    return false;
}

void reportDrop()
{
#if defined(TIDEWELL_LOCK_ORDER)
    lockOrderReport("A call to the host was dropped: the thread's call-out record is full.");
#endif
}

}  // namespace

intptr_t CCallOut::post(CCallOutTarget* target, int32_t opcode, int32_t index, intptr_t value, float opt,
                        Merge merge)
{
    if (!target)
        return 0;
    if (!isReady() || state.depth.get() == 0)
        return target->runCallOut(opcode, index, value, opt);
    Record* r = recordHere();
    if (!r) {
        reportDrop();
        return 1;
    }
    bool lost = false;
    {
        CLock hold(r->lock);
        if (Item* joined = mergeTarget(*r, target, opcode, index, merge)) {
            joined->index = index;
            joined->value = value;
            joined->opt = opt;
            return 1;
        }
        // Full: new automation gives way, anything else takes the oldest
        // automation's place (and is lost only when none waits).
        if (r->count == kCapacity) {
            lost = true;
            ++r->dropped;
        }
        if (!lost || (merge != Merge::SameIndex && dropOldestAutomation(*r)))
            r->at(r->count++) = Item{target, opcode, index, value, opt, merge};
    }
    if (lost)
        reportDrop();
    return 1;
}

void CCallOut::forget(CCallOutTarget* target)
{
    if (!isReady())
        return;
    forEachRecord([target](Record& r) {
        CLock hold(r.lock);
        r.keepOnly([target](const Item& item) { return item.target != target; });
    });
}

int CCallOut::waitingHere()
{
    if (!isReady())
        return 0;
    Record* r = reinterpret_cast<Record*>(state.record.get());
    if (!r)
        return 0;
    CLock hold(r->lock);
    return r->count;
}

CCallOut::Mark CCallOut::enterEntry()
{
    if (!isReady())
        return Mark{0, 0};
    const Mark found{state.depth.get(), state.base.get()};
    state.depth.set(found.depth + 1);
    return found;
}

void CCallOut::leaveEntry(const Mark& found)
{
    if (!isReady())
        return;
    state.depth.set(found.depth);
    state.base.set(found.base);
}

void CCallOut::runWaiting()
{
    if (!isReady())
        return;
    // A call run here may open a loop that runs (and gives back) the record:
    // it is looked up again for each call.
    for (;;) {
        Record* r = reinterpret_cast<Record*>(state.record.get());
        if (!r)
            return;
        Item call{};
        int lost = 0;
        {
            CLock hold(r->lock);
            if (r->count > 0) {
                call = r->at(0);
                r->head = (r->head + 1) % kCapacity;
                --r->count;
            } else {
                lost = r->dropped;
                r->dropped = 0;
            }
        }
        if (!call.target) {
            giveBack(r);
            if (lost > 0)
                logFormatted(emptyString,
                             "%d calls to the host dropped, automation first: the thread's record was full.", lost);
            return;
        }
        call.target->runCallOut(call.opcode, call.index, call.value, call.opt);
    }
}

void CCallOut::dropWaiting(const char* entry)
{
    if (!isReady())
        return;
    Record* r = reinterpret_cast<Record*>(state.record.get());
    if (!r)
        return;
    int count = 0;
    {
        CLock hold(r->lock);
        count = r->count;
        r->count = 0;
        r->dropped = 0;
    }
    giveBack(r);
    if (count > 0) {
        char line[256];
        snprintf(line, sizeof line, "%d calls to the host dropped after the crash in %s.", count, entry);
        logLineText(line);
    }
}

#if defined(TIDEWELL_LOCK_ORDER)
CCallOutLoop::CCallOutLoop(const char* call, const char* file, int line)
{
    lockOrderCallOut(call, file, line);
#else
CCallOutLoop::CCallOutLoop(const char* call)
{
    lockOrderCallOut(call);
#endif
    CCallOut::runWaiting();
    savedBase = isReady() ? state.base.get() : 0;
    if (isReady())
        state.base.set(state.depth.get());
}

CCallOutLoop::~CCallOutLoop()
{
    if (isReady())
        state.base.set(savedBase);
}

}  // namespace zem
