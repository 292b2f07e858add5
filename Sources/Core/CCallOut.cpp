#include "Core/CCallOut.h"

#include "Core/CLock.h"
#include "Core/CThreadSlot.h"
#include "Core/Log.h"
#include "Core/StaticOrder.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <new>

namespace zem {

namespace {

using Kind = CCallOut::Kind;

// The drop lines' noun: "1 call", "2 calls".
const char* callsWord(int count)
{
    return count == 1 ? "call" : "calls";
}

// No thread has this id: the system's ids are multiples of four.
constexpr unsigned long kForgotten = ~0ul;

struct Item {
    CCallOutTarget* target;
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
    Kind kind;
    bool awaitingEnd;  // a begin whose end does not wait yet: it holds room for it
};

// A call the record's thread is running, on that thread's stack: another
// thread closing the target waits for it.
struct Running {
    CCallOutTarget* target;
    const Running* below;
};

// A begin a full record dropped: its end is dropped too.
struct DroppedBegin {
    CCallOutTarget* target;
    int32_t index;
};

constexpr int kSlots = CCallOut::kCapacity + CCallOut::kEndRoom;
constexpr int kRemembered = 16;

// One thread's waiting calls, oldest first, in a ring.
struct Record {
    std::atomic<bool> claimed{false};
    Record* nextExtra = nullptr;  // the heap records made past the pool
    // Taken by the owner for a copy and by a closing thread for its scan.
    CCriticalSection lock{LockRank::CallOut, "call-out record"};
    Item items[kSlots];
    int head = 0;
    int count = 0;
    int open = 0;     // begins waiting without their end
    int dropped = 0;  // since the owner's calls last ran
    const Running* running = nullptr;  // innermost first; written by the owner
    DroppedBegin droppedBegins[kRemembered] = {};
    int droppedBeginCount = 0;

    Item& at(int i) { return items[(head + i) % kSlots]; }
    void append(const Item& call) { at(count++) = call; }
    // Keeps, in order, the calls `keep` answers true for.
    template <typename Keep>
    void keepOnly(Keep keep)
    {
        int kept = 0;
        open = 0;
        for (int i = 0; i < count; ++i)
            if (keep(at(i))) {
                open += at(i).awaitingEnd ? 1 : 0;
                at(kept++) = at(i);
            }
        count = kept;
    }
    // Nothing waits, runs or is remembered: the record may go back.
    bool isIdle() const { return count == 0 && !running && droppedBeginCount == 0; }
};

constexpr int kPooled = 32;

// Constant-initialised: before the statics below are built and after they
// are gone every post runs at once, as outside every entry.
std::atomic<bool> ready{false};
std::atomic<Record*> extras{nullptr};
// Calls dropped when their thread ended inside an entry: logged by the next
// thread that runs its calls (the thread's end runs under the loader lock).
std::atomic<int> droppedAtThreadEnds{0};

void WINAPI threadEnds(void* marker);

struct CallOutState {
    CallOutState() : threadEnd(FlsAlloc(&threadEnds)) { ready.store(true, std::memory_order_release); }
    ~CallOutState()
    {
        ready.store(false, std::memory_order_release);
        if (threadEnd != FLS_OUT_OF_INDEXES)
            FlsFree(threadEnd);
        for (Record* r = extras.exchange(nullptr); r;) {
            Record* next = r->nextExtra;
            delete r;
            r = next;
        }
    }
    CThreadSlot depth;    // the thread's guarded entries running
    CThreadSlot base;     // the depth at which the innermost loop or host call runs
    CThreadSlot loops;    // the thread's loops of ours running
    CThreadSlot record;   // the thread's Record, while it has one
    CThreadSlot forgets;  // targets the thread has forgotten
    // Marks a thread that claimed a record: its end gives the record back.
    const DWORD threadEnd;
    Record pool[kPooled];
};

CallOutState state ZEM_STATIC_ORDER(kStaticCallOut);

bool isReady() { return ready.load(std::memory_order_acquire); }

Record* recordOfThread() { return reinterpret_cast<Record*>(state.record.get()); }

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
    if (Record* mine = recordOfThread())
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
    if (state.threadEnd != FLS_OUT_OF_INDEXES) {
        // The caller may be between a failed call and its GetLastError.
        const DWORD lastError = GetLastError();
        if (!FlsGetValue(state.threadEnd))
            FlsSetValue(state.threadEnd, &state);
        SetLastError(lastError);
    }
    return found;
}

void giveBack(Record* r)
{
    state.record.set(0);
    r->claimed.store(false, std::memory_order_release);
}

// A thread ends (or the module goes, then not ready): a record it still
// holds (it ended inside an entry) goes back, its calls dropped.
void WINAPI threadEnds(void* marker)
{
    if (!marker || !isReady())
        return;
    Record* r = recordOfThread();
    if (!r)
        return;
    int count = 0;
    {
        CLock hold(r->lock);
        count = r->count;
        r->count = 0;
        r->open = 0;
        r->dropped = 0;
        r->running = nullptr;
        r->droppedBeginCount = 0;
    }
    giveBack(r);
    if (count > 0)
        droppedAtThreadEnds.fetch_add(count, std::memory_order_relaxed);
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
Item* mergeTarget(Record& r, const Item& call)
{
    if (call.kind == Kind::BeginEdit || call.kind == Kind::EndEdit)
        return nullptr;
    for (int i = r.count - 1; i >= 0; --i) {
        Item& item = r.at(i);
        if (item.target != call.target)
            continue;
        if (call.kind == Kind::Refresh) {
            if (item.kind == Kind::Refresh && item.opcode == call.opcode)
                return &item;
            continue;
        }
        // The newest call on the index: automation merges, a begin or end stops it.
        if (item.kind != Kind::Refresh && item.index == call.index)
            return item.kind == Kind::Automation ? &item : nullptr;
    }
    return nullptr;
}

// Under the record's lock: drops the oldest automation and answers true, or
// false when none waits.
bool dropOldestAutomation(Record& r)
{
    for (int i = 0; i < r.count; ++i)
        if (r.at(i).kind == Kind::Automation) {
            for (int j = i; j + 1 < r.count; ++j)
                r.at(j) = r.at(j + 1);
            --r.count;
            ++r.dropped;
            return true;
        }
    return false;
}

// Under the record's lock: room for `needed` more calls within the bound,
// besides the ends the waiting begins hold room for.
bool makeRoom(Record& r, int needed)
{
    while (r.count + r.open + needed > CCallOut::kCapacity)
        if (!dropOldestAutomation(r))
            return false;
    return true;
}

// Under the record's lock: the newest begin of the index still waiting for
// its end, or null.
Item* waitingBegin(Record& r, const Item& end)
{
    for (int i = r.count - 1; i >= 0; --i) {
        Item& item = r.at(i);
        if (item.target == end.target && item.index == end.index && item.awaitingEnd)
            return &item;
    }
    return nullptr;
}

// Under the record's lock: true (and forgotten) when the end's begin was dropped.
bool takeDroppedBegin(Record& r, const Item& end)
{
    for (int i = 0; i < r.droppedBeginCount; ++i)
        if (r.droppedBegins[i].target == end.target && r.droppedBegins[i].index == end.index) {
            r.droppedBegins[i] = r.droppedBegins[--r.droppedBeginCount];
            return true;
        }
    return false;
}

void rememberDroppedBegin(Record& r, const Item& begin)
{
    if (r.droppedBeginCount == kRemembered) {
        // The oldest is forgotten: its end, should it come, reaches the host alone.
        for (int i = 1; i < kRemembered; ++i)
            r.droppedBegins[i - 1] = r.droppedBegins[i];
        --r.droppedBeginCount;
    }
    r.droppedBegins[r.droppedBeginCount++] = DroppedBegin{begin.target, begin.index};
}

// Under the record's lock: keeps the call, making room as a full record
// must (each call dropped counted); false when it was dropped itself.
bool place(Record& r, Item call)
{
    if (Item* joined = mergeTarget(r, call)) {
        joined->index = call.index;
        joined->value = call.value;
        joined->opt = call.opt;
        return true;
    }
    switch (call.kind) {
    case Kind::EndEdit:
        if (Item* begin = waitingBegin(r, call)) {
            // Its begin held the room.
            begin->awaitingEnd = false;
            --r.open;
            r.append(call);
            return true;
        }
        if (takeDroppedBegin(r, call)) {
            ++r.dropped;
            return false;
        }
        // Its begin ran already: past the bound, never into the room held.
        while (r.count + r.open >= kSlots)
            if (!dropOldestAutomation(r)) {
                ++r.dropped;
                return false;
            }
        r.append(call);
        return true;
    case Kind::BeginEdit:
        if (!makeRoom(r, 2)) {
            rememberDroppedBegin(r, call);
            ++r.dropped;
            return false;
        }
        call.awaitingEnd = true;
        ++r.open;
        r.append(call);
        return true;
    default:
        if (!makeRoom(r, 1)) {
            ++r.dropped;
            return false;
        }
        r.append(call);
        return true;
    }
}

void reportDrop()
{
#if defined(TIDEWELL_LOCK_ORDER)
    lockOrderReport("A call to the host was dropped: the thread's call-out record is full.");
#endif
}

// Whether a target whose closer is `closer` refuses the calling thread's posts.
bool refuses(unsigned long closer)
{
    return closer != 0 && closer != GetCurrentThreadId();
}

// While the record's owner runs a call (marked running in the record when
// it was taken off, under the same lock): an entry nested directly in the
// host's call counts as outermost; at the end the mark goes.
class RunningCall {
public:
    RunningCall(Record& r, const Running& mark) : record(r), mark(mark), savedBase(state.base.get())
    {
        state.base.set(state.depth.get());
    }
    ~RunningCall()
    {
        state.base.set(savedBase);
        CLock hold(record.lock);
        record.running = mark.below;
    }
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

private:
    Record& record;
    const Running& mark;
    const intptr_t savedBase;
};

// Drops the target's calls waiting on every record but `keep`'s and answers
// whether a thread other than the caller is running one of its calls.
bool dropEverywhereBut(const CCallOutTarget* target, const Record* keep, const Record* mine)
{
    bool runningElsewhere = false;
    forEachRecord([&](Record& r) {
        CLock hold(r.lock);
        if (&r != keep) {
            r.keepOnly([target](const Item& item) { return item.target != target; });
            int kept = 0;
            for (int i = 0; i < r.droppedBeginCount; ++i)
                if (r.droppedBegins[i].target != target)
                    r.droppedBegins[kept++] = r.droppedBegins[i];
            r.droppedBeginCount = kept;
        }
        if (&r != mine)
            for (const Running* c = r.running; c; c = c->below)
                runningElsewhere = runningElsewhere || c->target == target;
    });
    return runningElsewhere;
}

// Drops what waits for the target (but the caller's own calls when
// keepOwn), then waits until no thread but the caller runs a call of it.
void closeOut(const CCallOutTarget* target, bool keepOwn)
{
    const Record* mine = recordOfThread();
    if (!dropEverywhereBut(target, keepOwn ? mine : nullptr, mine))
        return;
    lockOrderCallOut("waiting for another thread's call to the host");
    const DWORD start = GetTickCount();
    bool said = false;
    do {
        Sleep(1);
        if (!said && GetTickCount() - start > 5000) {
            said = true;
            logLineText("Closing a plug-in instance waits for another thread's call to the host for it.");
        }
    } while (dropEverywhereBut(target, keepOwn ? mine : nullptr, mine));
}

}  // namespace

intptr_t CCallOut::post(CCallOutTarget* target, int32_t opcode, int32_t index, intptr_t value, float opt, Kind kind)
{
    if (!target)
        return 0;
    if (!isReady() || state.depth.get() == 0) {
        if (refuses(target->closer.load(std::memory_order_acquire)))
            return 0;
        return target->runCallOut(opcode, index, value, opt);
    }
    Record* r = recordHere();
    if (!r) {
        reportDrop();
        return 1;
    }
    int lost = 0;
    {
        CLock hold(r->lock);
        // Read under the lock: a closing thread sets it before its scan.
        if (refuses(target->closer.load(std::memory_order_acquire)))
            return 0;
        const int droppedBefore = r->dropped;
        place(*r, Item{target, opcode, index, value, opt, kind, false});
        lost = r->dropped - droppedBefore;
    }
    for (; lost > 0; --lost)
        reportDrop();
    return 1;
}

void CCallOut::beginClose(CCallOutTarget* target)
{
    if (!target)
        return;
    unsigned long open = 0;
    target->closer.compare_exchange_strong(open, GetCurrentThreadId(), std::memory_order_acq_rel);
    if (isReady())
        closeOut(target, true);
}

void CCallOut::forget(CCallOutTarget* target)
{
    if (!target)
        return;
    target->closer.store(kForgotten, std::memory_order_release);
    if (!isReady())
        return;
    state.forgets.set(state.forgets.get() + 1);
    closeOut(target, false);
}

uint32_t CCallOut::forgetsHere()
{
    return isReady() ? uint32_t(state.forgets.get()) : 0;
}

int CCallOut::waitingHere()
{
    if (!isReady())
        return 0;
    Record* r = recordOfThread();
    if (!r)
        return 0;
    CLock hold(r->lock);
    return r->count;
}

CCallOut::Mark CCallOut::enterEntry()
{
    if (!isReady())
        return Mark{0, 0, 0, nullptr};
    const Record* r = recordOfThread();
    const Mark found{state.depth.get(), state.base.get(), state.loops.get(), r ? r->running : nullptr};
    state.depth.set(found.depth + 1);
    return found;
}

void CCallOut::leaveEntry(const Mark& found)
{
    if (!isReady())
        return;
    state.depth.set(found.depth);
    state.base.set(found.base);
    state.loops.set(found.loops);
    abandonRunning(found);
}

void CCallOut::abandonRunning(const Mark& found)
{
    if (!isReady())
        return;
    Record* r = recordOfThread();
    if (!r || r->running == found.running)
        return;
    CLock hold(r->lock);
    r->running = static_cast<const Running*>(found.running);
}

void CCallOut::runWaiting()
{
    if (!isReady())
        return;
    // A call run here may open a loop, or an entry nested in the host's
    // call, that runs (and gives back) the record: it is looked up again for
    // each call.
    for (;;) {
        Record* r = recordOfThread();
        if (!r)
            break;
        Item call{};
        Running mark{nullptr, nullptr};
        int lost = 0;
        bool idle = false;
        {
            CLock hold(r->lock);
            if (r->count > 0) {
                call = r->at(0);
                r->head = (r->head + 1) % kSlots;
                --r->count;
                if (call.awaitingEnd)
                    --r->open;
                // Running from the moment it leaves the record: a closing
                // thread that no longer finds it waiting finds it here.
                mark = Running{call.target, r->running};
                r->running = &mark;
            } else {
                lost = r->dropped;
                r->dropped = 0;
                idle = r->isIdle();
            }
        }
        if (!call.target) {
            if (idle)
                giveBack(r);
            if (lost > 0)
                logFormatted(emptyString, "%d %s to the host dropped, automation first: the thread's record was full.",
                             lost, callsWord(lost));
            break;
        }
        RunningCall running(*r, mark);
        call.target->runCallOut(call.opcode, call.index, call.value, call.opt);
    }
    if (droppedAtThreadEnds.load(std::memory_order_relaxed) > 0)
        if (const int ended = droppedAtThreadEnds.exchange(0, std::memory_order_relaxed))
            logFormatted(emptyString, "%d %s to the host dropped: their thread ended inside an entry.", ended,
                         callsWord(ended));
}

void CCallOut::dropWaiting(const char* entry)
{
    if (!isReady())
        return;
    Record* r = recordOfThread();
    if (!r)
        return;
    int count = 0;
    bool idle = false;
    {
        CLock hold(r->lock);
        count = r->count;
        r->count = 0;
        r->open = 0;
        r->dropped = 0;
        idle = r->isIdle();
    }
    if (idle)
        giveBack(r);
    if (count > 0) {
        char line[256];
        snprintf(line, sizeof line, "%d %s to the host dropped after the crash in %s.", count, callsWord(count), entry);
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
    if (isReady()) {
        state.base.set(state.depth.get());
        state.loops.set(state.loops.get() + 1);
    }
}

CCallOutLoop::~CCallOutLoop()
{
    if (isReady()) {
        state.base.set(savedBase);
        state.loops.set(state.loops.get() - 1);
    }
}

bool CCallOutLoop::isRunningHere()
{
    return isReady() && state.loops.get() > 0;
}

}  // namespace zem
