#include "Core/CLockOrder.h"

#if defined(TIDEWELL_LOCK_ORDER)

#include "Core/CLock.h"
#include "Core/CThreadSlot.h"
#include "Core/StaticOrder.h"

#include <windows.h>

#include <atomic>

namespace zem {

namespace {

constexpr int kRecordCount = 512;
constexpr int kHeldDepth = 64;

struct HeldLock {
    const CCriticalSection* section;
    unsigned serial;
    int rank;
    const char* file;
    int line;
};

// The ranked locks one thread holds, oldest first; `owner` is its thread id
// while it holds any (0: free).
struct ThreadRecord {
    std::atomic<DWORD> owner;
    int depth;
    int overflow;  // entries past kHeldDepth, not recorded
    HeldLock held[kHeldDepth];
};

// Nestings against the order that are known, each named in the notes of the
// locks concerned: entering the lock named `taken` (in `file`, when given)
// while holding one named `held` is not reported.
struct KnownNesting {
    const char* taken;
    const char* held;
    const char* file;
};

const KnownNesting knownNestings[] = {
    // A data store's notice loads the stored setting into its parameter
    // (CAudioWrapper::CGlobalParam): the store's bridge lock, then the
    // parameter's. No parameter lock is held while a store notifies (the
    // write is deferred until the lock is left).
    {"parameter", "bridge provider", "Audio/Wrapper/CAudioWrapperGlobalParam.cpp"},
    // An event's delivery runs a drain and a drain's handlers send events:
    // the two nest both ways on the editor's thread. The drain lock is only
    // ever taken on its connector's thread (checked), so no other thread can
    // hold it while waiting for an event's delivery lock.
    {"event delivery", "editor connector drain", nullptr},
    {"editor connector drain", "event delivery", nullptr},
    // Two events' deliveries of the servers whose roots were made on one
    // thread nest both ways on that thread: a group (CNotifyServer.cpp),
    // checked by the pairs' threads.
};

bool endsWith(const char* text, const char* tail)
{
    size_t n = 0, m = 0;
    while (text[n])
        ++n;
    while (tail[m])
        ++m;
    if (m > n)
        return false;
    for (size_t i = 0; i < m; ++i)
        if (text[n - m + i] != tail[i])
            return false;
    return true;
}

bool sameText(const char* a, const char* b)
{
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

const char* nameOf(const CCriticalSection* section)
{
    return section->getName();
}

// `taken`: a lock's name, or a call out's.
bool isKnown(const char* takenName, const char* file, const char* heldName)
{
    for (const KnownNesting& k : knownNestings)
        if (sameText(k.taken, takenName) && sameText(k.held, heldName) && (!k.file || (file && endsWith(file, k.file))))
            return true;
    return false;
}

bool isKnown(const CCriticalSection* taken, const char* file, const CCriticalSection* held)
{
    return isKnown(nameOf(taken), file, nameOf(held));
}

ThreadRecord records[kRecordCount];
std::atomic<LockOrderReporter> reporter{nullptr};

// Constant-initialised: before the slot is built and after it is gone, a
// thread's record is found by a walk of the table instead.
std::atomic<bool> slotReady{false};

// The slot's value for a thread known to hold no record (0: not known yet,
// e.g. a record claimed before the slot was built).
constexpr intptr_t kNoRecord = 1;

struct RecordSlot {
    RecordSlot() { slotReady.store(true, std::memory_order_release); }
    ~RecordSlot() { slotReady.store(false, std::memory_order_release); }
    CThreadSlot slot;
};

RecordSlot recordSlot ZEM_STATIC_ORDER(kStaticLockOrder);

ThreadRecord* walkFor(DWORD thread)
{
    for (ThreadRecord& r : records)
        if (r.owner.load(std::memory_order_relaxed) == thread)
            return &r;
    return nullptr;
}

// The calling thread's record; with `claim`, one is taken when it has none.
ThreadRecord* findRecord(bool claim)
{
    const DWORD me = GetCurrentThreadId();
    const bool ready = slotReady.load(std::memory_order_acquire);
    // Without an index of its own the slot is shared: no mark then.
    const bool marked = ready && recordSlot.slot.hasIndex();
    if (marked) {
        const intptr_t value = recordSlot.slot.get();
        if (value == kNoRecord) {
            if (!claim)
                return nullptr;
        } else {
            auto* r = reinterpret_cast<ThreadRecord*>(value);
            if (r && r->owner.load(std::memory_order_relaxed) == me)
                return r;
            // Not known yet, or a record claimed before the slot was built.
            ThreadRecord* found = walkFor(me);
            recordSlot.slot.set(found ? reinterpret_cast<intptr_t>(found) : kNoRecord);
            if (found || !claim)
                return found;
        }
    } else if (ready) {
        auto* r = reinterpret_cast<ThreadRecord*>(recordSlot.slot.get());
        if (r && r->owner.load(std::memory_order_relaxed) == me)
            return r;
        if (ThreadRecord* found = walkFor(me))
            return found;
    } else if (ThreadRecord* r = walkFor(me)) {
        return r;
    }
    if (!claim)
        return nullptr;
    const uint32_t start = (me >> 2) % kRecordCount;
    for (uint32_t i = 0; i < kRecordCount; ++i) {
        ThreadRecord& r = records[(start + i) % kRecordCount];
        DWORD expected = 0;
        if (r.owner.load(std::memory_order_relaxed) == 0 &&
            r.owner.compare_exchange_strong(expected, me, std::memory_order_acquire)) {
            r.depth = 0;
            r.overflow = 0;
            if (ready)
                recordSlot.slot.set(reinterpret_cast<intptr_t>(&r));
            return &r;
        }
    }
    return nullptr;
}

void giveBackWhenEmpty(ThreadRecord* r)
{
    if (r->depth > 0 || r->overflow > 0)
        return;
    if (slotReady.load(std::memory_order_acquire))
        recordSlot.slot.set(recordSlot.slot.hasIndex() ? kNoRecord : 0);
    r->owner.store(0, std::memory_order_release);
}

// A message built on the stack: no heap call on any thread.
class Message {
public:
    Message& text(const char* s)
    {
        while (s && *s && length < kCapacity - 1)
            buffer[length++] = *s++;
        buffer[length] = 0;
        return *this;
    }
    Message& number(long long n)
    {
        char digits[24];
        int count = 0;
        const bool negative = n < 0;
        unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
        do {
            digits[count++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (negative)
            text("-");
        char reversed[24];
        for (int i = 0; i < count; ++i)
            reversed[i] = digits[count - 1 - i];
        reversed[count] = 0;
        return text(reversed);
    }
    Message& lock(const CCriticalSection* section, int rank)
    {
        return text(nameOf(section)).text(" (rank ").number(rank).text(")");
    }
    Message& place(const char* file, int line) { return text(file ? file : "?").text(":").number(line); }
    const char* get() const { return buffer; }
    int size() const { return length; }

private:
    static constexpr int kCapacity = 640;
    char buffer[kCapacity] = {};
    int length = 0;
};

void report(const Message& message)
{
    if (LockOrderReporter r = reporter.load(std::memory_order_acquire)) {
        r(message.get());
        return;
    }
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (err && err != INVALID_HANDLE_VALUE) {
        WriteFile(err, message.get(), DWORD(message.size()), &written, nullptr);
        WriteFile(err, "\n", 1, &written, nullptr);
    }
    // At once: the thread holds locks that exit handlers may wait for.
    TerminateProcess(GetCurrentProcess(), 3);
}

// ---- Pairs of equal rank ----

constexpr int kPairBits = 15;
constexpr uint32_t kPairCount = 1u << kPairBits;
// A pair is looked for this far from its home slot; a pair that finds no
// free slot as near means the table is full.
constexpr uint32_t kPairProbes = 128;
// A freed record: its slot may be taken again, and the search goes past it.
constexpr uint64_t kFreed = ~0ull;

// Which orders of the pair were seen (the lower serial held, or the higher);
// kReported once reported; kOffOwnThread once a pair of one group was seen
// off the group's thread. 0: the record is being written or freed.
constexpr uint32_t kLowHeld = 1;
constexpr uint32_t kHighHeld = 2;
constexpr uint32_t kReported = 4;
constexpr uint32_t kOffOwnThread = 8;

// Two locks of equal rank, nested: claimed by its key (lower serial in the
// high half; 0: free), then written, then published by `state`. Freed (state
// first, then the key) when either lock is destroyed; serials are not
// reused, so a key names its two locks only.
struct PairRecord {
    std::atomic<uint64_t> key;
    std::atomic<uint32_t> state;
    int line;  // where the inner lock was taken when first seen
    const char* file;
    DWORD thread;
    uint32_t firstHeld;                 // the order first seen
    const CCriticalSection* locks[2];   // the lower serial's, the higher's
    bool grouped;                       // both locks of one group
};

PairRecord pairs[kPairCount];
std::atomic<bool> pairsFull{false};

uint32_t pairHome(uint64_t key)
{
    return uint32_t((key * 0x9E3779B97F4A7C15ull) >> (64 - kPairBits));
}

bool keyHas(uint64_t key, unsigned serial)
{
    return key != 0 && key != kFreed && (uint32_t(key >> 32) == serial || uint32_t(key) == serial);
}

// The record of `key`; with a new one taken (`isNew`) when there is none.
// -1: the table is full near its home; -2: lost races for free slots.
int findPair(uint64_t key, bool& isNew)
{
    const uint32_t home = pairHome(key);
    for (int attempt = 0; attempt < 4; ++attempt) {
        int freed = -1, empty = -1;
        for (uint32_t i = 0; i < kPairProbes; ++i) {
            const int index = int((home + i) & (kPairCount - 1));
            const uint64_t found = pairs[index].key.load(std::memory_order_acquire);
            if (found == key) {
                isNew = false;
                return index;
            }
            if (found == kFreed && freed < 0)
                freed = index;
            if (found == 0) {
                empty = index;
                break;
            }
        }
        const int target = freed >= 0 ? freed : empty;
        if (target < 0)
            return -1;
        uint64_t expected = target == freed ? kFreed : 0;
        if (pairs[target].key.compare_exchange_strong(expected, key, std::memory_order_acq_rel)) {
            isNew = true;
            return target;
        }
    }
    return -2;
}

// Lists the record in the lock's node: in a free entry or one whose record
// no longer names the lock; with none, the lock is marked as having more.
void listPair(const CCriticalSection* section, int index)
{
    LockOrderNode& node = section->orderNode();
    const unsigned serial = section->getSerial();
    for (auto& entry : node.pairs) {
        uint32_t value = entry.load(std::memory_order_acquire);
        if (value == uint32_t(index) + 1)
            return;
        const bool stale = value == 0 || value > kPairCount ||
                           !keyHas(pairs[value - 1].key.load(std::memory_order_acquire), serial);
        if (stale && entry.compare_exchange_strong(value, uint32_t(index) + 1, std::memory_order_acq_rel))
            return;
    }
    node.overflow.store(true, std::memory_order_release);
}

void freePair(uint32_t index, unsigned serial)
{
    PairRecord& p = pairs[index];
    uint64_t key = p.key.load(std::memory_order_acquire);
    if (!keyHas(key, serial))
        return;
    p.state.store(0, std::memory_order_release);
    p.key.compare_exchange_strong(key, kFreed, std::memory_order_acq_rel);
}

bool isGroupExempt(const PairRecord& p, uint32_t state)
{
    return p.grouped && !(state & kOffOwnThread);
}

// One step of the search: the edge from the lock `from` (serial) through
// record `index`, when it is kept in that direction and not exempt; false
// otherwise.
bool edgeFrom(uint32_t index, unsigned from, const CCriticalSection*& to, unsigned& toSerial)
{
    const PairRecord& p = pairs[index];
    const uint64_t key = p.key.load(std::memory_order_acquire);
    if (!keyHas(key, from))
        return false;
    const uint32_t state = p.state.load(std::memory_order_acquire);
    const bool fromLow = uint32_t(key >> 32) == from;
    if (!(state & (fromLow ? kLowHeld : kHighHeld)) || isGroupExempt(p, state))
        return false;
    to = p.locks[fromLow ? 1 : 0];
    toSerial = fromLow ? uint32_t(key) : uint32_t(key >> 32);
    // Read again: the record was not freed and taken anew meanwhile.
    if (p.key.load(std::memory_order_acquire) != key || !to)
        return false;
    return !isKnown(nameOf(to), nullptr, nameOf(p.locks[fromLow ? 0 : 1]));
}

constexpr int kCycleDepth = 16;
constexpr int kCycleSeen = 64;

// After the new order `held` before `taken`: a path back from `taken` to
// `held` over the pairs kept closes a cycle; its locks, `taken` first, go to
// `path` (count returned; 0: none).
int findCycle(const CCriticalSection* held, const CCriticalSection* taken, const CCriticalSection** path)
{
    struct Step {
        const CCriticalSection* lock;
        unsigned serial;
        uint32_t next;  // the next entry of its list (or record, past the list) to try
    };
    Step stack[kCycleDepth];
    unsigned seen[kCycleSeen];
    int seenCount = 0, depth = 0;
    const unsigned target = held->getSerial();
    stack[depth++] = Step{taken, taken->getSerial(), 0};
    seen[seenCount++] = taken->getSerial();
    while (depth > 0) {
        Step& top = stack[depth - 1];
        const LockOrderNode& node = top.lock->orderNode();
        // A lock with more pairs than its list is looked for in the whole table.
        const bool whole = node.overflow.load(std::memory_order_acquire);
        const uint32_t end = whole ? kPairCount : uint32_t(kLockOrderPairSlots);
        const CCriticalSection* next = nullptr;
        unsigned nextSerial = 0;
        while (top.next < end && !next) {
            uint32_t index = top.next++;
            if (!whole) {
                const uint32_t value = node.pairs[index].load(std::memory_order_acquire);
                if (value == 0 || value > kPairCount)
                    continue;
                index = value - 1;
            }
            if (!edgeFrom(index, top.serial, next, nextSerial))
                next = nullptr;
        }
        if (!next) {
            --depth;
            continue;
        }
        if (nextSerial == target) {
            for (int i = 0; i < depth; ++i)
                path[i] = stack[i].lock;
            return depth;
        }
        bool known = false;
        for (int i = 0; i < seenCount && !known; ++i)
            known = seen[i] == nextSerial;
        if (known || depth == kCycleDepth || seenCount == kCycleSeen)
            continue;
        seen[seenCount++] = nextSerial;
        stack[depth++] = Step{next, nextSerial, 0};
    }
    return 0;
}

void reportFull(const CCriticalSection* section, int rank, const char* file, int line)
{
    if (pairsFull.exchange(true, std::memory_order_acq_rel))
        return;
    Message m;
    m.text("lock order: the table of locks of equal rank nested is full, ");
    m.lock(section, rank).text(" taken at ").place(file, line).text(" and later pairs are not checked");
    report(m);
}

// `section` (`serial`) taken at file:line while `held`, of the same rank, is
// held: records the pair when new (and reports a longer cycle it closes),
// reports it when both orders are seen.
void checkPair(const HeldLock& held, const CCriticalSection* section, unsigned serial, int rank, const char* file,
               int line)
{
    const bool heldLow = held.serial < serial;
    const uint64_t key = heldLow ? (uint64_t(held.serial) << 32 | serial) : (uint64_t(serial) << 32 | held.serial);
    const uint32_t heldBit = heldLow ? kLowHeld : kHighHeld;
    const LockOrderNode& heldNode = held.section->orderNode();
    const LockOrderNode& node = section->orderNode();
    const bool grouped = node.group && node.group == heldNode.group && node.groupThread == heldNode.groupThread;
    const DWORD me = GetCurrentThreadId();
    const uint32_t bits = heldBit | (grouped && me != node.groupThread ? kOffOwnThread : 0);
    bool isNew = false;
    const int index = findPair(key, isNew);
    if (index == -1)
        reportFull(section, rank, file, line);
    if (index < 0)
        return;
    PairRecord& p = pairs[index];
    if (isNew) {
        p.file = file;
        p.line = line;
        p.thread = me;
        p.firstHeld = heldBit;
        p.locks[heldLow ? 0 : 1] = held.section;
        p.locks[heldLow ? 1 : 0] = section;
        p.grouped = grouped;
        p.state.store(bits, std::memory_order_release);
        listPair(held.section, index);
        listPair(section, index);
        if (isGroupExempt(p, bits) || isKnown(section, file, held.section))
            return;
        const CCriticalSection* path[kCycleDepth];
        const int count = findCycle(held.section, section, path);
        if (count == 0)
            return;
        p.state.fetch_or(kReported, std::memory_order_acq_rel);
        Message m;
        m.text("lock order broken: ")
            .lock(section, rank)
            .text(" taken at ")
            .place(file, line)
            .text(" while holding ")
            .lock(held.section, held.rank)
            .text(" taken at ")
            .place(held.file, held.line)
            .text(" closes a cycle of locks of equal rank, each taken while holding the one before: ");
        for (int i = 0; i < count; ++i)
            m.text(nameOf(path[i])).text(" > ");
        m.text(nameOf(held.section)).text(" > ").text(nameOf(section)).text(" (thread ").number(me).text(")");
        report(m);
        return;
    }
    uint32_t state = p.state.load(std::memory_order_acquire);
    // Still being written by its first sighting, or nothing new.
    if (state == 0 || (state & bits) == bits)
        return;
    state = p.state.fetch_or(bits, std::memory_order_acq_rel) | bits;
    if (!(state & kLowHeld) || !(state & kHighHeld) || (state & kReported) || isGroupExempt(p, state))
        return;
    if (isKnown(section, file, held.section) || isKnown(held.section, p.file, section))
        return;
    if (p.state.fetch_or(kReported, std::memory_order_acq_rel) & kReported)
        return;
    Message m;
    m.text("lock order broken: ")
        .lock(section, rank)
        .text(" taken at ")
        .place(file, line)
        .text(" while holding ")
        .lock(held.section, held.rank)
        .text(" taken at ")
        .place(held.file, held.line)
        // A group's pair seen both ways on its thread first, then off it.
        .text(p.firstHeld == heldBit ? "; both orders were seen, the first at " : "; the opposite order was first seen at ")
        .place(p.file, p.line)
        .text(" on thread ")
        .number(p.thread)
        .text(" (thread ")
        .number(me)
        .text(")");
    report(m);
}

// The highest ranked lock the record holds, the newest of equals.
const HeldLock* highestHeld(const ThreadRecord* r)
{
    const HeldLock* top = nullptr;
    for (int i = 0; i < r->depth; ++i)
        if (!top || r->held[i].rank >= top->rank)
            top = &r->held[i];
    return top;
}

std::atomic<unsigned> lastSerial{0};

// Records `section` as held by the thread of `r`.
void push(ThreadRecord* r, const CCriticalSection* section, int rank, const char* file, int line)
{
    if (r->depth == kHeldDepth) {
        if (r->overflow++ == 0) {
            Message m;
            m.text("lock order: more than ").number(kHeldDepth).text(" ranked locks held, ");
            m.lock(section, rank).text(" taken at ").place(file, line).text(" is not checked");
            report(m);
        }
        return;
    }
    r->held[r->depth++] = HeldLock{section, section->getSerial(), rank, file, line};
}

}  // namespace

LockOrderReporter setLockOrderReporter(LockOrderReporter next)
{
    return reporter.exchange(next, std::memory_order_acq_rel);
}

void lockOrderReport(const char* message) { report(Message().text(message)); }

void lockOrderBeforeEnter(const CCriticalSection* section, int rank, const char* file, int line)
{
    if (rank <= 0)
        return;
    ThreadRecord* r = findRecord(true);
    if (!r)
        return;
    // Nothing to check when the thread already holds this lock.
    bool reentry = false;
    for (int i = 0; i < r->depth && !reentry; ++i)
        reentry = r->held[i].section == section;
    // The highest rank held above this one, the newest of equals, leaving
    // out the known nestings.
    const HeldLock* above = nullptr;
    const unsigned serial = section->getSerial();
    for (int i = 0; i < r->depth && !reentry; ++i) {
        const HeldLock& h = r->held[i];
        if (h.rank == rank)
            checkPair(h, section, serial, rank, file, line);
        if (h.rank > rank && (!above || h.rank >= above->rank) && !isKnown(section, file, h.section))
            above = &h;
    }
    if (above) {
        Message m;
        m.text("lock order broken: ")
            .lock(section, rank)
            .text(" taken at ")
            .place(file, line)
            .text(" while holding ")
            .lock(above->section, above->rank)
            .text(" taken at ")
            .place(above->file, above->line)
            .text(" (thread ")
            .number(GetCurrentThreadId())
            .text(")");
        report(m);
    }
    push(r, section, rank, file, line);
}

void lockOrderTaken(const CCriticalSection* section, int rank, const char* file, int line)
{
    if (rank <= 0)
        return;
    if (ThreadRecord* r = findRecord(true))
        push(r, section, rank, file, line);
}

void lockOrderForget(const CCriticalSection* section)
{
    if (section->getRank() <= 0)
        return;
    const unsigned serial = section->getSerial();
    LockOrderNode& node = section->orderNode();
    for (auto& entry : node.pairs) {
        const uint32_t value = entry.load(std::memory_order_acquire);
        if (value != 0 && value <= kPairCount)
            freePair(value - 1, serial);
    }
    if (node.overflow.load(std::memory_order_acquire))
        for (uint32_t i = 0; i < kPairCount; ++i)
            freePair(i, serial);
}

void lockOrderLeft(const CCriticalSection* section, int rank)
{
    if (rank <= 0)
        return;
    ThreadRecord* r = findRecord(false);
    if (!r)
        return;
    for (int i = r->depth - 1; i >= 0; --i) {
        if (r->held[i].section != section)
            continue;
        for (int k = i + 1; k < r->depth; ++k)
            r->held[k - 1] = r->held[k];
        --r->depth;
        giveBackWhenEmpty(r);
        return;
    }
    if (r->overflow > 0)
        --r->overflow;
    giveBackWhenEmpty(r);
}

int lockOrderHeldCount()
{
    ThreadRecord* r = findRecord(false);
    return r ? r->depth + r->overflow : 0;
}

unsigned lockOrderNextSerial()
{
    return lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
}

void lockOrderCallOut(const char* call, const char* file, int line)
{
    ThreadRecord* r = findRecord(false);
    const HeldLock* held = r ? highestHeld(r) : nullptr;
    if (!held || isKnown(call, file, nameOf(held->section)))
        return;
    Message m;
    m.text("lock order broken: ")
        .text(call)
        .text(" called at ")
        .place(file, line)
        .text(" while holding ")
        .lock(held->section, held->rank)
        .text(" taken at ")
        .place(held->file, held->line)
        .text(" (thread ")
        .number(GetCurrentThreadId())
        .text(")");
    report(m);
}

void lockOrderOnThread(const CCriticalSection* section, unsigned long ownThread, const char* file, int line)
{
    const DWORD me = GetCurrentThreadId();
    if (ownThread == 0 || ownThread == me)
        return;
    Message m;
    m.text("lock order broken: ")
        .lock(section, section->getRank())
        .text(" taken at ")
        .place(file, line)
        .text(" on thread ")
        .number(me)
        .text(", not on its own thread ")
        .number(static_cast<long long>(ownThread));
    report(m);
}

}  // namespace zem

#endif
