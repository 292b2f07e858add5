#include "Core/CCallOut.h"

#include "Core/CLock.h"
#include "Core/Log.h"
#include "Core/StaticOrder.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace zem {

std::atomic<int>& lingeringOf(const CCallOutTarget& target)
{
    return target.lingering;
}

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
    uint32_t number;   // the thread's post count when it was posted
    Kind kind;
    bool awaitingEnd;  // a begin whose end does not wait yet: it holds room for it
};

// Whether a call posted as `number` was posted at or after `floor`.
bool postedSince(uint32_t number, uint32_t floor)
{
    return int32_t(number - floor) >= 0;
}

enum class Phase : uint8_t {
    Ours,    // our own code for the target runs: a closing thread waits
    InHost,  // the host has the call
    Done,    // closed meanwhile: nothing of the target is touched any more
};

// A posted call the record's thread is running, innermost last.
struct Level {
    CCallOutTarget* target;
    intptr_t depth;  // the thread's entry depth when it was taken
    Phase phase;
    bool closed;     // the target's close began meanwhile
    bool lingers;    // a close gave up waiting for it: counted in the target's lingering
};

// A gesture's begin the record remembers until its end comes.
enum class BeginState : uint8_t {
    AtHost,   // the host has it: its end has the room it held
    Dropped,  // a full record dropped it: its end is dropped too
};

struct Begin {
    CCallOutTarget* target;
    int32_t index;
    BeginState state;
};

constexpr int kSlots = CCallOut::kCapacity + CCallOut::kEndRoom;
// Begins at the host hold room, so at most kCapacity of them; dropped ones
// share the rest.
constexpr int kBegins = 2 * CCallOut::kCapacity;
constexpr int kOwed = 64;

// The parameters that have a call waiting below one floor, in the record or
// owed: what a call above it must wait behind, asked in one look instead of
// a walk over the waiting calls. An open-addressed set that is never full.
class BelowFloor {
public:
    bool valid = false;
    uint32_t floor = 0;

    bool hasEvery = false;  // an automate of every parameter of some target waits below

    void clear()
    {
        for (int i = 0; i < used; ++i)
            keys[usedSlots[i]] = Key{};
        used = 0;
        valid = false;
        hasEvery = false;
    }
    void add(const CCallOutTarget* target, int32_t index)
    {
        hasEvery = hasEvery || index == CCallOut::kEveryIndex;
        for (uint32_t at = slotOf(target, index);; at = (at + 1) & (kSize - 1)) {
            Key& key = keys[at];
            if (!key.target) {
                key = Key{target, index};
                usedSlots[used++] = uint16_t(at);
                return;
            }
            if (key.target == target && key.index == index)
                return;
        }
    }
    bool has(const CCallOutTarget* target, int32_t index) const
    {
        for (uint32_t at = slotOf(target, index);; at = (at + 1) & (kSize - 1)) {
            const Key& key = keys[at];
            if (!key.target)
                return false;
            if (key.target == target && key.index == index)
                return true;
        }
    }

private:
    // Every call a record holds, waiting or owed, fits with room to spare.
    static constexpr int kMost = kSlots + kOwed;
    static constexpr uint32_t kSize = 512;
    static_assert((kSize & (kSize - 1)) == 0 && kSize > kMost + kMost / 4, "a power of two, never full");
    struct Key {
        const CCallOutTarget* target;
        int32_t index;
    };
    static uint32_t slotOf(const CCallOutTarget* target, int32_t index)
    {
        const uint32_t mixed = uint32_t(uintptr_t(target) >> 4) * 0x9E3779B1u ^ uint32_t(index) * 0x85EBCA6Bu;
        return (mixed ^ (mixed >> 15)) & (kSize - 1);
    }
    Key keys[kSize] = {};
    uint16_t usedSlots[kMost] = {};
    int used = 0;
};

// The parameters a target's automate of every parameter stands for (those
// it was owed for): only their calls wait behind it. A target with no entry
// here (more targets at once than kEveryTargets) has it stand for all.
constexpr int kEveryTargets = 8;
constexpr int32_t kEveryBits = 1024;
struct EveryOf {
    const CCallOutTarget* target;
    bool beyond;  // an index from kEveryBits on
    uint32_t bits[kEveryBits / 32];
};

// One thread's waiting calls, oldest first, in a ring.
struct Record {
    std::atomic<bool> claimed{false};
    Record* nextExtra = nullptr;  // the heap records made past the pool
    DWORD owner = 0;              // the claiming thread
    // Taken by the owner for a copy and by a closing thread for its scan.
    CCriticalSection lock{LockRank::CallOut, "call-out record"};
    // The counts every call reads first, together.
    int head = 0;
    int count = 0;
    int open = 0;     // room held for ends: begins waiting or at the host without their end
    int dropped = 0;  // since the owner's calls last ran
    int levelCount = 0;
    int beginCount = 0;
    int owedCount = 0;
    int everyCount = 0;
    Level levels[CCallOut::kLevels];
    Item items[kSlots];
    Begin begins[kBegins];
    // Calls that gave way to make room, their parameter's last: sent again
    // when room comes (an automate carries the value when it runs).
    Item owed[kOwed];
    EveryOf everyOf[kEveryTargets];
    BelowFloor below;

    Item& at(int i)
    {
        const int slot = head + i;
        return items[slot < kSlots ? slot : slot - kSlots];
    }
    // A call posted as `number` comes or goes below a floor, or changes
    // there: the parameters below the floor kept for it are read again.
    void touched(uint32_t number)
    {
        if (below.valid && !postedSince(number, below.floor))
            below.valid = false;
    }
    // Appended calls are the newest: below no floor that exists.
    void append(const Item& call) { at(count++) = call; }
    // Puts the call in at i, keeping the order of the others.
    void insert(int i, const Item& call)
    {
        touched(call.number);
        for (int j = count; j > i; --j)
            at(j) = at(j - 1);
        at(i) = call;
        ++count;
    }
    // Takes the call at i out, keeping the order of the others.
    Item take(int i)
    {
        const Item call = at(i);
        touched(call.number);
        if (i == 0) {
            head = head + 1 < kSlots ? head + 1 : 0;
        } else {
            for (int j = i; j + 1 < count; ++j)
                at(j) = at(j + 1);
        }
        --count;
        return call;
    }
    int beginsAtHost() const
    {
        int n = 0;
        for (int i = 0; i < beginCount; ++i)
            n += begins[i].state == BeginState::AtHost ? 1 : 0;
        return n;
    }
    // Keeps, in order, the calls `keep` answers true for.
    template <typename Keep>
    void keepOnly(Keep keep)
    {
        int kept = 0;
        open = beginsAtHost();
        for (int i = 0; i < count; ++i)
            if (keep(at(i))) {
                open += at(i).awaitingEnd ? 1 : 0;
                at(kept++) = at(i);
            } else {
                touched(at(i).number);
            }
        count = kept;
    }
    // The innermost running call has returned. One a close gave up waiting
    // for lets the target go: nothing of it is touched here afterwards.
    void popLevel()
    {
        const Level& level = levels[--levelCount];
        if (level.lingers)
            lingeringOf(*level.target).fetch_sub(1, std::memory_order_release);
    }
    // Nothing waits, runs or is remembered: the record may go back, and
    // keeps nothing of the targets it served.
    bool settleIfIdle()
    {
        if (count != 0 || levelCount != 0 || beginCount != 0 || owedCount != 0)
            return false;
        everyCount = 0;
        below.valid = false;
        return true;
    }
    void reset()
    {
        count = 0;
        open = 0;
        dropped = 0;
        while (levelCount > 0)
            popLevel();
        beginCount = 0;
        owedCount = 0;
        everyCount = 0;
        below.valid = false;
    }
};

constexpr int kPooled = 32;

std::atomic<Record*> extras{nullptr};
// Calls dropped when their thread ended inside an entry: logged by the next
// thread that runs its calls (the thread's end runs under the loader lock).
std::atomic<int> droppedAtThreadEnds{0};

struct CallOutState {
    CallOutState() { CCallOut::ready.store(true, std::memory_order_release); }
    ~CallOutState()
    {
        CCallOut::ready.store(false, std::memory_order_release);
        for (Record* r = extras.exchange(nullptr); r;) {
            Record* next = r->nextExtra;
            delete r;
            r = next;
        }
    }
    Record pool[kPooled];
};

}  // namespace

std::atomic<bool> CCallOut::ready{false};
CCallOut::Slots CCallOut::slots ZEM_STATIC_ORDER(kStaticCallOut);

namespace {

// Built after the slots, gone before them.
CallOutState state ZEM_STATIC_ORDER(kStaticCallOut);

bool isReady() { return CCallOut::ready.load(std::memory_order_acquire); }
CCallOut::Slots& slots() { return CCallOut::slots; }

Record* recordOfThread() { return reinterpret_cast<Record*>(slots().record.get()); }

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
    found->owner = GetCurrentThreadId();
    slots().record.set(reinterpret_cast<intptr_t>(found));
    return found;
}

void giveBack(Record* r)
{
    slots().record.set(0);
    r->claimed.store(false, std::memory_order_release);
}

// The calling thread ends: a record it still holds (it ended inside an
// entry, or with a gesture open) goes back, its calls dropped.
void threadEnds()
{
    if (!isReady())
        return;
    Record* r = recordOfThread();
    if (!r)
        return;
    int count = 0;
    {
        CLock hold(r->lock);
        count = r->count;
        r->reset();
    }
    giveBack(r);
    if (count > 0)
        droppedAtThreadEnds.fetch_add(count, std::memory_order_relaxed);
}

// The module's thread-end notice, in the executable as in a DLL (a fiber's
// end is not a thread's: the record belongs to the thread).
void NTAPI onThreadNotice(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_DETACH)
        threadEnds();
}

template <typename Visit>
void forEachRecord(Visit visit)
{
    for (Record& r : state.pool)
        visit(r);
    for (Record* r = extras.load(std::memory_order_acquire); r; r = r->nextExtra)
        visit(*r);
}

// What the calling thread's innermost loop or host call may run: calls
// posted since it began (all of them when there is none).
struct Floor {
    bool set;
    uint32_t from;
    bool admits(const Item& item) const { return !set || postedSince(item.number, from); }
};

Floor floorHere()
{
    return slots().base.get() != 0 ? Floor{true, uint32_t(slots().floor.get())} : Floor{false, 0};
}

// Under the record's lock: the waiting call the new one merges into, or null.
Item* mergeTarget(Record& r, const Item& call, const Floor& floor)
{
    if (call.kind == Kind::BeginEdit || call.kind == Kind::EndEdit)
        return nullptr;
    for (int i = r.count - 1; i >= 0; --i) {
        Item& item = r.at(i);
        if (!floor.admits(item))
            break;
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

bool sameCall(const Item& a, const Item& b)
{
    return a.target == b.target && a.opcode == b.opcode && (a.kind != Kind::Automation || a.index == b.index);
}

bool asksEveryParameter(const Item& call)
{
    return call.kind == Kind::Automation && call.index == CCallOut::kEveryIndex;
}

EveryOf* everyOf(Record& r, const CCallOutTarget* target)
{
    for (int i = 0; i < r.everyCount; ++i)
        if (r.everyOf[i].target == target)
            return &r.everyOf[i];
    return nullptr;
}

// Whether the target's automate of every parameter stands for the index.
bool everyCovers(Record& r, const CCallOutTarget* target, int32_t index)
{
    const EveryOf* every = everyOf(r, target);
    if (!every || index == CCallOut::kEveryIndex)
        return true;
    if (index < 0 || index >= kEveryBits)
        return every->beyond;
    return (every->bits[index / 32] >> (index % 32)) & 1u;
}

// Under the record's lock: the target's automate of every parameter stands
// for the index too.
void noteEvery(Record& r, const CCallOutTarget* target, int32_t index, bool made)
{
    if (index == CCallOut::kEveryIndex)
        return;
    EveryOf* every = everyOf(r, target);
    if (!every) {
        // A target that had one with no entry has it stand for all still.
        if (!made || r.everyCount == kEveryTargets)
            return;
        every = &r.everyOf[r.everyCount++];
        *every = EveryOf{target, false, {}};
    }
    if (index < 0 || index >= kEveryBits)
        every->beyond = true;
    else
        every->bits[index / 32] |= 1u << (index % 32);
}

// Under the record's lock: whether an automate of every parameter of the
// target waits or is owed.
bool everyWaits(Record& r, const CCallOutTarget* target)
{
    for (int i = 0; i < r.owedCount; ++i)
        if (r.owed[i].target == target && asksEveryParameter(r.owed[i]))
            return true;
    for (int i = 0; i < r.count; ++i)
        if (r.at(i).target == target && asksEveryParameter(r.at(i)))
            return true;
    return false;
}

// Under the record's lock: an automate of every parameter of the target
// left the record or the owed list; its entry goes with the last of them.
void forgetEveryIfGone(Record& r, const CCallOutTarget* target)
{
    if (everyWaits(r, target))
        return;
    for (int i = 0; i < r.everyCount; ++i)
        if (r.everyOf[i].target == target) {
            r.everyOf[i] = r.everyOf[--r.everyCount];
            return;
        }
}

// Whether the two calls are of one parameter of one target (automation, a
// begin, an end; an automate of every parameter is of each it stands for).
bool sameParameter(Record& r, const Item& a, const Item& b)
{
    if (a.target != b.target || a.kind == Kind::Refresh || b.kind == Kind::Refresh)
        return false;
    if (a.index == b.index)
        return true;
    if (asksEveryParameter(a))
        return everyCovers(r, a.target, b.index);
    return asksEveryParameter(b) && everyCovers(r, b.target, a.index);
}

// Whether the owed call `owed` already stands for `call`.
bool covers(const Item& owed, const Item& call)
{
    return sameCall(owed, call) ||
           (asksEveryParameter(owed) && call.kind == Kind::Automation && owed.target == call.target);
}

int owedOf(const Record& r, const CCallOutTarget* target)
{
    int n = 0;
    for (int i = 0; i < r.owedCount; ++i)
        n += r.owed[i].target == target && r.owed[i].kind == Kind::Automation ? 1 : 0;
    return n;
}

// Under the record's lock: the target's owed automation becomes one
// automate of every parameter, in the place of the first of them, standing
// for each of them.
void oweEveryParameter(Record& r, const CCallOutTarget* target)
{
    // One that already stands for all (made with no entry) still does.
    const bool counted = everyOf(r, target) || !everyWaits(r, target);
    int kept = 0, merged = 0;
    Item every{};
    for (int i = 0; i < r.owedCount; ++i) {
        const Item& call = r.owed[i];
        if (call.target != target || call.kind != Kind::Automation) {
            r.owed[kept++] = call;
            continue;
        }
        r.touched(call.number);
        noteEvery(r, target, call.index, counted);
        if (merged++ == 0) {
            every = call;
            every.index = CCallOut::kEveryIndex;
            r.owed[kept++] = every;
        } else if (postedSince(every.number, call.number)) {
            every.number = call.number;
        }
    }
    for (int i = 0; i < kept; ++i)
        if (r.owed[i].target == target && asksEveryParameter(r.owed[i]))
            r.owed[i].number = every.number;
    r.owedCount = kept;
}

// Under the record's lock: the call is owed (sent again when room comes),
// keeping the place and first post of an owed one it repeats. A list full
// of parameters owes a target's every parameter instead of each.
void owe(Record& r, const Item& call)
{
    r.touched(call.number);
    for (int i = 0; i < r.owedCount; ++i)
        if (covers(r.owed[i], call)) {
            if (asksEveryParameter(r.owed[i])) {
                noteEvery(r, call.target, call.index, false);
            } else {
                const uint32_t first = r.owed[i].number;
                r.owed[i] = call;
                r.owed[i].number = first;
            }
            return;
        }
    if (r.owedCount == kOwed && call.kind == Kind::Automation) {
        oweEveryParameter(r, call.target);
        for (int i = 0; i < r.owedCount; ++i)
            if (covers(r.owed[i], call)) {
                noteEvery(r, call.target, call.index, false);
                return;
            }
        // The target had nothing owed: room from another owing several.
        for (int i = 0; i < r.owedCount && r.owedCount == kOwed; ++i)
            if (r.owed[i].kind == Kind::Automation && owedOf(r, r.owed[i].target) > 1)
                oweEveryParameter(r, r.owed[i].target);
    }
    // With no room left its value is lost: the drop was counted already.
    if (r.owedCount < kOwed)
        r.owed[r.owedCount++] = call;
}

void forgetOwed(Record& r, const Item& call)
{
    for (int i = 0; i < r.owedCount; ++i)
        if (sameCall(r.owed[i], call)) {
            r.touched(r.owed[i].number);
            for (int j = i + 1; j < r.owedCount; ++j)
                r.owed[j - 1] = r.owed[j];
            --r.owedCount;
            return;
        }
}

// Under the record's lock: drops the oldest automation; one that was its
// parameter's last waiting is owed.
void dropOldest(Record& r)
{
    for (int i = 0; i < r.count; ++i) {
        if (r.at(i).kind != Kind::Automation)
            continue;
        const Item gone = r.take(i);
        ++r.dropped;
        bool repeated = false;
        for (int j = i; j < r.count && !repeated; ++j)
            repeated = sameCall(r.at(j), gone);
        if (!repeated)
            owe(r, gone);
        if (asksEveryParameter(gone))
            forgetEveryIfGone(r, gone.target);
        return;
    }
}

int countDroppable(Record& r)
{
    int n = 0;
    for (int i = 0; i < r.count; ++i)
        n += r.at(i).kind == Kind::Automation ? 1 : 0;
    return n;
}

// Under the record's lock: room for `needed` more calls within the bound,
// besides the room held for ends; automation gives way only when that makes
// all of it.
bool makeRoom(Record& r, int needed)
{
    const int missing = r.count + r.open + needed - CCallOut::kCapacity;
    if (missing <= 0)
        return true;
    if (countDroppable(r) < missing)
        return false;
    for (int i = 0; i < missing; ++i)
        dropOldest(r);
    return true;
}

// Under the record's lock: takes the remembered begin of the end's gesture
// in that state; false when there is none.
bool takeBegin(Record& r, const Item& end, BeginState state)
{
    for (int i = 0; i < r.beginCount; ++i)
        if (r.begins[i].state == state && r.begins[i].target == end.target && r.begins[i].index == end.index) {
            for (int j = i + 1; j < r.beginCount; ++j)
                r.begins[j - 1] = r.begins[j];
            --r.beginCount;
            return true;
        }
    return false;
}

void rememberBegin(Record& r, const Item& begin, BeginState state)
{
    if (r.beginCount == kBegins) {
        // Only dropped ones can fill it (begins at the host hold room): the
        // oldest is forgotten, its end, should it come, reaching the host alone.
        for (int i = 0; i < r.beginCount; ++i)
            if (r.begins[i].state == BeginState::Dropped) {
                for (int j = i + 1; j < r.beginCount; ++j)
                    r.begins[j - 1] = r.begins[j];
                --r.beginCount;
                break;
            }
    }
    r.begins[r.beginCount++] = Begin{begin.target, begin.index, state};
}

// Under the record's lock: the place of the first call the floor admits.
// Those below it are a prefix of the ring: a floor is set past every post
// made so far, later posts are appended, merges and owed calls paid go only
// where the floor admits, so the prefix is found by halving, from the end,
// where the few calls made since the floor are.
int firstAdmitted(Record& r, const Floor& floor)
{
    if (!floor.set)
        return 0;
    int lo = r.count, hi = r.count;  // the answer is in [lo, hi]
    if (r.count > 0 && floor.admits(r.at(r.count - 1))) {
        lo = 0;
        hi = r.count - 1;
        for (int step = 1; hi - step >= lo; step *= 2) {
            if (!floor.admits(r.at(hi - step))) {
                lo = hi - step + 1;
                break;
            }
            hi -= step;
        }
    }
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (floor.admits(r.at(mid)))
            hi = mid;
        else
            lo = mid + 1;
    }
#if defined(TIDEWELL_LOCK_ORDER)
    for (int i = 0; i < r.count; ++i)
        if (floor.admits(r.at(i)) != (i >= lo))
            lockOrderReport("A call below the floor waits after one above it: the call-out record lost its order.");
#endif
    return lo;
}

// Under the record's lock: the parameters waiting below the floor or one
// before it, read again only when a call below that one changed or an
// earlier floor is asked for. A host's call inside a loop sets a floor of
// its own; the loop's set serves it too, with the few calls posted between
// the two floors looked at besides.
const BelowFloor& belowFloor(Record& r, const Floor& floor)
{
    BelowFloor& below = r.below;
    if (below.valid && postedSince(floor.from, below.floor))
        return below;
    below.clear();
    const int prefix = firstAdmitted(r, floor);
    for (int j = 0; j < prefix; ++j)
        if (r.at(j).kind != Kind::Refresh)
            below.add(r.at(j).target, r.at(j).index);
    for (int k = 0; k < r.owedCount; ++k)
        if (!floor.admits(r.owed[k]) && r.owed[k].kind != Kind::Refresh)
            below.add(r.owed[k].target, r.owed[k].index);
    below.floor = floor.from;
    below.valid = true;
    return below;
}

// Under the record's lock, with a floor set: whether a call of the item's
// parameter waits below the floor (in the record, or owed).
bool waitsBehindItsParameter(Record& r, const Item& item, const Floor& floor)
{
    if (item.kind == Kind::Refresh)
        return false;
    if (asksEveryParameter(item)) {
        // Rare: a walk over what waits below.
        const int prefix = firstAdmitted(r, floor);
        for (int j = 0; j < prefix; ++j)
            if (sameParameter(r, r.at(j), item))
                return true;
        for (int k = 0; k < r.owedCount; ++k)
            if (!floor.admits(r.owed[k]) && sameParameter(r, r.owed[k], item))
                return true;
        return false;
    }
    const BelowFloor& below = belowFloor(r, floor);
    if (below.has(item.target, item.index) ||
        (below.hasEvery && below.has(item.target, CCallOut::kEveryIndex) && everyCovers(r, item.target, item.index)))
        return true;
    if (below.floor == floor.from)
        return false;
    // The calls posted between the set's floor and this one.
    const Floor outer{true, below.floor};
    for (int j = firstAdmitted(r, outer), end = firstAdmitted(r, floor); j < end; ++j)
        if (sameParameter(r, r.at(j), item))
            return true;
    for (int k = 0; k < r.owedCount; ++k)
        if (outer.admits(r.owed[k]) && !floor.admits(r.owed[k]) && sameParameter(r, r.owed[k], item))
            return true;
    return false;
}

// Under the record's lock: the newest begin of the index still waiting for
// its end, or null. Under a floor, the calls below it are looked at only
// when one of them is of the end's parameter.
Item* waitingBegin(Record& r, const Item& end, const Floor& floor)
{
    const int from = floor.set && !waitsBehindItsParameter(r, end, floor) ? firstAdmitted(r, floor) : 0;
    for (int i = r.count - 1; i >= from; --i) {
        Item& item = r.at(i);
        if (item.target == end.target && item.index == end.index && item.awaitingEnd)
            return &item;
    }
    return nullptr;
}

// Under the record's lock, with a floor set: a gesture's begin whose
// parameter waits below the floor, while that parameter's last gesture
// waits above it whole, opens that gesture again instead of making one
// more: however long the loop below holds the parameter, its gestures
// there cost one begin, their last value and one end. An automate of the
// parameter posted after that gesture (a program change's, the host's own
// set) goes into it: its value is the gesture's from then on. False when
// there is none to fold into.
bool foldIntoWaitingGesture(Record& r, const Item& begin, const Floor& floor)
{
    if (!waitsBehindItsParameter(r, begin, floor))
        return false;
    const int prefix = firstAdmitted(r, floor);
    int end = -1, after = -1;
    for (int i = r.count - 1; i >= prefix && end < 0; --i) {
        const Item& item = r.at(i);
        if (!sameParameter(r, item, begin))
            continue;
        if (item.kind == Kind::Automation && item.index == begin.index && after < 0)
            after = i;
        else if (item.kind == Kind::EndEdit && item.index == begin.index)
            end = i;
        else
            return false;
    }
    int automate = -1;
    for (int i = end - 1; i >= prefix && end >= 0; --i) {
        Item& item = r.at(i);
        if (!sameParameter(r, item, begin))
            continue;  // another parameter's call
        if (item.kind == Kind::Automation) {
            automate = automate < 0 && item.index == begin.index ? i : automate;
            continue;  // the gesture's automation
        }
        if (item.kind != Kind::BeginEdit || item.index != begin.index)
            return false;  // its begin reached the host
        if (after >= 0 && automate >= 0) {
            // The later value merges into the gesture's, in its place.
            const Item later = r.at(after);
            r.at(automate).value = later.value;
            r.at(automate).opt = later.opt;
            r.take(after);
        }
        r.take(end);
        // Room for the end again, which the one taken out held.
        item.awaitingEnd = true;
        ++r.open;
        return true;
    }
    return false;
}

// Under the record's lock: keeps the call, making room as a full record
// must (each call dropped counted); false when it was dropped itself.
bool place(Record& r, Item call, const Floor& floor)
{
    if (call.kind == Kind::Automation || call.kind == Kind::Refresh)
        forgetOwed(r, call);
    if (Item* joined = mergeTarget(r, call, floor)) {
        joined->index = call.index;
        joined->value = call.value;
        joined->opt = call.opt;
        return true;
    }
    switch (call.kind) {
    case Kind::EndEdit:
        if (Item* begin = waitingBegin(r, call, floor)) {
            // Its begin held the room.
            begin->awaitingEnd = false;
            --r.open;
            r.append(call);
            return true;
        }
        if (takeBegin(r, call, BeginState::AtHost)) {
            --r.open;
            r.append(call);
            return true;
        }
        if (takeBegin(r, call, BeginState::Dropped)) {
            ++r.dropped;
            return false;
        }
        // Its begin came through another thread: past the bound, never into
        // the room held.
        while (r.count + r.open >= kSlots) {
            if (countDroppable(r) == 0) {
                ++r.dropped;
                return false;
            }
            dropOldest(r);
        }
        r.append(call);
        return true;
    case Kind::BeginEdit:
        if (floor.set && foldIntoWaitingGesture(r, call, floor))
            return true;
        if (!makeRoom(r, 2)) {
            rememberBegin(r, call, BeginState::Dropped);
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
            owe(r, call);
            return false;
        }
        r.append(call);
        return true;
    }
}

// Under the record's lock: owed calls the floor lets run by their first
// post go back into the record while there is room, each before the first
// end of its parameter's gesture posted after it (its automation belongs
// inside that gesture), else last.
void payOwed(Record& r, const Floor& floor)
{
    for (int k = 0; k < r.owedCount && r.count + r.open < CCallOut::kCapacity;) {
        const Item call = r.owed[k];
        if (!floor.admits(call)) {
            ++k;
            continue;
        }
        for (int i = k + 1; i < r.owedCount; ++i)
            r.owed[i - 1] = r.owed[i];
        --r.owedCount;
        int at = r.count;
        for (int i = firstAdmitted(r, floor); i < r.count && at == r.count; ++i) {
            const Item& item = r.at(i);
            if (item.kind == Kind::EndEdit && sameParameter(r, item, call) && postedSince(item.number, call.number))
                at = i;
        }
        r.insert(at, call);
    }
}

// Under the record's lock: the first call the floor lets run, or -1. A call
// whose parameter has an earlier call waiting below the floor waits with it
// for the loop outside: each parameter's calls reach the host in order.
int firstToRun(Record& r, const Floor& floor, const CCallOutTarget* only)
{
    if (only) {
        for (int i = 0; i < r.count; ++i)
            if (r.at(i).target == only)
                return i;
        return -1;
    }
    for (int i = firstAdmitted(r, floor); i < r.count; ++i)
        if (!floor.set || !waitsBehindItsParameter(r, r.at(i), floor))
            return i;
    return -1;
}

// Under the record's lock: the call leaves the record to run. A begin whose
// end has not come keeps its room while the host has it.
void takeToRun(Record& r, int i, Item& call)
{
    call = r.take(i);
    if (call.awaitingEnd)
        rememberBegin(r, call, BeginState::AtHost);
    if (asksEveryParameter(call))
        forgetEveryIfGone(r, call.target);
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

// The innermost level of the record when it is the one the calling thread's
// entry at `depth` runs, else null. Under the record's lock.
Level* levelAt(Record& r, intptr_t depth)
{
    if (r.levelCount == 0)
        return nullptr;
    Level& level = r.levels[r.levelCount - 1];
    return level.depth == depth ? &level : nullptr;
}

// While the record's owner runs a call: an entry nested directly in the
// host's call counts as outermost, for what is posted from now on. The
// level goes at the next hold of the record (or here, should the call throw).
class RunningCall {
public:
    explicit RunningCall(Record& r)
        : record(r), savedBase(slots().base.get()), savedFloor(slots().floor.get())
    {
        slots().base.set(slots().depth.get());
        slots().floor.set(slots().posted.get());
    }
    ~RunningCall()
    {
        slots().base.set(savedBase);
        slots().floor.set(savedFloor);
        if (!returned) {
            CLock hold(record.lock);
            record.popLevel();
        }
    }
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

    bool returned = false;

private:
    Record& record;
    const intptr_t savedBase;
    const intptr_t savedFloor;
};

// Runs the calling thread's calls: those the floor lets run, or all of
// `only`'s.
void runCalls(const CCallOutTarget* only)
{
    if (!isReady())
        return;
    const Floor floor = floorHere();
    const intptr_t depth = slots().depth.get();
    bool pop = false;
    // A call run here may open a loop, or an entry nested in the host's
    // call, that runs (and gives back) the record: it is looked up again for
    // each call. While this loop has a level it cannot go back.
    for (;;) {
        Record* r = recordOfThread();
        if (!r)
            break;
        Item call{};
        int lost = 0;
        bool idle = false;
        {
            CLock hold(r->lock);
            if (pop)
                r->popLevel();
            pop = false;
            if (!only)
                payOwed(*r, floor);
            const int next = r->levelCount < CCallOut::kLevels ? firstToRun(*r, floor, only) : -1;
            if (next >= 0) {
                takeToRun(*r, next, call);
                // Running from the moment it leaves the record: a closing
                // thread that no longer finds it waiting finds it here.
                r->levels[r->levelCount++] = Level{call.target, depth, Phase::Ours, false, false};
            } else {
                lost = r->dropped;
                r->dropped = 0;
                idle = r->settleIfIdle();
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
        RunningCall running(*r);
        call.target->runCallOut(call.opcode, call.index, call.value, call.opt);
        running.returned = pop = true;
    }
    if (droppedAtThreadEnds.load(std::memory_order_relaxed) > 0)
        if (const int ended = droppedAtThreadEnds.exchange(0, std::memory_order_relaxed))
            logFormatted(emptyString, "%d %s to the host dropped: their thread ended inside an entry.", ended,
                         callsWord(ended));
}

// Under the record's lock: the entries of automates of every parameter that
// neither wait nor are owed any more go.
void tidyEvery(Record& r)
{
    for (int i = r.everyCount - 1; i >= 0; --i)
        forgetEveryIfGone(r, r.everyOf[i].target);
}

// Under the record's lock: drops what waits for the target (the calls, the
// begins remembered, the calls owed).
void dropTargetIn(Record& r, const CCallOutTarget* target)
{
    r.below.valid = false;
    int kept = 0;
    for (int i = 0; i < r.beginCount; ++i)
        if (r.begins[i].target != target)
            r.begins[kept++] = r.begins[i];
    r.beginCount = kept;
    kept = 0;
    for (int i = 0; i < r.owedCount; ++i)
        if (r.owed[i].target != target)
            r.owed[kept++] = r.owed[i];
    r.owedCount = kept;
    r.keepOnly([target](const Item& item) { return item.target != target; });
    tidyEvery(r);
}

// Whether the thread that owns a record has ended (or cannot be seen).
bool ownerEnded(DWORD owner)
{
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, owner);
    if (!thread)
        return true;
    const bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

// The record's owner ended (killed inside our code): it never leaves the
// target's calls it lingers in, and touches nothing of them.
void stopLingering(Record& r, const CCallOutTarget* target)
{
    CLock hold(r.lock);
    for (int i = 0; i < r.levelCount; ++i) {
        Level& level = r.levels[i];
        if (level.target == target && level.lingers) {
            level.lingers = false;
            lingeringOf(*target).fetch_sub(1, std::memory_order_relaxed);
        }
    }
}

// Marks every level of the target closed and answers whether another
// thread, still running, runs our own code of it. Drops the target's
// waiting calls on every record but `keep`'s. With `giveUp`, no close waits
// for those levels again, and each of a thread still running counts in the
// target's lingering until that thread has left it.
bool scanForClose(const CCallOutTarget* target, const Record* keep, const Record* mine, bool giveUp = false)
{
    bool ours = false;
    forEachRecord([&](Record& r) {
        if (!r.claimed.load(std::memory_order_acquire))
            return;
        bool waitHere = false;
        int marked = 0;
        DWORD owner = 0;
        {
            CLock hold(r.lock);
            if (&r != keep)
                dropTargetIn(r, target);
            for (int i = 0; i < r.levelCount; ++i) {
                Level& level = r.levels[i];
                if (level.target != target)
                    continue;
                level.closed = true;
                if (&r == mine || level.phase != Phase::Ours)
                    continue;
                if (giveUp) {
                    level.phase = Phase::Done;
                    if (!level.lingers) {
                        level.lingers = true;
                        lingeringOf(*target).fetch_add(1, std::memory_order_relaxed);
                        ++marked;
                    }
                }
                waitHere = !giveUp;
            }
            owner = r.owner;
        }
        if (marked > 0 && ownerEnded(owner))
            stopLingering(r, target);
        ours = ours || (waitHere && !ownerEnded(owner));
    });
    return ours;
}

// A thread a close gave up waiting for still runs this module's code: a
// later FreeLibrary must not take the code from under it.
void pinModule()
{
    static std::atomic<bool> pinned{false};
    if (pinned.exchange(true))
        return;
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&pinModule), &module))
        logLineText("Closing a plug-in instance: the plug-in could not be kept loaded for the thread still in it.");
}

// Drops what waits for the target (but the caller's own calls when
// keepOwn), then waits, until `until` (GetTickCount64), while another
// thread runs our own code of it; false when it gave up. The first rounds
// only yield: such code is mostly a few instructions from its end.
bool closeOut(const CCallOutTarget* target, bool keepOwn, uint64_t until)
{
    const Record* mine = recordOfThread();
    if (!scanForClose(target, keepOwn ? mine : nullptr, mine))
        return true;
    lockOrderCallOut("waiting for another thread's code of a closing instance");
    for (int round = 0;; ++round) {
        Sleep(round < 64 ? 0 : 1);
        if (!scanForClose(target, keepOwn ? mine : nullptr, mine))
            return true;
        if (GetTickCount64() >= until) {
            pinModule();
            scanForClose(target, keepOwn ? mine : nullptr, mine, true);
            logLineText("Closing a plug-in instance did not wait longer for another thread's code of it.");
            return false;
        }
    }
}

// The end of a close's wait from now, where the caller gave none.
uint64_t closeDeadline(uint64_t until)
{
    return until != 0 ? until : GetTickCount64() + CCallOut::kCloseWaitMs;
}

}  // namespace

// Runs on every thread's end, in the executable as in the DLL (the loader's
// table of thread notices between .CRT$XLA and .CRT$XLZ).
extern "C" {
__attribute__((used, section(".CRT$XLT"))) PIMAGE_TLS_CALLBACK zemCallOutThreadNotice = &onThreadNotice;
}

intptr_t CCallOut::post(CCallOutTarget* target, int32_t opcode, int32_t index, intptr_t value, float opt, Kind kind)
{
    if (!target)
        return 0;
    if (!isReady() || slots.depth.get() == 0) {
        if (refuses(target->closer.load(std::memory_order_acquire)))
            return 0;
        if (kind == Kind::EndEdit && isReady())
            if (Record* r = recordOfThread()) {
                // The room its begin held goes back; a dropped begin drops it.
                CLock hold(r->lock);
                const Item end{target, opcode, index, value, opt, 0, kind, false};
                if (takeBegin(*r, end, BeginState::AtHost))
                    --r->open;
                else if (takeBegin(*r, end, BeginState::Dropped))
                    return 0;
            }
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
        const uint32_t number = uint32_t(slots.posted.get());
        slots.posted.set(intptr_t(number + 1));
        const int droppedBefore = r->dropped;
        place(*r, Item{target, opcode, index, value, opt, number, kind, false}, floorHere());
        lost = r->dropped - droppedBefore;
    }
    for (; lost > 0; --lost)
        reportDrop();
    return 1;
}

bool CCallOut::beginClose(CCallOutTarget* target, uint64_t until)
{
    if (!target)
        return true;
    unsigned long open = 0;
    // Ordered before the close's look at the threads counted in its entries.
    target->closer.compare_exchange_strong(open, GetCurrentThreadId(), std::memory_order_seq_cst);
    return !isReady() || closeOut(target, true, closeDeadline(until));
}

void CCallOut::runAllOf(CCallOutTarget* target)
{
    if (target)
        runCalls(target);
}

bool CCallOut::forget(CCallOutTarget* target, uint64_t until)
{
    if (!target)
        return true;
    target->closer.store(kForgotten, std::memory_order_release);
    return !isReady() || closeOut(target, false, closeDeadline(until));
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

bool CCallOut::enterHost()
{
    if (!isReady())
        return true;
    Record* r = recordOfThread();
    if (!r)
        return true;
    CLock hold(r->lock);
    Level* level = levelAt(*r, slots.depth.get());
    if (!level)
        return true;
    // A close begun before its scan marked the level is a close all the same.
    if (refuses(level->target->closer.load(std::memory_order_acquire)))
        level->closed = true;
    level->phase = level->closed ? Phase::Done : Phase::InHost;
    return !level->closed;
}

void CCallOut::keepModuleLoaded()
{
    pinModule();
}

bool CCallOut::lingers(const CCallOutTarget* target)
{
    if (!target || target->lingering.load(std::memory_order_acquire) == 0)
        return false;
    // A thread killed since the close gave up on it lingers no more.
    forEachRecord([&](Record& r) {
        if (!r.claimed.load(std::memory_order_acquire))
            return;
        bool in = false;
        DWORD owner;
        {
            CLock hold(r.lock);
            for (int i = 0; i < r.levelCount && !in; ++i)
                in = r.levels[i].target == target && r.levels[i].lingers;
            owner = r.owner;
        }
        if (in && ownerEnded(owner))
            stopLingering(r, target);
    });
    return target->lingering.load(std::memory_order_acquire) > 0;
}

bool CCallOut::closeBeganElsewhere(const CCallOutTarget* target)
{
    return target && refuses(target->closer.load(std::memory_order_acquire));
}

bool CCallOut::leaveHost()
{
    if (!isReady())
        return true;
    Record* r = recordOfThread();
    if (!r)
        return true;
    CLock hold(r->lock);
    Level* level = levelAt(*r, slots.depth.get());
    if (!level)
        return true;
    level->phase = level->closed ? Phase::Done : Phase::Ours;
    return !level->closed;
}

void CCallOut::restoreAfterCrash(const Mark& found)
{
    if (!isReady())
        return;
    slots.base.set(found.base);
    slots.floor.set(found.floor);
    slots.loops.set(found.loops);
    Record* r = recordOfThread();
    if (!r)
        return;
    // The calls the crashed frames were running.
    CLock hold(r->lock);
    while (r->levelCount > 0 && r->levels[r->levelCount - 1].depth > found.depth)
        r->popLevel();
}

void CCallOut::runWaiting()
{
    // Under a floor with nothing posted since it began, nothing may run.
    if (slots.base.get() != 0 && slots.posted.get() == slots.floor.get())
        return;
    runCalls(nullptr);
}

void CCallOut::dropWaiting(const char* entry)
{
    if (!isReady())
        return;
    Record* r = recordOfThread();
    if (!r)
        return;
    const Floor floor = floorHere();
    int count = 0;
    bool idle = false;
    {
        CLock hold(r->lock);
        const int before = r->count;
        r->keepOnly([&](const Item& item) { return !floor.admits(item); });
        count = before - r->count;
        r->dropped = 0;
        if (!floor.set) {
            r->owedCount = 0;
            r->below.valid = false;
        }
        tidyEvery(*r);
        idle = r->settleIfIdle();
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
    const bool on = CCallOut::ready.load(std::memory_order_acquire);
    savedBase = on ? CCallOut::slots.base.get() : 0;
    savedFloor = on ? CCallOut::slots.floor.get() : 0;
    if (on) {
        CCallOut::slots.base.set(CCallOut::slots.depth.get());
        CCallOut::slots.floor.set(CCallOut::slots.posted.get());
        CCallOut::slots.loops.set(CCallOut::slots.loops.get() + 1);
    }
}

CCallOutLoop::~CCallOutLoop()
{
    if (CCallOut::ready.load(std::memory_order_acquire)) {
        CCallOut::slots.base.set(savedBase);
        CCallOut::slots.floor.set(savedFloor);
        CCallOut::slots.loops.set(CCallOut::slots.loops.get() - 1);
    }
}

bool CCallOutLoop::isRunningHere()
{
    return CCallOut::ready.load(std::memory_order_acquire) && CCallOut::slots.loops.get() > 0;
}

}  // namespace zem
