#include "Core/CCallOut.h"

#include "Core/CLock.h"
#include "Core/CThreadSlot.h"
#include "Core/StaticOrder.h"

#include <windows.h>

#include <atomic>

namespace zem {

namespace {

struct Item {
    CCallOutTarget* target;  // null: free
    DWORD thread;
    uint32_t order;  // posting order, per process
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
};

// Constant-initialised: before the statics below are built and after they
// are gone every post runs at once, as outside every entry.
std::atomic<bool> ready{false};
std::atomic<int> dropped{0};

struct CallOutState {
    CallOutState() { ready.store(true, std::memory_order_release); }
    ~CallOutState() { ready.store(false, std::memory_order_release); }
    CCriticalSection lock{LockRank::CallOut, "call-out table"};
    CThreadSlot depth;    // the thread's guarded entries running
    CThreadSlot waiting;  // calls the thread posted that may still wait
    Item items[CCallOut::kCapacity] = {};
    uint32_t nextOrder = 0;
};

CallOutState state ZEM_STATIC_ORDER(kStaticCallOut);

bool isReady() { return ready.load(std::memory_order_acquire); }

// The thread's oldest waiting call, taken out of the table; false when none.
bool takeOldest(DWORD thread, Item& taken)
{
    CLock hold(state.lock);
    Item* oldest = nullptr;
    for (Item& item : state.items)
        if (item.target && item.thread == thread && (!oldest || int32_t(item.order - oldest->order) < 0))
            oldest = &item;
    if (!oldest)
        return false;
    taken = *oldest;
    oldest->target = nullptr;
    return true;
}

// Under the lock: the waiting call the new one merges into, or null.
Item* mergeTarget(CCallOutTarget* target, DWORD thread, int32_t opcode, int32_t index, CCallOut::Merge merge)
{
    if (merge == CCallOut::Merge::Never)
        return nullptr;
    Item* newest = nullptr;
    for (Item& item : state.items)
        if (item.target == target && item.thread == thread && item.opcode == opcode &&
            (merge == CCallOut::Merge::SameCall || item.index == index) &&
            (!newest || int32_t(item.order - newest->order) > 0))
            newest = &item;
    if (!newest || merge == CCallOut::Merge::SameCall)
        return newest;
    for (const Item& item : state.items)
        if (item.target == target && item.thread == thread && item.index == index && item.opcode != opcode &&
            int32_t(item.order - newest->order) > 0)
            return nullptr;
    return newest;
}

}  // namespace

intptr_t CCallOut::post(CCallOutTarget* target, int32_t opcode, int32_t index, intptr_t value, float opt,
                        Merge merge)
{
    if (!target)
        return 0;
    if (!isReady() || state.depth.get() == 0)
        return target->runCallOut(opcode, index, value, opt);
    const DWORD thread = GetCurrentThreadId();
    {
        CLock hold(state.lock);
        if (Item* joined = mergeTarget(target, thread, opcode, index, merge)) {
            joined->index = index;
            joined->value = value;
            joined->opt = opt;
            return 1;
        }
        Item* free = nullptr;
        for (Item& item : state.items)
            if (!item.target) {
                free = &item;
                break;
            }
        if (!free) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return 1;
        }
        *free = Item{target, thread, state.nextOrder++, opcode, index, value, opt};
    }
    state.waiting.set(state.waiting.get() + 1);
    return 1;
}

void CCallOut::forget(CCallOutTarget* target)
{
    if (!isReady())
        return;
    CLock hold(state.lock);
    for (Item& item : state.items)
        if (item.target == target)
            item.target = nullptr;
}

int CCallOut::waitingHere()
{
    if (!isReady())
        return 0;
    const DWORD thread = GetCurrentThreadId();
    CLock hold(state.lock);
    int count = 0;
    for (const Item& item : state.items)
        if (item.target && item.thread == thread)
            ++count;
    return count;
}

int CCallOut::droppedCount() { return dropped.load(std::memory_order_relaxed); }

bool CCallOut::enterEntry()
{
    if (!isReady())
        return false;
    const intptr_t depth = state.depth.get();
    state.depth.set(depth + 1);
    return depth == 0;
}

void CCallOut::leaveEntry(bool outermost)
{
    if (!isReady())
        return;
    // A crash's jump skips the leaves of the entries nested in this one:
    // the outermost sets the depth back whole.
    const intptr_t depth = state.depth.get();
    state.depth.set(outermost || depth <= 0 ? 0 : depth - 1);
}

void CCallOut::runWaiting()
{
    // Most entries post nothing: the thread's own count spares the lock.
    if (!isReady() || state.waiting.get() == 0)
        return;
    const DWORD thread = GetCurrentThreadId();
    Item call;
    while (takeOldest(thread, call))
        call.target->runCallOut(call.opcode, call.index, call.value, call.opt);
    // Calls forgotten by another thread never come back: the count starts anew.
    state.waiting.set(0);
}

}  // namespace zem
